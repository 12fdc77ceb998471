#include <sys/stat.h>
#include <unistd.h>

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
    for (const auto& [name, value] : childEnv) env.insert(QString::fromStdString(name), QString::fromStdString(value));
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
  // A runtime folder of the user's own (a desktop session's).
  static fs::path RuntimeFolder(const std::string& Name) {
    const fs::path runtime = testenv::MakeDir(Name);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    return runtime;
  }
  // Starts the monitor program itself with that runtime folder.
  static bool StartMonitor(QProcess& Monitor, const fs::path& Runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(Runtime.string()));
    Monitor.setProcessEnvironment(env);
    Monitor.start(VELLMON_PROGRAM, {});
    return Monitor.waitForStarted(10000);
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
  std::map<std::string, std::string> childEnv;  // set for the child besides the test's own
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
      {"script starting", "c2"}, {"script noted", "c2"}, {"script run", "c2"},     {"journal written", "c1"},
      {"journal written", "c2"},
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
// folder (with the download in it), and the partial file of the copy it was
// making into a folder on another file system, named in the journal before
// it was made, however new it is. A running program's folder, a folder of
// that look without the lock file, and the files beside the target that no
// record names (a backup, another program's file of the same look) stay.
TEST_F(MonitorProcessTest, AKilledRunsLeftoversAreRemovedAtTheNextStart) {
  // The downloads in a temporary folder on another file system than the
  // reports, so that each move copies.
  const fs::path tmp = fs::path("/dev/shm") / ("hgsd-process-test-" + std::to_string(::getpid()));
  struct stat shm {}, here {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(reports.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system";
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  struct TRemove {
    fs::path Folder;
    ~TRemove() {
      std::error_code ec;
      fs::remove_all(Folder, ec);
    }
  } removeTmp{tmp};
  childEnv["TMPDIR"] = tmp.string();
  const fs::path noLock = tmp / "hgsd-NoLock";
  fs::create_directories(noLock);
  const auto now = fs::file_time_type::clock::now();
  const Strings others = {".left.PDF.backup", ".left.PDF.Ab12cD", ".other.PDF.Ab12cD"};
  for (const std::string& o : others) {
    testenv::WriteFile(reports / o, "kept " + o);
    fs::last_write_time(reports / o, now - std::chrono::hours(1));
  }

  const int first = StartChild("copying", "left");
  ASSERT_NE(first, 0);
  Push(first, {WorkerRequest("left")});
  ASSERT_TRUE(Ended());
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
  Strings left;
  for (const auto& e : fs::directory_iterator(tmp))
    if (e.path() != noLock) left.push_back(e.path().string());
  ASSERT_EQ(left.size(), 1u);
  // The copy had begun when the program was killed: the file the journal
  // names is there, changed in this very second.
  const std::string text = testenv::ReadFile(journal);
  const std::size_t record = text.find("\tT 1 ");
  ASSERT_NE(record, std::string::npos) << text;
  const std::string partial = text.substr(record + 5, text.find("\r\n", record) - record - 5);
  EXPECT_EQ(fs::path(partial).parent_path(), reports);
  testenv::WriteFile(partial, "partial");

  ASSERT_NE(StartChild(), 0);
  EXPECT_FALSE(fs::exists(left.front()));
  EXPECT_TRUE(fs::exists(noLock));
  EXPECT_FALSE(fs::exists(partial));
  for (const std::string& o : others) EXPECT_EQ(testenv::ReadFile(reports / o), "kept " + o) << o;
  const std::string log = LogText();
  EXPECT_NE(log.find("Removed the temporary folder of an earlier run: " + left.front()), std::string::npos) << log;
  EXPECT_NE(log.find("Removed a partial file left by an earlier run: " + partial), std::string::npos) << log;
  // The request is worked again and filed once.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(reports / "left.PDF") && RestartWouldFind().Loaded == 0; }))
      << LogText();
  child.terminate();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(Count(trace, "filed left"), 1);
  Strings files;
  for (const auto& e : fs::directory_iterator(reports)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (Strings{".left.PDF.Ab12cD", ".left.PDF.backup", ".other.PDF.Ab12cD", "left.PDF"}));
}

// Requests a killed run took without answering the host (its journal holds
// them, with no answer on record), worked by the runs after it, each killed
// in turn: one once its file was in place, one once its script had run. A
// run killed after the host offered one again but before its "Pong" went
// out leaves it known still. The host, offering them again, is answered
// "Pong" and neither is filed nor has its script run a second time; once it
// has that answer, a further offer is a new request.
TEST_F(MonitorProcessTest, RequestsTheHostOffersAgainAfterKillsAreNotFiledOrScriptedTwice) {
  const fs::path script = scripts / "twice.sh";
  testenv::WriteFile(script, "#!/bin/sh\necho twice >> '" + (scripts / "ran.txt").string() + "'\n");
  ::chmod(script.c_str(), 0755);
  const std::string plain = WorkerRequest("plain"),
                    scripted = WorkerRequest("scripted", "PDF", "", "*LAST", "*PRT", "twice.sh");
  testenv::WriteFile(journal, plain + "\r\n" + scripted + "\r\n");

  // Killed once the first file is in place, then once the script has run.
  ASSERT_NE(StartChild("filed", "plain"), 0);
  ASSERT_TRUE(Ended());
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
  ASSERT_NE(StartChild("script run", "scripted"), 0);
  ASSERT_TRUE(Ended());
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
  ASSERT_EQ(Count(scripts / "ran.txt", "twice"), 1);
  EXPECT_EQ(RestartWouldFind().Loaded, 0u);

  // Offered again, and killed before the answer went out.
  const int unanswered = StartChild("offered again", "plain");
  ASSERT_NE(unanswered, 0);
  Push(unanswered, {plain});
  ASSERT_TRUE(Ended());
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
  EXPECT_TRUE(host->Answers(unanswered).empty());

  const int last = StartChild();
  ASSERT_NE(last, 0);
  Push(last, {plain, scripted});
  EXPECT_EQ(host->Answers(last), (Strings{"Pong", "Pong"}));
  // Answered now: the same request again is new work.
  Push(last, {plain});
  ASSERT_TRUE(WaitUntil([&] { return Count(trace, "filed plain") >= 2 && RestartWouldFind().Loaded == 0; }))
      << testenv::ReadFile(trace) << LogText();
  child.terminate();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(Count(trace, "filed plain"), 2) << testenv::ReadFile(trace);
  EXPECT_EQ(Count(trace, "filed scripted"), 1) << testenv::ReadFile(trace);
  EXPECT_EQ(Count(scripts / "ran.txt", "twice"), 1);
  int told = 0;
  const std::string log = LogText();
  const std::string known = "it is not taken twice";
  for (std::size_t at = log.find(known); at != std::string::npos; at = log.find(known, at + 1)) ++told;
  EXPECT_EQ(told, 3) << log;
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

// The single-instance lock file left empty by a monitor killed as it made
// it does not keep the next monitor from starting; a second monitor beside
// that one ends, and says why, naming the one that runs, on standard error
// and in the log (and in a message box on a display).
TEST_F(MonitorProcessTest, AnEmptyLockFileLeftBehindDoesNotStopAStartAndASecondMonitorSaysWhyItEnds) {
  const fs::path runtime = RuntimeFolder("runtime-shared");
  const std::string base = (runtime / ("HGSD-" + std::to_string(::getuid()) + "-Vellmon")).string();
  testenv::WriteFile(base + ".lock", "");
  QProcess first, second;
  ASSERT_TRUE(StartMonitor(first, runtime));
  // Up: it answers later starts.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(base + ".socket") || first.waitForFinished(10); }));
  ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString() << LogText();

  ASSERT_TRUE(StartMonitor(second, runtime));
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  const std::string why =
      "Another monitor of this user is running (process " + std::to_string(first.processId()) + "); this one ends.";
  EXPECT_NE(second.readAllStandardError().toStdString().find(why), std::string::npos);
  EXPECT_NE(LogText().find(why), std::string::npos) << LogText();
  EXPECT_EQ(first.state(), QProcess::Running);
  first.terminate();
  EXPECT_TRUE(first.waitForFinished(30000));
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
    return StartMonitor(Monitor, RuntimeFolder(Runtime));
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
