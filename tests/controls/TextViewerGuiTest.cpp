// The text viewer on a real window (offscreen): files read in place, wrap
// modes, resizing, the idle layout, far jumps in huge files, bytes that are
// no text, a source that changes underneath, and pictures of the view.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <memory>

#include "controls/FileView.h"
#include "controls/FileViewCanvas.h"
#include "foundation/Prompts.h"
#include "tests/controls/LinesViewerTestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

std::string Lines(int count, const std::string& prefix = "Line ") {
  std::string s;
  for (int i = 0; i < count; ++i) s += prefix + std::to_string(i) + "\r\n";
  return s;
}

// Words enough to wrap several times at any width.
std::string Paragraph(int words) {
  std::string s;
  for (int i = 0; i < words; ++i) s += (i ? " " : "") + std::string("word") + std::to_string(i);
  return s;
}

class TextViewerGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(640, 420);
    v = new TTextViewer(window.get());
    v->setGeometry(0, 0, 640, 420);
    QFont f(QStringLiteral("Courier New"));
    f.setPointSize(10);
    v->setFont(f);
    v->BeepHook = [this](unsigned kind) { beeps.push_back(kind); };
    v->SetPrompts(&prompts);
    window->show();
    QApplication::setActiveWindow(window.get());
    v->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QApplication::processEvents();
    dir = testenv::MakeDir("text-viewer");
  }

  // Shows text from a file read in place.
  fs::path Load(const std::string& text, const std::string& name = "report.txt") {
    const fs::path file = dir / name;
    testenv::WriteFile(file, text);
    v->LoadFromStream(std::make_unique<TFileStream>(file.string()));
    QApplication::processEvents();
    return file;
  }
  void LayOutAll() {
    for (int i = 0; i < 100000 && !v->AppIdle(); ++i) {
    }
    ASSERT_TRUE(v->LayoutComplete());
    ASSERT_FALSE(v->Estimated());
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(v, key, mods); }
  // The bytes of the caret's display line.
  std::string CaretLineText() {
    std::string s(static_cast<std::size_t>(v->CaretLineLength), '\0');
    v->Buffer()->ReadText(s.data(), v->CaretLineLength, v->Layout.CaretLineStart);
    return s;
  }
  void ExpectCaretOnScreen() {
    EXPECT_GE(v->CaretLine, v->TopLine);
    EXPECT_LT(v->CaretLine, v->TopLine + v->LinesPerScreen);
  }

  std::unique_ptr<QWidget> window;
  TTextViewer* v = nullptr;
  TScriptedPrompts prompts{{}, mrOk};
  std::vector<unsigned> beeps;
  fs::path dir;
};

TEST_F(TextViewerGuiTest, WrapModesBreakLinesAtTheirWidths) {
  const std::string paragraph = Paragraph(200);
  std::string tabs;
  for (int i = 0; i < 40; ++i) tabs += "t\t";
  Load(paragraph + "\r\n" + tabs + "\r\nend");
  int changes = 0;
  v->OnWrapModeChange = [&](TLinesViewer*) { ++changes; };
  const int cs = v->CharSpacing;

  struct Case {
    TWrapModes mode;
    int maxLineLength;
    std::int64_t width;  // widest a display line may be; 0: not wrapped
  };
  const std::int64_t screen = v->ClientWidth() - 1;
  for (const Case& c : {Case{opNone, 0, 0}, Case{opWrapScreenWidth, 0, screen}, Case{opAbsoluteWrap, 80, 80 * cs},
                        Case{opPrinter, 0, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    v->SetMaxLineLength(c.maxLineLength);
    changes = 0;
    v->SetWrapMode(c.mode);
    EXPECT_GE(changes, 1);
    LayOutAll();
    std::int64_t width = 0, length = 0;
    v->GetLineMetrics(0, width, length);
    if (c.width == 0) {
      // The paragraph is one line, the view scrolls sideways.
      EXPECT_EQ(length, static_cast<std::int64_t>(paragraph.size()));
      EXPECT_EQ(v->LastLine, 2);
      EXPECT_GT(v->HorzScrollBar.Limit(), v->ClientWidth());
      continue;
    }
    EXPECT_GT(v->LastLine, 4);
    for (std::int64_t line = 0; line < v->LastLine; ++line) {
      v->GetLineMetrics(line, width, length);
      // A space at the end may hang past the width.
      v->Layout.GotoLineCursor(line, false);
      if (length > 0 && v->Buffer()->ByteAt(v->Layout.Cur.Start + length - 1) == ' ') width -= cs;
      EXPECT_LE(width, c.width) << "line " << line;
    }
    if (c.mode == opAbsoluteWrap) {
      // 80 average widths, not 80 bytes: tab stops are eight wide.
      std::int64_t line = 0;
      for (; line < v->LastLine; ++line) {
        v->GetLineMetrics(line, width, length);
        v->Layout.GotoLineCursor(line, false);
        if (v->Buffer()->ByteAt(v->Layout.Cur.Start) == 't') break;
      }
      EXPECT_EQ(length, 20);
      EXPECT_EQ(width, 80 * cs);
    }
  }
}

TEST_F(TextViewerGuiTest, WrapChangesAndResizesKeepCaretAndSelectionOnTheirBytes) {
  Load(Lines(30) + Paragraph(400) + "\r\n" + Lines(30, "After "));
  const std::int64_t caret = 30 * 9 + 1234;
  v->SetCaretOffset(caret, false);
  v->ClearSelection(TLinePos{v->CaretColumn, v->CaretLine});
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Down, Qt::ShiftModifier);
  const std::int64_t selStart = v->Layout.SelStartOffset, selEnd = v->Layout.SelEndOffset;
  const std::int64_t caretNow = v->GetCaretOffset();
  ASSERT_EQ(selStart, caret);
  ASSERT_GT(selEnd, selStart);

  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(v->GetCaretOffset(), caretNow);
    EXPECT_EQ(v->Layout.SelStartOffset, selStart);
    EXPECT_EQ(v->Layout.SelEndOffset, selEnd);
    EXPECT_EQ(v->SelMode, smExtend);
    EXPECT_EQ(v->PositionToOffset(v->SelStart), selStart);
    EXPECT_EQ(v->PositionToOffset(v->SelEnd), selEnd);
    ExpectCaretOnScreen();
  };
  v->resize(400, 300);
  QApplication::processEvents();
  check("narrower");
  LayOutAll();
  check("laid out");
  v->SetWrapMode(opNone);
  check("no wrap");
  v->SetWrapMode(opWrapScreenWidth);
  v->resize(620, 380);
  QApplication::processEvents();
  check("wider again");
}

TEST_F(TextViewerGuiTest, TheLayoutRunsInIdleTimeAndSettles) {
  std::string text;
  for (int page = 0; page < 40; ++page) text += (page ? "\f" : "") + Lines(66, "P" + std::to_string(page) + " ");
  int moved = 0;
  v->OnCaretMoved = [&](TLinesViewer*) { ++moved; };
  v->SetAutoIdle(true);
  Load(text);
  QTRY_VERIFY_WITH_TIMEOUT(v->LayoutComplete() && !v->Estimated(), 10000);
  EXPECT_EQ(v->PageCount, 40);
  EXPECT_EQ(v->LastLine, 40 * 66 + 39);
  EXPECT_GT(moved, 0);  // the status line learns the final numbers
  EXPECT_TRUE(v->AppIdle());

  // Ctrl+End while laid out: exact numbers; Ctrl+Home and a page lower.
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(v->CaretLine, v->LastLine);
  EXPECT_EQ(v->CaretPage, 40);
  EXPECT_EQ(v->GetCaretLine(), 40 * 66 - 0);  // form-feed rows are not counted
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(v->CaretLine, 0);
  EXPECT_EQ(v->GetPageStart(3), 66 + 67);
  EXPECT_EQ(v->GetPageOfLine(66 + 66), 2);
}

TEST_F(TextViewerGuiTest, AFileIsReadInPlaceAndOutlivesItsName) {
  const std::string text = Lines(20000);
  const fs::path file = Load(text);
  // The text is not copied: the store reads the open file.
  auto* store = dynamic_cast<TTextStream*>(v->Buffer());
  ASSERT_NE(store, nullptr);
  EXPECT_NE(dynamic_cast<TFileStream*>(store->Stream()), nullptr);
  fs::remove(file);
  Key(Qt::Key_End, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(CaretLineText(), "");  // the empty line after the last break
  Key(Qt::Key_Up);
  EXPECT_EQ(CaretLineText(), "Line 19999");
  EXPECT_TRUE(prompts.asked.empty());
  // Scrolled as far as it goes: the rows below the last line are empty.
  v->ScrollTo(v->LastLine);
  const QImage shot = v->viewport()->grab().toImage();
  const QRgb blank = v->viewport()->palette().color(QPalette::Base).rgb();
  const int below = static_cast<int>(v->LastLine - v->TopLine + 1) * v->LineHeight;
  ASSERT_LT(below, shot.height());
  for (int y = below; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) ASSERT_EQ(shot.pixel(x, y), blank) << x << "," << y;
  char head[8];
  EXPECT_EQ(v->GetText(head, sizeof head), 7);
  EXPECT_STREQ(head, "Line 0\r");
  EXPECT_EQ(v->GetTextLength(), static_cast<std::int64_t>(text.size()));
}

TEST_F(TextViewerGuiTest, ASourceChangedUnderneathShowsTheStoresErrorOnce) {
  // Larger than the store's read cache, so that the end is read later.
  const fs::path file = Load(Lines(100000));
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "more\r\n", 6), 6);
    ::close(fd);
  }
  Key(Qt::Key_End, Qt::ControlModifier);
  v->viewport()->repaint();
  for (int i = 0; i < 5; ++i) {
    v->viewport()->repaint();
    QApplication::processEvents();
  }
  QTRY_COMPARE(prompts.asked.size(), std::size_t{1});
  EXPECT_NE(prompts.asked[0].Msg.find("was changed by another program"), std::string::npos);
  EXPECT_EQ(prompts.asked[0].Type, mtError);
  v->ScrollTo(50);
  v->viewport()->repaint();
  QApplication::processEvents();
  EXPECT_EQ(prompts.asked.size(), 1u);
}

TEST_F(TextViewerGuiTest, ASparseFiveGigabyteFileReachesItsMiddleAndEndAtOnce) {
  const fs::path file = dir / "huge.prn";
  const std::int64_t size = 5 * kGiB;
  const std::string tail = "\r\nthe last line";
  {
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    const std::string middle = "\r\nin the middle\r\n";
    ASSERT_EQ(::pwrite(fd, middle.data(), middle.size(), size / 2), static_cast<ssize_t>(middle.size()));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<std::int64_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  v->LoadFromStream(std::make_unique<TFileStream>(file.string()));
  v->viewport()->repaint();
  EXPECT_GT(v->LastLine, 1000000);  // estimated

  // The thumb to the middle: the rows show the bytes there.
  QScrollBar* bar = v->verticalScrollBar();
  bar->setSliderDown(true);
  bar->setSliderPosition(bar->maximum() / 2);
  bar->setSliderDown(false);
  v->viewport()->repaint();
  EXPECT_TRUE(v->Estimated());
  EXPECT_LT(std::llabs(v->Layout.TopLineStart - size / 2), 4 * kMiB);
  EXPECT_LT(v->Layout.LayoutPos(), 64 * kMiB);  // nothing was laid out on the way

  // Ctrl+End: the last line.
  Key(Qt::Key_End, Qt::ControlModifier);
  v->viewport()->repaint();
  EXPECT_EQ(CaretLineText(), "the last line");
  EXPECT_EQ(v->CaretLine, v->LastLine);
  EXPECT_LT(v->Layout.LayoutPos(), 64 * kMiB);
  // And up to the text in the middle by the offset.
  v->SetCaretOffset(size / 2 + 2, true);
  EXPECT_EQ(CaretLineText(), "in the middle");
  EXPECT_TRUE(prompts.asked.empty());
  fs::remove(file);
}

TEST_F(TextViewerGuiTest, BytesThatAreNoTextTakeACellAndTheCaretFollowsTheGlyphs) {
  const std::string line("A\0B\x01\x81\x7f" "C\rD\xe9\t|", 12);
  Load(line + "\r\n" + std::string(3 * kMiB, 'x') + "\r" + std::string(5000, 'y') + "\nlast");
  v->SetWrapMode(opNone);
  const int cs = v->CharSpacing;
  for (int b : {0, 1, 0x81, 0x7f, 13, 0xe9})
    EXPECT_EQ(v->Buffer()->ScreenWidths()[b], cs) << int(b);
  EXPECT_TRUE(TQtTextCanvas::IsMarkByte(0));
  EXPECT_TRUE(TQtTextCanvas::IsMarkByte(0x81));
  EXPECT_FALSE(TQtTextCanvas::IsMarkByte(0xe9));
  // A click in a cell puts the caret on the nearer edge of it.
  for (int column : {1, 3, 4, 7, 9}) {
    const QPoint p(column * cs + cs / 4, v->LineHeight / 2);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_EQ(v->CaretColumn, column);
    EXPECT_EQ(v->CaretX, column * cs);
  }
  // The tab reaches the next stop; End stands after the bar.
  Key(Qt::Key_End);
  EXPECT_EQ(v->CaretColumn, 12);
  EXPECT_EQ(v->CaretX, 16 * cs + cs);
  // Points for the editor: inside the text a byte, past it the line's end
  // and the spaces up to the point.
  std::int64_t spaces = -1;
  EXPECT_EQ(v->PointToOffset({4 * cs, 0}, spaces), 4);
  EXPECT_EQ(spaces, 0);
  EXPECT_EQ(v->PointToOffset({12 * cs, 0}, spaces), 10);  // inside the tab
  EXPECT_EQ(v->PointToOffset({20 * cs + cs / 2, 0}, spaces), 12);
  EXPECT_EQ(spaces, 3);

  // The megabyte lines: the end of a display line cut from the long line,
  // in view.
  Key(Qt::Key_Down);
  Key(Qt::Key_End);
  EXPECT_GT(v->CaretLineLength, kMiB);
  EXPECT_EQ(v->CaretColumn, v->CaretLineLength);
  EXPECT_GT(v->HorzOffset, 0);
  EXPECT_LT(v->CaretX - v->HorzOffset, v->ClientWidth());
  v->viewport()->repaint();
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(CaretLineText(), "last");
  Key(Qt::Key_Up);
  EXPECT_NE(CaretLineText().find("x\ryyy"), std::string::npos);
  EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(TextViewerGuiTest, Screenshots) {
  std::string text = "Quarterly sales report\r\nRegion   Units   Value\r\n";
  for (int i = 0; i < 9; ++i)
    text += "North-" + std::to_string(i) + "   " + std::to_string(100 + i * 7) + "   " + std::to_string(2500 + i * 130) +
            ".00\r\n";
  text += std::string("Bytes: A\0B\x01\x81 end\r\n", 18);
  text += "\fPage two begins after the form feed\r\n";
  for (int i = 0; i < 12; ++i) text += "Detail line " + std::to_string(i) + " of the second page\r\n";
  v->LinesPerPage = 8;
  v->SetShowLineBreaks(true);
  Load(text);
  LayOutAll();
  EXPECT_EQ(v->Layout.HardBreaks, (std::deque<std::int64_t>{12}));
  // A stream selection from the second line into the fifth.
  v->SetCaretPoint({9, 1});
  v->ClearSelection({9, 1});
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Down, Qt::ShiftModifier);
  for (int i = 0; i < 5; ++i) Key(Qt::Key_Right, Qt::ShiftModifier);
  QApplication::processEvents();
  SaveScreenshot(v, "text-viewer");

  v->SetShowLineBreaks(false);
  v->SetCaretPoint({6, 2});
  v->ClearSelection({6, 2});
  for (int i = 0; i < 7; ++i) Key(Qt::Key_Down, Qt::AltModifier);
  for (int i = 0; i < 8; ++i) Key(Qt::Key_Right, Qt::AltModifier);
  QApplication::processEvents();
  EXPECT_EQ(v->SelMode, smColumn);
  SaveScreenshot(v, "text-viewer-column");
}

}  // namespace
