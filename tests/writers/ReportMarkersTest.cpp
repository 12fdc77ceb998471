/*
 * Checks that font markers survive a build-and-parse round trip at any offset, that
 * ParseFontMarker refuses unclosed, wrong-kind, out-of-range or overlong markers, and covers
 * marker removal, replacement and quoted face lists.
 */
#include "writers/ReportMarkers.h"

#include <gtest/gtest.h>

using namespace ReportMarkers;

TEST(ReportMarkersTest, FontMarkerRoundTripsAndParses) {
  FontChange change{"Arial \"Narrow\"", "9", "", "12"};
  std::string line = "ab" + MakeFontMarker(change) + "cd";
  // Parsing starts at offset 2, just past "ab"; End is the index after the marker, so the rest of
  // the line is "cd".
  auto m = ParseFontMarker(line, 2);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Fields.Face, "Arial \"Narrow\"");
  EXPECT_EQ(m->Fields.Size, "9");
  EXPECT_EQ(m->Fields.Spacing, "");
  EXPECT_EQ(m->Fields.Leading, "12");
  EXPECT_EQ(line.substr(m->End), "cd");
}

TEST(ReportMarkersTest, FontMarkerEdgeCases) {
  // Fewer fields than four, closed right after the last one.
  auto two = ParseFontMarker("{'Fs\"Courier\" \"10\"'}x", 0);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->Fields.Face, "Courier");
  EXPECT_EQ(two->Fields.Size, "10");
  // The marker spans 2+2+9+1+4+2 = 20 bytes, so End is 20 and points at 'x'.
  EXPECT_EQ(two->End, 20u);
  // A marker split across lines has no closing on this line.
  EXPECT_FALSE(ParseFontMarker("{'Fs\"Courier\" \"10\" \"", 0));
  EXPECT_FALSE(ParseFontMarker("{'Fs\"Courier\" \"10\"", 0));
  EXPECT_FALSE(ParseFontMarker("{'Fe'}", 0));
  EXPECT_FALSE(ParseFontMarker("ab", 5));
  // A marker is at most MaxFontMarkerLength bytes long; longer text is none.
  const std::string shortest = MakeFontMarker({"", "10", "", ""});
  // Each added face byte lengthens the marker by one, so the face fills it to exactly
  // MaxFontMarkerLength.
  const std::string longest = MakeFontMarker({std::string(MaxFontMarkerLength - shortest.size(), 'F'), "10", "", ""});
  ASSERT_EQ(longest.size(), MaxFontMarkerLength);
  auto m = ParseFontMarker("x" + longest, 1);
  ASSERT_TRUE(m);
  // End is the start offset 1 plus the marker's length.
  EXPECT_EQ(m->End, MaxFontMarkerLength + 1);
  EXPECT_FALSE(ParseFontMarker(MakeFontMarker({std::string(MaxFontMarkerLength, 'F'), "10", "", ""}), 0));
}

TEST(ReportMarkersTest, ReplaceAll) {
  EXPECT_EQ(RemoveAll("a{'Be'}{'Bs'}b{'Be'}{'Bs'}", BoldRestart), "ab");
  EXPECT_EQ(ReplaceAll("x{'Bs'}y", BoldStart, "<b>"), "x<b>y");
  EXPECT_EQ(ReplaceAll("abc", "", "z"), "abc");
}

TEST(ReportMarkersTest, FontFaceList) {
  EXPECT_EQ(ParseFontFaceList("\"Arial\" \"Times New Roman\" "),
            (std::vector<std::string>{"Arial", "Times New Roman"}));
  // A doubled quote inside a face stands for one quote.
  EXPECT_EQ(ParseFontFaceList("\"A \"\"B\"\"\" "), std::vector<std::string>{"A \"B\""});
  // A face whose quote never closes is dropped.
  EXPECT_EQ(ParseFontFaceList("\"Open\" \"unclosed"), std::vector<std::string>{"Open"});
  EXPECT_TRUE(ParseFontFaceList("").empty());
}
