#pragma once

// The output formats of an export: one table from which every form of a
// format is derived, window-free. Each row gives the format's number (the
// file type of the save form, kept in settings and profiles), its
// extension, the save form's default suffix and filter label, its name in
// texts, its entry in the spooled-file list's menu, the writer that makes
// its documents, and the word the monitor's requests name it by.
//
//   id  extension  suffix  name   filter label                     writer  request
//   1   .prn       prn     PRN    Report Files (*.prn)             -       ("" or PRN)
//   2   .txt       txt     TXT    Text Files (*.txt)               -       -
//   3   .pdf       pdf     PDF    Adobe PDF (*.pdf)                PDF     PDF
//   4   .rtf       rtf     RTF    Rich Text (*.rtf)                RTF     RTF
//   5   .html      htm     HTML   HTML Documents (*.htm *.html)    HTML    HTM
//   6   .tif       tif     TIF    TIF Image (*.tif)                -       -
//
// Adding a format is adding a row (and, for a new writer, its case in
// ConvertReport).

#include <optional>
#include <span>
#include <string>

// The output format's number: the file type chosen in the save form.
enum TOutputFormat : int { ofPrn = 1, ofTxt = 2, ofPdf = 3, ofRtf = 4, ofHtml = 5, ofTif = 6 };

// The writers that turn a report into a document.
enum class TConvertFormat { Pdf, Rtf, Html };

struct TOutputFormatRow {
  TOutputFormat Id;
  const char* Extension;    // of the files written
  const char* Suffix;       // the save form's default suffix
  const char* Name;         // in texts ("converted to PDF format.")
  const char* FilterLabel;  // the save form's file type
  const char* MenuTitle;    // the list menu's submenu; nullptr: none
  bool ReportText;          // the report text itself (no writer, no image)
  std::optional<TConvertFormat> Writer;  // unset: no conversion
  const char* RequestWord;  // the monitor's request; nullptr: none
};

// Every row, in the order of their numbers (the save form's full filter).
std::span<const TOutputFormatRow> OutputFormatRows();
// The row of Format; nullptr outside 1-6.
const TOutputFormatRow* OutputFormatRow(int Format);

// ".prn", ".txt", ".pdf", ".rtf", ".html", ".tif" ("" outside 1-6).
std::string OutputExtension(int Format);
// The save dialog's default suffix: "prn", "txt", "pdf", "rtf", "htm", "tif".
std::string DialogSuffix(int Format);
// "PRN", "TXT", "PDF", "RTF", "HTML", "TIF".
std::string OutputFormatName(int Format);
// The save form's filter label ("" outside 1-6).
std::string FilterLabel(int Format);
// The format whose files have Extension (".txt", ".HTM" and ".html" alike,
// in any case); 0 for any other.
int OutputFormatOfExtension(const std::string& Extension);

// The writer of Format; unset for one that is not converted.
std::optional<TConvertFormat> WriterOf(int Format);
// The format a writer makes.
TOutputFormat OutputFormatOf(TConvertFormat Writer);
// The writer a monitor request's format word asks for ("PDF", "RTF",
// "HTM"; unset for any other, such as a report's "" or "PRN").
std::optional<TConvertFormat> WriterOfRequestWord(const std::string& Word);

// PRN and TXT: the report text itself, without a writer.
bool IsTextFormat(int Format);
