#pragma once

// TFormatter turns the print data of a downloaded text spooled file (the
// host's SCS printer data stream, EBCDIC text with control codes) into report
// text, and replaces the downloaded file with it.
//
// REPORT TEXT (what the editor shows and the PDF, RTF and HTML writers read)
//
// Bytes in the PC character set of the translation table, lines ended by
// CR LF. Three formats:
//   0 data file format  the page lines without trailing blanks; blank lines
//                       left out; no form feeds.
//   1 print format      every page line, at least PageWidth characters
//                       unless trailing blanks are removed (a line with a
//                       character in its last column has one blank more:
//                       the print position moved past it).
//   2 rich format       as print format, with the markers below.
//
// PAGE BREAKS (print and rich format): every page except the first one
// written to a file begins with a form feed (0x0C) as the first byte of its
// first line, directly in front of that line's text. This holds for every
// page, whatever ended the page before it: a page-end code, a move past the
// page end (overflow) or a page ending at the end of the data without a
// page-end code. So a reader breaks pages exactly at form feeds and never
// draws one page's text under the previous page. The formatter writes no
// other form feeds, no form feed at the end of the last page, and none in
// per-page files (each holds one page) or in the data file format. The
// first line of a page that begins with a form feed carries no trailing
// blanks (a line of blanks only keeps its blanks).
//
// MARKERS (rich format; marker text that the print data itself carries
// passes through as ordinary characters):
//   {'Bs'} bold starts        {'Be'} bold ends
//   {'Us'} underline starts   {'Ue'} underline ends
//   {'Fs"face" "size" "spacing" "leading"'}  font change (four fields, each
//       in double quotes with inner double quotes doubled, one blank apart);
//       its closing (a double quote and '}) may stand on the next line.
//   {'Fe'} ends the most recent font change (writers keep a stack).
//   {'L0'} at the start of a line: the RTF and HTML writers let this line
//       take the place of the line before it. The formatter never writes it.
// Writers read "{'Be'}{'Bs'}" and "{'Ue'}{'Us'}" as no change.
// The formatter itself writes only the bold and underline markers; font
// changes come with the print data. A bold or underline ended by a control
// sequence ends in front of the next character printed (where the print
// position stood when it ended).
//
// BLANK LINES AT THE END OF A PAGE (print and rich format): with
// RemoveTrailingBlanks = 1 they go with the blanks, so a blank page is only
// its form feed and one line end; otherwise every page keeps all of its
// lines at full width.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "writers/TranslationTable.h"

// Result codes of TFormatter::FormatFile (a positive result is the number of
// the last page processed).
constexpr int fmtInputNotOpened = -1;      // the input file cannot be opened or read
constexpr int fmtOutputNotCreated = -2;    // the output cannot be created, written or put in place
constexpr int fmtPageSizeRefused = -3;     // PageWidth or PageLength outside 1..kMaxPageSize
constexpr int fmtOutputLimit = -4;         // the report text would pass FormatterOutputLimit
constexpr int fmtNoPageInRange = -10;      // no page lay in FirstPage..LastPage
// With PerPageFiles, minus the page number: that page's file cannot be created.

// Largest page width (columns) and page length (lines) accepted. A page also
// never grows past this many lines: a new line beyond it ends the page as an
// overflow would. Characters beyond kMaxLineLength of one line are dropped.
constexpr int kMaxPageSize = 1000;
constexpr int kMaxLineLength = 65536;

// The most report text one run writes: 16 MiB, and 1,024 bytes more for
// every byte of the download. Each one-byte page-end code starts a page of
// PageLength lines of PageWidth blanks (up to a megabyte), so a few
// kilobytes could otherwise fill a disk. Real reports stay far below it: a
// page of 66 lines of 132 columns is 8,844 bytes of text, within the limit
// for any page of 9 bytes of print data or more (a page-end code and a
// short line), and the 16 MiB cover short downloads and blank pages among
// the others. A run that would pass it stops with fmtOutputLimit before
// writing past it and leaves the download as it was.
std::uint64_t FormatterOutputLimit(std::uint64_t inputBytes);

// Default for LastPage.
constexpr int kAllPages = 999999999;

// The data start of a downloaded file (or of a later download part): the
// decimal texts of the non-zero bytes among the four at offset 92, joined in
// file order and read as a decimal number; 128 when that text is empty or not
// a number, or the header is shorter than 96 bytes.
int PartHeaderDataStart(std::string_view header);

// The decimal texts of the non-zero bytes of bytes[0..count), joined
// (0, 0, 1, 16 give "116").
std::string BytesToDecimalText(const unsigned char* bytes, int count);

// One attribute position of a page (rich format).
struct TFormats {
  int Line = 0;         // line index on the page, from 0
  int Column = 0;       // column, from 1
  std::string Letters;  // attribute letters, each in double quotes, one blank apart
};

class TFormatter {
 public:
  enum TReportFormat { DataFile = 0, Print = 1, Rich = 2 };

  // Reads IncludeUnknown from \Software\HGSD\Vellicor\Shared\Download.
  TFormatter();
  ~TFormatter();
  TFormatter(const TFormatter&) = delete;
  TFormatter& operator=(const TFormatter&) = delete;

  // Options, set between construction and FormatFile.
  std::string InputFile;   // the downloaded data; replaced by the report text
  std::string TransTable;  // translation table file
  int PageWidth = 0;       // columns of a page line
  int PageLength = 0;      // lines of a page
  int ReportFormat = DataFile;
  int FirstPage = 1;             // 0 or less: 1
  int LastPage = kAllPages;      // 0 or less: all pages
  int IncludeUnknown = 1;        // unrecognised codes: 1 marker text, 2 a blank, else nothing
  int RemoveTrailingBlanks = 0;  // 1: trailing blanks of every line removed
  bool PerPageFiles = false;     // one output file per page (InputFile + "_" + page)
  std::string BaseFolder;        // the user's personal folder, with a trailing slash

  // Called between pages so that the caller's window can handle its events;
  // empty on a worker thread.
  std::function<void()> ProcessMessages;

  // Formats InputFile in place. Result: the number of the last page processed
  // (counted over all pages of the data) when a page was written, else one
  // of the fmt... codes. On any failure before the end the input file is
  // left as it was. FontFaces: in rich format the font faces named by font
  // change markers, each in double quotes (inner ones doubled) followed by
  // one blank; empty otherwise.
  void FormatFile(int& Result, std::string& FontFaces);

  // How FormatFile obtained its translation table (the built-in table is used
  // for every status but FromFile).
  TTableStatus TableStatus = TTableStatus::NoFile;

  // After FormatFile, a sentence for a status line or a log when the
  // built-in table took the place of TransTable (which table and why);
  // empty when the table file was read.
  std::string TableFallbackText() const;

  // A new empty temporary file whose name starts with `prefix`: in the folder
  // CustomTemp under \Software\HGSD\Bramwick\Poller\Temp when UseCustomTemp is
  // set there and CustomTemp is an absolute folder of this system (a Windows
  // path, with a drive letter or backslashes, counts as not set); else in the
  // program's private temporary folder. Empty when it cannot be created.
  static std::string MakeTempFileName(const std::string& prefix);

 private:
  enum TPageEnd { PageEndCode = 0, EndOfData = 2, Overflow = 22 };
  class TInput;

  int FormatPage(TInput& In, int& StartLine);
  void BuildPairTable();
  void PlaceText(const unsigned char* data, std::size_t count);
  void NextLine(bool& overflow);
  void EnsureLine(int index);
  void Advance(int n);
  void FillLine(std::string& line, int length);
  void Unknown(unsigned char code);
  void AddAttribute(char Letter, int Line, int Column);
  void CollectFontFaces(std::size_t LineIndex);
  void MoveToLine(int index);
  bool AppendPage(std::string& out, bool formFeed);
  void FinishRichPage();

  // Working state of one run.
  // The page being built is Lines[0..PageLines_); every line that is not in
  // Touched_ holds PageWidth blanks. Only the touched lines are set back
  // between pages, so a page costs what its print data holds.
  std::vector<std::string> Lines;
  int PageLines_ = 0;
  std::vector<int> Touched_;  // lines the print position stood on, ascending
  // For each line of Lines, how many of its first characters may be other
  // than blanks: everything from there on is blank, so text placed there
  // needs no overstrike test.
  std::vector<std::size_t> Written_;
  std::vector<TFormats> Attributes;
  std::vector<std::string> FaceNames;
  std::unordered_set<std::string> FaceSet_;  // the names of FaceNames
  TXlateTable XlateTable{};
  // XlateTable for two codes at once, indexed by the two bytes as they lie
  // in memory: what turns a run of text into characters.
  std::vector<std::uint16_t> PairTable_;
  int CurLine_ = 0;
  int CurColumn_ = 1;
  std::unordered_map<std::uint64_t, std::size_t> AttrIndex_;  // (line, column) -> index into Attributes
  std::uint64_t OutputBytes_ = 0;  // report text written so far
  std::uint64_t OutputLimit_ = 0;
};
