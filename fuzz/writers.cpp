// The PDF, RTF and HTML writers over report text of any bytes and with
// options of any value: each writes its document (a missing font face is
// told, never a failure), and the document holds together as its format
// asks. A PDF: its cross-reference table points at every object, each
// stream is as long as it says, the trailer counts the objects. An RTF
// document: one group from its first byte to its last, no group closed
// that was not opened, report text only as escapes. An HTML page: every
// tag opened is closed in order, no text that reads as markup.
//
// A readable report (words, blanks, the bold and underline markers, page
// breaks; the bytes that need escapes in each format among the words)
// reads back: the text of the PDF's content streams, of the RTF body and
// of the HTML page's preformatted blocks is the report's, markers taken
// out, page by page where the format keeps pages.
//
// The real programs judge the documents too (qpdf --check, pdftotext,
// unrtf, xmllint): every input when the corpus is run as a test, else now
// and then: their words are the report's words in their order, and a PDF
// is encrypted, and asks for a password, exactly as the options say.

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzCase.h"
#include "fuzz/FuzzSupport.h"
#include "platform/FontInfo.h"
#include "writers/HTMLWrtr.h"
#include "writers/PDFWriter.h"
#include "writers/RTFWrtr.h"

namespace {

enum TWriter { kPdf, kRtf, kHtml };

// The words the cases are told in: the writer (in the order of TWriter),
// then how the report is made and the options the writer takes.
const std::vector<std::string> kCaseWords = {"pdf", "rtf",        "html",      "readable",
                                             "raw", "compressed", "encrypted", "bookmarks"};

// A report as pages of lines (markers in them).
using TPages = std::vector<std::vector<std::string>>;

const char* const kMarkers[] = {"{'Bs'}", "{'Be'}", "{'Us'}", "{'Ue'}"};

std::string WithoutMarkers(std::string Line) {
  for (const char* m : kMarkers)
    for (std::size_t at; (at = Line.find(m)) != std::string::npos;) Line.erase(at, 6);
  return Line;
}

std::string TrimEnd(std::string Text) {
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.pop_back();
  return Text;
}

// The lines of Text that hold more than blanks, trailing blanks removed:
// what a reader shows of it whatever it makes of empty lines.
std::vector<std::string> Shown(const std::string& Text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= Text.size()) {
    std::size_t end = Text.find('\n', from);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = TrimEnd(line);
    if (!line.empty()) out.push_back(line);
    from = end + 1;
  }
  return out;
}

std::string Joined(const std::vector<std::string>& Lines) {
  std::string out;
  for (const std::string& l : Lines) out += l + "\n";
  return out;
}

// The words of a text; a run of bytes beyond ASCII counts as one "?", so
// that a program's UTF-8 and the report's code page compare.
std::vector<std::string> Words(const std::string& Text) {
  std::vector<std::string> out;
  std::string word;
  bool wide = false;
  for (unsigned char c : Text + " ") {
    if (c >= 0x80) {
      if (!wide) word += '?';
      wide = true;
      continue;
    }
    wide = false;
    if (c <= ' ') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(c);
    }
  }
  return out;
}

// ------------------------------------------------------------------ PDF

std::optional<std::size_t> NumberAt(const std::string& Text, std::size_t At) {
  std::size_t end = At;
  while (end < Text.size() && Text[end] >= '0' && Text[end] <= '9') ++end;
  if (end == At || end - At > 15) return std::nullopt;
  return std::stoull(Text.substr(At, end - At));
}

struct TPdfObjects {
  std::map<std::size_t, std::size_t> Start;  // object number: offset
  std::map<std::size_t, std::size_t> End;    // offset: where the next object (or the table) starts
  std::size_t Size = 0;                       // the trailer's /Size
};

// The cross-reference table and trailer, checked.
TPdfObjects CheckPdfStructure(const std::string& Pdf) {
  TPdfObjects objects;
  Require(Pdf.rfind("%PDF-1.", 0) == 0, "a PDF starts with its header");
  const std::size_t sx = Pdf.rfind("startxref");
  Require(sx != std::string::npos, "a PDF ends with startxref");
  std::size_t at = Pdf.find_first_of("0123456789", sx);
  const std::optional<std::size_t> xref = at == std::string::npos ? std::nullopt : NumberAt(Pdf, at);
  const std::size_t table = xref.value_or(Pdf.size());
  Require(table < Pdf.size() && Pdf.compare(table, 4, "xref") == 0, "startxref points at the table");
  Require(Pdf.find("%%EOF", at) != std::string::npos, "a PDF ends with %%EOF");
  at = table + 4;
  while (at < Pdf.size() && (Pdf[at] == '\r' || Pdf[at] == '\n')) ++at;
  const auto first = NumberAt(Pdf, at);
  Require(first && *first == 0, "the table starts at object 0");
  at = Pdf.find(' ', at);
  const auto count = at == std::string::npos ? std::nullopt : NumberAt(Pdf, at + 1);
  Require(count.has_value(), "the table says how many rows it has");
  const std::size_t rows = count.value_or(0);
  at = Pdf.find_first_of("\r\n", at + 1);
  while (at < Pdf.size() && (Pdf[at] == '\r' || Pdf[at] == '\n')) ++at;
  for (std::size_t n = 0; n < rows; ++n, at += 20) {
    Require(at + 20 <= Pdf.size(), "the table has its rows");
    const std::string row = Pdf.substr(at, 20);
    Require(row[10] == ' ' && row[16] == ' ' && (row[17] == 'n' || row[17] == 'f'), "a row is 20 bytes: " + row);
    if (row[17] != 'n') continue;
    const std::size_t offset = std::stoull(row.substr(0, 10));
    const std::string head = std::to_string(n) + " 0 obj";
    Require(offset < Pdf.size() && Pdf.compare(offset, head.size(), head) == 0, "the table points at " + head);
    objects.Start[n] = offset;
  }
  const std::size_t size = Pdf.find("/Size", at);
  Require(size != std::string::npos && NumberAt(Pdf, size + 6) == rows, "the trailer counts the objects");
  objects.Size = rows;
  // Each object ends before the next begins.
  std::vector<std::size_t> starts;
  for (const auto& [n, offset] : objects.Start) starts.push_back(offset);
  starts.push_back(table);
  std::sort(starts.begin(), starts.end());
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    const std::string body = Pdf.substr(starts[i], starts[i + 1] - starts[i]);
    Require(body.find("endobj") != std::string::npos, "an object ends before the next one begins");
    objects.End[starts[i]] = starts[i + 1];
  }
  return objects;
}

// The bytes of object Number, up to where the next object starts (a
// stream's data may hold any text, "endobj" too).
std::string PdfObject(const std::string& Pdf, const TPdfObjects& Objects, std::size_t Number) {
  const auto it = Objects.Start.find(Number);
  Require(it != Objects.Start.end(), "a referenced object is in the table: " + std::to_string(Number));
  return Pdf.substr(it->second, Objects.End.at(it->second) - it->second);
}

// The number of the reference after Key in Dict ("/Key n 0 R").
std::optional<std::size_t> RefAfter(const std::string& Dict, const std::string& Key) {
  const std::size_t at = Dict.find(Key);
  if (at == std::string::npos) return std::nullopt;
  std::size_t from = at + Key.size();
  while (from < Dict.size() && Dict[from] == ' ') ++from;
  return NumberAt(Dict, from);
}

// The data of a stream object, its length checked against its length object.
// The dictionary of a stream object: what comes before its data (the data
// may hold any text, keys of a dictionary too).
std::string StreamDictionary(const std::string& Object) { return Object.substr(0, Object.find("stream\r\n")); }

std::string StreamData(const std::string& Pdf, const TPdfObjects& Objects, const std::string& Object) {
  const auto lengthRef = RefAfter(StreamDictionary(Object), "/Length");
  Require(lengthRef.has_value(), "a stream has a length");
  const std::string lengthObject = PdfObject(Pdf, Objects, *lengthRef);
  const std::size_t value = lengthObject.find_first_of("\r\n");
  const auto length = value == std::string::npos ? std::nullopt : NumberAt(lengthObject, value + 1);
  Require(length.has_value(), "a length object holds a number");
  const std::size_t bytes = length.value_or(0);
  const std::size_t begin = Object.find("stream\r\n");
  Require(begin != std::string::npos, "a stream begins after its dictionary");
  const std::size_t data = begin + 8;
  Require(data + bytes <= Object.size(), "a stream holds its length");
  const std::string after = Object.substr(data + bytes, 11);
  Require(after.rfind("endstream", 0) == 0 || after.rfind("\rendstream", 0) == 0, "a stream ends at its length");
  return Object.substr(data, bytes);
}

std::string Inflate(const std::string& Data) {
  std::string out;
  z_stream z{};
  Require(inflateInit(&z) == Z_OK, "zlib starts");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  z.avail_in = static_cast<uInt>(Data.size());
  char buffer[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  Require(rc == Z_STREAM_END, "a compressed stream inflates whole");
  return out;
}

// The strings shown by a content stream, in order, one line per T*.
std::string ContentText(const std::string& Content) {
  std::string out;
  for (std::size_t i = 0; i < Content.size(); ++i) {
    const char c = Content[i];
    if (c == 'T' && i + 1 < Content.size() && Content[i + 1] == '*') {
      out += '\n';
      ++i;
    } else if (c == '(') {
      int depth = 1;
      for (++i; i < Content.size(); ++i) {
        const char s = Content[i];
        if (s == '\\' && i + 1 < Content.size()) {
          const char e = Content[++i];
          if (e >= '0' && e <= '7') {
            int v = 0;
            for (int k = 0; k < 3 && i < Content.size() && Content[i] >= '0' && Content[i] <= '7'; ++k, ++i)
              v = v * 8 + (Content[i] - '0');
            --i;
            out += static_cast<char>(v);
          } else {
            static const std::string from = "nrtbf", to = "\n\r\t\b\f";
            const std::size_t k = from.find(e);
            out += k == std::string::npos ? e : to[k];
          }
        } else if (s == '(') {
          ++depth;
          out += s;
        } else if (s == ')') {
          if (--depth == 0) break;
          out += s;
        } else {
          out += s;
        }
      }
    }
  }
  return out;
}

struct TPdfRead {
  int Pages = 0;
  std::string Text;  // of every page in order
};

TPdfRead ReadPdf(const std::string& Pdf, bool Encrypted) {
  const TPdfObjects objects = CheckPdfStructure(Pdf);
  const std::string trailer = Pdf.substr(Pdf.rfind("trailer"));
  const auto root = RefAfter(trailer, "/Root");
  Require(root.has_value(), "the trailer names the catalog");
  Require((trailer.find("/Encrypt") != std::string::npos) == Encrypted,
          Encrypted ? "an encrypted PDF's trailer names its encryption" : "a PDF not encrypted names no encryption");
  const auto pagesRef = RefAfter(PdfObject(Pdf, objects, *root), "/Pages");
  Require(pagesRef.has_value(), "the catalog names the pages");
  const std::string pages = PdfObject(Pdf, objects, *pagesRef);
  TPdfRead read;
  const std::size_t kids = pages.find("/Kids");
  Require(kids != std::string::npos, "the pages have kids");
  std::size_t at = pages.find('[', kids);
  const std::size_t end = pages.find(']', kids);
  while (at != std::string::npos && (at = pages.find_first_of("0123456789", at)) < end) {
    const std::size_t page = *NumberAt(pages, at);
    at = pages.find('R', at);
    ++read.Pages;
    const std::string object = PdfObject(Pdf, objects, page);
    const auto contents = RefAfter(object, "/Contents");
    Require(contents.has_value(), "a page has contents");
    const std::string stream = PdfObject(Pdf, objects, *contents);
    std::string data = StreamData(Pdf, objects, stream);
    if (Encrypted) continue;
    if (StreamDictionary(stream).find("/FlateDecode") != std::string::npos) data = Inflate(data);
    read.Text += ContentText(data);
  }
  const auto count = RefAfter(pages, "/Count");
  Require(count && static_cast<int>(*count) == read.Pages, "the pages count their kids");
  return read;
}

// ------------------------------------------------------------------ RTF

// The text of an RTF body: groups of the header and destinations left out,
// paragraphs and page breaks as line ends, escapes as their bytes. Checks
// that the groups nest and the document is one group.
std::string ReadRtf(const std::string& Rtf, int& PageBreaks) {
  Require(Rtf.rfind("{\\rtf1", 0) == 0, "an RTF document starts with its group");
  for (unsigned char c : Rtf)
    Require(c < 0x80 && (c >= 0x20 || c == '\r' || c == '\n'), "an RTF document is ASCII without controls");
  static const std::vector<std::string> kSkipped = {"fonttbl", "colortbl", "stylesheet", "info",
                                                    "pict",    "header",   "footer",     "*"};
  std::string out;
  int depth = 0, skipFrom = 0;  // skipFrom: the depth of a group left out (0 none)
  bool closed = false;
  PageBreaks = 0;
  for (std::size_t i = 0; i < Rtf.size(); ++i) {
    const char c = Rtf[i];
    Require(!closed || c == '\r' || c == '\n', "nothing follows the document's group");
    if (c == '{') {
      ++depth;
      // The group's first control word decides whether it is text.
      if (skipFrom == 0 && i + 1 < Rtf.size() && Rtf[i + 1] == '\\') {
        std::size_t e = i + 2;
        if (e < Rtf.size() && Rtf[e] == '*') {
          skipFrom = depth;
        } else {
          while (e < Rtf.size() && std::isalpha(static_cast<unsigned char>(Rtf[e]))) ++e;
          const std::string word = Rtf.substr(i + 2, e - i - 2);
          if (std::find(kSkipped.begin(), kSkipped.end(), word) != kSkipped.end()) skipFrom = depth;
        }
      }
    } else if (c == '}') {
      Require(depth > 0, "no group closes that was not opened");
      if (skipFrom == depth) skipFrom = 0;
      if (--depth == 0) closed = true;
    } else if (c == '\\' && i + 1 < Rtf.size()) {
      const char n = Rtf[i + 1];
      if (n == '\\' || n == '{' || n == '}') {
        if (skipFrom == 0) out += n;
        ++i;
      } else if (n == '\'') {
        Require(i + 3 < Rtf.size() && std::isxdigit(static_cast<unsigned char>(Rtf[i + 2])) &&
                    std::isxdigit(static_cast<unsigned char>(Rtf[i + 3])),
                "an escape is two hexadecimal digits");
        if (skipFrom == 0) out += static_cast<char>(std::stoi(Rtf.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else if (std::isalpha(static_cast<unsigned char>(n))) {
        std::size_t e = i + 1;
        while (e < Rtf.size() && std::isalpha(static_cast<unsigned char>(Rtf[e]))) ++e;
        const std::string word = Rtf.substr(i + 1, e - i - 1);
        if (e < Rtf.size() && Rtf[e] == '-') ++e;
        while (e < Rtf.size() && std::isdigit(static_cast<unsigned char>(Rtf[e]))) ++e;
        if (e < Rtf.size() && Rtf[e] == ' ') ++e;
        i = e - 1;
        if (skipFrom != 0) continue;
        if (word == "par" || word == "line") out += '\n';
        if (word == "page") {
          out += '\n';
          ++PageBreaks;
        }
        if (word == "tab") out += '\t';
      } else {
        ++i;  // a control symbol
      }
    } else if (c != '\r' && c != '\n' && skipFrom == 0 && depth > 0) {
      out += c;
    }
  }
  Require(closed, "the document's group is closed");
  return out;
}

// ------------------------------------------------------------------ HTML

bool VoidTag(const std::string& Name) { return Name == "meta" || Name == "hr" || Name == "br" || Name == "img"; }

std::string Lower(std::string Text) {
  for (char& c : Text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Text;
}

// Checks that the tags nest and that text holds no markup; the text of
// each preformatted block, entities read as their bytes.
std::vector<std::string> ReadHtml(const std::string& Html) {
  std::vector<std::string> stack, blocks;
  std::string* block = nullptr;
  for (std::size_t i = 0; i < Html.size(); ++i) {
    const char c = Html[i];
    if (c == '<') {
      const std::size_t end = Html.find('>', i);
      Require(end != std::string::npos, "a tag is closed by >");
      const std::string tag = Html.substr(i + 1, end - i - 1);
      Require(tag.find('<') == std::string::npos, "no < inside a tag");
      const bool closing = !tag.empty() && tag[0] == '/';
      std::string name = Lower(tag.substr(closing ? 1 : 0, tag.find_first_of(" \t\r\n")));
      if (closing) name = name.substr(0, name.find(' '));
      if (closing) {
        Require(!stack.empty() && stack.back() == name, "a closing tag closes the tag opened last: </" + name + ">");
        stack.pop_back();
        if (name == "pre") block = nullptr;
      } else if (!VoidTag(name)) {
        stack.push_back(name);
        if (name == "pre") {
          blocks.emplace_back();
          block = &blocks.back();
        }
      }
      i = end;
    } else if (c == '&') {
      const std::size_t end = Html.find(';', i);
      Require(end != std::string::npos && end - i <= 10, "an & starts an entity");
      const std::string entity = Html.substr(i + 1, end - i - 1);
      static const std::map<std::string, char> named = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'},
                                                         {"nbsp", ' '}};
      char byte = 0;
      if (entity.size() > 1 && entity[0] == '#') {
        const int code = std::stoi(entity.substr(1));
        byte = code < 256 ? static_cast<char>(code) : '?';
      } else {
        Require(named.count(entity) != 0, "an entity is one HTML knows: " + entity);
        byte = named.at(entity);
      }
      if (block) *block += byte;
      i = end;
    } else {
      Require(c != '>', "no > in text");
      if (block) *block += c;
    }
  }
  Require(stack.empty(), "every tag opened is closed");
  return blocks;
}

// ------------------------------------------------------------------ the report

std::string Choice(TFuzzInput& In, const std::vector<std::string>& Choices, bool Raw) {
  const unsigned pick = In.Number(static_cast<unsigned>(Choices.size()));
  return pick < Choices.size() ? Choices[pick] : Raw ? In.Text(12) : Choices.front();
}

// A readable report: lines of words and markers, some starting a page.
TPages ReadableReport(TFuzzInput& In, int Writer) {
  // Each format escapes some of these: ( ) \ for PDF, \ { } for RTF
  // (a { never before '), < > & " for HTML; é and ü beyond ASCII.
  static const std::string kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ()\\<>&\"}\xe9\xfc";
  TPages pages(1);
  for (unsigned n = In.Number(60), i = 0; i < n && !In.Empty(); ++i) {
    if (i > 0 && In.Byte() % 8 == 0) pages.emplace_back();
    std::string line;
    for (unsigned k = In.Number(8); k > 0; --k) {
      const std::uint8_t pick = In.Byte();
      if (pick % 5 == 0) line += kMarkers[pick / 5 % 4];
      else line += In.TextOf(kLetters, Writer == kPdf ? 10 : 12);
    }
    pages.back().push_back(line);
  }
  return pages;
}

std::string ReportText(const TPages& Pages) {
  std::string text;
  for (std::size_t p = 0; p < Pages.size(); ++p) {
    for (std::size_t l = 0; l < Pages[p].size(); ++l) {
      if (p > 0 && l == 0) text += '\f';
      text += Pages[p][l] + "\r\n";
    }
    if (p > 0 && Pages[p].empty()) text += "\f\r\n";
  }
  return text;
}

// The options every writer has, and those of the paged formats.
struct TOptions {
  std::string Input, Output, Font, Size, Leading, Spacing, Orientation, Paper, Encoding, Anchor;
  double Margin[4] = {};
  int AnchorColumn = 0, AnchorLength = 0, KeyColumn = 0, KeyLength = 0, KeyOffset = 0;
  bool KeySort = false;
};

template <typename TWriterClass>
void SetOptions(TWriterClass& W, const TOptions& O) {
  W.InputFile = O.Input;
  W.OutputFile = O.Output;
  W.FlushOutput = false;
  W.Font = O.Font;
  W.FontSize = O.Size;
  W.Orientation = O.Orientation;
  W.Encoding = O.Encoding;
  W.AnchorText = O.Anchor;
  W.AnchorColumn = O.AnchorColumn, W.AnchorLength = O.AnchorLength, W.KeyColumn = O.KeyColumn;
  W.KeyLength = O.KeyLength, W.KeyOffset = O.KeyOffset, W.KeySort = O.KeySort;
}

template <typename TWriterClass>
void SetPageOptions(TWriterClass& W, const TOptions& O) {
  SetOptions(W, O);
  W.Leading = O.Leading;
  W.CharSpacing = O.Spacing;
  W.PageDesc = O.Paper;
  W.LMargin = O.Margin[0], W.TMargin = O.Margin[1], W.RMargin = O.Margin[2], W.BMargin = O.Margin[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzFolder();
  // The font configuration the writers load lives until the process ends.
  static const int released = std::atexit(ReleaseFontConfiguration);
  (void)released;
  TFuzzInput in(Data, Size);
  const TFuzzCase mode(in.Byte());
  const int writer = static_cast<int>(mode.Kind(3));
  const bool readable = mode.Flag(4), compress = mode.Flag(8), encrypt = mode.Flag(16), bookmarks = mode.Flag(32);
  const bool bookmarksRead = bookmarks && !(readable && writer != kPdf);
  {
    std::vector<std::string> told = {kCaseWords[writer], readable ? "readable" : "raw"};
    if (writer == kPdf && compress) told.push_back("compressed");
    if (writer == kPdf && encrypt) told.push_back("encrypted");
    if (bookmarksRead) told.push_back("bookmarks");
    TellCase(kCaseWords, std::move(told));
  }
  // A readable report keeps to options whose text a reader finds where the
  // words stand: a font of the usual sizes and margins that leave room.
  const bool raw = !readable;
  const std::string font = Choice(in, {"Courier", "Helvetica", "Times-Roman", "Courier New", "Arial"}, raw);
  const std::string size = Choice(in, {"10", "8", "12", "9.5"}, raw);
  const std::string leading = Choice(in, {"", "12", "10.5"}, raw);
  const std::string spacing = readable ? "" : Choice(in, {"", "0", "0.5", "-1"}, raw);
  const std::string orientation = Choice(in, {"Portrait", "Landscape", "PL066080", "PL088132"}, raw);
  const std::string paper = Choice(in, {"", "A4 (210/297 mm)", "Letter (8 1/2 x 11 in)", "Legal"}, raw);
  const std::string encoding = readable ? "" : Choice(in, {"", "MS 1250 - Central European", "MS 1251 - Cyrillic",
                                                            "MS 1253 - Greek"}, raw);
  const double margin[4] = {in.Number(10) / 10.0, in.Number(10) / 10.0, in.Number(10) / 10.0, in.Number(10) / 10.0};
  std::string anchor;
  int anchorColumn = 0, anchorLength = 0, keyColumn = 0, keyLength = 0, keyOffset = 0;
  bool keySort = false;
  if (bookmarksRead) {
    anchor = in.Text(8);
    anchorColumn = static_cast<int>(in.Number(40));
    anchorLength = static_cast<int>(in.Number(10));
    keyColumn = static_cast<int>(in.Number(40));
    keyLength = static_cast<int>(in.Number(20));
    keyOffset = static_cast<int>(in.Number(8)) - 4;
    keySort = in.Flag();
  }
  // Passwords are typed text; the real programs take them as they are.
  static const std::string kPassword = "abcXYZ09 !(\\";
  const std::string owner = encrypt ? in.TextOf(kPassword, 8) : "";
  const std::string user = encrypt && in.Flag() ? in.TextOf(kPassword, 8) : "";
  // The password that opens the PDF as its owner: an owner password of
  // blanks is none, and the user's stands for it.
  const std::string opener = owner.find_first_not_of(' ') == std::string::npos ? user : owner;
  const bool allowSelect = in.Flag();
  const bool preformatted = readable || in.Flag();
  TPages pages;
  std::string report;
  if (readable) {
    pages = ReadableReport(in, writer);
    report = ReportText(pages);
  } else {
    report = in.Rest();
  }
  const std::string input = WriteFuzzFile("report.txt", report);
  const std::string output = (FuzzFolder() / (writer == kPdf ? "out.pdf" : writer == kRtf ? "out.rtf" : "out.html")).string();
  ::unlink(output.c_str());

  TOptions o;
  o.Input = input, o.Output = output, o.Font = font, o.Size = size, o.Leading = leading, o.Spacing = spacing;
  o.Orientation = orientation, o.Paper = paper, o.Encoding = encoding, o.Anchor = anchor;
  o.AnchorColumn = anchorColumn, o.AnchorLength = anchorLength, o.KeyColumn = keyColumn, o.KeyLength = keyLength;
  o.KeyOffset = keyOffset, o.KeySort = keySort;
  std::copy(margin, margin + 4, o.Margin);
  int result = 0;
  if (writer == kPdf) {
    TPDFWriter w;
    SetPageOptions(w, o);
    w.Compress = compress;
    w.Encrypt = encrypt;
    w.OwnerPass = owner;
    w.UserPass = user;
    w.AllowSelect = allowSelect;
    w.FontList = {"Courier", "Helvetica", "Times-Roman"};
    result = w.WritePDF();
    Require(result == 0 || (result > 60 && result < 70), "a PDF is written: " + std::to_string(result));
  } else if (writer == kRtf) {
    TRTFWriter w;
    SetPageOptions(w, o);
    w.WriteRTF(result);
    Require(result == 0, "an RTF document is written: " + std::to_string(result));
  } else {
    THTMLWriter w;
    SetOptions(w, o);
    w.TextTag = preformatted ? "<pre>" : "";
    w.WriteHTML(result);
    Require(result == 0, "an HTML page is written: " + std::to_string(result));
  }
  const std::string document = ReadFuzzFile(output);

  // The document holds together, and a readable report reads back.
  std::vector<std::string> expected;
  for (const auto& page : pages)
    for (const std::string& line : page) expected.push_back(WithoutMarkers(line));
  expected = Shown(Joined(expected));
  const std::size_t breaks = pages.empty() ? 0 : pages.size() - 1;
  if (writer == kPdf) {
    const TPdfRead read = ReadPdf(document, encrypt);
    if (readable) Require(read.Pages >= static_cast<int>(pages.size()), "every report page is a PDF page");
    if (readable && !encrypt) Require(Shown(read.Text) == expected, "the PDF's text is the report's");
  } else if (writer == kRtf) {
    int pageBreaks = 0;
    const std::string text = ReadRtf(document, pageBreaks);
    if (readable) {
      Require(Shown(text) == expected, "the RTF text is the report's");
      Require(static_cast<std::size_t>(pageBreaks) == breaks, "a page break for every form feed");
    }
  } else {
    const std::vector<std::string> blocks = ReadHtml(document);
    if (readable) {
      Require(blocks.size() == pages.size(), "a block for every report page");
      for (std::size_t p = 0; p < pages.size(); ++p) {
        std::vector<std::string> lines;
        for (const std::string& l : pages[p]) lines.push_back(WithoutMarkers(l));
        Require(Shown(blocks[p]) == Shown(Joined(lines)), "the page's block is the report page's text");
      }
    }
  }

  // The real programs.
  if (RealToolsNow(64)) {
    std::string said;
    std::vector<std::string> read;
    if (writer == kPdf) {
      std::vector<std::string> check = {"qpdf", "--check"};
      if (encrypt) check.push_back("--password=" + opener);
      check.push_back(output);
      const int rc = RunProgram(check, said);
      Require(rc == 0 && said.find("WARNING") == std::string::npos, "qpdf finds the PDF clean: " + said);
      // Encrypted as asked, and opened without a password exactly where
      // the user's is blank: qpdf tells 2 for a PDF not encrypted, 3 for
      // one that opens without a password, 0 for one that needs one.
      const int locked = !encrypt ? 2 : user.find_first_not_of(' ') == std::string::npos ? 3 : 0;
      const int status = RunProgram({"qpdf", "--requires-password", output}, said);
      Require(status == locked, "qpdf finds the PDF encrypted as asked: status " + std::to_string(status) + ", not " +
                                    std::to_string(locked));
      if (readable) {
        // The words in the order of the text, as a reader that does not
        // lay the page out reads them: laid out by where they stand, a
        // line wider than the page comes after the lines below it, and
        // one-letter words of a proportional face run together.
        std::vector<std::string> args = {"pdftotext", "-raw", "-enc", "UTF-8"};
        if (encrypt) args.insert(args.end(), {"-opw", opener});
        args.insert(args.end(), {output, "-"});
        Require(RunProgram(args, said) == 0, "pdftotext reads the PDF: " + said);
      }
    } else if (writer == kRtf) {
      Require(RunProgram({"unrtf", "--text", output}, said) == 0, "unrtf reads the document: " + said);
      // The text after unrtf's header of comments and its rule.
      const std::size_t rule = said.find("-----------------\n");
      if (rule != std::string::npos) said = said.substr(said.find('\n', rule) + 1);
    } else {
      Require(RunProgram({"xmllint", "--html", "--noout", output}, said) == 0 && said.empty(),
              "xmllint finds the page clean: " + said);
      if (readable) Require(RunProgram({"xmllint", "--html", "--xpath", "string(//table)", output}, said) == 0 ||
                                expected.empty(),
                            "xmllint reads the page's text: " + said);
    }
    if (readable) {
      Require(Words(said) == Words(Joined(expected)), "a real program reads the report's words: " + said);
    }
  }
  ::unlink(input.c_str());
  ::unlink(output.c_str());
  return 0;
}
