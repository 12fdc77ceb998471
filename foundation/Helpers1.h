#pragma once

// Small text helpers shared by several units.

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

// Width characters: the decimal digits of Value right-aligned over zeros;
// when Value has more digits than Width only the last Width are kept
// (42, 5 -> "00042"; 12345, 3 -> "345"). Width <= 0 gives "".
std::string ZeroPadNumber(long long Value, int Width);

// Text repeated To - From times; empty when To <= From.
std::string RepeatText(int From, int To, std::string_view Text);

// The byte taken as the set of its bit numbers 0 to 7.
using TByteFlags = std::bitset<8>;
TByteFlags ByteToFlags(std::uint8_t B);

// When P starts with Quote: the text after it up to the next single Quote,
// a doubled Quote inside standing for one. Empty when P is empty or does
// not start with Quote. Without a closing Quote: everything after the
// opening Quote except its last character.
std::string ExtractQuotedText(std::string_view P, char Quote);

// Text cut or blank-padded to Width characters.
std::string PadText(std::string_view Text, std::size_t Width);

// Text without leading and trailing blanks (only the blank: host fields keep
// other bytes as data).
std::string_view TrimBlanks(std::string_view Text);

// Text without leading and trailing blanks, tabs, line ends and other
// control characters (every byte up to the blank).
std::string TrimText(std::string_view Text);

// ASCII letters upper-cased; other bytes as they are.
std::string UpperText(std::string_view Text);

// Equal ignoring the case of ASCII letters.
bool SameText(std::string_view A, std::string_view B);

// A before B, ignoring the case of ASCII letters (compared as lower case).
bool LessIgnoringCase(std::string_view A, std::string_view B);

// Control characters written visibly (\r, \n, \xNN), so that a text from
// outside cannot start a line of its own in a log.
std::string VisibleControls(std::string_view Text);
