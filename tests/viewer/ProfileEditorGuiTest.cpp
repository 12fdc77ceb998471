// The profile editor in the viewer against the simulator: its Preview,
// Save and Email convert the selected spooled file with the edited
// settings (files judged by real tools) and leave no temporary profile,
// also when the host refuses the file; Preview Text fetches the first
// pages for the text preview.

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTextCursor>
#include <QToolBar>
#include <QApplication>
#include <filesystem>

#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer-dialogs/PDFProfileOptions1.h"
#include "viewer-dialogs/Preview1.h"
#include "viewer-dialogs/QuarnDataValuesForm1.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "export/ExportNames.h"

namespace {

namespace fs = std::filesystem;
using namespace viewertest;
using Strings = std::vector<std::string>;

const std::string kPayReg = MakeSplfKey("PAYREG", "000001", "PAYROLL", "JSMITH", "123456");

std::string Tool(const std::initializer_list<std::string>& Argv, int* Status = nullptr) {
  std::string out;
  const int status = testenv::Run(Argv, &out, true);
  if (Status) *Status = status;
  return out;
}

class ProfileEditorGuiTest : public ViewerFixture {
 protected:
  TSelectingMain& ShowSigned() {
    auto* m = new TSelectingMain(&prompts);
    Show(std::unique_ptr<TMain>(m));
    EXPECT_EQ(SignOn("jsmith", "secret1"), 0);
    m->Selected = {kPayReg};
    m->ExportSteps.Open = [this](const std::string& File) {
      opened.push_back(File);
      return true;
    };
    return *m;
  }

  // The editor as a View as with options shows it; Body runs while it is
  // shown, then the editor is cancelled.
  void RunEditor(TSelectingMain& m, int Format, const std::function<void(TPDFProfileOptions&)>& Body) {
    m.CreateForms();
    m.SaveDlg->SelectOutputFormat(Format, true);
    WhenShown(m.PDFProfileOptions, [&m, Body] {
      Body(*m.PDFProfileOptions);
      m.PDFProfileOptions->CancelBtnClick();
    });
    TProfileEditorCall call;
    call.Use = TProfileEditorCall::SelectForExport;
    call.OutputFormat = Format;
    call.PageRange = true;
    EXPECT_EQ(m.ExportSteps.ProfileEditor(call), 2);
  }

  static void Type(QLineEdit* Edit, const QString& Text) {
    Edit->selectAll();
    Edit->del();
    QTest::keyClicks(Edit, Text);
  }

  // The page mode sent with the last download request.
  std::string LastDownloadMode() const {
    EXPECT_TRUE(sim->Sim->WaitAnswered());
    std::string mode;
    for (const hostsim::TSessionRecord& s : sim->Sim->Sessions())
      for (const hostsim::TRequestRecord& r : s.Requests)
        if (r.Word == "SplfDownF " && r.Bytes.size() >= 54) mode = r.Bytes.substr(52, 2);
    return mode;
  }

  Strings opened;
};

TEST_F(ProfileEditorGuiTest, ConvertActionsApplyUnsavedEditsAndLeaveNoTemporaryProfile) {
  TSelectingMain& m = ShowSigned();
  const fs::path tmp = fs::path(ProfilesFolder(m.BaseFolder)) / "~~Tmp.prq";
  std::vector<TExportedFiles> mailed;
  m.ExportSteps.Mail = [&](TExportedFiles& Files) {
    mailed.push_back(Files);
    return 0;
  };

  // Preview PDF: an encrypting edit still encrypts.
  RunEditor(m, ofPdf, [&](TPDFProfileOptions& e) {
    EXPECT_TRUE(e.PreviewBtn->isEnabled());
    e.PageControl->setCurrentWidget(e.PDFOptionsPage);
    e.EncryptPDFBox->click();
    Type(e.OwnerPassEdt, "own3r");
    e.PreviewBtnClick();
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_EQ(e.ProfileCombo->currentText(), "Global");
    EXPECT_EQ(m.SaveDlg->FormatOptionBox->currentText(), "Global");
    EXPECT_TRUE(e.Modified);
  });
  ASSERT_EQ(opened.size(), 1u);
  const std::string pdf = opened[0];
  EXPECT_EQ(fs::path(pdf).extension(), ".pdf");
  int status = -1;
  Tool({"qpdf", "--check", pdf}, &status);
  EXPECT_EQ(status, 0);
  Tool({"qpdf", "--is-encrypted", pdf}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(Tool({"pdftotext", pdf, "-"}).find("PAYROLL REGISTER"), std::string::npos);
  EXPECT_EQ(m.Selected, Strings{kPayReg});  // the row stays selected

  // Save RTF: the save form, then a file unrtf reads.
  const fs::path out = testenv::MakeDir("editor-save");
  RunEditor(m, ofRtf, [&](TPDFProfileOptions& e) {
    e.OverrideChk->click();
    e.LandscapeChk->click();
    WhenShown(m.SaveDlg, [&m, out] {
      m.SaveDlg->SetFolder(out.string());
      m.SaveDlg->SetFileName("Edited");
      QMetaObject::invokeMethod(m.SaveDlg->SaveDialog, "accept");
    });
    e.SaveResultBtnClick();
    EXPECT_FALSE(fs::exists(tmp));
  });
  const fs::path rtf = out / "Edited.rtf";
  ASSERT_TRUE(fs::exists(rtf));
  EXPECT_NE(Tool({"unrtf", "--text", rtf.string()}, &status).find("PAYROLL REGISTER"), std::string::npos);
  EXPECT_EQ(status, 0);
  EXPECT_NE(testenv::ReadFile(rtf).find("\\landscape"), std::string::npos);

  // Email HTML: the converted file goes to the mail step.
  RunEditor(m, ofHtml, [&](TPDFProfileOptions& e) {
    ASSERT_TRUE(e.EmailResultBtn->isEnabled());
    e.OverrideChk->click();
    e.EmailResultBtnClick();
  });
  ASSERT_EQ(mailed.size(), 1u);
  ASSERT_EQ(mailed[0].SavedNames.size(), 1u);
  const std::string html = mailed[0].SavedNames[0];
  EXPECT_EQ(fs::path(html).extension(), ".html");
  const std::string errors = Tool({"xmllint", "--html", "--noout", html}, &status);
  EXPECT_EQ(status, 0) << errors;
  EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(ProfileEditorGuiTest, AHostRefusalStillRemovesTheTemporaryProfile) {
  TSelectingMain& m = ShowSigned();
  std::filesystem::remove(sim->Store->PlanDownload("SplfDownF ", kPayReg, "00").Source);
  const fs::path tmp = fs::path(ProfilesFolder(m.BaseFolder)) / "~~Tmp.prq";
  RunEditor(m, ofPdf, [&](TPDFProfileOptions& e) {
    e.OverrideChk->click();
    e.PreviewBtnClick();
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_EQ(e.ProfileCombo->currentText(), "Global");
  });
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(m.Selected, Strings{kPayReg});
}

TEST_F(ProfileEditorGuiTest, PreviewTextFetchesTheChosenPages) {
  TSelectingMain& m = ShowSigned();
  RunEditor(m, ofPdf, [&](TPDFProfileOptions& e) {
    TPreview& preview = *e.Preview;
    // The first ten pages have their own request.
    e.ViewTxtBtn1Click();
    EXPECT_EQ(LastDownloadMode(), "16");
    EXPECT_TRUE(preview.isVisible());
    EXPECT_NE(preview.PreviewEditor->toPlainText().indexOf("PAYROLL REGISTER"), -1);
    EXPECT_EQ(preview.PreviewEditor->toPlainText().indexOf('\f'), -1);
    // Other pages, from the bookmarks page's edits (mirrored).
    e.FromPageEdt2->setText("2");
    e.ToPageEdt2->setText("3");
    e.FromPageEdt2Exit();
    e.ToPageEdt2Exit();
    EXPECT_EQ(e.FromPageEdt1->text(), "2");
    e.ViewTxtBtn1Click();
    EXPECT_EQ(LastDownloadMode(), "00");
    // Pages past the end: an empty preview that says so.
    e.FromPageEdt1->setText("500");
    e.ToPageEdt1->setText("600");
    e.ViewTxtBtn1Click();
    EXPECT_TRUE(preview.PreviewEditor->toPlainText().isEmpty());
    EXPECT_NE(preview.StatusText().find("500 to 600"), std::string::npos);
    // From above To: nothing is asked of the host.
    const int before = sim->WaitCount("SplfDownF", 0);
    e.FromPageEdt1->setText("5");
    e.ToPageEdt1->setText("2");
    e.ViewTxtBtn1Click();
    EXPECT_EQ(sim->Count("SplfDownF"), before);
    EXPECT_TRUE(preview.PreviewEditor->toPlainText().isEmpty());
    EXPECT_FALSE(preview.StatusText().empty());
    // An unreadable value is not mirrored.
    e.FromPageEdt1->setText("x");
    e.FromPageEdt1Exit();
    EXPECT_EQ(e.FromPageEdt2->text(), "2");
  });
  // The preview closes with the editor.
  EXPECT_FALSE(m.Preview->isVisible());
}

// The preview that the editor shares with the data-value form, opened from
// the modal editor: it belongs to the editor while it shows, so a click on
// it reaches it (through the window, as a user's click does) and a pick
// fills the editor; closed, it goes back to the data-value form.
TEST_F(ProfileEditorGuiTest, PreviewTextOverTheModalEditorTakesTheMouse) {
  TSelectingMain& m = ShowSigned();
  ASSERT_EQ(m.Preview, m.QuarnDataValuesForm->Preview);
  RunEditor(m, ofPdf, [&](TPDFProfileOptions& e) {
    ASSERT_EQ(QApplication::activeModalWidget(), &e);
    // Centred on the main window with its title bar on the screen.
    EXPECT_TRUE(e.screen()->availableGeometry().contains(e.frameGeometry().topLeft()));
    e.PageControl->setCurrentWidget(e.BookMarksPage);
    e.BookMarksChk->setChecked(true);
    QTest::mouseClick(e.ViewTxtBtn2, Qt::LeftButton);
    TPreview& preview = *e.Preview;
    ASSERT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.parentWidget(), &e);
    EXPECT_TRUE(preview.isWindow());
    // The report's title selected, then "Anchor" clicked on the preview's
    // own window.
    QTextCursor cursor = preview.PreviewEditor->document()->find("PAYROLL REGISTER");
    ASSERT_FALSE(cursor.isNull());
    preview.PreviewEditor->setTextCursor(cursor);
    QWidget* anchor = preview.findChild<QToolBar*>("ToolBar")->widgetForAction(preview.KeyAnchorBtn);
    ASSERT_NE(anchor, nullptr);
    ASSERT_TRUE(anchor->isEnabled());
    testenv::SaveScreenshot(&preview, "PreviewOverProfileEditor");
    QTest::mouseClick(preview.windowHandle(), Qt::LeftButton, {}, anchor->mapTo(&preview, anchor->rect().center()));
    EXPECT_EQ(e.AnchorTextEdt->text(), "PAYROLL REGISTER");
    EXPECT_EQ(e.AnchorLengthEdt->value(), 16);
  });
  EXPECT_FALSE(m.Preview->isVisible());
  EXPECT_EQ(m.Preview->parentWidget(), m.QuarnDataValuesForm);
}

TEST_F(ProfileEditorGuiTest, TheOptionsMenuEditsOnly) {
  TSelectingMain& m = ShowSigned();
  m.CreateForms();
  bool checked = false;
  WhenShown(m.PDFProfileOptions, [&] {
    TPDFProfileOptions& e = *m.PDFProfileOptions;
    EXPECT_EQ(e.windowTitle(), "RTF Profile Options");
    EXPECT_FALSE(e.SelectBtn->isVisibleTo(&e));
    EXPECT_FALSE(e.PreviewBtn->isVisibleTo(&e));
    EXPECT_FALSE(e.ViewTxtBtn1->isVisibleTo(&e));
    EXPECT_TRUE(e.OkBtn->isVisibleTo(&e));
    checked = true;
    e.CancelBtnClick();
  });
  m.RTFOptions2Click();
  EXPECT_TRUE(checked);
  EXPECT_TRUE(m.PDFProfileOptions->SelectBtn->isVisibleTo(m.PDFProfileOptions));
}

}  // namespace
