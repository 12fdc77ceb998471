#include "writers/formatter1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/AtomicFile.h"
#include "platform/TempFiles.h"
#include "writers/ReportMarkers.h"

namespace {

const char* const kDownloadKey = "\\Software\\HGSD\\Vellicor\\Shared\\Download";
const char* const kTempKey = "\\Software\\HGSD\\Bramwick\\Poller\\Temp";

// Where the data of a download starts when its header does not say.
constexpr int kDefaultDataStart = 128;

// Input is read in blocks; the longest sequence (transparent data of 255
// bytes behind its code and count) always fits behind a block's tail.
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kLongestSequence = 2 + 255;

const char kUnknownMarker[] = "**UNKNWN**:";

// Downloads from this size on translate text through a table of pairs.
constexpr off_t kPairTableFrom = 256 * 1024;

// How many of the first `size` bytes are printable characters (0x40 and
// up) before the first control code. Eight bytes are tested at a time: a
// byte is printable when one of its two high bits is set.
std::size_t PrintableRun(const unsigned char* p, std::size_t size) {
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    for (; n + 8 <= size; n += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + n, 8);
      const std::uint64_t control = ~(w | (w << 1)) & kHigh;
      if (control) return n + static_cast<std::size_t>(std::countr_zero(control)) / 8;
    }
  }
  while (n < size && p[n] >= 0x40) ++n;
  return n;
}

// The text without its trailing blanks.
std::string_view TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Appends one position of a rich-format line: `ch` (none past the line's
// end) with the markers of its attribute letters. A bold or underline that
// a control sequence starts or ends (b, c, e, u, v) takes effect where the
// print position stood, in front of the character printed there, in the
// order the sequences came. An overstrike (B bold, U underline) wraps the
// character itself, each later one around the ones before it.
void AppendMarked(std::string& out, std::string_view letters, std::optional<char> ch) {
  using namespace ReportMarkers;
  for (char letter : letters) {
    switch (letter) {
      case 'b': out += BoldStart; break;
      case 'c': case 'e': out += BoldEnd; break;
      case 'u': out += UnderlineStart; break;
      case 'v': out += UnderlineEnd; break;
      default: break;  // the quotes and blanks between letters, and B and U
    }
  }
  if (!ch) return;
  for (auto it = letters.rbegin(); it != letters.rend(); ++it) {
    if (*it == 'B') out += BoldStart;
    if (*it == 'U') out += UnderlineStart;
  }
  out += *ch;
  for (char letter : letters) {
    if (letter == 'B') out += BoldEnd;
    if (letter == 'U') out += UnderlineEnd;
  }
}

// The text in double quotes with inner double quotes doubled.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

bool IsWindowsPath(const std::string& path) {
  if (path.find('\\') != std::string::npos) return true;
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Buffered output to a file descriptor; remembers a failed write.
class TOutput {
 public:
  explicit TOutput(int fd) : fd_(fd) { buf_.reserve(kFlushAt + 64 * 1024); }
  ~TOutput() { Close(); }
  std::string& Buffer() { return buf_; }
  void MaybeFlush() {
    if (buf_.size() >= kFlushAt) Flush();
  }
  void Flush() {
    const char* p = buf_.data();
    std::size_t left = buf_.size();
    while (left > 0 && ok_) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    buf_.clear();
  }
  // Flushes and closes; false when any write failed.
  bool Close() {
    if (fd_ < 0) return ok_;
    Flush();
    if (::close(fd_) != 0) ok_ = false;
    fd_ = -1;
    return ok_;
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  int fd_;
  bool ok_ = true;
  std::string buf_;
};

}  // namespace

// The input stream: a window of the file that slides forward block by block.
class TFormatter::TInput {
 public:
  TInput(int fd, off_t start) : fd_(fd), buf_(kBlockSize + kLongestSequence) {
    if (::lseek(fd_, start, SEEK_SET) < 0) eof_ = true;
  }

  // Makes at least n bytes available at Data(), reading on when needed.
  // Returns how many are available: fewer than n only at the end of the data.
  std::size_t Ensure(std::size_t n) {
    if (end_ - pos_ >= n || eof_) return end_ - pos_;
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    while (end_ < n && !eof_) {
      ssize_t got = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failed_ = true;
      if (got <= 0) {
        eof_ = true;
        break;
      }
      end_ += static_cast<std::size_t>(got);
    }
    return end_ - pos_;
  }
  const unsigned char* Data() const { return buf_.data() + pos_; }
  void Skip(std::size_t n) { pos_ += std::min(n, end_ - pos_); }
  void SkipAll() { pos_ = end_; }
  bool AtEnd() { return Ensure(1) == 0; }
  bool Failed() const { return failed_; }

 private:
  int fd_;
  std::vector<unsigned char> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

std::string BytesToDecimalText(const unsigned char* bytes, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    if (bytes[i] != 0) out += std::to_string(bytes[i]);
  return out;
}

std::uint64_t FormatterOutputLimit(std::uint64_t inputBytes) { return (std::uint64_t{16} << 20) + 1024 * inputBytes; }

int PartHeaderDataStart(std::string_view header) {
  if (header.size() < 96) return kDefaultDataStart;
  std::string text = BytesToDecimalText(reinterpret_cast<const unsigned char*>(header.data()) + 92, 4);
  // Four bytes give at most 12 digits; a value past the integer range is not
  // a number.
  if (text.empty() || text.size() > 9) return kDefaultDataStart;
  return std::stoi(text);
}

TFormatter::TFormatter() : TransTable("Vellicor/Tables/Default.tbl") {
  TRegistry reg;
  IncludeUnknown = ReadRegInteger(reg, HKEY_CURRENT_USER, kDownloadKey, "IncludeUnknown", 1);
}

TFormatter::~TFormatter() = default;

std::string TFormatter::MakeTempFileName(const std::string& prefix) {
  TRegistry reg;
  std::string folder;
  if (ReadRegBool(reg, HKEY_CURRENT_USER, kTempKey, "UseCustomTemp", false)) {
    std::string custom = ReadRegString(reg, HKEY_CURRENT_USER, kTempKey, "CustomTemp", "c:\\bramwick temp");
    // Only an absolute folder of this system counts; a Windows path carried
    // over from another installation does not.
    if (!custom.empty() && custom[0] == '/' && !IsWindowsPath(custom)) {
      std::error_code ec;
      std::filesystem::create_directories(custom, ec);
      folder = custom;
    }
  }
  return MakeTempFile(prefix, folder);
}

// ---------------------------------------------------------------------------
// One page

void TFormatter::FillLine(std::string& line, int length) {
  length = std::min(length, kMaxLineLength);
  if (static_cast<int>(line.size()) < length) line.append(static_cast<std::size_t>(length) - line.size(), ' ');
}

void TFormatter::Advance(int n) {
  long long col = static_cast<long long>(CurColumn_) + n;
  CurColumn_ = static_cast<int>(std::clamp<long long>(col, 1, kMaxLineLength + 1));
  FillLine(Lines[static_cast<std::size_t>(CurLine_)], CurColumn_);
}

void TFormatter::NextLine(bool& overflow) {
  if (CurLine_ + 1 >= kMaxPageSize) {
    overflow = true;
    return;
  }
  MoveToLine(CurLine_ + 1);
}

// Makes line `index` part of the page, which grows past PageLength when
// needed.
void TFormatter::EnsureLine(int index) {
  while (static_cast<int>(Lines.size()) <= index) {
    Lines.emplace_back(static_cast<std::size_t>(PageWidth), ' ');
    Written_.push_back(0);
  }
  PageLines_ = std::max(PageLines_, index + 1);
}

// The print position goes down to line `index` (or stays on it).
void TFormatter::MoveToLine(int index) {
  CurLine_ = index;
  EnsureLine(index);
  if (Touched_.empty() || Touched_.back() != index) Touched_.push_back(index);
}

void TFormatter::BuildPairTable() {
  PairTable_.assign(std::size_t{1} << 16, 0);
  for (unsigned first = kFirstTableCode; first < 256; ++first) {
    for (unsigned second = kFirstTableCode; second < 256; ++second) {
      const unsigned char codes[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
      const unsigned char chars[2] = {XlateTable[first - kFirstTableCode], XlateTable[second - kFirstTableCode]};
      std::uint16_t index, pair;
      std::memcpy(&index, codes, 2);
      std::memcpy(&pair, chars, 2);
      PairTable_[index] = pair;
    }
  }
}

void TFormatter::PlaceText(const unsigned char* data, std::size_t count) {
  std::string& line = Lines[static_cast<std::size_t>(CurLine_)];
  int col = CurColumn_;
  std::size_t room = col <= kMaxLineLength ? static_cast<std::size_t>(kMaxLineLength - col + 1) : 0;
  std::size_t n = std::min(count, room);  // characters past the longest line are dropped
  if (n == 0) {
    Advance(static_cast<int>(std::min<std::size_t>(count, kMaxLineLength + 1)));
    return;
  }
  FillLine(line, col + static_cast<int>(n) - 1);
  char* dst = line.data() + (col - 1);
  const std::uint8_t* xl = XlateTable.data() - kFirstTableCode;
  std::size_t& written = Written_[static_cast<std::size_t>(CurLine_)];
  if (ReportFormat != Rich) {
    // The first character placed keeps its position against later
    // overstrikes, except that any character replaces an underscore.
    // Where the line is still blank every character is simply placed.
    const std::size_t start = static_cast<std::size_t>(col - 1);
    const std::size_t blankFrom = written > start ? std::min(written - start, n) : 0;
    for (std::size_t i = 0; i < blankFrom; ++i) {
      char t = static_cast<char>(xl[data[i]]);
      char x = dst[i];
      if (x == ' ' || (x == '_' && t != ' ' && t != '_')) dst[i] = t;
    }
    // Two characters at a time through the table of pairs, where there is one.
    const std::uint16_t* pairs = PairTable_.empty() ? nullptr : PairTable_.data();
    std::size_t i = blankFrom;
    for (; pairs && i + 8 <= n; i += 8) {
      std::uint16_t two[4];
      std::memcpy(two, data + i, sizeof two);
      for (std::uint16_t& t : two) t = pairs[t];
      std::memcpy(dst + i, two, sizeof two);
    }
    for (; i < n; ++i) dst[i] = static_cast<char>(xl[data[i]]);
    written = std::max(written, start + n);
  } else {
    written = std::max(written, static_cast<std::size_t>(col - 1) + n);
    for (std::size_t i = 0; i < n; ++i) {
      char t = static_cast<char>(xl[data[i]]);
      int c = col + static_cast<int>(i);
      if (t == '_') {
        AddAttribute('U', CurLine_, c);
        continue;
      }
      if (t == dst[i] && t != ' ') AddAttribute('B', CurLine_, c);
      if (t != ' ') dst[i] = t;
    }
  }
  Advance(static_cast<int>(std::min<std::size_t>(count, kMaxLineLength + 1)));
}

void TFormatter::Unknown(unsigned char code) {
  std::string& line = Lines[static_cast<std::size_t>(CurLine_)];
  if (IncludeUnknown == 1) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string marker = std::string(kUnknownMarker) + '"' + kHex[code >> 4] + kHex[code & 15] + '"';
    FillLine(line, CurColumn_);
    if (CurColumn_ <= static_cast<int>(line.size()) && line.size() + marker.size() <= kMaxLineLength) {
      line.insert(static_cast<std::size_t>(CurColumn_), marker);
      // The marker and whatever it pushed to the right.
      std::size_t& written = Written_[static_cast<std::size_t>(CurLine_)];
      written = std::max(written, static_cast<std::size_t>(CurColumn_)) + marker.size();
    }
    Advance(static_cast<int>(marker.size()) + 1);
  } else if (IncludeUnknown == 2) {
    FillLine(line, CurColumn_);
    if (CurColumn_ <= static_cast<int>(line.size())) line[static_cast<std::size_t>(CurColumn_ - 1)] = ' ';
    Advance(1);
  }
}

void TFormatter::AddAttribute(char Letter, int Line, int Column) {
  std::uint64_t key = (static_cast<std::uint64_t>(Line) << 32) | static_cast<std::uint32_t>(Column);
  auto [it, inserted] = AttrIndex_.try_emplace(key, Attributes.size());
  const std::string quoted = std::string("\"") + Letter + '"';
  if (!inserted) {
    Attributes[it->second].Letters += ' ' + quoted;
    return;
  }
  Attributes.push_back(TFormats{Line, Column, quoted});
}

int TFormatter::FormatPage(TInput& In, int& StartLine) {
  // A blank page: only the lines the last page touched need setting back.
  for (int i : Touched_) {
    Lines[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(PageWidth), ' ');
    Written_[static_cast<std::size_t>(i)] = 0;
  }
  Touched_.clear();
  PageLines_ = PageLength;
  Attributes.clear();
  // A map that a page of many attributes made large is replaced, so that
  // emptying it does not cost its size on every later page.
  if (AttrIndex_.bucket_count() > 64) AttrIndex_ = {};
  else AttrIndex_.clear();
  CurColumn_ = 1;
  // An upward move on a page grown past its length can start this page
  // below its last line.
  MoveToLine(StartLine);
  StartLine = 0;
  if (In.AtEnd()) return EndOfData;

  // How the page ended, once the ending code or sequence has been passed.
  auto ended = [&In](int how) { return In.AtEnd() ? static_cast<int>(EndOfData) : how; };
  // A sequence cut short by the end of the data ends the page there.
  auto truncated = [&In]() {
    In.SkipAll();
    return static_cast<int>(EndOfData);
  };
  const bool rich = ReportFormat == Rich;

  for (;;) {
    std::size_t avail = In.Ensure(1);
    if (avail == 0) return EndOfData;
    const unsigned char* p = In.Data();
    unsigned char c = p[0];
    if (c >= 0x40) {
      const std::size_t n = PrintableRun(p, avail);
      PlaceText(p, n);
      In.Skip(n);
      continue;
    }
    bool overflow = false;
    switch (c) {
      case 0x00: case 0x09: case 0x0A: case 0x1A: case 0x23: case 0x2A: case 0x2F: case 0x38: case 0x39:
        In.Skip(1);
        break;
      case 0x03: case 0x35: {  // transparent data: code, count n, n bytes
        if (In.Ensure(2) < 2) return truncated();
        std::size_t total = 2 + static_cast<std::size_t>(In.Data()[1]);
        if (In.Ensure(total) < total) return truncated();
        In.Skip(total);
        break;
      }
      case 0x05: case 0x3F:
        Advance(1);
        In.Skip(1);
        break;
      case 0x06: case 0x15: case 0x1E: case 0x33:
        In.Skip(1);
        CurColumn_ = 1;
        NextLine(overflow);
        if (overflow) return ended(Overflow);
        break;
      case 0x0C: case 0x3A:
        In.Skip(1);
        return ended(PageEndCode);
      case 0x0D:
        CurColumn_ = 1;
        In.Skip(1);
        break;
      case 0x16: case 0x36:
        Advance(-1);
        In.Skip(1);
        break;
      case 0x25:
        In.Skip(1);
        NextLine(overflow);
        if (overflow) return ended(Overflow);
        break;
      case 0x34: {  // 34 s n
        if (In.Ensure(3) < 3) return truncated();
        unsigned char s = In.Data()[1];
        int n = In.Data()[2];
        In.Skip(3);
        if (s == 0xC0) {  // absolute horizontal: column n
          CurColumn_ = std::max(n, 1);
          FillLine(Lines[static_cast<std::size_t>(CurLine_)], CurColumn_);
        } else if (s == 0xC4) {  // absolute vertical: line n, counted from 1
          int target = std::max(n - 1, 0);
          if (target < CurLine_) {  // upward: the next page, at that line
            StartLine = target;
            return ended(PageEndCode);
          }
          if (target > CurLine_) {
            if (target >= PageLength) return ended(Overflow);
            MoveToLine(target);
          }
        } else if (s == 0xC8) {  // relative horizontal
          if (CurColumn_ + n <= PageWidth) Advance(n);
        } else if (s == 0x4C) {  // relative vertical
          if (CurLine_ + n >= PageLength) return ended(Overflow);
          MoveToLine(CurLine_ + n);
        }
        break;
      }
      case 0x2B: {  // 2B class [count function ...]
        if (In.Ensure(2) < 2) return truncated();
        unsigned char cls = In.Data()[1];
        std::size_t length = 1;  // an unrecognised sequence passes over the 2B alone
        char letter = 0;
        if (cls == 0xC1 || cls == 0xC2 || cls == 0xC6 || cls == 0xFD) {
          length = 4;
        } else if (cls == 0xC8 || cls == 0xFE) {
          length = 5;
        } else if (cls >= 0xD1 && cls <= 0xD4) {
          if (In.Ensure(4) < 4) return truncated();
          unsigned char count = In.Data()[2];
          unsigned char fn = In.Data()[3];
          if (cls == 0xD1) {
            // Begin and end emphasis (2B D1 03 8A / 8E) are looked for before
            // the other three-byte forms, which they would otherwise match.
            if (count == 0x06) length = 8;
            else if (count == 0x07) length = 9;
            else if (fn == 0x8A) length = 5, letter = 'b';
            else if (fn == 0x8E) length = 5, letter = 'e';
            else if (count == 0x03) length = 5;
          } else if (cls == 0xD2) {
            switch (fn) {
              case 0x01: length = 4; break;
              case 0x07: case 0x09: case 0x0D: case 0x45: length = 5; break;
              case 0x15: case 0x29: length = 6; break;
              case 0x03: length = 7; break;
              case 0x11: case 0x40: case 0x49: length = 8; break;
              case 0x48: case 0x85: length = 12; break;
              case 0x4C: length = static_cast<std::size_t>(count) + 2; break;
              default: break;
            }
          } else if (cls == 0xD3) {
            if (fn == 0xF6) length = 8;
          } else {  // D4
            if (fn == 0x0A) length = 6, letter = 'u';
            else if (count == 0x02 && fn == 0x0E) length = 4, letter = 'v';
            else if (fn == 0x72) length = 7, letter = 'b';
            else if (fn == 0x76) length = 4, letter = 'c';
          }
        }
        if (In.Ensure(length) < length) return truncated();
        In.Skip(length);
        if (rich && letter) AddAttribute(letter, CurLine_, CurColumn_);
        break;
      }
      default:
        Unknown(c);
        In.Skip(1);
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Finishing a page

void TFormatter::CollectFontFaces(std::size_t LineIndex) {
  static constexpr std::string_view kStart = "{'Fs\"";
  const std::string_view line = Lines[LineIndex];
  std::size_t pos = line.find(kStart);
  while (pos != std::string_view::npos) {
    std::string marker;
    std::size_t next = std::string_view::npos;
    std::size_t end = line.find(ReportMarkers::FontClose, pos + kStart.size() - 1);
    if (end != std::string_view::npos) {
      next = end + ReportMarkers::FontClose.size();
      marker = line.substr(pos, next - pos);
    } else {
      // The marker goes on at the start of the next line.
      marker = TrimRight(line.substr(pos));
      if (static_cast<int>(LineIndex) + 1 < PageLines_) {
        const std::string_view following = Lines[LineIndex + 1];
        std::size_t e2 = following.find(ReportMarkers::FontClose);
        marker += e2 == std::string_view::npos ? following : following.substr(0, e2 + ReportMarkers::FontClose.size());
      }
    }
    std::string face(TrimBlanks(ExtractQuotedText(std::string_view(marker).substr(4), '"')));
    if (!face.empty() && FaceSet_.insert(face).second) FaceNames.push_back(face);
    pos = next == std::string_view::npos ? next : line.find(kStart, next);
  }
}

void TFormatter::FinishRichPage() {
  for (int i : Touched_)
    if (Lines[static_cast<std::size_t>(i)].find("{'Fs\"") != std::string::npos) CollectFontFaces(static_cast<std::size_t>(i));
  if (Attributes.empty()) return;
  std::sort(Attributes.begin(), Attributes.end(), [](const TFormats& a, const TFormats& b) {
    return a.Line != b.Line ? a.Line < b.Line : a.Column < b.Column;
  });
  std::size_t a = 0;
  while (a < Attributes.size()) {
    const int li = Attributes[a].Line;
    std::size_t last = a;
    while (last < Attributes.size() && Attributes[last].Line == li) ++last;
    if (li >= 0 && li < PageLines_) {
      const std::string& old = Lines[static_cast<std::size_t>(li)];
      std::string out;
      out.reserve(old.size() + 12 * (last - a));
      std::size_t k = a;
      for (std::size_t i = 0; i < old.size(); ++i) {
        const int col = static_cast<int>(i) + 1;
        while (k < last && Attributes[k].Column < col) ++k;
        if (k == last || Attributes[k].Column != col) {
          out += old[i];
        } else {
          AppendMarked(out, Attributes[k].Letters, old[i]);
        }
      }
      // A bold or underline started or ended past the line's last
      // character stands at its end.
      for (; k < last; ++k)
        if (Attributes[k].Column > static_cast<int>(old.size())) AppendMarked(out, Attributes[k].Letters, std::nullopt);
      Lines[static_cast<std::size_t>(li)] = std::move(out);
    }
    a = last;
  }
}

bool TFormatter::AppendPage(std::string& out, bool formFeed) {
  const bool trim = ReportFormat == DataFile || RemoveTrailingBlanks == 1;
  auto line = [this](int i) { return std::string_view(Lines[static_cast<std::size_t>(i)]); };
  auto append = [&](std::string_view text, bool feed) {
    const std::uint64_t bytes = text.size() + 2 + (feed ? 1 : 0);
    if (OutputBytes_ + bytes > OutputLimit_) return false;
    OutputBytes_ += bytes;
    if (feed) out += '\f';
    out.append(text).append("\r\n");
    return true;
  };
  if (ReportFormat == DataFile) {
    // Only the lines written to can hold text.
    for (int i : Touched_) {
      std::string_view text = TrimRight(line(i));
      if (!text.empty() && !append(text, false)) return false;
    }
    return true;
  }
  // Print and rich format. Where trailing blanks are removed, the blank
  // lines at the end of the page are left out as well; the first line
  // stays, as it carries the page break.
  int count = PageLines_;
  if (trim) {
    count = 1;
    for (int i : Touched_)
      if (!TrimRight(line(i)).empty()) count = i + 1;
  }
  for (int i = 0; i < count; ++i) {
    std::string_view text = line(i);
    const bool feed = i == 0 && formFeed;
    // A page's first line carries its form feed in front of its text
    // without trailing blanks (a line of blanks only keeps its blanks).
    if (trim || (feed && !TrimRight(text).empty())) text = TrimRight(text);
    if (!append(text, feed)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The whole file

void TFormatter::FormatFile(int& Result, std::string& FontFaces) {
  Result = 0;
  FontFaces.clear();
  FaceNames.clear();
  FaceSet_.clear();
  TableStatus = TTableStatus::NoFile;
  if (FirstPage <= 0) FirstPage = 1;
  if (LastPage <= 0) LastPage = kAllPages;

  int in = ::open(InputFile.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (in >= 0) ::close(in);
    Result = fmtInputNotOpened;
    return;
  }
  struct InputCloser {
    int fd;
    ~InputCloser() { ::close(fd); }
  } inCloser{in};

  if (PageWidth < 1 || PageWidth > kMaxPageSize || PageLength < 1 || PageLength > kMaxPageSize) {
    Result = fmtPageSizeRefused;
    return;
  }

  const std::string tmpName = MakeTempFileName("FMT");
  if (tmpName.empty()) {
    Result = fmtOutputNotCreated;
    return;
  }
  std::vector<std::string> pageFiles;  // with PerPageFiles: (page, file) pairs below
  std::vector<int> pageNumbers;
  std::unique_ptr<TOutput> out;
  auto discard = [&]() {
    if (out) out->Buffer().clear();
    out.reset();
    ::unlink(tmpName.c_str());
    for (const std::string& f : pageFiles) ::unlink(f.c_str());
  };
  if (!PerPageFiles) {
    // The temporary file is new and empty. Truncating it all the same
    // would make some file systems (ext4) write the whole report out to
    // disk when it is closed; only a file that is not empty is truncated.
    int fd = ::open(tmpName.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat tmpStat;
    if (fd >= 0 && (::fstat(fd, &tmpStat) != 0 || (tmpStat.st_size != 0 && ::ftruncate(fd, 0) != 0))) {
      ::close(fd);
      fd = -1;
    }
    if (fd < 0) {
      discard();
      Result = fmtOutputNotCreated;
      return;
    }
    out = std::make_unique<TOutput>(fd);
  }

  TableStatus = ReadTranslationTable(TransTable, XlateTable);
  // Building the table of pairs costs about what translating 100 KB one
  // code at a time does; downloads below kPairTableFrom go without it. A
  // table of an earlier run (another translation table) is dropped whole.
  PairTable_ = {};
  if (ReportFormat != Rich && st.st_size >= kPairTableFrom) BuildPairTable();

  if (!BaseFolder.empty()) {
    std::string base = BaseFolder;
    if (base.back() != '/') base += '/';
    const std::string defaultTable = base + "Vellicor/Tables/Default.tbl";
    std::error_code ec;
    if (!std::filesystem::exists(defaultTable, ec) && !ec) WriteDefaultTranslationTable(defaultTable);
  }

  std::string header(96, '\0');
  ssize_t got = ::pread(in, header.data(), header.size(), 0);
  header.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  TInput input(in, PartHeaderDataStart(header));

  Lines.assign(static_cast<std::size_t>(PageLength), std::string(static_cast<std::size_t>(PageWidth), ' '));
  Written_.assign(Lines.size(), 0);
  PageLines_ = PageLength;
  Touched_.clear();
  OutputBytes_ = 0;
  OutputLimit_ = FormatterOutputLimit(static_cast<std::uint64_t>(st.st_size));

  int p = 0;
  int startLine = 0;
  bool written = false;
  for (;;) {
    ++p;
    int how = FormatPage(input, startLine);
    if (input.Failed()) {
      discard();
      Result = fmtInputNotOpened;
      return;
    }
    if (p >= FirstPage && p <= LastPage) {
      const bool formFeed = written && !PerPageFiles && ReportFormat != DataFile;
      if (ReportFormat == Rich) FinishRichPage();
      if (PerPageFiles) {
        const std::string name = tmpName + "_" + std::to_string(p);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) pageFiles.push_back(name), pageNumbers.push_back(p);
        TOutput page(fd);
        const bool fits = fd >= 0 && AppendPage(page.Buffer(), false);
        if (!fits) page.Buffer().clear();
        if (fd < 0 || !page.Close() || !fits) {
          discard();
          Result = fd >= 0 && !fits ? fmtOutputLimit : -p;
          return;
        }
      } else {
        if (!AppendPage(out->Buffer(), formFeed)) {
          discard();
          Result = fmtOutputLimit;
          return;
        }
        out->MaybeFlush();
      }
      written = true;
    }
    if (p >= LastPage || how == EndOfData) break;
    if (ProcessMessages) ProcessMessages();
  }

  for (const std::string& face : FaceNames) FontFaces += Quoted(face) + " ";
  if (ReportFormat != Rich) FontFaces.clear();

  // The report text replaces the download by a rename, so a reader sees the
  // whole old or the whole new file. Both are working files of this run:
  // they are not flushed to disk here; whoever files the final document
  // does that.
  bool ok = true;
  if (!PerPageFiles) {
    ok = out->Close() && MoveFileOver(tmpName, InputFile, false);
  } else {
    for (std::size_t i = 0; i < pageFiles.size() && ok; ++i)
      ok = MoveFileOver(pageFiles[i], InputFile + "_" + std::to_string(pageNumbers[i]), false);
    if (ok) ::unlink(InputFile.c_str());
  }
  if (!ok) {
    discard();
    Result = fmtOutputNotCreated;
    return;
  }
  if (PerPageFiles) ::unlink(tmpName.c_str());
  Result = written ? p : fmtNoPageInRange;
}

std::string TFormatter::TableFallbackText() const {
  if (TableStatus == TTableStatus::FromFile) return {};
  if (TrimBlanks(TransTable).empty()) return "No translation table named: the built-in table was used";
  return "Translation table \"" + TransTable + "\": " + TableStatusText(TableStatus);
}
