// "Submit to Quarn" through the whole export against the simulator: the
// save form with the archive ticked, the data-value editor opened from it,
// the download converted to PDF, and each saved document submitted with the
// values found in its report text and copied into the mounted share. Also:
// a refused submission fails the export and stops the steps after it.

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <filesystem>
#include <functional>
#include <regex>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/host/QuarnRecords.h"
#include "platform/TempFiles.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "export/ProfileStore.h"
#include "viewer-dialogs/QuarnDataValuesForm1.h"
#include "viewer-dialogs/SaveDlg1.h"

namespace {

namespace fs = std::filesystem;
using namespace viewertest;
using Strings = std::vector<std::string>;

std::string Invoice(int N) { return MakeSplfKey("INVOICE", ZeroPadNumber(N, 6), "INVOICING", "MBROWN", "123460"); }

// The invoice number stands right of "NUMBER" at column 60 of each page's
// second line; the total right of "TOTAL DUE" on the last page.
const std::string kInvoiceProfile =
    "[FreeFormatQuarnData]\r\nLine1=ACME  invoices\r\n"
    "[QuarnDataValue1]\r\nDataName=INVOICE NO\r\nDataText=NUMBER\r\nDataTextCol=60\r\nDataTextLen=6\r\n"
    "DataValueCol=67\r\nDataValueLen=5\r\nDataValueOffset=0\r\n"
    "[QuarnDataValue2]\r\nDataName=TOTAL DUE\r\nDataText=TOTAL DUE\r\nDataTextCol=50\r\nDataTextLen=9\r\n"
    "DataValueCol=63\r\nDataValueLen=15\r\nDataValueOffset=0\r\n";

std::string Tool(const std::initializer_list<std::string>& Argv, int* Status = nullptr) {
  std::string out;
  const int status = testenv::Run(Argv, &out, true);
  if (Status) *Status = status;
  return out;
}

// The kept report texts of the run's temporary folder.
Strings KeptReports() {
  Strings kept;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(PrivateTempFolder(), ec))
    if (e.path().filename().string().rfind("QRT", 0) == 0) kept.push_back(e.path().string());
  return kept;
}

class QuarnExportGuiTest : public ViewerFixture {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    work = testenv::MakeDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    share = work / "share";
    out = work / "out";
    fs::create_directories(share / "ACCOUNTS");
    fs::create_directories(share / "GENERAL");
    fs::create_directories(out);
    PutString(cfgkey::Quarn, "HostPathPrefix", "\\\\QUARN\\IMPORT\\");
    PutString(cfgkey::Quarn, "LocalFolder", share.string());
    PutInteger(cfgkey::Quarn, "DefaultSite", 7);
    auto* m = new TSelectingMain(&prompts);
    Show(std::unique_ptr<TMain>(m));
    ASSERT_EQ(SignOn("jsmith", "secret1"), 0);
    selecting = m;
    const std::string profiles = ProfilesFolder(m->BaseFolder);
    fs::create_directories(profiles);
    testenv::WriteFile(fs::path(profiles) / "Global.prd", "[FreeFormatQuarnData]\r\nLine1=GLOBAL\r\n");
    testenv::WriteFile(fs::path(profiles) / "Invoices.prd", kInvoiceProfile);
    prompts.asked.clear();
  }

  std::vector<std::string> Submissions() { return sim->Store->QuarnSubmissions(); }

  // Answers the save form with the name template and the data-value
  // profile at Profile.
  void AnswerSave(const std::string& Name, int Profile) {
    TSaveDlg* dlg = selecting->SaveDlg;
    WhenShown(dlg, [this, dlg, Name, Profile] {
      dlg->SetFolder(out.string());
      dlg->SetFileName(Name);
      dlg->QuarnProfileBox->setCurrentIndex(Profile);
      QMetaObject::invokeMethod(dlg->SaveDialog, "accept");
    });
  }

  // Notes the data names that the data-value editor offers when it shows,
  // runs Then and closes it with OK.
  void NoteOfferedNames(Strings& Offered, std::function<void()> Then = {}) {
    TQuarnDataValuesForm* values = selecting->QuarnDataValuesForm;
    WhenShown(values, [values, &Offered, Then] {
      for (int i = 0; i < values->QnDataNameCombo->count(); ++i)
        Offered.push_back(values->QnDataNameCombo->itemText(i).toStdString());
      if (Then) Then();
      values->OkButton->click();
    });
  }

  fs::path work, share, out;
  TSelectingMain* selecting = nullptr;
};

TEST_F(QuarnExportGuiTest, ThreeInvoicesExportedAsPdfAreSubmittedWithTheirReportValues) {
  TSelectingMain& m = *selecting;
  m.Selected = {Invoice(1), Invoice(2), Invoice(3)};
  m.CreateForms();
  TSaveDlg* dlg = m.SaveDlg;
  TQuarnDataValuesForm* values = m.QuarnDataValuesForm;

  // The data-value editor from the save form's Options: the chosen site's
  // data names, and its profile choice taken back by the save form.
  Strings offered;
  NoteOfferedNames(offered, [values] {
    values->ProfileCombo->setCurrentIndex(values->ProfileCombo->findText("Invoices"));
    values->ProfileComboChange();
  });
  int profileAfterOptions = -1;
  WhenShown(dlg, [&] {
    EXPECT_TRUE(dlg->QuarnBox->isChecked());
    EXPECT_TRUE(dlg->QuarnSiteCombo->isEnabled());
    EXPECT_EQ(dlg->OutputFormat(), 3);
    EXPECT_EQ(dlg->QuarnDescEdt->text().toStdString(), "INVOICE");
    EXPECT_EQ(dlg->QuarnSiteCombo->currentText().toStdString(), "Accounts archive");  // DefaultSite 7
    EXPECT_EQ(dlg->QuarnProfileBox->currentIndex(), 0);
    dlg->QuarnDescEdt->clear();  // the saved file's path goes as description
    ASSERT_TRUE(dlg->QuarnOptionsBtn->isEnabled());
    dlg->QuarnOptionsBtn->click();
    profileAfterOptions = dlg->QuarnProfileBox->currentIndex();
    testenv::SaveScreenshot(dlg, "quarn-save-form");
    dlg->SetFolder(out.string());
    dlg->SetFileName("&N_&S");
    QMetaObject::invokeMethod(dlg->SaveDialog, "accept");
  });
  m.QuarnMnuClick();

  EXPECT_EQ(offered, (Strings{"INVOICE NO", "CUSTOMER NAME", "INVOICE DATE", "TOTAL DUE"}));
  EXPECT_EQ(dlg->QuarnProfileBox->itemText(profileAfterOptions).toStdString(), "Invoices");
  EXPECT_EQ(m.StatusText(0), "Document(s) submitted to Quarn Tarrow...");
  EXPECT_TRUE(m.Selected.empty());
  EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;

  const Strings log = Submissions();
  ASSERT_EQ(log.size(), 3u);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string& s = log[static_cast<std::size_t>(n - 1)];
    const fs::path saved = out / ("INVOICE_" + std::to_string(n) + ".pdf");
    const fs::path copy = share / "ACCOUNTS" / saved.filename();
    // The copy is the saved document, a PDF that a real tool accepts.
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(testenv::ReadFile(copy), testenv::ReadFile(saved));
    int status = -1;
    const std::string check = Tool({"qpdf", "--check", copy.string()}, &status);
    EXPECT_EQ(status, 0) << check;

    EXPECT_NE(s.find("SUBMISSION site=00007 file=INVOICE_" + std::to_string(n) + " ext=pdf desc=" +
                     saved.string().substr(0, 100)),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("VALUE SPLFILE=INVOICE\n"), std::string::npos) << s;
    EXPECT_NE(s.find("VALUE SPLNBR=" + ZeroPadNumber(n, 8)), std::string::npos) << s;
    // The invoice number stands on every page but goes once; the total is
    // the one the PDF shows.
    const std::string number = "VALUE INVOICE NO=" + std::to_string(50119 + n) + "\n";
    ASSERT_NE(s.find(number), std::string::npos) << s;
    EXPECT_EQ(s.find(number, s.find(number) + 1), std::string::npos) << s;
    std::smatch total;
    const std::string text = Tool({"pdftotext", "-layout", saved.string(), "-"});
    ASSERT_TRUE(std::regex_search(text, total, std::regex("TOTAL DUE\\s+([0-9,.]+)"))) << text;
    EXPECT_NE(s.find("VALUE TOTAL DUE=" + total[1].str() + "\nWORD ACME\nWORD invoices\nREPLY QnDocNm"),
              std::string::npos)
        << s;
  }
  // The kept report texts are gone once submitted.
  EXPECT_TRUE(KeptReports().empty());
}

// A new user has no folder for the import share: the export says so, and
// where to set it, before anything is downloaded or sent to the host.
TEST_F(QuarnExportGuiTest, AShareFolderThatCannotTakeTheCopyIsToldBeforeAnythingIsSent) {
  TSelectingMain& m = *selecting;
  const struct {
    std::string Folder, Why;
  } cases[] = {
      {"", "no local folder is set for Quarn's import share"},
      {(work / "unmounted").string(), "the folder " + (work / "unmounted").string() + "/ does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    PutString(cfgkey::Quarn, "LocalFolder", c.Folder);
    prompts.asked.clear();
    const int attributes = sim->WaitCount("GetAttr", 0);
    m.Selected = {Invoice(1)};
    AnswerSave("&N", 0);
    m.QuarnMnuClick();
    EXPECT_TRUE(Asked("Nothing was submitted to Quarn: " + c.Why +
                      ". Set the local folder of Quarn's import share under Options > Configuration, Quarn."));
    EXPECT_EQ(sim->Count("GetAttr"), attributes);
    EXPECT_TRUE(Submissions().empty());
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(m.Selected, Strings{Invoice(1)});
  }
}

// "Submit to Quarn" is ticked by the archive's own button only: the next
// export starts with it clear and sends nothing to the archive, and a tab's
// save, which submits nothing, shows it off and disabled. The description
// and the zip name are those of the file at hand, not of the export before;
// compression stays ticked between exports.
TEST_F(QuarnExportGuiTest, OnlyTheArchiveButtonTicksSubmitAndEachExportStartsFromTheFileAtHand) {
  TSelectingMain& m = *selecting;
  m.CreateForms();
  TSaveDlg* dlg = m.SaveDlg;
  auto acceptButton = [dlg] {
    auto* buttons = dlg->SaveDialog->findChild<QDialogButtonBox*>("buttonBox");
    for (QAbstractButton* b : buttons->buttons())
      if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) return b;
    return static_cast<QAbstractButton*>(nullptr);
  };
  m.Selected = {kPayRegKey};
  WhenShown(dlg, [&] {
    EXPECT_TRUE(dlg->QuarnBox->isChecked());
    EXPECT_EQ(dlg->QuarnDescEdt->text().toStdString(), "PAYREG");
    dlg->SetFolder(out.string());
    acceptButton()->click();
  });
  m.QuarnMnuClick();
  ASSERT_EQ(Submissions().size(), 1u);
  EXPECT_NE(Submissions()[0].find("file=PAYREG ext=pdf desc=PAYREG\n"), std::string::npos) << Submissions()[0];

  // The plain PDF button: the box is clear, and Open saves without a
  // submission.
  m.Selected = {kChequesKey};
  bool ticked = true, enabled = false;
  WhenShown(dlg, [&] {
    ticked = dlg->QuarnBox->isChecked();
    enabled = dlg->QuarnBox->isEnabled();
    EXPECT_EQ(dlg->QuarnDescEdt->text().toStdString(), "CHEQUES");
    acceptButton()->click();
  });
  m.SaveasPDFListPopMnuClick();
  EXPECT_FALSE(ticked);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(fs::exists(out / "CHEQUES.pdf"));
  EXPECT_EQ(Submissions().size(), 1u);

  // A tab's Save As: off and disabled; its archive button ticks it.
  m.Selected = {kChequesKey};
  m.OpenListPopMnuClick();
  ASSERT_EQ(m.PageController->count(), 2);
  WhenShown(dlg, [&] {
    ticked = dlg->QuarnBox->isChecked();
    enabled = dlg->QuarnBox->isEnabled();
    dlg->SetFolder(out.string());
    dlg->SetFileName("CHQ-tab.prn");
    acceptButton()->click();
  });
  m.SaveAs1->trigger();
  EXPECT_FALSE(ticked);
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(fs::exists(out / "CHQ-tab.prn"));
  EXPECT_EQ(Submissions().size(), 1u);
  WhenShown(dlg, [&] {
    ticked = dlg->QuarnBox->isChecked();
    enabled = dlg->QuarnBox->isEnabled();
    dlg->reject();
  });
  m.QuarnBtn->trigger();
  EXPECT_TRUE(ticked);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(Submissions().size(), 1u);
  m.PageController->setCurrentIndex(0);

  // A zip name made for an earlier file is made anew; one kept for
  // appending to an archive stays.
  dlg->CompressBox->setChecked(true);
  dlg->ZipFileName->setText(QString::fromStdString((out / "PAYREG.zip").string()));
  std::string offered;
  m.Selected = {kChequesKey};
  WhenShown(dlg, [&] {
    offered = dlg->ZipFileName->text().toStdString();
    QMetaObject::invokeMethod(dlg->SaveDialog, "reject");
  });
  m.SaveasPDFListPopMnuClick();
  EXPECT_EQ(offered, (out / "CHEQUES.zip").string());
  dlg->AppendZipBox->setChecked(true);
  dlg->ZipFileName->setText("/archives/all.zip");
  m.Selected = {kChequesKey};
  WhenShown(dlg, [&] {
    offered = dlg->ZipFileName->text().toStdString();
    QMetaObject::invokeMethod(dlg->SaveDialog, "reject");
  });
  m.SaveasPDFListPopMnuClick();
  EXPECT_EQ(offered, "/archives/all.zip");
}

TEST_F(QuarnExportGuiTest, AccentedDataNamesOfTheHostReachTheEditorIntact) {
  TSelectingMain& m = *selecting;
  // The host writes its names in Windows-1252: the E acute is byte 0xC9.
  const fs::path data = sim->Store->Folder() / "quarn" / "data.txt";
  std::string names = testenv::ReadFile(data);
  if (!names.empty() && names.back() != '\n') names += '\n';
  testenv::WriteFile(data, names + "00007NUM\xC9RO CLIENT\n");
  ASSERT_TRUE(sim->Store->Load());
  ASSERT_EQ(m.RtvQuarnInfo(), 0);

  m.Selected = {Invoice(1)};
  m.CreateForms();
  TSaveDlg* dlg = m.SaveDlg;
  Strings offered;
  NoteOfferedNames(offered);
  WhenShown(dlg, [&] {
    dlg->QuarnOptionsBtn->click();
    QMetaObject::invokeMethod(dlg->SaveDialog, "reject");
  });
  m.QuarnMnuClick();
  EXPECT_EQ(offered, (Strings{"INVOICE NO", "CUSTOMER NAME", "INVOICE DATE", "TOTAL DUE", "NUM\u00c9RO CLIENT"}));
}

TEST_F(QuarnExportGuiTest, AccentedTextGoesInTheHostsCodePageBothWays) {
  TSelectingMain& m = *selecting;
  // The host files site 7's documents in a folder whose name it writes in
  // Windows-1252 (the E acute is byte 0xC9); the share shows it in UTF-8.
  testenv::WriteFile(sim->Store->Folder() / "quarn" / "rules.txt", "00007|*|R\xC9SULTATS\\\n");
  ASSERT_TRUE(sim->Store->Load());
  fs::create_directories(share / "R\u00c9SULTATS");
  m.CreateForms();
  m.Selected = {Invoice(1)};
  TSaveDlg* dlg = m.SaveDlg;
  WhenShown(dlg, [&] {
    dlg->QuarnDescEdt->setText(QString::fromUtf8("Facture f\u00e9vrier"));
    dlg->SetFolder(out.string());
    dlg->SetFileName("&N_&S");
    QMetaObject::invokeMethod(dlg->SaveDialog, "accept");
  });
  EXPECT_EQ(m.DownloadandSave({TExportRequest::TWhat::Save, 0, {.Archive = true}}), 0);
  EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
  ASSERT_EQ(Submissions().size(), 1u);
  EXPECT_NE(Submissions()[0].find("desc=Facture f\xE9vrier\n"), std::string::npos) << Submissions()[0];
  EXPECT_EQ(testenv::ReadFile(share / "R\u00c9SULTATS" / "INVOICE_1.pdf"), testenv::ReadFile(out / "INVOICE_1.pdf"));
}

TEST_F(QuarnExportGuiTest, ARefusedSubmissionFailsTheExportAndStopsTheStepsAfterIt) {
  TSelectingMain& m = *selecting;
  m.CreateForms();
  int mailed = 0;
  m.ExportSteps.Mail = [&](TExportedFiles&) {
    ++mailed;
    return 0;
  };
  // Site 12 has no filing rule for any document.
  PutInteger(cfgkey::Quarn, "DefaultSite", 12);
  m.Selected = {Invoice(1), Invoice(2)};
  AnswerSave("&N_&S", 0);
  EXPECT_EQ(m.DownloadandSave({TExportRequest::TWhat::Mail, 0, {.Archive = true}}), 5);
  const std::string first = (out / "INVOICE_1.pdf").string();
  EXPECT_TRUE(Asked("No Quarn rule matches this spool file: " + first));
  EXPECT_EQ(Submissions().size(), 1u);  // the second is not submitted
  EXPECT_EQ(mailed, 0);
  EXPECT_EQ(m.StatusText(0), "0 of 2 document(s) submitted to Quarn Tarrow; failed: " + first);
  EXPECT_TRUE(fs::exists(first));  // the saved files stay
  EXPECT_TRUE(fs::exists(out / "INVOICE_2.pdf"));
  EXPECT_TRUE(fs::is_empty(share / "ACCOUNTS"));
  EXPECT_TRUE(KeptReports().empty());

  // A step before it that puts one archive in place of the saved files: the
  // archive goes with the first document's attributes and report values.
  PutInteger(cfgkey::Quarn, "DefaultSite", 7);
  prompts.asked.clear();
  m.ExportSteps.Zip = [&](TExportedFiles& Files) {
    const fs::path zip = out / "INVOICES.ZIP";
    const std::string made =
        Tool({"python3", "-c",
              "import sys,zipfile\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n for f in sys.argv[2:]: z.write(f)",
              zip.string(), Files.SavedNames.at(0), Files.SavedNames.at(1)});
    Files.SavedNames = {zip.string()};
    return made.empty() ? 0 : 1;
  };
  m.SaveDlg->CompressBox->setChecked(true);
  m.Selected = {Invoice(2), Invoice(1)};
  AnswerSave("&N_&S", 1);
  EXPECT_EQ(m.DownloadandSave({TExportRequest::TWhat::Mail, 0, {.Archive = true}}), 0);
  EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
  ASSERT_EQ(Submissions().size(), 2u);
  const std::string& s = Submissions()[1];
  EXPECT_NE(s.find("file=INVOICES ext=ZIP"), std::string::npos) << s;
  EXPECT_NE(s.find("VALUE SPLNBR=00000002\n"), std::string::npos) << s;
  EXPECT_NE(s.find("VALUE INVOICE NO=50121\nVALUE TOTAL DUE="), std::string::npos) << s;
  int status = -1;
  Tool({"unzip", "-t", (share / "ACCOUNTS" / "INVOICES.ZIP").string()}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mailed, 1);
  EXPECT_TRUE(KeptReports().empty());
}

}  // namespace
