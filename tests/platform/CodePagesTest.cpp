/*
 * Checks the code page helpers for 1250, 1251, 1252 and 1253. It covers the byte-to-Unicode
 * tables, the lenient and the exact conversions between UTF-8 and a code page, and how an encoding
 * option text or a profile's EncodingType index becomes a code page and a charset name.
 */
#include "platform/CodePages.h"

#include <gtest/gtest.h>

namespace {

// Bytes a code page leaves undefined, such as 0x81 in 1252 or 0xAA in 1253, map to 0, and ASCII
// maps to itself. The unknown code page 4711 is expected to give the 1252 table, since its 0x80 is
// the euro sign.
TEST(CodePagesTest, TablesOfTheFourCodePages) {
  struct Case {
    int cp;
    unsigned char byte;
    char32_t unicode;
  } cases[] = {
      {1252, 0x80, U'\u20AC'}, {1252, 0xE9, U'\u00E9'}, {1252, 0x81, 0},        {1252, 'A', U'A'},
      {1250, 0x8A, U'\u0160'}, {1250, 0xB9, U'\u0105'}, {1251, 0xC0, U'\u0410'}, {1251, 0xFF, U'\u044F'},
      {1253, 0xC1, U'\u0391'}, {1253, 0xF9, U'\u03C9'}, {1253, 0xAA, 0},        {4711, 0x80, U'\u20AC'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cp << " " << int(c.byte));
    // The table returned is indexed directly by the unsigned byte, so all 256 values are valid
    // indices.
    EXPECT_EQ(CodePageToUnicode(c.cp)[c.byte], c.unicode);
  }
}

TEST(CodePagesTest, Utf8ToAndFromCodePages) {
  EXPECT_EQ(Utf8ToCodePage("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", 1252), "Gr\xFC\xDF" "e \x80");
  EXPECT_EQ(Utf8ToCodePage("\xD0\x90\xD1\x8F", 1251), "\xC0\xFF");
  // Characters the code page lacks and broken sequences become "?".
  EXPECT_EQ(Utf8ToCodePage("a\xE4\xB8\xAD" "b\xC3", 1252), "a?b?");
  // Each of the two bytes that can start no UTF-8 sequence gives its own "?", and decoding resumes
  // at the next byte.
  EXPECT_EQ(Utf8ToCodePage("\xFF\xFEx", 1252), "??x");
  EXPECT_EQ(CodePageToUtf8("Gr\xFC\x80\x81", 1252), "Gr\xC3\xBC\xE2\x82\xAC");
  // With a stand-in, each undefined byte keeps its place; byte 0 is dropped.
  EXPECT_EQ(CodePageToUtf8(std::string("\x81\x8D\x8F\x90\x9D" "a\0b", 8), 1252, '_'), "_____ab");
}

// An empty or unrecognised option falls back to 1252, and each result is checked again through
// CharsetName.
TEST(CodePagesTest, EncodingOptionAndCharsetName) {
  struct Case {
    const char* encoding;
    int cp;
    const char* charset;
  } cases[] = {
      {"", 1252, "windows-1252"},
      {"MS 1250 - Central European", 1250, "windows-1250"},
      {"MS 1251 - Cyrillic", 1251, "windows-1251"},
      {"MS 1252 - Standard Latin 1", 1252, "windows-1252"},
      {"MS 1253 - Greek", 1253, "windows-1253"},
      {"1253 or 1250", 1253, "windows-1253"},  // the last of 1250, 1251, 1253 found counts
      {"Latin 2", 1252, "windows-1252"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    EXPECT_EQ(EncodingCodePage(c.encoding), c.cp);
    EXPECT_EQ(CharsetName(EncodingCodePage(c.encoding)), c.charset);
  }
  // A profile's EncodingType names one of the four choices.
  for (auto [type, cp] : {std::pair{0, 1250}, {1, 1251}, {2, 1252}, {3, 1253}, {4, 1252}, {-1, 1252}})
    EXPECT_EQ(EncodingCodePage(EncodingChoice(type)), cp) << type;
  // The choice text is the same option string that EncodingCodePage recognises, so the two
  // round-trip.
  EXPECT_EQ(EncodingChoice(1), "MS 1251 - Cyrillic");
}

}  // namespace

TEST(CodePagesTest, ExactConversionRefusesWhatTheCodePageLacks) {
  EXPECT_EQ(Utf8ToCodePageExact("Jos\xC3\xA9 \xE2\x82\xAC", 1252), std::optional<std::string>("Jos\xE9 \x80"));
  char32_t missing = 0;
  // The out parameter receives the character that has no byte in the code page, and the result is
  // empty instead of containing "?".
  EXPECT_FALSE(Utf8ToCodePageExact("\xC5\x81ukasz", 1252, &missing));
  EXPECT_EQ(missing, U'\u0141');
  EXPECT_EQ(Utf8ToCodePageExact("\xD0\xBF", 1251), std::optional<std::string>("\xEF"));
  EXPECT_FALSE(Utf8ToCodePageExact("bad \xC3", 1252, &missing));
  // A broken sequence is reported as 0xFFFFFFFF, which no character can be, so it is told apart
  // from a missing character.
  EXPECT_EQ(missing, 0xFFFFFFFFu);
  // The lenient conversion still puts "?" in place of such characters.
  EXPECT_EQ(Utf8ToCodePage("\xC5\x81ukasz", 1252), "?ukasz");
}
