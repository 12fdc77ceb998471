#include <gtest/gtest.h>

#include "writers/ReportMarkers.h"

using namespace ReportMarkers;

TEST(MarkerScanTest, SplitsTextAndMarkers) {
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
