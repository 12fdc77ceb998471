#pragma once

// The conversion of a downloaded report to PDF, RTF or HTML with the options
// of a writer profile. Window-free, usable on any thread. The writer reads
// the report and writes a new "VL1" temporary file, which replaces the
// report only when the writer has written a document (codes that mean
// "written with a warning" included); otherwise the report stays as it was
// and the result says why.
//
// Status texts (the viewer shows them in its status bar):
//   "Converting spool file to PDF format."  ("RTF", "HTML") before the writer
//   "Converted spool file to PDF format."   after it

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/OutputFormats.h"
#include "export/ProfileStore.h"
#include "export/SplfDownload.h"

// "PDF", "RTF", "HTML": the name of the writer's output format.
std::string ConvertFormatName(TConvertFormat Format);

struct TConversion {
  std::string FileName;  // the report; replaced by the document
  // The file the document is kept as, where the writer names it (the RTF
  // document's title); empty: none known yet.
  std::string DocumentName;
  TProfileRef Profile;
  int Width = 0;      // columns of the report's pages (0 not known)
  int Lines = 0;      // lines of its pages (0 not known)
  int PageCount = 0;  // PDF: the report's pages (for per-page graphics)
  std::string FontFaces;  // PDF and RTF: the formatter's font faces
  // PDF: font names the writer may use besides the standard ones (the
  // viewer's installed families, FontNameList).
  std::vector<std::string> FontNames;
  TProfileReader Reader = TProfileReader::Viewer;
  std::function<void(const std::string& Text)> Status;
  // Called with TDownloadStep::Converting just after its status text.
  std::function<void(TDownloadStep Step)> Step;
};

// Result codes besides the writers' own (Parts of PDFWriter.h, RTFWrtr.h,
// HTMLWrtr.h).
constexpr int cvProfileNotUsable = -1;  // the profile cannot be used (e.g. its passwords)
constexpr int cvNoOutputFile = -2;      // no temporary file for the document
constexpr int cvNotReplaced = -3;       // the document could not take the report's place

struct TConvertResult {
  int Code = 0;          // the writer's result code, or a cv code
  bool Written = false;  // the document replaced the report
  std::string Error;     // why not (empty when written)
  // Not written for a reason of this computer (no temporary file, the disk
  // refused a write): the user can mend it. Error then ends with the
  // system's reason where it gave one.
  bool Local = false;
  // Things to tell the user although the document was written: profile
  // notices and the writer's warning codes.
  std::vector<std::string> Notices;
};

TConvertResult ConvertToPDF(const TConversion& Conversion);
TConvertResult ConvertToRTF(const TConversion& Conversion);
TConvertResult ConvertToHTML(const TConversion& Conversion);
TConvertResult ConvertReport(TConvertFormat Format, const TConversion& Conversion);

// True when a writer's result code means that the document was written
// (0, or a code that warns about a missing image, font or viewer).
bool WriterWroteDocument(int Code);

// The conversion of a downloaded file with Profile: the report's size,
// pages and font faces from its download record.
TConversion ConversionOf(const TDownloadedFile& File, const TProfileRef& Profile,
                         TProfileReader Reader = TProfileReader::Viewer);

// ---------------------------------------------------------------- download and convert

// What a download-and-convert run makes of each file.
struct TExportSettings {
  // Unset: no conversion (the formatted text, or an image's data as sent).
  std::optional<TConvertFormat> Format;
  TProfileRef Profile;  // the global profile unless a file is chosen
  TProfileReader Reader = TProfileReader::Viewer;
  // PDF, Viewer reader: the installed font families (the viewer's FontNames).
  std::vector<std::string> FontNames;
  // Called with each downloaded file before its conversion (also for one
  // that is not converted): the name its document will have (the RTF
  // writer's title); unset: none.
  std::function<std::string(const TDownloadedFile& File)> NameDocument;
  // Runs each conversion in place of ConvertReport on the calling thread (a
  // window runs it beside its thread, so that it keeps repainting).
  std::function<TConvertResult(TConvertFormat Format, const TConversion& Conversion)> Convert;
};

// One file downloaded (and converted when a format was asked for and the
// file is text; an image file is never converted: Converted false).
struct TExportedFile {
  TDownloadedFile Download;  // Download.File is the document now
  bool Converted = false;
  TConvertResult Conversion;  // its notices are worth showing
};

struct TExportRun {
  TRunEnd End = TRunEnd::Completed;
  std::vector<TExportedFile> Files;  // in key order
  std::vector<TFailedFile> Failures;
  THostReply LastReply;  // the reply that ended the run (SessionBroken, AttributesRefused)
};

// Downloads the files of Keys in order and converts each as Export asks,
// with the events of DownloadSpoolFiles. A file whose conversion fails
// fails with the conversion's Error as its reason (also a status text):
// Events.Failed gets it and its file is removed; Events.Finished is called
// only for a file that is downloaded and converted, so a viewer deselects
// no row of a file it could not convert. Cancelled is also asked before
// each conversion; a cancel there removes the file in hand.
TExportRun DownloadAndConvert(THostChannel& Channel, const std::vector<std::string>& Keys,
                              const TDownloadSettings& Settings, const TExportSettings& Export,
                              const TDownloadEvents& Events);
