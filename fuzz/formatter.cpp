// The formatter against what its report text promises: a run that fails
// leaves the download as it was; a run that succeeds writes no more than
// its limit, lines ended by CR LF only, and in the print and rich formats a
// form feed in front of the first line of every page after the first and
// nowhere else; the data file format has no form feeds, no blank lines and
// no trailing blanks.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "writers/formatter1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzFolder();
  TFuzzInput in(Data, Size);
  const std::uint8_t options = in.Byte();
  const int format = options % 3;
  const int width = 1 + static_cast<int>(in.Number(300));
  const int length = 1 + static_cast<int>(in.Number(120));
  const std::string download = in.Rest();
  const std::string path = WriteFuzzFile("download.scs", download);

  TFormatter f;
  f.InputFile = path;
  f.TransTable = "";  // the built-in table: no byte of text is a line end or a form feed
  f.PageWidth = width;
  f.PageLength = length;
  f.ReportFormat = format;
  f.RemoveTrailingBlanks = (options >> 2) & 1;
  f.IncludeUnknown = (options >> 3) % 3;
  int result = 0;
  std::string faces;
  f.FormatFile(result, faces);
  const std::string text = ReadFuzzFile(path);
  if (result <= 0) {
    Require(text == download, "a run that fails leaves the download as it was");
    return 0;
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
  if (format == TFormatter::DataFile) {
    Require(formFeeds == 0, "the data file format has no form feed");
    Require(text.find("\r\n\r\n") == std::string::npos && text.rfind("\r\n", 0) != 0, "no blank line in data format");
    Require(text.find(" \r\n") == std::string::npos, "no trailing blanks in data format");
  } else {
    Require(formFeeds == static_cast<std::size_t>(result - 1), "a form feed in front of every page after the first");
  }
  return 0;
}
