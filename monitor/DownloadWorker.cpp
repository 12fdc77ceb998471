#include "monitor/DownloadWorker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>

#include "monitor/MonitorLog.h"

namespace {

std::atomic<quint64> g_nextId{1};
std::atomic<bool> g_toldNice{false};

// What each priority adds to the program's nice value: lowest, below
// normal, normal, above normal, highest, time-critical.
constexpr int kNiceSteps[] = {10, 5, 0, -5, -10, -20};

pid_t ThreadOsId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

QThread::Priority ThreadPriority(int Priority) {
  static constexpr QThread::Priority kPriorities[] = {
      QThread::LowestPriority,  QThread::LowPriority,     QThread::NormalPriority,
      QThread::HighPriority,    QThread::HighestPriority, QThread::TimeCriticalPriority,
  };
  return kPriorities[std::clamp(Priority, 1, 6) - 1];
}

}  // namespace

TDownloadWorker::TDownloadWorker(TPendingRequestMap& Queue, TWorkerSettings Settings)
    : Queue(Queue), Settings(std::move(Settings)), id_(g_nextId++) {}

TDownloadWorker::~TDownloadWorker() { Stop(); }

void TDownloadWorker::Stop() {
  requestInterruption();
  wait();
}

void TDownloadWorker::Begin() { start(ThreadPriority(Settings.Priority)); }

int TDownloadWorker::NiceFor(int Priority, int Base) {
  return std::clamp(Base + kNiceSteps[std::clamp(Priority, 1, 6) - 1], -20, 19);
}

// The priority as the thread's nice value, the only one the scheduler
// heeds for normal threads. A nice value below the program's needs a
// privilege (or a nice limit that allows it): without one the thread gets
// the nearest value it may have, and the log says so once.
void TDownloadWorker::SetNiceValue() {
  const pid_t tid = ThreadOsId();
  errno = 0;
  const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (base == -1 && errno != 0) return;
  const int wanted = NiceFor(Settings.Priority, base);
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), wanted) == 0) return;
  // The lowest nice value this user may take: 20 less the limit.
  rlimit limit{};
  int allowed = base;
  if (::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    allowed = std::min(base, std::max(wanted, 20 - static_cast<int>(limit.rlim_cur)));
  if (allowed != base) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), allowed);
  if (!g_toldNice.exchange(true))
    AppendMonitorLog(Settings.BaseFolder, "Worker: download priority " + std::to_string(Settings.Priority) +
                                              " asks for nice value " + std::to_string(wanted) +
                                              ", which needs a privilege this user does not have; the worker runs "
                                              "at nice value " + std::to_string(allowed));
}

void TDownloadWorker::run() {
  SetNiceValue();
  // No exception leaves the thread: one that reached here ends the worker,
  // which leaves what it had not done in the journal for a later worker.
  try {
    Execute();
  } catch (const std::exception& e) {
    GiveUp();
    AppendMonitorLog(Settings.BaseFolder, std::string("Worker: stopped by an error: ") + e.what());
  } catch (...) {
    GiveUp();
    AppendMonitorLog(Settings.BaseFolder, "Worker: stopped by an unknown error");
  }
  emit Done(id_);
}
