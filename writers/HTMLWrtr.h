#pragma once

// THTMLWriter: report text as an HTML page. One table row and cell per
// report page, the cell's lines in a preformatted block inside a font tag,
// bold, underline and font changes from the report markers, optional
// background images per page, and bookmarks with a "Links" list of in-page
// links.
//
// The report text is escaped, so it always shows as text; characters above
// 127 are written as character references of the chosen code page, which
// the page also declares. Every tag the writer opens is closed.
//
// The document is written while the report is read, so memory stays the
// same however long the report is; it replaces the output file only when it
// is whole.

#include <string>

class THTMLWriter {
 public:
  THTMLWriter() = default;

  std::string InputFile;   // report text to read
  std::string OutputFile;  // HTML page to write
  // Off: OutputFile is a temporary document that is flushed to disk where
  // it is kept (moved into place with a flush), not here as well.
  bool FlushOutput = true;
  std::string Font;        // face of the page font tag
  std::string FontSize;    // size of the page font tag
  // "<pre>" or "<xmp>" (both give a preformatted block) or empty (none).
  std::string TextTag = "<pre>";
  std::string Orientation;  // only an automatic-layout code "PL" + lines + columns matters
  int OverlayOption = 0;    // background choice 0 to 5
  std::string ImagePath1, ImagePath2;        // local files, for the image sizes
  std::string ImageWebPath1, ImageWebPath2;  // addresses written into the page
  // "&p" in ImagePath1 and ImageWebPath1 stands for the page number with
  // OverlayOption 5.
  std::string FirstPageImage, LastPageImage;
  std::string FirstImageWebPath, LastImageWebPath;
  int FirstImageMode = 0;  // 1 no image on page one, 2 a row of its own before, 3 page one's background
  int LastImageMode = 0;   // likewise for the last page (2: a row of its own after)
  std::string AnchorText;  // bookmarks: anchor text, blank for none
  int AnchorColumn = 0, AnchorLength = 0, KeyColumn = 0, KeyLength = 0, KeyOffset = 0;
  bool KeySort = false;
  // The code page of the report text, which the page declares as its
  // character set: a choice of the writer profile (EncodingChoice of its
  // EncodingType, platform/CodePages.h), as for the PDF and RTF writers,
  // e.g. "MS 1251 - Cyrillic"; empty is 1252.
  std::string Encoding;
  bool OpenAfterWrite = false;

  // Result: 0 written; 1 the input could not be read; 4 the output could not
  // be saved; 5 the written file could not be opened; 44, 45, 46, 47 graphic
  // one, graphic two, the first-page or the last-page image named but
  // missing or unreadable (the last such failure counts).
  void WriteHTML(int& Result);
};
