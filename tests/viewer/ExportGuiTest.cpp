// The viewer's export against the simulator: three spooled files saved in
// every format and judged by real tools, the naming options, host values
// that try to leave the folder, a writer that fails, Cancel in the middle,
// quick views removed at close, and a report view without a model.

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/rlkMRU.h"
#include "foundation/forms/StartupForm1.h"
#include "platform/Paths.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer-dialogs/ModelPrompt1.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "export/ExportNames.h"

namespace {

namespace fs = std::filesystem;
using namespace viewertest;
using Strings = std::vector<std::string>;

const std::string kPayReg = MakeSplfKey("PAYREG", "000001", "PAYROLL", "JSMITH", "123456");
const std::string kCheques = MakeSplfKey("CHEQUES", "000002", "PAYROLL", "JSMITH", "123456");
const std::string kJobLog = MakeSplfKey("QPJOBLOG", "000003", "PAYROLL", "JSMITH", "123456");
const std::string kInvImg = MakeSplfKey("INVIMG", "000009", "INVOICING", "MBROWN", "123460");

// The OK button of the save form's embedded dialog.
void PressOk(TSaveDlg& Dlg) { QMetaObject::invokeMethod(Dlg.SaveDialog, "accept"); }

Strings Files(const fs::path& Folder) {
  Strings names;
  for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Tool(const std::initializer_list<std::string>& Argv, int* Status = nullptr) {
  std::string out;
  const int status = testenv::Run(Argv, &out, true);
  if (Status) *Status = status;
  return out;
}

class ExportGuiTest : public ViewerFixture {
 protected:
  TSelectingMain& ShowSigned(const Strings& Selection) {
    auto* m = new TSelectingMain(&prompts);
    m->ImageKeys = {kInvImg};
    Show(std::unique_ptr<TMain>(m));
    EXPECT_EQ(SignOn("jsmith", "secret1"), 0);
    m->Selected = Selection;
    m->ExportSteps.Open = [this](const std::string& File) {
      opened.push_back(File);
      return true;
    };
    return *m;
  }

  // Answers the save form: the folder, the name typed, the naming option,
  // then the embedded dialog's OK.
  void AnswerSave(TSelectingMain& m, const fs::path& Folder, const std::string& Name, int NameOption = 0) {
    WhenShown(m.SaveDlg, [&m, Folder, Name, NameOption] {
      m.SaveDlg->SetFolder(Folder.string());
      m.SaveDlg->SetFileName(Name);
      m.SaveDlg->NameOptionBox->setCurrentIndex(NameOption);
      PressOk(*m.SaveDlg);
    });
  }

  // The data file of a spooled file in the simulator's store.
  fs::path HostData(const std::string& Word, const std::string& Key) {
    return sim->Store->PlanDownload(Word, Key, "00").Source;
  }

  // Changes a field of a spooled file's attributes on the simulated host.
  void SetAttrField(const std::string& Key, TSplfAttrField Field, const std::string& Value) {
    const fs::path attrFile = fs::path(HostData("SplfDownF ", Key)).replace_extension(".attr");
    TSplfAttributes attr;
    ASSERT_TRUE(attr.Assign(testenv::ReadFile(attrFile)));
    attr.SetField(Field, Value);
    testenv::WriteFile(attrFile, attr.Text());
    ASSERT_TRUE(sim->Store->Load());
  }
  void SetUserData(const std::string& Key, const std::string& UserData) {
    SetAttrField(Key, TSplfAttrField::UserData, UserData);
  }

  Strings opened;
};

TEST_F(ExportGuiTest, ThreeFilesInEveryFormatJudgedByRealTools) {
  TSelectingMain& m = ShowSigned({});
  const Strings three{kPayReg, kCheques, kJobLog};
  struct Case {
    void (TMain::*Handler)();
    const char* Ext;
  } cases[] = {
      {&TMain::SaveasPDFListPopMnuClick, ".pdf"},  {&TMain::SaveasRTFListPopMnuClick, ".rtf"},
      {&TMain::SaveasHTMLListPopMnuClick, ".htm"}, {&TMain::SaveasPRNListPopMnuClick, ".prn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ext);
    const fs::path out = testenv::MakeDir(std::string("out") + c.Ext);
    m.Selected = three;
    AnswerSave(m, out, "&J_&N");
    (m.*c.Handler)();
    EXPECT_TRUE(m.Selected.empty());
    const Strings expected{std::string("PAYROLL_CHEQUES") + c.Ext, std::string("PAYROLL_PAYREG") + c.Ext,
                           std::string("PAYROLL_QPJOBLOG") + c.Ext};
    ASSERT_EQ(Files(out), expected);
    const std::string payreg = (out / expected[1]).string();
    int status = -1;
    if (std::string(c.Ext) == ".pdf") {
      Tool({"qpdf", "--check", payreg}, &status);
      EXPECT_EQ(status, 0);
      EXPECT_NE(Tool({"pdftotext", payreg, "-"}).find("PAYROLL REGISTER"), std::string::npos);
    } else if (std::string(c.Ext) == ".rtf") {
      EXPECT_NE(Tool({"unrtf", "--text", payreg}, &status).find("PAYROLL REGISTER"), std::string::npos);
      EXPECT_EQ(status, 0);
      // The title names the file saved, not a temporary one.
      EXPECT_NE(testenv::ReadFile(payreg).find("{\\title Bramwick Document " + payreg + "}"), std::string::npos);
    } else if (std::string(c.Ext) == ".htm") {
      const std::string errors = Tool({"xmllint", "--html", "--noout", payreg}, &status);
      EXPECT_EQ(status, 0) << errors;
      EXPECT_NE(testenv::ReadFile(payreg).find("PAYROLL REGISTER"), std::string::npos);
    } else {
      EXPECT_NE(testenv::ReadFile(payreg).find("PAYROLL REGISTER"), std::string::npos);
    }
    EXPECT_EQ(m.StatusForm, nullptr);
    if (std::string(c.Ext) == ".htm") {
      EXPECT_EQ(m.StatusText(0), "Spool file successfully downloaded and converted to HTML format.");
    }
  }

  // Text through the save form's own type choice, and the folder kept.
  const fs::path txt = testenv::MakeDir("outtxt");
  m.Selected = {kPayReg};
  WhenShown(m.SaveDlg, [&] {
    // One file: its name, with the extension of the format shown.
    EXPECT_EQ(m.SaveDlg->TypedFileName(), "PAYREG.prn");
    m.SaveDlg->SetFolder(txt.string());
    m.SaveDlg->SelectOutputFormat(ofTxt, true);
    PressOk(*m.SaveDlg);
  });
  m.SaveAsListPopMnuClick();
  EXPECT_EQ(Files(txt), Strings{"PAYREG.txt"});
  TRegistry reg;
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", ""), txt.string() + "/");

  // The image file: only TIF is offered, and the file is the host's data.
  const fs::path tif = testenv::MakeDir("outtif");
  m.Selected = {kInvImg};
  WhenShown(m.SaveDlg, [&] {
    EXPECT_EQ(m.SaveDlg->SaveDialog->nameFilters(), QStringList{"TIF Image (*.tif)"});
    EXPECT_EQ(m.SaveDlg->OutputFormat(), ofTif);
    m.SaveDlg->SetFolder(tif.string());
    PressOk(*m.SaveDlg);
  });
  m.SaveasTIFListPopMnuClick();
  ASSERT_EQ(Files(tif), Strings{"INVIMG.tif"});
  int status = -1;
  Tool({"tiffinfo", (tif / "INVIMG.tif").string()}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testenv::ReadFile(tif / "INVIMG.tif"), testenv::ReadFile(HostData("SplfADown ", kInvImg)));
  EXPECT_EQ(m.SaveDlg->SaveDialog->nameFilters().size(), 6);  // the full filter again
  EXPECT_EQ(m.rlkMRU1->Items().front(), (tif / "INVIMG.tif").string());

  // A text report as TIF: offered, and where the host has no image the
  // user is told so, with the row still selected.
  const fs::path textTif = testenv::MakeDir("outtexttif");
  m.Selected = {kPayReg};
  WhenShown(m.SaveDlg, [&] {
    EXPECT_EQ(m.SaveDlg->OutputFormat(), ofTif);
    m.SaveDlg->SetFolder(textTif.string());
    PressOk(*m.SaveDlg);
  });
  m.SaveasTIFListPopMnuClick();
  EXPECT_TRUE(Files(textTif).empty());
  EXPECT_TRUE(Asked("PAYREG (000001, job 123456/JSMITH/PAYROLL): This spooled file has no image data to save as TIF."));
  EXPECT_EQ(m.StatusText(0), "0 of 1 spool file(s) downloaded and converted to TIF format.");
  EXPECT_EQ(m.Selected, Strings{kPayReg});
  testenv::SaveScreenshot(&m, "MainTextReportAsTif");
}

// Exports in a row through the real dialog, with fresh settings: the file
// written is the one named in the file-name box, never a file of the list
// left selected by the export before. The box is answered with Enter, with
// the accepting button, and with a name typed over it.
TEST_F(ExportGuiTest, ExportsInARowWriteTheFileNamedInTheBox) {
  TSelectingMain& m = ShowSigned({});
  const fs::path reports = fs::path(PersonalFolder()) / "Vellicor" / "Reports";
  fs::create_directories(reports);
  auto box = [&m] { return m.SaveDlg->SaveDialog->findChild<QLineEdit*>("fileNameEdit"); };
  auto acceptButton = [&m] {
    auto* buttons = m.SaveDlg->SaveDialog->findChild<QDialogButtonBox*>("buttonBox");
    for (QAbstractButton* b : buttons->buttons())
      if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) return b;
    return static_cast<QAbstractButton*>(nullptr);
  };
  auto firstLine = [](const fs::path& Pdf) {
    const std::string text = Tool({"pdftotext", "-layout", "-l", "1", Pdf.string(), "-"});
    const std::size_t from = text.find_first_not_of(" \n\f");
    return from == std::string::npos ? std::string() : text.substr(from, text.find('\n', from) - from);
  };

  // 1. CHEQUES, its name accepted with the button.
  m.Selected = {kCheques};
  WhenShown(m.SaveDlg, [&] {
    EXPECT_EQ(box()->text(), "CHEQUES.pdf");
    acceptButton()->click();
  });
  m.SaveasPDFListPopMnuClick();
  ASSERT_EQ(Files(reports), Strings{"CHEQUES.pdf"});
  const std::string cheques = testenv::ReadFile(reports / "CHEQUES.pdf");
  EXPECT_NE(firstLine(reports / "CHEQUES.pdf").find("CHEQUE NO"), std::string::npos);

  // 2. PAYREG, its name accepted with Enter.
  m.Selected = {kPayReg};
  WhenShown(m.SaveDlg, [&] {
    EXPECT_EQ(box()->text(), "PAYREG.pdf");
    testenv::SaveScreenshot(m.SaveDlg, "SaveDlgSecondExport");
    QTest::keyClick(box(), Qt::Key_Return);
  });
  m.SaveasPDFListPopMnuClick();
  ASSERT_EQ(Files(reports), (Strings{"CHEQUES.pdf", "PAYREG.pdf"}));
  EXPECT_EQ(testenv::ReadFile(reports / "CHEQUES.pdf"), cheques);
  EXPECT_NE(firstLine(reports / "PAYREG.pdf").find("PAYROLL REGISTER"), std::string::npos);

  // 3. CHEQUES again, a new name typed over the box, then the button.
  m.Selected = {kCheques};
  WhenShown(m.SaveDlg, [&] {
    box()->selectAll();
    QTest::keyClicks(box(), "WEEK22.pdf");
    acceptButton()->click();
  });
  m.SaveasPDFListPopMnuClick();
  ASSERT_EQ(Files(reports), (Strings{"CHEQUES.pdf", "PAYREG.pdf", "WEEK22.pdf"}));
  EXPECT_NE(firstLine(reports / "WEEK22.pdf").find("CHEQUE NO"), std::string::npos);
  EXPECT_NE(firstLine(reports / "PAYREG.pdf").find("PAYROLL REGISTER"), std::string::npos);

  // The same with RTF: the second export makes its own file.
  for (const std::string& key : {kCheques, kPayReg}) {
    m.Selected = {key};
    WhenShown(m.SaveDlg, [&] { QTest::keyClick(box(), Qt::Key_Return); });
    m.SaveasRTFListPopMnuClick();
  }
  EXPECT_NE(Tool({"unrtf", "--text", (reports / "CHEQUES.rtf").string()}).find("CHEQUE NO"), std::string::npos);
  EXPECT_NE(Tool({"unrtf", "--text", (reports / "PAYREG.rtf").string()}).find("PAYROLL REGISTER"), std::string::npos);
  std::printf("first lines: CHEQUES.pdf \"%s\"; PAYREG.pdf \"%s\"; WEEK22.pdf \"%s\"\n",
              firstLine(reports / "CHEQUES.pdf").c_str(), firstLine(reports / "PAYREG.pdf").c_str(),
              firstLine(reports / "WEEK22.pdf").c_str());
}

// The list's Save as after an HTML export: the form shows HTML again, and
// a name typed with ".txt" saves text, as its extension says (".PDF" a
// PDF); a name without one keeps the type shown.
TEST_F(ExportGuiTest, ATypedExtensionChoosesItsType) {
  TSelectingMain& m = ShowSigned({kCheques});
  const fs::path out = testenv::MakeDir("typedtype");
  AnswerSave(m, out, "CHEQUES");
  m.SaveasHTMLListPopMnuClick();
  ASSERT_EQ(Files(out), Strings{"CHEQUES.htm"});

  auto saveAs = [&](const std::string& Typed, int& Shown) {
    m.Selected = {kCheques};
    WhenShown(m.SaveDlg, [&] {
      Shown = m.SaveDlg->OutputFormat();
      m.SaveDlg->SetFolder(out.string());
      auto* box = m.SaveDlg->SaveDialog->findChild<QLineEdit*>("fileNameEdit");
      box->selectAll();
      QTest::keyClicks(box, QString::fromStdString(Typed));
      auto* buttons = m.SaveDlg->SaveDialog->findChild<QDialogButtonBox*>("buttonBox");
      for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) QTest::mouseClick(b, Qt::LeftButton);
    });
    m.SaveAsListPopMnuClick();
  };
  int shown = 0;
  saveAs("C027.txt", shown);
  EXPECT_EQ(shown, ofHtml);
  const std::string text = testenv::ReadFile(out / "C027.txt");
  EXPECT_NE(text.find("CHEQUE NO"), std::string::npos);
  EXPECT_EQ(text.find('<'), std::string::npos) << text.substr(0, 200);

  saveAs("C028.PDF", shown);
  EXPECT_EQ(shown, ofTxt);
  int status = -1;
  Tool({"qpdf", "--check", (out / "C028.PDF").string()}, &status);
  EXPECT_EQ(status, 0);

  saveAs("C029", shown);
  EXPECT_EQ(shown, ofPdf);
  Tool({"qpdf", "--check", (out / "C029.pdf").string()}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Files(out), (Strings{"C027.txt", "C028.PDF", "C029.pdf", "CHEQUES.htm"}));
}

TEST_F(ExportGuiTest, NamingOptionsWithExistingFiles) {
  TSelectingMain& m = ShowSigned({});
  const fs::path out = testenv::MakeDir("naming");
  testenv::WriteFile(out / "R.prn", "old\r\n");
  testenv::WriteFile(out / "R(1).prn", "older\r\n");

  // 0: three files of one name: R, R(1), R(2), the old ones replaced.
  m.Selected = {kPayReg, kCheques, kJobLog};
  AnswerSave(m, out, "R", 0);
  m.SaveasPRNListPopMnuClick();
  EXPECT_EQ(Files(out), (Strings{"R(1).prn", "R(2).prn", "R.prn"}));
  EXPECT_NE(testenv::ReadFile(out / "R.prn").find("PAYROLL REGISTER"), std::string::npos);
  EXPECT_EQ(testenv::ReadFile(out / "R(1).prn").find("older"), std::string::npos);

  // 1: new numbers, nothing replaced.
  const std::string first = testenv::ReadFile(out / "R.prn");
  m.Selected = {kPayReg};
  AnswerSave(m, out, "R", 1);
  m.SaveasPRNListPopMnuClick();
  EXPECT_EQ(Files(out), (Strings{"R(1).prn", "R(2).prn", "R(3).prn", "R.prn"}));
  EXPECT_EQ(testenv::ReadFile(out / "R.prn"), first);

  // 2: both files appended in turn to the existing one.
  m.Selected = {kPayReg, kJobLog};
  AnswerSave(m, out, "R", 2);
  m.SaveasPRNListPopMnuClick();
  const std::string joined = testenv::ReadFile(out / "R.prn");
  EXPECT_EQ(joined.rfind(first, 0), 0u);
  EXPECT_GT(joined.size(), first.size() * 2);
  EXPECT_EQ(Files(out).size(), 4u);
  TRegistry reg;
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Download, "FileNameOption", -1), 2);
}

// An exported file is a file the user gets: a new one 0666 less the umask
// (not the temporary file's 0600), a replaced one keeps its mode.
TEST_F(ExportGuiTest, ExportedFilesHaveTheUsualModes) {
  const mode_t mask = ::umask(027);
  TSelectingMain& m = ShowSigned({kPayReg, kCheques});
  const fs::path out = testenv::MakeDir("modes");
  testenv::WriteFile(out / "CHEQUES.pdf", "old");
  fs::permissions(out / "CHEQUES.pdf", fs::perms(0600));
  AnswerSave(m, out, "&N");
  m.SaveasPDFListPopMnuClick();
  ::umask(mask);
  EXPECT_EQ(fs::status(out / "PAYREG.pdf").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(fs::status(out / "CHEQUES.pdf").permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_NE(testenv::ReadFile(out / "CHEQUES.pdf"), "old");
}

TEST_F(ExportGuiTest, HostValuesStayInTheChosenFolder) {
  SetUserData(kPayReg, "../../x");
  SetUserData(kCheques, "..");
  SetUserData(kJobLog, "/etc");
  TSelectingMain& m = ShowSigned({kPayReg, kCheques, kJobLog});
  const fs::path out = testenv::MakeDir("inside") / "Reports";
  fs::create_directories(out);
  AnswerSave(m, out, "&D");
  m.SaveasPDFListPopMnuClick();
  EXPECT_EQ(Files(out), (Strings{".._.._x.pdf", "_.pdf", "_etc.pdf"}));
  EXPECT_EQ(Files(out.parent_path()), Strings{"Reports"});
}

TEST_F(ExportGuiTest, WriterFailureIsReportedAndReplacesNothing) {
  TSelectingMain& m = ShowSigned({kPayReg});
  // A profile whose PDF passwords cannot be read: the writer cannot run.
  const fs::path profiles = fs::path(PersonalFolder()) / "Vellicor" / "Profiles";
  fs::create_directories(profiles);
  testenv::WriteFile(profiles / "Locked.prq",
                     "[Main]\r\nProfileName=Locked\r\n[PDFWriter]\r\nEncrypt=1\r\nOwnerPass=zz\r\nUserPass=zz\r\n");
  const fs::path out = testenv::MakeDir("failing");
  testenv::WriteFile(out / "PAYREG.pdf", "old document");
  WhenShown(m.SaveDlg, [&] {
    m.SaveDlg->SetFolder(out.string());
    m.SaveDlg->FormatOptionBox->setCurrentIndex(m.SaveDlg->FormatOptionBox->findText("Locked"));
    PressOk(*m.SaveDlg);
  });
  m.SaveasPDFListPopMnuClick();
  EXPECT_TRUE(Asked("Could not convert PAYREG to PDF (result "));
  EXPECT_EQ(testenv::ReadFile(out / "PAYREG.pdf"), "old document");
  EXPECT_EQ(Files(out), Strings{"PAYREG.pdf"});
  EXPECT_EQ(m.Selected, Strings{kPayReg});  // not saved: still selected
  EXPECT_NE(m.StatusText(0).rfind("Spool file successfully downloaded", 0), 0u);

  // A writer that warns (its picture is missing) writes the document: it is
  // saved and the warning shown.
  testenv::WriteFile(profiles / "Pictured.prq",
                     "[Main]\r\nProfileName=Pictured\r\n[HTMLWriter]\r\nOverlayOption=1\r\n"
                     "ImagePath1=/nonexistent/logo.jpg\r\n");
  WhenShown(m.SaveDlg, [&] {
    m.SaveDlg->SetFolder(out.string());
    m.SaveDlg->FormatOptionBox->setCurrentIndex(m.SaveDlg->FormatOptionBox->findText("Pictured"));
    PressOk(*m.SaveDlg);
  });
  m.SaveasHTMLListPopMnuClick();
  EXPECT_TRUE(Asked("PAYREG: An image of the profile is missing"));
  EXPECT_EQ(Files(out), (Strings{"PAYREG.htm", "PAYREG.pdf"}));
  EXPECT_TRUE(m.Selected.empty());
}

// Three files as PDF, the second refused by the host: two are saved, one
// message names the refused file and why, and the status text counts what
// was done instead of claiming success.
TEST_F(ExportGuiTest, AFileTheHostRefusesIsToldAndTheStatusCountsTheOthers) {
  TSelectingMain& m = ShowSigned({kPayReg, kCheques, kJobLog});
  std::filesystem::remove(HostData("SplfDownF ", kCheques));
  const fs::path out = testenv::MakeDir("refused");
  AnswerSave(m, out, "&N");
  m.SaveasPDFListPopMnuClick();
  EXPECT_EQ(Files(out), (Strings{"PAYREG.pdf", "QPJOBLOG.pdf"}));
  EXPECT_TRUE(Asked("CHEQUES (000002, job 123456/JSMITH/PAYROLL): Error retrieving spool file"));
  EXPECT_EQ(m.StatusText(0), "2 of 3 spool file(s) downloaded and converted to PDF format.");
  EXPECT_EQ(m.Selected, Strings{kCheques});
}

TEST_F(ExportGuiTest, CancelKeepsFinishedFilesAndTheRestSelected) {
  TSelectingMain& m = ShowSigned({kPayReg, kCheques, kJobLog});
  const fs::path out = testenv::MakeDir("cancel");
  m.OnDeselect = [&](const std::string&) {
    ASSERT_NE(m.StatusForm, nullptr);
    EXPECT_TRUE(m.StatusForm->CancelBtn->isVisible());
    testenv::SaveScreenshot(m.StatusForm, "ExportStatus");
    m.StatusForm->CancelBtn->click();
  };
  AnswerSave(m, out, "&N");
  m.SaveasRTFListPopMnuClick();
  EXPECT_EQ(Files(out), Strings{"PAYREG.rtf"});
  EXPECT_EQ(m.Selected, (Strings{kCheques, kJobLog}));
  EXPECT_EQ(m.StatusForm, nullptr);
  EXPECT_TRUE(m.Exit1->isEnabled());
}

TEST_F(ExportGuiTest, BadNamesAndFoldersAreReported) {
  TSelectingMain& m = ShowSigned({kPayReg, kCheques});
  const fs::path out = testenv::MakeDir("bad");
  // A folder that is not there, typed in the name.
  AnswerSave(m, out, (out / "missing" / "&N").string());
  m.SaveasHTMLListPopMnuClick();
  EXPECT_TRUE(Asked("Could not save " + (out / "missing" / "PAYREG.htm").string() + ": the folder "));
  EXPECT_EQ(m.Selected, (Strings{kPayReg, kCheques}));
  // A template that leaves no file name: a user data of blanks.
  SetUserData(kPayReg, "");
  m.Selected = {kPayReg};
  WhenShown(m.SaveDlg, [&] {
    m.SaveDlg->SetFolder(out.string());
    m.SaveDlg->SetFileName("&D");
    m.SaveDlg->SelectOutputFormat(ofTxt, true);
    PressOk(*m.SaveDlg);
  });
  m.SaveAsListPopMnuClick();
  EXPECT_TRUE(Asked("leaves no file name"));
  EXPECT_TRUE(Files(out).empty());
}

// The report folder setting takes a folder only from a save that worked
// there; a remembered folder that is gone is not offered again: the form
// opens in the default folder and says so.
TEST_F(ExportGuiTest, TheReportFolderIsRememberedOnlyWhereASaveWorked) {
  TSelectingMain& m = ShowSigned({kCheques});
  const fs::path good = testenv::MakeDir("remembered");
  const fs::path gone = good / "gone";
  const fs::path reports = fs::path(m.BaseFolder) / "Vellicor" / "Reports";
  fs::create_directories(reports);
  auto stored = [] {
    TRegistry reg;
    return ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", "");
  };
  auto typeAndOpen = [&](const fs::path& Path) {
    WhenShown(m.SaveDlg, [&, Path] {
      EXPECT_TRUE(testenv::AcceptFileName(m.SaveDlg->SaveDialog, QString::fromStdString(Path.string())));
    });
  };

  typeAndOpen(good / "CHEQUES.pdf");
  m.SaveasPDFListPopMnuClick();
  ASSERT_TRUE(fs::exists(good / "CHEQUES.pdf"));
  EXPECT_EQ(stored(), good.string() + "/");

  // A name in a folder that cannot take it: the save fails, the setting
  // keeps the folder of the save that worked.
  m.Selected = {kCheques};
  typeAndOpen(gone / "x.pdf");
  m.SaveasPDFListPopMnuClick();
  EXPECT_TRUE(Asked("Could not save " + (gone / "x.pdf").string()));
  EXPECT_EQ(stored(), good.string() + "/");

  // The folder remembered goes away.
  fs::create_directories(gone);
  m.Selected = {kCheques};
  typeAndOpen(gone / "y.pdf");
  m.SaveasPDFListPopMnuClick();
  ASSERT_EQ(stored(), gone.string() + "/");
  fs::remove_all(gone);
  prompts.asked.clear();
  std::string shown;
  m.Selected = {kCheques};
  WhenShown(m.SaveDlg, [&] {
    shown = m.SaveDlg->SaveDialog->directory().absolutePath().toStdString();
    m.SaveDlg->reject();
  });
  m.SaveasPDFListPopMnuClick();
  EXPECT_TRUE(Asked("The report folder cannot be used: the folder " + gone.string() + "/ does not exist. " +
                    "The default folder " + reports.string() + " is used instead."));
  EXPECT_EQ(fs::path(shown), reports);
}

TEST_F(ExportGuiTest, QuickViewFilesGoWhenTheViewerCloses) {
  TSelectingMain& m = ShowSigned({kPayReg, kCheques});
  m.ViewPDFBtnClick();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(ExtractFileName(opened[0]), "PAYREG.pdf");
  EXPECT_EQ(ExtractFileName(opened[1]), "CHEQUES.pdf");
  // The same again: unique names beside the first.
  m.Selected = {kPayReg};
  m.ViewPDFBtnClick();
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(ExtractFileName(opened[2]), "PAYREG(1).pdf");
  for (const std::string& f : opened) EXPECT_TRUE(fs::exists(f));
  EXPECT_EQ(m.StatusText(0), "Spool file successfully downloaded and converted to PDF format.");

  // A viewer that cannot be started.
  m.ExportSteps.Open = [](const std::string&) { return false; };
  m.Selected = {kPayReg};
  m.ViewHTMLBtnClick();
  EXPECT_TRUE(Asked("Error launching the filetypes default viewer.  Please confirm you have installed the correct software"));

  main->close();
  for (const std::string& f : opened) EXPECT_FALSE(fs::exists(f)) << f;
}

// A quick view names its file after the spooled file; a name from the host
// that holds a path stays one file name in the temporary folder.
TEST_F(ExportGuiTest, QuickViewOfAHostNameWithAPathStaysInTheTemporaryFolder) {
  TSelectingMain& m = ShowSigned({kPayReg});
  m.ViewPDFBtnClick();
  ASSERT_EQ(opened.size(), 1u);
  const fs::path folder = fs::path(opened[0]).parent_path();
  SetAttrField(kCheques, TSplfAttrField::FileName, "../x");
  m.Selected = {MakeSplfKey("../x", "000002", "PAYROLL", "JSMITH", "123456")};
  m.ViewPDFBtnClick();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(fs::path(opened[1]).parent_path(), folder);
  EXPECT_EQ(ExtractFileName(opened[1]), "_._x.pdf");
  EXPECT_TRUE(fs::exists(opened[1]));
}

TEST_F(ExportGuiTest, ReportViewWithoutAModelSaysSo) {
  TSelectingMain& m = ShowSigned({kPayReg});
  std::vector<std::pair<std::string, std::string>> launched;
  m.ExportSteps.ViewReport = [&](const std::string& File, const std::string& Model) {
    launched.emplace_back(File, Model);
    return 0;
  };
  // The prompt answered with a model: the report view gets it.
  TRegistry reg;
  WriteModelList({"/models/pay.mod"});
  m.SaveDlg->SelectOutputFormat(ofPrn, false);
  WhenShown(m.ModelPrompt, [&] {
    m.ModelPrompt->ModelEdt->setCurrentIndex(1);
    m.ModelPrompt->OKBtn->click();
  });
  EXPECT_EQ(m.DownloadandSave(false, true, true, false, true), 0);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].second, "/models/pay.mod");

  // The prompt switched off: no model item, and the user is told.
  WriteRegBool(reg, HKEY_CURRENT_USER, cfgkey::Gth, "ModelPrompt", false);
  m.Selected = {kPayReg};
  m.SaveDlg->SelectOutputFormat(ofPrn, false);
  EXPECT_EQ(m.DownloadandSave(false, true, true, false, true), 5);
  EXPECT_EQ(launched.size(), 1u);
  EXPECT_TRUE(Asked("no Gathra model was chosen"));

  // A cancelled prompt downloads nothing.
  WriteRegBool(reg, HKEY_CURRENT_USER, cfgkey::Gth, "ModelPrompt", true);
  const int before = sim->WaitCount("GetAttr", 0);
  m.Selected = {kPayReg};
  WhenShown(m.ModelPrompt, [&] { m.ModelPrompt->CancelBtn->click(); });
  m.ViewasPRNListPopMnuClick();
  EXPECT_EQ(sim->Count("GetAttr"), before);
  EXPECT_EQ(m.StatusText(0), "");
  EXPECT_TRUE(m.Exit1->isEnabled());
}

}  // namespace
