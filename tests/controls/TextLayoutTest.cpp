// The text viewer's line cursor and page layout over a store measured by a
// width table (every byte 10 pixels).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/FileViewLayout.h"
#include "tests/controls/TextBuffSupport.h"

namespace {

// The view's numbers as plain fields.
class TFakeView : public TLayoutView {
 public:
  std::int64_t lastLine = 0, pageCount = 1, linesPerPage = 66, linesPerScreen = 40;
  std::int64_t caretLine = 0, caretPage = 1, caretFormFeeds = 0, caretSection = 0;
  std::int64_t topLine = 0, selStart = 0, selEnd = 0;
  std::int64_t widest = 0;
  int repaints = 0, finished = 0, pending = 0;
  bool held = false;

  std::int64_t LastLine() const override { return lastLine; }
  void SetLastLine(std::int64_t Line) override { lastLine = Line; }
  std::int64_t PageCount() const override { return pageCount; }
  void SetPageCount(std::int64_t Count) override { pageCount = Count; }
  std::int64_t LinesPerPage() const override { return linesPerPage; }
  std::int64_t LinesPerScreen() const override { return linesPerScreen; }
  std::int64_t CaretLine() const override { return caretLine; }
  std::int64_t TopLine() const override { return topLine; }
  std::int64_t SelStartLine() const override { return selStart; }
  std::int64_t SelEndLine() const override { return selEnd; }
  void CaretLineFound(std::int64_t Line, std::int64_t Page, std::int64_t FormFeeds,
                      std::int64_t SectionStart) override {
    caretLine = Line;
    caretPage = Page;
    caretFormFeeds = FormFeeds;
    caretSection = SectionStart;
  }
  void TopLineFound(std::int64_t Line) override { topLine = Line; }
  void SelectionLineFound(bool End, std::int64_t Line) override { (End ? selEnd : selStart) = Line; }
  void LineWidthFound(std::int64_t Width) override { widest = Width; }
  void Repaint() override { ++repaints; }
  void LayoutFinished() override { ++finished; }
  void LayoutPending() override { ++pending; }
  bool LayoutHeld() const override { return held; }
};

// One display line as a complete walk from the start finds it.
struct TTruth {
  std::int64_t Start, Line, Page, HardIndex, SectionStart;
  TBreakKind Kind;
};

class TextLayoutTest : public ::testing::Test {
 protected:
  void Load(const std::string& text, std::int64_t maxWidth = 0, int window = 4096) {
    store = MakeStore<TTextStream>(text, &canvas, window);
    store->SetMaxWidth(maxWidth);
    layout.SetBuffer(store.get());
    layout.Clear();
    layout.ResetLayout();
    view = TFakeView{};
    view.linesPerPage = perPage;
  }
  void LayOutAll() {
    for (int i = 0; i < 1000000 && !layout.PaginateStep(); ++i) {
    }
    ASSERT_TRUE(layout.Finished());
  }
  // Every line from the start, walked with a walker of its own.
  std::vector<TTruth> Truth() {
    std::vector<TTruth> lines;
    TLineWalker w;
    layout.ResetWalker(w);
    do lines.push_back({w.Start, w.Line, w.Page, w.HardIndex, w.SectionStart, w.Kind});
    while (layout.StepForward(w));
    return lines;
  }
  // The truth of the line that holds offset (a form feed belongs to the
  // line before the form-feed line).
  static const TTruth& LineOf(const std::vector<TTruth>& truth, std::int64_t offset, const std::string& text) {
    std::size_t i = 0;
    while (i + 1 < truth.size() && truth[i + 1].Start <= offset &&
           !(truth[i + 1].Start == offset && offset > 0 && text[static_cast<std::size_t>(offset)] == '\f'))
      ++i;
    return truth[i];
  }
  void ExpectCursorIs(const TTruth& t) {
    EXPECT_EQ(layout.Cur.Start, t.Start);
    EXPECT_EQ(layout.Cur.Line, t.Line);
    EXPECT_EQ(layout.Cur.Page, t.Page);
    EXPECT_EQ(layout.Cur.Kind, t.Kind);
  }

  TTableCanvas canvas;
  std::unique_ptr<TTextStream> store;
  TFakeView view;
  TTextLayout layout{view};
  std::int64_t perPage = 66;
};

std::string Lines(int count, const std::string& text = "x", const std::string& end = "\r\n") {
  std::string s;
  for (int i = 0; i < count; ++i) s += text + end;
  return s;
}

// A report of `pages` pages of `perPage` lines each, the form feed in front
// of the first line of every page but the first, ending with a line break.
std::string Report(int pages, int perPage) {
  std::string s;
  for (int p = 0; p < pages; ++p) {
    if (p > 0) s += '\f';
    for (int i = 0; i < perPage; ++i) s += "Page " + std::to_string(p + 1) + " line " + std::to_string(i) + "\r\n";
  }
  return s;
}

struct TLayoutCase {
  const char* name;
  std::string text;
  std::int64_t lastLine;
  std::int64_t pageCount;
  std::vector<std::int64_t> pageStarts;  // lines that start a page (hard or soft)
  std::vector<std::int64_t> hardBreaks;
};

class LayoutCaseTest : public TextLayoutTest, public ::testing::WithParamInterface<TLayoutCase> {};

TEST_P(LayoutCaseTest, CountsLinesAndPages) {
  const TLayoutCase& c = GetParam();
  Load(c.text);
  LayOutAll();
  EXPECT_EQ(view.lastLine, c.lastLine);
  EXPECT_EQ(view.pageCount, c.pageCount);
  EXPECT_EQ(std::vector<std::int64_t>(layout.HardBreaks.begin(), layout.HardBreaks.end()), c.hardBreaks);
  std::vector<std::int64_t> starts;
  for (const TTruth& t : Truth())
    if (t.Kind != bkNone) starts.push_back(t.Line);
  EXPECT_EQ(starts, c.pageStarts);
}

std::string FormFeedAt100() {
  std::string s = Lines(100);
  s += '\f';
  s += Lines(200);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutCaseTest,
    ::testing::Values(
        TLayoutCase{"Empty", "", 0, 1, {}, {}},
        // Line 0 is the page-break row and belongs to page 2.
        TLayoutCase{"StartsWithFormFeed", "\fAB\r\nCD", 2, 2, {0}, {0}},
        TLayoutCase{"EndsWithCrLf", "AB\r\nCD\r\n", 2, 1, {}, {}},
        TLayoutCase{"EndsWithoutBreak", "AB\r\nCD", 1, 1, {}, {}},
        TLayoutCase{"SoftPagesEvery66", Lines(200), 200, 4, {66, 132, 198}, {}},
        // The section after a form-feed line counts from the line after it.
        TLayoutCase{"SoftPagesAfterAFormFeedLine", FormFeedAt100(), 301, 6, {66, 100, 167, 233, 299}, {100}},
        // Pages of exactly the lines per page: no page in between, and the
        // empty line after the last line break starts none.
        TLayoutCase{"ReportOfFullPages", Report(3, 66), 200, 3, {66, 133}, {66, 133}},
        TLayoutCase{"FullPageWithoutFormFeeds", Lines(66), 66, 1, {}, {}},
        TLayoutCase{"TwoFormFeeds", "A\f\fB", 3, 3, {1, 2}, {1, 2}}),
    [](const ::testing::TestParamInfo<TLayoutCase>& info) { return std::string(info.param.name); });

struct TWalkCase {
  const char* name;
  std::string text;
  std::int64_t maxWidth;
  int window;
  std::int64_t perPage;
};

class WalkTest : public TextLayoutTest, public ::testing::WithParamInterface<TWalkCase> {};

std::string Mixed() {
  std::string s;
  for (int i = 0; i < 300; ++i) {
    s += "word " + std::string(static_cast<std::size_t>(i % 37), 'w') + (i % 3 ? " tail" : "");
    s += i % 7 == 0 ? "\n" : i % 11 == 0 ? "\r" : "\r\n";
    if (i % 50 == 49) s += '\f';
  }
  return s;
}

TEST_P(WalkTest, CursorAgreesWithTheLayoutEverywhere) {
  const TWalkCase& c = GetParam();
  perPage = c.perPage;
  Load(c.text, c.maxWidth, c.window);
  const std::vector<TTruth> truth = Truth();
  LayOutAll();
  EXPECT_EQ(view.lastLine, truth.back().Line);
  EXPECT_EQ(view.pageCount, truth.back().Page);

  // Down and back up, line by line.
  layout.ResetCursor();
  for (std::size_t i = 1; i < truth.size(); ++i) {
    ASSERT_TRUE(layout.NextLineWalk());
    ExpectCursorIs(truth[i]);
    EXPECT_EQ(layout.Cur.HardIndex, truth[i].HardIndex);
    EXPECT_EQ(layout.Cur.SectionStart, truth[i].SectionStart);
  }
  EXPECT_FALSE(layout.NextLineWalk());
  for (std::size_t i = truth.size() - 1; i-- > 0;) {
    ASSERT_TRUE(layout.PrevLineWalk());
    ExpectCursorIs(truth[i]);
    EXPECT_EQ(layout.Cur.SectionStart, truth[i].SectionStart);
  }
  EXPECT_FALSE(layout.PrevLineWalk());

  // Any offset, from wherever the cursor was.
  const std::int64_t step = std::max<std::int64_t>(1, static_cast<std::int64_t>(c.text.size()) / 200);
  for (std::int64_t offset = 0; offset <= static_cast<std::int64_t>(c.text.size()); offset += step) {
    layout.SeekOffset(offset);
    ExpectCursorIs(LineOf(truth, offset, c.text));
  }
  // Any line, walking from the nearest known line.
  for (std::size_t i = 0; i < truth.size(); i += 1 + truth.size() / 300) {
    layout.GotoLineCursor(truth[i].Line, false);
    ExpectCursorIs(truth[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WalkTest,
    ::testing::Values(TWalkCase{"LinesAndFormFeeds", Mixed(), 0, 4096, 66},
                      TWalkCase{"WrappedInSmallWindows", Mixed(), 150, 16, 7},
                      TWalkCase{"CarriageReturnsOnly", std::string(3 << 20, 'a') + "\r" + std::string(1000, 'b'), 0,
                                4096, 2},
                      // A megabyte line wrapped into many display lines.
                      TWalkCase{"WrappedLongLine", std::string((1 << 20) + 5000, 'z') + "\nend", 2000, 4096, 66},
                      TWalkCase{"BinaryBytes", std::string("\0\x01\x81\f\r\r\n\xff\0\f", 11) + Lines(3, "\t\t"), 40,
                                16, 3}),
    [](const ::testing::TestParamInfo<TWalkCase>& info) { return std::string(info.param.name); });

TEST_F(TextLayoutTest, AnOffsetAtAFormFeedIsTheEndOfTheLineBefore) {
  const std::string text = "AB\r\n\fCD\fEF";
  Load(text);
  LayOutAll();
  EXPECT_EQ(layout.OffsetToPos(4), (TLinePos{2, 0}));  // the form feed after CR LF
  EXPECT_EQ(layout.OffsetToPos(7), (TLinePos{2, 2}));  // the form feed right after CD
  EXPECT_EQ(layout.OffsetToPos(5), (TLinePos{0, 2}));
  EXPECT_EQ(layout.OffsetToPos(10), (TLinePos{2, 4}));
  EXPECT_EQ(layout.PositionToOffset({5, 2}), 7);  // columns stop at the line's end
}

TEST_F(TextLayoutTest, PageStartsAreFoundLaidOutOrNot) {
  const std::string text = Report(5, 30) + Lines(100);
  perPage = 66;
  for (bool layOutFirst : {true, false}) {
    Load(text);
    if (layOutFirst) LayOutAll();
    const std::vector<TTruth> truth = Truth();
    for (std::int64_t page : {1, 3, 2, 6, 5, 4}) {
      std::int64_t expected = -1;
      for (const TTruth& t : truth)
        if (t.Page == page) {
          expected = t.Line;
          break;
        }
      EXPECT_EQ(layout.GetPageStart(page), expected) << "page " << page;
      EXPECT_EQ(layout.Cur.Line, expected);
    }
    LayOutAll();
    EXPECT_EQ(layout.GetPageStart(view.pageCount + 1), view.lastLine + 1);
  }
}

// Lines of many lengths, so that an offset's share of the text is a poor
// guess of its line's share of the lines.
std::string Uneven(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    s += std::string(static_cast<std::size_t>(i < lines / 2 ? 5 : 60), static_cast<char>('a' + i % 26));
    s += "\r\n";
    if (i % 500 == 499) s += '\f';
  }
  return s;
}

TEST_F(TextLayoutTest, FarJumpsAreEstimatedAndSettleAsTheLayoutPasses) {
  const std::string text = Uneven(20000);
  Load(text);
  const std::vector<TTruth> truth = Truth();
  layout.UpdateLayoutEstimate();
  EXPECT_FALSE(layout.LayoutComplete);
  EXPECT_GT(view.lastLine, 0);

  // Painting asks for a line far away: it lands on an estimate at once.
  const std::int64_t asked = view.lastLine / 2;
  layout.GotoLineCursor(asked, true);
  EXPECT_TRUE(layout.Estimated);
  EXPECT_EQ(layout.Cur.Line, asked);
  EXPECT_LT(layout.LayoutLine(), 1000);  // nothing was laid out on the way
  // The view puts its top row and caret there, as painting would.
  const std::int64_t start = layout.Cur.Start;
  view.topLine = asked;
  layout.TopLineStart = start;
  layout.TopLineNumber = asked;
  layout.GotoLineCursor(asked + 5, true);
  view.caretLine = asked + 5;
  layout.CaretLineStart = layout.Cur.Start;
  const std::int64_t caretStart = layout.Cur.Start;
  layout.SelStartOffset = layout.SelEndOffset = caretStart;
  view.selStart = view.selEnd = view.caretLine;

  LayOutAll();
  const TTruth& top = LineOf(truth, start, text);
  const TTruth& caret = LineOf(truth, caretStart, text);
  EXPECT_EQ(top.Start, start);
  EXPECT_EQ(view.topLine, top.Line);
  EXPECT_EQ(view.caretLine, caret.Line);
  EXPECT_EQ(view.caretPage, caret.Page);
  EXPECT_EQ(view.caretFormFeeds, caret.HardIndex + 1);
  EXPECT_EQ(view.selStart, caret.Line);
  EXPECT_EQ(view.selEnd, caret.Line);
  EXPECT_FALSE(layout.Estimated);
  EXPECT_EQ(view.lastLine, truth.back().Line);
  EXPECT_EQ(view.pageCount, truth.back().Page);
  // The cursor walks on with true numbers.
  layout.GotoLineCursor(caret.Line + 3, false);
  ExpectCursorIs(truth[static_cast<std::size_t>(caret.Line + 3)]);
}

TEST_F(TextLayoutTest, ACursorWalkingBackOntoTheLayoutLearnsItsNumber) {
  // Short lines first: the first step's estimate of the line count is far
  // too high, and so are the numbers of a far jump.
  const std::string text = Lines(1000, "short") + Lines(5000, std::string(60, 'L'));
  Load(text);
  const std::vector<TTruth> truth = Truth();
  layout.UpdateLayoutEstimate();
  ASSERT_EQ(layout.LayoutLine(), 100);
  layout.GotoLineCursor(3000, true);
  ASSERT_TRUE(layout.Estimated);
  ASSERT_GT(layout.Cur.Start, layout.LayoutPos());
  const std::int64_t trueLine = LineOf(truth, layout.Cur.Start, text).Line;
  ASSERT_LT(trueLine, 2000);
  // Up to the layout's line and one further: on the way the cursor learns
  // its true number, and the line asked for moves with it.
  layout.GotoLineCursor(3000 - (trueLine - 100) - 1, false);
  ExpectCursorIs(truth[99]);
}

TEST_F(TextLayoutTest, AFarJumpInALaidOutTextKeepsTheCountsAndLaysOutAgain) {
  const std::string text = Uneven(20000);
  Load(text);
  LayOutAll();
  const std::int64_t last = view.lastLine, pages = view.pageCount;
  view.finished = 0;
  layout.GotoLineCursor(last / 2, true);
  EXPECT_TRUE(layout.Estimated);
  EXPECT_FALSE(layout.LayoutComplete);
  EXPECT_EQ(layout.LayoutPos(), 0);
  EXPECT_EQ(view.lastLine, last);
  const std::int64_t start = layout.Cur.Start;
  view.topLine = layout.TopLineNumber = layout.Cur.Line;
  layout.TopLineStart = start;
  LayOutAll();
  EXPECT_EQ(view.finished, 1);
  EXPECT_EQ(view.lastLine, last);
  EXPECT_EQ(view.pageCount, pages);
  EXPECT_EQ(view.topLine, LineOf(Truth(), start, text).Line);
}

TEST_F(TextLayoutTest, TheEndIsReachedAtOnceAndNumberedWhenLaidOut) {
  const std::string text = Uneven(20000);
  Load(text);
  const std::vector<TTruth> truth = Truth();
  layout.UpdateLayoutEstimate();
  layout.GotoEnd();
  EXPECT_EQ(layout.Cur.Start, truth.back().Start);
  EXPECT_TRUE(layout.Estimated);
  view.caretLine = layout.Cur.Line;
  layout.CaretLineStart = layout.Cur.Start;
  LayOutAll();
  EXPECT_EQ(view.caretLine, truth.back().Line);
  EXPECT_EQ(view.lastLine, truth.back().Line);
}

TEST_F(TextLayoutTest, TheLayoutWaitsWhileHeldAndRestartsBehindAnEdit) {
  Load(Lines(500));
  view.held = true;
  EXPECT_FALSE(layout.PaginateStep());
  EXPECT_EQ(layout.LayoutLine(), 0);
  view.held = false;
  LayOutAll();
  // A place the layout has passed: laid out again from the line before the
  // cursor.
  layout.GotoLineCursor(300, false);
  view.caretLine = 0;
  layout.RestartLayout(layout.Cur.Start + 1);
  EXPECT_EQ(layout.LayoutLine(), 299);
  EXPECT_FALSE(layout.LayoutComplete);
  EXPECT_TRUE(layout.Estimated);
  // From the caret's line, whose number is known.
  LayOutAll();
  layout.GotoLineCursor(100, false);
  view.caretLine = 100;
  layout.CaretLineStart = layout.Cur.Start;
  layout.CaretLinePage = layout.Cur.Page;
  layout.RestartLayout(layout.Cur.Start + 10);
  EXPECT_EQ(layout.LayoutLine(), 100);
  EXPECT_EQ(layout.LayoutPage(), 2);
  LayOutAll();
  EXPECT_EQ(view.lastLine, 500);
  EXPECT_EQ(view.pageCount, 8);
}

}  // namespace
