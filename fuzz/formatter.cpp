// The formatter against what its report text promises: a run that fails
// leaves the download as it was; a run that succeeds writes no more than
// its limit, lines ended by CR LF only, and in the print and rich formats a
// form feed in front of the first line of every page after the first and
// nowhere else; the data file format has no form feeds, no blank lines and
// no trailing blanks. Print data of text and new lines only is checked
// against a plain model: each line its codes through the table, without
// trailing blanks, blank lines left out.
//
// A download is the print data as given or, now and then, repeated past
// the size from which the formatter translates text two codes at a time
// (and then formatted in the data file format);
// the table is the built-in one or a table file with entries of the input's
// choice (never a line end or form feed: those would be text breaking
// lines). One formatter may run a second time, over the other size and
// with the other table, as a caller that keeps its formatter does.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCase.h"
#include "fuzz/FuzzSupport.h"
#include "writers/TranslationTable.h"
#include "writers/formatter1.h"

namespace {

// The words the cases are told in: the report format run (in the order of
// TFormatter::TReportFormat), then the run's mode.
const std::vector<std::string> kCaseWords = {"data", "print", "rich", "large", "table", "text", "again"};

// The size from which the formatter builds its table of pairs.
constexpr std::size_t kLarge = 256 * 1024;

constexpr unsigned char kNewLine = 0x15, kCarriageReturn = 0x0D, kBackspace = 0x16, kPageEnd = 0x0C;

struct TTable {
  TXlateTable Values = BuiltInTranslationTable();
  std::string File;  // empty: the built-in table
};

// A table file Name with the input's entries changed.
TTable ReadTable(TFuzzInput& In, const std::string& Name) {
  TTable t;
  for (unsigned n = In.Number(40); n > 0; --n) {
    const std::size_t index = In.Byte() % kTableEntries;
    std::uint8_t value = In.Byte();
    if (value == '\r' || value == '\n' || value == '\f') value = '?';
    t.Values[index] = value;
  }
  std::string text = "Fuzz table\r\n";
  for (std::uint8_t v : t.Values) text += std::to_string(v) + "\r\n";
  t.File = WriteFuzzFile(Name, text);
  return t;
}

// The report text in the data file format of print data that holds only
// text (codes 0x40 and up) and new lines.
std::string ModelDataFile(const std::string& Data, const TXlateTable& Table) {
  std::string out, line;
  auto end = [&] {
    if (line.size() > static_cast<std::size_t>(kMaxLineLength)) line.resize(static_cast<std::size_t>(kMaxLineLength));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) out += line + "\r\n";
    line.clear();
  };
  for (unsigned char c : Data) {
    if (c == kNewLine)
      end();
    else
      line += static_cast<char>(Table[c - kFirstTableCode]);
  }
  end();
  return out;
}

// One run of F over a download of Data behind a header, checked.
void Run(TFormatter& F, const std::string& Data, const TTable& Table, int Format, bool TextOnly) {
  std::string download(128, '\0');
  download += Data;
  const std::string path = WriteFuzzFile("download.scs", download);
  F.InputFile = path;
  F.TransTable = Table.File;
  F.ReportFormat = Format;
  int result = 0;
  std::string faces;
  F.FormatFile(result, faces);
  Require(F.TableStatus == (Table.File.empty() ? TTableStatus::NoFile : TTableStatus::FromFile),
          "the table named is the table used");
  const std::string text = ReadFuzzFile(path);
  if (result <= 0) {
    Require(text == download, "a run that fails leaves the download as it was");
    return;
  }
  Require(text.size() <= FormatterOutputLimit(download.size()), "the report text keeps its limit");
  std::size_t formFeeds = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') Require(i + 1 < text.size() && text[i + 1] == '\n', "a CR ends a line");
    if (c == '\n') Require(i > 0 && text[i - 1] == '\r', "a LF ends a line");
    if (c == '\f') {
      ++formFeeds;
      Require(i >= 2 && text.compare(i - 2, 2, "\r\n") == 0, "a form feed starts a line, never the text");
    }
  }
  if (Format == TFormatter::DataFile) {
    Require(formFeeds == 0, "the data file format has no form feed");
    Require(text.find("\r\n\r\n") == std::string::npos && text.rfind("\r\n", 0) != 0, "no blank line in data format");
    Require(text.find(" \r\n") == std::string::npos, "no trailing blanks in data format");
    if (TextOnly) Require(text == ModelDataFile(Data, Table.Values), "text lines read through the table");
  } else {
    Require(formFeeds == static_cast<std::size_t>(result - 1), "a form feed in front of every page after the first");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzFolder();
  TFuzzInput in(Data, Size);
  // The report format asked for, trailing blanks removed (4), unknown
  // codes included (a field from bit 3).
  const TFuzzCase options(in.Byte());
  const int width = 1 + static_cast<int>(in.Number(300));
  const int length = 1 + static_cast<int>(in.Number(120));
  // 0x11: large; 2: a table file; 4: text and new lines only; 0x28: a
  // second run. A large run is slow: a quarter of the inputs have one.
  const TFuzzCase mode(in.Byte());
  const bool firstLarge = mode.Flag(0x11), again = mode.Flag(0x28), tableFile = mode.Flag(2);
  const bool textOnly = mode.Flag(4);
  // Text is checked against the model in the data file format. So is a
  // large download: in the other formats every page-end code of it may
  // start a page of blank lines, up to hundreds of megabytes a run.
  const int format = textOnly || firstLarge || again ? static_cast<int>(TFormatter::DataFile)
                                                     : static_cast<int>(options.Kind(3));
  {
    std::vector<std::string> told = {kCaseWords[format]};
    if (firstLarge) told.push_back("large");
    if (tableFile) told.push_back("table");
    if (textOnly) told.push_back("text");
    if (again) told.push_back("again");
    TellCase(kCaseWords, std::move(told));
  }
  const TTable builtIn;
  const TTable first = tableFile ? ReadTable(in, "first.tbl") : builtIn;
  const TTable second = again && !tableFile ? ReadTable(in, "second.tbl") : builtIn;
  std::string data = in.Rest();
  if (textOnly)
    for (char& c : data)
      if (static_cast<unsigned char>(c) < kFirstTableCode) c = static_cast<char>(kNewLine);
  // The data repeated past the size of the table of pairs (only when a run
  // takes it: the copies cost time). Its controls are new lines, carriage
  // returns, backspaces and page ends only: moves and line feeds let a line
  // grow to 64 KB of blanks, and 256 KB of them fill the output limit of
  // hundreds of megabytes.
  std::string large;
  if ((firstLarge || again) && !data.empty()) {
    large.reserve(kLarge + data.size());
    large = data;
    for (char& c : large) {
      const auto b = static_cast<unsigned char>(c);
      if (b < kFirstTableCode && b != kNewLine && b != kCarriageReturn && b != kBackspace && b != kPageEnd)
        c = static_cast<char>(kNewLine);
    }
    while (large.size() < kLarge) large.append(large, 0, std::min(large.size(), kLarge + data.size() - large.size()));
  }
  if (firstLarge && large.empty()) return 0;

  TFormatter f;
  f.PageWidth = width;
  f.PageLength = length;
  f.RemoveTrailingBlanks = options.Flag(4);
  f.IncludeUnknown = static_cast<int>(options.Field(3, 3));
  Run(f, firstLarge ? large : data, first, format, textOnly);
  if (again && !large.empty()) Run(f, firstLarge ? data : large, second, format, textOnly);
  return 0;
}
