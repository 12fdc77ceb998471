/*
 * Tests a scroll bar that maps a 64-bit position and limit onto a window bar whose values must
 * stay within a bound, by dividing by a scale. Each test builds a Bar wrapper that records every
 * view sent to the window and counts scroll and change callbacks, then drives it through owner
 * calls (SetLimit, SetPosition, SetActive) or window messages (HandleScrollMessage) and checks the
 * position, the view sent and the counts. A bar constructed with 0 is checked to send no views
 * while still keeping its state.
 */
#include "controls/WinScrollBar.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

constexpr std::int64_t kTwo40 = std::int64_t{1} << 40;

// A bar with a window: every view it is given and every scroll it reports.
struct Bar {
  TWinScrollBar bar;
  // Every view sent to the window, in order; tests read back() for the latest.
  std::vector<TScrollBarView> views;
  int scrolls = 0;
  int changes = 0;
  Bar(std::int64_t bound, std::int64_t limit, int page) : bar(1, bound) {
    bar.OnUpdateBar = [this](const TScrollBarView& v) { views.push_back(v); };
    bar.OnScroll = [this] { ++scrolls; };
    bar.OnChange = [this] { ++changes; };
    bar.SetPageSize(page);
    bar.SetLimit(limit);
    // The limit set during construction may report a scroll; zeroing here means tests count only
    // their own messages.
    scrolls = 0;
  }
  // The thumb dragged to the end of the window's bar.
  void ThumbToEnd() { bar.HandleScrollMessage(SB_THUMBTRACK, bar.View().Maximum); }
};

// The expected scale and ScrollMax for a bound, limit and page size.
struct ScaleCase {
  std::int64_t bound, limit;
  int page;
  std::int64_t scale, scrollMax;
};

class ScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleTest, ScalesIntoTheBoundAndReachesBothEnds) {
  const ScaleCase& c = GetParam();
  // Worked case: 100000 lines with a page of 30 give 99971 positions; a scale of 3 would give
  // 33323, above 32767, so the scale is 4 and ScrollMax is 100000 / 4 = 25000.
  Bar b(c.bound, c.limit, c.page);
  EXPECT_EQ(b.bar.Scale(), c.scale);
  EXPECT_EQ(b.bar.ScrollMax(), c.scrollMax);
  const TScrollBarView v = b.bar.View();
  EXPECT_LE(v.Maximum, c.bound);
  EXPECT_GE(v.Maximum, 0);

  b.ThumbToEnd();
  // The last position is limit - page + 1, so the final page fills the window.
  EXPECT_EQ(b.bar.Position(), c.limit - c.page + 1);
  EXPECT_EQ(b.bar.View().Value, b.bar.View().Maximum);
  b.bar.HandleScrollMessage(SB_THUMBTRACK, 0);
  EXPECT_EQ(b.bar.Position(), 0);
  b.bar.HandleScrollMessage(SB_BOTTOM);
  EXPECT_EQ(b.bar.Position(), c.limit - c.page + 1);
  b.bar.HandleScrollMessage(SB_TOP);
  EXPECT_EQ(b.bar.Position(), 0);
  // Each of the four thumb, bottom and top messages reports exactly one scroll.
  EXPECT_EQ(b.scrolls, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Bars, ScaleTest,
    ::testing::Values(
        // The classic window bar's bound: 100 000 lines, a page of 30.
        ScaleCase{32767, 100000, 30, 4, 25000},
        // Within the bound: no scale.
        ScaleCase{32767, 1000, 30, 1, 1000},
        ScaleCase{32767, 32767 + 29, 30, 1, 32767 + 29},
        ScaleCase{32767, 32767 + 30, 30, 2, 16398},
        // An int range: 2^40 lines.
        ScaleCase{INT_MAX, kTwo40, 30, 512, std::int64_t{1} << 31},
        ScaleCase{INT_MAX, INT_MAX, 1, 1, INT_MAX},
        ScaleCase{INT_MAX, std::int64_t{INT_MAX} + 1, 1, 2, std::int64_t{1} << 30}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(WinScrollBarTest, ThumbPositionsScaleUp) {
  Bar b(INT_MAX, kTwo40, 30);
  // 2^30 on the bar times the scale of 512 is 2^39, half of 2^40.
  b.bar.HandleScrollMessage(SB_THUMBTRACK, 1 << 30);  // the middle of the bar
  EXPECT_EQ(b.bar.Position(), kTwo40 / 2);
  EXPECT_EQ(b.views.back().Value, 1 << 30);
  const std::int64_t pos = 3 * (kTwo40 / 4) + 300;
  b.bar.SetPosition(pos);
  EXPECT_EQ(b.bar.Position(), pos);
  // pos / 512 leaves a remainder of 300, more than half of 512, so the bar value rounds up.
  EXPECT_EQ(b.views.back().Value, pos / 512 + 1);  // rounded to the nearer
  // Near the end the bar's value stops at its maximum; the position does not.
  b.bar.SetPosition(kTwo40 - 100);
  EXPECT_EQ(b.bar.Position(), kTwo40 - 100);
  EXPECT_EQ(b.views.back().Value, b.views.back().Maximum);
}

TEST(WinScrollBarTest, LineAndPageSteps) {
  Bar b(32767, 1000, 30);
  b.bar.ClickSize = 3;
  b.bar.HandleScrollMessage(SB_LINEDOWN);
  EXPECT_EQ(b.bar.Position(), 3);
  b.bar.HandleScrollMessage(SB_PAGEDOWN);
  // A page step is page - 1 lines: 3 + 29 = 32.
  EXPECT_EQ(b.bar.Position(), 32);
  b.bar.HandleScrollMessage(SB_PAGEUP);
  b.bar.HandleScrollMessage(SB_LINEUP);
  b.bar.HandleScrollMessage(SB_LINEUP);
  EXPECT_EQ(b.bar.Position(), 0);
  b.bar.HandleScrollMessage(SB_ENDSCROLL);
  EXPECT_EQ(b.scrolls, 5);
}

TEST(WinScrollBarTest, TrackingDecidesWhichThumbMessageCounts) {
  for (bool tracking : {true, false}) {
    Bar b(32767, 1000, 30);
    b.bar.Tracking = tracking;
    // With tracking on only the live thumb message moves the view; with it off only the release
    // does.
    const int ignored = tracking ? SB_THUMBPOSITION : SB_THUMBTRACK;
    const int taken = tracking ? SB_THUMBTRACK : SB_THUMBPOSITION;
    b.bar.HandleScrollMessage(ignored, 500);
    EXPECT_EQ(b.bar.Position(), 0);
    EXPECT_EQ(b.scrolls, 0);
    b.bar.HandleScrollMessage(taken, 500);
    EXPECT_EQ(b.bar.Position(), 500);
    EXPECT_EQ(b.scrolls, 1);
  }
}

TEST(WinScrollBarTest, LimitChangesClampAndHide) {
  Bar b(32767, 1000, 30);
  EXPECT_TRUE(b.bar.Visible());
  b.bar.SetPosition(900);
  b.bar.SetLimit(500);
  // 900 lies past the new last position, so it is clamped to 500 - 30 + 1 = 471, and this clamp
  // reports no scroll.
  EXPECT_EQ(b.bar.Position(), 471);
  EXPECT_TRUE(b.bar.Visible());
  // Everything fits one page: back to the top, reported as a scroll.
  b.bar.SetLimit(20);
  EXPECT_EQ(b.bar.Position(), 0);
  EXPECT_FALSE(b.bar.Visible());
  EXPECT_FALSE(b.views.back().Visible);
  EXPECT_EQ(b.scrolls, 1);
  // Manual mode keeps what the owner says.
  b.bar.SetMode(sbManual);
  b.bar.SetVisible(true);
  b.bar.SetLimit(10);
  EXPECT_TRUE(b.bar.Visible());
}

TEST(WinScrollBarTest, InactiveBarSendsNothingUntilActiveAgain) {
  Bar b(32767, 1000, 30);
  b.views.clear();
  b.bar.SetActive(false);
  // Deactivation nests: two SetActive(false) calls need two SetActive(true) calls before anything
  // is sent.
  b.bar.SetActive(false);
  b.bar.SetPosition(100);
  b.bar.SetLimit(2000);
  b.bar.SetActive(true);
  EXPECT_TRUE(b.views.empty());
  b.bar.SetActive(true);
  // Updates held back while inactive arrive as a single view holding the latest state.
  ASSERT_EQ(b.views.size(), 1u);
  EXPECT_EQ(b.views.back().Value, 100);
  EXPECT_EQ(b.views.back().Maximum, 2000 - 30 + 1);
}

TEST(WinScrollBarTest, WithoutWindowNothingIsSentButStateIsKept) {
  TWinScrollBar bar(0);
  int changes = 0;
  bar.OnChange = [&] { ++changes; };
  bar.SetPageSize(10);
  bar.SetLimit(100);
  bar.SetPosition(95);
  // 95 is clamped to the last position, 100 - 10 + 1 = 91.
  EXPECT_EQ(bar.Position(), 91);
  EXPECT_EQ(changes, 2);  // the two range changes; no window, no position change
}

TEST(WinScrollBarTest, AssignCopiesTheSettings) {
  Bar a(32767, 5000, 40);
  a.bar.ClickSize = 7;
  a.bar.Tracking = false;
  TWinScrollBar b(0);
  b.Assign(a.bar);
  EXPECT_EQ(b.Limit(), 5000);
  EXPECT_EQ(b.PageSize(), 40);
  EXPECT_EQ(b.ClickSize, 7);
  EXPECT_FALSE(b.Tracking);
  EXPECT_TRUE(b.Visible());
}

}  // namespace
