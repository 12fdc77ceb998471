#pragma once

// TRequestFiler: the filing half of the monitor's download worker. The
// worker downloads each request and hands it over here; the filer files it
// on a helper thread while the worker downloads the next one, in two
// stages:
//  - placing: its download is converted into the document it asks for,
//    and the file is moved into its folder (and flushed to disk when a
//    script is to run on it). One request is placed at a time, oldest
//    first: Hand returns once the one before is in place. A file whose
//    target a request before it still holds (its script may yet read it)
//    waits until that request has left the queue.
//  - leaving: its script is run, its "Done: " line written and it leaves
//    the queue, one request at a time, oldest first: each waits for its
//    turn. So a script holds up the scripts and the leaving of the
//    requests after it, not their downloads and placing.
// A request being filed stays at the head of the queue until it leaves,
// and Next reads the worker's next request behind those. One lock orders
// the threads: the worker's reading of the next request against a
// helper's removal of its own (so that none is skipped or read twice), the
// turns, and the log's lines: the "Started: " line of a request read while
// others are being filed waits for the "Done: " line of the one before it.
//
// Filed files are flushed to disk together (one flush of the disk for
// several files, where each flush holds up the disk for the download
// beside it); the journal says their requests are done only then. A file
// joins the batch as its request leaves the queue, and a full batch is
// taken out then, so that a batch holds the files of requests in turn;
// batches are flushed one at a time. Finish flushes what is left, and so
// does the filer's end, also when the worker ends by an error. A file
// whose target an earlier request filed whose done record is not on disk
// yet is placed only once it is (the batch is flushed first): a restart
// would otherwise find that request's file replaced, and file it again
// over the newer one. The batch and those targets live with the queue
// (TFilingShare), so the next worker knows them whatever became of this
// one; a wait for such a target ends after SettleWait at most, its request
// then kept as failed with the reason.
//
// No exception leaves a helper: a request whose filing raised one is kept
// as failed with its reason, and one guard gives back what its steps took
// (the hand-over, its turn, its target's wait for its done record) on every
// way out. Every wait ends within a moment of the worker being stopped at
// once (the context's StoppedNow): a script is then left running and a copy
// is abandoned; the requests in hand stay in the journal for the next
// start.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "monitor/PendingRequestMap.h"
#include "platform/FlushBatch.h"

struct TPreparedRequest;
struct TWorkerContext;

// What the filer tells its worker, called from the helper threads and
// from the worker's own.
struct TFilerHooks {
  std::function<void(const std::string& Text)> Log;                               // a line of the monitor's log
  std::function<void(const std::string& Text, const std::string& Request)> Fail;  // logged and told as a notice
  std::function<void(const TPreparedRequest& Prepared)> Failed;                   // a request failed: kept or let go
  std::function<void(const std::string& Request)> Filed;                          // its file is in its folder
  std::function<bool()> Terminated;                                               // no next request is read
  // The worker waits for the next request while a script runs.
  std::function<void()> WaitingForScript;
};

class TRequestFiler {
 public:
  // FlushBatch: how many filed requests at most wait for their files' flush
  // to disk. LogRequests: the "Started: " and "Done: " lines are written.
  TRequestFiler(TPendingRequestMap& Queue, const TWorkerContext& Context, TFilerHooks Hooks, std::size_t FlushBatch,
                bool LogRequests);
  // Waits for the helpers still filing, and flushes their files (as
  // Finish) when Finish was not called: the worker ended by an error.
  ~TRequestFiler();
  TRequestFiler(const TRequestFiler&) = delete;
  TRequestFiler& operator=(const TRequestFiler&) = delete;

  // The next request to download, read behind those being filed. With
  // nothing queued: false, unless a request is still being filed; it then
  // waits until one joins the queue or the last one has left.
  bool Next(TPendingRequestMap::TEntry& Entry);
  // Writes the "Started: " line of a request read by Next, now or, while
  // requests before it are being filed, after the "Done: " line of the one
  // before it.
  void Started(const std::string& Request);
  // Files a downloaded request on a helper thread (on the calling one when
  // none is to be had), once the request before it is in place. A helper
  // that is free takes it; a new one is started only when none is. False when
  // the worker was stopped at once first: the request is not handed over
  // (its download is removed; it stays queued).
  bool Hand(TPreparedRequest Prepared);
  // Waits until every request handed over has left the queue.
  void WaitForFilings();
  // Waits for the filings and flushes the files not flushed yet.
  void Finish();

  // How long a file waits at most for the done record of an earlier
  // request for its target to reach the disk.
  static inline std::chrono::milliseconds SettleWait{std::chrono::seconds(60)};

 private:
  using TBatch = TFilingShare::TUnflushed;
  TBatch TakeBatch();
  bool FlushFiled(TBatch Batch, TOpenFile Own = {}, std::uint64_t Ticket = 0, const std::string& Request = {});
  // FlushFiled with the share's Flushing held.
  bool FlushLocked(TBatch& Batch, std::uint64_t Ticket);
  // A request's steps after its download, on its helper thread; File gives
  // back what they took, also when they raise.
  void File(std::size_t Turn, const std::shared_ptr<TPreparedRequest>& Prepared);
  void FileSteps(std::size_t Turn, TPreparedRequest& P, bool& Placed, bool& Left);
  // What File's guard gives back on its way out: the placing of the next
  // file (unless Placed), the request's wait for its done record (unless
  // its file waits in the batch, whose flush settles it) and, for a
  // request whose steps Raised before it left the queue, its turn: it is
  // kept as failed with the reason Why, in its turn.
  void GiveBack(std::size_t Turn, TPreparedRequest& P, bool Placed, bool Left, bool Raised,
                const std::string& Why) noexcept;
  // Waits until no request before this one that filed a file at Target
  // waits for its done record to reach the disk, flushing what holds it
  // up; false when that cannot be done or did not happen within
  // SettleWait (Error says why), or the worker was stopped at once.
  bool SettleTarget(const std::string& Target, std::string& Error);
  // The worker was stopped at once.
  bool StoppedNow() const;
  // Waits on handedOver_ until Ready; false when the worker was stopped at
  // once first.
  template <typename Ready>
  bool WaitUntil(std::unique_lock<std::mutex>& Lock, Ready ready);

  TPendingRequestMap& queue_;
  const TWorkerContext& context_;
  TFilerHooks hooks_;
  const std::size_t flushBatch_;
  const bool logRequests_;

  TFilingShare& share_;
  bool finished_ = false;  // Finish was called
  // With the share's Lock: the done records of these requests are written
  // (or they failed: Done false).
  void Written(const std::vector<std::uint64_t>& Tickets, bool Done);

  std::mutex handOver_;
  // Told when a request was placed or left the queue, and when one joins
  // the queue.
  std::condition_variable handedOver_;
  std::size_t beingFiled_ = 0;         // handed to a helper and still in the queue
  std::size_t handed_ = 0, left_ = 0;  // requests handed over, and those of them that left the queue
  bool placing_ = false;               // a helper is placing its request's file
  bool scriptRunning_ = false;         // a helper runs its request's script
  std::vector<std::pair<std::size_t, std::string>> targets_;  // of those being filed: turn, target
  std::deque<std::string> startedLater_;                      // "Started: " lines held back, in order

  // The helper threads, kept from one request to the next until the filer
  // ends: starting and ending a thread for each request costs the worker's
  // thread more than a small request's filing does.
  void Helper();
  std::mutex helpersLock_;
  std::condition_variable helpersWake_;        // a filing waits, or the filer ends
  std::condition_variable helpersDone_;        // a filing ended
  std::deque<std::function<void()>> waiting_;  // filings handed over, no helper has taken yet
  std::size_t freeHelpers_ = 0;                // helpers waiting for a filing
  std::size_t unfinished_ = 0;                 // filings handed over that have not ended
  bool helpersEnd_ = false;                    // the filer ends: free helpers end
  std::vector<std::thread> helpers_;
};
