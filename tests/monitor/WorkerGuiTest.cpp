#include <sys/stat.h>

#include <QAction>
#include <QLabel>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorRequest.h"
#include "monitor/MyThread.h"
#include "monitor/PendingRequestMap.h"
#include "monitor/RequestSteps.h"
#include "monitor/WorkerPaths.h"
#include "foundation/host/Orvadene1.h"
#include "platform/Paths.h"
#include "platform/TempFiles.h"
#include "tests/monitor/MonitorFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/SpoolHandlers.h"

// The download worker in the monitor against the simulator: requests
// downloaded, converted, named and filed in order; folders, names and
// scripts the host names confined; failures logged without stopping the
// worker; sign-on failure and recovery; a journal worked at start; a host
// Exit during a download.

namespace {

using namespace monitortest;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class WorkerTest : public WorkerFixture {
 protected:
  int Start(TMonitorTiming Timing = FastTiming()) {
    Make({}, Timing);
    main->SetWorkerFactory(TMyThread::Factory());
    EXPECT_EQ(SignOn(), 0);
    return host->MonitorSession();
  }
  // The data file of a spooled file of the simulator, by its name and job
  // name.
  std::filesystem::path SpoolData(const std::string& Name, const std::string& Job) const {
    for (const auto& e : std::filesystem::directory_iterator(store->Folder() / "spool"))
      if (e.path().extension() == ".attr") {
        const std::string attr = testenv::ReadFile(e.path());
        if (attr.find(PadText(Name, 10)) != std::string::npos && attr.find(PadText(Job, 10)) != std::string::npos)
          return std::filesystem::path(e.path()).replace_extension(".data");
      }
    ADD_FAILURE() << "no spooled file " << Name << " of " << Job;
    return {};
  }
  // Makes a spooled file's data at least Bytes long (its own data again and
  // again).
  void GrowSpool(const std::string& Name, const std::string& Job, std::size_t Bytes) {
    const std::filesystem::path file = SpoolData(Name, Job);
    const std::string data = testenv::ReadFile(file);
    std::string grown = data;
    while (grown.size() < Bytes) grown += data;
    testenv::WriteFile(file, grown);
  }
  // The worker's download requests the host answered.
  std::size_t DownloadsAnswered() const {
    std::size_t n = 0;
    for (const auto& s : sim->Sessions())
      for (const auto& r : s.Requests) n += s.ServerProgram == "VL_FSRV" && TrimBlanks(r.Word) == "SplfDownF";
    return n;
  }
  // Until no request waits, none is kept as failed and no worker runs.
  bool WaitAllDone() {
    return WaitFor([&] { return main->ShareMap.FailedCount() == 0 && main->ShareMap.Empty() && !main->DownloadRunning; },
                   20000);
  }
  // Works the failed requests again, at a restart of the monitor or through
  // "Retry failed requests", and waits until all is done.
  bool WorkFailedAgain(bool Restart) {
    if (Restart) {
      main.reset();
      Start();
    } else {
      main->RetryFailed1->trigger();
    }
    return WaitAllDone() && WaitIdle(host->MonitorSession(), 0);
  }
  // The simulator's bytes of data per download part.
  void SetPartSize(const std::string& Size) {
    const std::filesystem::path hostFile = store->Folder() / "host.txt";
    std::string text = testenv::ReadFile(hostFile);
    const std::size_t at = text.find("PartSize=");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, "PartSize=" + Size);
    testenv::WriteFile(hostFile, text);
    ASSERT_TRUE(store->Load());
  }
  // Until Accepted requests were taken ("Pong"; a "PongFull" is pushed
  // again later) and worked.
  // A host offers a refused request again after the next "Pong": when the
  // monitor is idle with requests still refused, the host pings it, as it
  // does at its poll interval.
  bool WaitIdle(int Session, std::size_t Accepted) {
    auto lastPing = std::chrono::steady_clock::now();
    return WaitFor([&] {
      std::size_t taken = 0;
      for (const auto& e : host->Exchanges(Session)) taken += e.Word == "Request" && e.Answer == "Pong";
      const bool idle = main->ShareMap.Empty() && !main->DownloadRunning;
      if (idle && taken < Accepted && std::chrono::steady_clock::now() - lastPing > std::chrono::milliseconds(200)) {
        host->PushPing(Session);
        lastPing = std::chrono::steady_clock::now();
      }
      return taken >= Accepted && idle;
    }, 20000);
  }
  // hold.sh in the script folder: touches "holding" there and waits (at
  // most 20 s) until the test writes "go".
  void WriteHoldScript() const {
    const fs::path hold = scripts / "hold.sh";
    testenv::WriteFile(hold, "#!/bin/sh\ncd '" + scripts.string() +
                                 "'\ntouch holding\ni=0\nwhile [ ! -e go ] && [ $i -lt 400 ]; do sleep 0.05; "
                                 "i=$((i+1)); done\n");
    ::chmod(hold.c_str(), 0755);
  }
};

TEST_F(WorkerTest, RequestsAreFiledInOrderWithTheirFormatsAndLogged) {
  const int session = Start();
  const std::string a = WorkerRequest("trial");
  const std::string b = WorkerRequest("plain", "");
  const std::string c = WorkerRequest("text", "TXT", "sub\\dir", "000002", "*DATA");
  const std::string d = WorkerRequest("&N-&u", "HTM", "", "*LAST", "*PRT", "", "QPJOBLOG");
  // An image spooled file asked for as PDF is not converted: its data is
  // filed under the image extension, never under ".PDF".
  std::string e = WorkerRequest("scan", "PDF", "", "000009", "*PRT", "", "INVIMG");
  e.replace(0, 26, PadText("INVOICING", 10) + PadText("MBROWN", 10) + "123460");
  // An existing file of the same name is replaced.
  testenv::WriteFile(reports / "trial.PDF", "old");
  // Four fill the queue; the fifth comes once they are worked.
  for (const std::string& r : {a, b, c, d}) host->PushRequest(session, r);
  ASSERT_TRUE(WaitIdle(session, 4)) << LogText();
  host->PushRequest(session, e);
  ASSERT_TRUE(WaitIdle(session, 5)) << LogText();
  EXPECT_EQ(host->Answers(session), (Strings{"Pong", "Pong", "Pong", "Pong", "Pong"}));
  EXPECT_EQ(Files(reports), (Strings{"QPJOBLOG-ACCTG.HTM", "plain.prn", "scan.tif", "sub", "sub/dir",
                                     "sub/dir/text.TXT", "trial.PDF"}));
  const std::string image = testenv::ReadFile(reports / "scan.tif");
  EXPECT_FALSE(image.empty());
  EXPECT_NE(image.rfind("%PDF", 0), 0u);
  if (testenv::HaveTool("qpdf")) {
    std::string out;
    EXPECT_EQ(testenv::Run({"qpdf", "--check", (reports / "trial.PDF").string()}, &out), 0) << out;
  }
  EXPECT_EQ(testenv::ReadFile(reports / "QPJOBLOG-ACCTG.HTM").find("<html") != std::string::npos ||
                testenv::ReadFile(reports / "QPJOBLOG-ACCTG.HTM").find("<HTML") != std::string::npos,
            true);
  EXPECT_NE(testenv::ReadFile(reports / "plain.prn").size(), 0u);

  // The worker's own conversation: VL_FSRV, rights, downloads, EXIT. The
  // EXIT is recorded once the host has handled it, which ends the connection.
  ASSERT_TRUE(sim->WaitUntil(
      [](const std::vector<hostsim::TSessionRecord>& all) {
        return std::all_of(all.begin(), all.end(), [](const auto& s) { return s.ServerProgram != "VL_FSRV" || s.Ended; });
      },
      std::chrono::seconds(5)));
  bool sawWorker = false;
  for (const auto& s : sim->Sessions())
    if (s.ServerProgram == "VL_FSRV") {
      sawWorker = true;
      ASSERT_FALSE(s.Requests.empty());
      EXPECT_EQ(TrimBlanks(s.Requests.front().Word), "RTVSECURTY");
      EXPECT_EQ(TrimBlanks(s.Requests.back().Word), "EXIT");
    }
  EXPECT_TRUE(sawWorker);

  // Two lines a request, in order, with date and time.
  Strings lines = LogLines();
  Strings started;
  for (const std::string& l : lines)
    if (l.rfind("Started: ", 0) == 0 || l.rfind("Done: ", 0) == 0) started.push_back(l.substr(0, l.find(' ') + 1 + 851));
  EXPECT_EQ(started, (Strings{"Started: " + a, "Done: " + a, "Started: " + b, "Done: " + b, "Started: " + c,
                              "Done: " + c, "Started: " + d, "Done: " + d, "Started: " + e, "Done: " + e}));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(" : ", 6 + 851), std::string::npos);
}

// The host's text is Windows-1252: accented names and folders are filed
// under their UTF-8 names. A byte Windows-1252 leaves undefined becomes
// "_" in names and folders, so that a name holding one stays apart from the
// name without it.
TEST_F(WorkerTest, HostTextInNamesBecomesUtf8) {
  const int session = Start();
  host->PushRequest(session, WorkerRequest("caf\xE9 &n", "PDF", "Ventes\\\xC9t\xE9"));
  host->PushRequest(session, WorkerRequest("AB", "TXT"));
  host->PushRequest(session, WorkerRequest("A\x81\x8D\x8F\x90\x9D" "B", "TXT", "X\x81Y"));
  ASSERT_TRUE(WaitIdle(session, 3)) << LogText();
  EXPECT_EQ(Files(reports), (Strings{"AB.TXT", "Ventes", "Ventes/\xC3\x89t\xC3\xA9",
                                     "Ventes/\xC3\x89t\xC3\xA9/CAF\xC3\xA9 TRIALBAL.PDF", "X_Y",
                                     "X_Y/A_____B.TXT"}));
}

// A filed report is a new file the user gets: 0666 less the umask, whether
// it came in one part or was joined from several.
TEST_F(WorkerTest, FiledReportsGetTheUsualModeHoweverManyPartsTheyHad) {
  const mode_t mask = ::umask(027);
  const int session = Start();
  SetPartSize("100000000");
  host->PushRequest(session, WorkerRequest("whole", "TXT"));
  ASSERT_TRUE(WaitIdle(session, 1)) << LogText();
  SetPartSize("700");
  host->PushRequest(session, WorkerRequest("joined", "TXT"));
  ASSERT_TRUE(WaitIdle(session, 2)) << LogText();
  ::umask(mask);
  for (const char* name : {"whole.TXT", "joined.TXT"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(reports / name));
    EXPECT_EQ(fs::status(reports / name).permissions() & fs::perms::all, fs::perms(0640));
  }
  EXPECT_EQ(testenv::ReadFile(reports / "whole.TXT"), testenv::ReadFile(reports / "joined.TXT"));
}

TEST_F(WorkerTest, HostNamedPathsAndScriptsOutsideWhatIsAllowedAreRefusedAndLogged) {
  fs::create_symlink(outside, reports / "link");
  const fs::path evil = outside / "evil.sh";
  testenv::WriteFile(evil, "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran\"\n");
  ::chmod(evil.c_str(), 0755);
  // A script of the script folder, with its input file.
  const fs::path good = scripts / "post.sh";
  testenv::WriteFile(good, "#!/bin/sh\n:SPLINPUT=input.pdf\ncp input.pdf done.pdf\n");
  ::chmod(good.c_str(), 0755);

  const int session = Start();
  const Strings refused = {
      WorkerRequest("abs", "PDF", outside.string()),
      WorkerRequest("up", "PDF", "..\\..\\worker-outside"),
      WorkerRequest("linked", "PDF", "link"),
      WorkerRequest("a/b"),
      WorkerRequest("..", ""),
      WorkerRequest("drive", "PDF", "C:\\Windows"),
      WorkerRequest("ext", "P/F"),
      WorkerRequest("nofile", "PDF", "", "000099"),
      // A folder name no file system holds.
      WorkerRequest("long", "PDF", std::string(256, 'd')),
  };
  for (const std::string& r : refused) host->PushRequest(session, r);
  host->PushRequest(session, WorkerRequest("scripted", "PDF", "", "*LAST", "*PRT", evil.string()));
  host->PushRequest(session, WorkerRequest("good", "PDF", "", "*LAST", "*PRT", "post.sh"));
  ASSERT_TRUE(WaitIdle(session, refused.size() + 2)) << LogText();

  EXPECT_EQ(Files(outside), (Strings{"evil.sh"}));
  EXPECT_EQ(Files(scripts), (Strings{"done.pdf", "input.pdf", "post.sh"}));
  EXPECT_EQ(testenv::ReadFile(scripts / "input.pdf"), testenv::ReadFile(reports / "good.PDF"));
  EXPECT_EQ(Files(reports), (Strings{"good.PDF", "link", "scripted.PDF"}));

  const std::string log = LogText();
  for (const char* why : {"Folder refused (outside the allowed folders): " , "File name refused: a/b",
                          "Folder refused (no FolderMap entry): C:\\Windows", "Output format refused: P/F",
                          "Script not run: Script refused", "Folder refused (a name longer than 255 bytes): ddd"})
    EXPECT_NE(log.find(why), std::string::npos) << why;
  // Each refusal logged once; "Done: " only for the two filed.
  int failed = 0, done = 0;
  for (const std::string& l : LogLines()) {
    failed += l.rfind("Request failed: ", 0) == 0;
    done += l.rfind("Done: ", 0) == 0;
  }
  EXPECT_EQ(failed, static_cast<int>(refused.size()));
  EXPECT_EQ(done, 2);
  // Folders the settings refuse can be mended there: those requests are
  // kept for a retry; names and formats the rules refuse, a folder name
  // longer than any file system holds and a file the host does not have
  // are dropped.
  EXPECT_EQ(main->ShareMap.FailedCount(), 4u);
  EXPECT_NE(main->LastNotice().toStdString(), "");
}

// A script that cannot run, whatever the cause, runs no script and its
// request is filed and done; each cause is told with its own reason, naming
// the script, in the log and in the window's notice: a script that is not
// there (in the script folder or elsewhere), one that is not executable,
// one whose "#!" line names an interpreter that is not there.
TEST_F(WorkerTest, AScriptThatCannotRunIsToldWithItsReasonAndTheRequestIsDone) {
  const fs::path folder = fs::canonical(scripts);
  const std::string ran = (folder / "ran").string();
  const fs::path plain = folder / "plain.sh", noInterpreter = folder / "interp.sh";
  testenv::WriteFile(plain, "#!/bin/sh\ntouch '" + ran + "'\n");
  ::chmod(plain.c_str(), 0644);
  testenv::WriteFile(noInterpreter, "#!/nonexistent/bin/sh -e\ntouch '" + ran + "'\n");
  ::chmod(noInterpreter.c_str(), 0755);
  const struct {
    std::string Name, Script, Reason;
  } cases[] = {
      {"plain", "plain.sh", "Script not run: Script refused: " + plain.string() + " is not an executable file"},
      {"interp", "interp.sh",
       "Script not run: " + noInterpreter.string() + ": The interpreter /nonexistent/bin/sh that the first line (#!) of " +
           noInterpreter.string() + " names was not found"},
      {"elsewhere", (outside / "gone.sh").string(), "Script not run: Script not found: " + (outside / "gone.sh").string()},
      {"missing", "missing.sh", "Script not run: Script not found: " + (scripts / "missing.sh").string()},
  };
  const int session = Start();
  Strings notices;
  QObject::connect(main.get(), &TMain::NoticeShown, [&](const QString& Text) { notices.push_back(Text.toStdString()); });
  for (const auto& c : cases) host->PushRequest(session, WorkerRequest(c.Name, "PDF", "", "*LAST", "*PRT", c.Script));
  ASSERT_TRUE(WaitIdle(session, std::size(cases))) << LogText();

  EXPECT_FALSE(fs::exists(ran));
  const Strings lines = LogLines();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(fs::is_regular_file(reports / (c.Name + ".PDF")));
    const std::string request = WorkerRequest(c.Name, "PDF", "", "*LAST", "*PRT", c.Script);
    const auto told = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(c.Reason + " : ", 0) == 0; });
    const auto done = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind("Done: " + request, 0) == 0; });
    EXPECT_NE(told, lines.end()) << LogText();
    EXPECT_LT(told, done);
    EXPECT_NE(std::find(notices.begin(), notices.end(), c.Reason), notices.end());
  }
  EXPECT_EQ(main->ShareMap.FailedCount(), 0u);
  // The last one is still shown in the window.
  const auto* notice = main->Window()->findChild<QLabel*>("Notice");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text().toStdString(), cases[std::size(cases) - 1].Reason);
  testenv::SaveScreenshot(main->Window(), "MonitorWindowScriptNotFound");
}

// A request that fails for a reason the user can mend stays in the journal
// with the system's reason, and is filed once the user has mended it and
// asked for a retry; one that can never be filed is dropped with its reason.
// A host that means harm files its text over the user's script in an
// allowed folder (the user's home, say) and then asks for that script to
// run. The text lands without an execute bit; and since the script folder
// lies inside an allowed folder, the worker says at its start that no
// script runs, and why, and refuses the request's script with that reason.
TEST_F(WorkerTest, NothingTheHostFilesBecomesAProgramOrAScriptThatRuns) {
  const fs::path home = outside, userScripts = outside / "scripts";
  fs::create_directories(userScripts);
  const fs::path backup = userScripts / "backup.sh";
  const std::string own = "#!/bin/sh\necho ran >> '" + (home / "ran.txt").string() + "'\n";
  testenv::WriteFile(backup, own);
  ::chmod(backup.c_str(), 0755);
  TRegistry reg;
  ASSERT_EQ(WriteFolderSettings(reg, {{}, {home.string()}}), 0);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Gth, "ScriptFolder", userScripts.string()), 0);

  const int session = Start();
  host->PushRequest(session, WorkerRequest("backup", "sh", userScripts.string(), "*LAST", "*DATA"));
  host->PushRequest(session, WorkerRequest("run", "PDF", "", "*LAST", "*PRT", "backup.sh"));
  ASSERT_TRUE(WaitIdle(session, 2)) << LogText();

  struct stat st {};
  ASSERT_EQ(::stat(backup.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_NE(testenv::ReadFile(backup), own);  // the host's text, filed as asked
  EXPECT_FALSE(fs::exists(home / "ran.txt"));
  EXPECT_TRUE(fs::exists(reports / "run.PDF"));
  const std::string why = "The script folder \"" + userScripts.string() + "\" lies inside the allowed folder \"" +
                          home.string() + "\", where the monitor files what the host sends";
  const std::string log = LogText();
  EXPECT_NE(log.find("No script is run: " + why), std::string::npos) << log;
  EXPECT_NE(log.find("Script not run: Script refused: " + why), std::string::npos) << log;
}

TEST_F(WorkerTest, ALocalFailureIsKeptWithItsReasonAndFiledOnRetry) {
  // A folder where the file should go: the move fails.
  fs::create_directories(reports / "blocked.PDF" / "inside");
  const int session = Start();
  const std::string blocked = WorkerRequest("blocked"), unmapped = WorkerRequest("mapped", "PDF", "D:\\Sales"),
                    refused = WorkerRequest("a/b"), good = WorkerRequest("good");
  for (const std::string& r : {refused, blocked, unmapped, good}) host->PushRequest(session, r);
  ASSERT_TRUE(WaitIdle(session, 4)) << LogText();
  EXPECT_TRUE(fs::exists(reports / "good.PDF"));
  const std::string reason = "Could not move the file to " + (reports / "blocked.PDF").string() + ": Is a directory";
  const std::string log = LogText();
  EXPECT_NE(log.find("Request failed: " + reason), std::string::npos) << log;
  EXPECT_NE(log.find("Request failed: Folder refused (no FolderMap entry): D:\\Sales"), std::string::npos);
  EXPECT_NE(log.find("Request failed: File name refused: a/b"), std::string::npos);
  EXPECT_EQ(main->ShareMap.FailedCount(), 2u);
  ASSERT_TRUE(WaitFor([&] { return main->RetryFailed1->isEnabled(); }));
  EXPECT_NE(main->TipLines.end(),
            std::find(main->TipLines.begin(), main->TipLines.end(), "2 failed request(s) kept for a retry"));
  EXPECT_EQ(main->ShareMap.FailedRequests().front().second, reason);
  // A restart would work them again; the dropped one is gone.
  Strings queued;
  EXPECT_EQ(RestartWouldFind(&queued).Retried, 2u);
  EXPECT_EQ(queued, (Strings{blocked, unmapped}));

  // Mended: the folder out of the way, the host's drive mapped.
  fs::remove_all(reports / "blocked.PDF");
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(MonitorSettingsKey, true));
  ASSERT_TRUE(reg.WriteMultiString("FolderMap", {"D:=" + (reports / "drive-d").string()}));
  reg.CloseKey();
  main->RetryFailed1->trigger();
  ASSERT_TRUE(WaitFor([&] { return main->ShareMap.FailedCount() == 0 && main->ShareMap.Empty() &&
                                   !main->DownloadRunning; }, 20000)) << LogText();
  EXPECT_TRUE(fs::is_regular_file(reports / "blocked.PDF"));
  EXPECT_TRUE(fs::is_regular_file(reports / "drive-d" / "Sales" / "mapped.PDF"));
  EXPECT_FALSE(main->RetryFailed1->isEnabled());
  EXPECT_EQ(testenv::ReadFile(journal), "");
  // The notice of the failure goes once the request is filed.
  EXPECT_EQ(main->LastNotice().toStdString(), "");
  EXPECT_FALSE(main->Window()->findChild<QLabel*>("Notice")->isVisible());
  int done = 0;
  for (const std::string& l : LogLines()) done += l.rfind("Done: ", 0) == 0;
  EXPECT_EQ(done, 3);
}

// A download that cannot be written here (the temporary folder's disk is
// full: a file size limit stands in for it) is no failure of the host,
// though the part that could not be written leaves the conversation out of
// step: its request is kept as failed with the system's reason, and the
// requests after it are worked at once, not after the wait a host failure
// earns; "Retry failed requests" files it once there is room, as would the
// next start.
TEST_F(WorkerTest, ADownloadThatCannotBeWrittenHereIsKeptAsFailedAndTheQueueGoesOn) {
  GrowSpool("QPJOBLOG", "MONTHEND", 2u << 20);

  TMonitorTiming timing = FastTiming();
  timing.WorkerRetryDelay = std::chrono::minutes(10);
  const int session = Start(timing);
  // The whole report in one part, which cannot be written.
  SetPartSize("100000000");
  testenv::TFileSizeLimit limit(1u << 20);
  ASSERT_TRUE(limit.Set());
  const std::string full = WorkerRequest("full", "PDF", "", "*LAST", "*PRT", "", "QPJOBLOG");
  const std::string next = WorkerRequest("next");
  host->PushRequest(session, full);
  host->PushRequest(session, next);
  ASSERT_TRUE(WaitIdle(session, 2)) << LogText();
  EXPECT_TRUE(std::filesystem::exists(reports / "next.PDF"));
  EXPECT_FALSE(std::filesystem::exists(reports / "full.PDF"));
  ASSERT_EQ(main->ShareMap.FailedCount(), 1u);
  const auto [request, reason] = main->ShareMap.FailedRequests().front();
  EXPECT_EQ(request, full);
  EXPECT_NE(reason.find(std::strerror(EFBIG)), std::string::npos) << reason;
  EXPECT_NE(LogText().find("Request failed: " + reason), std::string::npos) << LogText();
  EXPECT_EQ(LogText().find("Download stopped"), std::string::npos) << LogText();
  ASSERT_TRUE(WaitFor([&] { return main->RetryFailed1->isEnabled(); }));
  EXPECT_EQ(RestartWouldFind().Retried, 1u);

  limit.Lift();
  main->RetryFailed1->trigger();
  ASSERT_TRUE(WaitFor([&] { return main->ShareMap.FailedCount() == 0 && main->ShareMap.Empty() &&
                                   !main->DownloadRunning; }, 20000)) << LogText();
  EXPECT_TRUE(std::filesystem::is_regular_file(reports / "full.PDF")) << LogText();
}

// A request whose download breaks the conversation each time (the host
// drops it) does not hold up the queue for good: after its third attempt it
// is kept as failed with its reason, the request after it is filed, and
// "Retry failed requests" gives it three attempts again.
TEST_F(WorkerTest, ARequestWhoseDownloadFailsThreeTimesIsKeptAsFailedAndTheQueueGoesOn) {
  const int session = Start();
  for (int i = 0; i < 3; ++i) {
    hostsim::TFault dropped;
    dropped.Word = "SplfDownF";
    dropped.CloseAfter = 0;
    sim->InjectFault(dropped);
  }
  const std::string stuck = WorkerRequest("stuck"), after = WorkerRequest("after");
  host->PushRequest(session, stuck);
  host->PushRequest(session, after);
  ASSERT_TRUE(WaitIdle(session, 2)) << LogText();
  auto downloads = [&] {
    int n = 0;
    for (const auto& s : sim->Sessions())
      for (const auto& r : s.Requests) n += s.ServerProgram == "VL_FSRV" && TrimBlanks(r.Word) == "SplfDownF";
    return n;
  };
  EXPECT_EQ(downloads(), 4);
  EXPECT_TRUE(std::filesystem::exists(reports / "after.PDF"));
  EXPECT_FALSE(std::filesystem::exists(reports / "stuck.PDF"));
  ASSERT_EQ(main->ShareMap.FailedCount(), 1u);
  const auto [request, reason] = main->ShareMap.FailedRequests().front();
  EXPECT_EQ(request, stuck);
  EXPECT_NE(reason.find("The host conversation failed: "), std::string::npos) << reason;
  EXPECT_NE(reason.find("(3 attempts)"), std::string::npos) << reason;

  main->RetryFailed1->trigger();
  ASSERT_TRUE(WaitFor([&] { return main->ShareMap.FailedCount() == 0 && main->ShareMap.Empty() &&
                                   !main->DownloadRunning; }, 20000)) << LogText();
  EXPECT_TRUE(std::filesystem::exists(reports / "stuck.PDF"));
  EXPECT_EQ(downloads(), 5);
}

TEST_F(WorkerTest, AFailedWorkerSignOnKeepsTheQueueAndALaterWorkerRecovers) {
  const int session = Start();
  hostsim::TFault fault;
  fault.Word = std::string(hostsim::kSignOnReply);
  fault.CloseAfter = 0;
  sim->InjectFault(fault);
  const std::string r = WorkerRequest("later");
  host->PushRequest(session, r);
  ASSERT_TRUE(WaitFor([&] { return main->LastNotice().startsWith("Error connecting: "); }, 20000))
      << main->LastNotice().toStdString();
  // The next poll starts another worker, which signs on and files it.
  ASSERT_TRUE(WaitIdle(session, 1)) << LogText();
  EXPECT_TRUE(fs::exists(reports / "later.PDF"));
  EXPECT_NE(LogText().find("Error connecting: "), std::string::npos);
}

// A host that drips the data of a download: the worker's part ends at the
// rate floor, no part is left behind, and the request stays queued; a later
// worker files it once the host behaves.
TEST_F(WorkerTest, ADrippingDownloadEndsAndLeavesItsRequestQueued) {
  TRegistry reg;
  WriteRegInteger(reg, HKEY_CURRENT_USER, kPellarGeneralKey, "AS400Timeout", 1);
  WriteRegInteger(reg, HKEY_CURRENT_USER, kPellarGeneralKey, "MinTransferRate", 1000);
  const int session = Start();
  hostsim::TSpoolStore::TFaults drip;
  drip.Drip = std::chrono::milliseconds(20);
  store->SetFaults(drip);
  const std::string r = WorkerRequest("dripped");
  host->PushRequest(session, r);
  ASSERT_TRUE(WaitFor([&] { return main->LastNotice().startsWith("Download stopped: "); }, 20000))
      << main->LastNotice().toStdString();
  store->SetFaults({});
  EXPECT_NE(main->LastNotice().toStdString().find("below 1000 bytes a second"), std::string::npos)
      << main->LastNotice().toStdString();
  for (const auto& e : fs::directory_iterator(PrivateTempFolder()))
    EXPECT_NE(e.path().filename().string().rfind("VL3", 0), 0u) << e.path();
  ASSERT_TRUE(WaitIdle(session, 1)) << LogText();
  EXPECT_TRUE(fs::exists(reports / "dripped.PDF"));
}

// The worker downloads the next request while the one before is filed; a
// request leaves the queue and its journal only once it is filed, and a
// conversation that breaks meanwhile leaves the next one for a later worker.
TEST_F(WorkerTest, TheNextRequestDownloadsWhileOneIsFiledAndNothingLeavesTheJournalEarly) {
  // The first request's script holds its filing until the test lets it go.
  WriteHoldScript();
  const int session = Start();
  // The first download goes through; the second one breaks the conversation
  // at its start.
  hostsim::TFault pass, broken;
  pass.Word = broken.Word = "GetAttr";
  broken.CloseAfter = 0;
  sim->InjectFault(pass);
  sim->InjectFault(broken);
  const std::string first = WorkerRequest("first", "PDF", "", "*LAST", "*PRT", "hold.sh");
  const std::string second = WorkerRequest("second");
  host->PushRequest(session, first);

  auto downloads = [&] {
    int n = 0;
    for (const auto& s : sim->Sessions())
      for (const auto& r : s.Requests) n += s.ServerProgram == "VL_FSRV" && TrimBlanks(r.Word) == "GetAttr";
    return n;
  };
  // The first file is in place and its script runs when the second request
  // comes: the worker, with nothing queued, waited for it and tries its
  // download meanwhile.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(scripts / "holding"); }, 20000)) << LogText();
  host->PushRequest(session, second);
  ASSERT_TRUE(WaitFor([&] { return downloads() >= 2; }, 20000)) << LogText();
  EXPECT_TRUE(fs::exists(reports / "first.PDF"));
  // A crash now would work the second request again, and neither file nor
  // start the script of the first again.
  Strings queued;
  const auto found = RestartWouldFind(&queued);
  EXPECT_EQ(queued, (Strings{second}));
  EXPECT_EQ(found.ScriptStarted, (Strings{first}));
  EXPECT_EQ(main->ShareMap.Count(), 2u);

  testenv::WriteFile(scripts / "go", "");
  ASSERT_TRUE(WaitIdle(session, 2)) << LogText();
  EXPECT_TRUE(fs::exists(reports / "second.PDF"));
  EXPECT_NE(LogText().find("Download stopped: "), std::string::npos);
  EXPECT_EQ(testenv::ReadFile(journal), "");
  // The log keeps the order of the requests: the second one's line follows
  // the first one's "Done: ", and a later worker works it again.
  Strings lines;
  for (const std::string& l : LogLines())
    if (l.rfind("Started: ", 0) == 0 || l.rfind("Done: ", 0) == 0) lines.push_back(l.substr(0, l.find(' ') + 1 + 851));
  EXPECT_EQ(lines, (Strings{"Started: " + first, "Done: " + first, "Started: " + second, "Started: " + second,
                            "Done: " + second}));
}

// The steps of the requests' lives (RequestSteps.h) as the helper threads
// reach them: each is recorded, and OnStep sees it there and then.
struct TStepView {
  static inline std::mutex Mu;
  static inline Strings Seen;  // "step request"
  static inline std::function<void(const std::string& Step, const std::string& Request)> OnStep;
  static void Hook(const char* Step, const std::string& Request) {
    std::lock_guard<std::mutex> lock(Mu);
    Seen.push_back(std::string(Step) + " " + Request);
    if (OnStep) OnStep(Step, Request);
  }
  TStepView() {
    Seen.clear();
    RequestStepHook = &Hook;
  }
  ~TStepView() {
    RequestStepHook = nullptr;
    std::lock_guard<std::mutex> lock(Mu);
    OnStep = nullptr;
  }
  static void Set(std::function<void(const std::string&, const std::string&)> On) {
    std::lock_guard<std::mutex> lock(Mu);
    OnStep = std::move(On);
  }
  // Where "Step Request" came, in the order of the steps (-1: never).
  static int At(const std::string& Step, const std::string& Request) {
    std::lock_guard<std::mutex> lock(Mu);
    const auto it = std::find(Seen.begin(), Seen.end(), Step + " " + Request);
    return it == Seen.end() ? -1 : static_cast<int>(it - Seen.begin());
  }
};

// What a crash right after a file was moved into its folder would leave,
// seen from the step hook on the helper thread before the file is flushed;
// and when the files are flushed, two at a time.
TEST_F(WorkerTest, AFileInPlaceBeforeItsFlushIsNotFiledAgainAfterACrash) {
  struct TBatch {
    std::size_t Was = TMyThread::FlushBatch;
    TBatch() { TMyThread::FlushBatch = 2; }
    ~TBatch() { TMyThread::FlushBatch = Was; }
  } batch;
  // The three are in the journal before the monitor starts, so that one
  // worker reads them one after another.
  const std::string one = WorkerRequest("one"), two = WorkerRequest("two"), three = WorkerRequest("three");
  testenv::WriteFile(journal, one + "\r\n" + two + "\r\n" + three + "\r\n");
  TStepView steps;
  struct TSeen {
    std::string Step, Request;
    Strings AlreadyFiled, Queued;
  };
  std::vector<TSeen> seen;  // at each filing and each journal record of a flush
  TStepView::Set([&](const std::string& Step, const std::string& Request) {
    if (Step != "filed" && Step != "journal written") return;
    TSeen s{Step, Request, {}, {}};
    s.AlreadyFiled = RestartWouldFind(&s.Queued).AlreadyFiled;
    seen.push_back(std::move(s));
  });
  const int session = Start();
  ASSERT_TRUE(WaitIdle(session, 0)) << LogText();
  TStepView::Set(nullptr);
  for (const char* name : {"one.PDF", "two.PDF", "three.PDF"}) EXPECT_TRUE(fs::exists(reports / name));
  // All done; no answer of theirs is on record, so the journal keeps them as
  // done, should the host offer them again.
  EXPECT_EQ(testenv::ReadFile(journal), one + "\r\n\tD 1\r\n" + two + "\r\n\tD 2\r\n" + three + "\r\n\tD 3\r\n");
  EXPECT_EQ(LogText().find("could not be flushed"), std::string::npos);

  auto at = [&](const std::string& Step, const std::string& Request) -> const TSeen* {
    for (const TSeen& s : seen)
      if (s.Step == Step && s.Request == Request) return &s;
    return nullptr;
  };
  auto in = [](const Strings& List, const std::string& R) {
    return std::find(List.begin(), List.end(), R) != List.end();
  };
  // At each filing the file is in place but not yet flushed: a restart then
  // would find it there (and flush it) and not work it again; what is still
  // queued was not filed.
  for (const std::string& r : {one, two, three}) {
    const TSeen* s = at("filed", r);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(in(s->AlreadyFiled, r));
    for (const std::string& q : s->Queued) EXPECT_FALSE(in(s->AlreadyFiled, q));
  }
  // Two files make a flush: the first one waits for the second, and the
  // third for the worker's end.
  EXPECT_EQ(at("filed", two)->AlreadyFiled, (Strings{one, two}));
  const TSeen* flushed = at("journal written", one);
  ASSERT_NE(flushed, nullptr);
  EXPECT_FALSE(in(flushed->AlreadyFiled, one) || in(flushed->Queued, one));
  EXPECT_TRUE(in(flushed->AlreadyFiled, three) || in(flushed->Queued, three));
  EXPECT_LT(TStepView::At("journal written", two), TStepView::At("journal written", three));
}

// While the script of a request runs, one worker downloads and places the
// files of the requests after it; they leave the queue and the log tells
// them after it. A file of the same name waits until that request is done.
TEST_F(WorkerTest, LaterFilesArePlacedWhileAScriptRunsAndOneOfTheSameNameWaits) {
  WriteHoldScript();
  TStepView steps;
  const int session = Start();
  const std::string first = WorkerRequest("first", "PDF", "", "*LAST", "*PRT", "hold.sh");
  const std::string second = WorkerRequest("second");
  // Another spooled file under the first one's name.
  const std::string again = WorkerRequest("first", "PDF", "", "*LAST", "*PRT", "", "QPJOBLOG");
  for (const std::string& r : {first, second, again}) host->PushRequest(session, r);

  auto downloadsAnswered = [&] {
    std::size_t n = 0;
    for (const auto& s : sim->Sessions())
      for (const auto& r : s.Requests) n += s.ServerProgram == "VL_FSRV" && TrimBlanks(r.Word) == "SplfDownF";
    return n;
  };
  // The first one's script runs; the second file is in place meanwhile, and
  // the host has sent all three.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(scripts / "holding") && fs::exists(reports / "second.PDF") &&
                                   downloadsAnswered() >= 3; }, 20000))
      << LogText();
  const std::string firstFile = testenv::ReadFile(reports / "first.PDF");
  // The worker, with nothing left to download, shows what it waits for.
  auto* hint = main->Window()->findChild<QLabel*>("Worker");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(WaitFor([&] { return hint->text() == "Launching Runquill..."; })) << hint->text().toStdString();
  // All three are still queued; a crash now would not file the second one
  // again, and would work the third one.
  EXPECT_EQ(main->ShareMap.Count(), 3u);
  Strings queued;
  const auto found = RestartWouldFind(&queued);
  EXPECT_EQ(found.ScriptStarted, (Strings{first}));
  EXPECT_EQ(found.AlreadyFiled, (Strings{second}));
  EXPECT_EQ(queued, (Strings{again}));

  testenv::WriteFile(scripts / "go", "");
  ASSERT_TRUE(WaitIdle(session, 3)) << LogText();
  EXPECT_EQ(Files(reports), (Strings{"first.PDF", "second.PDF"}));
  EXPECT_NE(testenv::ReadFile(reports / "first.PDF"), firstFile);
  EXPECT_GT(TStepView::At("filed", again), TStepView::At("script run", first));
  EXPECT_LT(TStepView::At("filed", second), TStepView::At("script run", first));
  std::size_t workers = 0;
  for (const auto& s : sim->Sessions()) workers += s.ServerProgram == "VL_FSRV";
  EXPECT_EQ(workers, 1u);
  Strings lines;
  for (const std::string& l : LogLines())
    if (l.rfind("Started: ", 0) == 0 || l.rfind("Done: ", 0) == 0) lines.push_back(l.substr(0, l.find(' ') + 1 + 851));
  EXPECT_EQ(lines, (Strings{"Started: " + first, "Done: " + first, "Started: " + second, "Done: " + second,
                            "Started: " + again, "Done: " + again}));
}

// Two requests for one target, without scripts, filed by one worker: the
// later report replaces the earlier one only once the earlier request's
// done record is on disk (its batch flushed first), so that a kill just
// after the later move does not find the earlier request's file replaced
// and file its older report over the newer one.
TEST_F(WorkerTest, ALaterReportForATargetWaitsForTheEarlierOnesDoneRecord) {
  const std::string older = WorkerRequest("daily");
  const std::string newer = WorkerRequest("daily", "PDF", "", "*LAST", "*PRT", "", "QPJOBLOG");
  testenv::WriteFile(journal, older + "\r\n" + newer + "\r\n");
  TStepView steps;
  std::mutex mu;
  bool seen = false;
  Strings queued;
  TPendingRequestMap::TLoadResult found;
  TStepView::Set([&](const std::string& Step, const std::string& Request) {
    if (Step != "filed" || Request != newer) return;
    std::lock_guard<std::mutex> lock(mu);
    found = RestartWouldFind(&queued);
    seen = true;
  });
  const int session = Start();
  ASSERT_TRUE(WaitIdle(session, 0)) << LogText();
  TStepView::Set(nullptr);
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_TRUE(seen);
  // Killed then, a restart works neither again: the newer report is found
  // in place, the older request done.
  EXPECT_EQ(queued, Strings{});
  EXPECT_EQ(found.AlreadyFiled, (Strings{newer}));
  EXPECT_LT(TStepView::At("journal written", older), TStepView::At("filed", newer));
}

// The worker stopped at once while it waits for a script: the wait ends
// within a moment and the script goes on running, as one not waited for;
// its request is done, and a restart starts nothing again.
TEST_F(WorkerTest, AStopAtOnceDoesNotWaitForARunningScript) {
  WriteHoldScript();
  const int session = Start();
  const std::string held = WorkerRequest("held", "PDF", "", "*LAST", "*PRT", "hold.sh");
  host->PushRequest(session, held);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(scripts / "holding"); }, 20000)) << LogText();
  // The script waits for "go" (20 s at most); Stop must not.
  auto stopped = std::async(std::launch::async, [&] { main->DownloadThread->Stop(); });
  const bool ended = stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  testenv::WriteFile(scripts / "go", "");
  stopped.wait();
  EXPECT_TRUE(ended);
  Strings queued;
  const auto found = RestartWouldFind(&queued);
  EXPECT_EQ(queued, Strings{});
  EXPECT_TRUE(found.ScriptNotStarted.empty() && found.Undecided.empty());
  EXPECT_TRUE(fs::exists(reports / "held.PDF"));
}

// A request whose script may or may not have run when the monitor ended
// (the proof of its start is gone): kept as failed with the reason,
// counted and told in the window; "Retry failed requests" runs its script
// on the file in place, once, and files nothing again.
TEST_F(WorkerTest, AScriptThatMayHaveRunIsKeptAsFailedAndRetryRunsIt) {
  const fs::path script = scripts / "note.sh";
  testenv::WriteFile(script, "#!/bin/sh\necho ran >> '" + (scripts / "ran.txt").string() + "'\n");
  ::chmod(script.c_str(), 0755);
  const std::string r = WorkerRequest("maybe", "PDF", "", "*LAST", "*PRT", "note.sh");
  testenv::WriteFile(reports / "maybe.PDF", "filed before the monitor ended");
  testenv::WriteFile(journal, r + "\r\n\tA 1\r\n\tF 1 " + (reports / "maybe.PDF").string() + "\r\n\tS 1 " + journal +
                                  ".scripts/script-Ab12Cd\r\n");
  const int session = Start();
  ASSERT_EQ(main->ShareMap.FailedCount(), 1u);
  const std::string reason = main->ShareMap.FailedRequests().front().second;
  // In the user's words: what happened, and what a retry does.
  EXPECT_NE(reason.find("The monitor was stopped while this request's script was starting, so whether the script "
                        "ran cannot be told"),
            std::string::npos)
      << reason;
  EXPECT_NE(reason.find("\"Retry failed requests\" runs the script, which may then run a second time."),
            std::string::npos)
      << reason;
  EXPECT_NE(reason.find("is missing"), std::string::npos) << reason;
  EXPECT_NE(main->LastNotice().toStdString().find(reason), std::string::npos) << main->LastNotice().toStdString();
  auto* notice = main->Window()->findChild<QLabel*>("Notice");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_NE(main->TipLines.end(),
            std::find(main->TipLines.begin(), main->TipLines.end(), "1 failed request(s) kept for a retry"));
  EXPECT_TRUE(main->RetryFailed1->isEnabled());
  testenv::SaveScreenshot(main->Window(), "MonitorWindowScriptMayHaveRun");
  EXPECT_FALSE(fs::exists(scripts / "ran.txt"));

  main->RetryFailed1->trigger();
  ASSERT_TRUE(WaitFor([&] { return main->ShareMap.FailedCount() == 0 && main->ShareMap.Empty() &&
                                   !main->DownloadRunning; }, 20000)) << LogText();
  ASSERT_TRUE(WaitIdle(session, 0)) << LogText();
  EXPECT_EQ(testenv::ReadFile(scripts / "ran.txt"), "ran\n");
  EXPECT_EQ(testenv::ReadFile(reports / "maybe.PDF"), "filed before the monitor ended");
  EXPECT_EQ(RestartWouldFind().Loaded, 0u);
}

TEST_F(WorkerTest, AJournalLeftByAnEarlierRunIsWorkedAtStart) {
  const std::string r = WorkerRequest("journaled");
  testenv::WriteFile(journal, r + "\r\n");
  const int session = Start();
  ASSERT_TRUE(WaitIdle(session, 0)) << LogText();
  EXPECT_TRUE(fs::exists(reports / "journaled.PDF"));
  // Done; with no answer on record (its "Pong" may never have reached the
  // host), the journal keeps it as done, should the host offer it again.
  EXPECT_EQ(testenv::ReadFile(journal), r + "\r\n\tD 1\r\n");
}

// The worker stopped at once (the monitor going away) ends the download in
// hand without waiting for the host: nothing is filed and the request stays
// queued. A terminate request lets it finish instead (MonitorProcessTest).
TEST_F(WorkerTest, AStopAtOnceEndsTheDownloadInHandAndLeavesItsRequestQueued) {
  const int session = Start();
  HoldNextDownload();
  const std::string r = WorkerRequest("stopped");
  host->PushRequest(session, r);
  ASSERT_TRUE(WaitFor([&] { return HostAnsweringDownload(); }));
  main->DownloadThread->Stop();
  sim->ReleaseHeld();
  EXPECT_FALSE(fs::exists(reports / "stopped.PDF"));
  EXPECT_EQ(main->ShareMap.Requests(), (Strings{r}));
  Strings queued;
  RestartWouldFind(&queued);
  EXPECT_EQ(queued, (Strings{r}));
}

TEST_F(WorkerTest, HostExitDuringADownloadClosesOnceTheWorkerHasEnded) {
  const int session = Start();
  HoldNextDownload();
  host->PushRequest(session, WorkerRequest("slow"));
  ASSERT_TRUE(WaitFor([&] { return HostAnsweringDownload(); }));
  host->PushExit(session);
  ASSERT_TRUE(WaitFor([&] { return main->ExitPending || main->IsClosed(); }));
  EXPECT_FALSE(main->IsClosed());
  sim->ReleaseHeld();
  ASSERT_TRUE(WaitFor([&] { return main->IsClosed(); }, 20000));
  EXPECT_TRUE(fs::exists(reports / "slow.PDF"));
  EXPECT_TRUE(prompts.asked.empty() || !Asked("download"));
}

// The host's error in place of the second part of a report: the request
// fails with the host's words, nothing is filed, no part is left, and no
// "Done: " is logged for it.
TEST_F(WorkerTest, AHostErrorAfterTheFirstPartFilesNothing) {
  const fs::path hostSettings = store->Folder() / "host.txt";
  testenv::WriteFile(hostSettings, testenv::ReadFile(hostSettings) + "\nPartSize=700\n");
  ASSERT_TRUE(store->Load());
  hostsim::TSpoolStore::TFaults faults;
  faults.ErrorAtPart = 2;
  store->SetFaults(faults);
  const int session = Start();
  host->PushRequest(session, WorkerRequest("broken"));
  const std::string reason = "Error retrieving spool file: CPF3394 Spooled file data could not be read.";
  ASSERT_TRUE(WaitFor([&] { return LogText().find("Request failed: " + reason) != std::string::npos; }, 20000))
      << LogText();
  ASSERT_TRUE(WaitFor([&] { return !main->DownloadRunning; }, 20000));
  EXPECT_EQ(Files(reports), Strings{});
  for (const std::string& l : LogLines()) EXPECT_NE(l.rfind("Done: ", 0), 0u) << l;
  for (const auto& e : fs::directory_iterator(PrivateTempFolder()))
    EXPECT_NE(e.path().filename().string().rfind("VL3", 0), 0u) << e.path();
}

// A request kept as failed (a folder stood at its target, or the disk was
// full) and a later request for the same target filed meanwhile: when the
// earlier request is worked again, by "Retry failed requests" or at the
// next start, its older report is filed beside the newer one under a
// numbered name, never over it, and the window and the log name both files.
// What keeps the older request from being filed at first.
enum class TFirstFailure {
  FolderAtTarget,    // a folder stands at the target's name
  FileSizeLimit,     // no file may grow past 1 MB (root or not)
  SmallFileSystem,   // the report folder is a file system of 512 KB
};
struct TRetriedRow {
  const char* Name;
  TFirstFailure Failure;
  bool Restart;  // else "Retry failed requests"
};
void PrintTo(const TRetriedRow& Row, std::ostream* Out) { *Out << Row.Name; }

class RetriedRequestWorkerTest : public WorkerTest, public ::testing::WithParamInterface<TRetriedRow> {};

TEST_P(RetriedRequestWorkerTest, FilesItsReportBesideTheNewerOneOfALaterRequest) {
  const TRetriedRow row = GetParam();
  const std::string older = WorkerRequest("DAILY", "TXT", "", "*LAST", "*PRT", "", "QPJOBLOG");
  const std::string newer = WorkerRequest("DAILY", "TXT");
  const fs::path daily = reports / "DAILY.TXT", beside = reports / "DAILY(1).TXT";
  std::optional<testenv::TFileSizeLimit> full;
  std::optional<testenv::TSmallFileSystem> small;
  switch (row.Failure) {
    case TFirstFailure::FolderAtTarget: fs::create_directories(daily / "inside"); break;
    case TFirstFailure::FileSizeLimit:
      // The older report cannot be written here; the newer one, small, can.
      GrowSpool("QPJOBLOG", "MONTHEND", 2u << 20);
      full.emplace(1u << 20);
      ASSERT_TRUE(full->Set());
      break;
    case TFirstFailure::SmallFileSystem:
      GrowSpool("QPJOBLOG", "MONTHEND", 2u << 20);
      fs::create_directories(reports);
      small.emplace(reports, 512u << 10);
      if (!small->Mounted()) GTEST_SKIP() << small->Why();
      break;
  }
  const int session = Start();
  host->PushRequest(session, older);
  ASSERT_TRUE(WaitIdle(session, 1)) << LogText();
  ASSERT_EQ(main->ShareMap.FailedCount(), 1u) << LogText();
  const std::string reason = main->ShareMap.FailedRequests().front().second;
  const std::map<TFirstFailure, std::string> told = {{TFirstFailure::FolderAtTarget, std::strerror(EISDIR)},
                                                      {TFirstFailure::FileSizeLimit, std::strerror(EFBIG)},
                                                      {TFirstFailure::SmallFileSystem, std::strerror(ENOSPC)}};
  EXPECT_NE(reason.find(told.at(row.Failure)), std::string::npos) << reason;

  // The user mends it; a later request for the same target is filed.
  switch (row.Failure) {
    case TFirstFailure::FolderAtTarget: fs::remove_all(daily); break;
    case TFirstFailure::FileSizeLimit: full->Lift(); break;
    case TFirstFailure::SmallFileSystem: ASSERT_TRUE(small->Grow(16u << 20)); break;
  }
  host->PushRequest(session, newer);
  ASSERT_TRUE(WaitIdle(session, 2)) << LogText();
  const std::string newerReport = testenv::ReadFile(daily);
  ASSERT_FALSE(newerReport.empty()) << LogText();

  ASSERT_TRUE(WorkFailedAgain(row.Restart)) << LogText();
  // Compared whole, not printed: reports are long.
  EXPECT_TRUE(testenv::ReadFile(daily) == newerReport) << "the newer report was replaced";
  const std::string olderReport = testenv::ReadFile(beside);
  EXPECT_FALSE(olderReport.empty());
  EXPECT_TRUE(olderReport != newerReport);
  EXPECT_EQ(Files(reports), (Strings{"DAILY(1).TXT", "DAILY.TXT"}));
  const std::string notice = main->LastNotice().toStdString();
  EXPECT_NE(notice.find(daily.string()), std::string::npos) << notice;
  EXPECT_NE(notice.find(beside.string()), std::string::npos) << notice;
  bool logged = false;
  for (const std::string& l : LogLines())
    logged = logged || (l.find(daily.string()) != std::string::npos && l.find(beside.string()) != std::string::npos);
  EXPECT_TRUE(logged) << LogText();
  EXPECT_EQ(RestartWouldFind().Loaded, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, RetriedRequestWorkerTest,
                         ::testing::Values(TRetriedRow{"FolderAtTargetRetried", TFirstFailure::FolderAtTarget, false},
                                           TRetriedRow{"FolderAtTargetRestarted", TFirstFailure::FolderAtTarget, true},
                                           TRetriedRow{"FileSizeLimitRetried", TFirstFailure::FileSizeLimit, false},
                                           TRetriedRow{"FileSizeLimitRestarted", TFirstFailure::FileSizeLimit, true},
                                           TRetriedRow{"NoSpaceRetried", TFirstFailure::SmallFileSystem, false},
                                           TRetriedRow{"NoSpaceRestarted", TFirstFailure::SmallFileSystem, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// An error on the filing road after a request's script was started (the
// step hook throws once the script has run): the request is kept as failed,
// and neither "Retry failed requests" nor the next start runs its script
// again or files its report again: the proof of the start says it ran.
struct TStartedRow {
  const char* Name;
  bool Restart;
};
void PrintTo(const TStartedRow& Row, std::ostream* Out) { *Out << Row.Name; }

class ScriptStartedWorkerTest : public WorkerTest, public ::testing::WithParamInterface<TStartedRow> {};

TEST_P(ScriptStartedWorkerTest, AnErrorAfterItNeverRunsTheScriptTwice) {
  const fs::path ran = scripts / "ran.txt";
  testenv::WriteFile(scripts / "note.sh", "#!/bin/sh\necho ran >> '" + ran.string() + "'\n");
  ::chmod((scripts / "note.sh").c_str(), 0755);
  const std::string r = WorkerRequest("payroll", "PDF", "", "*LAST", "*PRT", "note.sh");
  TStepView steps;
  std::atomic<bool> thrown{false};
  TStepView::Set([&](const std::string& Step, const std::string&) {
    if (Step == "script run" && !thrown.exchange(true)) throw std::runtime_error("injected after the script ran");
  });
  const int session = Start();
  host->PushRequest(session, r);
  ASSERT_TRUE(WaitIdle(session, 1)) << LogText();
  ASSERT_TRUE(thrown);
  EXPECT_EQ(main->ShareMap.FailedCount(), 1u) << LogText();
  EXPECT_EQ(testenv::ReadFile(ran), "ran\n");
  const std::string report = testenv::ReadFile(reports / "payroll.PDF");
  ASSERT_FALSE(report.empty());

  ASSERT_TRUE(WorkFailedAgain(GetParam().Restart)) << LogText();
  EXPECT_EQ(testenv::ReadFile(ran), "ran\n");
  EXPECT_EQ(DownloadsAnswered(), 1u);
  EXPECT_TRUE(testenv::ReadFile(reports / "payroll.PDF") == report) << "filed again";
  EXPECT_EQ(RestartWouldFind().Loaded, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptStartedWorkerTest,
                         ::testing::Values(TStartedRow{"Retried", false}, TStartedRow{"Restarted", true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A worker ended by an error (the step hook throws as the next download
// arrives) while a filed report waits for its flush: what it filed reaches
// the disk with its done record before it ends, so that the next worker's
// newer report for the same target is not followed, after a crash, by the
// older one filed over it.
TEST_F(WorkerTest, AWorkerEndedByAnErrorLeavesWhatItFiledOnDisk) {
  const std::string older = WorkerRequest("DAILY", "TXT");
  const std::string boom = WorkerRequest("boom");
  const std::string newer = WorkerRequest("DAILY", "TXT", "", "*LAST", "*PRT", "", "QPJOBLOG");
  testenv::WriteFile(journal, older + "\r\n" + boom + "\r\n" + newer + "\r\n");
  TStepView steps;
  std::atomic<bool> thrown{false};
  std::mutex mu;
  bool seen = false;
  Strings queued;
  TStepView::Set([&](const std::string& Step, const std::string& Request) {
    if (Step == "downloading" && Request == boom && !thrown.exchange(true))
      throw std::runtime_error("injected during a download");
    if (Step == "filed" && Request == newer) {
      std::lock_guard<std::mutex> lock(mu);
      RestartWouldFind(&queued);
      seen = true;
    }
  });
  const int session = Start();
  ASSERT_TRUE(WaitAllDone()) << LogText();
  ASSERT_TRUE(WaitIdle(session, 0)) << LogText();
  TStepView::Set(nullptr);
  EXPECT_TRUE(thrown);
  EXPECT_NE(LogText().find("Worker: stopped by an error: injected during a download"), std::string::npos)
      << LogText();
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_TRUE(seen) << LogText();
  // Killed as the newer report is filed, a restart works nothing again.
  EXPECT_EQ(queued, Strings{});
  EXPECT_EQ(Files(reports), (Strings{"DAILY.TXT", "boom.PDF"}));
  EXPECT_EQ(RestartWouldFind().Loaded, 0u);
}

// An error on the filing road after a batch was flushed (the step hook
// throws at its first done record) leaves no target waiting for good: the
// next report for the same target is filed.
TEST_F(WorkerTest, AnErrorAfterAFlushDoesNotHoldUpTheNextReportForItsTarget) {
  struct TBatch {
    std::size_t Was = TMyThread::FlushBatch;
    TBatch() { TMyThread::FlushBatch = 1; }
    ~TBatch() { TMyThread::FlushBatch = Was; }
  } batch;
  const std::string older = WorkerRequest("DAILY", "TXT");
  const std::string newer = WorkerRequest("DAILY", "TXT", "", "*LAST", "*PRT", "", "QPJOBLOG");
  testenv::WriteFile(journal, older + "\r\n" + newer + "\r\n");
  TStepView steps;
  std::atomic<bool> thrown{false};
  TStepView::Set([&](const std::string& Step, const std::string& Request) {
    if (Step == "journal written" && Request == older && !thrown.exchange(true))
      throw std::runtime_error("injected after a flush");
  });
  const int session = Start();
  ASSERT_TRUE(WaitAllDone()) << LogText();
  ASSERT_TRUE(WaitIdle(session, 0)) << LogText();
  TStepView::Set(nullptr);
  EXPECT_TRUE(thrown);
  EXPECT_GE(TStepView::At("filed", newer), 0);
  EXPECT_EQ(Files(reports), Strings{"DAILY.TXT"});
  EXPECT_EQ(RestartWouldFind().Loaded, 0u);
}

}  // namespace
