// The text viewer's selection as bytes: stream and column blocks on the
// clipboard, words, the fourth click, bookmarks and going to a line.

#include <QClipboard>
#include <QMimeData>

#include "controls/textstore/AnsiText.h"
#include "tests/controls/TextViewerTestSupport.h"

namespace {

using namespace std::string_literals;

class TextViewerSelectGuiTest : public TextViewerFixture {
 protected:
  static const QMimeData* Clip() { return QGuiApplication::clipboard()->mimeData(); }
  static std::string ClipBytes() {
    std::string bytes;
    EXPECT_TRUE(QStringToAnsi(Clip()->text(), bytes));
    return bytes;
  }
};

TEST_F(TextViewerSelectGuiTest, StreamSelectionRoundTripsThroughTheClipboard) {
  // NUL, accents, an undefined byte, a form feed and line ends.
  const std::string text = "ab\0c\xE9\xE8 \x81z\r\nnext \xFF line\fpage\r\nend"s;
  Load(text);
  SelectBytes(1, static_cast<std::int64_t>(text.size()) - 2);
  const std::string want = text.substr(1, text.size() - 3);
  EXPECT_EQ(v->GetSelSize(), static_cast<std::int64_t>(want.size()));
  EXPECT_EQ(SelText(), want);
  v->CopyToClipboard();
  EXPECT_EQ(ClipBytes(), want);
  EXPECT_EQ(Clip()->text().mid(2, 3), QStringLiteral("c\u00E9\u00E8"));
  EXPECT_FALSE(Clip()->hasFormat(QString::fromLatin1(TLinesViewer::ColumnClipMimeType)));
  EXPECT_EQ(v->State & stBusy, 0u);

  // No selection: nothing; too large: refused, the clipboard stays.
  v->ClearSelection({0, 0});
  EXPECT_EQ(SelText(), "");
  SelectBytes(0, 4);
  v->ClipboardLimit = 3;
  try {
    v->CopyToClipboard();
    ADD_FAILURE() << "copied past the limit";
  } catch (const EUserError& e) {
    EXPECT_NE(std::string(e.what()).find("save the selection"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ClipBytes(), want);
  EXPECT_EQ(v->State & stBusy, 0u);
}

TEST_F(TextViewerSelectGuiTest, ColumnBlocksCopyTheBytesBetweenTheirEdges) {
  // Courier: every byte is one width, so columns are byte positions.
  Load("0123456789\r\nab\0d\xE9\xE8gh\r\nxy\r\n\r\nABCDEFGHIJ"s);
  v->SetSelection({2, 0}, {6, 4}, smColumn);
  EXPECT_EQ(v->BlockLeftX, 2 * v->CharSpacing);
  EXPECT_EQ(v->BlockRightX, 6 * v->CharSpacing);
  const std::string want = "2345\r\n\0d\xE9\xE8\r\n\r\n\r\nCDEF\r\n"s;
  EXPECT_EQ(v->GetSelSize(), static_cast<std::int64_t>(want.size()));
  EXPECT_EQ(SelText(), want);
  v->CopyToClipboard();
  const QByteArray column = Clip()->data(QString::fromLatin1(TLinesViewer::ColumnClipMimeType));
  EXPECT_EQ(std::string(column.constData(), static_cast<std::size_t>(column.size())), want);
  EXPECT_EQ(ClipBytes(), want);

  // From column 0 over lines shorter than the block: each whole line.
  v->SetSelection({0, 1}, {9, 3}, smColumn);
  EXPECT_EQ(SelText(), "ab\0d\xE9\xE8gh\r\nxy\r\n\r\n"s);
  // A stream selection is no column block.
  SelectBytes(0, 3);
  std::string block;
  EXPECT_THROW(v->CopyColSelToMem(block), EInternalError);
}

TEST_F(TextViewerSelectGuiTest, WordsLinesAndTheFourthClick) {
  v->SetWrapMode(opWrapScreenWidth);
  std::string paragraph;
  for (int i = 0; i < 60; ++i) paragraph += "w\xE9rd" + std::to_string(i) + " ";
  const std::string text = "first_word, x\r\n" + paragraph + "\r\nlast";
  Load(text);
  LayOutAll();
  struct Case {
    std::int64_t caret;
    std::string word;
  };
  for (const Case& c : {Case{0, "first_word"}, Case{5, "first_word"}, Case{10, "first_word"}, Case{12, "x"},
                        Case{16, "w\xE9rd0"}}) {
    SCOPED_TRACE(c.caret);
    v->SetCaretOffset(c.caret);
    std::string word;
    v->GetWordAtCaret(word);
    EXPECT_EQ(word, c.word);
  }
  // Between words: the search string stands in.
  v->SearchString = "sought";
  v->SetCaretOffset(11);
  std::string word;
  v->GetWordAtCaret(word);
  EXPECT_EQ(word, "sought");
  TLinePos q;
  v->NextWordStart(v->OffsetToPos(0), q);
  EXPECT_EQ(v->PositionToOffset(q), 10);  // after the word; the comma is no space
  v->NextWordStart(v->OffsetToPos(11), q);
  EXPECT_EQ(v->PositionToOffset(q), 12);

  std::string line;
  v->GetLineText(5, line, 6, 0);
  EXPECT_EQ(line, "word,");
  v->GetLineText(100, line, 11, 0);
  EXPECT_EQ(line, " x");

  // The fourth click selects the whole wrapped paragraph with its line end.
  ASSERT_GT(v->LastLine, 4);
  v->SetCaretOffset(15 + 200);
  const std::int64_t caretLine = v->CaretLine;
  ASSERT_GT(caretLine, 1);
  v->ClickState = 3;
  v->MouseUp(Qt::LeftButton, 0, 10, 10);
  EXPECT_EQ(v->SelMode, smExtend);
  EXPECT_EQ(v->SelStartOffset(), 15);
  EXPECT_EQ(v->SelEndOffset(), static_cast<std::int64_t>(15 + paragraph.size() + 2));
}

TEST_F(TextViewerSelectGuiTest, BookmarksAndGotoLine) {
  // Nothing to go to in an empty text.
  const int none = v->AddBookmark();
  v->GotoBookmark(none);
  EXPECT_EQ(v->GetCaretOffset(), 0);

  std::string text = "\f";
  for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + (i % 50 == 0 ? "\r\n\f" : "\r\n");
  Load(text);
  LayOutAll();
  // Text lines count from 1 without the form-feed lines.
  struct Case {
    std::int64_t line;
    std::string shown;
  };
  for (const Case& c : {Case{1, "line 1"}, Case{50, "line 50"}, Case{51, "line 51"}, Case{200, "line 200"},
                        Case{0, ""}, Case{-5, ""}}) {
    SCOPED_TRACE(c.line);
    v->GotoLine(c.line);
    std::string shown;
    v->GetLineText(100, shown, 0, v->CaretLine);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(v->CaretColumn, 0);
    EXPECT_EQ(v->State & stGotoLine, 0u);
  }

  v->GotoLine(120);
  const std::int64_t mark = v->GetCaretOffset();
  const int handle = v->AddBookmark();
  v->GotoLine(3);
  v->GotoBookmark(handle);
  EXPECT_EQ(v->GetCaretOffset(), mark);
  EXPECT_GE(v->CaretLine, v->TopLine);
  EXPECT_LT(v->CaretLine, v->TopLine + v->LinesPerScreen);
  v->FreeBookmark(handle);
  beeps.clear();
  v->GotoBookmark(handle);
  EXPECT_EQ(beeps, std::vector<unsigned>{kBeepDefault});
  EXPECT_EQ(v->GetCaretOffset(), mark);
}

}  // namespace
