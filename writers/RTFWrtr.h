#pragma once

// TRTFWriter: report text as a Rich Text Format document. One paragraph per
// report line in the base font, a page break at every form feed, bold,
// underline and font changes from the report markers, the page size,
// orientation and margins of the options (or an automatic layout), JPEG
// header images, and bookmarks with a "Links" page of hyperlinks.
//
// Report text is written as text whatever it holds: backslashes and braces
// are escaped, bytes above 127 are written as \'hh (read in the code page of
// the Encoding option), and every control word is ended before the text
// that follows it.
//
// The document is written while the report is read, so memory stays the
// same however long the report is; it replaces the output file only when it
// is whole.

#include <string>

class TRTFWriter {
 public:
  TRTFWriter() = default;

  std::string InputFile;   // report text to read
  std::string OutputFile;  // RTF document to write
  // The file the document is kept as (OutputFile is often a temporary
  // file): its title names it. Empty: OutputFile.
  std::string DocumentFile;
  // Off: OutputFile is a temporary document that is flushed to disk where
  // it is kept (moved into place with a flush), not here as well.
  bool FlushOutput = true;
  std::string Font;        // base font face
  std::string FontSize;    // points, as text
  std::string Leading;     // line distance in points, as text
  std::string CharSpacing;  // extra space per character in points, as text
  // "Portrait", anything else landscape; or an automatic-layout code "PL" +
  // lines + columns.
  std::string Orientation;
  std::string PageDesc;  // paper name, e.g. "A4 (210/297 mm)"
  double LMargin = 0, TMargin = 0, RMargin = 0, BMargin = 0;  // inches
  // Header images: 1 graphic one on every page; 2 graphic one on the first
  // page, graphic two on the others; 3 graphic one on odd pages, graphic
  // two on even pages; 4 graphic one on the first page only; 0 and 5 none.
  int OverlayOption = 0;
  std::string ImagePath1, ImagePath2;  // JPEG files
  std::string AnchorText;              // bookmarks: anchor text, blank for none
  int AnchorColumn = 0, AnchorLength = 0, KeyColumn = 0, KeyLength = 0, KeyOffset = 0;
  bool KeySort = false;
  std::string ExtraFonts;  // further faces, each double-quoted and followed by a blank
  // Code page choice of the writer profile (EncodingChoice of its
  // EncodingType), e.g. "MS 1250 - Central European"; empty is 1252.
  std::string Encoding;
  bool OpenAfterWrite = false;

  // Result: 0 written; 1 the input could not be read; 4 the output could not
  // be saved; 5 the written file could not be opened; 44 graphic one, 45
  // graphic two missing or unreadable (the document is written all the
  // same).
  void WriteRTF(int& Result);
};
