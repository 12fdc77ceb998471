/*
 * Reads, parses and writes the files that map EBCDIC codes to PC characters. ReadTranslationTable
 * reads a bounded head of the file, splits it into lines, skips the description line and parses
 * each of the next 192 lines with ParseTableValue, keeping only the low byte of each value. Any
 * failure leaves the built-in table in place and returns a status that TableStatusText turns into
 * a message. Both writers build the whole file text in memory with CR LF line ends and hand it to
 * WriteFileAtomically.
 */
#include "writers/TranslationTable.h"

#include <cerrno>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"
#include "writers/WriterFiles.h"

namespace {

// Code page 037 to PC characters, EBCDIC 0x40 to 0xFF.
constexpr TXlateTable kBuiltIn = {
    32,  166, 225, 128, 235, 144, 159, 226, 171, 139, 155, 46,  60,  40,  43,  124,  // 4x
    38,  169, 170, 156, 219, 165, 153, 227, 168, 158, 33,  36,  42,  41,  59,  94,   // 5x
    45,  47,  223, 220, 154, 221, 222, 152, 157, 172, 186, 44,  37,  95,  62,  63,   // 6x
    215, 136, 148, 176, 177, 178, 252, 214, 251, 96,  58,  35,  64,  39,  61,  34,   // 7x
    248, 97,  98,  99,  100, 101, 102, 103, 104, 105, 150, 164, 243, 175, 174, 197,  // 8x
    140, 106, 107, 108, 109, 110, 111, 112, 113, 114, 151, 135, 206, 147, 241, 254,  // 9x
    200, 126, 115, 116, 117, 118, 119, 120, 121, 122, 239, 192, 218, 91,  242, 249,  // Ax
    181, 182, 253, 183, 184, 185, 230, 187, 188, 189, 141, 217, 191, 93,  216, 196,  // Bx
    123, 65,  66,  67,  68,  69,  70,  71,  72,  73,  203, 202, 190, 232, 236, 237,  // Cx
    125, 74,  75,  76,  77,  78,  79,  80,  81,  82,  161, 173, 245, 244, 163, 143,  // Dx
    92,  231, 83,  84,  85,  86,  87,  88,  89,  90,  160, 133, 142, 233, 228, 209,  // Ex
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  179, 247, 240, 250, 167, 255,  // Fx
};

// A real table file is under 2 KB; reading stops well past that so that a
// wrong file (a report, a binary) is not read whole.
constexpr std::size_t kMaxTableFileBytes = 64 * 1024;

// Gives the value of one hexadecimal digit in either case, or -1 for any other character; callers
// read -1 as "not a number".
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only blanks and tabs are trimmed; any other whitespace stays and then fails the digit check in
// ParseTableValue.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string TableStatusText(TTableStatus status) {
  switch (status) {
    case TTableStatus::FromFile: return "the table file was read";
    case TTableStatus::NoFile: return "no such table file: the built-in table was used";
    case TTableStatus::Unreadable: return "the table file could not be read: the built-in table was used";
    case TTableStatus::Short: return "the table file ends before its 192nd value: the built-in table was used";
    case TTableStatus::NotANumber: return "a line of the table file is not a number: the built-in table was used";
  }
  // Reached only for a value outside the enumerators, which gets an empty text.
  return {};
}

const TXlateTable& BuiltInTranslationTable() { return kBuiltIn; }

// The sign is read before the base prefix, so "-$1F" gives -31. "0x" needs a digit after it: "0x"
// alone stays decimal and fails at the 'x', and "$" alone leaves nothing and fails.
bool ParseTableValue(std::string_view text, int& value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  // The magnitude may reach 2^31 for a negative value; anything larger does
  // not fit an int and is no value rather than a wrapped one.
  const long long most = negative ? 0x80000000LL : 0x7FFFFFFFLL;
  long long v = 0;
  for (char c : text) {
    int d = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) return false;
    v = v * base + d;
    // Checked after every digit, so v never exceeds 2^31 before the next multiply and cannot
    // overflow: "-2147483648" is accepted, "2147483648" is not.
    if (v > most) return false;
  }
  value = static_cast<int>(negative ? -v : v);
  return true;
}

TTableStatus ReadTranslationTable(const std::string& path, TXlateTable& table) {
  // Set first so that every early return below leaves the built-in table in `table`.
  table = kBuiltIn;
  if (Trim(path).empty()) return TTableStatus::NoFile;
  std::string text;
  int err = ReadFileHead(path, kMaxTableFileBytes, text);
  if (err == ENOENT) return TTableStatus::NoFile;
  if (err != 0) return TTableStatus::Unreadable;
  std::vector<std::string_view> lines = SplitLines(text);
  // The description line plus 192 value lines, so at least 193 lines.
  if (lines.size() < 1 + static_cast<std::size_t>(kTableEntries)) return TTableStatus::Short;
  // Values go into a separate table, so a bad line part way leaves `table` holding the built-in
  // one.
  TXlateTable read{};
  for (int i = 0; i < kTableEntries; ++i) {
    int v = 0;
    if (!ParseTableValue(lines[1 + static_cast<std::size_t>(i)], v)) return TTableStatus::NotANumber;
    // Only the low byte counts: 321 gives 65 and -1 gives 255.
    read[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xFF);
  }
  table = read;
  return TTableStatus::FromFile;
}

std::string ReadTranslationTableDescription(const std::string& path) {
  std::string text;
  // Reads at most 4096 bytes; any read error, a missing file included, gives an empty description.
  if (ReadFileHead(path, 4096, text) != 0) return {};
  std::vector<std::string_view> lines = SplitLines(text);
  return lines.empty() ? std::string() : std::string(Trim(lines[0]));
}

bool WriteDefaultTranslationTable(const std::string& path) {
  std::string text = "Default Table for code page 00037\r\n";
  // The byte is promoted to int, so each line is a decimal number ("65"), not the character
  // itself.
  for (std::uint8_t v : kBuiltIn) text += std::to_string(v) + "\r\n";
  return WriteFileAtomically(path, text);
}

std::string TableDescriptionLine(std::string_view description) {
  std::string line(description);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return line;
}

int WriteHostTranslationTable(const std::string& path, const std::string& description, std::string_view hexPairs) {
  // Checked before any text is built, so bad data never reaches the file.
  if (hexPairs.size() != 512) return tblBadTableData;
  for (char c : hexPairs)
    if (HexDigit(c) < 0) return tblBadTableData;
  std::string text = TableDescriptionLine(description) + "\r\n";
  // Pair i sits at offset 2 * i, so code 0x40 uses characters 128 and 129; the first 64 pairs (128
  // characters) are checked but never written.
  for (int code = kFirstTableCode; code < 256; ++code) {
    text += '$';
    text.append(hexPairs.substr(static_cast<std::size_t>(code) * 2, 2));
    text += "\r\n";
  }
  return WriteFileAtomically(path, text) ? tblWritten : tblWriteFailed;
}
