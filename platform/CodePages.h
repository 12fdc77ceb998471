#pragma once

// Windows code pages of report text (1250, 1251, 1252, 1253) and their
// Unicode characters, through the C library's converters. A writer's
// Encoding option chooses one of them ("MS 1250 - Central European", "MS 1251
// - Cyrillic", "MS 1252 - Standard Latin 1", "MS 1253 - Greek").

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The Unicode character of every byte of a code page; 0 for a byte the code
// page leaves undefined (and for byte 0). Code pages other than 1250, 1251
// and 1253 give Windows-1252.
const std::array<char32_t, 256>& CodePageToUnicode(int codePage);

// UTF-8 text as bytes of a code page; a character the code page lacks, or a
// malformed UTF-8 sequence, becomes "?".
std::string Utf8ToCodePage(std::string_view utf8, int codePage);

// UTF-8 text as bytes of a code page, one byte a character; nothing when a
// character is not in the code page or the text is not UTF-8, and then
// *Missing (when given) holds that character (0xFFFFFFFF for bad UTF-8).
std::optional<std::string> Utf8ToCodePageExact(std::string_view utf8, int codePage, char32_t* Missing = nullptr);

// The length of the UTF-8 character at the start of Text (not empty) and
// its code point; 0 when Text does not start with a well-formed one (a
// stray continuation byte, a cut or overlong sequence, a surrogate).
std::size_t Utf8Char(std::string_view Text, char32_t& CodePoint);

// Bytes of a code page as UTF-8. Byte 0 is dropped; so is each byte the code
// page leaves undefined, or it becomes `undefined` when that is given.
std::string CodePageToUtf8(std::string_view bytes, int codePage, char undefined = '\0');

// The code page an Encoding option selects: a text containing 1250, 1251
// or 1253 (tested in this order, the last match counting), else 1252.
int EncodingCodePage(std::string_view encoding);

// The code page choices of a writer profile, the texts a writer's Encoding
// option takes, in the order of the profile's EncodingType: 0 "MS 1250 -
// Central European", 1 "MS 1251 - Cyrillic", 2 "MS 1252 - Standard Latin
// 1", 3 "MS 1253 - Greek". Any other number gives choice 2.
std::string_view EncodingChoice(int encodingType);

// The character set name of a code page for a web page ("windows-1252");
// code pages other than 1250, 1251 and 1253 give Windows-1252.
std::string_view CharsetName(int codePage);
