// The viewer's download of selected spooled files against the simulator:
// the lists of a run, the selection left for files that did not finish,
// the status window's Cancel, and a session that breaks in the middle.

#include <QAction>
#include <QPushButton>

#include <filesystem>

#include "foundation/host/Orvadene1.h"
#include "foundation/forms/StartupForm1.h"
#include "platform/TempFiles.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Screenshot.h"
#include "tests/viewer/ViewerTestSupport.h"

namespace {

using namespace viewertest;
using Strings = std::vector<std::string>;

const std::string kPayReg = MakeSplfKey("PAYREG", "000001", "PAYROLL", "JSMITH", "123456");
const std::string kCheques = MakeSplfKey("CHEQUES", "000002", "PAYROLL", "JSMITH", "123456");
const std::string kJobLog = MakeSplfKey("QPJOBLOG", "000003", "PAYROLL", "JSMITH", "123456");

class DownloadGuiTest : public ViewerFixture {
 protected:
  TSelectingMain& ShowSigned() {
    auto* m = new TSelectingMain(&prompts);
    Show(std::unique_ptr<TMain>(m));
    EXPECT_EQ(SignOn("jsmith", "secret1"), 0);
    m->Selected = {kPayReg, kCheques, kJobLog};
    statusTexts.clear();
    return *m;
  }

  // DoMultiDownload with the lists, as a view of the selection calls it.
  TDownloadRun Download(TSelectingMain& m) {
    Strings keys;
    m.BuildRequests(keys);
    EXPECT_EQ(keys, (Strings{kPayReg, kCheques, kJobLog}));
    m.SetAllButtonsOff();
    return m.DoMultiDownload(keys, files, names, widths, lengths, pages, attrs, faces, -1, 1, 0, 0, true, true,
                             *m.Comms);
  }

  Strings files, names, widths, lengths, pages, attrs, faces;
};

TEST_F(DownloadGuiTest, RefusedFileStaysSelectedAndTheListsStayParallel) {
  TSelectingMain& m = ShowSigned();
  std::filesystem::remove(sim->Store->PlanDownload("SplfDownF ", kCheques, "00").Source);
  bool enabledMidRun = false;
  m.OnDeselect = [&](const std::string&) { enabledMidRun = enabledMidRun || m.Exit1->isEnabled(); };
  TDownloadRun run = Download(m);

  EXPECT_EQ(run.End, TRunEnd::Completed);
  EXPECT_EQ(m.Selected, Strings{kCheques});
  EXPECT_FALSE(enabledMidRun);  // the refusal did not switch the actions on
  m.SetButtons(true);
  EXPECT_TRUE(m.Exit1->isEnabled());  // (which the caller does at its end)
  EXPECT_EQ(names, (Strings{"PAYREG    ", "QPJOBLOG  "}));
  EXPECT_EQ(widths, (Strings{"132", "132"}));
  EXPECT_EQ(lengths, (Strings{"66", "66"}));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], "12");
  EXPECT_EQ(attrs.size(), 2u);
  EXPECT_EQ(faces, (Strings{"", ""}));
  for (const std::string& f : files) EXPECT_NE(std::find(m.TempFiles.begin(), m.TempFiles.end(), f), m.TempFiles.end());
  EXPECT_EQ(statusTexts, Strings{"Retrieving spool file(s)..."});
  // Not the last file's success text: the run missed one.
  EXPECT_EQ(m.StatusText(0), "2 of 3 spool file(s) retrieved.");
  EXPECT_EQ(m.StatusForm, nullptr);
  EXPECT_TRUE(m.Connected);
  EXPECT_EQ(TMain::DownloadFailureLines({kPayReg, kCheques, kJobLog}, run),
            Strings{"CHEQUES (000002, job 123456/JSMITH/PAYROLL): " + run.Failures.at(0).Reason});
}

// Viewing the same three as text: two tabs, and one message that names
// the file the host refused and why.
TEST_F(DownloadGuiTest, ViewingTellsWhichFileWasNotRetrieved) {
  TSelectingMain& m = ShowSigned();
  std::filesystem::remove(sim->Store->PlanDownload("SplfDownF ", kCheques, "00").Source);
  m.OpenListPopMnuClick();
  EXPECT_EQ(m.PageController->count(), 3);  // the list and two tabs
  EXPECT_TRUE(Asked("1 of 3 spool file(s) not retrieved:\nCHEQUES (000002, job 123456/JSMITH/PAYROLL): Error "
                    "retrieving spool file"));
  EXPECT_EQ(m.StatusText(0), "2 of 3 spool file(s) retrieved.");
  EXPECT_EQ(m.Selected, Strings{kCheques});
}

// The host's error in place of the second part of a report: viewing it
// tells the host's words, opens no tab and keeps no file of it; the
// session goes on.
TEST_F(DownloadGuiTest, AHostErrorAfterTheFirstPartIsToldAndKeepsNoFile) {
  TSelectingMain& m = ShowSigned();
  // Parts of 700 bytes, and the host's error in place of the second.
  const std::filesystem::path host = sim->Store->Folder() / "host.txt";
  testenv::WriteFile(host, testenv::ReadFile(host) + "\nPartSize=700\n");
  ASSERT_TRUE(sim->Store->Load());
  hostsim::TSpoolStore::TFaults faults;
  faults.ErrorAtPart = 2;
  sim->Store->SetFaults(faults);
  m.Selected = {kPayReg};
  const std::size_t kept = m.TempFiles.size();
  m.OpenListPopMnuClick();
  EXPECT_EQ(m.PageController->count(), 1);  // the list alone
  EXPECT_TRUE(Asked("1 of 1 spool file(s) not retrieved:\nPAYREG (000001, job 123456/JSMITH/PAYROLL): Error "
                    "retrieving spool file: CPF3394 Spooled file data could not be read."));
  EXPECT_EQ(m.StatusText(0), "0 of 1 spool file(s) retrieved.");
  EXPECT_EQ(m.Selected, Strings{kPayReg});
  EXPECT_EQ(m.TempFiles.size(), kept);
  for (const auto& e : std::filesystem::directory_iterator(PrivateTempFolder())) {
    const std::string name = e.path().string();
    if (e.path().filename().string().rfind("VL3", 0) == 0)
      EXPECT_NE(std::find(m.TempFiles.begin(), m.TempFiles.end(), name), m.TempFiles.end()) << name;
  }
  EXPECT_TRUE(m.Connected);
}

TEST_F(DownloadGuiTest, CancelInTheStatusWindowStopsBeforeTheNextFile) {
  TSelectingMain& m = ShowSigned();
  m.OnDeselect = [&](const std::string&) {
    ASSERT_NE(m.StatusForm, nullptr);
    EXPECT_TRUE(m.StatusForm->CancelBtn->isVisible());
    testenv::SaveScreenshot(m.StatusForm, "DownloadStatus");
    m.StatusForm->CancelBtn->click();
  };
  TDownloadRun run = Download(m);
  EXPECT_EQ(run.End, TRunEnd::Cancelled);
  EXPECT_EQ(names, Strings{"PAYREG    "});
  EXPECT_EQ(m.Selected, (Strings{kCheques, kJobLog}));
  EXPECT_FALSE(m.RunFlag);
  EXPECT_EQ(m.StatusForm, nullptr);
  EXPECT_EQ(sim->WaitCount("GetAttr", 1), 1);
  EXPECT_TRUE(m.Connected);
}

TEST_F(DownloadGuiTest, BrokenSessionEndsTheRunAndTheSession) {
  TSelectingMain& m = ShowSigned();
  hostsim::TFault fault;
  fault.Word = "SplfDownF ";
  fault.CloseAfter = 15;  // the host goes away inside the first part's header
  sim->Sim->InjectFault(fault);
  TDownloadRun run = Download(m);
  EXPECT_EQ(run.End, TRunEnd::SessionBroken);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(m.Selected, (Strings{kPayReg, kCheques, kJobLog}));
  EXPECT_FALSE(m.Connected);
  EXPECT_EQ(m.StatusForm, nullptr);
  EXPECT_EQ(sim->WaitCount("GetAttr", 1), 1);
  EXPECT_EQ(m.StatusText(0).rfind("Error retrieving spool file: ", 0), 0u);
}

}  // namespace
