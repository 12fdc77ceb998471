/*
 * Drives the distribution command prompt modally. The fixture builds a fresh form for each test,
 * with the registry reset, a report folder stored and a scripted prompt sink attached. Run queues
 * each test's checks on a zero-delay timer, so they execute inside exec's event loop. Some tests
 * call Run more than once on the same form to see what carries over between showings.
 */
#include "viewer-dialogs/ZKVNSPLF1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Prompts.h"
#include "foundation/settings/RegistryUtils.h"
#include "tests/foundation/DialogTestSupport.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"

// The distribution command prompt: what it shows each time, the page range
// kept between uses, the checks of OK, the post download actions the user's
// rights allow and the two pickers.

inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace {

class ZKvnSplfGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    TRegistry reg;
    // The stored report folder is what puts /srv/reports second in the path list, after *NONE.
    WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", "/srv/reports");
    form = std::make_unique<TZKvnSplf>();
    // This is set before any showing, so every message the form raises lands in prompts.asked
    // instead of a real box.
    form->SetPrompts(&prompts);
  }

  // Shows the prompt modally, runs Action in it and returns the result.
  int Run(const std::function<void()>& Action) {
    // A zero-delay timer fires only after exec below has started its event loop, so Action sees
    // the form shown and modal.
    QTimer::singleShot(0, form.get(), [this, Action] {
      Action();
      // Closing a form that Action left open lets exec return; without this the test would wait
      // for a user forever.
      if (form->isVisible()) form->reject();
    });
    return form->exec();
  }

  std::unique_ptr<TZKvnSplf> form;
  // Records each message asked, so the tests can count the messages and compare their text.
  TScriptedPrompts prompts{{}, mrOk};
};

TEST_F(ZKvnSplfGuiTest, EveryFieldStartsWithItsInitialContent) {
  EXPECT_EQ(form->windowTitle(), "Bramwick ZKVNSPLF");
  struct Case {
    QComboBox* box;
    QStringList items;
    QString text;
    int maxLength;  // 0: a list to pick from, no typing
  } cases[] = {
      {form->DownloadFormatBox,
       {"Data File Format", "Print Format (with embedded blank lines and page breaks)",
        "Rich Format (Print format + support for Rich Format Tags)"},
       "Print Format (with embedded blank lines and page breaks)",
       0},
      {form->FileNameBox, {"*SPLF"}, "*SPLF", 32},
      {form->PathNameBox, {"*NONE", "/srv/reports"}, "*NONE", 128},
      {form->EmailAddressBox, {"*NONE"}, "*NONE", 256},
      {form->EmailGroupBox, {}, "*NONE", 10},
      {form->AttachBox, {"*NO", "*YES"}, "*NO", 0},
      {form->InputFileBox, {"*SPLF"}, "*SPLF", 128},
      {form->OutputFileBox, {}, "*NONE", 128},
      {form->ZipFileBox, {}, "*NONE", 32},
      {form->ZipPasswordBox, {}, "*NONE", 10},
      {form->PostOptionBox, {"*NONE", "*SAVE"}, "*NONE", 0},
      {form->UserDataBox, {}, "*NONE", 10},
  };
  Run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.box->objectName().toStdString());
      EXPECT_EQ(ComboItems(c.box), c.items);
      EXPECT_EQ(c.box->currentText(), c.text);
      // Boxes with a length limit must be editable and the others pick-only, so a case with 0 also
      // checks that typing is off.
      EXPECT_EQ(c.box->isEditable(), c.maxLength > 0);
      if (c.maxLength > 0) {
        EXPECT_EQ(c.box->lineEdit()->maxLength(), c.maxLength);
      }
    }
    EXPECT_EQ(form->EmailSubjectEdt->text(), "");
    EXPECT_EQ(form->EmailSubjectEdt->maxLength(), 80);
    EXPECT_EQ(form->RunquillEdt->text(), "*NONE");
    EXPECT_EQ(form->RunquillEdt->maxLength(), 128);
    EXPECT_FALSE(form->CreateUnqBox->isChecked());
    EXPECT_EQ(form->FromEdt->value(), 1);
    EXPECT_EQ(form->ToEdt->value(), 99999);
    form->FromEdt->setValue(3);
    testenv::SaveScreenshot(form.get(), "distribution-command");
  });
}

// The same form is shown twice, with OK pressed in the first showing. The second showing must
// reset every field to its starting value except From and To, which stay 3 and 7.
TEST_F(ZKvnSplfGuiTest, ShowingAgainResetsTheFieldsButKeepsThePageRange) {
  EXPECT_EQ(Run([&] {
              form->FromEdt->setValue(3);
              form->ToEdt->setValue(7);
              form->EmailAddressBox->setEditText("pay@example.com");
              form->EmailGroupBox->setEditText("PAYROLL");
              form->EmailSubjectEdt->setText("Payroll");
              form->AttachBox->setCurrentText("*YES");
              form->DownloadFormatBox->setCurrentIndex(2);
              form->CreateUnqBox->setChecked(true);
              form->OKBtn->click();
            }),
            QDialog::Accepted);
  Run([&] {
    EXPECT_EQ(form->FromEdt->value(), 3);
    EXPECT_EQ(form->ToEdt->value(), 7);
    EXPECT_EQ(form->EmailAddressBox->currentText(), "*NONE");
    EXPECT_EQ(form->EmailGroupBox->currentText(), "*NONE");
    EXPECT_EQ(form->EmailSubjectEdt->text(), "");
    EXPECT_EQ(form->AttachBox->currentText(), "*NO");
    // Index 1 is Print Format, the starting choice, even though index 2 was accepted in the first
    // showing.
    EXPECT_EQ(form->DownloadFormatBox->currentIndex(), 1);
    EXPECT_FALSE(form->CreateUnqBox->isChecked());
  });
}

TEST_F(ZKvnSplfGuiTest, PageFieldsTakeDigitsFrom1To99999AndStartNotAfterEnd) {
  int shut = -1;
  EXPECT_EQ(Run([&] {
              form->activateWindow();
              ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
              // Typed letters and values out of range do not get in.
              form->FromEdt->setFocus();
              form->FromEdt->selectAll();
              // The letter is refused and the digits join, so "1x2" yields 12 once interpretText
              // commits the typed text.
              QTest::keyClicks(form->FromEdt, "1x2");
              form->FromEdt->interpretText();
              EXPECT_EQ(form->FromEdt->value(), 12);
              // Values outside 1..99999 are clamped: 0 becomes 1 and 123456 becomes 99999.
              form->ToEdt->setValue(0);
              EXPECT_EQ(form->ToEdt->value(), 1);
              form->ToEdt->setValue(123456);
              EXPECT_EQ(form->ToEdt->value(), 99999);
              // A start after the end: told, and the prompt stays open.
              form->FromEdt->setValue(8);
              form->ToEdt->setValue(7);
              form->OKBtn->click();
              // This is read right after the refused OK: 0 means the form stayed visible, and it
              // is checked after exec returns.
              shut = form->isVisible() ? 0 : 1;
              // A start equal to the end is allowed, so this OK closes the form with Accepted.
              form->ToEdt->setValue(8);
              form->OKBtn->click();
            }),
            QDialog::Accepted);
  EXPECT_EQ(shut, 0);
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, "The start page must not be after the end page.");
}

TEST_F(ZKvnSplfGuiTest, PostActionsFollowTheUsersRights) {
  struct Case {
    bool deleteRight, holdRight;
    QStringList items;
  } cases[] = {
      {false, false, {"*NONE", "*SAVE"}},
      {true, false, {"*NONE", "*DELETE", "*SAVE"}},
      {false, true, {"*NONE", "*HOLD", "*SAVE"}},
      {true, true, {"*NONE", "*DELETE", "*HOLD", "*SAVE"}},
  };
  for (const Case& c : cases) {
    // The rights are set before each showing. In every case the list starts with *NONE, which is
    // chosen, and ends with *SAVE, with *DELETE before *HOLD.
    form->DeleteRight = c.deleteRight;
    form->HoldRight = c.holdRight;
    Run([&] {
      EXPECT_EQ(ComboItems(form->PostOptionBox), c.items);
      EXPECT_EQ(form->PostOptionBox->currentText(), "*NONE");
    });
  }
}

TEST_F(ZKvnSplfGuiTest, PickedFolderAndScriptAndAHiddenZipPassword) {
  const auto dir = testenv::MakeDir("out folder");
  testenv::WriteFile(dir / "convert.bat", "rem\r\n");
  EXPECT_EQ(form->OpenDialog->nameFilters(), (QStringList{"Batch Files (*.bat)", "Any file (*)"}));
  Run([&] {
    // Queued before PathBtnClick opens the folder picker, this runs inside the picker's own modal
    // loop, choosing the folder and accepting it.
    QTimer::singleShot(0, form->BrowseDirDlg, [&] {
      form->BrowseDirDlg->selectFile(QString::fromStdString(dir.string()));
      static_cast<QDialog*>(form->BrowseDirDlg)->accept();
    });
    form->PathBtnClick();
    EXPECT_EQ(form->PathNameBox->currentText().toStdString(), dir.string());

    QTimer::singleShot(0, form->OpenDialog, [&] {
      // The directory is set first so that the bare file name resolves to dir/convert.bat.
      form->OpenDialog->setDirectory(QString::fromStdString(dir.string()));
      form->OpenDialog->selectFile("convert.bat");
      static_cast<QDialog*>(form->OpenDialog)->accept();
    });
    form->RunquillBtnClick();
    EXPECT_EQ(form->RunquillEdt->text().toStdString(), (dir / "convert.bat").string());

    // A picker closed with Cancel changes nothing.
    QTimer::singleShot(0, form->BrowseDirDlg, [&] { form->BrowseDirDlg->reject(); });
    // A rejected folder picker leaves the path box holding the folder picked earlier.
    form->PathBtnClick();
    EXPECT_EQ(form->PathNameBox->currentText().toStdString(), dir.string());

    // The password box shows plain text while it holds *NONE and switches to password echo once a
    // real password is typed.
    EXPECT_EQ(form->ZipPasswordBox->lineEdit()->echoMode(), QLineEdit::Normal);  // "*NONE"
    form->ZipPasswordBox->setEditText("s3cret");
    EXPECT_EQ(form->ZipPasswordBox->lineEdit()->echoMode(), QLineEdit::Password);
  });
}

}  // namespace
