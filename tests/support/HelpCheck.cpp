/*
 * Gathers the help contexts a widget tree carries and checks one context against the help pages in
 * the source tree. CollectHelpContexts names each control by its path of object names below the
 * root. HelpTopicProblem loads the help table and looks the context up. It then splits the topic
 * at '#' into page and anchor and searches that page's text for a matching id attribute, returning
 * the first problem found as text.
 */
#include "tests/support/HelpCheck.h"

#include <QWidget>
#include <filesystem>
#include <regex>

#include "foundation/forms/HelpContexts.h"
#include "foundation/forms/ShowHelp.h"
#include "foundation/forms/qvStorage.h"
#include "tests/support/TestEnv.h"

namespace {

std::string NameOf(const QWidget* w) {
  std::string name = w->objectName().toStdString();
  // An unnamed widget falls back to its class name, so the path still has a step for it.
  return name.empty() ? std::string(w->metaObject()->className()) : name;
}

// Root/.../Control, each widget by its object name (its class when unnamed).
std::string PathOf(const QWidget* w, const QWidget* Root) {
  std::string path = NameOf(w);
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    path = NameOf(p) + "/" + path;
    // Stops at Root so every path starts there; for a child directly inside Root the result is
    // "Root/Child".
    if (p == Root) break;
  }
  return path;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

std::vector<HelpUse> CollectHelpContexts(QWidget* Root) {
  std::vector<HelpUse> uses;
  if (!Root) return uses;
  // A context of 0 counts as none and is not collected.
  if (int context = OwnHelpContext(Root)) uses.push_back({context, NameOf(Root)});
  // Children include the pages of tab and stacked widgets that are not shown.
  for (QWidget* w : Root->findChildren<QWidget*>())
    if (int context = OwnHelpContext(w)) uses.push_back({context, PathOf(w, Root)});
  return uses;
}

std::string HelpTopicProblem(int Context) {
  const std::string what = "help context " + std::to_string(Context);
  TqvStorage pointers;
  LoadHelpPointers(pointers);
  // Trailing blanks and tabs are cut so that padding in the table does not become part of the
  // anchor.
  const std::string topic = Trim(HelpTopicFor(Context, pointers));
  if (topic.empty()) return what + ": not in the help table";
  const auto hash = topic.find('#');
  const std::string page = topic.substr(0, hash);
  // For "forms.html#open" the page is "forms.html" and the anchor "open"; a topic without '#'
  // leaves the anchor empty and is reported just below.
  const std::string anchor = hash == std::string::npos ? std::string() : topic.substr(hash + 1);
  if (page.empty() || anchor.empty()) return what + ": topic \"" + topic + "\" names no page and anchor";
  const std::filesystem::path file = testenv::SourceDir() / "documentation/Vellx" / page;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return what + ": page " + page + " does not exist";
  const std::string text = testenv::ReadFile(file);
  // Regex metacharacters in the anchor are escaped, so an anchor "a.b" matches only itself; either
  // quote may delimit the value, and spaces may surround '='.
  const std::regex id("\\bid\\s*=\\s*[\"']" + std::regex_replace(anchor, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                      "[\"']");
  if (!std::regex_search(text, id)) return what + ": page " + page + " has no anchor " + anchor;
  return {};
}
