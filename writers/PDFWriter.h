#pragma once

// TPDFWriter turns report text (pages separated by form feeds, with bold,
// underline and font-change markers) into a PDF 1.3 file: one PDF page per
// report page, set line by line in a base font, with optional JPEG overlay
// images, outlines, Flate compression and the standard security handler
// (40-bit RC4).
//
// Use: create, set the options, WritePDF once, destroy.
//
// The file is written page by page as the input is read, so memory stays
// flat however long the report is; it replaces OutputFile only when the
// whole document has been written.
//
// A report page longer than the page's text area goes on over as many
// further PDF pages as it needs, in the font it had reached; no line is
// clipped away.
//
// Result codes of WritePDF:
//   0        written
//   1        the input could not be opened or read (nothing written)
//   4        the output could not be saved
//   5        OpenAfterWrite could not start a program for the file
//   6        memory ran out (nothing written)
//   40 + n   an image is missing or not a usable JPEG (n: 1 graphic one,
//            2 graphic two, the page number for per-page graphics, 3 the
//            first-page image, 4 the last-page image); the PDF is written
//            without it
//   60 + n   font resource n names a face that FontList lacks; Courier is
//            used instead
//   81, 82   the outline list could not grow (nothing written)
// Codes 5, 40 + n and 60 + n are reported after the file has been written,
// in that order of precedence. A font change to a face that has no resource
// of its own (not the base face, not in ExtraFonts) is set in the base font
// and needs no code.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "writers/BookmarkKeys.h"
#include "writers/PageLayout.h"
#include "writers/ReportMarkers.h"

class TDeflater;
class TMapTextfile;
class TPdfDocument;

class TPDFWriter {
 public:
  TPDFWriter();
  virtual ~TPDFWriter();
  TPDFWriter(const TPDFWriter&) = delete;
  TPDFWriter& operator=(const TPDFWriter&) = delete;

  // --- options ---
  std::string InputFile;   // report text to read
  std::string OutputFile;  // PDF to write (replaced atomically)
  // Off: OutputFile is a temporary document that is flushed to disk where
  // it is kept (moved into place with a flush), not here as well.
  bool FlushOutput = true;
  std::string Font;        // base face: F1 regular, F2 bold
  std::string FontSize;    // points, a number as text
  std::string Leading;     // line distance in points, as text
  std::string CharSpacing; // extra space per character in points, as text
  // "Portrait", anything else landscape; or an automatic-layout code
  // ("PL" + 3-digit lines + 3-digit columns).
  std::string Orientation;
  std::string PageDesc;  // paper name (PageLayout.h)
  double LMargin = 0, TMargin = 0, RMargin = 0, BMargin = 0;  // inches
  // Background images: 0 none, 1 graphic one on every page, 2 graphic one
  // on page one and graphic two on the others, 3 graphic one on odd and
  // graphic two on even pages, 4 graphic one on page one only, 5 one image
  // per page named by ImagePath1 with "&p" standing for the page number.
  int OverlayOption = 0;
  std::string ImagePath1, ImagePath2;
  // Bookmarks: lines with AnchorText at AnchorColumn (from 1, AnchorLength
  // characters compared) give an outline item titled with the anchor and
  // the key (KeyLength characters at KeyColumn of the line KeyOffset lines
  // away, -999 to 999; a line further away gives an empty key). A blank
  // AnchorText gives one item per page.
  std::string AnchorText;
  int AnchorColumn = 0, AnchorLength = 0, KeyColumn = 0, KeyLength = 0, KeyOffset = 0;
  bool KeySort = false;
  bool Compress = false;
  bool Encrypt = false;
  std::string UserPass, OwnerPass;  // UTF-8 as typed
  bool AllowPrint = false, AllowChange = false, AllowSelect = false, AllowAnnotate = false;
  // Further faces, each in double quotes and followed by a blank (a double
  // quote inside doubled).
  std::string ExtraFonts;
  bool EmbedFonts = false;
  // Code page choice: a text containing 1250, 1251 or 1253 selects that
  // code page, anything else Windows-1252.
  std::string Encoding;
  // Report pages: per-page graphics are looked for up to this page. Nothing
  // is sized from it, so a wrong value costs nothing.
  int PageCount = 0;
  // Names that are fonts: "Courier", "Helvetica", "Times-Roman", then what
  // the caller adds (installed faces).
  std::vector<std::string> FontList;
  bool OpenAfterWrite = false;
  // First and last page images: mode 0 none, 1 that report page gets no
  // overlay, 2 the image on a page of its own before (after) the report,
  // 3 the image as the overlay of the first (last) report page.
  std::string FirstPageImage, LastPageImage;
  int FirstImageMode = 0, LastImageMode = 0;

  // The DecimalSeparator setting of the PDF writer's key, read at
  // construction. Numbers inside the PDF always use "." whatever it says:
  // any other separator would make the file unreadable.
  std::string DecimalSeparator;

  // Writes OutputFile; returns the result code.
  int WritePDF();

  // The value in the shortest exact decimal form, with ".".
  static std::string NumberToText(double value);
  // A backslash before every backslash, "(" and ")".
  static std::string EscapeText(std::string_view text);

 private:
  // Objects that F1 and F2 share (or one extra font uses alone).
  struct TFontShared {
    int Widths = 0;
    int Encoding = 0;
    int FontFile = 0;
    std::string Name;  // the regular face's PDF name
    std::array<double, 256> WidthValues{};
  };
  using TFontEntry = std::array<std::string, 4>;  // face, size, spacing, leading
  // Stream data as written: deflated with Compress, then encrypted with
  // Encrypt (under the key of its object).
  // Bytes views either Packed or the data passed in (plain streams are not
  // copied), so the struct stays where PackStream filled it.
  struct TStreamData {
    TStreamData() = default;
    TStreamData(const TStreamData&) = delete;
    TStreamData& operator=(const TStreamData&) = delete;
    std::string Packed;
    std::string_view Bytes;
    bool Compressed = false;
  };
  // The text state that the page's content has set: font operator, extra
  // character spacing and leading.
  struct TTextState {
    std::string Font;  // "/Fn size Tf "
    double Spacing = 0;
    double Leading = 0;
    bool operator==(const TTextState&) const = default;
  };

  // --- geometry and pages (PDFWriter.cpp) ---
  void SetPageSize();
  int WritePages();
  int PlaceLine(std::string_view line, std::optional<std::string_view> next, bool lastLine);
  int BeginPage(bool continuation);
  int EndPage(bool lastPage);
  int WriteImagePage(int imageObject);
  void WritePageObjects(int pageObject, const std::string& content);
  // `data` (which must outlive `out`) as the stream of an object.
  void PackStream(std::string_view data, int objectNumber, TStreamData& out);
  void ConvertLine(std::string_view line, std::optional<std::string_view> next);
  void AddUnderlines(std::string_view line, const std::vector<ReportMarkers::TMarkerToken>& tokens);
  // The operators that switch to a font entry (and record them as the
  // text state).
  std::string SwitchFont(const TFontEntry& entry);
  // The innermost font change in force, or the base font.
  const TFontEntry& CurrentFont() const { return fontChanges_.Empty() ? baseFont_ : fontChanges_.Top(); }
  std::string SwitchBold(bool bold);
  double TextWidth(std::string_view text) const;
  int FontResourceOf(const std::string& face) const;
  // --- fonts (PDFFonts.cpp) ---
  int WriteFonts();
  int WriteFont(const std::string& face, int resource, bool bold, TFontShared& shared, std::string& reference,
                std::array<double, 256>* widths);
  void WriteResources();
  // --- images (PDFImages.cpp) ---
  void SetUpImages();
  // Writes the image at `path` and returns its object; 0 when it is
  // missing or unusable, and 40 + n goes to `result` unless it holds a
  // code already.
  int AddImage(const std::string& path, int n, int& result);
  int OverlayForPage(int k, bool firstWritten, bool lastPage);
  int PageImage(int page);
  std::string OverlayText(int imageObject) const;
  // --- outlines (PDFOutlines.cpp) ---
  // An anchor line found (TBookmarkFinder::IsAnchor): its key from keyLine
  // becomes an outline item unless it repeats the title taken last.
  int AddBookmark(std::optional<std::string_view> keyLine);
  void WriteOutlines();
  // --- security (PDFSecurity.cpp) ---
  void ComputeSecurity();
  void WriteEncryptDictionary();
  void MakeObjectKey(int objectNumber);
  std::string EncryptBytes(std::string_view data) const;
  // A string for the PDF: "(escaped)", or encrypted "<hex>" with Encrypt
  // (the object key must be made first).
  std::string StringObject(std::string_view bytes, int objectNumber);
  // A text string: report bytes in the chosen code page, as UTF-16 when
  // they go beyond ASCII.
  std::string TextStringObject(std::string_view text, int objectNumber);

  // --- working state ---
  std::unique_ptr<TPdfDocument> doc_;
  std::unique_ptr<TMapTextfile> input_;
  std::unique_ptr<TDeflater> deflater_;
  int codePage_ = 1252;
  std::size_t markerSkip_ = 0;  // bytes of the line that a marker of the line before took
  bool underlineOpen_ = false;  // an underline started on an earlier line has not ended yet

  // geometry
  TPageGeometry geometry_;
  double fontSize_ = 10, leading_ = 10, charSpacing_ = 0;
  std::string fontSizeText_, leadingText_, charSpacingText_;
  std::string clipPath_;  // the clip path operators of every page

  // fonts: faces per resource (F1 first), their references, F1 widths
  std::vector<std::string> fontFaces_;
  std::vector<std::string> fontRefs_;
  std::array<double, 256> f1Widths_{};
  TFontEntry baseFont_;                    // Font, FontSize, CharSpacing, Leading
  TFontNesting<TFontEntry> fontChanges_;  // the report's font changes in force over it
  int fontResult_ = 0;
  int resourcesObject_ = 0;

  // images: the fixed ones (graphic one and two, first and last page) are
  // written before the pages, per-page graphics with their pages
  std::vector<int> imageObjects_;  // every image object written, for the Resources
  int imageResult_ = 0;            // graphic one or two
  int pageImageResult_ = 0;        // the first per-page graphic missing
  int endImageResult_ = 0;         // first- or last-page image
  int graphicOne_ = 0, graphicTwo_ = 0, firstImage_ = 0, lastImage_ = 0;  // objects, 0 none
  int pageImagePage_ = 0, pageImageObject_ = 0;  // the per-page graphic taken last

  // pages
  int pagesObject_ = 0;
  std::vector<int> pageObjects_;  // every page in order: the Kids and the page items
  int pagesWritten_ = 0;          // all pages, image pages included
  int reportPagesWritten_ = 0;
  bool pageOpen_ = false;
  int currentPageObject_ = 0;
  int linesOnPage_ = 0;
  double baseline_ = 0;     // of the line set last on the page
  TTextState state_;        // where the page's text stands now
  std::string pageStart_;   // text state operators a continued page starts with
  std::string text_;        // the text operators of the page being built
  std::string underlines_;  // its underline operators

  // outlines found by the anchor search (page items come from pageObjects_)
  std::vector<std::string> outlineTitles_;
  std::vector<int> outlinePages_;
  std::optional<TBookmarkFinder> bookmarks_;  // anchor search of this run
  bool bookmarkSort_ = false;
  int outlinesObject_ = 0;
  std::size_t outlineItems_ = 0;

  // security
  std::string fileId_ = std::string(16, '\0');
  std::string fileKey_;
  std::string objectKey_;
  std::string ownerEntry_, userEntry_;
  std::int32_t permissions_ = 0;
  int encryptObject_ = 0;
};

// The name record (platform 1, encoding 0, language 0, the given name ID;
// 6 is the PostScript name) of a TrueType font file; empty when there is
// none or the file is malformed.
std::string FindTrueTypeName(std::string_view font, int nameId);
