/*
 * Puts a TListViewer holding 100 sample lines in a shown window next to a QLineEdit and drives it
 * with real Qt key, mouse and wheel events. The fixture's helpers send events to the viewport,
 * place the caret with a collapsed selection, and read the caret back as a TLinePos, so tests can
 * check caret, selection, scrolling and margins against columns of the known sample lines. Further
 * groups cover the scroll bars on a 2^40-line document, busy mode with CheckAbort holding back
 * close, delete and quit requests, and the reporting of state, clearing and line numbers.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <memory>

#include "foundation/Prompts.h"
#include "tests/controls/LinesViewerTestSupport.h"

namespace {

// 2^40 lines is far beyond the int range of QScrollBar, so the huge-document test depends on the
// viewer scaling bar positions to lines.
constexpr std::int64_t kTwo40 = std::int64_t{1} << 40;

std::vector<std::string> SampleLines(int count) {
  std::vector<std::string> lines = {"The quick brown fox", "jumps over the lazy dog", "alpha beta_gamma delta",
                                    "short", ""};
  for (int i = static_cast<int>(lines.size()); i < count; ++i)
    lines.push_back("Row " + std::to_string(i) + " of the sample text");
  return lines;
}

class LinesViewerGuiTest : public ::testing::Test {
 protected:
  // The line edit gives Tab somewhere to move the focus. SetUp waits for the window to become
  // active and asserts that the viewer holds the focus before any test sends keys; cs keeps the
  // character width for the horizontal scrolling checks.
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(420, 300);
    v = new TListViewer(window.get());
    v->setGeometry(0, 0, 400, 280);
    other = new QLineEdit(window.get());
    other->setGeometry(0, 282, 400, 18);
    v->SetLines(SampleLines(100));
    window->show();
    QApplication::setActiveWindow(window.get());
    v->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QApplication::processEvents();
    ASSERT_TRUE(v->hasFocus());
    cs = v->CharSpacing;
  }

  QWidget* vp() const { return v->viewport(); }

  // Places the caret and collapses any selection at that same cell, so a following Shift or Alt
  // key starts its selection there.
  void CaretAt(std::int64_t column, std::int64_t line) {
    v->SetCaretPoint({column, line});
    v->ClearSelection({column, line});
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(v, key, mods); }
  void Press(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mousePress(vp(), Qt::LeftButton, mods, p);
  }
  void Release(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseRelease(vp(), Qt::LeftButton, mods, p);
  }
  void Click(QPoint p) {
    Press(p);
    Release(p);
  }
  // The second click of a double click, as the window system delivers it.
  void SecondClick(QPoint p) {
    QTest::mouseDClick(vp(), Qt::LeftButton, Qt::NoModifier, p);
    // The release ends the click the way a real second click would;
    // DragAfterDoubleClickSelectsWholeWords leaves it out so that it can drag straight from the
    // double click.
    Release(p);
  }
  // A mouse move with the given buttons held (QTest moves without buttons
  // only move the pointer).
  void Move(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(QEvent::MouseMove, p, vp()->mapToGlobal(p), Qt::NoButton, buttons, mods);
    QApplication::sendEvent(vp(), &e);
  }
  void Wheel(int delta) {
    // A vertical angle delta at a fixed point inside the viewport; 120 is one notch in Qt's units,
    // so the wheel test works in multiples and fractions of 120.
    const QPoint p(50, 50);
    QWheelEvent e(p, vp()->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp(), &e);
  }
  TLinePos Caret() const { return {v->CaretColumn, v->CaretLine}; }

  std::unique_ptr<QWidget> window;
  TListViewer* v = nullptr;
  QLineEdit* other = nullptr;
  int cs = 1;
};

// --- Keys --------------------------------------------------------------------------

struct KeyCase {
  const char* name;
  TLinePos from;
  Qt::Key key;
  Qt::KeyboardModifiers mods;
  bool wpMode;
  TLinePos to;
  int beeps;
};

class LinesViewerKeyTest : public LinesViewerGuiTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(LinesViewerKeyTest, MovesTheCaret) {
  const KeyCase& c = GetParam();
  v->WPMode = c.wpMode;
  CaretAt(c.from.Column, c.from.Line);
  Key(c.key, c.mods);
  // Besides the end point, each case checks the beep count and kind, that a plain key leaves no
  // selection, and that KeyHandled is set.
  EXPECT_EQ(Caret(), c.to) << "column " << v->CaretColumn << " line " << v->CaretLine;
  EXPECT_EQ(static_cast<int>(v->Beeps.size()), c.beeps);
  if (c.beeps) {
    EXPECT_EQ(v->Beeps.front(), kBeepAsterisk);
  }
  EXPECT_FALSE(v->State & stSelection);
  EXPECT_TRUE(v->KeyHandled);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, LinesViewerKeyTest,
    ::testing::Values(KeyCase{"LeftAtTextStartBeeps", {0, 0}, Qt::Key_Left, {}, false, {0, 0}, 1},
                      KeyCase{"Left", {3, 1}, Qt::Key_Left, {}, false, {2, 1}, 0},
                      KeyCase{"LeftWrapsToLineEnd", {0, 1}, Qt::Key_Left, {}, false, {19, 0}, 0},
                      KeyCase{"RightPastEndStaysOnLine", {19, 0}, Qt::Key_Right, {}, false, {19, 0}, 0},
                      KeyCase{"RightPastEndWrapsInWPMode", {19, 0}, Qt::Key_Right, {}, true, {0, 1}, 0},
                      KeyCase{"RightAtTextEndBeeps", {25, 99}, Qt::Key_Right, {}, false, {25, 99}, 1},
                      KeyCase{"End", {2, 0}, Qt::Key_End, {}, false, {19, 0}, 0},
                      KeyCase{"Home", {7, 2}, Qt::Key_Home, {}, false, {0, 2}, 0},
                      KeyCase{"TextStart", {5, 7}, Qt::Key_Home, Qt::ControlModifier, false, {0, 0}, 0},
                      KeyCase{"TextEnd", {5, 7}, Qt::Key_End, Qt::ControlModifier, false, {25, 99}, 0},
                      KeyCase{"UpAtFirstLineBeeps", {3, 0}, Qt::Key_Up, {}, false, {3, 0}, 1},
                      KeyCase{"DownAtLastLineBeeps", {3, 99}, Qt::Key_Down, {}, false, {3, 99}, 1},
                      KeyCase{"DownKeepsX", {10, 0}, Qt::Key_Down, {}, false, {10, 1}, 0},
                      KeyCase{"DownToShortLine", {10, 2}, Qt::Key_Down, {}, false, {5, 3}, 0},
                      KeyCase{"WordRight", {0, 0}, Qt::Key_Right, Qt::ControlModifier, false, {4, 0}, 0},
                      KeyCase{"WordLeft", {9, 0}, Qt::Key_Left, Qt::ControlModifier, false, {4, 0}, 0},
                      KeyCase{"WordLeftOverUnderscore", {17, 2}, Qt::Key_Left, Qt::ControlModifier, false,
                              {6, 2}, 0},
                      KeyCase{"ScrollDownPullsCaret", {0, 0}, Qt::Key_Down, Qt::ControlModifier, false, {0, 1},
                              0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinesViewerGuiTest, ShiftLeftExtendsAndPlainLeftCollapses) {
  CaretAt(5, 1);
  Key(Qt::Key_Left, Qt::ShiftModifier);
  // From {5,1}, two Shift+Left give 3..5 with the caret at the start. Shift+Up then moves only the
  // free end to {3,0}. Shift+Down and three Shift+Right carry it back across the anchor at 5 to
  // column 6, so the selection becomes {5,1}..{6,1}.
  Key(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(v->SelMode, smExtend);
  EXPECT_EQ(v->SelStart, (TLinePos{3, 1}));
  EXPECT_EQ(v->SelEnd, (TLinePos{5, 1}));
  EXPECT_EQ(Caret(), (TLinePos{3, 1}));
  EXPECT_TRUE(v->State & stSelection);
  // Across the anchor and over a line start.
  Key(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(v->SelStart, (TLinePos{3, 0}));
  EXPECT_EQ(v->SelEnd, (TLinePos{5, 1}));
  Key(Qt::Key_Down, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(v->SelStart, (TLinePos{5, 1}));
  EXPECT_EQ(v->SelEnd, (TLinePos{6, 1}));
  // Left without Shift goes to the selection's start and drops it.
  Key(Qt::Key_Left);
  EXPECT_EQ(Caret(), (TLinePos{5, 1}));
  EXPECT_EQ(v->SelMode, smNone);
  EXPECT_FALSE(v->State & stSelection);
  // The anchor moves to the collapsed caret, so the next Shift key extends from {5,1}.
  EXPECT_EQ(v->Anchor, (TLinePos{5, 1}));
  // Esc drops a selection too.
  Key(Qt::Key_End, Qt::ShiftModifier);
  EXPECT_TRUE(v->State & stSelection);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(v->State & stSelection);
}

TEST_F(LinesViewerGuiTest, AltKeysMakeAColumnBlock) {
  CaretAt(2, 1);
  Key(Qt::Key_Down, Qt::AltModifier);
  Key(Qt::Key_Down, Qt::AltModifier);
  Key(Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(v->SelMode, smColumn);
  EXPECT_EQ(v->SelStart, (TLinePos{2, 1}));
  EXPECT_EQ(v->SelEnd, (TLinePos{3, 3}));
  // Moving left of the anchor keeps the block a rectangle.
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(v->SelStart, (TLinePos{0, 1}));
  EXPECT_EQ(v->SelEnd, (TLinePos{2, 3}));
}

TEST_F(LinesViewerGuiTest, QuickKeyThenDRunsTheSecondKeysAction) {
  v->RecordEditorActions = true;
  // The key comes from kDefaultKeyCodes, and the assert pins its value so that the Ctrl+Q, D
  // sequence below is the one that reaches it.
  v->SetDelLineEndKey(kDefaultKeyCodes[kiDelLineEndKey]);
  ASSERT_EQ(v->DelLineEndKey(), 1092);
  Key(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(v->KeyTable.QuickPending);
  Key(Qt::Key_D);
  EXPECT_EQ(v->ExtraActions, std::vector<int>{kiDelLineEndKey});
  // D alone is no action.
  Key(Qt::Key_D);
  EXPECT_EQ(v->ExtraActions.size(), 1u);
  EXPECT_FALSE(v->KeyHandled);
}

TEST_F(LinesViewerGuiTest, EditorKeyOnAViewerReportsTheErrorInsteadOfThrowing) {
  TScriptedPrompts prompts({mrOk});
  v->SetPrompts(&prompts);
  v->SetDelLineEndKey(1092);
  Key(Qt::Key_Q, Qt::ControlModifier);
  Key(Qt::Key_D);
  // A list viewer has no handler for this editor action, so the error reaches the prompts as an
  // mtError message. QTRY_COMPARE lets the report arrive from the event loop after the key event
  // has returned.
  QTRY_COMPARE(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, "Undefined key handler");
  EXPECT_EQ(prompts.asked[0].Type, mtError);
}

TEST_F(LinesViewerGuiTest, AKeyGivenToASecondActionLeavesTheFirst) {
  CaretAt(0, 5);
  v->SetLineUpKey(VK_DOWN);
  EXPECT_EQ(v->LineDownKey(), 0);
  Key(Qt::Key_Down);
  EXPECT_EQ(v->CaretLine, 4);
  // The first action gets a key of its own again; the second keeps its key.
  v->SetLineDownKey(VK_NEXT);
  v->SetLineUpKey(VK_UP);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(v->CaretLine, 5);
  Key(Qt::Key_Up);
  EXPECT_EQ(v->CaretLine, 4);
  Key(Qt::Key_Down);
  EXPECT_EQ(v->CaretLine, 4);
  EXPECT_FALSE(v->KeyHandled);
}

TEST_F(LinesViewerGuiTest, TableKeysBeatWindowShortcuts) {
  int copyShortcut = 0, saveShortcut = 0;
  auto* copy = new QAction(window.get());
  copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  QObject::connect(copy, &QAction::triggered, [&] { ++copyShortcut; });
  auto* save = new QAction(window.get());
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  QObject::connect(save, &QAction::triggered, [&] { ++saveShortcut; });
  window->addAction(copy);
  window->addAction(save);
  // Ctrl+C and Ctrl+Insert both reach the viewer's copy through its key table, so the window's
  // Ctrl+C action never fires. Ctrl+S has no table entry and goes on to the window's action.
  Key(Qt::Key_C, Qt::ControlModifier);
  Key(Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(v->Copies, 2);
  EXPECT_EQ(copyShortcut, 0);
  Key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(saveShortcut, 1);
}

TEST_F(LinesViewerGuiTest, TabStaysWhenWantedElseMovesTheFocus) {
  Key(Qt::Key_Tab);
  EXPECT_TRUE(v->hasFocus());
  // With WantTabs on, Tab stays in the viewer; with it off, Qt moves the focus to the next child,
  // the line edit.
  v->WantTabs = false;
  Key(Qt::Key_Tab);
  EXPECT_TRUE(other->hasFocus());
}

// --- Mouse ------------------------------------------------------------------------

struct ClickCase {
  int clicks;
  int clickState;
  TSelModes mode;
  TLinePos start, end;
};

class LinesViewerClickTest : public LinesViewerGuiTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(LinesViewerClickTest, CountsClicks) {
  const ClickCase& c = GetParam();
  // Odd clicks are plain clicks and even ones are the second click of a double click, all on the
  // same cell.
  const QPoint p = v->CellPoint(6, 1);  // in "over" of "jumps over the lazy dog"
  for (int i = 1; i <= c.clicks; ++i) {
    if (i % 2 == 0)
      SecondClick(p);
    else
      Click(p);
  }
  EXPECT_EQ(v->ClickState, c.clickState);
  EXPECT_EQ(v->SelMode, c.mode);
  EXPECT_EQ(v->SelStart, c.start);
  EXPECT_EQ(v->SelEnd, c.end);
  EXPECT_FALSE(v->State & stMouseSelect);
}

INSTANTIATE_TEST_SUITE_P(Clicks, LinesViewerClickTest,
                         ::testing::Values(ClickCase{1, 0, smNone, {6, 1}, {6, 1}},
                                           ClickCase{2, 1, smDouble, {6, 1}, {10, 1}},
                                           ClickCase{3, 2, smExtend, {0, 1}, {23, 1}},
                                           ClickCase{4, 3, smDouble, {6, 1}, {10, 1}}),
                         [](const auto& info) { return std::to_string(info.param.clicks) + "Clicks"; });

TEST_F(LinesViewerGuiTest, ClickStateLapsesAfterTheDoubleClickTime) {
  // After a double click, ClickState falls back to 0 by itself once DoubleClickTime has passed;
  // QTRY waits for that, and the next click then selects nothing.
  v->DoubleClickTime = 50;
  const QPoint p = v->CellPoint(6, 1);
  Click(p);
  SecondClick(p);
  EXPECT_EQ(v->ClickState, 1);
  QTRY_COMPARE(v->ClickState, 0);
  // A click after that is a new first click: the word selection goes.
  Click(p);
  EXPECT_EQ(v->SelMode, smNone);
}

TEST_F(LinesViewerGuiTest, DoubleClickLeftOfTheTextSelectsAll) {
  // x 10 lies left of a left margin of 30, so a double click there selects from {0,0} to the end
  // of the text at {25,99}.
  v->SetLeftMargin(30);
  const QPoint p(10, v->CellPoint(0, 2).y());
  Click(p);
  SecondClick(p);
  EXPECT_EQ(v->SelMode, smExtend);
  EXPECT_EQ(v->SelStart, (TLinePos{0, 0}));
  EXPECT_EQ(v->SelEnd, (TLinePos{25, 99}));
}

TEST_F(LinesViewerGuiTest, DoubleClickWithSpacesTakesTheSpacesAfterTheWord) {
  // In dcWordAndSpaces, a double click at column 1 takes "The" together with the space after it,
  // ending at column 4.
  v->DoubleClickMode = dcWordAndSpaces;
  const QPoint p = v->CellPoint(1, 0);
  Click(p);
  SecondClick(p);
  EXPECT_EQ(v->SelStart, (TLinePos{0, 0}));
  EXPECT_EQ(v->SelEnd, (TLinePos{4, 0}));
}

TEST_F(LinesViewerGuiTest, DragAfterDoubleClickSelectsWholeWords) {
  const QPoint p = v->CellPoint(6, 1);
  Click(p);
  QTest::mouseDClick(vp(), Qt::LeftButton, Qt::NoModifier, p);
  // With the button held, dragging onto "lazy" grows the selection to the end of that word at 19.
  // Dragging back onto "jumps" moves its start to 0 while the end still covers "over" up to 10.
  Move(v->CellPoint(16, 1), Qt::LeftButton);  // inside "lazy"
  EXPECT_EQ(v->SelStart, (TLinePos{6, 1}));
  EXPECT_EQ(v->SelEnd, (TLinePos{19, 1}));
  Move(v->CellPoint(2, 1), Qt::LeftButton);  // inside "jumps"
  EXPECT_EQ(v->SelStart, (TLinePos{0, 1}));
  EXPECT_EQ(v->SelEnd, (TLinePos{10, 1}));
  Release(v->CellPoint(2, 1));
  EXPECT_EQ(v->SelMode, smDouble);
}

TEST_F(LinesViewerGuiTest, DragSelectsAndShiftClickExtends) {
  Press(v->CellPoint(2, 0));
  Move(v->CellPoint(8, 2), Qt::LeftButton);
  Release(v->CellPoint(8, 2));
  EXPECT_EQ(v->SelMode, smExtend);
  EXPECT_EQ(v->SelStart, (TLinePos{2, 0}));
  EXPECT_EQ(v->SelEnd, (TLinePos{8, 2}));
  // Shift+click moves only the free end to {4,3}; the anchor at {2,0} from the drag stays.
  Press(v->CellPoint(4, 3), Qt::ShiftModifier);
  Release(v->CellPoint(4, 3), Qt::ShiftModifier);
  EXPECT_EQ(v->SelStart, (TLinePos{2, 0}));
  EXPECT_EQ(v->SelEnd, (TLinePos{4, 3}));
  // A plain click drops it.
  Click(v->CellPoint(1, 5));
  EXPECT_EQ(v->SelMode, smNone);
  EXPECT_EQ(Caret(), (TLinePos{1, 5}));
}

TEST_F(LinesViewerGuiTest, AltDragMakesAColumnBlockIntoBlankColumns) {
  // The plain click at {1,1} sets the anchor that the Alt press extends from.
  Click(v->CellPoint(1, 1));
  Press(v->CellPoint(4, 2), Qt::AltModifier);
  EXPECT_EQ(v->SelMode, smColumn);
  // Line 3 ("short") ends at column 5: the block reaches into blank columns.
  Move(v->CellPoint(8, 3), Qt::LeftButton, Qt::AltModifier);
  Release(v->CellPoint(8, 3), Qt::AltModifier);
  EXPECT_EQ(v->SelMode, smColumn);
  EXPECT_EQ(v->SelStart, (TLinePos{1, 1}));
  EXPECT_EQ(v->SelEnd, (TLinePos{8, 3}));
  // The block ends at column 8, but the caret stops at 5, the end of "short".
  EXPECT_EQ(v->CaretLine, 3);
  EXPECT_EQ(v->CaretColumn, 5);
}

TEST_F(LinesViewerGuiTest, DragBelowTheViewAutoScrolls) {
  v->AutoScroll = true;
  // The auto-scroll interval is 100 while the pointer is inside the view and 33 once it is 45
  // pixels below it. The timer keeps scrolling after the move, so the QTRY checks wait for several
  // lines to pass while the selection end and the caret stay near the bottom of the screen.
  Press(v->CellPoint(2, 1));
  EXPECT_EQ(v->AutoScrollInterval(), 100);
  const int h = v->ClientHeight();
  Move(QPoint(40, h + 45), Qt::LeftButton);
  const std::int64_t top = v->TopLine;
  EXPECT_GT(top, 0);
  QTRY_COMPARE(v->AutoScrollInterval(), 33);
  QTRY_VERIFY(v->TopLine > top + 2);
  EXPECT_EQ(v->SelStart, (TLinePos{2, 1}));
  EXPECT_EQ(v->SelEnd.Line, v->CaretLine);
  EXPECT_GE(v->CaretLine, v->TopLine + v->LinesPerScreen - 2);
  Release(QPoint(40, h + 45));
  // Release stops the timer (interval 0) and ends mouse selection.
  EXPECT_EQ(v->AutoScrollInterval(), 0);
  EXPECT_FALSE(v->State & stMouseSelect);
}

TEST_F(LinesViewerGuiTest, AutoScrollIntervalFollowsTheDistanceButNeverSpins) {
  v->AutoScroll = true;
  Press(v->CellPoint(2, 50));
  const int w = v->ClientWidth(), h = v->ClientHeight();
  struct Case {
    QPoint at;
    int interval;
  };
  // The interval shrinks with the pointer's distance outside the view on any side: 45 pixels give
  // 33 and 70 give 25, while 5000 and 100000 pixels both give the floor of 10. Back inside, it
  // returns to 100.
  const Case cases[] = {
      {QPoint(w + 45, 100), 33}, {QPoint(-45, 100), 33},    {QPoint(100, -70), 25},
      {QPoint(100, 100), 100},   {QPoint(100, h + 5000), 10}, {QPoint(-100000, 10), 10},
  };
  for (const Case& c : cases) {
    Move(c.at, Qt::LeftButton);
    QTRY_COMPARE(v->AutoScrollInterval(), c.interval);
  }
  Release(QPoint(100, 100));
}

TEST_F(LinesViewerGuiTest, WheelScrollsByNotchesAndAddsUpFineSteps) {
  v->ScrollTo(50);
  Wheel(240);
  EXPECT_EQ(v->TopLine, 48);
  Wheel(-360);
  EXPECT_EQ(v->TopLine, 51);
  for (int i = 0; i < 7; ++i) Wheel(-15);
  EXPECT_EQ(v->TopLine, 51);
  Wheel(-15);
  EXPECT_EQ(v->TopLine, 52);
  // A turn the other way does not use up what was left of the last one.
  Wheel(-60);
  Wheel(60);
  Wheel(60);
  EXPECT_EQ(v->TopLine, 51);
  Wheel(120 * 100);
  EXPECT_EQ(v->TopLine, 0);
  Wheel(-120 * 1000);
  EXPECT_EQ(v->TopLine, v->LastLine - v->LinesPerScreen + 1);
}

TEST_F(LinesViewerGuiTest, DraggingTheLeftMarginMovesIt) {
  v->SetLeftMargin(20);
  // The margin edge is grabbed at x 20, where the cursor shows SplitHCursor. Dragging to 60 moves
  // LeftMargin with the pointer, and afterwards CellPoint still maps {3,2} to that caret position.
  Move(QPoint(20, 40), Qt::NoButton);
  EXPECT_TRUE(v->CursorState & crsOnMargin);
  EXPECT_EQ(vp()->cursor().shape(), Qt::SplitHCursor);
  Press(QPoint(20, 40));
  EXPECT_TRUE(v->State & stDragging);
  Move(QPoint(60, 40), Qt::LeftButton);
  EXPECT_EQ(v->LeftMargin, 60);
  Release(QPoint(60, 40));
  EXPECT_FALSE(v->State & stDragging);
  EXPECT_EQ(v->LeftMargin, 60);
  // The text follows: a click at the margin is column 0.
  Move(QPoint(100, 40), Qt::NoButton);
  EXPECT_EQ(vp()->cursor().shape(), Qt::IBeamCursor);
  Click(v->CellPoint(3, 2));
  EXPECT_EQ(Caret(), (TLinePos{3, 2}));
}

TEST_F(LinesViewerGuiTest, MarginsStayInsideTheView) {
  const int w = v->ClientWidth();
  // SetLeftMargin clamps to 0..ClientWidth-2 and SetRightMargin to 1..ClientWidth-1.
  v->SetLeftMargin(100000);
  EXPECT_EQ(v->LeftMargin, w - 2);
  v->SetLeftMargin(-5);
  EXPECT_EQ(v->LeftMargin, 0);
  v->SetRightMargin(0);
  EXPECT_EQ(v->RightMargin, 1);
  v->SetRightMargin(100000);
  EXPECT_EQ(v->RightMargin, w - 1);
}

// --- Geometry and scrolling --------------------------------------------------------

TEST_F(LinesViewerGuiTest, ResizeKeepsCaretAndSelectionAndShowsTheCaret) {
  CaretAt(3, 40);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  const TLinePos start = v->SelStart, end = v->SelEnd;
  ASSERT_EQ(start, (TLinePos{3, 40}));
  // The selection {3,40}..{3,42} survives shrinking the viewer, and the caret stays on screen. The
  // bar's page size is either LinesPerScreen or one less.
  v->setGeometry(0, 0, 300, 100);
  QApplication::processEvents();
  EXPECT_EQ(Caret(), (TLinePos{3, 42}));
  EXPECT_EQ(v->SelStart, start);
  EXPECT_EQ(v->SelEnd, end);
  EXPECT_GE(v->CaretLine, v->TopLine);
  EXPECT_LT(v->CaretLine, v->TopLine + v->LinesPerScreen);
  const int page = v->VertScrollBar.PageSize();
  EXPECT_TRUE(page == v->LinesPerScreen || page == v->LinesPerScreen - 1);

  // No room at all: still one line per screen; paging and the caret go on.
  v->setGeometry(0, 0, 300, 0);
  QApplication::processEvents();
  EXPECT_EQ(v->LinesPerScreen, 1);
  // With one line per screen, PageDown still moves one line (42 to 43) and keeps the caret on the
  // top line; two PageUps go back to 41.
  Key(Qt::Key_PageDown);
  EXPECT_EQ(v->CaretLine, 43);
  EXPECT_EQ(v->TopLine, 43);
  Key(Qt::Key_PageUp);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(v->CaretLine, 41);
  EXPECT_EQ(v->TopLine, 41);
}

TEST_F(LinesViewerGuiTest, PagingMovesTheCaretALineLessThanAScreen) {
  CaretAt(2, 5);
  // PageDown moves the caret LinesPerScreen-1 lines, so one line stays in view across the page; in
  // pmCaretConstant the caret also keeps its row on the screen.
  Key(Qt::Key_PageDown);
  EXPECT_EQ(Caret(), (TLinePos{2, 5 + v->LinesPerScreen - 1}));
  Key(Qt::Key_PageUp);
  EXPECT_EQ(Caret(), (TLinePos{2, 5}));

  v->PagingMode = pmCaretConstant;
  CaretAt(0, 5);
  const std::int64_t row = v->CaretLine - v->TopLine;
  Key(Qt::Key_PageDown);
  EXPECT_EQ(v->CaretLine, 5 + v->LinesPerScreen - 1);
  EXPECT_EQ(v->CaretLine - v->TopLine, row);
}

TEST_F(LinesViewerGuiTest, TheHorizontalViewFollowsTheCaret) {
  v->setGeometry(0, 0, 120, 200);
  QApplication::processEvents();
  ASSERT_TRUE(v->horizontalScrollBar()->isVisible());
  CaretAt(0, 1);
  Key(Qt::Key_End);
  const std::int64_t x = v->LeftMargin + v->CaretX - v->HorzOffset;
  EXPECT_GT(v->HorzOffset, 0);
  EXPECT_GE(x, 0);
  EXPECT_LT(x, v->ClientWidth());
  EXPECT_EQ(v->horizontalScrollBar()->value(), v->HorzOffset);
  Key(Qt::Key_Left);
  EXPECT_EQ(v->CaretX - v->HorzOffset, v->ClientWidth() - v->LeftMargin - 1 - cs);
  Key(Qt::Key_Home);
  EXPECT_EQ(v->HorzOffset, 0);
  // Dragging the horizontal bar scrolls by pixels.
  v->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // One single step on the bar is one character width, cs.
  EXPECT_EQ(v->HorzOffset, cs);
}

TEST_F(LinesViewerGuiTest, DisabledUpdatesHoldScrollingBack) {
  // While updates are off the scroll bar is inactive and ScrollTo leaves TopLine at 0; the same
  // call after EnableUpdates(true) scrolls the view and moves the bar.
  v->EnableUpdates(false);
  EXPECT_FALSE(v->PaintEnabled());
  EXPECT_FALSE(v->VertScrollBar.Active());
  v->ScrollTo(20);
  EXPECT_EQ(v->TopLine, 0);
  v->EnableUpdates(true);
  EXPECT_TRUE(v->VertScrollBar.Active());
  v->ScrollTo(20);
  EXPECT_EQ(v->TopLine, 20);
  EXPECT_EQ(v->verticalScrollBar()->value(), 20);
}

TEST_F(LinesViewerGuiTest, TheThumbReachesEveryLineOfAHugeDocument) {
  v->SetGeneratedLines(kTwo40);
  ASSERT_EQ(v->LastLine, kTwo40 - 1);
  QScrollBar* bar = v->verticalScrollBar();
  EXPECT_TRUE(bar->isVisible());
  // bottom is the top line of the last full page.
  const std::int64_t bottom = v->LastLine - v->VertScrollBar.PageSize() + 1;

  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(v->TopLine, bottom);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(v->TopLine, 0);

  // Dragging the thumb: the middle, then the very end.
  bar->setSliderDown(true);
  bar->setSliderPosition(bar->maximum() / 2);
  // While the thumb is dragged, each bar unit stands for Scale lines, 512 here, so the middle
  // position maps to maximum/2 times 512. The maximum position maps to the exact bottom rather
  // than to maximum times 512, and releasing the thumb keeps it there.
  EXPECT_EQ(v->VertScrollBar.Scale(), 512);
  EXPECT_EQ(v->TopLine, std::int64_t{bar->maximum() / 2} * 512);
  bar->setSliderPosition(bar->maximum());
  EXPECT_EQ(v->TopLine, bottom);
  bar->setSliderDown(false);
  EXPECT_EQ(v->TopLine, bottom);
  EXPECT_EQ(bar->value(), bar->maximum());

  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  // A single step from the bottom still moves exactly one line, not a whole scale unit.
  EXPECT_EQ(v->TopLine, bottom - 1);

  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(v->TopLine, 0);
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(v->CaretLine, kTwo40 - 1);
  // Ctrl+End reaches the last generated line; its text is "Line " plus its number, so the caret
  // column is the length of that string.
  EXPECT_EQ(v->CaretColumn, static_cast<std::int64_t>(("Line " + std::to_string(kTwo40 - 1)).size()));
  EXPECT_GE(v->CaretLine, v->TopLine);
  EXPECT_LT(v->CaretLine, v->TopLine + v->LinesPerScreen);
  SaveScreenshot(v, "lines-viewer-huge");
}

TEST_F(LinesViewerGuiTest, ScrollBarsFollowTheView) {
  QScrollBar* bar = v->verticalScrollBar();
  v->ScrollTo(30);
  EXPECT_EQ(bar->value(), 30);
  // A page step moves PageSize-1 lines. A wheel notch sent to the bar itself scrolls the view
  // down, and the bar's value follows TopLine.
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(v->TopLine, 30 + v->VertScrollBar.PageSize() - 1);
  // The wheel over the bar scrolls the view with it.
  const std::int64_t top = v->TopLine;
  QWheelEvent wheel(QPointF(5, 5), bar->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(bar, &wheel);
  EXPECT_GT(v->TopLine, top);
  EXPECT_EQ(bar->value(), v->TopLine);
  // Fewer lines than a screen: the bar goes and the view returns to the top.
  v->SetLines(SampleLines(5));
  QApplication::processEvents();
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(v->TopLine, 0);
}

// --- Busy mode ------------------------------------------------------------------------

TEST_F(LinesViewerGuiTest, BusyModeDoesNotNest) {
  // BeginBusy shows the wait cursor and refuses to nest, and EndBusy restores the I-beam and
  // refuses to run without a matching BeginBusy; both refusals throw EInternalError.
  v->BeginBusy(10);
  EXPECT_EQ(vp()->cursor().shape(), Qt::WaitCursor);
  try {
    v->BeginBusy(10);
    FAIL() << "nested busy mode";
  } catch (const EInternalError& e) {
    EXPECT_STREQ(e.what(), "Entering Busy Mode when already busy");
  }
  v->EndBusy();
  EXPECT_EQ(vp()->cursor().shape(), Qt::IBeamCursor);
  try {
    v->EndBusy();
    FAIL() << "busy mode left twice";
  } catch (const EInternalError& e) {
    EXPECT_STREQ(e.what(), "Exiting Busy State when not busy");
  }
}

TEST_F(LinesViewerGuiTest, CheckAbortAsksBeforeAbortingOnEsc) {
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  // progress records each OnProgressEvent call. OnAbortRequest is asked once for each Esc posted
  // before a CheckAbort, and the response always starts at 0; the test's own comments read the
  // answer 7 as No and 6 as Yes.
  v->OnProgressEvent = [&](TLinesViewer*, std::int64_t done, std::int64_t total, bool&) {
    progress.emplace_back(done, total);
  };
  std::vector<int> answers = {7, 6};
  int asked = 0;
  v->OnAbortRequest = [&](TLinesViewer*, int& response) {
    EXPECT_EQ(response, 0);
    response = answers[static_cast<std::size_t>(asked++)];
  };
  v->BeginBusy(100);
  bool timerRan = false;
  QTimer::singleShot(0, [&] { timerRan = true; });
  // CheckAbort runs pending events, so the zero-delay timer fires inside it.
  EXPECT_TRUE(v->CheckAbort(10));
  EXPECT_TRUE(timerRan);  // timers and painting go on
  QCoreApplication::postEvent(v, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  EXPECT_TRUE(v->CheckAbort(20));  // answered No
  QCoreApplication::postEvent(v, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  EXPECT_FALSE(v->CheckAbort(30));  // answered Yes
  EXPECT_EQ(asked, 2);
  v->EndBusy();
  // The first and last entries come from BeginBusy(100) and EndBusy; there is none for 30, the
  // call that aborted.
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {0, 100}, {10, 100}, {20, 100}, {100, 100}};
  EXPECT_EQ(progress, expected);

  // Without the event, Esc aborts; Cancel of the progress event aborts too.
  v->OnAbortRequest = nullptr;
  QCoreApplication::postEvent(v, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  // Without OnAbortRequest, Esc aborts directly, here even outside busy mode; a progress handler
  // that sets cancel aborts as well.
  EXPECT_FALSE(v->CheckAbort(0));
  v->OnProgressEvent = [](TLinesViewer*, std::int64_t, std::int64_t, bool& cancel) { cancel = true; };
  v->BeginBusy(5);
  EXPECT_FALSE(v->CheckAbort(1));
  v->EndBusy();
}

TEST_F(LinesViewerGuiTest, CheckAbortRefusesKeysAndClicksWithABeep) {
  CaretAt(0, 3);
  v->BeginBusy(0);
  QCoreApplication::postEvent(v, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
  const QPoint p = v->CellPoint(4, 6);
  QCoreApplication::postEvent(vp(), new QMouseEvent(QEvent::MouseButtonPress, p, vp()->mapToGlobal(p),
                                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  // While busy, CheckAbort swallows the Down key and the mouse press, with a kBeepSimple for each,
  // and the caret stays at {0,3}.
  EXPECT_TRUE(v->CheckAbort(0));
  v->EndBusy();
  EXPECT_EQ(Caret(), (TLinePos{0, 3}));
  EXPECT_EQ(v->Beeps, (std::vector<unsigned>{kBeepSimple, kBeepSimple}));
  // Afterwards keys work again.
  Key(Qt::Key_Down);
  EXPECT_EQ(v->CaretLine, 4);
}

TEST_F(LinesViewerGuiTest, ClosingOrDeletingDuringCheckAbortWaitsForTheOperation) {
  // Closing the window while the viewer is busy.
  v->BeginBusy(0);
  QTimer::singleShot(0, window.get(), [this] { window->close(); });
  // A close requested by a timer during CheckAbort is held back until EndBusy and carried out
  // after it. deleteLater on a parent tab is held in the same way: tab and viewer survive three
  // CheckAbort calls and go only after EndBusy, which the QPointers detect.
  EXPECT_TRUE(v->CheckAbort(0));
  EXPECT_TRUE(window->isVisible());
  v->EndBusy();
  QTRY_VERIFY(!window->isVisible());

  // Deleting a tab that holds a viewer while it is busy.
  QPointer<QWidget> tab = new QWidget;
  QPointer<TListViewer> inner = new TListViewer(tab);
  inner->SetLines(SampleLines(10));
  tab->show();
  inner->BeginBusy(0);
  QTimer::singleShot(0, tab, [tab] { tab->deleteLater(); });
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(inner->CheckAbort(i));
  ASSERT_FALSE(inner.isNull());
  ASSERT_FALSE(tab.isNull());
  inner->EndBusy();
  QTRY_VERIFY(tab.isNull());
  EXPECT_TRUE(inner.isNull());
}

// Counts requests to quit and keeps them from ending the test program.
class QuitCatcher : public QObject {
 public:
  int quits = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    // Returning true swallows the Quit event so the test program keeps running.
    if (e->type() != QEvent::Quit) return false;
    ++quits;
    return true;
  }
};

TEST_F(LinesViewerGuiTest, AQuitRequestAbortsAndIsRepeatedAfterTheOperation) {
  v->BeginBusy(0);
  QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
  // A posted Quit makes CheckAbort return false and is then held back: processEvents before
  // EndBusy delivers none, and exactly one Quit arrives after EndBusy.
  EXPECT_FALSE(v->CheckAbort(0));
  EXPECT_TRUE(window->isVisible());
  QuitCatcher catcher;
  qApp->installEventFilter(&catcher);
  QApplication::processEvents();
  EXPECT_EQ(catcher.quits, 0);
  v->EndBusy();
  QTRY_COMPARE(catcher.quits, 1);
  qApp->removeEventFilter(&catcher);
}

// --- Events and state ---------------------------------------------------------------------

TEST_F(LinesViewerGuiTest, StateChangesAreReportedWhileFocused) {
  std::vector<unsigned> states;
  // OnStateChange fires for each key that changes the state while the viewer has the focus; a flag
  // set after the focus moved to the line edit is not reported.
  v->OnStateChange = [&](TLinesViewer* s) { states.push_back(s->State); };
  Key(Qt::Key_Right, Qt::ShiftModifier);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_TRUE(states.back() & stSelection);
  Key(Qt::Key_Right);
  EXPECT_EQ(states.size(), 2u);
  other->setFocus();
  v->SetStateFlag(stSearchText, true);
  EXPECT_EQ(states.size(), 2u);
}

TEST_F(LinesViewerGuiTest, ClearResetsPositionsAndKeepsEditorFlags) {
  int before = 0, after = 0;
  v->OnBeforeClear = [&](TLinesViewer*) { ++before; };
  v->OnAfterClear = [&](TLinesViewer* s) {
    ++after;
    EXPECT_EQ(s->TopLine, 0);
  };
  v->ScrollTo(30);
  CaretAt(4, 35);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  v->SetStateFlag(stInsertOn | stCanPaste | stModified, true);
  v->Count = 0;  // the text is gone
  // Clear calls OnBeforeClear and OnAfterClear once each, with TopLine already 0 in the latter,
  // and resets the caret and the selection. Of the flags it keeps stInsertOn and stCanPaste, drops
  // stModified and the selection, and adds stEmpty because Count is 0.
  v->Clear();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(Caret(), (TLinePos{0, 0}));
  EXPECT_EQ(v->SelMode, smNone);
  EXPECT_EQ(v->LastLine, 0);
  EXPECT_EQ(v->State, stInsertOn | stCanPaste | stEmpty);
}

TEST_F(LinesViewerGuiTest, LineNumbersCountFromTheSectionOrWithoutFormFeeds) {
  int moved = 0;
  v->OnCaretMoved = [&](TLinesViewer*) { ++moved; };
  v->CaretLine = 150;
  v->CaretFormFeeds = 2;
  v->CaretSectionStart = 101;
  // 150 minus 2 form feeds is 148. In lnPageRelative the count starts at CaretSectionStart, so 150
  // - 101 = 49, and with LinesPerPage at 10 that wraps to 9; changing the mode fires OnCaretMoved
  // once.
  EXPECT_EQ(v->GetCaretLine(), 148);
  v->SetLineNumberMode(lnPageRelative);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(v->GetCaretLine(), 49);
  v->LinesPerPage = 10;
  EXPECT_EQ(v->GetCaretLine(), 9);
}

TEST_F(LinesViewerGuiTest, Screenshot) {
  // Saves pictures of a stream selection and of an Alt column block; the test checks nothing else,
  // hence SUCCEED.
  v->SetLeftMargin(12);
  CaretAt(4, 0);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  QApplication::processEvents();
  SaveScreenshot(v, "lines-viewer");
  // A column block in another picture.
  CaretAt(2, 5);
  for (int i = 0; i < 4; ++i) Key(Qt::Key_Down, Qt::AltModifier);
  for (int i = 0; i < 6; ++i) Key(Qt::Key_Right, Qt::AltModifier);
  QApplication::processEvents();
  SaveScreenshot(v, "lines-viewer-column");
  SUCCEED();
}

}  // namespace
