/*
 * Maps a writer's Encoding option to a code page and its web character set name. It decodes each
 * byte from 0x80 to 0xFF of that code page through Qt. Each table is built once per code page and
 * kept in a map under a mutex, so callers on any thread share one reference.
 */
#include "writers/CodePages.h"

#include <QStringDecoder>
#include <string>
#include <map>
#include <mutex>

int EncodingCodePage(std::string_view encoding) {
  int codePage = 1252;
  for (int cp : {1250, 1251, 1253}) {
    // No break: the last number found counts, so "1251 1253" gives 1253.
    if (encoding.find(std::to_string(cp)) != std::string_view::npos) codePage = cp;
  }
  return codePage;
}

std::string_view CharsetName(int codePage) {
  switch (codePage) {
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1253: return "windows-1253";
    default: return "windows-1252";
  }
}

const std::array<char16_t, 128>& UpperHalf(int codePage) {
  static std::mutex lock;
  static std::map<int, std::array<char16_t, 128>> tables;
  std::lock_guard guard(lock);
  auto found = tables.find(codePage);
  // Map nodes never move, so references returned earlier stay valid.
  if (found != tables.end()) return found->second;
  std::array<char16_t, 128> table{};
  QStringDecoder decoder(std::string(CharsetName(codePage)).c_str());
  for (int b = 0x80; b <= 0xFF; ++b) {
    char16_t unit = static_cast<char16_t>(b);  // Latin-1 when no decoder is at hand
    if (decoder.isValid()) {
      const char byte = static_cast<char>(b);
      QString s = decoder.decode(QByteArrayView(&byte, 1));
      // Resetting keeps a byte the decoder left incomplete from joining the next byte.
      decoder.resetState();
      // Any decoded result other than exactly one UTF-16 unit becomes U+FFFD.
      unit = s.size() == 1 ? s[0].unicode() : u'\xFFFD';
    }
    table[static_cast<std::size_t>(b - 0x80)] = unit;
  }
  return tables.emplace(codePage, table).first->second;
}
