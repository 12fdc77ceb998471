// Translation tables against a plain model: a value line is read as
// written (decimal, or hexadecimal after "$" or "0x", signed, fitting an
// int, blanks around), a table file gives its 192 values or, when it is
// short or holds a line that is no number, the built-in table with the
// status that says so (lines end at CR, LF or CR LF; only the file's first
// 64 KB are read, which a long first line now and then passes); a table
// from the host is written and read back whole, its description one line
// with control bytes as blanks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "writers/TranslationTable.h"

namespace {

std::optional<int> ModelValue(std::string s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.erase(0, 1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.erase(0, 2);
  }
  if (s.empty()) return std::nullopt;
  // Every character a digit of the base; the magnitude at most 2^31 for a
  // negative value and 2^31 - 1 otherwise (counted on only while it fits).
  const unsigned long long most = negative ? 2147483648ULL : 2147483647ULL;
  unsigned long long v = 0;
  bool fits = true;
  for (char c : s) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    if (fits) v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    fits = fits && v <= most;
  }
  if (!fits) return std::nullopt;
  return static_cast<int>(negative ? -static_cast<long long>(v) : static_cast<long long>(v));
}

void CheckValue(const std::string& Text) {
  int value = 12345;
  const bool read = ParseTableValue(Text, value);
  const std::optional<int> expected = ModelValue(Text);
  Require(read == expected.has_value(), "a value line is a number exactly when the model says so: " + Text);
  if (read) Require(value == *expected, "a value line reads as written: " + Text);
}

// The lines of Text: CR, LF and CR LF each end one; a line end at the
// very end starts no line.
std::vector<std::string> ModelLines(const std::string& Text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') {
      line += Text[i];
      continue;
    }
    lines.push_back(line);
    line.clear();
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// How much of a table file is read.
constexpr std::size_t kTableHead = 64 * 1024;

void CheckFile(const std::string& Text) {
  const std::string path = WriteFuzzFile("table.tbl", Text);
  TXlateTable table{};
  const TTableStatus status = ReadTranslationTable(path, table);
  const std::vector<std::string> lines = ModelLines(Text.substr(0, kTableHead));
  TTableStatus expected = TTableStatus::FromFile;
  TXlateTable model{};
  if (lines.size() < 1 + kTableEntries) {
    expected = TTableStatus::Short;
  } else {
    for (int i = 0; i < kTableEntries && expected == TTableStatus::FromFile; ++i) {
      const std::optional<int> v = ModelValue(std::string(lines[1 + static_cast<std::size_t>(i)]));
      if (!v) expected = TTableStatus::NotANumber;
      else model[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*v & 0xFF);
    }
  }
  Require(status == expected, "the table's status: " + TableStatusText(status));
  Require(table == (status == TTableStatus::FromFile ? model : BuiltInTranslationTable()),
          "the values of the file, or the built-in table");

  // Written as a host table with a description, read back the same.
  static const char kHex[] = "0123456789ABCDEF";
  std::string pairs(512, '0');
  for (int i = 0; i < kTableEntries; ++i) {
    const std::uint8_t v = table[static_cast<std::size_t>(i)];
    pairs[static_cast<std::size_t>(kFirstTableCode + i) * 2] = kHex[v >> 4];
    pairs[static_cast<std::size_t>(kFirstTableCode + i) * 2 + 1] = kHex[v & 15];
  }
  const std::string description = lines.empty() ? std::string() : lines.front().substr(0, 80);
  const std::string host = (FuzzFolder() / "host.tbl").string();
  Require(WriteHostTranslationTable(host, description, pairs) == tblWritten, "a host table is written");
  TXlateTable back{};
  Require(ReadTranslationTable(host, back) == TTableStatus::FromFile && back == table, "a host table reads back");
  std::string line = description;
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  while (!line.empty() && line.front() == ' ') line.erase(0, 1);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  Require(ReadTranslationTableDescription(host) == line, "the description is one line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TFuzzInput in(Data, Size);
  const std::uint8_t what = in.Byte();
  if (what % 2 == 0) {
    CheckValue(in.Rest());
  } else if (what & 2) {
    // A first line that takes the values toward the end of what is read.
    const std::size_t filler = kTableHead - 2048 + in.Number(4095);
    CheckFile(std::string(filler, 'x') + in.Rest());
  } else {
    CheckFile(in.Rest());
  }
  return 0;
}
