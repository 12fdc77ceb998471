#include <sys/stat.h>

#include <filesystem>

#include "foundation/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/RegistryUtils.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorRequest.h"
#include "monitor/PendingRequestMap.h"
#include "monitor/RunDownloadThread.h"
#include "monitor/WorkerPaths.h"
#include "foundation/Orvadene1.h"
#include "platform/Paths.h"
#include "platform/TempFiles.h"
#include "tests/monitor/MonitorFixture.h"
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

const std::string kMonthEnd = PadText("MONTHEND", 10) + PadText("ACCTG", 10) + "123480";

// A download request of the month-end job; Script set: script flag "1".
std::string WorkerRequest(const std::string& Name, const std::string& Format = "PDF", const std::string& Folder = "",
                          const std::string& Number = "*LAST", const std::string& TextFormat = "*PRT",
                          const std::string& Script = "", const std::string& Splf = "TRIALBAL") {
  std::string t = kMonthEnd + PadText(Splf, 10) + PadText(Number, 6) + PadText(TextFormat, 5) + PadText(Name, 32) +
                  PadText(Format, 3) + PadText(Folder, 256) + (Script.empty() ? " " : "1") + PadText(Script, 256);
  return PadText(t, kMonitorRequestLength);
}

class WorkerTest : public MonitorFixture {
 protected:
  void SetUp() override {
    MonitorFixture::SetUp();
    hostsim::RegisterSpoolHandlers(*sim, *store);
    reports = testenv::MakeDir("worker-reports");
    outside = testenv::MakeDir("worker-outside");
    scripts = testenv::MakeDir("worker-scripts");
    for (const fs::path& p : {reports, outside, scripts}) {
      fs::remove_all(p);
      fs::create_directories(p);
    }
    TRegistry reg;
    WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", reports.string());
    WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Gth, "ScriptFolder", scripts.string());
    WriteRegBool(reg, HKEY_CURRENT_USER, MonitorSettingsKey, "LogRequests", true);
  }
  int Start() {
    Make();
    main->SetWorkerFactory(TMyThread::Factory());
    EXPECT_EQ(SignOn(), 0);
    return host->MonitorSession();
  }
  // Until Accepted requests were taken ("Pong"; a "PongFull" is pushed
  // again later) and worked.
  bool WaitIdle(int Session, std::size_t Accepted) {
    return WaitFor([&] {
      const Strings answers = host->Answers(Session);
      return static_cast<std::size_t>(std::count(answers.begin(), answers.end(), "Pong")) >= Accepted &&
             main->ShareMap.Empty() && !main->DownloadRunning;
    }, 20000);
  }
  Strings LogLines() const {
    Strings out;
    std::string text = LogText(), line;
    for (std::size_t at = 0; (at = text.find("\r\n")) != std::string::npos; text.erase(0, at + 2))
      out.push_back(text.substr(0, at));
    return out;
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
  static Strings Files(const fs::path& Folder) {
    Strings out;
    for (const auto& e : fs::recursive_directory_iterator(Folder))
      out.push_back(e.path().lexically_relative(Folder).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path reports, outside, scripts;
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

  // The worker's own conversation: VL_FSRV, rights, downloads, EXIT.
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

// A filed report is a new file the user gets: 0666 less the umask, whether
// it came in one part or was joined from several.
TEST_F(WorkerTest, FiledReportsGetTheUsualModeHoweverManyPartsTheyHad) {
  const mode_t mask = ::umask(027);
  auto partSize = [this](const std::string& Size) {
    const fs::path host = store->Folder() / "host.txt";
    std::string text = testenv::ReadFile(host);
    const std::size_t at = text.find("PartSize=");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, "PartSize=" + Size);
    testenv::WriteFile(host, text);
    ASSERT_TRUE(store->Load());
  };
  const int session = Start();
  partSize("100000000");
  host->PushRequest(session, WorkerRequest("whole", "TXT"));
  ASSERT_TRUE(WaitIdle(session, 1)) << LogText();
  partSize("700");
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
                          "Script not run: Script refused"})
    EXPECT_NE(log.find(why), std::string::npos) << why;
  int failed = 0;
  for (const std::string& l : LogLines()) failed += l.rfind("Request failed: ", 0) == 0;
  EXPECT_EQ(failed, static_cast<int>(refused.size()));
  EXPECT_NE(main->LastNotice().toStdString(), "");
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
  host->PushRequest(session, second);

  auto downloads = [&] {
    int n = 0;
    for (const auto& s : sim->Sessions())
      for (const auto& r : s.Requests) n += s.ServerProgram == "VL_FSRV" && TrimBlanks(r.Word) == "GetAttr";
    return n;
  };
  // The first file is in place and its script runs: the second download was
  // tried meanwhile, and both requests are still in the journal, so a crash
  // now would work them again.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(scripts / "holding") && downloads() >= 2; }, 20000)) << LogText();
  EXPECT_TRUE(fs::exists(reports / "first.PDF"));
  EXPECT_EQ(testenv::ReadFile(journal), first + "\r\n" + second + "\r\n");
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

TEST_F(WorkerTest, FiledRequestsStayInTheJournalUntilTheirFilesAreFlushed) {
  // Files are flushed two at a time here; the second request's script holds
  // its filing until the test lets it go.
  struct TBatch {
    std::size_t Was = TMyThread::FlushBatch;
    TBatch() { TMyThread::FlushBatch = 2; }
    ~TBatch() { TMyThread::FlushBatch = Was; }
  } batch;
  WriteHoldScript();
  const int session = Start();
  const std::string one = WorkerRequest("one"), two = WorkerRequest("two", "PDF", "", "*LAST", "*PRT", "hold.sh"),
                    three = WorkerRequest("three"), four = WorkerRequest("four");
  for (const std::string& r : {one, two, three}) host->PushRequest(session, r);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(scripts / "holding"); }, 20000)) << LogText();
  // The first request is filed and has left the queue, but its file is not
  // flushed yet: the journal written for the next request still holds it,
  // ahead of those waiting, so a crash now would work it again.
  host->PushRequest(session, four);
  ASSERT_TRUE(WaitFor([&] {
    const Strings answers = host->Answers(session);
    return std::count(answers.begin(), answers.end(), "Pong") >= 4;
  })) << LogText();
  EXPECT_TRUE(fs::exists(reports / "one.PDF"));
  EXPECT_EQ(main->ShareMap.Requests(), (Strings{two, three, four}));
  EXPECT_EQ(testenv::ReadFile(journal), one + "\r\n" + two + "\r\n" + three + "\r\n" + four + "\r\n");
  // What a restart would find.
  TPendingRequestMap restarted(journal);
  EXPECT_EQ(restarted.Load(IsMonitorRequest).Loaded, 4u);

  testenv::WriteFile(scripts / "go", "");
  ASSERT_TRUE(WaitIdle(session, 4)) << LogText();
  for (const char* name : {"one.PDF", "two.PDF", "three.PDF", "four.PDF"}) EXPECT_TRUE(fs::exists(reports / name));
  EXPECT_EQ(testenv::ReadFile(journal), "");
  EXPECT_EQ(LogText().find("could not be flushed"), std::string::npos);
}

TEST_F(WorkerTest, AJournalLeftByAnEarlierRunIsWorkedAtStart) {
  const std::string r = WorkerRequest("journaled");
  testenv::WriteFile(journal, r + "\r\n");
  const int session = Start();
  ASSERT_TRUE(WaitIdle(session, 0)) << LogText();
  EXPECT_TRUE(fs::exists(reports / "journaled.PDF"));
  EXPECT_EQ(testenv::ReadFile(journal), "");
}

TEST_F(WorkerTest, HostExitDuringADownloadClosesOnceTheWorkerHasEnded) {
  const int session = Start();
  hostsim::TFault slow;
  slow.Word = "SplfDownF";
  slow.Delay = std::chrono::milliseconds(800);
  sim->InjectFault(slow);
  host->PushRequest(session, WorkerRequest("slow"));
  ASSERT_TRUE(WaitFor([&] { return main->DownloadRunning; }));
  host->PushExit(session);
  ASSERT_TRUE(WaitFor([&] { return main->ExitPending || main->IsClosed(); }));
  EXPECT_FALSE(main->IsClosed());
  ASSERT_TRUE(WaitFor([&] { return main->IsClosed(); }, 20000));
  EXPECT_TRUE(fs::exists(reports / "slow.PDF"));
  EXPECT_TRUE(prompts.asked.empty() || !Asked("download"));
}

}  // namespace
