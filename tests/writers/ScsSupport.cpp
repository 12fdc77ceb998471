/*
 * Builds byte strings for the formatter's tests: host bytes from ASCII through the inverted
 * built-in table, raw bytes, a 128-byte header with offset bytes at 92-95, and expected CR LF
 * lines.
 */
#include "tests/writers/ScsSupport.h"

#include <array>

#include "writers/TranslationTable.h"

namespace scs {

std::string E(const std::string& ascii) {
  static const std::array<unsigned char, 256> kToEbcdic = [] {
    std::array<unsigned char, 256> inv{};
    const TXlateTable& t = BuiltInTranslationTable();
    // Filling from the last entry down means the lowest code wins when two codes give the same
    // ASCII byte; unreached bytes stay 0.
    for (int i = kTableEntries - 1; i >= 0; --i)
      inv[t[static_cast<std::size_t>(i)]] = static_cast<unsigned char>(kFirstTableCode + i);
    return inv;
  }();
  std::string out;
  for (unsigned char c : ascii) out += static_cast<char>(kToEbcdic[c]);
  return out;
}

std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

std::string WithHeader(const std::string& data, std::vector<int> offset) {
  std::string header(128, '\0');
  // Only the first four offset values are stored; fewer leave zeros.
  for (std::size_t i = 0; i < offset.size() && i < 4; ++i) header[92 + i] = static_cast<char>(offset[i]);
  return header + data;
}

std::string Padded(std::initializer_list<std::string> lines, std::size_t width) {
  std::string out;
  for (const std::string& l : lines) {
    out += l;
    if (l.size() < width) out.append(width - l.size(), ' ');
    out += "\r\n";
  }
  return out;
}

std::string Joined(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace scs
