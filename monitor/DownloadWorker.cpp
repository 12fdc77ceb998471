#include "monitor/DownloadWorker.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<quint64> g_nextId{1};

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

void TDownloadWorker::run() {
  Execute();
  emit Done(id_);
}
