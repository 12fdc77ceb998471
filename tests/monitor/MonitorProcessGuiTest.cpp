#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "foundation/Helpers1.h"
#include "platform/Paths.h"
#include "tests/monitor/MonitorFixture.h"
#include "tests/support/TestEnv.h"

// The monitor as a program of its own (monitor-test-child) against the
// simulator, stopped from outside: killed at each step of a request's life
// and started again, every request is filed once and its script run once;
// a terminate request during a download ends it once the download is done,
// without a message; a second monitor of the user with a runtime folder of
// its own leaves the request journal to the first.

namespace {

using namespace monitortest;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

class MonitorProcessTest : public WorkerFixture {
 protected:
  void SetUp() override {
    WorkerFixture::SetUp();
    trace = (testenv::MakeDir("child") / "trace.txt").string();
    fs::remove(trace);
  }
  void TearDown() override {
    if (child.state() != QProcess::NotRunning) {
      child.kill();
      child.waitForFinished(10000);
    }
    WorkerFixture::TearDown();
  }

  // Starts the monitor; with Step, it kills itself at that step of the
  // request named Name. Returns its session once it has signed on (0 when
  // it did not).
  int StartChild(const std::string& Step = {}, const std::string& Name = {}) {
    const std::size_t before = host->Registrations().size();
    QStringList args{QString::fromStdString(journal), QString::fromStdString(trace)};
    if (!Step.empty()) args << QString::fromStdString(Step) << QString::fromStdString(Name);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(MONITOR_TEST_CHILD, args);
    if (!child.waitForStarted(10000)) return 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (host->Registrations().size() == before) {
      if (Clock::now() > deadline || child.waitForFinished(10)) return 0;
    }
    // Signed on once the host's versions were asked for and answered.
    const int session = host->Registrations().back().Session;
    auto versionsAnswered = [&] {
      for (const auto& s : sim->Sessions())
        if (s.Id == session)
          for (const auto& r : s.Requests)
            if (TrimBlanks(r.Word) == "VerInfo") return true;
      return false;
    };
    while (!versionsAnswered()) {
      if (Clock::now() > deadline || child.waitForFinished(10)) return 0;
    }
    return session;
  }
  bool Ended(int TimeoutMs = 30000) {
    return child.state() == QProcess::NotRunning || child.waitForFinished(TimeoutMs);
  }
  // Pushes the requests one by one, each once the one before was answered,
  // until the program ends.
  void Push(int Session, const Strings& Requests) {
    for (const std::string& r : Requests) {
      if (child.state() == QProcess::NotRunning) break;
      const std::size_t answered = host->Answers(Session).size();
      host->PushRequest(Session, r);
      const auto deadline = Clock::now() + std::chrono::seconds(30);
      while (host->Answers(Session).size() == answered && Clock::now() < deadline && !child.waitForFinished(5)) {
      }
    }
  }
  // The requests a session answered "Pong", once the host has read all it
  // sent (the session has ended).
  Strings Taken(int Session) {
    WaitUntil([&] {
      for (const auto& s : sim->Sessions())
        if (s.Id == Session) return s.Ended;
      return false;
    });
    Strings taken;
    for (const auto& e : host->Exchanges(Session))
      if (e.Word == "Request" && e.Answer == "Pong") taken.push_back(e.Request);
    return taken;
  }
  // How many lines of a file read Line.
  static int Count(const fs::path& File, const std::string& Line) {
    int n = 0;
    std::string text = testenv::ReadFile(File);
    for (std::size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1))
      n += text.substr(0, at) == Line;
    return n;
  }
  bool WaitUntil(const std::function<bool()>& Pred, int Seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::seconds(Seconds);
    while (!Pred()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  QProcess child;
  std::string trace;
};

TEST_F(MonitorProcessTest, KilledAtEachStepOfARequestEveryRequestIsFiledOnceAndItsScriptRunOnce) {
  // Requests c2 and c4 run a script that notes its run.
  for (const char* name : {"c2", "c4"}) {
    const fs::path script = scripts / (std::string(name) + ".sh");
    testenv::WriteFile(script, "#!/bin/sh\necho " + std::string(name) + " >> '" + (scripts / "ran.txt").string() +
                                   "'\n");
    ::chmod(script.c_str(), 0755);
  }
  const Strings names = {"c1", "c2", "c3", "c4"};
  const Strings requests = {WorkerRequest("c1"), WorkerRequest("c2", "PDF", "", "*LAST", "*PRT", "c2.sh"),
                            WorkerRequest("c3", "TXT"), WorkerRequest("c4", "PDF", "", "*LAST", "*PRT", "c4.sh")};
  const struct {
    const char* Step;
    const char* Name;
  } kills[] = {
      {"taken", "c2"},         {"downloading", "c2"}, {"filed", "c1"},           {"filed", "c2"},
      {"script run", "c2"},    {"journal written", "c1"}, {"journal written", "c2"},
  };
  for (const auto& k : kills) {
    SCOPED_TRACE(std::string(k.Step) + " of " + k.Name);
    for (const fs::path& p : {fs::path(trace), fs::path(journal), scripts / "ran.txt"}) fs::remove(p);
    for (const std::string& n : names) {
      fs::remove(reports / (n + ".PDF"));
      fs::remove(reports / (n + ".TXT"));
    }

    // The first run is killed at the step.
    const int first = StartChild(k.Step, k.Name);
    ASSERT_NE(first, 0);
    Push(first, requests);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const Strings taken = Taken(first);
    // A kill on the filing thread between a report's placing and its
    // "filed" trace line leaves the report in place with no line; the next
    // run must find it there and not file it again.
    std::set<std::string> placedUntraced;
    for (const std::string& n : names) {
      const std::string ext = n == "c3" ? ".TXT" : ".PDF";
      if (fs::exists(reports / (n + ext)) && Count(trace, "filed " + n) == 0) placedUntraced.insert(n);
    }

    // The second run works what the first left, and the host offers it
    // what the first did not take.
    const int second = StartChild();
    ASSERT_NE(second, 0);
    Strings rest;
    for (const std::string& r : requests)
      if (std::find(taken.begin(), taken.end(), r) == taken.end()) rest.push_back(r);
    Push(second, rest);
    const bool worked = WaitUntil([&] {
      return fs::exists(reports / "c1.PDF") && fs::exists(reports / "c2.PDF") && fs::exists(reports / "c3.TXT") &&
             fs::exists(reports / "c4.PDF") && Count(scripts / "ran.txt", "c2") + Count(scripts / "ran.txt", "c4") >= 2 &&
             RestartWouldFind().Loaded == 0;
    });
    child.terminate();
    ASSERT_TRUE(Ended());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_TRUE(worked) << testenv::ReadFile(trace) << LogText();

    for (const std::string& n : names)
      EXPECT_EQ(Count(trace, "filed " + n), placedUntraced.count(n) ? 0 : 1) << n << "\n" << testenv::ReadFile(trace);
    EXPECT_EQ(Count(scripts / "ran.txt", "c2"), 1);
    EXPECT_EQ(Count(scripts / "ran.txt", "c4"), 1);
    EXPECT_EQ(LogText().find("Request failed"), std::string::npos) << LogText();
  }
}

// What a killed run leaves behind goes at the next start: its temporary
// folder (with the download in it), and partial files beside a file it was
// moving into place; a running program's folder and files that are no
// partial files of a move stay.
TEST_F(MonitorProcessTest, AKilledRunsLeftoversAreRemovedAtTheNextStart) {
  const fs::path tmp = std::getenv("TMPDIR") ? fs::path(std::getenv("TMPDIR")) : fs::path("/tmp");
  auto folders = [&] {
    Strings out;
    for (const auto& e : fs::directory_iterator(tmp))
      if (e.path().filename().string().rfind("hgsd-", 0) == 0) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const Strings before = folders();
  const int first = StartChild("filed", "left");
  ASSERT_NE(first, 0);
  Push(first, {WorkerRequest("left")});
  ASSERT_TRUE(Ended());
  Strings left;
  for (const std::string& f : folders())
    if (std::find(before.begin(), before.end(), f) == before.end()) left.push_back(f);
  ASSERT_EQ(left.size(), 1u);
  // Partial files of a move to another file system, one of them older than
  // the next run; and files of the same look that are none.
  const fs::path stale = reports / ".left.PDF.Ab12cD", fresh = reports / ".left.PDF.Zx98yW",
                 other = reports / ".left.PDF.keep", unrelated = reports / ".other.PDF.Ab12cD";
  for (const fs::path& p : {stale, fresh, other, unrelated}) testenv::WriteFile(p, "partial");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(stale, now - std::chrono::hours(1));
  fs::last_write_time(other, now - std::chrono::hours(1));
  fs::last_write_time(unrelated, now - std::chrono::hours(1));
  fs::last_write_time(fresh, now + std::chrono::hours(1));

  ASSERT_NE(StartChild(), 0);
  EXPECT_FALSE(fs::exists(left.front()));
  for (const std::string& f : before) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_FALSE(fs::exists(stale));
  for (const fs::path& p : {fresh, other, unrelated}) EXPECT_TRUE(fs::exists(p)) << p;
  const std::string log = LogText();
  EXPECT_NE(log.find("Removed the temporary folder of an earlier run: " + left.front()), std::string::npos) << log;
  EXPECT_NE(log.find("Removed a partial file left by an earlier run: " + stale.string()), std::string::npos) << log;
  // The file it had filed is not filed again.
  EXPECT_TRUE(fs::exists(reports / "left.PDF"));
  child.terminate();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(Count(trace, "filed left"), 1);
}

// SIGTERM during a download: the program ends once the download is filed,
// as the host's "Exit" closes it, with no box that would hold it open.
TEST_F(MonitorProcessTest, ATerminateRequestDuringADownloadEndsTheProgramOnceTheDownloadIsDone) {
  HoldNextDownload();
  const int session = StartChild();
  ASSERT_NE(session, 0);
  Push(session, {WorkerRequest("slow"), WorkerRequest("later")});
  ASSERT_EQ(host->Answers(session), (Strings{"Pong", "Pong"}));
  // The download is under way (the host holds its answer) when the
  // program hears the request to end; then the download goes on.
  ASSERT_TRUE(WaitUntil([&] { return HostAnsweringDownload(); }));
  child.terminate();
  ASSERT_TRUE(WaitUntil([&] { return LogText().find("The monitor was asked to end") != std::string::npos; }))
      << LogText();
  sim->ReleaseHeld();
  ASSERT_TRUE(Ended(20000)) << testenv::ReadFile(trace);
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  EXPECT_TRUE(fs::exists(reports / "slow.PDF"));
  const std::string said = testenv::ReadFile(trace);
  EXPECT_EQ(said.find("asked: "), std::string::npos) << said;
  EXPECT_NE(said.find("closed"), std::string::npos);
  // The request not yet begun waits in the journal for the next start.
  Strings queued;
  RestartWouldFind(&queued);
  EXPECT_EQ(queued, (Strings{WorkerRequest("later")}));
}

// Two monitors of one user with runtime folders of their own (two desktop
// sessions) and one home: the second finds the request journal held, says
// so once and ends without reading it; the first keeps it. A first monitor
// killed outright leaves the journal to the next one.
TEST_F(MonitorProcessTest, ASecondMonitorWithItsOwnRuntimeFolderEndsAndLeavesTheJournalToTheFirst) {
  const fs::path queue = fs::path(StateFolder()) / "VellMon.queue";
  fs::remove(queue);
  testenv::WriteFile(queue, WorkerRequest("kept") + "\r\n");
  ::chmod(queue.c_str(), 0600);
  auto start = [](QProcess& Monitor, const std::string& Runtime) {
    const fs::path runtime = testenv::MakeDir(Runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    Monitor.setProcessEnvironment(env);
    Monitor.start(VELLMON_PROGRAM, {});
    return Monitor.waitForStarted(10000);
  };
  auto count = [this](const std::string& Text) {
    int n = 0;
    const std::string log = LogText();
    for (std::size_t at = log.find(Text); at != std::string::npos; at = log.find(Text, at + 1)) ++n;
    return n;
  };
  const std::string loaded = "Requests taken from the request journal: 1", held = "Another monitor of this user";

  QProcess first, second, third;
  ASSERT_TRUE(start(first, "runtime-1"));
  ASSERT_TRUE(WaitUntil([&] { return count(loaded) == 1 || first.state() == QProcess::NotRunning; }));
  ASSERT_EQ(first.state(), QProcess::Running) << LogText();
  const std::string journalThen = testenv::ReadFile(queue);
  struct stat then {};
  ASSERT_EQ(::stat(queue.c_str(), &then), 0);

  ASSERT_TRUE(start(second, "runtime-2"));
  ASSERT_TRUE(second.waitForFinished(30000)) << LogText();
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_NE(second.readAllStandardError().toStdString().find(held), std::string::npos);
  EXPECT_EQ(count(held), 1) << LogText();
  EXPECT_EQ(count(loaded), 1) << LogText();
  EXPECT_EQ(first.state(), QProcess::Running);
  struct stat now {};
  ASSERT_EQ(::stat(queue.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, then.st_ino);
  EXPECT_EQ(testenv::ReadFile(queue), journalThen);

  first.kill();
  ASSERT_TRUE(first.waitForFinished(10000));
  ASSERT_TRUE(start(third, "runtime-3"));
  ASSERT_TRUE(WaitUntil([&] { return count(loaded) == 2 || third.state() == QProcess::NotRunning; })) << LogText();
  EXPECT_EQ(third.state(), QProcess::Running) << LogText();
  EXPECT_EQ(count(held), 1) << LogText();
  third.terminate();
  EXPECT_TRUE(third.waitForFinished(30000));
}

}  // namespace
