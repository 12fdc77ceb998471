/*
 * Drives the data-value profile editor through a fixture that gives each test a folder named after
 * the test, scripted answers, and a separate combo box that the form fills as the save form's
 * profile list. Each test shows the form, sets the search controls directly, and then clicks
 * buttons with QTest or calls their handlers. Modal save dialogs are answered by WhenShown
 * callbacks that are registered before the click opening them. Results are checked through the
 * form's model and controls, then through ReadQuarnProfile and the raw file text.
 */
#include "viewer-dialogs/QuarnDataValuesForm1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTextBlock>
#include <QTreeView>

#include "foundation/Prompts.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WhenShown.h"
#include "viewer-dialogs/Preview1.h"

// The data-value profile editor: the profile list, the searches with Apply,
// New and Delete, the saves and the question on closing, and picks from the
// report preview. Files are read back as text.

namespace {

namespace fs = std::filesystem;

class QuarnFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    // Naming the folder after the running test keeps each test's profile files apart.
    base = testenv::MakeDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    profiles = base / "Vellicor" / "Profiles";
    fs::create_directories(profiles);
    form = std::make_unique<TQuarnDataValuesForm>(base.string() + "/");
    form->SetPrompts(&prompts);
    // The form fills this box with the profile names for the save form, and the tests check its
    // items after loading and saving.
    form->QuarnProfileBox = &saveFormBox;
    // These names fill QnDataNameCombo, which Search looks up with findText. An empty name finds
    // nothing, leaving index -1, which the first Apply case relies on.
    form->SetDataNames({"CUSTOMER NAME", "INVOICE NO", "TOTAL DUE"});
  }

  // Shows the form and sets the controls of one search.
  void Search(const std::string& Name, const QString& Text, int Col, int Len, int ValueCol, int ValueLen, int Offset) {
    form->QnDataNameCombo->setCurrentIndex(form->QnDataNameCombo->findText(QString::fromStdString(Name)));
    form->QnDataTextEdt->setText(Text);
    form->QnDataColEdt->setValue(Col);
    form->QnDataLenEdt->setValue(Len);
    form->QnValueColEdt->setValue(ValueCol);
    form->QnValueLenEdt->setValue(ValueLen);
    form->QnValueOffsetEdt->setValue(Offset);
  }
  // Selecting through the selection model does not click the view, so the click handler is called
  // by hand.
  void SelectRow(int Row) {
    form->QnSearches->selectionModel()->select(form->SearchModel->index(Row, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form->QnSearchesClick();
  }
  QStringList ComboItems(QComboBox* Box) {
    QStringList out;
    for (int i = 0; i < Box->count(); ++i) out << Box->itemText(i);
    return out;
  }
  // Asked matches a substring in any recorded question, in any order.
  bool Asked(const std::string& Text) {
    for (const auto& q : prompts.asked)
      if (q.Msg.find(Text) != std::string::npos) return true;
    return false;
  }

  fs::path base, profiles;
  TScriptedPrompts prompts{{}, mrOk};
  QComboBox saveFormBox;
  std::unique_ptr<TQuarnDataValuesForm> form;
};

TEST_F(QuarnFormTest, EmptyFolderOffersGlobalAndSavesItAfterTheWarning) {
  form->show();
  EXPECT_EQ(ComboItems(form->ProfileCombo), (QStringList{"Global", "*NEW*"}));
  EXPECT_EQ(ComboItems(&saveFormBox), (QStringList{"Global"}));
  // The last profile path is empty.
  EXPECT_EQ(form->ProfilePaths.back(), "");
  // Save stays disabled until something is edited.
  EXPECT_FALSE(form->SaveProfileBtn->isEnabled());

  form->ValuesMemo->setPlainText("ACME  2024\n  invoices \nEurope");
  EXPECT_TRUE(form->SaveProfileBtn->isEnabled());
  // Cancel on the Global warning leaves Saved false and writes no file.
  prompts = TScriptedPrompts({mrCancel});
  QTest::mouseClick(form->SaveProfileBtn, Qt::LeftButton);
  EXPECT_TRUE(Asked("Warning.  You are about to update the Global Profile."));
  EXPECT_FALSE(form->Saved);
  EXPECT_FALSE(fs::exists(profiles / "Global.prd"));

  prompts = TScriptedPrompts({mrOk});
  QTest::mouseClick(form->SaveProfileBtn, Qt::LeftButton);
  EXPECT_TRUE(form->Saved);
  EXPECT_FALSE(form->SaveProfileBtn->isEnabled());
  TQuarnProfile read;
  ASSERT_TRUE(ReadQuarnProfile((profiles / "Global.prd").string(), read));
  // Lines keep their blanks (the submission splits them into words).
  EXPECT_EQ(read.FreeLines, (std::vector<std::string>{"ACME  2024", "  invoices ", "Europe"}));
  const std::string text = testenv::ReadFile(profiles / "Global.prd");
  // Each memo line is written as a numbered LineN key ending in CRLF.
  EXPECT_NE(text.find("Line3=Europe\r\n"), std::string::npos) << text;

  // An emptied memo erases the section.
  prompts = TScriptedPrompts({mrOk});
  // Saving an emptied memo removes the FreeFormatQuarnData section from the file.
  form->ValuesMemo->clear();
  QTest::mouseClick(form->SaveProfileBtn, Qt::LeftButton);
  EXPECT_EQ(testenv::ReadFile(profiles / "Global.prd").find("FreeFormatQuarnData"), std::string::npos);
}

TEST_F(QuarnFormTest, SearchesReadUpToTheFirstGapAndSavingRemovesThemAll) {
  // The file has sections 1, 2 and 4 but no 3. Reading stops at that gap, so only two rows are
  // loaded. The leading comment line and the quoted DataText are checked after the rewrite.
  testenv::WriteFile(profiles / "Invoices.prd",
                     "; invoices of the accounts site\r\n"
                     "[Main]\r\nProfileName=Invoices\r\n"
                     "[QuarnDataValue1]\r\nDataName=INVOICE NO\r\nDataText=\" INVOICE NO \"\r\nDataTextCol=4\r\n"
                     "DataTextLen=12\r\nDataValueCol=5\r\nDataValueLen=6\r\nDataValueOffset=1\r\n"
                     "[QuarnDataValue2]\r\nDataName=TOTAL DUE\r\nDataText=TOTAL\r\nDataTextCol=0\r\n"
                     "DataTextLen=5\r\nDataValueCol=60\r\nDataValueLen=12\r\nDataValueOffset=0\r\n"
                     "[QuarnDataValue4]\r\nDataName=CUSTOMER NAME\r\nDataText=CUSTOMER\r\nDataTextCol=1\r\n"
                     "DataTextLen=8\r\nDataValueCol=10\r\nDataValueLen=30\r\nDataValueOffset=0\r\n");
  form->show();
  ASSERT_EQ(ComboItems(form->ProfileCombo), (QStringList{"Invoices", "*NEW*"}));
  ASSERT_EQ(form->SearchModel->rowCount(), 2);
  const std::vector<TQuarnDataSearchEntry> rows = form->Searches();
  EXPECT_EQ(rows[0].DataText, " INVOICE NO ");  // quoted: its blanks stay
  EXPECT_EQ(form->SearchModel->item(0, TQuarnDataValuesForm::kValueLocationColumn)->text(),
            "Col 5, Len 6, Offset 1");
  EXPECT_TRUE(form->RowUsable(0));
  EXPECT_FALSE(form->RowUsable(1));  // column 0: marked, and the submission skips it
  // The refused row's tooltip names DataTextCol, the field holding 0.
  EXPECT_TRUE(form->SearchModel->item(1, 0)->toolTip().contains("DataTextCol"));

  // Delete marks the profile changed; OK then asks to save it.
  SelectRow(1);
  form->QnDataTextEdt->setText("TOTAL:");  // an edit not applied yet
  // Two Yes answers are needed: one to the pending-edit question on Delete, one to the save
  // question on OK.
  prompts = TScriptedPrompts({mrYes, mrYes});
  QTest::mouseClick(form->QnDeleteBtn, Qt::LeftButton);
  EXPECT_TRUE(Asked("Changes are pending to this Data Value entry.\rDo you really want to delete the selected entry?"));
  ASSERT_EQ(form->SearchModel->rowCount(), 1);
  EXPECT_TRUE(form->SaveProfileBtn->isEnabled());
  // OK with an unsaved change asks to save. Yes writes the file and closes the dialog as accepted.
  QTest::mouseClick(form->OkButton, Qt::LeftButton);
  EXPECT_TRUE(Asked("Warning.  Profile has changed.  Save it now?"));
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Accepted);

  const std::string text = testenv::ReadFile(profiles / "Invoices.prd");
  // The deleted row's section is gone.
  EXPECT_EQ(text.find("QuarnDataValue2"), std::string::npos) << text;
  EXPECT_EQ(text.find("QuarnDataValue4"), std::string::npos) << text;  // no stale section stays behind
  // Rewriting keeps the comment line at the head of the file.
  EXPECT_NE(text.find("; invoices of the accounts site"), std::string::npos);
  TQuarnProfile read;
  ASSERT_TRUE(ReadQuarnProfile((profiles / "Invoices.prd").string(), read));
  ASSERT_EQ(read.Searches.size(), 1u);
  // Every value of the remaining entry comes back as a string, and the quoted text keeps its
  // blanks.
  EXPECT_EQ(read.Searches[0], (TQuarnDataSearchEntry{"INVOICE NO", " INVOICE NO ", "4", "12", "5", "6", "1"}));
}

TEST_F(QuarnFormTest, ApplyChecksTheSearchBeforeStoringIt) {
  form->show();
  // In an empty folder, index 1 is *NEW*.
  form->ProfileCombo->setCurrentIndex(1);  // *NEW*
  form->ProfileComboChange();
  struct {
    std::string Name;
    QString Text;
    int Col, Len, ValueCol, ValueLen;
    std::string Message;  // empty: stored
    QWidget* Focus;
  } cases[] = {
      {"", "ABC", 1, 0, 1, 1, "You must select a Quarn Data Value Name.", form->QnDataNameCombo},
      {"INVOICE NO", "", 1, 0, 1, 1, "You must enter a value to search for in the report.", form->QnDataTextEdt},
      {"INVOICE NO", "ABC", 0, 0, 1, 1, "You must enter a column for the Quarn data search value.",
       form->QnDataColEdt},
      {"INVOICE NO", "ABC", 1, 5, 1, 1, "The length of the search text must be the length of the text (3).",
       form->QnDataLenEdt},
      {"INVOICE NO", "ABC", 1, 0, 0, 1, "You must enter a column for the search value.", form->QnValueColEdt},
      {"INVOICE NO", "ABC", 1, 0, 1, 0, "You must enter a length for the search value.", form->QnValueLenEdt},
      {"INVOICE NO", "ABC", 1, 0, 7, 2, "", nullptr},
  };
  form->activateWindow();
  for (const auto& c : cases) {
    prompts.asked.clear();
    // The page is reset before each Apply, and every refusal is expected to switch to
    // DataValuesPage and store no row.
    form->PageControl->setCurrentIndex(0);
    Search(c.Name, c.Text, c.Col, c.Len, c.ValueCol, c.ValueLen, 0);
    form->QnApplyBtnClick();
    if (c.Message.empty()) {
      EXPECT_TRUE(prompts.asked.empty());
    } else {
      ASSERT_EQ(prompts.asked.size(), 1u) << c.Message;
      EXPECT_EQ(prompts.asked[0].Msg, c.Message);
      EXPECT_EQ(form->PageControl->currentWidget(), form->DataValuesPage);
      EXPECT_EQ(form->SearchModel->rowCount(), 0) << c.Message;
      // Focus is checked only when some widget has it, since it can be null when the window is not
      // active.
      if (QApplication::focusWidget()) {
        EXPECT_EQ(QApplication::focusWidget(), c.Focus) << c.Message;
      }
    }
  }
  ASSERT_EQ(form->SearchModel->rowCount(), 1);
  // Length 0 was replaced by 3, the length of "ABC". All values are held as strings.
  EXPECT_EQ(form->Searches()[0], (TQuarnDataSearchEntry{"INVOICE NO", "ABC", "1", "3", "7", "2", "0"}));
  EXPECT_EQ(form->QnDataLenEdt->value(), 3);  // length 0 took the text's length
  // Apply is disabled again once the search is stored.
  EXPECT_FALSE(form->QnApplyBtn->isEnabled());

  // New with pending edits and no row selected stores them as a new row.
  Search("TOTAL DUE", " DUE ", 60, 5, 70, 10, -1);
  form->QnSearches->clearSelection();
  // New with pending edits and no row selected appends them as row 2 instead of changing row 1.
  QTest::mouseClick(form->QnNewBtn, Qt::LeftButton);
  ASSERT_EQ(form->SearchModel->rowCount(), 2);
  EXPECT_EQ(form->Searches()[1], (TQuarnDataSearchEntry{"TOTAL DUE", " DUE ", "60", "5", "70", "10", "-1"}));
  // New without pending edits empties the controls.
  QTest::mouseClick(form->QnNewBtn, Qt::LeftButton);
  EXPECT_EQ(form->QnDataTextEdt->text(), "");
  EXPECT_EQ(form->QnDataNameCombo->currentIndex(), -1);
  EXPECT_EQ(form->SearchModel->rowCount(), 2);

  // Save on *NEW* asks for a file name and lists the new profile.
  testenv::WhenShown(form->SaveDialog1, [this] {
    EXPECT_TRUE(testenv::AcceptFileName(form->SaveDialog1, QString::fromStdString((profiles / "Acme").string())));
  });
  QTest::mouseClick(form->SaveProfileBtn, Qt::LeftButton);
  EXPECT_TRUE(form->Saved);
  EXPECT_TRUE(fs::exists(profiles / "Acme.prd"));
  EXPECT_EQ(form->ProfileCombo->currentText(), "Acme");
  // The save form's list now holds only the new profile.
  EXPECT_EQ(ComboItems(&saveFormBox), (QStringList{"Acme"}));
  TQuarnProfile read;
  ASSERT_TRUE(ReadQuarnProfile((profiles / "Acme.prd").string(), read));
  EXPECT_EQ(read.Searches, form->Searches());
}

TEST_F(QuarnFormTest, PicksFromThePreview) {
  // The source is asked for pages 1 to 10. Its text has CRLF lines, and a form feed starts the
  // second page.
  form->PreviewSource = [](int From, int To, std::string& Text) {
    EXPECT_EQ(From, 1);
    EXPECT_EQ(To, 10);
    Text = "ACME Corp                 Page 1\r\n\r\n    INVOICE NO\r\n    100001\r\n\f    INVOICE NO\r\n    100002\r\n";
    return true;
  };
  form->show();
  QTest::mouseClick(form->ViewTxtBtn2, Qt::LeftButton);
  ASSERT_TRUE(form->Preview->isVisible());
  QPlainTextEdit* view = form->Preview->PreviewEditor;
  // Line is a block number counted from 0, and Column counts from 1. For example, select(2, 5, 10)
  // takes 10 characters from the fifth character of "    INVOICE NO", which is "INVOICE NO".
  auto select = [&](int Line, int Column, int Length) {
    QTextCursor c(view->document()->findBlockByNumber(Line));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, Column - 1);
    c.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, Length);
    view->setTextCursor(c);
  };
  select(2, 5, 10);
  // Dropping the pick on the text edit fills the text, column 5 and length 10.
  form->PreviewDrop(form->QnDataTextEdt, form->Preview->SelectionPick());
  EXPECT_EQ(form->PageControl->currentWidget(), form->DataValuesPage);
  EXPECT_EQ(form->QnDataTextEdt->text(), "INVOICE NO");
  EXPECT_EQ(form->QnDataColEdt->value(), 5);
  EXPECT_EQ(form->QnDataLenEdt->value(), 10);
  select(3, 5, 6);
  form->PreviewDrop(form->QnValueLenEdt, form->Preview->SelectionPick());
  EXPECT_EQ(form->QnValueColEdt->value(), 5);
  EXPECT_EQ(form->QnValueLenEdt->value(), 6);
  // The value pick is in block 3, one line below the text pick in block 2, so the offset is 3 - 2
  // = 1.
  EXPECT_EQ(form->QnValueOffsetEdt->value(), 1);
  // The form feed that starts a page is no column.
  select(4, 5, 10);
  EXPECT_EQ(view->textCursor().selectedText(), "INVOICE NO");

  // A data name is chosen so that Apply can store the picked search before the screenshots are
  // taken.
  form->QnDataNameCombo->setCurrentIndex(1);
  form->QnApplyBtnClick();
  form->resize(860, 640);
  QTest::qWait(20);
  EXPECT_FALSE(testenv::SaveScreenshot(form.get(), "quarn-data-values").isEmpty());
  EXPECT_FALSE(testenv::SaveScreenshot(form->Preview, "quarn-data-values-preview").isEmpty());
}

// A data-value profile's name refuses control characters like any name the
// user types; nothing is written.
TEST_F(QuarnFormTest, AProfileNameWithAControlCharacterIsRefused) {
  form->show();
  Search("TOTAL DUE", " DUE ", 60, 5, 70, 10, -1);
  // New stores the pending search, which gives the profile something to save and enables Save As.
  QTest::mouseClick(form->QnNewBtn, Qt::LeftButton);
  ASSERT_TRUE(form->SaveProfileAsBtn->isEnabled());
  testenv::WhenShown(form->SaveDialog1, [this] {
    // In "Ac\tme", the tab is the third character of the name. The folder in front of it is not
    // counted.
    EXPECT_TRUE(testenv::AcceptFileName(form->SaveDialog1, QString::fromStdString((profiles / "Ac\tme").string())));
  });
  QTest::mouseClick(form->SaveProfileAsBtn, Qt::LeftButton);
  EXPECT_FALSE(form->Saved);
  // The position counts in the name, not in its folder.
  EXPECT_TRUE(Asked("The profile name holds a control character (tab, 0x09) at position 3. Type the name without it."));
  // Nothing is written to the profiles folder.
  EXPECT_TRUE(fs::is_empty(profiles));
}

}  // namespace
