// Speed and memory of the monitor's session and download worker.
//
//   monitor-bench [--requests N] [--requests-file FILE] [--out DIR]
//   monitor-bench --journal-load [--journal-mb MB] [--records K] [--repeat R]
//   monitor-bench --kill-trial [--kills K] [--requests N] [--program PATH] [--seed S] --out DIR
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
// With --kill-trial it runs the monitor program itself (PATH, by default
// VellMon of this build) against the simulator and kills it (SIGKILL) K
// times (default 30) at random moments, over a stream of N requests
// (default 60, at least 8): each filed as PDF under a name of its own,
// every third with a script of its own that notes each of its runs, every
// seventh (without a script) filed as text under the one name DAILY.TXT;
// two of the five sample files it asks for are made reports of a few
// megabytes. Each kill is followed by a new start, and a last start
// finishes the work. One start in five is killed before it signs on; of
// the others, half are killed at a random moment of the stream, half
// within 250 ms of taking a request, while its download, filing or script
// is under way. The host keeps up to four requests in flight and offers
// every request it got no "Pong" for again, as a host does. DIR should be
// a file system of its own (a tmpfs) so that every filing is a copy from
// the temporary folder; the user's own files are put there first
// (dot-files, look-alikes of the partial files' names, a backup beside a
// target, a setuid file, two hard links of one file, links to a setuid
// file and to a file anyone may write outside it). The monitor needs a
// display (DISPLAY, with a window manager): its logon dialog is answered
// with xdotool. It prints how many requests were filed once, twice or
// never (moves into DIR as inotify saw them; DAILY.TXT is filed once per
// request for it), whether each report is whole (qpdf --check for a PDF;
// DAILY.TXT holding the newest request's text exactly, as the core makes
// it), how many scripts ran once or more, the requests kept as failed,
// the partial files, other files and temporary folders left, each of the
// user's files whose kind, mode, inode, links, owner, size, times or
// content changed, how often the host's offer of a request was known, and
// the journal the last start left, a line each; it fails unless every
// request was filed once and whole and every script run once, with
// nothing left over and none of the user's files changed.
//
// The benchmark keeps a settings store and a personal folder of its own
// (unless HGSD_REGISTRY_DIR names a store). Every figure is one
// "name value" line.

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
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
#include "foundation/settings/Runquill.h"
#include "foundation/settings/StoredLogon.h"
#include "foundation/forms/Sysname1.h"
#include "monitor/Main1.h"
#include "monitor/MonitorLog.h"
#include "monitor/MonitorRequest.h"
#include "monitor/MonitorSettings.h"
#include "monitor/MyThread.h"
#include "monitor/PendingRequestMap.h"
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

// ---------------------------------------------------------------------------
// The kill trial

// The names moved into (or made in) a folder, counted by inotify on a thread
// of its own until Stop.
class TMoveCounter {
 public:
  explicit TMoveCounter(const std::string& Folder) {
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, Folder.c_str(), IN_MOVED_TO | IN_CREATE) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~TMoveCounter() { Stop(); }
  bool Watching() const { return fd_ >= 0; }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::map<std::string, int> MovedIn() const {
    std::lock_guard<std::mutex> lock(mu_);
    return moved_;
  }
  bool Overflowed() const { return overflow_; }

 private:
  void Run() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) {
        // Drained: stop once asked, else look again shortly.
        if (stop_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      std::lock_guard<std::mutex> lock(mu_);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_Q_OVERFLOW) overflow_ = true;
        if ((e->mask & IN_MOVED_TO) && e->len > 0) ++moved_[e->name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false}, overflow_{false};
  mutable std::mutex mu_;
  std::map<std::string, int> moved_;
  std::thread thread_;
};

// A program run with an argument vector; false when it did not end well
// within the time.
bool RunTool(const QString& Program, const QStringList& Args, int TimeoutMs, QString* Out = nullptr) {
  QProcess p;
  p.start(Program, Args);
  if (!p.waitForStarted(5000)) return false;
  if (!p.waitForFinished(TimeoutMs)) {
    p.kill();
    p.waitForFinished(5000);
    return false;
  }
  if (Out) *Out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Answers the monitor's logon dialog on the display: the password into its
// focused field, then Return.
bool AnswerLogon(int TimeoutMs) {
  QString window;
  if (!RunTool("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Change System Connection$"}, TimeoutMs,
               &window))
    return false;
  window = window.section('\n', 0, 0);
  return RunTool("xdotool", {"windowactivate", "--sync", window}, 5000) &&
         RunTool("xdotool", {"type", "--delay", "2", "secret1"}, 5000) && RunTool("xdotool", {"key", "Return"}, 5000);
}

std::string TrialName(const std::string& Request) { return std::string(TrimBlanks(Request.substr(47, 32))); }
// The name a request of the trial is filed under.
std::string TrialFile(const std::string& Request) {
  return TrialName(Request) + "." + std::string(TrimBlanks(Request.substr(79, 3)));
}

// The one target several requests of the trial's stream are filed under.
constexpr const char* kSharedTarget = "DAILY";
// Requests taken and not yet complete that the host keeps in flight.
constexpr int kInFlight = 4;

// Request I of the trial's stream: a sample file filed as PDF under a name
// of its own, every third with a script of its own (REQnnnnn.sh) that notes
// each of its runs in ran.txt; every seventh (none with a script) filed as
// text under the one name DAILY.TXT. Each request is a text of its own (its
// number in the field the monitor carries and does not use, 596-851), so
// that two for one target and one spooled file are two requests.
std::string TrialRequest(int I) {
  std::string r = MadeUpRequest(I);
  if (I % 7 == 3) r = PadText(r.substr(0, 47) + PadText(kSharedTarget, 32) + "TXT", kMonitorRequestLength);
  if (I % 3 == 2 && I % 7 != 3)
    r = PadText(r.substr(0, 82) + PadText("", 256) + "1" + TrialName(r) + ".sh", kMonitorRequestLength);
  char tag[16];
  std::snprintf(tag, sizeof tag, "TRIAL%05d", I + 1);
  r.replace(595, std::strlen(tag), tag);
  return r;
}

// Makes the data of the sample spooled file Name of job Job at least Bytes
// long (its print data repeated), so that its report takes a while to copy.
bool GrowSpooledFile(const fs::path& Data, const std::string& Name, const std::string& Job, std::size_t Bytes) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Data / "spool", ec)) {
    if (e.path().extension() != ".attr") continue;
    std::ifstream attr(e.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(attr)), std::istreambuf_iterator<char>());
    if (text.find(PadText(Name, 10)) == std::string::npos || text.find(PadText(Job, 10)) == std::string::npos) continue;
    const fs::path data = fs::path(e.path()).replace_extension(".data");
    std::ifstream in(data, std::ios::binary);
    const std::string once((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (once.empty()) return false;
    std::string grown = once;
    while (grown.size() < Bytes) grown += once;
    return WriteFileAtomically(data.string(), grown);
  }
  return false;
}

// A file of the user's in the report folder, or one a link there points
// to, as it is: its kind and mode, inode, links, size, owner, times
// (modified and changed) and content (a link's target).
struct TUserFile {
  std::string Path;
  struct stat St {};
  std::string Content;
  bool Exists = false;

  static TUserFile Of(const std::string& Path) {
    TUserFile f;
    f.Path = Path;
    f.Exists = ::lstat(Path.c_str(), &f.St) == 0;
    if (!f.Exists) return f;
    if (S_ISLNK(f.St.st_mode)) {
      std::error_code ec;
      f.Content = fs::read_symlink(Path, ec).string();
    } else if (S_ISREG(f.St.st_mode)) {
      std::ifstream in(Path, std::ios::binary);
      f.Content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return f;
  }
  // What differs in Now; empty when nothing does.
  std::string Changed(const TUserFile& Now) const {
    if (!Now.Exists) return "gone";
    std::string what;
    auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
    if (Now.St.st_mode != St.st_mode) what += "mode,";
    if (Now.St.st_ino != St.st_ino || Now.St.st_dev != St.st_dev) what += "inode,";
    if (Now.St.st_nlink != St.st_nlink) what += "links,";
    if (Now.St.st_uid != St.st_uid || Now.St.st_gid != St.st_gid) what += "owner,";
    if (Now.St.st_size != St.st_size) what += "size,";
    if (ns(Now.St.st_mtim) != ns(St.st_mtim)) what += "modified,";
    if (ns(Now.St.st_ctim) != ns(St.st_ctim)) what += "changed,";
    if (Now.Content != Content) what += "content,";
    if (!what.empty()) what.pop_back();
    return what;
  }
};

// The user's files the trial puts beside the reports before it starts:
// dot-files, look-alikes of the names of partial files (no journal names
// them), a backup beside a target, a plain setuid file, two hard links of
// one file, and links to a setuid file and a file all may write outside
// the folder. Their names in Out, and the files outside.
std::vector<std::string> MakeUserFiles(const std::string& Out, const std::string& Outside,
                                       const std::vector<std::string>& Requests) {
  fs::create_directories(Outside);
  auto make = [](const std::string& Path, const std::string& Text, mode_t Mode) {
    WriteFileAtomically(Path, Text);
    ::chmod(Path.c_str(), Mode);
  };
  make(Outside + "/setuid-target", "#!/bin/sh\nexit 0\n", 04755);
  make(Outside + "/open-target", "anyone may write this\n", 0666);
  const std::vector<std::pair<std::string, mode_t>> files = {
      {".profile", 0644},
      {".hidden", 0600},
      {"." + TrialFile(Requests.front()) + ".backup", 0644},
      {"." + TrialFile(Requests.at(1)) + ".part-AbCdEf123456", 0644},
      {"." + std::string(kSharedTarget) + ".TXT.part-Zz0099yy8877", 0600},
      {"." + TrialFile(Requests.at(2)) + ".part-short", 0644},
      {"setuid-tool", 04755},
      {"notes.txt", 0640},
  };
  std::vector<std::string> names;
  for (const auto& [name, mode] : files) {
    make(Out + "/" + name, "the user's " + name + "\n", mode);
    names.push_back(name);
  }
  ::link((Out + "/notes.txt").c_str(), (Out + "/notes-link.txt").c_str());
  ::symlink((Outside + "/setuid-target").c_str(), (Out + "/setuid-link").c_str());
  ::symlink((Outside + "/open-target").c_str(), (Out + "/open-link").c_str());
  names.insert(names.end(), {"notes-link.txt", "setuid-link", "open-link"});
  // Older than every start.
  const timespec then[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  for (const std::string& name : names) ::utimensat(AT_FDCWD, (Out + "/" + name).c_str(), then, AT_SYMLINK_NOFOLLOW);
  for (const char* name : {"/setuid-target", "/open-target"})
    ::utimensat(AT_FDCWD, (Outside + name).c_str(), then, AT_SYMLINK_NOFOLLOW);
  return names;
}

// The size and CRC-32 of the text the core makes of Request's spooled file
// (as the worker would file it), on a conversation of its own; false when
// it could not be had.
bool CoreDigest(int Port, const std::string& Request, std::uint64_t& Size, std::uint32_t& Crc) {
  const auto r = TWorkerRequest::Parse(Request);
  if (!r) return false;
  TOrvadene comms;
  if (comms.Connect("127.0.0.1", Port, kWorkerServerProgram, "QZ_PCVLX4", "*SAME", std::string(kClientVersion),
                    "JSMITH", "secret1") != 0)
    return false;
  TOrvadeneChannel channel(comms);
  const std::string format(TrimBlanks(r->OutputFormat));
  TExportRun run = DownloadAndConvert(channel, {r->SplfKey()},
                                      TDownloadSettings::Worker(PersonalFolder(), r->ReportFormat()),
                                      {WriterOfRequestWord(format), TProfileRef::FromName("GLOBAL", ""),
                                       TProfileReader::Worker, {}},
                                      {});
  SendExit(channel);
  comms.Disconnect();
  if (run.Files.empty()) return false;
  const std::string file = run.Files.front().Download.File;
  const bool read = TPendingRequestMap::FileDigest(file, Size, Crc);
  std::error_code ec;
  fs::remove(file, ec);
  return read;
}

int KillTrial(hostsim::THostSim& Sim, hostsim::TMonitorHost& Host, const std::string& Own, const std::string& Out,
              std::string Program, int Kills, int Count, unsigned Seed) {
  if (Program.empty()) Program = QCoreApplication::applicationDirPath().toStdString() + "/../monitor/VellMon";
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "the kill trial runs the monitor on a display: set DISPLAY\n");
    return 2;
  }
  if (Count < 8) {
    std::fprintf(stderr, "the kill trial needs 8 requests at least\n");
    return 2;
  }
  const std::string scripts = Own + "scripts", tmp = Own + "tmp";
  fs::create_directories(scripts);
  fs::create_directories(tmp);
  fs::permissions(scripts, fs::perms(0755), fs::perm_options::replace);
  std::vector<std::string> requests, shared;  // shared: those for the one target, in order
  for (int i = 0; i < Count; ++i) {
    requests.push_back(TrialRequest(i));
    if (TrialName(requests.back()) == kSharedTarget) shared.push_back(requests.back());
    if (requests.back()[338] == '1') {
      const std::string name = TrialName(requests.back());
      const std::string script = scripts + "/" + name + ".sh";
      WriteFileAtomically(script, "#!/bin/sh\necho " + name + " >> '" + scripts + "/ran.txt'\n");
      ::chmod(script.c_str(), 0755);
    }
  }
  TRegistry reg;
  WriteRegBool(reg, HKEY_CURRENT_USER, MonitorComms, "ConnectAtStartup", true);
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Gth, kScriptFolderValue, scripts);
  WriteRegBool(reg, HKEY_CURRENT_USER, cfgkey::Gth, "WaitForAS", true);
  WriteRegString(reg, HKEY_CURRENT_USER, kVellicorKey, "AS400UserID", "JSMITH");
  // The user's files beside the targets, which the monitor must leave as
  // they are.
  const std::string outside = Own + "outside";
  const std::vector<std::string> userNames = MakeUserFiles(Out, outside, requests);
  std::vector<TUserFile> userFiles;
  for (const std::string& name : userNames) userFiles.push_back(TUserFile::Of(Out + "/" + name));
  for (const char* name : {"/setuid-target", "/open-target"}) userFiles.push_back(TUserFile::Of(outside + name));
  const std::string journal = StateFolder() + "VellMon.queue";
  const std::string log = MonitorLogFile(PersonalFolder());
  fs::remove(journal);
  fs::remove(log);

  TMoveCounter moves(Out);
  if (!moves.Watching()) {
    std::fprintf(stderr, "%s cannot be watched\n", Out.c_str());
    return 1;
  }
  std::mt19937 random(Seed);
  std::set<std::string> taken;  // answered "Pong" by some run
  int pongFull = 0, killed = 0, startsWithoutLogon = 0;
  auto ran = [&](const std::string& Name) {
    std::ifstream in(scripts + "/ran.txt");
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == Name;
    return n;
  };
  // A request's work is complete once its file is in place (for the one
  // target: as often as requests for it came up to it) and its script ran.
  auto complete = [&](const std::string& Request) {
    const std::string name = TrialName(Request);
    if (name == kSharedTarget) {
      const auto turn = std::find(shared.begin(), shared.end(), Request) - shared.begin();
      const auto moved = moves.MovedIn();
      const auto m = moved.find(TrialFile(Request));
      return m != moved.end() && m->second > turn;
    }
    return fs::exists(Out + "/" + TrialFile(Request)) && (Request[338] != '1' || ran(name) > 0);
  };
  // Requests taken whose work is not finished: what the monitor's queue may
  // hold, kept within its budget of four.
  auto inFlight = [&] {
    int n = 0;
    for (const std::string& r : requests) n += taken.count(r) && !complete(r);
    return n;
  };
  auto allDone = [&] {
    for (const std::string& r : requests)
      if (!taken.count(r) || !complete(r)) return false;
    return true;
  };
  // Pushes on Session what the host has not had a "Pong" for, in order,
  // until Until passes (or all is done; with OneTaken, once a request was
  // taken).
  auto push = [&](int Session, Clock::time_point Until, QProcess& Monitor, bool OneTaken = false) {
    for (;;) {
      if (Clock::now() >= Until || Monitor.state() == QProcess::NotRunning || allDone()) return;
      auto next = std::find_if(requests.begin(), requests.end(), [&](const std::string& r) { return !taken.count(r); });
      if (next == requests.end() || inFlight() >= kInFlight) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const std::size_t before = Host.Answers(Session).size();
      Host.PushRequest(Session, *next);
      while (Host.Answers(Session).size() == before && Clock::now() < Until && Monitor.state() == QProcess::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto answers = Host.Answers(Session);
      if (answers.size() == before) return;  // killed, or out of time, before it answered
      if (answers.back() == "Pong") {
        taken.insert(*next);
        if (OneTaken) return;
      } else {
        // The host pushes a refused request again by itself: no more now.
        ++pongFull;
        return;
      }
    }
  };
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.insert("TMPDIR", QString::fromStdString(tmp));
  const auto trialStart = Clock::now();
  for (int run = 0; run <= Kills; ++run) {
    const bool last = run == Kills;
    QProcess monitor;
    monitor.setProcessEnvironment(env);
    monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const std::size_t registered = Host.Registrations().size();
    monitor.start(QString::fromStdString(Program), {});
    if (!monitor.waitForStarted(10000)) {
      std::fprintf(stderr, "%s did not start\n", Program.c_str());
      return 1;
    }
    // One start in five is killed while it starts, before it signs on (it
    // reads its journal then).
    if (!last && random() % 5 == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
      ::kill(static_cast<pid_t>(monitor.processId()), SIGKILL);
      monitor.waitForFinished(10000);
      ++killed;
      ++startsWithoutLogon;
      continue;
    }
    if (!AnswerLogon(30000)) {
      std::fprintf(stderr, "run %d: the logon dialog was not answered\n", run);
      monitor.kill();
      monitor.waitForFinished(10000);
      return 1;
    }
    const auto signOnBy = Clock::now() + std::chrono::seconds(30);
    while (Host.Registrations().size() == registered && Clock::now() < signOnBy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (Host.Registrations().size() == registered) {
      std::fprintf(stderr, "run %d: the monitor did not sign on\n", run);
      monitor.kill();
      monitor.waitForFinished(10000);
      return 1;
    }
    const int session = Host.Registrations().back().Session;
    if (!last) {
      // Half the kills come at a random moment of the stream, half a
      // moment after a request was taken, while its download, filing or
      // script is under way.
      auto until = Clock::now() + std::chrono::milliseconds(random() % 1500);
      if (random() % 2 == 0) {
        push(session, Clock::now() + std::chrono::seconds(10), monitor, true);
        until = Clock::now() + std::chrono::milliseconds(random() % 250);
      } else {
        push(session, until, monitor);
      }
      while (Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::kill(static_cast<pid_t>(monitor.processId()), SIGKILL);
      monitor.waitForFinished(10000);
      ++killed;
      continue;
    }
    // The last start finishes the work and is asked to end.
    const auto until = Clock::now() + std::chrono::minutes(5);
    while (!allDone() && Clock::now() < until) {
      push(session, until, monitor);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Done once nothing waits in its journal.
    while (Clock::now() < until) {
      const std::string copy = Own + "journal-copy";
      std::error_code ec;
      fs::copy_file(journal, copy, fs::copy_options::overwrite_existing, ec);
      TPendingRequestMap look(copy);
      const auto found = look.Load(IsMonitorRequest);
      if (ec || (found.Loaded == 0 && found.Retried == 0)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    monitor.terminate();
    if (!monitor.waitForFinished(60000)) {
      monitor.kill();
      monitor.waitForFinished(10000);
    }
  }
  const double seconds = Since(trialStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  moves.Stop();

  // What the trial left.
  const std::map<std::string, int> moved = moves.MovedIn();
  auto movedIn = [&](const std::string& File) {
    const auto m = moved.find(File);
    return m == moved.end() ? 0 : m->second;
  };
  // Each request's file placed once: a file of its own moved in once, the
  // one target as often as requests for it came.
  int once = 0, twice = 0, never = 0, scriptsOnce = 0, scriptsTwice = 0, scriptsNever = 0;
  for (const std::string& r : requests) {
    const std::string name = TrialName(r);
    if (name == kSharedTarget) continue;
    const int n = movedIn(TrialFile(r));
    (n == 1 ? once : n == 0 ? never : twice) += 1;
    if (n != 1) std::printf("request_%s moved_in %d\n", name.c_str(), n);
    if (r[338] == '1') {
      const int k = ran(name);
      (k == 1 ? scriptsOnce : k == 0 ? scriptsNever : scriptsTwice) += 1;
      if (k != 1) std::printf("script_%s runs %d\n", name.c_str(), k);
    }
  }
  const std::string sharedFile = std::string(kSharedTarget) + ".TXT";
  const int sharedMoves = movedIn(sharedFile);
  if (!shared.empty() && sharedMoves == static_cast<int>(shared.size())) once += static_cast<int>(shared.size());
  if (sharedMoves != static_cast<int>(shared.size()))
    std::printf("request_%s moved_in %d of %zu\n", kSharedTarget, sharedMoves, shared.size());

  // Every report filed whole: each PDF as qpdf reads it; the one target
  // holding exactly the text of the newest request for it.
  const bool haveQpdf = !QStandardPaths::findExecutable("qpdf").isEmpty();
  int whole = 0, broken = 0;
  std::set<std::string> targets;
  for (const std::string& r : requests) targets.insert(TrialFile(r));
  for (const std::string& file : targets) {
    const std::string path = Out + "/" + file;
    bool ok = false;
    if (file == sharedFile) {
      std::uint64_t size = 0, wantSize = 1;
      std::uint32_t crc = 0, wantCrc = 0;
      ok = TPendingRequestMap::FileDigest(path, size, crc) && CoreDigest(Sim.Port(), shared.back(), wantSize, wantCrc) &&
           size == wantSize && crc == wantCrc;
      std::printf("newest_in_place %d\n", ok ? 1 : 0);
    } else {
      ok = haveQpdf && fs::is_regular_file(path) && RunTool("qpdf", {"--check", QString::fromStdString(path)}, 120000);
    }
    (ok ? whole : broken) += 1;
    if (!ok) std::printf("report_broken %s\n", file.c_str());
  }
  if (!haveQpdf) std::printf("qpdf_missing 1\n");

  // Nothing else in the folder but the reports and the user's files, and
  // those as they were.
  int partials = 0, others = 0, userChanged = 0;
  std::set<std::string> known(targets);
  known.insert(userNames.begin(), userNames.end());
  for (const auto& e : fs::directory_iterator(Out)) {
    const std::string name = e.path().filename().string();
    if (known.count(name)) continue;
    if (IsPartialName(e.path().string())) {
      ++partials;
      std::printf("partial_left %s\n", name.c_str());
    } else {
      ++others;
      std::printf("other_file %s\n", name.c_str());
    }
  }
  for (const TUserFile& before : userFiles) {
    const std::string changed = before.Changed(TUserFile::Of(before.Path));
    if (changed.empty()) continue;
    ++userChanged;
    std::printf("user_file_changed %s %s\n", before.Path.c_str(), changed.c_str());
  }
  int tempFolders = 0;
  for (const auto& e : fs::directory_iterator(tmp)) tempFolders += e.path().filename().string().rfind("hgsd-", 0) == 0;
  int known2 = 0, removedPartials = 0, removedFolders = 0, keptFailed = 0;
  {
    std::ifstream in(log, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      known2 += line.find("it is not taken twice") != std::string::npos;
      removedPartials += line.rfind("Removed a partial file left by an earlier run: ", 0) == 0;
      removedFolders += line.rfind("Removed the temporary folder of an earlier run: ", 0) == 0;
      keptFailed += line.rfind("Request failed: ", 0) == 0;
    }
  }
  // The journal the last run left, line by line (a tab shown as "\t").
  {
    std::ifstream in(journal, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("journal_bytes %zu\n", text.size());
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line[0] == '\t') line = "\\t" + line.substr(1);
      std::printf("journal %s\n", std::string(TrimBlanks(line)).c_str());
      at = end + 2;
    }
  }
  const int expected = Count;
  const bool ok = once == expected && twice == 0 && never == 0 && scriptsTwice == 0 && scriptsNever == 0 &&
                  broken == 0 && partials == 0 && others == 0 && userChanged == 0 && tempFolders == 0 &&
                  keptFailed == 0 && !moves.Overflowed();
  std::printf("trial_seconds %.1f\n", seconds);
  std::printf("kills %d\n", killed);
  std::printf("kills_before_signon %d\n", startsWithoutLogon);
  std::printf("requests %d\n", Count);
  std::printf("requests_for_one_target %zu\n", shared.size());
  std::printf("scripted_requests %d\n", scriptsOnce + scriptsTwice + scriptsNever);
  std::printf("filed_once %d\n", once);
  std::printf("filed_more_than_once %d\n", twice + (sharedMoves > static_cast<int>(shared.size()) ? 1 : 0));
  std::printf("filed_never %d\n", never + (sharedMoves < static_cast<int>(shared.size()) ? 1 : 0));
  std::printf("reports_whole %d\n", whole);
  std::printf("reports_broken %d\n", broken);
  std::printf("scripts_run_once %d\n", scriptsOnce);
  std::printf("scripts_run_more_than_once %d\n", scriptsTwice);
  std::printf("scripts_never_run %d\n", scriptsNever);
  std::printf("requests_kept_failed %d\n", keptFailed);
  std::printf("offers_known_again %d\n", known2);
  std::printf("pong_full %d\n", pongFull);
  std::printf("partial_files_removed_at_start %d\n", removedPartials);
  std::printf("temp_folders_removed_at_start %d\n", removedFolders);
  std::printf("partial_files_left %d\n", partials);
  std::printf("other_files_left %d\n", others);
  std::printf("temp_folders_left %d\n", tempFolders);
  std::printf("user_files %zu\n", userFiles.size());
  std::printf("user_files_changed %d\n", userChanged);
  std::printf("inotify_overflow %d\n", moves.Overflowed() ? 1 : 0);
  std::printf("trial_ok %d\n", ok ? 1 : 0);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200;
  std::string requestsFile, out;
  bool journalLoad = false, killTrial = false;
  int journalMb = 15, journalRecords = 3, repeat = 3, kills = 30;
  bool countGiven = false;
  unsigned seed = std::random_device{}();
  std::string program;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--journal-load") journalLoad = true;
    else if (a == "--journal-mb" && i + 1 < argc) journalMb = std::atoi(argv[++i]);
    else if (a == "--records" && i + 1 < argc) journalRecords = std::atoi(argv[++i]);
    else if (a == "--repeat" && i + 1 < argc) repeat = std::atoi(argv[++i]);
    else if (a == "--kill-trial") killTrial = true;
    else if (a == "--kills" && i + 1 < argc) kills = std::atoi(argv[++i]);
    else if (a == "--program" && i + 1 < argc) program = argv[++i];
    else if (a == "--seed" && i + 1 < argc) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--requests" && i + 1 < argc) count = std::atoi(argv[++i]), countGiven = true;
    else if (a == "--requests-file" && i + 1 < argc) requestsFile = argv[++i];
    else if (a == "--out" && i + 1 < argc) out = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: monitor-bench [--requests N] [--requests-file FILE] [--out DIR]\n"
                   "       monitor-bench --journal-load [--journal-mb MB] [--records K] [--repeat R]\n"
                   "       monitor-bench --kill-trial [--kills K] [--requests N] [--program PATH] [--seed S] "
                   "--out DIR\n");
      return 2;
    }
  }
  if (journalLoad) return JournalLoadBench(PrivateTempFolder() + "monitor-bench/", journalMb, journalRecords, repeat);
  if (killTrial && out.empty()) {
    std::fprintf(stderr, "the kill trial needs --out DIR (a small tmpfs of its own)\n");
    return 2;
  }
  if (killTrial && !countGiven) count = 60;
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
  // Reports of a few megabytes in the kill trial's stream, so that kills
  // land while they are copied into place.
  if (killTrial)
    for (const auto& [name, job] : {std::pair{"QPJOBLOG", "MONTHEND"}, std::pair{"SALESRPT", "REPORTS"}})
      if (!GrowSpooledFile(data, name, job, 3u << 20)) {
        std::fprintf(stderr, "sample data: %s of %s cannot be grown\n", name, job);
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
  if (killTrial) {
    std::printf("seed %u\n", seed);
    return KillTrial(sim, host, own, out, program, kills, count, seed);
  }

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
