#pragma once

// Helpers for the PDF writer's tests: report texts, JPEG fixtures made with
// libjpeg, and the real PDF tools (qpdf, poppler) run on the output.

#include <QJsonDocument>
#include <filesystem>
#include <string>
#include <vector>

namespace pdftest {

// A report text of the given pages (each a list of lines): pages after the
// first start with a form feed in front of their first line; lines end in
// CR LF.
std::string ReportText(const std::vector<std::vector<std::string>>& pages);

// A JPEG of the given size with 1 (gray), 3 (RGB) or 4 (CMYK, with the
// Adobe marker libjpeg writes for it) components.
std::string MakeJpeg(int width, int height, int components);

// qpdf --check (with a password when given); true when qpdf finds no
// errors and no warnings. `output` gets what qpdf printed.
bool QpdfCheckClean(const std::filesystem::path& pdf, std::string* output = nullptr,
                    const std::string& password = std::string());

// pdftotext of one page (from 1), layout kept, with an optional user
// password.
std::string PageText(const std::filesystem::path& pdf, int page, const std::string& password = std::string());

// The page count pdfinfo reports; -1 when it fails.
int PdfInfoPages(const std::filesystem::path& pdf);

// The first page's size as pdfinfo gives it: "612 x 792".
std::string PageSize(const std::filesystem::path& pdf);

// qpdf --json of the file (optionally limited to one key).
QJsonDocument QpdfJson(const std::filesystem::path& pdf, const std::string& key = std::string(),
                       const std::string& password = std::string());

// The lines of text of a page with trailing blanks removed and empty lines
// at the end dropped.
std::vector<std::string> TextLines(const std::string& text);

// The blank-separated words of a line.
std::vector<std::string> Words(const std::string& line);

// The text between `before` and the next `after` from `from` on; empty when
// either is missing.
std::string Between(const std::string& text, const std::string& before, const std::string& after,
                    std::size_t from = 0);

// The dark pixels (below half grey) in each band of rows of a page that
// pdftoppm renders in grey at `dpi`; a band is [top, top + height) in
// points from the top of the page. Empty when rendering fails.
std::vector<int> DarkPixelsInBands(const std::filesystem::path& pdf, int page, int dpi,
                                   const std::vector<double>& tops, double height);

// True when all the tools the tests need are installed.
bool HaveTools();

}  // namespace pdftest
