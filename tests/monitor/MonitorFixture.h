#pragma once

// The monitor against the host simulator: a simulator with the sample data
// and the monitor program's session (TMonitorHost), the settings that make
// it the default system, a worker that stands in for the download worker,
// and helpers that answer the monitor's logon dialog.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Prompts.h"
#include "tests/monitor/MonitorRequests.h"
#include "monitor/DownloadWorker.h"
#include "monitor/Main1.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/MonitorHandlers.h"
#include "tools/hostsim/SpoolStore.h"

namespace monitortest {

// What the stand-in workers do, shared by all the workers of one factory.
struct TWorkerScript {
  // The worker cannot sign on: it ends at once and leaves the queue.
  std::atomic<bool> FailSignOn{false};
  // Each request waits for a Release before it is finished.
  std::atomic<bool> Hold{false};
  // Queued by the worker itself once it has found the queue empty, as a
  // request the session takes just as the worker signs off (once).
  std::string LateRequest;

  // Lets Count held requests finish.
  void Release(int Count = 1);
  // The requests worked, in order, by all workers.
  std::vector<std::string> Worked() const;
  int Started() const { return started_; }
  // True while a worker waits on a held request.
  bool Waiting() const { return waiting_; }

  // The nice value of the last worker's thread.
  std::atomic<int> Nice{0};

  // The worker side.
  void Begin();
  bool WaitForRelease(const std::function<bool()>& Stop);
  void Record(const std::string& Request);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> worked_;
  int released_ = 0;
  std::atomic<int> started_{0};
  std::atomic<bool> waiting_{false};
};

// A worker that works the queue as the real one does (head, remove, look
// again) without talking to the host.
class TStubWorker : public TDownloadWorker {
 public:
  TStubWorker(TPendingRequestMap& Queue, const TWorkerSettings& Settings, TWorkerScript& Script)
      : TDownloadWorker(Queue, Settings), script_(Script) {}
  ~TStubWorker() override { Stop(); }
  static TWorkerFactory Factory(TWorkerScript& Script);
  // The settings the last worker was given.
  static TWorkerSettings LastSettings;

 protected:
  void Execute() override;

 private:
  TWorkerScript& script_;
};

// Lets events run until Pred holds or Timeout passes.
bool WaitFor(const std::function<bool()>& Pred, int TimeoutMs = 5000);

class MonitorFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The simulator as the default system; no sign-on at start.
  void WriteSettings();
  // Times short enough for tests.
  static TMonitorTiming FastTiming();
  // A monitor with scripted prompts, its small window and the stand-in
  // worker.
  TMain& Make(std::vector<std::string> Arguments = {}, TMonitorTiming Timing = FastTiming());
  // Signs on through the logon dialog (Cancel when Ok is false). Returns
  // ConnecttoSys's result.
  int SignOn(const std::string& User = "JSMITH", const std::string& Password = "secret1", bool Ok = true);
  // Signs on and returns the simulator's connection of the session.
  int Connect(std::vector<std::string> Arguments = {}, TMonitorTiming Timing = FastTiming());
  // Whether a message containing Text was shown.
  bool Asked(const std::string& Text) const;
  // The monitor's log.
  std::string LogText() const;
  // What a restart would find in the journal now (read from a copy, since
  // reading rewrites it); Queued gets the requests it would queue.
  TPendingRequestMap::TLoadResult RestartWouldFind(std::vector<std::string>* Queued = nullptr) const;
  // The request words of a connection to the simulator, trimmed, once it
  // has recorded at least Count of them and no request is being answered (a
  // request is recorded after its reply went out) or after a few seconds.
  std::vector<std::string> SessionWords(int Session, std::size_t Count = 0) const;

  std::string journal;
  std::unique_ptr<hostsim::TSpoolStore> store;
  std::unique_ptr<hostsim::THostSim> sim;
  std::unique_ptr<hostsim::TMonitorHost> host;
  std::unique_ptr<TMain> main;
  TScriptedPrompts prompts{{}, mrOk};
  TWorkerScript script;
};

// The monitor with the simulator's spooled files: ReportDir, the script
// folder and a folder outside both of the test's own, requests logged.
class WorkerFixture : public MonitorFixture {
 protected:
  void SetUp() override;
  // The log's lines.
  std::vector<std::string> LogLines() const;
  // The files and folders below Folder, sorted.
  static std::vector<std::string> Files(const std::filesystem::path& Folder);
  // The host holds its answer to the next download request until the test
  // lets it go (sim->ReleaseHeld()) or the simulator stops.
  void HoldNextDownload();
  // Whether the host is answering a download request of the worker now.
  bool HostAnsweringDownload() const;

  std::filesystem::path reports, outside, scripts;
};

}  // namespace monitortest
