// The editor on a real window (offscreen): typing, the delete actions,
// paste, undo and redo, column blocks and dragging the selection.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <memory>

#include "controls/FileEditor.h"
#include "foundation/Prompts.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"

namespace {

class EditorGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(640, 420);
    e = new TFileEditor(window.get());
    e->setGeometry(0, 0, 640, 420);
    QFont f(QStringLiteral("Courier New"));
    f.setPointSize(10);
    e->setFont(f);
    e->BeepHook = [this](unsigned kind) { beeps.push_back(kind); };
    e->SetPrompts(&prompts);
    e->SetWrapMode(opNone);
    window->show();
    QApplication::setActiveWindow(window.get());
    e->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QApplication::processEvents();
  }
  void TearDown() override { QGuiApplication::clipboard()->clear(); }

  void Load(const std::string& text) {
    e->LoadStream(std::make_unique<TMemoryStream>(text));
    QApplication::processEvents();
  }
  std::string Text() {
    std::string s(static_cast<std::size_t>(e->GetTextSize()), '\0');
    e->Buffer()->ReadText(s.data(), e->GetTextSize(), 0);
    return s;
  }
  std::string Selected() {
    std::string s;
    e->Buffer()->ReadTextToMemory(s, e->Layout.SelEndOffset - e->Layout.SelStartOffset, e->Layout.SelStartOffset);
    return s;
  }
  void LayOutAll() {
    for (int i = 0; i < 100000 && !e->AppIdle(); ++i) {
    }
  }
  void CaretTo(std::int64_t line, std::int64_t column) {
    e->SetCaretPoint({column, line});
    e->ClearSelection({column, line});
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(e, key, mods); }
  // A column block from (column, line) to (column, line), as Alt and the
  // arrows make it.
  void SelectColumns(std::int64_t line0, std::int64_t col0, std::int64_t line1, std::int64_t col1) {
    CaretTo(line0, col0);
    e->Anchor = {col0, line0};
    e->SetSelection({col0, line0}, {col1, line1}, smColumn);
    e->SetCaretPoint({col1, line1});
  }
  // The client point of a character position.
  QPoint PointOf(std::int64_t line, std::int64_t column) {
    return QPoint(static_cast<int>(e->LeftMargin + column * e->CharSpacing + 1),
                  static_cast<int>((line - e->TopLine) * e->LineHeight + e->LineHeight / 2));
  }
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* vp = e->viewport();
    QTest::mouseMove(vp, from);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(vp, to);
    QTest::mouseRelease(vp, Qt::LeftButton, mods, to);
    QApplication::processEvents();
  }

  std::unique_ptr<QWidget> window;
  TFileEditor* e = nullptr;
  std::vector<unsigned> beeps;
  TScriptedPrompts prompts;
};

TEST_F(EditorGuiTest, TypingInsertAndOverwrite) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t line, column;
    bool insert;
    std::string expected;
  } cases[] = {
      {"insert", "abcd\r\nef", 0, 2, true, "abxcd\r\nef"},
      {"overwrite", "abcd\r\nef", 0, 2, false, "abxd\r\nef"},
      {"overwrite before CR LF inserts", "ab\r\ncd", 0, 2, false, "abx\r\ncd"},
      {"overwrite at the end inserts", "ab", 0, 2, false, "abx"},
      {"a lone CR is overwritten", "a\rb", 0, 1, false, "axb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.text);
    e->SetInsertOn(c.insert);
    CaretTo(c.line, c.column);
    QTest::keyClicks(e, "x");
    EXPECT_EQ(Text(), c.expected);
    EXPECT_EQ(e->GetCaretOffset(), c.column + 1);
    EXPECT_TRUE(e->State & stModified);
  }
}

TEST_F(EditorGuiTest, TypingInVirtualSpaceFillsBlanksFirst) {
  Load("ab\r\ncd");
  const int space = e->CharSpacing;
  const std::int64_t lineEnd = e->CaretLineWidth;
  e->SetCaretPos({lineEnd + 2 * space + space / 2, 0});
  // The caret is drawn where the character will go: after two blanks.
  EXPECT_EQ(e->CaretX, lineEnd + 2 * space);
  EXPECT_EQ(e->CaretTextColumn(), 4);
  QTest::keyClicks(e, "x");
  EXPECT_EQ(Text(), "ab  x\r\ncd");
  // Characters outside Windows-1252 become "?", accents stay single bytes.
  e->TypeText(QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD"));
  EXPECT_EQ(Text(), "ab  x\xE9\x80?\r\ncd");
}

TEST_F(EditorGuiTest, EnterBackspaceAndUndo) {
  Load("abcd");
  CaretTo(0, 2);
  Key(Qt::Key_Return);
  EXPECT_EQ(Text(), "ab\r\ncd");
  EXPECT_EQ(e->CaretLine, 1);
  EXPECT_EQ(e->CaretColumn, 0);
  EXPECT_EQ(e->LastLine, 1);
  // Backspace at column 0 removes the whole line end.
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Text(), "abcd");
  EXPECT_EQ(e->CaretLine, 0);
  EXPECT_EQ(e->CaretColumn, 2);
  EXPECT_EQ(e->LastLine, 0);

  // Undo puts the character back and the caret where it was before the key.
  Load("hello");
  CaretTo(0, 3);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Text(), "helo");
  EXPECT_EQ(e->GetCaretOffset(), 2);
  Key(Qt::Key_Backspace, Qt::AltModifier);  // UndoKey
  EXPECT_EQ(Text(), "hello");
  EXPECT_EQ(e->GetCaretOffset(), 3);
  EXPECT_TRUE(e->State & stCanRedo);
  Key(Qt::Key_R, Qt::ControlModifier);  // RedoKey
  EXPECT_EQ(Text(), "helo");

  // Backspace on line 0 column 0 beeps and changes nothing.
  CaretTo(0, 0);
  beeps.clear();
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Text(), "helo");
  EXPECT_EQ(beeps.size(), 1u);
}

TEST_F(EditorGuiTest, DeleteActions) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t line, column;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::string expected;
    bool beep;
  } cases[] = {
      {"delete a character", "abc", 0, 1, Qt::Key_Delete, Qt::NoModifier, "ac", false},
      {"delete a line end", "ab\r\ncd", 0, 2, Qt::Key_Delete, Qt::NoModifier, "abcd", false},
      {"delete at the end beeps", "ab\r\ncd", 1, 2, Qt::Key_Delete, Qt::NoModifier, "ab\r\ncd", true},
      {"delete line", "ab\r\ncd\r\nef", 1, 1, Qt::Key_Y, Qt::ControlModifier, "ab\r\nef", false},
      {"delete the last line keeps the line end", "ab\r\ncd", 1, 1, Qt::Key_Y, Qt::ControlModifier, "ab\r\n",
       false},
      {"delete a word", "foo bar_1 baz", 0, 5, Qt::Key_T, Qt::ControlModifier, "foo  baz", false},
      {"delete word on a space beeps", "foo bar", 0, 3, Qt::Key_T, Qt::ControlModifier, "foo bar", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.text);
    CaretTo(c.line, c.column);
    beeps.clear();
    Key(c.key, c.mods);
    EXPECT_EQ(Text(), c.expected);
    EXPECT_EQ(!beeps.empty(), c.beep);
    LayOutAll();
  }

  // Delete with the caret right of a line's end joins the next line
  // without blanks.
  Load("ab\r\ncd");
  e->SetCaretPos({e->CaretLineWidth + 3 * e->CharSpacing, 0});
  Key(Qt::Key_Delete);
  EXPECT_EQ(Text(), "abcd");

  // Delete to the line's end and from its start (QuickKey, then D or S).
  Load("abcdef\r\ngh");
  CaretTo(0, 2);
  Key(Qt::Key_Q, Qt::ControlModifier);
  Key(Qt::Key_D);
  EXPECT_EQ(Text(), "ab\r\ngh");
  Key(Qt::Key_Q, Qt::ControlModifier);
  Key(Qt::Key_S);
  EXPECT_EQ(Text(), "\r\ngh");
}

TEST_F(EditorGuiTest, WrappedContinuationBackspaceDeletesTheCharacterAbove) {
  e->SetWrapMode(opAbsoluteWrap);
  e->SetMaxLineLength(10);
  Load("aaaa bbbb cccc dddd");
  LayOutAll();
  ASSERT_GE(e->LastLine, 1);
  CaretTo(1, 0);
  const std::int64_t start = e->GetCaretOffset();
  ASSERT_GT(start, 0);
  Key(Qt::Key_Backspace);
  std::string expected = "aaaa bbbb cccc dddd";
  expected.erase(static_cast<std::size_t>(start - 1), 1);
  EXPECT_EQ(Text(), expected);
}

TEST_F(EditorGuiTest, PasteAndSelection) {
  Load("one two");
  CaretTo(0, 4);
  QGuiApplication::clipboard()->setText(QStringLiteral("big "));
  QApplication::processEvents();
  EXPECT_TRUE(e->State & stCanPaste);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text(), "one big two");
  EXPECT_EQ(Selected(), "big ");
  EXPECT_EQ(e->GetCaretOffset(), 8);
  // Typing replaces the selection; one undo step takes both back.
  QTest::keyClicks(e, "X");
  EXPECT_EQ(Text(), "one Xtwo");
  e->Undo();
  EXPECT_EQ(Text(), "one big two");
  EXPECT_EQ(Selected(), "big ");

  // Nothing to paste: "Clipboard is empty".
  QGuiApplication::clipboard()->clear();
  QApplication::processEvents();
  EXPECT_FALSE(e->State & stCanPaste);
  // The selection has gone first, as for any paste.
  EXPECT_THROW(e->PasteFromClipboard(), std::runtime_error);
  EXPECT_EQ(Text(), "one two");

  // A paste the read-only text refuses selects nothing and beeps.
  QGuiApplication::clipboard()->setText(QStringLiteral("zz"));
  int refused = 0;
  e->OnWriteProtect = [&](TLinesViewer*) { ++refused; };
  e->SetReadOnly(true);
  CaretTo(0, 0);
  beeps.clear();
  e->PasteFromClipboard();
  EXPECT_EQ(Text(), "one two");
  EXPECT_FALSE(e->State & stSelection);
  EXPECT_GE(refused, 1);
  EXPECT_FALSE(beeps.empty());
}

TEST_F(EditorGuiTest, CutAndPasteRoundTrips) {
  // A stream block with a NUL and an accent, cut and pasted back.
  const std::string text = std::string("ab\0c\xE9" "d\r\nxy", 10);
  Load(text);
  CaretTo(0, 1);
  e->Anchor = {1, 0};
  e->SetSelection({1, 0}, {5, 0}, smExtend);
  Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(Text(), "ad\r\nxy");
  EXPECT_TRUE(e->State & stCanPaste);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text(), text);

  // A column block over a tab: the bytes cut are the bytes pasted back.
  Load("a\tbcd\r\nefghij\r\nkl");
  LayOutAll();
  SelectColumns(0, 1, 1, 4);
  std::string copied;
  e->CopyColSelToMem(copied);
  const std::string before = Text();
  e->CutToClipboard();
  const std::string after = Text();
  EXPECT_EQ(before.size() - after.size() + 4, copied.size());  // each line's bytes and CR LF
  CaretTo(0, 1);
  e->PasteFromClipboard();
  EXPECT_EQ(Text(), before);

  // Where copying is forbidden the cut keys only beep.
  e->CopyAllowed = false;
  CaretTo(0, 0);
  e->SetSelection({0, 0}, {2, 0}, smExtend);
  beeps.clear();
  Key(Qt::Key_X, Qt::ControlModifier);
  Key(Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(Text(), before);
  EXPECT_EQ(beeps.size(), 2u);
}

TEST_F(EditorGuiTest, SetTextSelectsAllAndNeverPrepends) {
  Load("old");
  EXPECT_EQ(e->SetText("new text"), 1);
  EXPECT_EQ(Text(), "new text");
  EXPECT_EQ(Selected(), "new text");
  char buffer[32];
  EXPECT_EQ(e->GetText(buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "new text");

  // The owner keeps a modified text: the new text does not go in front of it.
  e->OnSaveModified = [](TLinesViewer*, TModalResult& r) { r = mrCancel; };
  e->SetModified(true);
  EXPECT_EQ(e->SetText("other"), 0);
  EXPECT_EQ(Text(), "new text");
}

TEST_F(EditorGuiTest, ColumnBlocks) {
  Load("abcdef\r\nab\r\nabcdef\r\n\x0c\r\nxyz");
  LayOutAll();
  // Delete: a line ending left of the block stays as it is.
  SelectColumns(0, 2, 2, 4);
  e->DeleteSelection();
  EXPECT_EQ(Text(), "abef\r\nab\r\nabef\r\n\x0c\r\nxyz");
  e->Undo();
  EXPECT_EQ(Text(), "abcdef\r\nab\r\nabcdef\r\n\x0c\r\nxyz");

  // Paste: the same column of successive lines, short lines padded, the
  // page break passed over, lines added at the end; no selection after.
  Load("abcdef\r\nab\r\n\x0cxyz");
  LayOutAll();
  auto* data = new QMimeData;
  data->setData(TBigEditor::ColumnClipMime(), QByteArray("11\r\n22\r\n33\r\n44\r\n", 16));
  QGuiApplication::clipboard()->setMimeData(data);
  CaretTo(0, 3);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text(), "abc11def\r\nab 22\r\n\x0cxyz33\r\n   44");
  EXPECT_FALSE(e->State & stSelection);
  testenv::SaveScreenshot(window.get(), "editor");
  LayOutAll();
  EXPECT_EQ(e->LastLine, 4);
  // One undo step.
  e->Undo();
  EXPECT_EQ(Text(), "abcdef\r\nab\r\n\x0cxyz");

  // The blanks that bring the caret to its column and a selection the paste
  // replaces go back in the same undo step as the block's lines.
  struct Case {
    const char* name;
    std::int64_t column, selectTo;
    std::string pasted;
  } cases[] = {
      {"caret right of the line's end", 4, -1, "ab  xy\r\ncd  zw"},
      {"over a selection", 0, 1, "xyb\r\nzwcd"},
  };
  for (const Case& pc : cases) {
    SCOPED_TRACE(pc.name);
    Load("ab\r\ncd");
    LayOutAll();
    CaretTo(0, pc.column);
    if (pc.selectTo >= 0) {
      e->Anchor = {pc.column, 0};
      e->SetSelection({pc.column, 0}, {pc.selectTo, 0}, smExtend);
    }
    auto* block = new QMimeData;
    block->setData(TBigEditor::ColumnClipMime(), QByteArray("xy\r\nzw\r\n"));
    QGuiApplication::clipboard()->setMimeData(block);
    e->PasteFromClipboard();
    EXPECT_EQ(Text(), pc.pasted);
    e->Undo();
    EXPECT_EQ(Text(), "ab\r\ncd");
    EXPECT_FALSE(e->State & stCanUndo);
  }

  // A block carries its length: bytes after a NUL survive.
  Load("ab\r\ncd");
  e->PasteColumnBlock(std::string("x\0y\r\nz", 6), 1);
  EXPECT_EQ(Text(), std::string("ax\0yb\r\nczd", 10));
}

TEST_F(EditorGuiTest, DragMovesOrCopiesTheSelection) {
  Load("hello world\r\nsecond line");
  LayOutAll();
  // Select "hello".
  CaretTo(0, 0);
  e->Anchor = {0, 0};
  e->SetSelection({0, 0}, {5, 0}, smExtend);
  // Released inside itself: a click, nothing moves.
  Drag(PointOf(0, 1), PointOf(0, 3));
  EXPECT_EQ(Text(), "hello world\r\nsecond line");
  EXPECT_FALSE(e->State & stSelection);

  // Moved after "world": the text between shifts left.
  CaretTo(0, 0);
  e->SetSelection({0, 0}, {5, 0}, smExtend);
  Drag(PointOf(0, 1), PointOf(0, 11));
  EXPECT_EQ(Text(), " worldhello\r\nsecond line");
  EXPECT_EQ(Selected(), "hello");
  e->Undo();
  EXPECT_EQ(Text(), "hello world\r\nsecond line");

  // With Ctrl it is copied.
  CaretTo(0, 0);
  e->SetSelection({0, 0}, {5, 0}, smExtend);
  Drag(PointOf(0, 1), PointOf(1, 6), Qt::ControlModifier);
  EXPECT_EQ(Text(), "hello world\r\nsecondhello line");
  // Where copying is forbidden, Ctrl moves instead.
  e->Undo();
  e->CopyAllowed = false;
  CaretTo(0, 0);
  e->SetSelection({0, 0}, {5, 0}, smExtend);
  Drag(PointOf(0, 1), PointOf(1, 6), Qt::ControlModifier);
  EXPECT_EQ(Text(), " world\r\nsecondhello line");
  beeps.clear();
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_FALSE(beeps.empty());
}

TEST_F(EditorGuiTest, ColumnDropMovesTheBlockInOneStep) {
  Load("ab12cdef\r\nab34cdef\r\nabcdefgh");
  LayOutAll();
  SelectColumns(0, 2, 1, 4);
  // Dropped right of itself on one of its own lines.
  Drag(PointOf(0, 3), PointOf(0, 7));
  EXPECT_EQ(Text(), "abcde12f\r\nabcde34f\r\nabcdefgh");
  EXPECT_EQ(e->SelMode, smColumn);
  EXPECT_TRUE(e->State & stSelection);
  e->Undo();
  EXPECT_EQ(Text(), "ab12cdef\r\nab34cdef\r\nabcdefgh");
}

}  // namespace
