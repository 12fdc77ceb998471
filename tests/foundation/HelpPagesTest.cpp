/*
 * Checks the help pages in the source tree's documentation folder. Each .htm page must pass
 * xmllint's HTML parser with no output at all, start with an HTML5 doctype and link the shared
 * style sheet. Each relative href or src must name an existing file. Where a link carries an
 * anchor, that anchor must be an id defined in the target page, and no page may define an id more
 * than once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

const fs::path& HelpFolder() {
  // Built once, on first use; later calls return the same path.
  static const fs::path folder = testenv::SourceDir() / "documentation/Vellx";
  return folder;
}

// Only files ending in .htm count as pages; other files in the folder are link targets but not
// pages.
std::vector<fs::path> Pages() {
  std::vector<fs::path> pages;
  for (const auto& name : testenv::FileNamesIn(HelpFolder()))
    if (fs::path(name).extension() == ".htm") pages.push_back(HelpFolder() / name);
  return pages;
}

// The ids a page defines, with how often each occurs.
std::map<std::string, int> IdsOf(const std::string& Text) {
  std::map<std::string, int> ids;
  // Captures the quoted value of an id attribute, in single or double quotes, as group 1.
  static const std::regex id(R"(\bid\s*=\s*["']([^"']*)["'])");
  // Counts each id, so a duplicate shows as a count above 1.
  for (std::sregex_iterator it(Text.begin(), Text.end(), id), end; it != end; ++it) ++ids[(*it)[1]];
  return ids;
}

TEST(HelpPagesTest, EveryPageIsValidHtml) {
  if (!testenv::HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  const auto pages = Pages();
  ASSERT_FALSE(pages.empty());
  for (const auto& page : pages) {
    std::string output;
    const int status = testenv::Run({"xmllint", "--html", "--noout", page.string()}, &output, true);
    // The HTML parser reports unknown elements and bad nesting as errors on
    // standard error but still exits with 0: its output must be empty too.
    EXPECT_EQ(status, 0) << page.filename();
    EXPECT_EQ(output, "") << page.filename();
    const std::string text = testenv::ReadFile(page);
    // rfind at position 0 tests that the page starts with the doctype.
    EXPECT_EQ(text.rfind("<!DOCTYPE html>", 0), 0u) << page.filename();
    EXPECT_NE(text.find("href=\"style.css\""), std::string::npos) << page.filename() << " uses the shared style";
  }
}

TEST(HelpPagesTest, EveryLocalLinkAndAnchorResolves) {
  std::map<fs::path, std::map<std::string, int>> ids;
  // Keyed by file name alone, since every page lies directly in the help folder.
  for (const auto& page : Pages()) ids[page.filename()] = IdsOf(testenv::ReadFile(page));
  for (const auto& [page, pageIds] : ids)
    for (const auto& [id, count] : pageIds) EXPECT_EQ(count, 1) << page << " defines id " << id << " more than once";

  static const std::regex link(R"(\b(?:href|src)\s*=\s*["']([^"']*)["'])");
  // A target that starts with a scheme such as "http:" or "mailto:" is outside the help and is
  // skipped.
  static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
  for (const auto& page : Pages()) {
    const std::string text = testenv::ReadFile(page);
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      const std::string target = (*it)[1];
      if (std::regex_search(target, scheme)) continue;  // addresses outside the help
      const auto hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const std::string anchor = hash == std::string::npos ? std::string() : target.substr(hash + 1);
      // An empty file part, as in "#top", points into the page that holds the link.
      const fs::path resolved = file.empty() ? page : (HelpFolder() / file).lexically_normal();
      const std::string where = page.filename().string() + ": link " + target;
      ASSERT_TRUE(fs::is_regular_file(resolved)) << where << " names no file";
      if (!anchor.empty()) {
        // Only pages have entries in ids, so an anchor into any other file fails here.
        ASSERT_TRUE(ids.count(resolved.filename())) << where << " points into a file that is not a page";
        EXPECT_TRUE(ids[resolved.filename()].count(anchor)) << where << " names no anchor of that page";
      }
    }
  }
}

}  // namespace
