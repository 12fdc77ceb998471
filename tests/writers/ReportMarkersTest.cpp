#include "writers/ReportMarkers.h"

#include <gtest/gtest.h>

using namespace ReportMarkers;

TEST(ReportMarkersTest, FontMarkerRoundTripsAndParses) {
  FontChange change{"Arial \"Narrow\"", "9", "", "12"};
  std::string line = "ab" + MakeFontMarker(change) + "cd";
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
  EXPECT_EQ(two->End, 20u);
  // A marker split across lines has no closing on this line.
  EXPECT_FALSE(ParseFontMarker("{'Fs\"Courier\" \"10\" \"", 0));
  EXPECT_FALSE(ParseFontMarker("{'Fs\"Courier\" \"10\"", 0));
  EXPECT_FALSE(ParseFontMarker("{'Fe'}", 0));
  EXPECT_FALSE(ParseFontMarker("ab", 5));
}

TEST(ReportMarkersTest, ReplaceAll) {
  EXPECT_EQ(RemoveAll("a{'Be'}{'Bs'}b{'Be'}{'Bs'}", BoldRestart), "ab");
  EXPECT_EQ(ReplaceAll("x{'Bs'}y", BoldStart, "<b>"), "x<b>y");
  EXPECT_EQ(ReplaceAll("abc", "", "z"), "abc");
}

TEST(ReportMarkersTest, ScanSplitsTextAndMarkers) {
  using K = TMarkerToken;
  auto kinds = [](const TScannedLine& scan) {
    std::vector<K::TKind> out;
    for (const auto& t : scan.Tokens) out.push_back(t.Kind);
    return out;
  };
  TScannedLine scan = ScanMarkers("a{'Bs'}b{'Be'}{'Bs'}c{'Be'}{'Fx'}{'Us'}");
  EXPECT_EQ(kinds(scan), (std::vector<K::TKind>{K::Text, K::BoldStart, K::Text, K::Text, K::BoldEnd, K::Text,
                                                  K::UnderlineStart}));
  EXPECT_EQ(scan.Tokens[5].Begin, 27u);  // the unknown marker is text
  EXPECT_EQ(scan.Tokens[5].End, 33u);

  // A font change whose closing starts the next line.
  std::string next = "2\" \"\" \"\"'}rest";
  scan = ScanMarkers("ab{'Fs\"Arial\" \"1  ", 0, next);
  ASSERT_EQ(kinds(scan), (std::vector<K::TKind>{K::Text, K::FontStart}));
  ASSERT_EQ(scan.Tokens[1].Font, 0);
  EXPECT_EQ(scan.Fonts[0].Face, "Arial");
  EXPECT_EQ(scan.Fonts[0].Size, "12");
  EXPECT_EQ(scan.NextLineSkip, next.find("rest"));
  scan = ScanMarkers(next, scan.NextLineSkip);
  ASSERT_EQ(scan.Tokens.size(), 1u);
  EXPECT_EQ(scan.Tokens[0].Begin, next.find("rest"));

  // Not joined when a form feed comes first on the next line, or when
  // there is no next line: the marker stays text.
  EXPECT_EQ(kinds(ScanMarkers("{'Fs\"A\" \"", 0, std::string_view("\f1\"'}"))), (std::vector<K::TKind>{K::Text}));
  EXPECT_EQ(kinds(ScanMarkers("{'Fs\"A\" \"")), (std::vector<K::TKind>{K::Text}));
}
