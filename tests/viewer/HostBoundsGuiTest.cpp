// The viewer against a slow, broken or hostile host (the simulator's fault
// options): a download that drips, never ends or goes silent ends with its
// reason while the window's events run; a list that never ends stops at its
// ceiling; the status window's Cancel stops a download or a list within a
// second. Each leaves no part file behind and ends the session, keeping the
// rows read so far.

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <filesystem>

#include "foundation/host/Orvadene1.h"
#include "foundation/forms/StartupForm1.h"
#include "foundation/forms/Sysname1.h"
#include "foundation/host/HostSystems.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/TempFiles.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WhenShown.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/SpoolListModel.h"

namespace {

using namespace viewertest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using TFaults = hostsim::TSpoolStore::TFaults;

class HostBoundsGuiTest : public ViewerFixture {
 protected:
  // A window signed on, whose conversation waits 1 second at most, asks
  // for 1000 bytes a second over it and takes files of up to 1 MB.
  TSelectingMain& ShowSigned() {
    if (!main) Show(std::unique_ptr<TMain>(new TSelectingMain(&prompts)));
    auto& m = static_cast<TSelectingMain&>(*main);
    EXPECT_EQ(SignOn("jsmith", "secret1"), 0);
    m.Comms->TimeoutSeconds = 1;
    m.Comms->MinTransferRate = 1000;
    m.Comms->MaxTransferBytes = 1 << 20;
    m.Selected = {kPayRegKey};
    return m;
  }

  TDownloadRun Download(TSelectingMain& m) {
    Strings keys, files, names, widths, lengths, pages, attrs, faces;
    m.BuildRequests(keys);
    m.SetAllButtonsOff();
    return m.DoMultiDownload(keys, files, names, widths, lengths, pages, attrs, faces, -1, 1, 0, 0, true, true,
                             *m.Comms);
  }

  // Files of downloads in the private temporary folder that no list names.
  static Strings LeftBehind(const TMain& m) {
    Strings out;
    for (const auto& e : fs::directory_iterator(PrivateTempFolder())) {
      const std::string name = e.path().string();
      if (e.path().filename().string().rfind("VL3", 0) == 0 &&
          std::find(m.TempFiles.begin(), m.TempFiles.end(), name) == m.TempFiles.end())
        out.push_back(e.path().filename().string());
    }
    return out;
  }

  // Presses the status window's Cancel as a user does once Ready holds,
  // and notes when.
  void CancelWhen(const std::string& Shot, std::function<bool()> Ready) {
    auto* timer = new QTimer(main.get());
    QObject::connect(timer, &QTimer::timeout, main.get(), [this, timer, Shot, Ready] {
      TStartupForm* status = main->StatusForm;
      if (!status || !status->CancelBtn->isVisible() || !Ready()) return;
      timer->stop();
      testenv::SaveScreenshot(status, QString::fromStdString(Shot));
      cancelledAt = Clock::now();
      QTest::mouseClick(status->CancelBtn, Qt::LeftButton);
    });
    timer->start(20);
  }

  Clock::time_point cancelledAt{};
};

// Each fault ends the download with its reason, within the configured
// limits, while a timer of the window keeps firing; the part goes and the
// session ends.
TEST_F(HostBoundsGuiTest, ABadDownloadEndsWithItsReasonWhileTheWindowRuns) {
  prompts = TScriptedPrompts({}, mrCancel);  // the timeout question of a silent host: Cancel
  TFaults endlessParts, emptyRecords;
  endlessParts.EndlessParts = 1000;
  emptyRecords.EmptyRecords = true;
  struct Case {
    const char* Name;
    TFaults Faults;
    std::string Reason;
    bool Slow;  // it takes the timeout's second at least
  } cases[] = {
      {"a drip", {20ms, false, false, TFaults::kNever}, "only ", true},
      {"an endless part", {0ms, true, false, TFaults::kNever}, "the download grew past the limit of 1048576 bytes",
       false},
      {"endless small parts", endlessParts, "the download grew past the limit of 1048576 bytes", false},
      {"records without data", emptyRecords, "only 0 bytes arrived in ", true},
      {"silent after the first bytes", {0ms, false, false, 100}, "no data arrived within 1 seconds", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TSelectingMain& m = ShowSigned();
    sim->Store->SetFaults(c.Faults);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    const Clock::time_point start = Clock::now();
    const TDownloadRun run = Download(m);
    const auto took = Clock::now() - start;
    timer.stop();
    sim->Store->SetFaults({});

    EXPECT_EQ(run.End, TRunEnd::SessionBroken);
    EXPECT_TRUE(run.Files.empty());
    const std::string prefix = "Error retrieving spool file: download part not received: ";
    EXPECT_EQ(m.StatusText(0).rfind(prefix + c.Reason, 0), 0u) << m.StatusText(0);
    EXPECT_LT(took, 10s);  // one second of timeout, and never the whole file
    if (c.Slow) {
      EXPECT_GE(ticks, 5);  // the window's events ran all along
    }
    EXPECT_FALSE(m.Connected);
    EXPECT_EQ(LeftBehind(m), Strings{});
    EXPECT_TRUE(sim->WaitForEnd());
  }
}

// Cancel while a part drips in: the download stops within a second of the
// click, the part goes, the session ends and the selection stays.
TEST_F(HostBoundsGuiTest, CancelStopsADownloadWithinASecond) {
  TSelectingMain& m = ShowSigned();
  m.Comms->TimeoutSeconds = 30;
  m.Comms->MinTransferRate = 0;  // the drip alone would go on for minutes
  sim->Store->SetFaults({50ms, false, false, TFaults::kNever});
  CancelWhen("DownloadCancel", [&] { return m.StatusText(0) == "Downloading spool file."; });
  const TDownloadRun run = Download(m);
  const auto afterCancel = Clock::now() - cancelledAt;
  sim->Store->SetFaults({});

  ASSERT_NE(cancelledAt, Clock::time_point{});
  EXPECT_LT(afterCancel, 1s);
  EXPECT_EQ(run.End, TRunEnd::SessionBroken);
  EXPECT_EQ(run.LastReply.Status, THostStatus::Cancelled);
  EXPECT_EQ(m.StatusText(0), "Download cancelled; the session was ended.");
  EXPECT_FALSE(m.Connected);
  EXPECT_EQ(m.StatusForm, nullptr);
  EXPECT_EQ(m.Selected, Strings{kPayRegKey});
  EXPECT_EQ(LeftBehind(m), Strings{});
  // The user knows why the file is missing: the status text tells, and no
  // error box follows (as a view of the selection would show).
  EXPECT_TRUE(run.Failures.empty());
  m.TellDownloadFailures({kPayRegKey}, run);
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_TRUE(sim->WaitForEnd());
}

// Cancel while a list that never ends arrives: it stops within a second of
// the click, the rows read so far are shown and counted, and the session
// ends.
TEST_F(HostBoundsGuiTest, CancelStopsAListWithinASecondAndKeepsItsRows) {
  TMain& m = ShowSigned();
  sim->Store->SetFaults({0ms, false, true, TFaults::kNever});
  CancelWhen("ListCancel", [&] { return !m.StatusText(3).empty(); });
  m.LoadList("User", "JSMITH");
  const auto afterCancel = Clock::now() - cancelledAt;
  sim->Store->SetFaults({});

  ASSERT_NE(cancelledAt, Clock::time_point{});
  EXPECT_LT(afterCancel, 1s);
  const std::size_t rows = m.SpoolModel->Rows().FileCount();
  EXPECT_GT(rows, 0u);
  EXPECT_EQ(m.StatusText(0),
            "List cancelled: " + std::to_string(rows) + " spool file entries kept. The session was ended.");
  EXPECT_FALSE(m.Connected);
  EXPECT_EQ(m.StatusForm, nullptr);
  testenv::SaveScreenshot(&m, "ListCancelled");
  EXPECT_TRUE(sim->WaitForEnd());
}

// Cancel while the sign-on waits for a host that does not answer: it
// stops within a second, without a message box, and no session is left.
TEST_F(HostBoundsGuiTest, CancelStopsASignOnWithinASecond) {
  Show();
  hostsim::TFault slow;
  slow.Word = "RTVSECURTY";
  slow.Hold = true;  // never let go
  slow.Delay = 60s;
  sim->Sim->InjectFault(slow);
  CancelWhen("SignOnCancel", [] { return true; });  // Cancel is offered once the exchanges begin
  EXPECT_EQ(SignOn("jsmith", "secret1"), 0);
  const auto afterCancel = Clock::now() - cancelledAt;
  sim->Sim->ReleaseHeld();
  ASSERT_NE(cancelledAt, Clock::time_point{});
  EXPECT_LT(afterCancel, 1s);
  EXPECT_EQ(main->StatusText(0), "Sign-on cancelled; the session was ended.");
  EXPECT_FALSE(main->Connected);
  EXPECT_TRUE(prompts.asked.empty());
}

// The sign-on at start against a host that makes it wait: the logon
// dialog is answered with Return, held down so that the keyboard repeats
// it into the status window while the host waits; the sign-on completes
// untouched and lists the user's files.
TEST_F(HostBoundsGuiTest, AStartupSignOnAgainstASlowHostCompletes) {
  TRegistry reg;
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kCommsKey, "ConnectAtStartup", true), 0);
  TFaults slow;
  slow.SlowSignOn = 1500ms;
  sim->Store->SetFaults(slow);
  main = std::make_unique<TMain>(&prompts);
  TSysName* logon = nullptr;
  int repeats = 0;
  QTimer keyboard;
  QObject::connect(&keyboard, &QTimer::timeout, [&] {
    TStartupForm* status = main->StatusForm;
    if (!status || !status->isVisible()) return;
    QWidget* target = status->focusWidget() ? status->focusWidget() : status;
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
    QCoreApplication::sendEvent(target, &repeat);
    ++repeats;
  });
  main->CreateForms();
  logon = main->SysName;
  testenv::WhenShown(logon, [&] {
    logon->UserIDEdt->setText("jsmith");
    logon->PasswordEdt->setText("secret1");
    QTest::keyClick(logon->PasswordEdt, Qt::Key_Return);
    keyboard.start(30);
  });
  main->show();  // signs on by itself
  ASSERT_TRUE(QTest::qWaitFor([&] { return main->Connected && main->StatusForm == nullptr; }, 20000))
      << main->StatusText(0);
  keyboard.stop();
  EXPECT_GT(repeats, 10);  // the host's wait was spent under the repeats
  EXPECT_EQ(sim->Count("RTVSECURTY"), 1);
  EXPECT_EQ(main->StatusText(0).rfind("Ok. ", 0), 0u) << main->StatusText(0);
  EXPECT_GT(main->SpoolModel->Rows().FileCount(), 0u);
  EXPECT_TRUE(prompts.asked.empty());
}

// Lists that never end stop at the ceiling with a message that says so; the
// rows up to it stay: the spooled-file list, the job list behind the value
// box, and the host's queue list.
TEST_F(HostBoundsGuiTest, EndlessListsStopAtTheirCeilingWithTheMessage) {
  struct Case {
    const char* Name;
    std::function<void(TMain&)> Run;
    std::function<std::size_t(const TMain&)> Rows;
    std::string What;
  } cases[] = {
      {"spooled files", [](TMain& m) { m.LoadList("User", "JSMITH"); },
       [](const TMain& m) { return m.SpoolModel->Rows().FileCount(); }, "spool file entries"},
      {"jobs",
       [](TMain& m) {
         m.FuncBox->setCurrentText("Job");
         m.ChoiceBox->setEditText("*ALL");
         m.ChoiceBox->showPopup();
         m.ChoiceBox->hidePopup();
       },
       [](const TMain& m) { return m.Values.Job.size(); }, "job entries"},
      {"queues",
       [](TMain& m) {
         m.QueueListLoaded = false;
         m.GetObjList("Queue", m.Values.Queue, m.Values.QueueDescriptions);
       },
       [](const TMain& m) { return m.Values.Queue.size(); }, "Queue entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TMain& m = ShowSigned();
    m.Comms->MaxListRows = 500;
    sim->Store->SetFaults({0ms, false, true, TFaults::kNever});
    c.Run(m);
    sim->Store->SetFaults({});
    EXPECT_EQ(m.StatusText(0), "List cut at 500 " + c.What + ", the most a list may hold. The session was ended.");
    EXPECT_EQ(c.Rows(m), 500u);
    EXPECT_FALSE(m.Connected);
    EXPECT_TRUE(sim->WaitForEnd());
  }
}

}  // namespace
