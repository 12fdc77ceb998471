#include "tests/monitor/MonitorFixture.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostSystems.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/Sysname1.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorRequest.h"
#include "monitor/MonitorSettings.h"
#include "monitor/WorkerPaths.h"
#include "platform/Paths.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WhenShown.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"

namespace monitortest {

using testenv::WhenShown;

// ---------------------------------------------------------------------------
// The stand-in worker

void TWorkerScript::Begin() {
  ++started_;
  // Uses the kernel thread id, so the value is the priority of the worker thread that called
  // Begin, not of the process.
  Nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

void TWorkerScript::Release(int Count) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // released_ counts permits: Release(2) before any wait lets the next two held requests pass
    // without blocking.
    released_ += Count;
  }
  cv_.notify_all();
}

std::vector<std::string> TWorkerScript::Worked() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy made under the lock, so the test can read while workers still append.
  return worked_;
}

bool TWorkerScript::WaitForRelease(const std::function<bool()>& Stop) {
  // With Hold off, every request passes at once and released_ is left untouched.
  if (!Hold) return true;
  std::unique_lock<std::mutex> lock(mu_);
  waiting_ = true;
  while (released_ == 0 && !Stop()) cv_.wait_for(lock, std::chrono::milliseconds(10));
  waiting_ = false;
  // Stopped with no permit: the worker returns with the head still queued.
  if (released_ == 0) return false;
  --released_;
  return true;
}

void TWorkerScript::Record(const std::string& Request) {
  std::lock_guard<std::mutex> lock(mu_);
  worked_.push_back(Request);
}

// Each factory call overwrites it, so it holds only the most recent worker's settings.
TWorkerSettings TStubWorker::LastSettings;

TWorkerFactory TStubWorker::Factory(TWorkerScript& Script) {
  // Script is captured by reference; TearDown resets main before the fixture's script member is
  // destroyed.
  return [&Script](TPendingRequestMap& Queue, const TWorkerSettings& Settings) {
    LastSettings = Settings;
    return std::make_unique<TStubWorker>(Queue, Settings, Script);
  };
}

void TStubWorker::Execute() {
  script_.Begin();
  // Gives up before touching the queue, so every request stays queued.
  if (script_.FailSignOn) {
    GiveUp();
    emit Notice("Error connecting: 1");
    return;
  }
  std::string head;
  // The head is removed only after it is recorded, so a worker terminated while held leaves that
  // request in the queue.
  while (!Terminated() && Queue.Head(head)) {
    emit HintChanged("Downloading...");
    // Returning here also skips SyncJournal.
    if (!script_.WaitForRelease([this] { return Terminated(); })) return;
    script_.Record(head);
    Queue.RemoveHead();
  }
  Queue.SyncJournal();
  // Appended only after the queue was found empty and the worker was not stopped, then cleared, so
  // it is added at most once.
  if (!Terminated() && !script_.LateRequest.empty()) {
    Queue.Append(script_.LateRequest);
    script_.LateRequest.clear();
  }
}

// ---------------------------------------------------------------------------
// Helpers

bool WaitFor(const std::function<bool()>& Pred, int TimeoutMs) { return QTest::qWaitFor(Pred, TimeoutMs); }

// ---------------------------------------------------------------------------
// The fixture

void MonitorFixture::SetUp() {
  testenv::ResetRegistry();
  std::error_code ec;
  // The error_code overload makes a missing folder a no-op instead of an exception.
  std::filesystem::remove_all(PersonalFolder() + "Vellicor", ec);
  journal = testenv::MakeDir("journal").string() + "/VellMon.queue";
  std::filesystem::remove(journal, ec);

  const auto folder = testenv::MakeDir("sim");
  // A failed ASSERT returns from SetUp, so the later steps do not run.
  ASSERT_TRUE(hostsim::WriteSampleData(folder));
  store = std::make_unique<hostsim::TSpoolStore>(folder);
  ASSERT_TRUE(store->Load());
  hostsim::THostSimOptions options;
  options.DataFolder = folder.string();
  sim = std::make_unique<hostsim::THostSim>(options);
  for (std::size_t i = 0; i < hostsim::kSampleUserCount; ++i)
    sim->AddUser(std::string(hostsim::kSampleUsers[i].UserID), std::string(hostsim::kSampleUsers[i].Password));
  host = std::make_unique<hostsim::TMonitorHost>(*sim, *store);
  std::string error;
  // WriteSettings runs only after Start because it writes sim->Port().
  ASSERT_TRUE(sim->Start(&error)) << error;
  WriteSettings();
}

void MonitorFixture::WriteSettings() {
  TRegistry reg;
  ASSERT_EQ(WriteHostSystems(reg, {{"localhost", std::to_string(sim->Port())}}), 0);
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Comms, "DefaultSys", "localhost"), 0);
  // With no sign-on at start, tests drive the logon through SignOn.
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, MonitorComms, "ConnectAtStartup", false), 0);
}

void MonitorFixture::TearDown() {
  // The monitor and its workers go before the simulator is stopped.
  main.reset();
  if (sim) sim->Stop();
  host.reset();
}

TMonitorTiming MonitorFixture::FastTiming() {
  TMonitorTiming t;
  t.PollInterval = std::chrono::milliseconds(10);
  t.ReceiveWindow = std::chrono::milliseconds(20);
  t.WorkerRetryDelay = std::chrono::milliseconds(0);
  return t;
}

TMain& MonitorFixture::Make(std::vector<std::string> Arguments, TMonitorTiming Timing) {
  main = std::make_unique<TMain>(std::move(Arguments), &prompts, TMain::TShell::Window, Timing, journal);
  // The factory is installed before CreateForms builds the monitor's forms.
  main->SetWorkerFactory(TStubWorker::Factory(script));
  main->CreateForms();
  return *main;
}

int MonitorFixture::SignOn(const std::string& User, const std::string& Password, bool Ok) {
  TSysName* dlg = main->SysName.get();
  // Registered before ConnecttoSys, which shows the dialog and waits for its answer.
  WhenShown(dlg, [=] {
    dlg->UserIDEdt->setText(QString::fromStdString(User));
    dlg->PasswordEdt->setText(QString::fromStdString(Password));
    (Ok ? dlg->snOkBtn : dlg->snCancelBtn)->click();
  });
  return main->ConnecttoSys();
}

int MonitorFixture::Connect(std::vector<std::string> Arguments, TMonitorTiming Timing) {
  Make(std::move(Arguments), Timing);
  EXPECT_EQ(SignOn(), 0);
  EXPECT_TRUE(main->Connected);
  return host->MonitorSession();
}

bool MonitorFixture::Asked(const std::string& Text) const {
  for (const auto& q : prompts.asked)
    if (q.Msg.find(Text) != std::string::npos) return true;
  return false;
}

std::string MonitorFixture::LogText() const { return testenv::ReadFile(MonitorLogFile(PersonalFolder())); }

TPendingRequestMap::TLoadResult MonitorFixture::RestartWouldFind(std::vector<std::string>* Queued) const {
  const auto copy = testenv::MakeDir("journal-copy") / "VellMon.queue";
  testenv::WriteFile(copy, testenv::ReadFile(journal));
  TPendingRequestMap restarted(copy.string());
  TPendingRequestMap::TLoadResult found = restarted.Load(IsMonitorRequest);
  if (Queued) *Queued = restarted.Requests();
  return found;
}

std::vector<std::string> MonitorFixture::SessionWords(int Session, std::size_t Count) const {
  // With Count 0 this returns as soon as the session exists; with Count 2 it waits until two
  // requests are recorded.
  sim->WaitAnswered([&](const std::vector<hostsim::TSessionRecord>& all) {
    for (const auto& s : all)
      if (s.Id == Session) return s.Requests.size() >= Count;
    return false;
  });
  std::vector<std::string> out;
  for (const auto& s : sim->Sessions())
    if (s.Id == Session)
      for (const auto& r : s.Requests) out.push_back(std::string(TrimBlanks(r.Word)));
  return out;
}

// ---------------------------------------------------------------------------
// With the spooled files

void WorkerFixture::SetUp() {
  MonitorFixture::SetUp();
  // The handlers are added after the base SetUp has already started the simulator.
  hostsim::RegisterSpoolHandlers(*sim, *store);
  reports = testenv::MakeDir("worker-reports");
  outside = testenv::MakeDir("worker-outside");
  scripts = testenv::MakeDir("worker-scripts");
  for (const std::filesystem::path& p : {reports, outside, scripts}) {
    // Emptied even if MakeDir returned an existing folder, so files from earlier tests never show
    // up.
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
  }
  TRegistry reg;
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", reports.string());
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Gth, "ScriptFolder", scripts.string());
  WriteRegBool(reg, HKEY_CURRENT_USER, MonitorSettingsKey, "LogRequests", true);
}

std::vector<std::string> WorkerFixture::LogLines() const {
  std::vector<std::string> out;
  std::string text = LogText();
  // Splits on CRLF only; a last line without a trailing CRLF is dropped, so "a\r\nb" gives {"a"}.
  for (std::size_t at = 0; (at = text.find("\r\n")) != std::string::npos; text.erase(0, at + 2))
    out.push_back(text.substr(0, at));
  return out;
}

void WorkerFixture::HoldNextDownload() {
  hostsim::TFault held;
  held.Word = "SplfDownF";
  held.Hold = true;
  // The one-minute delay caps how long the held answer can block.
  held.Delay = std::chrono::minutes(1);
  sim->InjectFault(held);
}

bool WorkerFixture::HostAnsweringDownload() const {
  for (const auto& s : sim->Sessions())
    if (s.ServerProgram == "VL_FSRV" && TrimBlanks(s.Answering) == "SplfDownF") return true;
  return false;
}

std::vector<std::string> WorkerFixture::Files(const std::filesystem::path& Folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Folder))
    out.push_back(e.path().lexically_relative(Folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace monitortest
