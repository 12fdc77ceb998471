/*
 * Maps four Windows code pages to and from Unicode, using per-byte tables built once through iconv
 * and cached for the life of the process. CodePageToUnicode owns the cache; ToCodePage inverts a
 * table into a map for each call and walks the UTF-8 input with NextUtf8, while CodePageToUtf8
 * looks each byte up and re-encodes it with AppendUtf8. Code page numbers outside 1250, 1251 and
 * 1253 fold into 1252 everywhere through KnownCodePage, so they share one table and one charset
 * name.
 */
#include "platform/CodePages.h"

#include <iconv.h>

#include <functional>
#include <map>
#include <mutex>

namespace {

int KnownCodePage(int codePage) {
  return (codePage == 1250 || codePage == 1251 || codePage == 1253) ? codePage : 1252;
}

std::array<char32_t, 256> BuildTable(int codePage) {
  std::array<char32_t, 256> table{};
  std::string name = "WINDOWS-" + std::to_string(codePage);
  // The table holds each byte's code point as UTF-32LE, read back four bytes at a time below.
  iconv_t cd = ::iconv_open("UTF-32LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Without a converter only bytes below 128 are mapped; the rest stay 0 and so count as
    // undefined.
    for (int i = 0; i < 128; ++i) table[i] = static_cast<char32_t>(i);  // ASCII at least
    return table;
  }
  for (int i = 1; i < 256; ++i) {
    char in = static_cast<char>(i);
    unsigned char out[8] = {};
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = sizeof out;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A byte the code page leaves undefined fails here and keeps 0. outLeft == 4 means exactly one
    // 4-byte character came out of the 8-byte buffer.
    if (::iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && outLeft == 4) {
      table[i] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    }
  }
  ::iconv_close(cd);
  return table;
}

// Reads one UTF-8 character at i; returns 0xFFFFFFFF for a malformed one
// (i then moves past one byte).
char32_t NextUtf8(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The lead byte sets the number of continuation bytes: 110xxxxx gives 1, 1110xxxx gives 2,
  // 11110xxx gives 3. A stray continuation byte or an invalid lead gives -1.
  int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || i + extra >= s.size()) {
    ++i;
    return 0xFFFFFFFF;
  }
  // Keeps the lead byte's payload bits, 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. For C3 A9
  // the result is 3 << 6 | 0x29 = 0xE9.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      ++i;
      return 0xFFFFFFFF;
    }
    cp = cp << 6 | (d & 0x3F);
  }
  i += extra + 1;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

const std::array<char32_t, 256>& CodePageToUnicode(int codePage) {
  static std::mutex mutex;
  static std::map<int, std::array<char32_t, 256>> tables;
  int cp = KnownCodePage(codePage);
  std::lock_guard<std::mutex> lock(mutex);
  // The table is built under the lock, so concurrent first calls for one code page build it once.
  // The returned reference stays valid after the lock is released.
  auto it = tables.find(cp);
  if (it == tables.end()) it = tables.emplace(cp, BuildTable(cp)).first;
  return it->second;  // map nodes never move
}

namespace {

// Converts UTF-8 to a code page; a character the code page lacks goes
// through `missing`, which gives its stand-in byte or stops the conversion.
std::optional<std::string> ToCodePage(std::string_view utf8, int codePage,
                                      const std::function<std::optional<char>(char32_t)>& missing) {
  const auto& table = CodePageToUnicode(codePage);
  std::map<char32_t, char> reverse;
  // Walks the bytes downward, so when two bytes share a character the lower byte is written last
  // and wins. Undefined bytes (0) are left out.
  for (int b = 255; b >= 1; --b)
    if (table[b]) reverse[table[b]] = static_cast<char>(b);
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = NextUtf8(utf8, i);
    // U+0000 has no entry in the reversed table, so it is written as byte 0 directly.
    if (cp == 0) {
      out.push_back('\0');
      continue;
    }
    auto it = reverse.find(cp);
    if (it != reverse.end()) {
      out.push_back(it->second);
      continue;
    }
    // A malformed sequence arrives here as 0xFFFFFFFF, which no table holds.
    std::optional<char> stand = missing(cp);
    if (!stand) return std::nullopt;
    out.push_back(*stand);
  }
  return out;
}

}  // namespace

std::string Utf8ToCodePage(std::string_view utf8, int codePage) {
  return *ToCodePage(utf8, codePage, [](char32_t) { return std::optional<char>('?'); });
}

std::optional<std::string> Utf8ToCodePageExact(std::string_view utf8, int codePage, char32_t* Missing) {
  return ToCodePage(utf8, codePage, [&](char32_t cp) {
    // Records the character that stopped the conversion before returning nothing, which ends
    // ToCodePage.
    if (Missing) *Missing = cp;
    return std::optional<char>();
  });
}

std::size_t Utf8Char(std::string_view Text, char32_t& CodePoint) {
  const auto b0 = static_cast<unsigned char>(Text[0]);
  std::size_t length;
  char32_t min;
  if (b0 < 0x80) {
    CodePoint = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    min = 0x80;
    CodePoint = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    min = 0x800;
    CodePoint = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    min = 0x10000;
    CodePoint = b0 & 0x07;
  } else {
    return 0;
  }
  if (Text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(Text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    CodePoint = (CodePoint << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 decodes to 0,
  // which is below 0x80, and so gives 0.
  if (CodePoint < min || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF)) return 0;
  return length;
}

std::string CodePageToUtf8(std::string_view bytes, int codePage, char undefined) {
  const auto& table = CodePageToUnicode(codePage);
  std::string out;
  for (char c : bytes) {
    char32_t cp = table[static_cast<unsigned char>(c)];
    if (cp)
      AppendUtf8(out, cp);
    else if (undefined && c != '\0')
      out.push_back(undefined);
  }
  return out;
}

int EncodingCodePage(std::string_view encoding) {
  int codePage = 1252;
  for (int cp : {1250, 1251, 1253}) {
    // "MS 1251 - Cyrillic" contains "1251" and gives 1251.
    if (encoding.find(std::to_string(cp)) != std::string_view::npos) codePage = cp;
  }
  return codePage;
}

std::string_view EncodingChoice(int encodingType) {
  static constexpr std::string_view kChoices[] = {"MS 1250 - Central European", "MS 1251 - Cyrillic",
                                                  "MS 1252 - Standard Latin 1", "MS 1253 - Greek"};
  return encodingType >= 0 && encodingType < 4 ? kChoices[encodingType] : kChoices[2];
}

std::string_view CharsetName(int codePage) {
  switch (KnownCodePage(codePage)) {
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1253: return "windows-1253";
    default: return "windows-1252";
  }
}
