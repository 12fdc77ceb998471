/*
 * Holds one table of the six output formats, where the format number minus one is the row's
 * position. Lookups by number, extension, writer or request word are all answered from it. Lookups
 * by number go through OutputFormatRow, which gives nullptr outside the table, and the text
 * getters turn that into "". A compile-time check keeps the rows in the order of their numbers.
 */
#include "export/OutputFormats.h"

#include <array>

#include "foundation/Helpers1.h"

namespace {

using W = TConvertFormat;

// Only prn and txt are report text, and only pdf, rtf and html have a writer and a request word;
// html's extension ".html" and suffix "htm" differ, so both are recognized.
constexpr std::array<TOutputFormatRow, 6> kRows{{
    {ofPrn, ".prn", "prn", "PRN", "Report Files (*.prn)", "PR&N", true, std::nullopt, nullptr},
    {ofTxt, ".txt", "txt", "TXT", "Text Files (*.txt)", nullptr, true, std::nullopt, nullptr},
    {ofPdf, ".pdf", "pdf", "PDF", "Adobe PDF (*.pdf)", "P&DF", false, W::Pdf, "PDF"},
    {ofRtf, ".rtf", "rtf", "RTF", "Rich Text (*.rtf)", "&RTF", false, W::Rtf, "RTF"},
    {ofHtml, ".html", "htm", "HTML", "HTML Documents (*.htm *.html)", "&HTML", false, W::Html, "HTM"},
    {ofTif, ".tif", "tif", "TIF", "TIF Image (*.tif)", "&TIF", false, std::nullopt, nullptr},
}};

// Each row stands at the place of its number.
constexpr bool InOrder() {
  for (std::size_t i = 0; i < kRows.size(); ++i)
    if (kRows[i].Id != static_cast<int>(i) + 1) return false;
  return true;
}
static_assert(InOrder(), "the rows of the output formats are in the order of their numbers");

}  // namespace

std::span<const TOutputFormatRow> OutputFormatRows() { return kRows; }

const TOutputFormatRow* OutputFormatRow(int Format) {
  // With ofPrn as 1, format 3 gives kRows[2], the PDF row.
  return Format >= ofPrn && Format <= ofTif ? &kRows[static_cast<std::size_t>(Format - 1)] : nullptr;
}

namespace {

std::string Column(int Format, const char* TOutputFormatRow::*Field) {
  const TOutputFormatRow* row = OutputFormatRow(Format);
  return row ? row->*Field : "";
}

}  // namespace

std::string OutputExtension(int Format) { return Column(Format, &TOutputFormatRow::Extension); }
std::string DialogSuffix(int Format) { return Column(Format, &TOutputFormatRow::Suffix); }
std::string OutputFormatName(int Format) { return Column(Format, &TOutputFormatRow::Name); }
std::string FilterLabel(int Format) { return Column(Format, &TOutputFormatRow::FilterLabel); }

int OutputFormatOfExtension(const std::string& Extension) {
  // The test ignores case and matches either column: ".HTM" matches the suffix of the html row and
  // ".Html" its extension; no match, or "", gives 0.
  const std::string upper = UpperText(Extension);
  for (const TOutputFormatRow& row : kRows)
    if (upper == UpperText(row.Extension) || upper == "." + UpperText(row.Suffix)) return row.Id;
  return 0;
}

std::optional<TConvertFormat> WriterOf(int Format) {
  const TOutputFormatRow* row = OutputFormatRow(Format);
  return row ? row->Writer : std::nullopt;
}

TOutputFormat OutputFormatOf(TConvertFormat Writer) {
  // Rows without a writer never match, and a writer no row has gives ofPdf.
  for (const TOutputFormatRow& row : kRows)
    if (row.Writer == Writer) return row.Id;
  return ofPdf;
}

std::optional<TConvertFormat> WriterOfRequestWord(const std::string& Word) {
  for (const TOutputFormatRow& row : kRows)
    if (row.RequestWord && Word == row.RequestWord) return row.Writer;
  return std::nullopt;
}

bool IsTextFormat(int Format) {
  const TOutputFormatRow* row = OutputFormatRow(Format);
  // An unknown format is not text.
  return row && row->ReportText;
}
