// The text preview: picks into the profile editor by button and by drag,
// what a selection that does not fit gets, dragging from the text, plain
// text only, Find, and the window's font and place kept between runs.

#include "viewer-dialogs/Preview1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QMimeData>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <filesystem>

#include "foundation/Prompts.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/Registry.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "viewer-dialogs/PDFProfileOptions1.h"

namespace {

// Ten numbered lines of 40 characters.
std::string Report() {
  std::string text;
  for (int line = 1; line <= 10; ++line) {
    std::string row = "L" + std::to_string(line) + " ";
    row.resize(10, '-');
    row += "ABCDEFGHIJ";
    row.resize(40, '.');
    text += row + "\r\n";
    if (line == 6) text += "\f";
  }
  return text;
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    base = testenv::MakeDir("preview-" + std::to_string(++run_));
    editor = std::make_unique<TPDFProfileOptions>(base.string() + "/");
    editor->SetPrompts(&prompts);
    preview = editor->Preview;
    preview->SetPrompts(&prompts);
    preview->LoadReportText(Report());
    preview->ShowPreview();
  }

  // Selects Length characters from Column (1-based) of Line (1-based);
  // right to left when Backwards.
  void Select(int Line, int Column, int Length, bool Backwards = false) {
    const QTextBlock block = preview->PreviewEditor->document()->findBlockByNumber(Line - 1);
    QTextCursor c(block);
    const int from = block.position() + Column - 1;
    c.setPosition(Backwards ? from + Length : from);
    c.setPosition(Backwards ? from : from + Length, QTextCursor::KeepAnchor);
    preview->PreviewEditor->setTextCursor(c);
  }

  // Delivers a drop of Data on Target as the window system does.
  static bool Drop(QWidget* Target, const QMimeData& Data) {
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &drop);
    return drop.isAccepted();
  }

  static inline int run_ = 0;
  std::filesystem::path base;
  TScriptedPrompts prompts{{}, mrOk};
  std::unique_ptr<TPDFProfileOptions> editor;
  TPreview* preview = nullptr;
};

TEST_F(PreviewTest, PicksGiveColumnLengthAndLineOffset) {
  // Characters 11-20 of line 5 as the anchor.
  Select(5, 11, 10);
  EXPECT_EQ(preview->StatusText(), "Ln:     5 Col:    21");
  ASSERT_TRUE(preview->KeyAnchorBtn->isEnabled());
  preview->KeyAnchorBtn->trigger();
  EXPECT_EQ(editor->PageControl->currentWidget(), editor->BookMarksPage);
  EXPECT_EQ(editor->AnchorTextEdt->text(), "ABCDEFGHIJ");
  EXPECT_EQ(editor->AnchorColumnEdt->value(), 11);
  EXPECT_EQ(editor->AnchorLengthEdt->value(), 10);
  EXPECT_EQ(preview->AnchorLine, 4);

  struct Case {
    int Line, Column, Length;
    bool Backwards;
    int Offset;
  } cases[] = {
      {8, 3, 5, false, 3},   // below the anchor
      {2, 1, 2, false, -3},  // above it
      {8, 3, 5, true, 3},    // made right to left: the same column
      {7, 11, 4, false, 2},  // the page's form feed is no column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    Select(c.Line, c.Column, c.Length, c.Backwards);
    preview->KeyTextBtn->trigger();
    EXPECT_EQ(editor->TextColumnEdt->value(), c.Column);
    EXPECT_EQ(editor->TextLengthEdt->value(), c.Length);
    EXPECT_EQ(editor->TextOffsetEdt->value(), c.Offset);
  }

  // No selection: the pick buttons are off.
  preview->Deselect1->trigger();
  EXPECT_FALSE(preview->KeyAnchorBtn->isEnabled());
  EXPECT_FALSE(preview->CopyBtn->isEnabled());
  EXPECT_TRUE(preview->FindBtn->isEnabled());
  preview->resize(483, 289);
  QTest::qWait(10);
  EXPECT_FALSE(testenv::SaveScreenshot(preview, "preview").isEmpty());
}

TEST_F(PreviewTest, SelectionsThatDoNotFitAreRefusedWithTheReason) {
  Select(5, 11, 10);
  preview->KeyAnchorBtn->trigger();
  // Across a line end.
  Select(3, 30, 20);
  preview->KeyAnchorBtn->trigger();
  EXPECT_EQ(editor->AnchorTextEdt->text(), "ABCDEFGHIJ");
  EXPECT_NE(preview->StatusText().find("end of a line"), std::string::npos);
  // Longer than the anchor's field.
  std::string wide(200, 'W');
  preview->LoadReportText(wide + "\r\n");
  Select(1, 1, 140);
  preview->KeyAnchorBtn->trigger();
  EXPECT_EQ(editor->AnchorLengthEdt->value(), 10);
  EXPECT_NE(preview->StatusText().find("at most 132"), std::string::npos);
  // The key text's length field takes it.
  preview->KeyTextBtn->trigger();
  EXPECT_EQ(editor->TextLengthEdt->value(), 140);
}

TEST_F(PreviewTest, DragsFromThisProgramReachEachTarget) {
  // A press inside the selection starts the drag at once and keeps the
  // selection; a press outside moves the caret.
  std::unique_ptr<QMimeData> dragged;
  preview->PreviewEditor->StartDrag = [&](std::unique_ptr<QMimeData> Data) { dragged = std::move(Data); };
  Select(5, 11, 10);
  QWidget* view = preview->PreviewEditor->viewport();
  const QRect inside = preview->PreviewEditor->cursorRect(
      [&] {
        QTextCursor c = preview->PreviewEditor->textCursor();
        c.setPosition(c.selectionStart() + 3);
        return c;
      }());
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, inside.center() + QPoint(2, 0));
  ASSERT_TRUE(dragged);
  EXPECT_TRUE(preview->PreviewEditor->textCursor().hasSelection());
  EXPECT_EQ(preview->PreviewEditor->LastSelLength, 10);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, inside.center() + QPoint(2, 0));

  struct Case {
    QWidget* Target;
    QSpinBox* Check;
    int Value;
  } cases[] = {
      {editor->AnchorTextEdt, editor->AnchorColumnEdt, 11},
      {editor->AnchorLengthEdt, editor->AnchorLengthEdt, 10},
      {editor->TextColumnEdt->findChild<QLineEdit*>(), editor->TextColumnEdt, 11},
      {editor->TextOffsetEdt, editor->TextLengthEdt, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Target->objectName().toStdString());
    c.Check->setValue(0);
    EXPECT_TRUE(Drop(c.Target, *dragged));
    EXPECT_EQ(c.Check->value(), c.Value);
  }
  EXPECT_EQ(editor->AnchorTextEdt->text(), "ABCDEFGHIJ");
  EXPECT_EQ(preview->AnchorLine, 4);

  // Plain text, or our type from another program, is not taken.
  editor->AnchorColumnEdt->setValue(0);
  QMimeData plain;
  plain.setText("ABCDEFGHIJ");
  EXPECT_FALSE(Drop(editor->AnchorTextEdt, plain));
  QMimeData forged;
  forged.setData(kPreviewPickMime, "0123456789abcdef\n4\n11\n10\n0\nABCDEFGHIJ");
  EXPECT_FALSE(Drop(editor->AnchorColumnEdt, forged));
  EXPECT_EQ(editor->AnchorColumnEdt->value(), 0);
  // Damaged data of our type is no pick either.
  const QByteArray token = dragged->data(kPreviewPickMime).split('\n').front();
  for (const QByteArray& damaged : {QByteArray(), token, token + "\n4\n11", token + "\nx\n11\n10\n0\nA",
                                    token + "\n4\n11\n\n0\nA"}) {
    QMimeData data;
    data.setData(kPreviewPickMime, damaged);
    EXPECT_FALSE(PickFromMime(&data)) << damaged.toStdString();
  }

  // A press outside the selection moves the caret and starts no drag.
  dragged.reset();
  QTextCursor far(preview->PreviewEditor->document()->findBlockByNumber(8));
  const QRect outside = preview->PreviewEditor->cursorRect(far);
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, outside.center() + QPoint(1, 0));
  EXPECT_FALSE(dragged);
  EXPECT_FALSE(preview->PreviewEditor->textCursor().hasSelection());
  EXPECT_EQ(preview->PreviewEditor->textCursor().blockNumber(), 8);
}

TEST_F(PreviewTest, ReportTextIsNeverReadAsMarkup) {
  preview->LoadReportText("<b>TOTAL</b> {\\rtf1 x}\r\n&amp;\r\n");
  EXPECT_EQ(preview->PreviewEditor->toPlainText(), "<b>TOTAL</b> {\\rtf1 x}\n&amp;\n");
}

TEST_F(PreviewTest, FindSearchesOnFromTheSelection) {
  Select(1, 1, 2);  // "L1"
  preview->FindBtn->trigger();
  EXPECT_TRUE(preview->FindDialog1->isVisible());
  EXPECT_EQ(preview->FindText->text(), "L1");
  preview->FindText->setText("L10");
  preview->FindDialog1Find();
  EXPECT_EQ(preview->PreviewEditor->textCursor().blockNumber(), 9);
  EXPECT_EQ(preview->PreviewEditor->textCursor().selectedText(), "L10");
  // Matching case, and only after the selection.
  preview->FindText->setText("l2");
  preview->FindDialog1Find();
  preview->FindText->setText("L2 ");
  preview->FindDialog1Find();
  ASSERT_EQ(prompts.asked.size(), 2u);
  EXPECT_EQ(prompts.asked[0].Msg, "End of text encountered.");
  EXPECT_EQ(preview->PreviewEditor->textCursor().blockNumber(), 9);
  preview->FindDialog1->hide();
}

TEST_F(PreviewTest, FontAndPlaceAreKeptBetweenRuns) {
  // A fresh installation: the frame, title bar included, at 1,1.
  EXPECT_EQ(preview->frameGeometry().topLeft(), QPoint(1, 1));
  EXPECT_EQ(preview->size(), QSize(483, 289));
  preview->setGeometry(40, 60, 520, 330);
  preview->Close1->trigger();
  EXPECT_FALSE(preview->isVisible());
  preview->ShowPreview();
  EXPECT_EQ(preview->geometry(), QRect(40, 60, 520, 330));
  // A place on a screen that is gone comes back onto the screen.
  TRegistry place;
  const char* placeKey = "\\Software\\HGSD\\Vellicor\\Explorer\\Forms\\Preview";
  preview->close();
  WriteRegInteger(place, HKEY_CURRENT_USER, placeKey, "WindowL", -4000);
  preview->ShowPreview();
  EXPECT_NE(QGuiApplication::screenAt(preview->frameGeometry().topLeft()), nullptr);
  EXPECT_EQ(preview->size(), QSize(520, 330));

  preview->AskFont = [](const QFont& Current) -> std::optional<QFont> {
    QFont f = Current;
    f.setFamily("Liberation Mono");
    f.setPointSize(14);
    f.setBold(true);
    f.setUnderline(true);
    return f;
  };
  preview->Font1->trigger();
  TRegistry reg;
  const char* key = "\\Software\\HGSD\\Vellicor\\Explorer\\SplPreview";
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, key, "FontName", ""), "Liberation Mono");
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, key, "FontSize", 0), 14);
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, key, "FontStyle", 0), 1 | 4);
  TPreview other;
  other.ShowPreview();
  EXPECT_EQ(other.PreviewEditor->font().pointSize(), 14);
  EXPECT_TRUE(other.PreviewEditor->font().bold());
  EXPECT_EQ(other.PreviewEditor->font().family(), "Liberation Mono");
  other.close();
}

TEST_F(PreviewTest, ThePreviewClosesWithTheEditor) {
  ASSERT_TRUE(preview->isVisible());
  editor->show();
  editor->CancelBtnClick();
  EXPECT_FALSE(preview->isVisible());
}

}  // namespace
