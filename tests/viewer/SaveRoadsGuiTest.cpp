// The viewer's saves and exports as a user meets them, against the
// simulator: the naming option chosen holds over a typed extension, a pipe
// at a name is refused at once on every road, every road that holds the
// window gives it back, a mail program that fails after the wait is told,
// the zip follows the name chosen and the naming option, a pasted line
// break is refused, and the small ones (no archive site, a failed tab save
// in the status bar, the close question naming the tab's own file).

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "controls/FileEditor.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/DesktopMail.h"
#include "tests/support/DesktopStandIns.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "tests/viewer-dialogs/SaveFormDriver.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "viewer/DocumentTab.h"
#include "export/ExportNames.h"

namespace {

namespace fs = std::filesystem;
using namespace viewertest;
using namespace savedriver;
using Strings = std::vector<std::string>;

const std::string& kPayReg = kSamplePayReg;
const std::string& kCheques = kSampleCheques;

std::string Invoice(int N) { return MakeSplfKey("INVOICE", ZeroPadNumber(N, 6), "INVOICING", "MBROWN", "123460"); }

int Tool(const std::initializer_list<std::string>& Argv, std::string* Out = nullptr) {
  return testenv::Run(Argv, Out, true);
}

// A key pressed in a tab's text, the main window active.
void PressInTab(TMain& Main, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  QApplication::setActiveWindow(&Main);
  TFileEditor* ed = Main.ActiveEditor();
  ASSERT_NE(ed, nullptr);
  ed->setFocus();
  QTest::keyClick(ed, Key, Modifiers);
}

// What of the window is still held after a road ended: empty when the menus,
// the pages and the commands of the page shown are usable again.
std::string Held(TMain& m) {
  std::string held;
  if (!m.menuBar()->isEnabled()) held += "menus ";
  if (!m.PageController->isEnabled()) held += "pages ";
  if (!m.Exit1->isEnabled()) held += "Exit ";
  if (!m.FileOpenBtn->isEnabled()) held += "Open ";
  if (m.PageController->currentIndex() > 0) {
    for (QAction* a : {m.SaveAs1, m.Save1, m.CloseFileBtn, m.EmailBtn, m.QuarnBtn})
      if (!a->isEnabled()) held += a->objectName().toStdString() + " ";
  }
  return held;
}

// A main window without a printer whose print dialog prints into a PDF
// file (the program's own dialog with RealPrintDialog).
class TRoadsMain : public TSelectingMain {
 public:
  using TSelectingMain::TSelectingMain;
  bool SystemPrinterInstalled() const override { return false; }
  bool ShowPrintDialog(int MinPage, int MaxPage, bool PageNumbers, TPrintRange& Range, int& FromPage, int& ToPage,
                       const std::string& Note) override {
    if (RealPrintDialog) return TMain::ShowPrintDialog(MinPage, MaxPage, PageNumbers, Range, FromPage, ToPage, Note);
    Printer->setOutputFormat(QPrinter::PdfFormat);
    Printer->setOutputFileName(QString::fromStdString(PrintFile));
    Range = prAllPages;
    return true;
  }
  std::string PrintFile;
  bool RealPrintDialog = false;
};

class SaveRoadsGuiTest : public ViewerFixture {
 protected:
  TRoadsMain& ShowMain() {
    auto* m = new TRoadsMain(&prompts);
    Show(std::unique_ptr<TMain>(m));
    EXPECT_EQ(SignOn("jsmith", "secret1"), 0);
    out = testenv::MakeDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The form starts in the test's folder.
    PutString(cfgkey::Download, "ReportDir", out.string());
    m->ExportSteps.Open = [](const std::string&) { return true; };
    prompts.asked.clear();
    return *m;
  }

  // The spooled file Key viewed in a tab, which is then active.
  void ViewInTab(TRoadsMain& m, const std::string& Key) {
    m.Selected = {Key};
    m.OpenListPopMnuClick();
    ASSERT_NE(m.ActiveEditor(), nullptr);
  }

  Strings Files() const { return testenv::FileNamesIn(out); }

  // The tab's Save As (F12) through the form: a type, a naming option and
  // a name; whether the form stayed open (it is then cancelled).
  bool SaveTabAs(TRoadsMain& m, int Format, int Option, const std::string& Name) {
    bool stayedOpen = false;
    WhenShown(m.SaveDlg, [&] {
      ChooseType(*m.SaveDlg, Format);
      ChooseNameOption(*m.SaveDlg, Option);
      TypeName(*m.SaveDlg, Name);
      PressSave(*m.SaveDlg);
      stayedOpen = m.SaveDlg->isVisible();
      if (stayedOpen) m.SaveDlg->reject();
    });
    PressInTab(m, Qt::Key_F12);
    return stayedOpen;
  }

  // The list's Save as... of Keys through the form: a type, a naming option,
  // whatever Also sets, and a name; whether the form stayed open (it is
  // then cancelled).
  bool SaveListAs(TRoadsMain& m, const Strings& Keys, int Format, int Option, const std::string& Name,
                  const std::function<void()>& Also = {}) {
    m.PageController->setCurrentIndex(0);
    m.Selected = Keys;
    bool stayedOpen = false;
    WhenShown(m.SaveDlg, [&] {
      ChooseType(*m.SaveDlg, Format);
      ChooseNameOption(*m.SaveDlg, Option);
      if (Also) Also();
      TypeName(*m.SaveDlg, Name);
      PressSave(*m.SaveDlg);
      stayedOpen = m.SaveDlg->isVisible();
      if (stayedOpen) m.SaveDlg->reject();
    });
    m.SaveAsListPopMnuClick();
    return stayedOpen;
  }

  fs::path out;
};

// Text and "Append to existing file" chosen, then "summary.pdf" (a file
// that exists) typed: the typed extension makes it a PDF, which cannot be
// appended to. The form stays open showing the change; the next Save
// writes a new numbered file, and the user's file stays as it was.
TEST_F(SaveRoadsGuiTest, ATypedExtensionNeverTurnsAppendIntoOverwrite) {
  TRoadsMain& m = ShowMain();
  testenv::WriteFile(out / "summary.pdf", "%PDF-1.4 the user's own summary\n");
  m.Selected = {kPayReg};
  bool stayedOpen = false;
  std::string shown;
  WhenShown(m.SaveDlg, [&] {
    ChooseType(*m.SaveDlg, ofTxt);
    ChooseNameOption(*m.SaveDlg, 2);
    ASSERT_EQ(m.SaveDlg->NameOptionBox->currentText(), "Append to existing file");
    TypeName(*m.SaveDlg, "summary.pdf");
    PressSave(*m.SaveDlg);
    stayedOpen = m.SaveDlg->isVisible();
    shown = m.SaveDlg->NameOptionBox->currentText().toStdString();
    if (stayedOpen) PressSave(*m.SaveDlg);
  });
  m.SaveAsListPopMnuClick();
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(shown, "Assign unique sequence number");
  EXPECT_TRUE(Asked("cannot take the naming option \"Append to existing file\""));
  EXPECT_EQ(testenv::ReadFile(out / "summary.pdf"), "%PDF-1.4 the user's own summary\n");
  EXPECT_EQ(Files(), (Strings{"summary(1).pdf", "summary.pdf"}));
  EXPECT_EQ(Tool({"qpdf", "--check", (out / "summary(1).pdf").string()}), 0);
  TRegistry reg;
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Download, "FileNameOption", -1), 1);
}

// A named pipe at the name: the form refuses it when it is typed, a tab's
// own file turned into a pipe is refused on Ctrl+S, and a template that
// names it is refused by the export; at once each time, and the pipe
// stays a pipe.
TEST_F(SaveRoadsGuiTest, APipeAtTheNameIsRefusedAtOnceOnEveryRoad) {
  TRoadsMain& m = ShowMain();
  const fs::path pipe = out / "pipe.prn";
  ASSERT_TRUE(testenv::MakeFifo(pipe));
  testenv::TFifoWatchdog watchdog(pipe);

  // 1. The tab's Save As (F12), "Append to existing file", pipe.prn typed.
  ViewInTab(m, kCheques);
  bool stayedOpen = false;
  WhenShown(m.SaveDlg, [&] {
    ChooseType(*m.SaveDlg, ofPrn);
    ChooseNameOption(*m.SaveDlg, 2);
    TypeName(*m.SaveDlg, "pipe.prn");
    PressSave(*m.SaveDlg);
    stayedOpen = m.SaveDlg->isVisible();
    testenv::SaveScreenshot(m.SaveDlg, "SaveDlgPipeTyped");
    m.SaveDlg->reject();
  });
  PressInTab(m, Qt::Key_F12);
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(Asked(pipe.string() + " is not a regular file (a named pipe). Choose another name."));

  // 2. The tab saved as east.prn, which another program then replaces by a
  // pipe: Ctrl+S refuses it, and the status bar says so.
  const fs::path east = out / "east.prn";
  WhenShown(m.SaveDlg, [&] {
    TypeName(*m.SaveDlg, "east.prn");
    PressSave(*m.SaveDlg);
  });
  PressInTab(m, Qt::Key_F12);
  ASSERT_TRUE(fs::is_regular_file(east));
  fs::remove(east);
  ASSERT_TRUE(testenv::MakeFifo(east));
  testenv::TFifoWatchdog eastWatchdog(east);
  QTest::keyClicks(m.ActiveEditor(), "X");
  prompts.asked.clear();
  for (int option : {0, 2}) {
    PutInteger(cfgkey::Download, "FileNameOption", option);
    PressInTab(m, Qt::Key_S, Qt::ControlModifier);
    const std::string refused = "Could not save " + east.string() + ": it is not a regular file (a named pipe)";
    EXPECT_TRUE(Asked(refused));
    EXPECT_EQ(m.StatusText(0), refused);
  }
  EXPECT_TRUE(fs::is_fifo(east));
  EXPECT_FALSE(eastWatchdog.Fired());

  // 3. The export of PAYREG as "&N" with "Append to existing file".
  const fs::path payreg = out / "PAYREG.prn";
  ASSERT_TRUE(testenv::MakeFifo(payreg));
  testenv::TFifoWatchdog payregWatchdog(payreg);
  m.PageController->setCurrentIndex(0);
  m.Selected = {kPayReg};
  WhenShown(m.SaveDlg, [&] {
    ChooseType(*m.SaveDlg, ofPrn);
    ChooseNameOption(*m.SaveDlg, 2);
    TypeName(*m.SaveDlg, "&N");
    PressSave(*m.SaveDlg);
  });
  m.SaveAsListPopMnuClick();
  EXPECT_TRUE(Asked("Could not save " + payreg.string() + ": it is not a regular file (a named pipe)"));
  EXPECT_TRUE(fs::is_fifo(payreg));
  EXPECT_FALSE(payregWatchdog.Fired());
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_FALSE(watchdog.Fired());
}

// Every road that holds the window (its menus, pages and commands off)
// gives it back however it ends: an export or view the host refuses, a
// print, and the archive from the list and from a tab, refused by the
// host, refused by the viewer (the share path), or done.
TEST_F(SaveRoadsGuiTest, EveryRoadThatHoldsTheWindowGivesItBack) {
  TRoadsMain& m = ShowMain();
  const fs::path share = out / "share";
  fs::create_directories(share / "ACCOUNTS");
  PutString(cfgkey::Quarn, "HostPathPrefix", "\\\\QUARN\\IMPORT\\");
  PutString(cfgkey::Quarn, "LocalFolder", share.string());
  PutInteger(cfgkey::Quarn, "DefaultSite", 7);
  m.PrintFile = (out / "printed.pdf").string();
  // CHEQUES is gone from the host.
  fs::remove(sim->Store->PlanDownload("SplfDownF ", kCheques, "00").Source);

  auto answer = [&](const std::string& Name) {
    WhenShown(m.SaveDlg, [&m, Name] {
      TypeName(*m.SaveDlg, Name);
      PressSave(*m.SaveDlg);
    });
  };
  auto onList = [&](const Strings& Keys) {
    m.PageController->setCurrentIndex(0);
    m.Selected = Keys;
  };
  const struct {
    const char* Road;
    std::function<void()> Run;
    const char* Told;  // what the user was told ("": nothing)
  } roads[] = {
      {"export, refused by the host",
       [&] {
         onList({kCheques});
         answer("cheques.pdf");
         m.SaveasPDFListPopMnuClick();
       },
       "Error retrieving spool file"},
      {"view, refused by the host",
       [&] {
         onList({kCheques});
         m.OpenListPopMnuClick();
       },
       "Error retrieving spool file"},
      {"print", [&] {
         onList({kPayReg});
         m.PrintListPopMnuClick();
       },
       ""},
      {"archive from the list, refused by the host",
       [&] {
         PutInteger(cfgkey::Quarn, "DefaultSite", 12);
         onList({Invoice(1)});
         answer("list-refused");
         m.QuarnMnuClick();
       },
       "No Quarn rule matches this spool file"},
      {"archive from a tab, refused by the host",
       [&] {
         PutInteger(cfgkey::Quarn, "DefaultSite", 12);
         m.PageController->setCurrentIndex(1);
         answer("tab-refused");
         m.QuarnMnuClick();
       },
       "No Quarn rule matches this spool file"},
      {"archive from a tab, the share path refused",
       [&] {
         PutInteger(cfgkey::Quarn, "DefaultSite", 7);
         PutString(cfgkey::Quarn, "HostPathPrefix", "\\\\OTHER\\SHARE\\");
         m.PageController->setCurrentIndex(1);
         answer("tab-share");
         m.QuarnMnuClick();
         PutString(cfgkey::Quarn, "HostPathPrefix", "\\\\QUARN\\IMPORT\\");
       },
       "target path for"},
      {"archive from a tab, submitted",
       [&] {
         PutInteger(cfgkey::Quarn, "DefaultSite", 7);
         m.PageController->setCurrentIndex(1);
         answer("tab-done");
         m.QuarnMnuClick();
       },
       ""},
  };
  ViewInTab(m, Invoice(1));
  for (const auto& r : roads) {
    SCOPED_TRACE(r.Road);
    prompts.asked.clear();
    r.Run();
    if (*r.Told) EXPECT_TRUE(Asked(r.Told));
    else EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
    EXPECT_EQ(Held(m), "");
  }
  EXPECT_TRUE(fs::exists(share / "ACCOUNTS" / "tab-done.pdf"));
  EXPECT_EQ(Tool({"qpdf", "--check", m.PrintFile}), 0);
  testenv::SaveScreenshot(&m, "MainAfterTabArchive");
}

// The desktop's mail program still running after the wait: nothing says
// the mail was handed over, the window stays usable, and the program's end
// is told when it comes: a failure in the mail error box (from the list's
// mail of a saved file), a success in the status bar (a tab's mail).
TEST_F(SaveRoadsGuiTest, AMailProgramThatEndsAfterTheWaitIsHeard) {
  TRoadsMain& m = ShowMain();
  PutInteger(cfgkey::Email, "MailService", 0);
  m.MailWait = std::chrono::milliseconds(50);
  testenv::TStandInMailer mailer;
  const std::string waiting = "Waiting for the mail program to take the message...";

  // @ on a row: the PDF saved, the mail program failing later (status 3,
  // as xdg-email without a mail program).
  mailer.Hold();
  mailer.ExitWith(3);
  m.Selected = {kPayReg};
  WhenShown(m.SaveDlg, [&] {
    ChooseType(*m.SaveDlg, ofPdf);
    TypeName(*m.SaveDlg, "mailed.pdf");
    PressSave(*m.SaveDlg);
  });
  m.EmailBtnClick();
  EXPECT_TRUE(fs::exists(out / "mailed.pdf"));
  EXPECT_EQ(mailer.Args(), "--utf8\n--attach\n" + (out / "mailed.pdf").string() + "\n");
  EXPECT_EQ(m.StatusText(0), waiting);
  EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
  EXPECT_EQ(Held(m), "");
  mailer.Release();
  const std::string error = "Mapi Mail Error: One or more unspecified errors occurred; no message was sent.";
  EXPECT_TRUE(QTest::qWaitFor([&] { return Asked(error); }, 20000));
  EXPECT_EQ(m.StatusText(0), "The message was not handed to the mail program.");

  // @ on a tab: the mail program takes the message after the wait.
  prompts.asked.clear();
  mailer.Hold();
  mailer.ExitWith(0);
  ViewInTab(m, kCheques);
  m.EmailBtnClick();
  EXPECT_EQ(m.StatusText(0), waiting);
  mailer.Release();
  EXPECT_TRUE(QTest::qWaitFor([&] { return m.StatusText(0) == "The mail program has taken the message."; }, 20000));
  EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;

  // One that fails within the wait is told at once, the same way.
  m.MailWait = std::chrono::seconds(20);
  mailer.ExitWith(2);
  m.EmailBtnClick();
  EXPECT_TRUE(Asked("Mapi Mail Error: The specified attachment was not found. No message was sent."));
  EXPECT_EQ(m.StatusText(0), "The message was not handed to the mail program.");
}

// "Compress" ticked (it stays ticked for later exports) and PAYREG saved
// as mail.pdf: the zip is mail.zip holding mail.pdf, an older payreg.zip
// untouched; with "Assign unique sequence number" an existing mail.zip
// stays and the new archive is mail(1).zip.
TEST_F(SaveRoadsGuiTest, TheZipFollowsTheChosenNameAndTheNamingOption) {
  if (!testenv::HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  TRoadsMain& m = ShowMain();
  testenv::WriteFile(out / "payreg.zip", "an older archive of the user");
  auto exportAs = [&](const std::string& Name, int Option) {
    m.Selected = {kPayReg};
    WhenShown(m.SaveDlg, [&m, Name, Option] {
      ChooseType(*m.SaveDlg, ofPdf);
      ChooseNameOption(*m.SaveDlg, Option);
      if (!m.SaveDlg->CompressBox->isChecked()) Toggle(m.SaveDlg->CompressBox);
      TypeName(*m.SaveDlg, Name);
      PressSave(*m.SaveDlg);
    });
    m.SaveasPDFListPopMnuClick();
  };
  exportAs("mail.pdf", 0);
  EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
  EXPECT_EQ(Files(), (Strings{"mail.zip", "payreg.zip"}));
  EXPECT_EQ(testenv::ReadFile(out / "payreg.zip"), "an older archive of the user");
  std::string listing;
  EXPECT_EQ(Tool({"unzip", "-Z1", (out / "mail.zip").string()}, &listing), 0);
  EXPECT_EQ(listing, "mail.pdf\n");

  // (Typed in other letters: the box would complete "mail" into the name
  // of the earlier export's file.)
  const std::string first = testenv::ReadFile(out / "mail.zip");
  exportAs("Mail.pdf", 1);
  EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
  EXPECT_EQ(Files(), (Strings{"mail(1).zip", "mail.zip", "payreg.zip"}));
  EXPECT_EQ(testenv::ReadFile(out / "mail.zip"), first);
  EXPECT_EQ(Tool({"unzip", "-t", (out / "mail(1).zip").string()}), 0);
}

// A line break copied from a report and pasted into the name: refused
// with a message naming it, nothing saved.
TEST_F(SaveRoadsGuiTest, ALineBreakPastedIntoTheNameIsRefused) {
  TRoadsMain& m = ShowMain();
  m.Selected = {kPayReg};
  bool stayedOpen = false;
  WhenShown(m.SaveDlg, [&] {
    TypeName(*m.SaveDlg, "sum");
    QApplication::clipboard()->setText("\r\nmary.pdf");
    QTest::keyClick(NameBox(*m.SaveDlg), Qt::Key_V, Qt::ControlModifier);
    PressSave(*m.SaveDlg);
    stayedOpen = m.SaveDlg->isVisible();
    m.SaveDlg->reject();
  });
  m.SaveasPDFListPopMnuClick();
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(Asked("The file name holds a control character (carriage return, 0x0D) at position 4."));
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(m.Selected, Strings{kPayReg});
}

// The archive without a site is refused before anything is saved or sent,
// saying where to choose one; a failed tab save says so in the status bar;
// the close question names the file the tab was saved as.
TEST_F(SaveRoadsGuiTest, TheSmallOnes) {
  TRoadsMain& m = ShowMain();
  const fs::path share = out / "share";
  fs::create_directories(share / "ACCOUNTS");
  PutString(cfgkey::Quarn, "HostPathPrefix", "\\\\QUARN\\IMPORT\\");
  PutString(cfgkey::Quarn, "LocalFolder", share.string());

  // No default site: the form's Site box is blank.
  m.Selected = {Invoice(1)};
  bool stayedOpen = false;
  WhenShown(m.SaveDlg, [&] {
    EXPECT_EQ(m.SaveDlg->QuarnSiteCombo->currentIndex(), -1);
    TypeName(*m.SaveDlg, "nosite");
    PressSave(*m.SaveDlg);
    stayedOpen = m.SaveDlg->isVisible();
    m.SaveDlg->reject();
  });
  m.QuarnMnuClick();
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(Asked("No Quarn site is chosen: nothing was saved or sent. Choose a site in the Site box, or set the "
                    "default site under Options > Configuration, Quarn."));
  EXPECT_TRUE(sim->Store->QuarnSubmissions().empty());
  EXPECT_EQ(Files(), Strings{"share"});

  // A tab saved as PDF where no file can be made.
  ViewInTab(m, kPayReg);
  prompts.asked.clear();
  WhenShown(m.SaveDlg, [&] {
    ChooseType(*m.SaveDlg, ofPdf);
    m.SaveDlg->SetFolder("/proc");
    TypeName(*m.SaveDlg, "x.pdf");
    PressSave(*m.SaveDlg);
    if (m.SaveDlg->isVisible()) m.SaveDlg->reject();
  });
  PressInTab(m, Qt::Key_F12);
  ASSERT_FALSE(prompts.asked.empty());
  EXPECT_EQ(prompts.asked.back().Msg.rfind("Could not save /proc/x.pdf: ", 0), 0u) << prompts.asked.back().Msg;
  EXPECT_EQ(m.StatusText(0), prompts.asked.back().Msg);
  EXPECT_EQ(m.PageController->tabText(1), "PAYREG");

  // Saved as east.prn, changed, closed: the question names east.prn.
  WhenShown(m.SaveDlg, [&] {
    ChooseType(*m.SaveDlg, ofPrn);
    TypeName(*m.SaveDlg, "east.prn");
    PressSave(*m.SaveDlg);
  });
  PressInTab(m, Qt::Key_F12);
  ASSERT_EQ(m.PageController->tabText(1), "east.prn");
  QTest::keyClicks(m.ActiveEditor(), "X");
  prompts = TScriptedPrompts({mrCancel}, mrCancel);
  EXPECT_FALSE(m.CloseSpoolFile());
  EXPECT_TRUE(Asked("Save changes to east.prn?"));
}

// Printing into a file with the print dialog (no printer): a named pipe
// or a file its owner made read-only is refused at once when Print is
// pressed, the dialog stays open, and nothing is written. (A box the dialog
// would ask itself is answered No, so that the test ends either way.)
TEST_F(SaveRoadsGuiTest, PrintingIntoAPipeOrAReadOnlyFileIsRefusedAtOnce) {
  TRoadsMain& m = ShowMain();
  m.RealPrintDialog = true;
  ViewInTab(m, kCheques);
  const fs::path pipe = out / "pipe.pdf", locked = out / "locked.pdf";
  ASSERT_TRUE(testenv::MakeFifo(pipe));
  testenv::WriteFile(locked, "the user's own\n");
  ::chmod(locked.c_str(), 0444);
  testenv::TFifoWatchdog watchdog(pipe);
  QTimer answerNo;
  answerNo.callOnTimeout([] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
  });
  answerNo.start(50);
  const struct {
    fs::path File;
    std::string Told;
  } cases[] = {
      {pipe, pipe.string() + " is not a regular file (a named pipe). Choose another file to print into."},
      {locked, locked.string() + " is read-only. Choose another file to print into."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File.string());
    prompts.asked.clear();
    bool shown = false, stayedOpen = false;
    testenv::WhenNamedShown(&m, "PrintDialog", [&](QWidget* Dialog) {
      shown = true;
      auto* file = Dialog->findChild<QLineEdit*>("filename");
      auto* buttons = Dialog->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
      if (!file || !buttons || !file->isEnabled()) {
        ADD_FAILURE() << "the dialog does not print into a file";
      } else {
        file->setFocus();
        file->selectAll();
        QTest::keyClicks(file, QString::fromStdString(c.File.string()));
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        stayedOpen = Dialog->isVisible();
        if (stayedOpen) testenv::SaveScreenshot(Dialog, "PrintDialogRefusesAPipe");
      }
      static_cast<QDialog*>(Dialog)->reject();
    });
    m.Print1->trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(Asked(c.Told));
  }
  EXPECT_FALSE(watchdog.Fired());
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(testenv::ReadFile(locked), "the user's own\n");
  EXPECT_EQ(Held(m), "");
}

// "Append to existing file" and "Overwrite existing files" onto a link and
// onto a file its owner made read-only, through the tab's Save As: Append
// adds to the file the link names and the link stays; Overwrite replaces a
// link (never the file it names); a read-only file is refused with the form
// open, also through a link, and stays as it was. The same file refused
// on the tab's Save (Ctrl+S) and by an export's template.
TEST_F(SaveRoadsGuiTest, AppendFollowsALinkAndAReadOnlyFileIsRefused) {
  TRoadsMain& m = ShowMain();
  const fs::path real = out / "real.prn", locked = out / "locked.prn";
  const fs::path link = out / "link.prn", lockedLink = out / "locked-link.prn";
  const std::string refused =
      " is read-only. Choose another name, or the naming option \"Assign unique sequence number\".";
  const struct {
    const char* What;
    int Option;  // 0 overwrite, 2 append
    fs::path Name;
    bool Refused;
    bool RealGrows, LinkStays;
  } cases[] = {
      {"append through a link", 2, link, false, true, true},
      {"overwrite a link", 0, link, false, false, false},
      {"append to a read-only file", 2, locked, true, false, false},
      {"overwrite a read-only file", 0, locked, true, false, false},
      {"append through a link to a read-only file", 2, lockedLink, true, false, true},
      {"overwrite a link to a read-only file", 0, lockedLink, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    for (const fs::path& p : {real, locked, link, lockedLink}) fs::remove(p);
    testenv::WriteFile(real, "old\r\n");
    testenv::WriteFile(locked, "kept\r\n");
    ::chmod(locked.c_str(), 0444);
    fs::create_symlink(real, link);
    fs::create_symlink(locked, lockedLink);
    ViewInTab(m, kCheques);
    prompts.asked.clear();
    const bool stayedOpen = SaveTabAs(m, ofPrn, c.Option, c.Name.filename().string());
    EXPECT_EQ(stayedOpen, c.Refused);
    if (c.Refused) {
      EXPECT_TRUE(Asked((out / c.Name.filename()).string() + refused));
    } else {
      EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
    }
    const std::string realText = testenv::ReadFile(real);
    EXPECT_EQ(realText.rfind("old\r\n", 0), 0u);
    EXPECT_EQ(realText.find("CHEQUE") != std::string::npos, c.RealGrows) << realText;
    EXPECT_EQ(testenv::ReadFile(locked), "kept\r\n");
    EXPECT_EQ(fs::status(locked).permissions() & fs::perms::all, fs::perms(0444));
    EXPECT_EQ(fs::is_symlink(c.Name), c.LinkStays);
    if (!c.Refused && !c.LinkStays) EXPECT_NE(testenv::ReadFile(c.Name).find("CHEQUE"), std::string::npos);
  }

  // The tab's own file made read-only after it was saved: Ctrl+S refuses.
  fs::remove(out / "own.prn");
  ViewInTab(m, kCheques);
  ASSERT_FALSE(SaveTabAs(m, ofPrn, 0, "own.prn"));
  const std::string own = testenv::ReadFile(out / "own.prn");
  ::chmod((out / "own.prn").c_str(), 0444);
  QTest::keyClicks(m.ActiveEditor(), "X");
  prompts.asked.clear();
  PressInTab(m, Qt::Key_S, Qt::ControlModifier);
  const std::string ownRefused = "Could not save " + (out / "own.prn").string() + ": it is read-only";
  EXPECT_TRUE(Asked(ownRefused));
  EXPECT_EQ(m.StatusText(0), ownRefused);
  EXPECT_EQ(testenv::ReadFile(out / "own.prn"), own);

  // An export's template that names a read-only file, appended to.
  testenv::WriteFile(out / "PAYREG.prn", "kept\r\n");
  ::chmod((out / "PAYREG.prn").c_str(), 0444);
  prompts.asked.clear();
  EXPECT_FALSE(SaveListAs(m, {kPayReg}, ofPrn, 2, "&N"));
  EXPECT_TRUE(Asked("Could not save " + (out / "PAYREG.prn").string() + ": it is read-only"));
  EXPECT_EQ(testenv::ReadFile(out / "PAYREG.prn"), "kept\r\n");
  EXPECT_EQ(Held(m), "");
}

// The zip name is judged in the form, before anything is fetched: a name
// the zip step cannot look at (a loop of links on its way; the step used
// to end the viewer there) and a named pipe are refused with the form open.
// A zip step that refuses later says in the status bar where the saved
// files are. With "Append to existing file" the file appended to stays
// beside the archive; the file the export made goes into it.
TEST_F(SaveRoadsGuiTest, TheZipNameIsJudgedBeforeAnythingIsFetched) {
  if (!testenv::HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  TRoadsMain& m = ShowMain();
  fs::create_directory_symlink("loop", out / "loop");
  const fs::path looped = out / "loop" / "x.zip", pipe = out / "pipe.zip";
  ASSERT_TRUE(testenv::MakeFifo(pipe));
  testenv::TFifoWatchdog watchdog(pipe);
  auto exportAs = [&](const Strings& Keys, int Format, int Option, const std::string& Name, const std::string& Zip,
                      bool AppendZip) {
    return SaveListAs(m, Keys, Format, Option, Name, [&] {
      if (!m.SaveDlg->CompressBox->isChecked()) Toggle(m.SaveDlg->CompressBox);
      if (m.SaveDlg->AppendZipBox->isChecked() != AppendZip) Toggle(m.SaveDlg->AppendZipBox);
      m.SaveDlg->ZipFileName->setText(QString::fromStdString(Zip));
    });
  };
  const std::string loopWhy = looped.string() + " cannot be looked at (Too many levels of symbolic links)";
  const struct {
    fs::path Zip;
    bool Append;
    std::string Told;
  } refusals[] = {
      {looped, true, loopWhy},
      {looped, false, loopWhy},
      {pipe, false, pipe.string() + " is not a regular file (a named pipe)"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.Zip.string() + (r.Append ? " append" : ""));
    prompts.asked.clear();
    EXPECT_TRUE(exportAs({kPayReg}, ofPdf, 0, "payreg.pdf", r.Zip.string(), r.Append));
    EXPECT_TRUE(Asked("The zip file cannot be written: " + r.Told + ". Choose another zip file name."));
    EXPECT_EQ(Files(), (Strings{"loop", "pipe.zip"}));
    EXPECT_EQ(m.Selected, Strings{kPayReg});  // nothing fetched
    EXPECT_EQ(Held(m), "");
  }
  EXPECT_FALSE(watchdog.Fired());
  EXPECT_TRUE(fs::is_fifo(pipe));

  // Appending to a file that is no archive: the zip step refuses once the
  // file is saved, and the status bar names it.
  testenv::WriteFile(out / "notes.zip", "notes, not an archive\n");
  prompts.asked.clear();
  EXPECT_FALSE(exportAs({kPayReg}, ofPdf, 0, "payreg.pdf", (out / "notes.zip").string(), true));
  EXPECT_TRUE(Asked("is not a zip archive"));
  EXPECT_EQ(m.StatusText(0), "Not compressed. Saved: " + (out / "payreg.pdf").string());
  EXPECT_TRUE(fs::exists(out / "payreg.pdf"));

  // Append to existing file: PAYREG.txt was the user's, CHEQUES.txt is new.
  testenv::WriteFile(out / "PAYREG.txt", "the user's own notes\r\n");
  prompts.asked.clear();
  EXPECT_FALSE(exportAs({kPayReg, kCheques}, ofTxt, 2, "&N", (out / "both.zip").string(), false));
  EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
  std::string listing;
  EXPECT_EQ(Tool({"unzip", "-Z1", (out / "both.zip").string()}, &listing), 0);
  EXPECT_EQ(listing, "PAYREG.txt\nCHEQUES.txt\n");
  EXPECT_EQ(testenv::ReadFile(out / "PAYREG.txt").rfind("the user's own notes\r\n", 0), 0u);
  EXPECT_GT(testenv::ReadFile(out / "PAYREG.txt").size(), 30u);
  EXPECT_FALSE(fs::exists(out / "CHEQUES.txt"));
}

// A blank typed after a name is no part of it: "summary.pdf " saves
// summary.pdf. The type-change message says "an RTF file".
TEST_F(SaveRoadsGuiTest, ATrailingBlankIsNoPartOfTheName) {
  TRoadsMain& m = ShowMain();
  EXPECT_FALSE(SaveListAs(m, {kPayReg}, ofPdf, 0, "summary.pdf "));
  EXPECT_EQ(Files(), Strings{"summary.pdf"});
  EXPECT_EQ(Tool({"qpdf", "--check", (out / "summary.pdf").string()}), 0);

  EXPECT_TRUE(SaveListAs(m, {kPayReg}, ofTxt, 2, "notes.rtf"));
  EXPECT_TRUE(Asked("The name notes.rtf saves an RTF file, which cannot take the naming option"));
}

}  // namespace
