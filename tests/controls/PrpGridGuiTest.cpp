#include <gtest/gtest.h>

#include "tests/support/Screenshot.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "controls/PrpGrid.h"
#include "controls/PrpGridEdit.h"
#include "tests/support/TestEnv.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace {

struct RowSpec {
  const char* label;
  const char* value;
  TPropEditMode mode = emSimple;
  QStringList pick = {};
  bool readOnly = false;
};

// A window with a line edit before and after the grid, so that the focus
// can enter and leave it.
class PrpGridGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    before = new QLineEdit(window.get());
    grid = new TPropertyGrid(window.get());
    after = new QLineEdit(window.get());
    layout->addWidget(before);
    layout->addWidget(grid);
    layout->addWidget(after);
    window->resize(420, 300);
  }

  void Show() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  // Fills the grid as the attribute screens do: a title row, then item 1
  // and one added item for each further property.
  void Fill(std::initializer_list<RowSpec> Rows, bool CheckColumn = false) {
    grid->SetShowCheckColumn(CheckColumn);
    grid->SetOptions(kDefaultGridOptions + goTitle + goColSizing);
    grid->PropGridTitle().SetTitleNameText("Attribute");
    grid->PropGridTitle().SetTitleValueText("Value");
    grid->SetDefaultNameColWidth(150);
    grid->PropValues().Clear();
    int row = 1;
    for (const RowSpec& spec : Rows) {
      TCellValueProp* item = row == 1 ? grid->PropValues().Items(1) : grid->PropValues().Add();
      item->SetPropertyLabel(spec.label);
      item->SetPropertyValue(spec.value);
      item->SetReadOnly(spec.readOnly);
      item->SetEditMode(spec.mode);
      item->SetPickList(spec.pick);
      ++row;
    }
  }

  // Makes a row current with the focus in the grid, as the attribute form
  // does when it is shown.
  void Enter(int Row) {
    grid->SetRow(Row);
    grid->setFocus();
    QApplication::processEvents();
  }

  TCellValueProp* Item(int Row) { return grid->PropValues().Items(Row); }
  TPropertyInplaceEdit* Editor() { return grid->InplaceEditor(); }
  bool EditorHasFocus() { return Editor() && Editor()->HasFocusWithin(); }
  QWidget* Focus() { return QApplication::focusWidget(); }

  void Type(const QString& Text) {
    ASSERT_TRUE(EditorHasFocus());
    QTest::keyClicks(Focus(), Text);
  }

  void ClickCell(int Col, int Row) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(Col, Row).center());
  }

  std::unique_ptr<QWidget> window;
  QLineEdit* before = nullptr;
  TPropertyGrid* grid = nullptr;
  QLineEdit* after = nullptr;
};

TEST_F(PrpGridGuiTest, ANewGrid) {
  TPropertyGrid fresh;
  EXPECT_EQ(fresh.RowCount(), 8);
  EXPECT_EQ(fresh.PropValues().Count(), 8);
  EXPECT_EQ(fresh.ColCount(), 3);
  EXPECT_EQ(fresh.FixedCols(), 2);
  EXPECT_EQ(fresh.FixedRows(), 0);
  EXPECT_EQ(fresh.Options().Bits(), 18494);
  EXPECT_EQ(fresh.size(), QSize(240, 152));
  EXPECT_EQ(fresh.DefaultRowHeight(), 19);
  EXPECT_EQ(fresh.ColWidths(1), 17);
  EXPECT_EQ(fresh.EditFrameStyle(), efFramed);
  EXPECT_EQ(fresh.Col(), 2);
  EXPECT_EQ(fresh.Row(), 0);
}

// The layout cases: column widths, row counts, the title row, clearing
// the items and the row height from the editor's frame.
TEST_F(PrpGridGuiTest, LayoutCases) {
  struct Case {
    const char* what;
    std::function<void(TPropertyGrid&)> act;
    std::function<void(TPropertyGrid&)> check;
  } cases[] = {
      {"value column fills the width",
       [](TPropertyGrid& g) {
         g.SetShowCheckColumn(false);
         g.SetDefaultNameColWidth(150);
         g.SetValueColAutoSize(true);
       },
       [](TPropertyGrid& g) {
         EXPECT_EQ(g.ColCount(), 2);
         EXPECT_EQ(g.ColWidths(0), 150);
         EXPECT_EQ(g.ColWidths(1), 148);
       }},
      {"with the check column",
       [](TPropertyGrid& g) {
         g.SetDefaultNameColWidth(150);
         g.SetValueColAutoSize(true);
       },
       [](TPropertyGrid& g) {
         EXPECT_EQ(g.ColWidths(1), 17);
         EXPECT_EQ(g.ColWidths(2), 130);
       }},
      {"widths set by the layout cannot be changed",
       [](TPropertyGrid& g) {
         g.SetDefaultNameColWidth(150);
         g.SetValueColAutoSize(true);
         g.SetColWidths(0, 60);
         g.SetColWidths(1, 40);
       },
       [](TPropertyGrid& g) {
         EXPECT_EQ(g.ColWidths(0), 150);
         EXPECT_EQ(g.ColWidths(1), 17);
       }},
      {"hiding the check column keeps the value column's width",
       [](TPropertyGrid& g) {
         g.SetColWidths(2, 99);
         g.SetShowCheckColumn(false);
       },
       [](TPropertyGrid& g) {
         EXPECT_EQ(g.FixedCols(), 1);
         EXPECT_EQ(g.ColWidths(1), 99);
         EXPECT_EQ(g.Col(), 1);
       }},
      {"RowCount 0 without the title",
       [](TPropertyGrid& g) { g.SetRowCount(0); },
       [](TPropertyGrid& g) {
         EXPECT_EQ(g.RowCount(), 1);
         EXPECT_EQ(g.PropValues().Count(), 1);
       }},
      {"RowCount 0 with the title",
       [](TPropertyGrid& g) {
         g.SetOptions(g.Options() + goTitle);
         g.SetRowCount(0);
       },
       [](TPropertyGrid& g) {
         EXPECT_EQ(g.RowCount(), 2);
         EXPECT_EQ(g.PropValues().Count(), 2);
       }},
      {"the title on a 1-row grid",
       [](TPropertyGrid& g) {
         g.SetRowCount(1);
         g.PropGridTitle().SetTitleNameText("Attribute");
         g.PropGridTitle().SetTitleValueText("Value");
         g.SetOptions(g.Options() + goTitle);
       },
       [](TPropertyGrid& g) {
         EXPECT_EQ(g.RowCount(), 2);
         EXPECT_EQ(g.FixedRows(), 1);
         EXPECT_EQ(g.Cells(0, 0), "Attribute");
         EXPECT_EQ(g.Cells(2, 0), "Value");
         EXPECT_EQ(g.Row(), 1);
         EXPECT_TRUE(g.horizontalHeader()->isVisible());
         EXPECT_TRUE(g.isRowHidden(0));  // drawn by the header
       }},
      {"a caption changed later reaches the title row",
       [](TPropertyGrid& g) {
         g.SetShowCheckColumn(false);
         g.SetOptions(g.Options() + goTitle);
         g.PropGridTitle().SetTitleValueText("Setting");
       },
       [](TPropertyGrid& g) { EXPECT_EQ(g.Cells(1, 0), "Setting"); }},
      {"clearing the items of a titled grid",
       [](TPropertyGrid& g) {
         g.SetOptions(g.Options() + goTitle);
         g.PropValues().Clear();
       },
       [](TPropertyGrid& g) {
         EXPECT_EQ(g.RowCount(), 2);
         EXPECT_EQ(g.PropValues().Count(), 2);
       }},
      {"a flat editor frame with an 11-pixel font",
       [](TPropertyGrid& g) {
         QFont font = g.font();
         font.setPixelSize(11);
         g.setFont(font);
         g.SetEditFrameStyle(efFlat);
       },
       [](TPropertyGrid& g) {
         EXPECT_EQ(g.DefaultRowHeight(), 17);
         EXPECT_EQ(g.RowHeights(3), 17);
         EXPECT_EQ(g.rowHeight(3), 18);  // and the grid line
         ASSERT_NE(g.InplaceEditor(), nullptr);
         EXPECT_EQ(g.InplaceEditor()->frameShape(), QFrame::NoFrame);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPropertyGrid g;
    g.resize(300, 200);
    g.show();
    c.act(g);
    c.check(g);
  }
}

TEST_F(PrpGridGuiTest, ItemsAndRowsGoTogether) {
  Fill({{"Spooled File", "QSYSPRT"}, {"Job", "PAYROLL"}, {"Copies", "1"}});
  EXPECT_EQ(grid->RowCount(), 4);
  EXPECT_EQ(grid->Cells(1, 3), "1");
  grid->PropValues().Add()->SetPropertyLabel("Form type");
  EXPECT_EQ(grid->RowCount(), 5);
  EXPECT_EQ(grid->Cells(0, 4), "Form type");
  // Freeing an item in the middle: the rows below move up.
  grid->PropValues().Delete(2);
  EXPECT_EQ(grid->RowCount(), 4);
  EXPECT_EQ(grid->Cells(0, 2), "Copies");
  EXPECT_EQ(grid->Cells(0, 3), "Form type");
  // Deleting a grid row frees that row's item, not the last one.
  grid->DeleteRow(2);
  EXPECT_EQ(grid->RowCount(), 3);
  EXPECT_EQ(Item(2)->PropertyLabel(), "Form type");
  EXPECT_EQ(grid->Cells(0, 2), "Form type");
}

TEST_F(PrpGridGuiTest, InvalidOperations) {
  Fill({{"Spooled File", "QSYSPRT"}});
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* message;
  } cases[] = {
      {"a cell outside the grid", [&] { grid->SetCells(2, 1, "x"); }, "Grid index out of range"},
      {"the title row as current row", [&] { grid->SetRow(0); }, "Grid index out of range"},
      {"a width of a missing column", [&] { grid->SetColWidths(5, 10); }, "Grid index out of range"},
      {"moving a missing row", [&] { grid->MoveRow(0, 9); }, "Grid index out of range"},
      {"a missing item", [&] { grid->PropValues().Items(2); }, "Grid index out of range"},
      {"freeing more items than there are", [&] { grid->PropValues().DeleteLast(3); },
       "Too many rows or columns deleted"},
      {"more rows than can be laid out", [&] { grid->SetRowCount(INT_MAX); }, "Grid too large for operation"},
  };
  for (const Case& c : cases) {
    try {
      c.act();
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const EInvalidGridOperation& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(grid->Cells(1, 1), "QSYSPRT");
  EXPECT_EQ(grid->Cells(7, 7), "");  // reading outside is harmless
}

// Typing into each kind of row and leaving the grid keeps the value.
TEST_F(PrpGridGuiTest, TypedValuesSurviveLeavingTheGrid) {
  Fill({{"Form type", "*STD"},
        {"Printer", "*OUTQ", emPickList, {"*SAME", "*OUTQ"}},
        {"Runquill", "*NONE", emEllipsis}});
  Show();
  struct Case {
    int row;
    TPropEditMode mode;
    std::function<void()> leave;
  } cases[] = {
      {1, emSimple, [&] { after->setFocus(); }},
      {2, emPickList, [&] { QTest::mouseClick(after, Qt::LeftButton); }},
      {3, emEllipsis, [&] { QTest::keyClick(Focus(), Qt::Key_Tab); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Enter(c.row);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->EditStyle(), c.mode);
    EXPECT_TRUE(EditorHasFocus());
    QTest::keyClick(Focus(), Qt::Key_F2);
    Type("X");
    c.leave();
    EXPECT_TRUE(after->hasFocus());
    EXPECT_TRUE(Item(c.row)->PropertyValue().endsWith("X"));
    EXPECT_TRUE(Item(c.row)->Modified());
    EXPECT_EQ(grid->Cells(1, c.row), Item(c.row)->PropertyValue());
    // With the editor always shown it stays over the cell.
    ASSERT_NE(Editor(), nullptr);
    EXPECT_TRUE(Editor()->isVisible());
  }
  EXPECT_EQ(Item(1)->PropertyValue(), "*STDX");
  EXPECT_EQ(Item(2)->PropertyValue(), "*OUTQX");
  EXPECT_EQ(Item(3)->PropertyValue(), "*NONEX");
}

// In a dialog: Enter belongs to the editor, OK keeps what was typed and
// Esc reaches the dialog.
TEST_F(PrpGridGuiTest, DialogOkKeepsTheTypedValueAndEscCancels) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* attrGrid = new TPropertyGrid(&dialog);
  auto* ok = new QPushButton("OK", &dialog);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  layout->addWidget(attrGrid);
  layout->addWidget(ok);
  attrGrid->SetShowCheckColumn(false);
  attrGrid->SetOptions(attrGrid->Options() + goTitle);
  attrGrid->PropValues().Items(1)->SetPropertyLabel("User data");
  attrGrid->PropValues().Items(1)->SetPropertyValue("PAY");

  for (bool accept : {true, false}) {
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    attrGrid->SetRow(1);
    attrGrid->setFocus();
    ASSERT_NE(attrGrid->InplaceEditor(), nullptr);
    ASSERT_TRUE(attrGrid->InplaceEditor()->HasFocusWithin());
    QTest::keyClick(Focus(), Qt::Key_F2);
    QTest::keyClicks(Focus(), "X");
    QTest::keyClick(Focus(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    if (accept) {
      QTest::mouseClick(ok, Qt::LeftButton);
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
    } else {
      QTest::keyClick(Focus(), Qt::Key_Escape);
      EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_FALSE(dialog.isVisible());
  }
  EXPECT_EQ(attrGrid->PropValues().Items(1)->PropertyValue(), "PAYXX");
  EXPECT_TRUE(attrGrid->PropValues().Items(1)->Modified());
}

TEST_F(PrpGridGuiTest, ModifiedRisesOnlyOnARealChange) {
  Fill({{"Copies", "1"}, {"Form type", "*STD"}, {"User data", "PAY"}});
  Show();
  QSignalSpy setText(grid, &TPropertyGrid::OnSetEditText);
  // Visiting a row and leaving it changes nothing.
  Enter(1);
  QTest::keyClick(Focus(), Qt::Key_Down);
  EXPECT_EQ(grid->Row(), 2);
  after->setFocus();
  EXPECT_FALSE(Item(1)->Modified());
  EXPECT_FALSE(Item(2)->Modified());
  EXPECT_GE(setText.count(), 1);  // the editor wrote back, the same text

  // A change typed back stays a change.
  Enter(3);
  QTest::keyClick(Focus(), Qt::Key_F2);
  Type("X");
  QTest::keyClick(Focus(), Qt::Key_Backspace);
  after->setFocus();
  EXPECT_EQ(Item(3)->PropertyValue(), "PAY");
  EXPECT_TRUE(Item(3)->Modified());
  // The owner clears the mark; the grid never does.
  Item(3)->SetModified(false);
  Enter(3);
  after->setFocus();
  EXPECT_FALSE(Item(3)->Modified());
}

TEST_F(PrpGridGuiTest, PickListPickAndType) {
  Fill({{"Save file", "*NO", emPickList, {"*SAME", "*NO", "*YES"}}, {"Printer", "", emPickList, {"*SAME", "*OUTQ"}}});
  Show();
  Enter(1);
  QComboBox* box = Editor()->PickListBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->currentIndex(), 1);  // starts on the row's value
  EXPECT_EQ(box->count(), 3);

  // Alt+Down opens the list; Down and Enter pick the next item.
  QTest::keyClick(Focus(), Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(box->view()->isVisible());
  QTest::keyClick(box->view(), Qt::Key_Down);
  QTest::keyClick(box->view(), Qt::Key_Return);
  EXPECT_FALSE(box->view()->isVisible());
  EXPECT_EQ(Item(1)->PropertyValue(), "*YES");
  EXPECT_TRUE(Item(1)->Modified());
  EXPECT_EQ(grid->Cells(1, 1), "*YES");

  // Down without Alt moves to the next row, whose list starts on nothing.
  QTest::keyClick(Focus(), Qt::Key_Down);
  EXPECT_EQ(grid->Row(), 2);
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(Editor()->PickListBox()->currentIndex(), -1);
  // A value that is not in the list can be typed.
  Type("PRT01");
  after->setFocus();
  EXPECT_EQ(Item(2)->PropertyValue(), "PRT01");
  EXPECT_EQ(Item(1)->PropertyValue(), "*YES");
}

TEST_F(PrpGridGuiTest, EllipsisButtonAndCtrlEnter) {
  Fill({{"Runquill", "*NONE", emEllipsis}, {"Form type", "*STD"}});
  Show();
  QSignalSpy clicks(grid, &TCustomPrGrid::OnEditButtonClick);
  Enter(1);
  QToolButton* button = Editor()->EditButton();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "...");
  EXPECT_TRUE(button->isVisible());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_TRUE(EditorHasFocus());  // the button takes no focus
  QTest::keyClick(Focus(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(clicks.count(), 2);
  // Not on an ordinary row.
  QTest::keyClick(Focus(), Qt::Key_Down);
  EXPECT_EQ(Editor()->EditButton(), nullptr);
  QTest::keyClick(Focus(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(clicks.count(), 2);
}

TEST_F(PrpGridGuiTest, ReadOnlyAndNoEditRowsRefuseEdits) {
  Fill({{"Spooled File", "", emNoEdit, {}, true},
        {"Job", "PAYROLL", emSimple, {}, true},
        {"Save file", "*NO", emPickList, {"*SAME", "*YES"}, true},
        {"Copies", "1"}});
  Show();
  // No editor on an emNoEdit row: the grid keeps the focus and draws no
  // focus rectangle over the (empty) value.
  Enter(1);
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(Focus(), grid);
  QTest::keyClicks(grid, "abc");
  EXPECT_EQ(Item(1)->PropertyValue(), "");
  const QImage shot = grid->viewport()->grab().toImage();
  const QRect cell = grid->CellRect(1, 1);
  const QRgb background = shot.pixel(cell.center());
  for (int x = cell.left(); x <= cell.right(); ++x)
    for (int y = cell.top(); y <= cell.bottom(); ++y) ASSERT_EQ(shot.pixel(x, y), background) << x << "," << y;

  // A ReadOnly row has a read-only editor.
  QTest::keyClick(Focus(), Qt::Key_Down);
  ASSERT_NE(Editor(), nullptr);
  EXPECT_TRUE(Editor()->ReadOnly());
  Type("XYZ");
  QTest::keyClick(Focus(), Qt::Key_Delete);
  EXPECT_EQ(Item(2)->PropertyValue(), "PAYROLL");

  // A read-only pick list does not open and cannot be typed into.
  QTest::keyClick(Focus(), Qt::Key_Down);
  ASSERT_NE(Editor()->PickListBox(), nullptr);
  QTest::keyClick(Focus(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_FALSE(Editor()->PickListBox()->view()->isVisible());
  Type("*YES");
  after->setFocus();
  EXPECT_EQ(Item(3)->PropertyValue(), "*NO");
  EXPECT_FALSE(Item(2)->Modified());
  EXPECT_FALSE(Item(3)->Modified());
}

TEST_F(PrpGridGuiTest, CheckColumnTogglesOnClick) {
  Fill({{"Bold", "1"}, {"Underline", "0"}}, /*CheckColumn=*/true);
  Show();
  EXPECT_EQ(grid->ColWidths(1), 17);
  const QRect box = grid->CellRect(1, 2);
  const QImage unchecked = grid->viewport()->grab(box).toImage();
  ClickCell(1, 2);
  EXPECT_TRUE(Item(2)->Checked());
  EXPECT_FALSE(Item(1)->Checked());
  EXPECT_EQ(grid->Col(), 2);  // the check column never holds the current cell
  QApplication::processEvents();
  EXPECT_NE(grid->viewport()->grab(box).toImage(), unchecked);
  ClickCell(1, 2);
  EXPECT_FALSE(Item(2)->Checked());
  QApplication::processEvents();
  EXPECT_EQ(grid->viewport()->grab(box).toImage(), unchecked);
  // Values sit in column 2 with the check column.
  EXPECT_EQ(grid->Cells(2, 1), "1");
  EXPECT_EQ(grid->Cells(1, 1), "");
}

TEST_F(PrpGridGuiTest, TypedValueCheckRefusesBadCharactersAndLength) {
  Fill({{"Copies", "1", emPickList, {"*SAME"}}, {"User data", "PAYROLL"}});
  Item(1)->SetValidChars("0123456789");
  Item(1)->SetMaxLength(3);
  Item(2)->SetValidChars(" ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  Item(2)->SetMaxLength(10);
  Show();
  Enter(1);
  QTest::keyClick(Focus(), Qt::Key_F2);
  Type("2a34");
  EXPECT_EQ(Item(1)->PropertyValue(), "123");
  // The offered value passes although its characters would not.
  QTest::keyClick(Focus(), Qt::Key_Down, Qt::AltModifier);
  QComboBox* box = Editor()->PickListBox();
  ASSERT_TRUE(box->view()->isVisible());
  QTest::keyClick(box->view(), Qt::Key_Return);
  EXPECT_EQ(Item(1)->PropertyValue(), "*SAME");
  // After it, typing is checked again.
  QTest::keyClick(Focus(), Qt::Key_F2);
  Type("x");
  EXPECT_EQ(Item(1)->PropertyValue(), "*SAME");

  QTest::keyClick(Focus(), Qt::Key_Down);
  QTest::keyClick(Focus(), Qt::Key_F2);
  Type(" 'Q4' TOTALS");
  EXPECT_EQ(Item(2)->PropertyValue(), "PAYROLL Q4");
}

TEST_F(PrpGridGuiTest, EditorKeys) {
  Fill({{"Form type", "*STD"}, {"Copies", "1"}, {"User data", "PAY"}});
  Show();
  Enter(1);
  QLineEdit* edit = Editor()->LineEdit();
  EXPECT_EQ(edit->selectedText(), "*STD");  // all selected on entry
  // Enter toggles between all selected and the caret at the end.
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_FALSE(edit->hasSelectedText());
  EXPECT_EQ(edit->cursorPosition(), 4);
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(edit->selectedText(), "*STD");
  QTest::keyClick(edit, Qt::Key_F2);
  EXPECT_FALSE(edit->hasSelectedText());
  // Left inside the text moves the caret, at its start it goes to the grid
  // (which has no other column to go to).
  QTest::keyClick(edit, Qt::Key_Left);
  EXPECT_EQ(edit->cursorPosition(), 3);
  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClick(edit, Qt::Key_Left);
  EXPECT_EQ(grid->Col(), 1);
  // Down, Up and Ctrl+End move between rows.
  QTest::keyClick(Focus(), Qt::Key_Down);
  EXPECT_EQ(grid->Row(), 2);
  QTest::keyClick(Focus(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(grid->Row(), 3);
  QTest::keyClick(Focus(), Qt::Key_Up);
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_TRUE(EditorHasFocus());
  // A click on another row's value takes the editor and the focus there; a
  // click on a label does not.
  ClickCell(1, 1);
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_TRUE(EditorHasFocus());
  ClickCell(0, 3);
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_TRUE(EditorHasFocus());
  ClickCell(1, 2);
  // Tab leaves the grid both ways; coming back puts the focus in the editor.
  QTest::keyClick(Focus(), Qt::Key_Tab);
  EXPECT_EQ(Focus(), after);
  QTest::keyClick(after, Qt::Key_Backtab);
  EXPECT_TRUE(EditorHasFocus());
  QTest::keyClick(Focus(), Qt::Key_Backtab);
  EXPECT_EQ(Focus(), before);
  // With goTabs, Tab steps through the rows instead.
  grid->SetOptions(grid->Options() + goTabs);
  Enter(2);
  QTest::keyClick(Focus(), Qt::Key_Tab);
  EXPECT_EQ(grid->Row(), 3);
  QTest::keyClick(Focus(), Qt::Key_Tab);
  EXPECT_EQ(grid->Row(), 1);
}

TEST_F(PrpGridGuiTest, EditorOnDemandWithoutAlwaysShowEditor) {
  Fill({{"Form type", "*STD"}, {"Copies", "1"}});
  grid->SetOptions(grid->Options() - goAlwaysShowEditor);
  Show();
  Enter(2);
  EXPECT_EQ(Editor(), nullptr);
  // A typed character opens the editor with that character.
  QTest::keyClicks(grid, "3");
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(Editor()->Text(), "3");
  EXPECT_EQ(Item(2)->PropertyValue(), "3");
  // Leaving the grid closes it and keeps the value.
  Type("5");
  after->setFocus();
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(Item(2)->PropertyValue(), "35");
  // F2 opens it again.
  Enter(1);
  QTest::keyClick(grid, Qt::Key_F2);
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(Editor()->Text(), "*STD");
}

TEST_F(PrpGridGuiTest, DrawingGridEvents) {
  Fill({{"Form type", "*STD"}, {"Copies", "1"}, {"User data", "PAY"}});
  // The owner refuses row 3 and adds to the text it edits.
  QObject::connect(grid, &TPropertyGrid::OnSelectCell, grid, [](int, int ARow, bool& CanSelect) { CanSelect = ARow != 3; });
  int drawn = 0;
  QObject::connect(grid, &TPropertyGrid::OnDrawCell, grid, [&drawn] { ++drawn; });
  QSignalSpy topLeft(grid, &TPropertyGrid::OnTopLeftChanged);
  QSignalSpy rowMoved(grid, &TPropertyGrid::OnRowMoved);
  Show();
  Enter(2);
  QTest::keyClick(Focus(), Qt::Key_Down);
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_GT(drawn, 0);
  grid->MoveRow(3, 1);
  ASSERT_EQ(rowMoved.count(), 1);
  EXPECT_EQ(grid->Cells(0, 1), "User data");  // texts move, items do not
  EXPECT_EQ(Item(1)->PropertyLabel(), "Form type");
  for (int i = 0; i < 30; ++i) grid->PropValues().Add()->SetPropertyLabel(QString("Row %1").arg(i));
  grid->verticalScrollBar()->setValue(5);
  EXPECT_GE(topLeft.count(), 1);
  EXPECT_GT(grid->VisibleRowCount(), 0);
  EXPECT_LT(grid->VisibleRowCount(), grid->RowCount() - 1);
}

TEST_F(PrpGridGuiTest, Screenshot) {
  window->resize(360, 240);
  grid->PropGridTitle().SetAlignment(taLeftJustify);
  QFont bold = grid->font();
  bold.setBold(true);
  grid->PropGridTitle().SetFont(bold);
  Fill({{"Spooled File", "QSYSPRT", emNoEdit},
        {"Job", "PAYROLL", emNoEdit},
        {"Printer", "*OUTQ", emPickList, {"*SAME", "*OUTQ"}},
        {"Form type", "*STD"},
        {"Copies", "2", emPickList, {"*SAME"}},
        {"Runquill", "*NONE", emEllipsis},
        {"Status", "*READY", emSimple, {}, true}},
       /*CheckColumn=*/true);
  grid->SetColWidths(2, 150);
  Item(4)->SetChecked(true);
  Show();
  Enter(6);
  QTest::keyClick(Focus(), Qt::Key_F2);
  Type("\\RUN.BAT");
  EXPECT_FALSE(testenv::SaveScreenshot(window.get(), "PropertyGrid").isEmpty());
}

}  // namespace
