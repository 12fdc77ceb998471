/*
 * Turns writer output into plain text for tests by running xmllint, unrtf and iconv through
 * testenv::Run, and makes JPEG pictures with Qt. RtfTextUtf8 writes unrtf's HTML to a file and
 * reads it back through HtmlXPath, so its text also passes through UnixLines.
 */
#include "MarkupToolsSupport.h"

#include <QImage>
#include <QString>

#include "tests/support/TestEnv.h"

namespace markuptools {

namespace {

// Drops a CR only when an LF follows it, so "a\r\nb" becomes "a\nb" while a lone CR stays.
std::string UnixLines(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string HtmlLint(const std::filesystem::path& file) {
  std::string out;
  int rc = testenv::Run({"xmllint", "--html", "--noout", file.string()}, &out, true);
  // A failing run with no output gets its exit status as text, so it is not read as an empty,
  // clean result.
  if (rc != 0 && out.empty()) out = "xmllint exit status " + std::to_string(rc);
  return out;
}

std::string HtmlXPath(const std::filesystem::path& file, const std::string& xpath) {
  std::string out;
  testenv::Run({"xmllint", "--html", "--xpath", xpath, file.string()}, &out);
  // xmllint ends a printed string with a newline of its own.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return UnixLines(out);
}

std::string RtfText(const std::filesystem::path& file) {
  std::string out;
  testenv::Run({"unrtf", "--text", "--nopict", file.string()}, &out);
  const std::string rule = "-----------------\n";
  std::size_t at = out.find(rule);
  // Without the rule, the whole output is returned unchanged.
  return at == std::string::npos ? out : out.substr(at + rule.size());
}

std::string RtfTextUtf8(const std::filesystem::path& file) {
  std::string html;
  testenv::Run({"unrtf", "--html", "--nopict", "--quiet", file.string()}, &html);
  std::filesystem::path converted = file.string() + ".unrtf.html";
  testenv::WriteFile(converted, html);
  return HtmlXPath(converted, "string(//body)");
}

std::string CodePageToUtf8(const std::string& bytes, int codePage) {
  std::filesystem::path in = testenv::MakeDir("iconv") / "in.txt";
  testenv::WriteFile(in, bytes);
  std::string out;
  // A code page of 1251 is passed to iconv as "WINDOWS-1251".
  testenv::Run({"iconv", "-f", "WINDOWS-" + std::to_string(codePage), "-t", "UTF-8", in.string()}, &out);
  return out;
}

void WriteJpeg(const std::filesystem::path& file, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(0x336699);
  image.save(QString::fromStdString(file.string()), "JPG");
}

}  // namespace markuptools
