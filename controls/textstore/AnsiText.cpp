/*
 * Converts between Windows-1252 bytes and Qt text through one 256-entry table built on first use.
 * Bytes become characters by reading the table directly, and text becomes bytes through a hash map
 * that inverts the same table, so both directions agree byte for byte.
 */
#include "controls/textstore/AnsiText.h"

#include <array>
#include <unordered_map>

#include "platform/CodePages.h"

namespace {

char32_t CharOf(unsigned char Byte) {
  // Asked for every byte converted: a table made once.
  static const std::array<char32_t, 256> kChars = [] {
    std::array<char32_t, 256> chars{};
    const auto& table = CodePageToUnicode(1252);
    for (int b = 0; b < 256; ++b) {
      const char32_t c = table[static_cast<std::size_t>(b)];
      // A zero entry marks NUL or a byte the code page leaves undefined; that byte maps to the
      // character of the same number.
      chars[static_cast<std::size_t>(b)] = c != 0 ? c : static_cast<char32_t>(b);
    }
    return chars;
  }();
  return kChars[Byte];
}

}  // namespace

QString AnsiToQString(std::string_view Bytes) {
  QString s;
  s.reserve(static_cast<qsizetype>(Bytes.size()));
  for (char b : Bytes) s.append(QChar(static_cast<char16_t>(CharOf(static_cast<unsigned char>(b)))));
  return s;
}

bool QStringToAnsi(const QString& Text, std::string& Bytes, QString* Missing) {
  static const std::unordered_map<char16_t, unsigned char> kBytes = [] {
    std::unordered_map<char16_t, unsigned char> m;
    // emplace keeps the first byte inserted, so when two bytes share a character the lower byte
    // wins.
    for (int b = 0; b < 256; ++b) m.emplace(static_cast<char16_t>(CharOf(static_cast<unsigned char>(b))), b);
    return m;
  }();
  Bytes.clear();
  Bytes.reserve(static_cast<std::size_t>(Text.size()));
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const auto it = kBytes.find(Text[i].unicode());
    if (it == kBytes.end()) {
      if (Missing) {
        // A character outside the basic plane is a pair of halves.
        const bool pair = Text[i].isHighSurrogate() && i + 1 < Text.size();
        *Missing = Text.mid(i, pair ? 2 : 1);
      }
      // Bytes then holds only the bytes converted before the failing character.
      return false;
    }
    Bytes.push_back(static_cast<char>(it->second));
  }
  return true;
}
