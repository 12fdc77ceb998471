#include "viewer-dialogs/Attributes1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "controls/PrpGrid.h"
#include "controls/PrpGridEdit.h"
#include "foundation/forms/HelpContexts.h"
#include "tests/support/Screenshot.h"

// The attribute screen: its grid as the screens fill it, and the values the
// user typed read back after OK.

namespace {

QWidget* Focus() { return QApplication::focusWidget(); }

TEST(AttributesGuiTest, TheGridAsTheScreensUseIt) {
  TAttributes form;
  TPropertyGrid* grid = form.AttrGrid;
  EXPECT_EQ(form.windowTitle(), "Attributes");
  EXPECT_FALSE(grid->ShowCheckColumn());
  EXPECT_FALSE(grid->ValueColAutoSize());
  EXPECT_EQ(grid->ColCount(), 2);
  EXPECT_EQ(grid->ColWidths(0), 150);
  EXPECT_EQ(grid->ColWidths(1), 150);
  EXPECT_EQ(grid->DefaultRowHeight(), 19);
  EXPECT_EQ(grid->GridLineWidth(), 0);
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(grid->FixedRows(), 1);
  EXPECT_EQ(grid->Options(), (TGridOptions{goTitle, goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine,
                                           goRangeSelect, goColSizing, goEditing, goAlwaysShowEditor}));
  EXPECT_EQ(grid->Cells(0, 0), "Attribute");
  EXPECT_EQ(grid->Cells(1, 0), "Value");
  EXPECT_TRUE(grid->PropGridTitle().Font().bold());
  EXPECT_EQ(HelpContextOf(grid), 130);
  EXPECT_EQ(HelpContextOf(form.HelpBtn), 130);

  // Filling twice leaves only the second screen's rows: the title row, then
  // one row per attribute.
  for (int pass = 0; pass < 2; ++pass) {
    form.ClearAttributes();
    EXPECT_EQ(grid->RowCount(), 2);
    form.AddAttribute("Spooled File", "QPRINT")->SetReadOnly(true);
    form.AddAttribute("Job", "MYJOB")->SetEditMode(emNoEdit);
    form.AddAttribute("Copies", "1")->SetPickList({"*SAME"});
  }
  EXPECT_EQ(grid->RowCount(), 4);
  EXPECT_EQ(grid->Cells(0, 1), "Spooled File");
  EXPECT_EQ(grid->Cells(1, 3), "1");
}

// The longest label of a screen is shown whole: its column and the window
// widen to it; a short screen keeps the usual widths.
TEST(AttributesGuiTest, NoLabelIsCut) {
  TAttributes form;
  form.ClearAttributes();
  form.AddAttribute("Spooled File", "QPRINT");
  form.AddAttribute("Program that opened file", "QSYS/QWTPIIPP");
  form.AddAttribute("  Spooled file size (K)", "12");
  form.show();
  const QFontMetrics metrics(form.AttrGrid->font());
  EXPECT_GE(form.AttrGrid->ColWidths(0), metrics.horizontalAdvance("Program that opened file") + 4);
  EXPECT_GE(form.AttrGrid->ColWidths(1), 150);
  EXPECT_GE(form.width(), 360 + form.AttrGrid->ColWidths(0) - 150);
  testenv::SaveScreenshot(&form, "attributes-long-labels");
  form.hide();

  form.ClearAttributes();
  form.AddAttribute("Copies", "1");
  form.show();
  EXPECT_EQ(form.AttrGrid->ColWidths(0), 150);
  form.hide();
}

TEST(AttributesGuiTest, ATypedValueIsReadBackAfterOk) {
  TAttributes form;
  form.setWindowTitle("Change Spool File Attributes");
  form.ClearAttributes();
  TCellValueProp* file = form.AddAttribute("Spooled File", "QPRINT");
  file->SetReadOnly(true);
  file->SetEditMode(emNoEdit);
  TCellValueProp* copies = form.AddAttribute("Copies", "1");
  copies->SetEditMode(emPickList);
  copies->SetPickList({"*SAME"});
  TCellValueProp* userData = form.AddAttribute("User data", "PAY");
  userData->SetEditMode(emPickList);
  userData->SetPickList({"*SAME"});

  int currentRow = -1;
  bool gridFocused = false;
  QTimer::singleShot(0, &form, [&] {
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) {
      ADD_FAILURE() << "the form did not become active";
      return form.reject();
    }
    QApplication::processEvents();
    // Shown: the first attribute row is current, the focus in the grid (its
    // read-only row has no caret to take it).
    currentRow = form.AttrGrid->Row();
    gridFocused = form.AttrGrid->hasFocus();
    QTest::keyClick(Focus(), Qt::Key_Down);
    QTest::keyClick(Focus(), Qt::Key_F2);
    QTest::keyClick(Focus(), Qt::Key_Backspace);
    QTest::keyClicks(Focus(), "3");
    testenv::SaveScreenshot(&form, "attributes");
    // OK without leaving the editor first.
    form.OKBtn->click();
  });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_EQ(currentRow, 1);
  EXPECT_TRUE(gridFocused);
  EXPECT_EQ(copies->PropertyValue(), "3");
  EXPECT_TRUE(copies->Modified());
  EXPECT_FALSE(file->Modified());
  EXPECT_FALSE(userData->Modified());
  EXPECT_EQ(userData->PropertyValue(), "PAY");

  // Cancel answers Cancel.
  QTimer::singleShot(0, &form, [&] { form.CancelBtn->click(); });
  EXPECT_EQ(form.exec(), QDialog::Rejected);
}

}  // namespace
