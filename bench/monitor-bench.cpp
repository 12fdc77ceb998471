// Speed and memory of the monitor's session and download worker.
//
//   monitor-bench [--requests N] [--requests-file FILE] [--out DIR]
//   monitor-bench --journal-load [--journal-mb MB] [--records K] [--repeat R]
//       starts the host simulator with its sample data in this process,
//       signs the monitor on with a short poll (1 ms) and pushes N download
//       requests (default 200; FILE: one 851-character request a line) from
//       a thread of its own, as a host does, each as soon as the queue has
//       room for it and the one before was answered, with ReportDir set to
//       DIR (a private folder by default). It waits until every request is worked
//       and then downloads and converts the same files with the core alone
//       on one conversation. It prints requests per second, the time per
//       request of both and their ratio, whether every request was filed
//       once and in order, each request's outcome, how many times a worker
//       signed on and the peak memory.
//
// With --journal-load it times only the reading of the request journal at
// start: a journal of MB megabytes (default 15) as a crash would leave it,
// every request followed by K records of its steps (default 3: taken,
// placing, done; one in 16 not done; each further record a retry of the
// request before its placing), read R times (default 3) from a fresh copy.
// It prints the journal's size, requests and records, the requests queued
// from it and the median time of a load.
//
// The benchmark keeps a settings store and a personal folder of its own
// (unless HGSD_REGISTRY_DIR names a store). Every figure is one
// "name value" line.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/HostSystems.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/Sysname1.h"
#include "monitor/Main1.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorRequest.h"
#include "monitor/MonitorSettings.h"
#include "monitor/PendingRequestMap.h"
#include "monitor/RunDownloadThread.h"
#include "monitor/WorkerPaths.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/TempFiles.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/MonitorHandlers.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/SpoolStore.h"
#include "export/SplfConvert.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Spooled files of the sample data: job (26), file name, number.
struct TSampleSplf {
  const char* Job;
  const char* Name;
  const char* Number;
};
constexpr TSampleSplf kFiles[] = {
    {"MONTHEND  ACCTG     123480", "TRIALBAL", "000002"}, {"MONTHEND  ACCTG     123480", "QPJOBLOG", "*LAST"},
    {"DAILY     ACCTG     123530", "AGING", "000001"},    {"DAILY     ACCTG     123530", "CASHRCPT", "000002"},
    {"REPORTS   JSMITH    123510", "SALESRPT", "000001"},
};

std::string MadeUpRequest(int I) {
  const TSampleSplf& f = kFiles[static_cast<std::size_t>(I) % std::size(kFiles)];
  char name[16];
  std::snprintf(name, sizeof name, "REQ%05d", I + 1);
  std::string t = std::string(f.Job) + PadText(f.Name, 10) + PadText(f.Number, 6) + PadText("*PRT", 5) +
                  PadText(name, 32) + "PDF";
  return PadText(t, kMonitorRequestLength);
}

bool Pump(const std::function<bool()>& Done, double Seconds) {
  const auto start = Clock::now();
  while (!Done()) {
    if (Since(start) > Seconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Writes the journal of --journal-load to Path: MB megabytes of requests,
// each with its A record, Records - 3 Q records, its P record and, but one
// in 16, its D record; its request and record counts.
std::pair<std::size_t, std::size_t> WriteBenchJournal(const std::string& Path, int MB, int Records) {
  std::string text;
  const std::size_t most = static_cast<std::size_t>(MB) << 20;
  std::size_t requests = 0, records = 0;
  for (int i = 0;; ++i) {
    std::string entry = MadeUpRequest(i) + "\r\n";
    const std::string n = std::to_string(i + 1);
    entry += "\tA " + n + "\r\n";
    for (int k = 3; k < Records; ++k) entry += "\tQ " + n + "\r\n";
    entry += "\tP " + n + " 0 1024 " + std::to_string(1000003u * static_cast<unsigned>(i)) +
             " /nonexistent/monitor-bench/REQ" + n + ".PDF\r\n";
    if (i % 16 != 15) entry += "\tD " + n + "\r\n";
    if (text.size() + entry.size() > most) break;
    text += entry;
    ++requests;
    records += static_cast<std::size_t>(std::max(Records, 3)) - (i % 16 == 15 ? 1 : 0);
  }
  WriteFileAtomically(Path, text);
  return {requests, records};
}

int JournalLoadBench(const std::string& Folder, int MB, int Records, int Repeat) {
  fs::create_directories(Folder);
  const std::string original = Folder + "journal-bench.original";
  const std::string journal = Folder + "journal-bench.queue";
  const auto [requests, records] = WriteBenchJournal(original, MB, Records);
  std::vector<double> seconds;
  std::size_t loaded = 0;
  for (int r = 0; r < std::max(Repeat, 1); ++r) {
    fs::copy_file(original, journal, fs::copy_options::overwrite_existing);
    TPendingRequestMap map(journal);
    const auto start = Clock::now();
    loaded = map.Load(IsMonitorRequest).Loaded;
    seconds.push_back(Since(start));
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("journal_bytes %llu\n", static_cast<unsigned long long>(fs::file_size(original)));
  std::printf("journal_requests %zu\n", requests);
  std::printf("journal_records %zu\n", records);
  std::printf("journal_loaded %zu\n", loaded);
  std::printf("journal_load_seconds %.3f\n", seconds[seconds.size() / 2]);
  fs::remove(original);
  fs::remove(journal);
  return loaded == requests / 16 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200;
  std::string requestsFile, out;
  bool journalLoad = false;
  int journalMb = 15, journalRecords = 3, repeat = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--journal-load") journalLoad = true;
    else if (a == "--journal-mb" && i + 1 < argc) journalMb = std::atoi(argv[++i]);
    else if (a == "--records" && i + 1 < argc) journalRecords = std::atoi(argv[++i]);
    else if (a == "--repeat" && i + 1 < argc) repeat = std::atoi(argv[++i]);
    else if (a == "--requests" && i + 1 < argc) count = std::atoi(argv[++i]);
    else if (a == "--requests-file" && i + 1 < argc) requestsFile = argv[++i];
    else if (a == "--out" && i + 1 < argc) out = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: monitor-bench [--requests N] [--requests-file FILE] [--out DIR]\n"
                   "       monitor-bench --journal-load [--journal-mb MB] [--records K] [--repeat R]\n");
      return 2;
    }
  }
  if (journalLoad) return JournalLoadBench(PrivateTempFolder() + "monitor-bench/", journalMb, journalRecords, repeat);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string own = PrivateTempFolder() + "monitor-bench/";
  if (!std::getenv("HGSD_REGISTRY_DIR")) {
    fs::create_directories(own + "registry");
    fs::create_directories(own + "home");
    setenv("HGSD_REGISTRY_DIR", (own + "registry").c_str(), 1);
    setenv("HOME", (own + "home").c_str(), 1);
    setenv("XDG_STATE_HOME", (own + "home/state").c_str(), 1);
  }
  if (out.empty()) out = own + "reports";
  out = fs::absolute(out).lexically_normal().string();
  fs::create_directories(out);

  std::vector<std::string> requests;
  if (!requestsFile.empty()) {
    std::ifstream in(requestsFile, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) requests.push_back(line);
    }
  } else {
    for (int i = 0; i < count; ++i) requests.push_back(MadeUpRequest(i));
  }

  QApplication app(argc, argv);
  const fs::path data = own + "host";
  fs::create_directories(data);
  std::string error;
  if (!hostsim::WriteSampleData(data, &error)) {
    std::fprintf(stderr, "sample data: %s\n", error.c_str());
    return 1;
  }
  hostsim::TSpoolStore store(data);
  if (!store.Load(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  hostsim::THostSimOptions options;
  options.DataFolder = data.string();
  hostsim::THostSim sim(options);
  for (std::size_t i = 0; i < hostsim::kSampleUserCount; ++i)
    sim.AddUser(std::string(hostsim::kSampleUsers[i].UserID), std::string(hostsim::kSampleUsers[i].Password));
  hostsim::RegisterSpoolHandlers(sim, store);
  hostsim::TMonitorHost host(sim, store);
  // The simulator's connections end before the monitor host goes.
  struct TStopSim {
    hostsim::THostSim& Sim;
    ~TStopSim() { Sim.Stop(); }
  } stopSim{sim};
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  TRegistry reg;
  WriteHostSystems(reg, {{"localhost", std::to_string(sim.Port())}});
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Comms, "DefaultSys", "localhost");
  WriteRegBool(reg, HKEY_CURRENT_USER, MonitorComms, "ConnectAtStartup", false);
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", out);
  WriteRegBool(reg, HKEY_CURRENT_USER, MonitorSettingsKey, "LogRequests", true);
  const std::string log = MonitorLogFile(PersonalFolder());
  fs::remove(log);

  TMonitorTiming timing;
  timing.PollInterval = std::chrono::milliseconds(1);
  timing.ReceiveWindow = std::chrono::milliseconds(5);
  timing.WorkerRetryDelay = std::chrono::milliseconds(100);
  TScriptedPrompts prompts({}, mrOk);
  const std::string journal = own + "VellMon.queue";
  fs::remove(journal);
  TMain main({"BENCH"}, &prompts, TMain::TShell::Window, timing, journal);
  main.SetWorkerFactory(TMyThread::Factory());
  main.CreateForms();
  // The logon dialog is answered as soon as it shows.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    TSysName* dlg = main.SysName.get();
    if (dlg && dlg->isVisible()) {
      dlg->UserIDEdt->setText("JSMITH");
      dlg->PasswordEdt->setText("secret1");
      dlg->snOkBtn->click();
    }
  });
  answer.start(5);
  if (main.ConnecttoSys() != 0 || !main.Connected) {
    std::fprintf(stderr, "the monitor could not sign on\n");
    return 1;
  }
  answer.stop();
  const int session = host.MonitorSession();

  // The host pushes from a thread of its own: each request once the queue
  // has room for it and the one before was answered. The session takes each
  // one at its next poll, so what is timed is the monitor's own work, not
  // the host waiting for the monitor's thread.
  const auto start = Clock::now();
  std::atomic<bool> pushing{true};
  std::thread pusher([&] {
    std::size_t answered = 0;
    for (const std::string& r : requests) {
      const auto waiting = Clock::now();
      while (!main.ShareMap.Fits(r.size())) {
        if (Since(waiting) > 600) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      if (!main.ShareMap.Fits(r.size())) break;
      host.PushRequest(session, r);
      if (!host.WaitForAnswers(session, ++answered, std::chrono::seconds(60))) break;
    }
    pushing = false;
  });
  Pump([&] { return !pushing && main.ShareMap.Empty() && !main.DownloadRunning; }, 3600);
  pusher.join();
  const double monitorSeconds = Since(start);
  const long monitorPeakKb = PeakMemoryKb();
  // How often a worker signed on: once per burst of requests.
  int workerSignOns = 0;
  for (const auto& s : sim.Sessions()) workerSignOns += s.ServerProgram == kWorkerServerProgram;

  // What was filed, in the order of the log's "Done: " lines.
  std::vector<std::string> done;
  {
    std::ifstream in(log, std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Done: ", 0) == 0) done.push_back(line.substr(6, kMonitorRequestLength));
  }
  std::vector<std::string> failedLines;
  {
    std::ifstream in(log, std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Request failed: ", 0) == 0) failedLines.push_back(line);
  }
  int filed = 0;
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto r = TWorkerRequest::Parse(requests[i]);
    std::string outcome = "failed";
    if (r) {
      keys.push_back(r->SplfKey());
      const std::string format(TrimBlanks(r->OutputFormat));
      const std::string name = std::string(TrimBlanks(r->TargetName)) + "." + (format.empty() ? "prn" : format);
      const TWorkerTarget t = ConfineWorkerFolder(r->TargetFolder, TWorkerFolders::Read(reg, PersonalFolder()));
      if (t.Ok() && fs::exists(fs::path(t.Folder) / name)) {
        outcome = "filed:" + (fs::path(t.Folder) / name).string();
        ++filed;
      }
    }
    std::printf("request_%04zu %s\n", i + 1, outcome.c_str());
  }
  const bool inOrder = done == requests;

  // The core alone on the same files, one conversation.
  double coreSeconds = 0;
  {
    TOrvadene comms;
    if (comms.Connect("127.0.0.1", sim.Port(), kWorkerServerProgram, "QZ_PCVLX4", "*SAME",
                      std::string(kClientVersion), "JSMITH", "secret1") == 0) {
      TOrvadeneChannel channel(comms);
      const fs::path alone = own + "alone";
      fs::create_directories(alone);
      const auto coreStart = Clock::now();
      int n = 0;
      for (const std::string& key : keys) {
        TExportRun run = DownloadAndConvert(channel, {key}, TDownloadSettings::Worker(PersonalFolder(), 1),
                                            {TConvertFormat::Pdf, TProfileRef::FromName("GLOBAL", ""),
                                             TProfileReader::Worker, {}},
                                            {});
        for (const auto& f : run.Files) MoveFileOver(f.Download.File, (alone / std::to_string(++n)).string(), false);
      }
      coreSeconds = Since(coreStart);
      SendExit(channel);
      comms.Disconnect();
    }
  }
  const double n = static_cast<double>(requests.size());
  std::printf("requests %zu\n", requests.size());
  std::printf("filed %d\n", filed);
  std::printf("failed %zu\n", failedLines.size());
  std::printf("in_order %d\n", inOrder ? 1 : 0);
  std::printf("monitor_seconds %.3f\n", monitorSeconds);
  std::printf("requests_per_second %.2f\n", monitorSeconds > 0 ? n / monitorSeconds : 0);
  std::printf("monitor_ms_per_request %.2f\n", n > 0 ? 1000 * monitorSeconds / n : 0);
  std::printf("core_ms_per_request %.2f\n", n > 0 ? 1000 * coreSeconds / n : 0);
  std::printf("ratio_to_core %.2f\n", coreSeconds > 0 ? monitorSeconds / coreSeconds : 0);
  std::printf("worker_signons %d\n", workerSignOns);
  std::printf("peak_kb %ld\n", monitorPeakKb);
  return filed == static_cast<int>(requests.size()) && inOrder ? 0 : 1;
}
