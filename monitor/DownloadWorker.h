#pragma once

// TDownloadWorker: the monitor's download worker as the monitor's session
// sees it. The session starts one worker when requests wait and none runs;
// the worker signs on to the host on a connection of its own with the
// session's logon, works the head of the queue, removes it and looks at the
// queue again until it is empty (or it is asked to stop), and ends. A
// worker that cannot sign on ends at once and leaves the queue as it is:
// the session starts another one later.
//
// A worker is a thread owned by the session (it never frees itself). Its
// end is the Done signal, emitted last from the worker's thread with its
// id; the session connects it queued and clears its running mark only for
// that id, so a late signal of an older worker cannot clear the mark of a
// newer one. It shows nothing itself: it tells the session its progress
// (the worker icon's hint) and anything the user must know (a tray message)
// through signals, which the session connects queued as well.
//
// A real worker derives from this class and implements Execute; it reads
// the queue with Head (or At), tells the queue each step of a request
// (RemoveHead, or Placing, Placed, Filed, ScriptStarting, Done and Failed)
// and, before it ends, SyncJournal.

#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "foundation/host/SignOn.h"

class TPendingRequestMap;

struct TWorkerSettings {
  // The logon of the session's last sign-on: host (as resolved), port,
  // user ID, password, library, job priority and client version. The worker
  // signs on to its own server program with them.
  TSignOnParams Session;
  // The thread priority, 1 lowest, 2 below normal, 3 normal, 4 above
  // normal, 5 highest, 6 time-critical: the worker thread's nice value is
  // the program's plus 10, 5, 0, -5, -10 or -20 (within -20 to 19; a value
  // below the program's only as far as the user may).
  int Priority = 3;
  // The personal folder with a trailing slash.
  std::string BaseFolder;
};

class TDownloadWorker : public QThread {
  Q_OBJECT

 public:
  TDownloadWorker(TPendingRequestMap& Queue, TWorkerSettings Settings);
  // The owner calls Stop first; a derived class whose members Execute uses
  // calls Stop in its own destructor too.
  ~TDownloadWorker() override;

  // Starts the thread at the priority of the settings.
  void Begin();
  // The nice value of a priority for a program running at Base.
  static int NiceFor(int Priority, int Base);
  // The worker's id, unique within the program run.
  quint64 ThreadId() const { return id_; }
  // Asks the worker to stop before its next request; the request in hand
  // is finished first.
  void Terminate() { finishing_ = true; }
  // Stops the worker at once (any wait on the host ends; the request in
  // hand stays queued for a later worker) and waits until it has ended.
  void Stop();
  // True once the worker has ended leaving requests it could not work
  // (it could not sign on, was refused, or its conversation broke): the
  // next worker is then started no sooner than the retry delay. A worker
  // that ended with the queue empty leaves this false, so a request that
  // came in just as it signed off is taken by a new worker at once.
  bool GaveUp() const { return gaveUp_; }

 signals:
  // The worker has ended; emitted last, from the worker's thread.
  void Done(quint64 ThreadId);
  // The hint of the worker's icon ("Downloading...", "Formatting...").
  void HintChanged(const QString& Hint);
  // A message for the user (a failed sign-on, a request that failed),
  // shown by the session as a notification, never as a box that waits.
  // Request: the request it is about (empty when none).
  void Notice(const QString& Text, const QString& Request = {});
  // A request was filed: a notice about it no longer holds.
  void RequestFiled(const QString& Request);

 protected:
  // The worker's body, run on its thread.
  virtual void Execute() = 0;
  // True once the worker was asked to stop, before its next request or at
  // once.
  bool Terminated() const { return finishing_ || isInterruptionRequested(); }
  // True once the worker was asked to stop at once (Stop): a wait on the
  // host ends.
  bool StoppedNow() const { return isInterruptionRequested(); }
  // Execute ends leaving the queue to a later worker.
  void GiveUp() { gaveUp_ = true; }

  TPendingRequestMap& Queue;
  const TWorkerSettings Settings;

 private:
  void run() final;
  void SetNiceValue();

  const quint64 id_;
  std::atomic<bool> gaveUp_{false};
  std::atomic<bool> finishing_{false};
};

// Makes the worker for the queue and the settings; null when this program
// has no worker (requests then wait in the queue and its journal).
using TWorkerFactory =
    std::function<std::unique_ptr<TDownloadWorker>(TPendingRequestMap& Queue, const TWorkerSettings& Settings)>;
