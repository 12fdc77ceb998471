#pragma once

// Helpers for judging RTF and HTML output with real tools (xmllint, unrtf,
// iconv).

#include <filesystem>
#include <string>

namespace markuptools {

// Everything `xmllint --html --noout` says about the file (empty: no
// errors and no warnings).
std::string HtmlLint(const std::filesystem::path& file);

// The string value of an XPath expression over the HTML file, as UTF-8,
// with CR LF read as LF.
std::string HtmlXPath(const std::filesystem::path& file, const std::string& xpath);

// The text that `unrtf --text` gives for the file, without its header
// comments and the rule that opens the body.
std::string RtfText(const std::filesystem::path& file);

// The text of the RTF file as UTF-8, through unrtf's HTML output (which
// honours the fonts' character sets) and xmllint.
std::string RtfTextUtf8(const std::filesystem::path& file);

// Bytes of a Windows code page converted to UTF-8 by iconv.
std::string CodePageToUtf8(const std::string& bytes, int codePage);

// Writes a small JPEG picture of the given size.
void WriteJpeg(const std::filesystem::path& file, int width, int height);

}  // namespace markuptools
