#pragma once

// The code pages a writer's Encoding option can choose ("MS 1250 - Central
// European", "MS 1251 - Cyrillic", "MS 1252 - Standard Latin 1", "MS 1253 -
// Greek"). Report text is bytes in that code page.

#include <array>
#include <string_view>

// The code page an Encoding option selects: a text containing 1250, 1251
// or 1253 (tested in this order, the last match counting), else 1252.
int EncodingCodePage(std::string_view encoding);

// The character set name of a code page for a web page ("windows-1252").
std::string_view CharsetName(int codePage);

// The Unicode character of every byte 0x80 to 0xFF in a code page (index
// byte - 0x80). Bytes the code page leaves undefined map to the C1 control
// of the same number, or to U+FFFD.
const std::array<char16_t, 128>& UpperHalf(int codePage);
