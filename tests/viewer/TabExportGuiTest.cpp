// An open document through the profile editor and the archive: Preview,
// Save and Email convert the tab's text (with the user's edits) under the
// editor's unsaved settings, Preview Text shows the tab's first ten pages,
// and "Submit to Quarn" saves the tab as PDF and submits it with the values
// of the tab's text. Outputs are judged by real tools; nothing temporary is
// left behind.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <filesystem>
#include <regex>
#include <set>

#include "controls/FileEditor.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/rlkMRU.h"
#include "platform/TempFiles.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer-dialogs/PDFProfileOptions1.h"
#include "viewer-dialogs/Preview1.h"
#include "export/ProfileStore.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "export/ExportNames.h"

namespace {

namespace fs = std::filesystem;
using namespace viewertest;
using Strings = std::vector<std::string>;

std::string Tool(const std::initializer_list<std::string>& Argv, int* Status = nullptr) {
  std::string out;
  const int status = testenv::Run(Argv, &out, true);
  if (Status) *Status = status;
  return out;
}

// The files of the run's private temporary folder.
std::set<std::string> PrivateFiles() {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(PrivateTempFolder(), ec)) names.insert(e.path().filename().string());
  return names;
}

// Twelve pages of report text, a form feed in front of each page but the
// first.
std::string TwelvePages() {
  std::string text;
  for (int page = 1; page <= 12; ++page) {
    if (page > 1) text += '\f';
    const std::string nn = ZeroPadNumber(page, 2);
    text += "PAGE " + nn + " OF 12\r\nLINE ONE OF PAGE " + nn + "\r\n";
  }
  return text;
}

class TabExportGuiTest : public ViewerFixture {
 protected:
  TSelectingMain& ShowMain() {
    auto* m = new TSelectingMain(&prompts);
    Show(std::unique_ptr<TMain>(m));
    m->ExportSteps.Open = [this](const std::string& File) {
      opened.push_back(File);
      return true;
    };
    return *m;
  }

  // The profile editor over the active tab as Use shows it; Body runs
  // while it is shown, then the editor is cancelled.
  static void RunEditor(TMain& m, int Format, TProfileEditorCall::TUse Use,
                        const std::function<void(TPDFProfileOptions&)>& Body) {
    m.SaveDlg->SelectOutputFormat(Format, true);
    WhenShown(m.PDFProfileOptions, [&m, Body] {
      Body(*m.PDFProfileOptions);
      m.PDFProfileOptions->CancelBtnClick();
    });
    TProfileEditorCall call;
    call.Use = Use;
    call.OutputFormat = Format;
    call.PageRange = true;
    EXPECT_EQ(m.ExportSteps.ProfileEditor(call), 2);
  }

  Strings opened;
};

TEST_F(TabExportGuiTest, TheEditorConvertsAndPreviewsTheOpenDocument) {
  TSelectingMain& m = ShowMain();
  const fs::path dir = testenv::MakeDir("tab-editor");
  const fs::path report = dir / "TWELVE.PRN";
  testenv::WriteFile(report, TwelvePages());
  ASSERT_EQ(m.DisplayMulti({report.string()}, {"TWELVE"}, {"0"}, {"0"}, {"0"}, {"*UNKNOWN"}, false), 0);
  // The user's edit is part of what is converted.
  m.ActiveEditor()->TypeText("EDITED ");
  const fs::path tmp = fs::path(ProfilesFolder(m.BaseFolder)) / "~~Tmp.prq";
  std::vector<TExportedFiles> mailed;
  int mailResult = 0;
  m.ExportSteps.Mail = [&](TExportedFiles& Files) {
    mailed.push_back(Files);
    return mailResult;
  };

  // Preview PDF from the tab's save form, with an unsaved landscape edit.
  RunEditor(m, ofPdf, TProfileEditorCall::SaveFormOptions, [&](TPDFProfileOptions& e) {
    EXPECT_FALSE(e.FromPageEdt1->isEnabled());
    e.OverrideChk->click();
    e.LandscapeChk->click();
    e.PreviewBtnClick();
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_EQ(e.ProfileCombo->currentText(), "Global");
    EXPECT_EQ(m.SaveDlg->FormatOptionBox->currentText(), "Global");
  });
  ASSERT_EQ(opened.size(), 1u);
  const std::string pdf = opened[0];
  EXPECT_EQ(pdf, PrivateTempFolder() + "TWELVE.pdf");
  EXPECT_EQ(m.StatusText(0), "Spool file previewed: " + pdf);
  int status = -1;
  const std::string check = Tool({"qpdf", "--check", pdf}, &status);
  EXPECT_EQ(status, 0) << check;
  const std::string text = Tool({"pdftotext", "-layout", pdf, "-"});
  EXPECT_NE(text.find("EDITED PAGE 01 OF 12"), std::string::npos) << text;
  EXPECT_NE(text.find("LINE ONE OF PAGE 12"), std::string::npos) << text;
  std::smatch size;
  const std::string info = Tool({"pdfinfo", pdf});
  ASSERT_TRUE(std::regex_search(info, size, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+)"))) << info;
  EXPECT_GT(std::stod(size[1]), std::stod(size[2])) << info;
  // The preview is a scratch file: the report folder and recent files stay.
  const Strings recent = m.rlkMRU1->Items();
  EXPECT_EQ(std::find(recent.begin(), recent.end(), pdf), recent.end());
  TRegistry reg;
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", ""), "");

  // Email HTML: the converted tab goes to the mail step; a failed mail
  // says so and still removes the temporary profile.
  RunEditor(m, ofHtml, TProfileEditorCall::SaveFormOptions, [&](TPDFProfileOptions& e) {
    e.OverrideChk->click();
    e.EmailResultBtnClick();
    ASSERT_EQ(mailed.size(), 1u);
    EXPECT_EQ(m.StatusText(0), "Spool file emailed: " + mailed[0].SavedNames.at(0));
    mailResult = 1;
    e.EmailResultBtnClick();
    EXPECT_FALSE(fs::exists(tmp));
  });
  ASSERT_EQ(mailed.size(), 2u);
  ASSERT_EQ(mailed[0].SavedNames.size(), 1u);
  const std::string html = mailed[0].SavedNames[0];
  EXPECT_EQ(fs::path(html).extension(), ".html");
  const std::string errors = Tool({"xmllint", "--html", "--noout", html}, &status);
  EXPECT_EQ(status, 0) << errors;
  EXPECT_NE(testenv::ReadFile(html).find("EDITED PAGE 01"), std::string::npos);
  EXPECT_NE(mailed[1].SavedNames[0], html);  // each run a file of its own
  EXPECT_EQ(m.StatusText(0), "Spool file not emailed: " + mailed[1].SavedNames[0]);

  // Save RTF: the report folder and the tab's name when the save form has
  // no file yet.
  PutString(cfgkey::Download, "ReportDir", dir.string());
  RunEditor(m, ofRtf, TProfileEditorCall::SelectForExport, [&](TPDFProfileOptions& e) {
    ASSERT_TRUE(e.SaveResultBtn->isEnabled());
    e.SaveResultBtnClick();
  });
  const fs::path rtf = dir / "TWELVE.rtf";
  EXPECT_EQ(m.StatusText(0), "Spool file successfully saved as: " + rtf.string());
  EXPECT_NE(Tool({"unrtf", "--text", rtf.string()}, &status).find("EDITED PAGE 01"), std::string::npos);
  EXPECT_EQ(status, 0);

  // Preview Text: the tab's text up to the tenth form feed, none shown, and
  // no file left for it.
  const std::set<std::string> before = PrivateFiles();
  RunEditor(m, ofPdf, TProfileEditorCall::SaveFormOptions, [&](TPDFProfileOptions& e) {
    ASSERT_TRUE(e.ViewTxtBtn1->isEnabled());
    e.ViewTxtBtn1Click();
    const QString shown = e.Preview->PreviewEditor->toPlainText();
    EXPECT_TRUE(shown.startsWith("EDITED PAGE 01 OF 12\nLINE ONE OF PAGE 01\nPAGE 02")) << shown.left(80).toStdString();
    EXPECT_TRUE(shown.contains("LINE ONE OF PAGE 10"));
    EXPECT_FALSE(shown.contains("PAGE 11"));
    EXPECT_FALSE(shown.contains('\f'));
    EXPECT_EQ(e.Preview->StatusText(), "");
    testenv::SaveScreenshot(e.Preview, "preview-tab");
  });
  EXPECT_EQ(PrivateFiles(), before);
  EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
}

// The profile finds the invoice number right of "NUMBER" on each page.
const std::string kInvoiceProfile =
    "[FreeFormatQuarnData]\r\nLine1=ACME  invoices\r\n"
    "[QuarnDataValue1]\r\nDataName=INVOICE NO\r\nDataText=NUMBER\r\nDataTextCol=60\r\nDataTextLen=6\r\n"
    "DataValueCol=67\r\nDataValueLen=5\r\nDataValueOffset=0\r\n";

TEST_F(TabExportGuiTest, QuarnOnATabSubmitsTheSavedPdfWithTheTabsValues) {
  const fs::path work = testenv::MakeDir("tab-quarn"), share = work / "share", out = work / "out";
  fs::create_directories(share / "ACCOUNTS");
  fs::create_directories(out);
  PutString(cfgkey::Quarn, "HostPathPrefix", "\\\\QUARN\\IMPORT\\");
  PutString(cfgkey::Quarn, "LocalFolder", share.string());
  PutInteger(cfgkey::Quarn, "DefaultSite", 7);
  TSelectingMain& m = ShowMain();
  ASSERT_EQ(SignOn("jsmith", "secret1"), 0);
  const std::string profiles = ProfilesFolder(m.BaseFolder);
  fs::create_directories(profiles);
  testenv::WriteFile(fs::path(profiles) / "Global.prd", "[FreeFormatQuarnData]\r\nLine1=GLOBAL\r\n");
  testenv::WriteFile(fs::path(profiles) / "Invoices.prd", kInvoiceProfile);

  // The invoice opened as a tab, its first invoice number edited there.
  m.Selected = {MakeSplfKey("INVOICE", "000001", "INVOICING", "MBROWN", "123460")};
  m.OpenListPopMnuClick();
  ASSERT_EQ(m.PageController->count(), 2);
  TFileEditor* ed = m.ActiveEditor();
  std::string text;
  ed->Buffer()->ReadTextToMemory(text, ed->GetTextSize(), 0);
  const std::size_t number = text.find("NUMBER 50120");
  ASSERT_NE(number, std::string::npos);
  ed->SetCaretOffset(static_cast<std::int64_t>(number + 7));
  ed->TypeText("9");
  prompts.asked.clear();

  // The tab's save form, PDF with the archive ticked; Cancel submits
  // nothing.
  auto answer = [&](const std::string& Name, const QString& Profile, bool Ok, const std::string& Zip = "") {
    WhenShown(m.SaveDlg, [&m, out, Name, Profile, Ok, Zip] {
      EXPECT_EQ(m.SaveDlg->OutputFormat(), ofPdf);
      EXPECT_TRUE(m.SaveDlg->QuarnBox->isChecked());
      EXPECT_EQ(m.SaveDlg->QuarnDescEdt->text(), "INVOICE");
      m.SaveDlg->QuarnProfileBox->setCurrentIndex(m.SaveDlg->QuarnProfileBox->findText(Profile));
      m.SaveDlg->CompressBox->setChecked(!Zip.empty());
      m.SaveDlg->CompressBoxClick();
      m.SaveDlg->ZipFileName->setText(QString::fromStdString(Zip));
      if (!Ok) {
        m.SaveDlg->reject();
        return;
      }
      // The tab's saved file is selected in the dialog's list, which would
      // win over the typed name.
      for (auto* view : m.SaveDlg->SaveDialog->findChildren<QAbstractItemView*>()) view->clearSelection();
      EXPECT_TRUE(testenv::AcceptFileName(m.SaveDlg->SaveDialog, QString::fromStdString((out / Name).string())));
    });
  };
  const std::set<std::string> before = PrivateFiles();
  answer("TABINV", "Invoices", false);
  m.QuarnMnuClick();
  EXPECT_TRUE(sim->Store->QuarnSubmissions().empty());

  answer("TABINV", "Invoices", true);
  m.QuarnMnuClick();
  EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
  EXPECT_EQ(m.StatusText(0), "Document(s) submitted to Quarn Tarrow...");
  const fs::path saved = out / "TABINV.pdf", copy = share / "ACCOUNTS" / "TABINV.pdf";
  EXPECT_EQ(m.PageController->tabText(1), "TABINV.pdf");
  ASSERT_EQ(sim->Store->QuarnSubmissions().size(), 1u);
  const std::string s = sim->Store->QuarnSubmissions()[0];
  EXPECT_NE(s.find("SUBMISSION site=00007 file=TABINV ext=pdf desc=INVOICE\n"), std::string::npos) << s;
  EXPECT_NE(s.find("VALUE SPLFILE=INVOICE\n"), std::string::npos) << s;
  // The number as edited in the tab.
  EXPECT_NE(s.find("VALUE INVOICE NO=95012\nWORD ACME\nWORD invoices\nREPLY QnDocNm"),
            std::string::npos)
      << s;
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(testenv::ReadFile(copy), testenv::ReadFile(saved));
  int status = -1;
  const std::string check = Tool({"qpdf", "--check", copy.string()}, &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(PrivateFiles(), before);

  // Zipped on saving: the archive is submitted in place of the PDF, which
  // the zip step has taken in.
  const fs::path zip = out / "tabzip.zip";
  answer("TABZIP", "Invoices", true, zip.string());
  m.QuarnMnuClick();
  EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
  ASSERT_EQ(sim->Store->QuarnSubmissions().size(), 2u);
  const std::string z = sim->Store->QuarnSubmissions()[1];
  EXPECT_NE(z.find("file=tabzip ext=zip"), std::string::npos) << z;
  EXPECT_NE(z.find("VALUE INVOICE NO=95012\n"), std::string::npos) << z;
  EXPECT_FALSE(fs::exists(out / "TABZIP.pdf"));
  EXPECT_EQ(testenv::ReadFile(share / "ACCOUNTS" / "tabzip.zip"), testenv::ReadFile(zip));
  Tool({"unzip", "-t", (share / "ACCOUNTS" / "tabzip.zip").string()}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PrivateFiles(), before);

  // A refusal (site 12 has no filing rule) is reported and nothing is
  // copied or left behind; the saved file stays.
  PutInteger(cfgkey::Quarn, "DefaultSite", 12);
  answer("REFUSED", "Global", true);
  m.QuarnMnuClick();
  const std::string refused = (out / "REFUSED.pdf").string();
  EXPECT_TRUE(Asked("No Quarn rule matches this spool file: " + refused));
  EXPECT_EQ(m.StatusText(0), "0 of 1 document(s) submitted to Quarn Tarrow; failed: " + refused);
  EXPECT_TRUE(fs::exists(refused));
  EXPECT_EQ(sim->Store->QuarnSubmissions().size(), 3u);
  EXPECT_FALSE(fs::exists(share / "ACCOUNTS" / "REFUSED.pdf"));
  EXPECT_EQ(PrivateFiles(), before);
}

}  // namespace
