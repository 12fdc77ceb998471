#include "writers/ReportPages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestEnv.h"
#include "writers/WriterFiles.h"

namespace {

using ReportMarkers::TMarkerToken;

// Writes down what the stream hands on: each page a list of lines, markers
// as <B> </B> <U> </U> <F:face> </F>, a bookmark as [name|key], and a line
// that ends its page with a form feed marked with a trailing "^".
struct TRecorder : TReportSink {
  std::vector<std::vector<std::string>> Pages;
  std::vector<bool> Ends;  // each page ended, whether as the last

  void BeginPage() override { Pages.emplace_back(); }
  void Line(const std::vector<TItemEvent>& events, TLineEnd end) override {
    std::string line;
    for (const TItemEvent& e : events) {
      switch (e.Kind) {
        case TItemEvent::Text: line += e.Bytes; break;
        case TItemEvent::BookmarkOpen: line += "[" + std::string(e.Bytes) + "|"; break;
        case TItemEvent::BookmarkClose: line += "]"; break;
        case TItemEvent::Marker:
          switch (e.Token->Kind) {
            case TMarkerToken::BoldStart: line += "<B>"; break;
            case TMarkerToken::BoldEnd: line += "</B>"; break;
            case TMarkerToken::UnderlineStart: line += "<U>"; break;
            case TMarkerToken::UnderlineEnd: line += "</U>"; break;
            case TMarkerToken::FontStart: line += "<F:" + (e.Font ? e.Font->Face : std::string("?")) + ">"; break;
            case TMarkerToken::FontEnd: line += "</F>"; break;
            case TMarkerToken::Text: break;
          }
          break;
      }
    }
    if (end == TLineEnd::PageBreak) line += "^";
    Pages.back().push_back(line);
  }
  void EndPage(bool lastPage) override { Ends.push_back(lastPage); }
};

std::string Name(std::string_view anchor, std::string_view key) { return std::string(anchor) + std::string(key); }

TRecorder LayOut(const std::string& report, const TBookmarkOptions& options = {}) {
  const auto file = testenv::MakeDir("reportpages") / "report.txt";
  testenv::WriteFile(file, report);
  TReportLineReader reader;
  EXPECT_TRUE(reader.Open(file.string()));
  TReportStream stream(options, Name);
  TRecorder recorder;
  EXPECT_TRUE(stream.Run(reader, recorder));
  std::vector<bool> ends(recorder.Pages.size(), false);
  ends.back() = true;
  EXPECT_EQ(recorder.Ends, ends);
  return recorder;
}

using TPages = std::vector<std::vector<std::string>>;

TEST(ReportPagesTest, PagesAndLines) {
  struct Case {
    const char* Name;
    std::string Report;
    TPages Pages;
  };
  const std::vector<Case> cases = {
      {"empty report", "", {{}}},
      {"plain lines", "a\r\n\r\nb", {{"a", "", "b"}}},
      {"form feeds anywhere", "a\fb\r\n\fc\f", {{"a^"}, {"b^"}, {"c^"}, {}}},
      {"pages without lines", "\f\f\fa", {{}, {}, {}, {"a"}}},
      {"a replacing line", "a\r\n{'L0'}b\r\n\f{'L0'}c", {{"{'L0'}b^"}, {"{'L0'}c"}}},
      {"markers split by a form feed", "{'Bs'}a\fb{'Be'}{'Us'}", {{"<B>a^"}, {"b</B><U>"}}},
      {"a font change over two lines", "x{'Fs\"A\" \"9\"  \r\n\"\" \"\"'}y{'Fe'}", {{"x<F:A>", "y</F>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(LayOut(c.Report).Pages, c.Pages);
  }
}

TEST(ReportPagesTest, BookmarksAtAnyKeyOffset) {
  // Anchors on lines 0, 2 and 4; the key line lies at the offset from its
  // anchor, and a key line outside the report gives no bookmark.
  const std::string report = "A\r\nk1\r\nA\r\nk3\r\nA\r\nk5";
  struct Case {
    int Offset;
    std::vector<std::string> Lines;
  };
  const std::vector<Case> cases = {
      {1, {"A", "[Ak1|k1]", "A", "[Ak3|k3]", "A", "[Ak5|k5]"}},
      {3, {"A", "k1", "A", "[Ak3|k3]", "A", "[Ak5|k5]"}},
      {-1, {"A", "[Ak1|k1]", "A", "[Ak3|k3]", "A", "k5"}},
      {-3, {"A", "[Ak1|k1]", "A", "k3", "A", "k5"}},
      {-9, {"A", "k1", "A", "k3", "A", "k5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Offset);
    TBookmarkOptions options{"A", 1, 1, 1, 2, c.Offset, false};
    EXPECT_EQ(LayOut(report, options).Pages, TPages{c.Lines});
  }
}

TEST(ReportPagesTest, FontNestingIsBounded) {
  TFontNesting<int> fonts;
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(fonts.Push(i), i <= static_cast<int>(kMaxFontNesting));
  ASSERT_EQ(fonts.All().size(), kMaxFontNesting);
  EXPECT_EQ(fonts.Top(), 10);  // the newest font is the one in force
  EXPECT_FALSE(fonts.Pop());   // the two changes beyond the bound end first
  EXPECT_FALSE(fonts.Pop());
  EXPECT_EQ(fonts.Top(), 10);
  EXPECT_TRUE(fonts.Pop());
  EXPECT_EQ(fonts.Top(), static_cast<int>(kMaxFontNesting) - 1);
  while (fonts.Pop()) {
  }
  EXPECT_TRUE(fonts.Empty());
  EXPECT_FALSE(fonts.Pop());  // an end without a change
}

}  // namespace
