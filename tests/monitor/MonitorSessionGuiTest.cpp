#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/host/SignOn.h"
#include "foundation/forms/StartupForm1.h"
#include "foundation/forms/Sysname1.h"
#include "monitor/MonitorSettings.h"
#include "monitor/PreferenceForm1.h"
#include "platform/TerminateRequest.h"
#include "tests/monitor/MonitorFixture.h"
#include "tests/support/WhenShown.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"

// The monitor's session against the simulator: signing on and registering
// the PC name, the host's words and the monitor's answers, the request
// queue and its journal, the worker's start and end, the session's end and
// closing.

namespace {

using namespace monitortest;
using testenv::WhenShown;
using Strings = std::vector<std::string>;

class MonitorSessionTest : public MonitorFixture {
 protected:
  std::string Tip() const { return main->TipLines.empty() ? "" : Join(main->TipLines); }
  static std::string Join(const Strings& Lines) {
    std::string out;
    for (const auto& l : Lines) out += (out.empty() ? "" : "|") + l;
    return out;
  }
  bool WaitAnswers(int Session, std::size_t Count) {
    return WaitFor([&] { return host->Answers(Session).size() >= Count; });
  }
  std::string JournalText() const { return testenv::ReadFile(journal); }
};

TEST_F(MonitorSessionTest, SignOnRegistersThePcNameAsksForVersionsAndAnswersPings) {
  const int session = Connect({"lab01"});
  ASSERT_GT(session, 0);
  const auto record = sim->Sessions().back();
  EXPECT_EQ(record.ServerProgram, "VL_VELLMON");
  EXPECT_EQ(record.UserID, "JSMITH");
  EXPECT_EQ(record.Library, "QZ_PCVLX4");
  // The argument as given, padded to ten, and one minute in seconds.
  ASSERT_EQ(host->Registrations().size(), 1u);
  EXPECT_EQ(host->Registrations()[0].PcName, "lab01     ");
  EXPECT_EQ(host->Registrations()[0].Interval, "00060");
  EXPECT_EQ(main->PcName, "lab01     ");
  EXPECT_EQ(SessionWords(session, 2), (Strings{"ChgPcName", "VerInfo"}));
  EXPECT_TRUE(main->HostVersionsKnown);
  EXPECT_FALSE(main->HostVersions.ServerVersion.empty());
  EXPECT_FALSE(main->HostVersions.Modules.empty());

  EXPECT_EQ(Tip(), "Monitoring: localhost|As: lab01|0 Pending request(s)");
  EXPECT_FALSE(main->ConnectToSystem1->isEnabled());
  EXPECT_EQ(main->StatusForm, nullptr);
  EXPECT_FALSE(main->SysName->isVisible());
  // The session's logon is what a worker gets.
  EXPECT_EQ(main->Session.UserID, "JSMITH");
  EXPECT_EQ(main->Session.Password, "secret1");

  host->PushPing(session);
  host->PushReqPing(session);
  ASSERT_TRUE(WaitAnswers(session, 2));
  EXPECT_EQ(host->Answers(session), (Strings{"Pong", "Pong"}));
  EXPECT_TRUE(main->Connected);
  EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(MonitorSessionTest, PcNameAndPollIntervalAsTheHostGetsThem) {
  struct {
    const char* Name;
    Strings Arguments;
    std::string Setting;  // PCName; "<none>": not set
    int Interval;         // PollInterval; -1: not set
    std::string SentName, SentInterval, Known;
  } cases[] = {
      {"default", {}, "<none>", -1, "*USER     ", "00060", "JSMITH    "},
      {"blank setting", {}, "   ", 5, "*USER     ", "00300", "JSMITH    "},
      {"setting", {}, "DESK7", 1, "DESK7     ", "00060", "DESK7     "},
      {"argument wins", {"ARGPC"}, "DESK7", 1, "ARGPC     ", "00060", "ARGPC     "},
      {"long name cut", {"WORKSTATION42"}, "<none>", -1, "WORKSTATIO", "00060", "WORKSTATIO"},
      // 2000 minutes cannot be carried in five digits of seconds: held at
      // 1666 minutes.
      {"interval held", {}, "DESK7", 2000, "DESK7     ", "99960", "DESK7     "},
      {"interval zero", {}, "DESK7", 0, "DESK7     ", "00060", "DESK7     "},
  };
  for (const auto& c : cases) {
    testenv::ResetRegistry();
    WriteSettings();
    {
      TRegistry reg;
      TMonitorPreferences prefs = LoadMonitorPreferences(reg);
      if (c.Setting != "<none>") prefs.PCName = c.Setting;
      if (c.Interval >= 0) prefs.PollInterval = c.Interval;
      ASSERT_EQ(SaveMonitorPreferences(reg, prefs), 0);
    }
    const std::size_t before = host->Registrations().size();
    Make(c.Arguments);
    ASSERT_EQ(SignOn(), 0) << c.Name;
    ASSERT_EQ(host->Registrations().size(), before + 1) << c.Name;
    EXPECT_EQ(host->Registrations().back().PcName, c.SentName) << c.Name;
    EXPECT_EQ(host->Registrations().back().Interval, c.SentInterval) << c.Name;
    EXPECT_EQ(main->PcName, c.Known) << c.Name;
    main.reset();
  }
}

TEST_F(MonitorSessionTest, CancelledOrRefusedSignOnsLeaveTheMonitorNotConnected) {
  TMain& m = Make();
  // Cancel: nothing is sent.
  EXPECT_EQ(SignOn("JSMITH", "secret1", false), 0);
  EXPECT_FALSE(m.Connected);
  EXPECT_TRUE(sim->Sessions().empty());
  EXPECT_TRUE(prompts.asked.empty());

  // A wrong password: the sign-on's code in a warning.
  EXPECT_EQ(SignOn("JSMITH", "wrong"), 1007);
  EXPECT_FALSE(m.Connected);
  EXPECT_TRUE(Asked("Error connecting: 1007"));
  EXPECT_EQ(Tip(), "Not connected to server");
  EXPECT_TRUE(m.ConnectToSystem1->isEnabled());

  // The host does not take the PC name: not connected, no message, and the
  // connection is closed.
  prompts.asked.clear();
  host->RefusePcNames(true);
  EXPECT_EQ(SignOn(), 0);
  EXPECT_FALSE(m.Connected);
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_TRUE(sim->WaitUntil([](const auto& s) { return !s.empty() && s.back().Ended; }, std::chrono::seconds(5)));
  EXPECT_EQ(Tip(), "Not connected to server");
  EXPECT_FALSE(m.Timer1->isActive());

  // A PC name the host's character set cannot carry is not sent.
  host->RefusePcNames(false);
  prompts.asked.clear();
  const std::size_t sessions = sim->Sessions().size();
  Make({"PC\xE4\xB8\x80"});
  EXPECT_EQ(SignOn(), kSignOnTextRefused);
  EXPECT_TRUE(Asked("Windows-1252"));
  EXPECT_EQ(sim->Sessions().size(), sessions);
}

TEST_F(MonitorSessionTest, UnconfiguredCommunicationsOpenTheSettingsBeforeTheLogon) {
  TRegistry reg;
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Comms, "DefaultSys", "127.0.0.1"), 0);
  TMain& m = Make();
  Strings order;
  prompts.onAsk = [&](const auto& q) { order.push_back(q.Msg); };
  WhenShown(m.Configuration.get(), [&] {
    order.push_back("settings");
    m.Configuration->reject();
  });
  WhenShown(m.SysName.get(), [&] {
    order.push_back("logon");
    m.SysName->snCancelBtn->click();
  });
  EXPECT_EQ(m.ConnecttoSys(), 0);
  EXPECT_EQ(order, (Strings{kCommsIncompleteText, "settings", "logon"}));
  EXPECT_FALSE(m.Connected);
}

TEST_F(MonitorSessionTest, BurstPastTheBudgetIsRefusedAndOfferedAgainLater) {
  const int session = Connect({"BURST"});
  main->SetWorkerFactory({});  // no worker yet: requests wait
  for (int i = 0; i < 5; ++i) host->PushRequest(session, Request("R" + std::to_string(i)));
  ASSERT_TRUE(WaitAnswers(session, 5));
  EXPECT_EQ(host->Answers(session), (Strings{"Pong", "Pong", "Pong", "Pong", "PongFull"}));
  EXPECT_EQ(main->ShareMap.Count(), 4u);
  ASSERT_TRUE(WaitFor([&] { return Tip() == "Monitoring: localhost|As: BURST|4 Pending request(s)"; })) << Tip();
  // Every request the host heard "Pong" for is in the journal.
  Strings queued;
  RestartWouldFind(&queued);
  EXPECT_EQ(queued, (Strings{Request("R0"), Request("R1"), Request("R2"), Request("R3")}));

  // A worker empties the queue; the host offers the refused request again
  // after its next ping, and it is worked last.
  main->SetWorkerFactory(TStubWorker::Factory(script));
  ASSERT_TRUE(WaitFor([&] { return script.Worked().size() == 4 && !main->DownloadRunning; }));
  host->PushPing(session);
  ASSERT_TRUE(WaitAnswers(session, 7));
  EXPECT_EQ(host->Answers(session), (Strings{"Pong", "Pong", "Pong", "Pong", "PongFull", "Pong", "Pong"}));
  ASSERT_TRUE(WaitFor([&] { return script.Worked().size() == 5 && !main->DownloadRunning; }));
  EXPECT_EQ(script.Worked(), (Strings{Request("R0"), Request("R1"), Request("R2"), Request("R3"), Request("R4")}));
  EXPECT_EQ(JournalText(), "");
  ASSERT_TRUE(WaitFor([&] { return Tip() == "Monitoring: localhost|As: BURST|0 Pending request(s)"; }));
}

// A request that is none is refused with "PongFull", so that the host
// knows it was not taken; why is logged and shown once, however often the
// host offers it again.
TEST_F(MonitorSessionTest, RequestsThatAreNoRequestsAreRefusedToldOnceAndNeverQueued) {
  const int session = Connect();
  main->SetWorkerFactory({});
  Strings notices;
  QObject::connect(main.get(), &TMain::NoticeShown, [&](const QString& Text) { notices.push_back(Text.toStdString()); });
  std::string lineEnd = Request("SPLIT");
  lineEnd[425] = '\r';
  lineEnd[426] = '\n';
  struct {
    std::string Body;
    std::string Logged;
  } cases[] = {
      {Request("SHORT").substr(0, 850), "Request refused, a request of 850 characters (851 expected): SHORT"},
      {Request("LONG") + "X", "Request refused, a request of 852 characters (851 expected): LONG"},
      {lineEnd, "Request refused, a control character at position 426: SPLIT"},
      {"", "Request refused, a request of 0 characters (851 expected):  : "},
  };
  for (const auto& c : cases) host->PushRequest(session, c.Body);
  host->PushRequest(session, Request("GOOD"));
  // The host offers a refused one again after each "Pong" (for GOOD, then
  // for two pings).
  ASSERT_TRUE(WaitAnswers(session, 6));
  host->PushPing(session);
  ASSERT_TRUE(WaitAnswers(session, 8));
  host->PushPing(session);
  ASSERT_TRUE(WaitAnswers(session, 10));
  EXPECT_EQ(host->Answers(session), (Strings{"PongFull", "PongFull", "PongFull", "PongFull", "Pong", "PongFull",
                                             "Pong", "PongFull", "Pong", "PongFull"}));
  EXPECT_EQ(main->ShareMap.Requests(), (Strings{Request("GOOD")}));
  const std::string log = LogText();
  for (const auto& c : cases) EXPECT_NE(log.find(c.Logged), std::string::npos) << c.Logged;
  // The line end inside the request is written visibly: one log line each,
  // and each refusal once.
  EXPECT_NE(log.find("\\r\\n"), std::string::npos);
  std::size_t lines = 0;
  for (char ch : log) lines += ch == '\n';
  EXPECT_EQ(lines, 4u);
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices.front().rfind("Request refused, a request of 850 characters (851 expected): SHORT", 0), 0u);
  EXPECT_EQ(main->LastNotice().toStdString().find('\n'), std::string::npos);
  EXPECT_TRUE(main->Connected);
}

TEST_F(MonitorSessionTest, TheSessionEndsOnABadLengthAClosedPeerOrSilence) {
  struct {
    const char* Name;
    std::function<void(int)> Fault;
    std::string Reason;
    std::chrono::milliseconds Silence;
  } cases[] = {
      {"length not a number", [this](int s) { host->PushRequestRaw(s, "08a1 ", Request("X")); },
       "the host sent a request length that is not a number: \"08a1 \"", std::chrono::milliseconds(0)},
      {"peer closes",
       [this](int s) {
         hostsim::TFault close;
         close.CloseAfter = 0;
         sim->InjectFault(close);
         host->PushPing(s);
       },
       "the host closed the connection", std::chrono::milliseconds(0)},
      {"silence", [](int) {}, "no word from the host for 300 ms", std::chrono::milliseconds(300)},
  };
  for (const auto& c : cases) {
    TMonitorTiming timing = FastTiming();
    timing.SilenceLimit = c.Silence;
    const int session = Connect({}, timing);
    c.Fault(session);
    ASSERT_TRUE(WaitFor([&] { return !main->Connected; })) << c.Name;
    EXPECT_EQ(main->SessionEnded, c.Reason) << c.Name;
    EXPECT_EQ(Tip(), "Not connected to server|Session ended: " + c.Reason) << c.Name;
    EXPECT_TRUE(main->ConnectToSystem1->isEnabled()) << c.Name;
    EXPECT_FALSE(main->Timer1->isActive()) << c.Name;
    EXPECT_NE(LogText().find("Session ended: " + c.Reason), std::string::npos) << c.Name;
    // The connection is closed, so the host's job ends too.
    EXPECT_TRUE(sim->WaitUntil(
        [session](const auto& all) {
          for (const auto& s : all)
            if (s.Id == session) return s.Ended;
          return false;
        },
        std::chrono::seconds(5)))
        << c.Name;
    EXPECT_TRUE(prompts.asked.empty()) << c.Name;

    // Connecting again opens a new session.
    ASSERT_EQ(SignOn(), 0) << c.Name;
    EXPECT_TRUE(main->Connected) << c.Name;
    EXPECT_EQ(main->SessionEnded, "") << c.Name;
    main.reset();
  }
}

TEST_F(MonitorSessionTest, OneWorkerWorksRequestsThatArriveWhileItRuns) {
  script.Hold = true;
  const int session = Connect();
  host->PushRequest(session, Request("A"));
  ASSERT_TRUE(WaitFor([&] { return script.Waiting(); }));
  EXPECT_TRUE(main->DownloadRunning);
  EXPECT_EQ(TStubWorker::LastSettings.Session.UserID, "JSMITH");
  EXPECT_EQ(TStubWorker::LastSettings.Priority, 3);
  EXPECT_EQ(TStubWorker::LastSettings.BaseFolder, main->BaseFolder);
  ASSERT_NE(main->Window(), nullptr);
  auto* worker = main->Window()->findChild<QLabel*>("Worker");
  ASSERT_TRUE(WaitFor([&] { return worker->text() == "Downloading..."; }));
  // Two more requests in later polls: both taken, no second worker.
  host->PushRequest(session, Request("B"));
  ASSERT_TRUE(WaitAnswers(session, 2));
  host->PushRequest(session, Request("C"));
  ASSERT_TRUE(WaitAnswers(session, 3));
  EXPECT_EQ(host->Answers(session), (Strings{"Pong", "Pong", "Pong"}));
  EXPECT_EQ(script.Started(), 1);
  script.Release(3);
  ASSERT_TRUE(WaitFor([&] { return !main->DownloadRunning; }));
  EXPECT_EQ(script.Worked(), (Strings{Request("A"), Request("B"), Request("C")}));
  EXPECT_EQ(script.Started(), 1);
  EXPECT_FALSE(worker->isVisible());
  // A late end signal of an older worker changes nothing.
  main->DownloadRunning = true;
  main->UMThreadDone(main->DownloadThread->ThreadId() + 1000);
  EXPECT_TRUE(main->DownloadRunning);
  main->DownloadRunning = false;
}

TEST_F(MonitorSessionTest, AFailedWorkerSignOnKeepsTheRequestsUntilALaterWorkerTakesThem) {
  script.FailSignOn = true;
  TMonitorTiming timing = FastTiming();
  timing.WorkerRetryDelay = std::chrono::milliseconds(200);
  const int session = Connect({}, timing);
  host->PushRequest(session, Request("KEEP"));
  ASSERT_TRUE(WaitFor([&] { return script.Started() == 1 && !main->DownloadRunning; }));
  EXPECT_EQ(main->ShareMap.Requests(), (Strings{Request("KEEP")}));
  EXPECT_EQ(main->LastNotice().toStdString(), "Error connecting: 1");
  EXPECT_TRUE(prompts.asked.empty());  // no box holds up the poll
  // Later polls try again, after the retry delay: a worker that signs on
  // works the request.
  script.FailSignOn = false;
  ASSERT_TRUE(WaitFor([&] { return script.Worked().size() == 1; }));
  EXPECT_GE(script.Started(), 2);
  EXPECT_EQ(script.Worked(), (Strings{Request("KEEP")}));
  ASSERT_TRUE(WaitFor([&] { return !main->DownloadRunning; }));
  EXPECT_TRUE(main->ShareMap.Empty());
  EXPECT_EQ(JournalText(), "");
}

TEST_F(MonitorSessionTest, ARequestTakenAsTheWorkerSignsOffGetsANewWorkerAtOnce) {
  // The worker found the queue empty and is ending when the request comes:
  // a new worker takes it now, not after the delay meant for a worker that
  // could not sign on.
  script.LateRequest = Request("LATE");
  TMonitorTiming timing = FastTiming();
  timing.WorkerRetryDelay = std::chrono::hours(1);
  const int session = Connect({}, timing);
  host->PushRequest(session, Request("FIRST"));
  ASSERT_TRUE(WaitFor([&] { return script.Worked().size() == 2 && !main->DownloadRunning; }));
  EXPECT_EQ(script.Worked(), (Strings{Request("FIRST"), Request("LATE")}));
  EXPECT_EQ(script.Started(), 2);
  EXPECT_TRUE(main->ShareMap.Empty());
}

TEST_F(MonitorSessionTest, RestartWorksTheJournalFirst) {
  testenv::WriteFile(journal, Request("OLD1") + "\r\n" + "garbage\r\n" + Request("OLD2") + "\r\n");
  TMain& m = Make({"RESTART"});
  EXPECT_EQ(m.ShareMap.Requests(), (Strings{Request("OLD1"), Request("OLD2")}));
  EXPECT_EQ(Tip(), "Not connected to server|2 Pending request(s)");
  const std::string log = LogText();
  EXPECT_NE(log.find("Dropped from the request journal (a request of 7 characters (851 expected)): garbage"),
            std::string::npos);
  EXPECT_NE(log.find("Requests taken from the request journal: 2"), std::string::npos);
  EXPECT_EQ(script.Started(), 0);  // no session, no worker

  // Once signed on, the first poll starts a worker for them; a request the
  // host pushes now comes after them.
  script.Hold = true;
  ASSERT_EQ(SignOn(), 0);
  const int session = host->MonitorSession();
  ASSERT_TRUE(WaitFor([&] { return script.Waiting(); }));
  host->PushRequest(session, Request("NEW"));
  ASSERT_TRUE(WaitAnswers(session, 1));
  script.Release(3);
  ASSERT_TRUE(WaitFor([&] { return script.Worked().size() == 3 && !m.DownloadRunning; }));
  EXPECT_EQ(script.Worked(), (Strings{Request("OLD1"), Request("OLD2"), Request("NEW")}));
  // The journal has no answer on record for OLD1 and OLD2 (their "Pong" may
  // never have reached the host): it keeps them, done, and nothing else.
  EXPECT_EQ(JournalText(), Request("OLD1") + "\r\n\tD 1\r\n" + Request("OLD2") + "\r\n\tD 2\r\n");

  // The monitor starts again and the host offers OLD1 again: it is answered
  // and not worked a second time. NEW, which the host heard was taken, is
  // a new request when offered again.
  main.reset();
  Make({"RESTART"});
  EXPECT_TRUE(main->ShareMap.Empty());
  ASSERT_EQ(SignOn(), 0);
  const int again = host->MonitorSession();
  host->PushRequest(again, Request("OLD1"));
  ASSERT_TRUE(WaitAnswers(again, 1));
  host->PushRequest(again, Request("NEW"));
  ASSERT_TRUE(WaitAnswers(again, 2));
  EXPECT_EQ(host->Answers(again), (Strings{"Pong", "Pong"}));
  script.Release(1);
  ASSERT_TRUE(WaitFor([&] { return script.Worked().size() == 4 && !main->DownloadRunning; }));
  EXPECT_EQ(script.Worked(), (Strings{Request("OLD1"), Request("OLD2"), Request("NEW"), Request("NEW")}));
  EXPECT_NE(LogText().find("The host offered a request again that was taken before the monitor ended; it is not "
                           "taken twice: " + Request("OLD1").substr(0, 20)),
            std::string::npos);
}

TEST_F(MonitorSessionTest, AJournalThatCannotBeWrittenLetsTheHostKeepTheRequest) {
  const auto dir = testenv::MakeDir("blocked");
  testenv::WriteFile(dir / "file", "x");
  journal = (dir / "file" / "VellMon.queue").string();
  const int session = Connect();
  host->PushRequest(session, Request("A"));
  ASSERT_TRUE(WaitAnswers(session, 1));
  EXPECT_EQ(host->Answers(session), (Strings{"PongFull"}));
  EXPECT_TRUE(main->ShareMap.Empty());
  EXPECT_NE(LogText().find("cannot be written; the host keeps the request."), std::string::npos);
}

TEST_F(MonitorSessionTest, HostExitDuringADownloadClosesWhenTheWorkerEnds) {
  script.Hold = true;
  const int session = Connect({"EXITPC"});
  host->PushRequest(session, Request("A"));
  ASSERT_TRUE(WaitFor([&] { return script.Waiting(); }));
  bool closed = false;
  QObject::connect(main.get(), &TMain::Closed, [&] { closed = true; });

  // The user cannot close while the download runs.
  EXPECT_FALSE(main->Close());
  EXPECT_TRUE(Asked("Can't close now.  Download in process."));
  prompts.asked.clear();

  // The host's Exit: no box, the poll goes on, the close follows the worker.
  host->PushExit(session);
  ASSERT_TRUE(WaitFor([&] { return main->ExitPending; }));
  EXPECT_NE(Tip().find("Closing when the download ends"), std::string::npos);
  host->PushPing(session);
  ASSERT_TRUE(WaitAnswers(session, 2));
  EXPECT_FALSE(closed);
  EXPECT_TRUE(prompts.asked.empty());

  script.Release();
  ASSERT_TRUE(WaitFor([&] { return closed; }));
  EXPECT_TRUE(main->IsClosed());
  EXPECT_EQ(script.Worked(), (Strings{Request("A")}));
  // The PC name was signed off on a connection of its own.
  EXPECT_EQ(host->SignedOff(), (Strings{"EXITPC    "}));
  EXPECT_EQ(sim->Sessions().back().ServerProgram, "VL_VELLMON");
  EXPECT_NE(sim->Sessions().back().Id, session);
  EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(MonitorSessionTest, HostExitWithoutADownloadClosesAtOnce) {
  const int session = Connect();
  bool closed = false;
  QObject::connect(main.get(), &TMain::Closed, [&] { closed = true; });
  host->PushExit(session);
  ASSERT_TRUE(WaitFor([&] { return closed; }));
  EXPECT_EQ(host->SignedOff(), (Strings{"JSMITH    "}));
  EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(MonitorSessionTest, AnEndRequestCancelsTheLogonAndCloses) {
  TMain& m = Make();
  bool closed = false;
  QObject::connect(&m, &TMain::Closed, [&] { closed = true; });
  WhenShown(m.SysName.get(), [&] { m.EndRequested(); });
  EXPECT_EQ(m.ConnecttoSys(), 0);
  ASSERT_TRUE(WaitFor([&] { return closed; }));
  EXPECT_FALSE(m.Connected);
  EXPECT_TRUE(sim->Sessions().empty());
}

// A request to end the program (SIGTERM, as a logout or "systemctl --user
// stop" sends) while a dialog of the start-up chain is open ends the chain
// and the program, whichever dialog it is: the message that communications
// are not configured, the settings dialog after it, or the logon dialog.
// The dialogs are the real ones (no scripted answers).
TEST_F(MonitorSessionTest, AnEndRequestAtEachStartUpDialogEndsTheChainAndTheProgram) {
  enum TDialog { Message, Settings, Logon };
  const struct {
    const char* Name;
    bool Configured;  // a host system is configured: the chain starts at the logon
    TDialog EndAt;
  } cases[] = {{"message", false, Message}, {"settings dialog", false, Settings}, {"logon dialog", true, Logon}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    testenv::ResetRegistry();
    if (c.Configured) WriteSettings();
    TRegistry reg;
    ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, MonitorComms, "ConnectAtStartup", false), 0);
    main = std::make_unique<TMain>(std::vector<std::string>{}, nullptr, TMain::TShell::Window, FastTiming(), journal);
    main->CreateForms();
    TMain& m = *main;
    OnTerminateRequest(&m, [&m] { m.EndRequested(); });
    bool closed = false;
    QObject::connect(&m, &TMain::Closed, [&] { closed = true; });

    // Which dialogs were shown, and the end request at the one of this row
    // (the message is answered OK on the way to the settings dialog).
    std::vector<TDialog> shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      TDialog at;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (!box->text().contains("Communications configuration is incomplete")) return;
        at = Message;
      } else if (modal == m.Configuration.get()) {
        at = Settings;
      } else if (modal == m.SysName.get()) {
        at = Logon;
      } else {
        return;
      }
      if (!shown.empty() && shown.back() == at) return;
      shown.push_back(at);
      if (at == c.EndAt)
        ::kill(::getpid(), SIGTERM);
      else if (at < c.EndAt)
        static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
      else  // one the chain should not have opened: cancelled, so that the test fails instead of waiting
        static_cast<QDialog*>(modal)->reject();
    });
    watch.start(5);
    EXPECT_EQ(m.ConnecttoSys(), 0);
    watch.stop();
    EXPECT_TRUE(WaitFor([&] { return closed; }));
    EXPECT_TRUE(m.IsClosed());
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(c.EndAt - (c.Configured ? Logon : Message) + 1));
    EXPECT_EQ(shown.empty() ? -1 : shown.back(), c.EndAt);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(m.Connected);
    EXPECT_TRUE(sim->Sessions().empty());
    main.reset();
  }
  // Requests to end the test program go back to ending it.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &dfl, nullptr);
}

// The download priority is the worker thread's nice value; one above the
// program's needs a privilege, and without one the worker runs at the
// program's (and says so in the log).
TEST_F(MonitorSessionTest, TheDownloadPriorityIsTheWorkerThreadsNiceValue) {
  const int base = ::getpriority(PRIO_PROCESS, 0);
  const int session = Connect();
  const struct {
    int Priority, Nice;
  } cases[] = {{1, std::min(base + 10, 19)}, {2, std::min(base + 5, 19)}, {3, base},
               {4, std::max(base - 5, -20)}, {5, std::max(base - 10, -20)}, {6, std::max(base - 20, -20)}};
  TRegistry reg;
  int pushed = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, MonitorComms, "Priority", c.Priority), 0);
    host->PushRequest(session, Request("P" + std::to_string(c.Priority)));
    ++pushed;
    ASSERT_TRUE(WaitFor([&] { return script.Worked().size() == static_cast<std::size_t>(pushed) && !main->DownloadRunning; }));
    // A test run as root may raise it; any other only lower it.
    const int expected = testenv::RunningAsRoot() || c.Nice >= base ? c.Nice : base;
    EXPECT_EQ(script.Nice, expected) << c.Priority;
  }
  // Without the privilege: the program's own value, and a line in the log.
  const testenv::TUnprivilegedRun run = testenv::RunUnprivileged([&]() -> std::string {
    TPendingRequestMap queue;
    TWorkerScript raised;
    TWorkerSettings settings;
    settings.Priority = 6;
    settings.BaseFolder = testenv::Root().string() + "/unprivileged/";
    TStubWorker worker(queue, settings, raised);
    worker.Begin();
    worker.wait();
    return raised.Nice == base ? "" : "nice value " + std::to_string(raised.Nice);
  });
  if (!run.Ran) GTEST_SKIP() << run.Why;
  EXPECT_EQ(run.Failures, "");
}

// The small window grows with its lines: a session that ended with a long
// reason, pending and failed counts and a notice show whole.
TEST_F(MonitorSessionTest, TheSmallWindowShowsEveryLineWhole) {
  const int session = Connect({"WHOLE"});
  main->SetWorkerFactory({});
  host->PushRequest(session, Request("A"));
  ASSERT_TRUE(WaitAnswers(session, 1));
  main->ShowNotice("Request failed: Could not move the file to /srv/reports/accounting/2024/BIG.TXT: No space left "
                   "on device : MONTHEND  ACCTG     123480TRIALBAL  *LAST *PRT (kept: \"Retry failed requests\" works "
                   "it again)",
                   QString::fromStdString(Request("A")));
  main->ErrorAndDisconnect("the host closed the connection");
  QWidget* w = main->Window();
  ASSERT_TRUE(WaitFor([&] { return w->findChild<QLabel*>("Lines")->text().contains("closed the connection"); }));
  QApplication::processEvents();
  testenv::SaveScreenshot(w, "MonitorWindowEnded");
  for (QLabel* label : w->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    const std::string name = label->objectName().toStdString();
    if (label->wordWrap())
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
    else
      EXPECT_GE(label->width(), label->sizeHint().width()) << name;
    EXPECT_TRUE(w->rect().contains(label->geometry())) << name;
  }
}

TEST_F(MonitorSessionTest, MenuAndWindowOfferTheSessionsCommands) {
  TMain& m = Make();
  Strings captions;
  for (QAction* a : m.PopupMenu1->actions())
    if (!a->isSeparator()) captions.push_back(a->text().toStdString());
  EXPECT_EQ(captions,
            (Strings{"Communications...", "Connect to System...", "Preferences...", "Retry failed requests",
                     "About...", "Help", "E&xit"}));
  EXPECT_FALSE(m.RetryFailed1->isEnabled());
  EXPECT_FALSE(m.UsesTray());
  ASSERT_NE(m.Window(), nullptr);
  EXPECT_TRUE(m.Window()->isVisible());
  EXPECT_EQ(m.Window()->windowTitle().toStdString(), kMonitorTitle);

  // Preferences opens the preferences form as a tool window, without
  // waiting.
  m.Preferences1->trigger();
  ASSERT_TRUE(m.PreferenceForm->isVisible());
  EXPECT_TRUE(m.PreferenceForm->windowFlags().testFlag(Qt::Tool));
  m.PreferenceForm->CancelBtnClick();

  ASSERT_EQ(SignOn(), 0);
  ASSERT_TRUE(WaitFor([&] { return m.Window()->findChild<QLabel*>("Lines")->text().contains("Pending"); }));
  testenv::SaveScreenshot(m.Window(), "MonitorWindow");
  m.PopupMenu1->popup(m.Window()->mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(WaitFor([&] { return m.PopupMenu1->isVisible(); }));
  EXPECT_FALSE(m.ConnectToSystem1->isEnabled());
  EXPECT_FALSE(testenv::SaveScreenshot(m.PopupMenu1, "MonitorMenu").isEmpty());
  m.PopupMenu1->hide();

  // Exit from the menu signs the PC name off and ends the program.
  bool closed = false;
  QObject::connect(&m, &TMain::Closed, [&] { closed = true; });
  m.Close1->trigger();
  EXPECT_TRUE(closed);
  EXPECT_EQ(host->SignedOff(), (Strings{"JSMITH    "}));
  EXPECT_FALSE(m.Window()->isVisible());

  // With a notification area the same menu and lines are the icon's.
  TMain tray({}, &prompts, TMain::TShell::Tray, FastTiming(), journal);
  EXPECT_TRUE(tray.UsesTray());
  EXPECT_EQ(tray.Window(), nullptr);
  EXPECT_EQ(tray.TrayIcon1->contextMenu(), tray.PopupMenu1);
  EXPECT_EQ(tray.TrayIcon1->toolTip().toStdString(), "Not connected to server");
  EXPECT_FALSE(tray.TrayIcon2->isVisible());
}

}  // namespace
