#include "monitor/RequestFiler.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "foundation/FileNames.h"
#include "foundation/Helpers1.h"
#include "monitor/MyThread.h"
#include "monitor/RequestSteps.h"

namespace {

// How many requests at most are downloaded ahead of the oldest one being
// filed (while its script runs, say).
constexpr std::size_t kFiledAhead = 8;
// How soon a wait of the worker or of a helper sees a stop request.
constexpr std::chrono::milliseconds kStopLook{100};

}  // namespace

TRequestFiler::TRequestFiler(TPendingRequestMap& Queue, const TWorkerContext& Context, TFilerHooks Hooks,
                             std::size_t FlushBatch, bool LogRequests)
    : queue_(Queue),
      context_(Context),
      hooks_(std::move(Hooks)),
      flushBatch_(FlushBatch),
      logRequests_(LogRequests),
      share_(Queue.Filing()) {
  // A request that joins the queue while the worker waits for the next one
  // wakes it. The lock is taken first so that the call cannot fall between
  // the worker's look at the queue and its wait.
  queue_.SetAppendListener([this] {
    { std::lock_guard<std::mutex> lock(handOver_); }
    handedOver_.notify_all();
  });
}

TRequestFiler::~TRequestFiler() {
  queue_.SetAppendListener({});
  // A worker that ends by an error leaves what it filed on disk with its
  // done records, as one that ends well does.
  try {
    if (!finished_) {
      Finish();
      queue_.SyncJournal();
    }
    WaitForFilings();
  } catch (...) {
    // What is not on disk stays in the journal and with the queue.
  }
  {
    std::lock_guard<std::mutex> lock(helpersLock_);
    helpersEnd_ = true;
  }
  helpersWake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

bool TRequestFiler::Next(TPendingRequestMap::TEntry& Entry) {
  std::unique_lock<std::mutex> lock(handOver_);
  bool waited = false;
  for (;;) {
    if (hooks_.Terminated()) return false;
    if (beingFiled_ < kFiledAhead && queue_.At(beingFiled_, Entry)) return true;
    if (beingFiled_ == 0) return false;
    // The icon's hint tells what holds the worker up, not its own last
    // step.
    if (!std::exchange(waited, true) && scriptRunning_) hooks_.WaitingForScript();
    // Woken by the queue or a helper; a stop asked for meanwhile tells
    // nothing, and is seen at the latest after kStopLook.
    handedOver_.wait_for(lock, kStopLook);
  }
}

void TRequestFiler::Started(const std::string& Request) {
  if (!logRequests_) return;
  std::lock_guard<std::mutex> lock(handOver_);
  if (beingFiled_ > 0)
    startedLater_.push_back(Request);
  else
    hooks_.Log("Started: " + Request);
}

void TRequestFiler::WaitForFilings() {
  std::unique_lock<std::mutex> lock(helpersLock_);
  helpersDone_.wait(lock, [this] { return unfinished_ == 0; });
}

// A helper files what is handed over, one request after another, until
// the filer ends.
void TRequestFiler::Helper() {
  std::unique_lock<std::mutex> lock(helpersLock_);
  for (;;) {
    ++freeHelpers_;
    while (!helpersEnd_ && waiting_.empty()) helpersWake_.wait_for(lock, kStopLook);
    --freeHelpers_;
    if (waiting_.empty()) return;
    std::function<void()> filing = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    try {
      filing();
    } catch (...) {
      // File keeps a request whose filing raised as failed; nothing reaches here.
    }
    lock.lock();
    if (--unfinished_ == 0) helpersDone_.notify_all();
  }
}

void TRequestFiler::Finish() {
  WaitForFilings();
  FlushFiled(TakeBatch());
  finished_ = true;
}

TRequestFiler::TBatch TRequestFiler::TakeBatch() {
  std::lock_guard<std::mutex> lock(share_.Lock);
  return std::exchange(share_.Unflushed, TBatch());
}

bool TRequestFiler::StoppedNow() const { return context_.StoppedNow && context_.StoppedNow(); }

template <typename Ready>
bool TRequestFiler::WaitUntil(std::unique_lock<std::mutex>& Lock, Ready ready) {
  while (!ready()) {
    if (StoppedNow()) return false;
    handedOver_.wait_for(Lock, kStopLook);
  }
  return true;
}

// Flushes Batch and Own, the file of a request whose script is to run
// (Ticket and Request name it). A file that could not be flushed keeps its
// request as failed, for a retry; Own's request is left to the caller
// (false when its file could not be flushed).
bool TRequestFiler::FlushFiled(TBatch Batch, TOpenFile Own, std::uint64_t Ticket, const std::string& Request) {
  if (Own.IsOpen()) {
    Batch.Files.Add(std::move(Own), Ticket);
    Batch.Requests.emplace_back(Ticket, Request);
  }
  if (Batch.Files.Size() == 0) return true;
  std::lock_guard<std::mutex> one(share_.Flushing);
  return FlushLocked(Batch, Ticket);
}

bool TRequestFiler::FlushLocked(TBatch& Batch, std::uint64_t Ticket) {
  if (Batch.Files.Size() == 0) return true;
  std::string error;
  const std::vector<std::uint64_t> onDisk = Batch.Files.Flush(error);
  auto isOnDisk = [&](std::uint64_t T) { return std::find(onDisk.begin(), onDisk.end(), T) != onDisk.end(); };
  // Whatever happens below, the batch's requests settle: those on disk once
  // their done records are, the others at once (they are kept as failed).
  struct TSettle {
    TRequestFiler& Filer;
    const TBatch& Batch;
    const std::vector<std::uint64_t>& OnDisk;
    ~TSettle() {
      std::vector<std::uint64_t> failed;
      for (const auto& r : Batch.Requests)
        if (std::find(OnDisk.begin(), OnDisk.end(), r.first) == OnDisk.end()) failed.push_back(r.first);
      {
        std::lock_guard<std::mutex> lock(Filer.share_.Lock);
        Filer.Written(OnDisk, true);
        Filer.Written(failed, false);
      }
      Filer.handedOver_.notify_all();
    }
  } settle{*this, Batch, onDisk};
  queue_.Filed(onDisk);
  bool flushed = true;
  for (const auto& [ticket, request] : Batch.Requests) {
    if (isOnDisk(ticket)) continue;
    if (ticket == Ticket) {
      flushed = false;
    } else {
      queue_.Failed(ticket, "the filed file could not be flushed to disk: " + error);
    }
  }
  // A request with a script is done once its script has run.
  for (const auto& [ticket, request] : Batch.Requests)
    if (ticket != Ticket && isOnDisk(ticket)) RequestStep("journal written", request);
  if (!error.empty())
    hooks_.Fail(
        "Worker: filed files could not be flushed to disk (\"Retry failed requests\" works their requests "
        "again): " +
            error,
        {});
  return flushed;
}

// With the share's Lock: the requests whose done record is written (Done),
// or who failed, settle once the journal is on disk (at once for a
// failure); those settled go.
void TRequestFiler::Written(const std::vector<std::uint64_t>& Tickets, bool Done) {
  const std::uint64_t syncs = queue_.Syncs();
  for (TFilingShare::TUnsettled& u : share_.Unsettled)
    if (std::find(Tickets.begin(), Tickets.end(), u.Ticket) != Tickets.end()) {
      u.Written = true;
      u.Syncs = Done ? syncs : 0;
    }
  std::erase_if(share_.Unsettled, [&](const TFilingShare::TUnsettled& u) {
    return u.Written && (u.Syncs == 0 || syncs > u.Syncs);
  });
}

bool TRequestFiler::SettleTarget(const std::string& Target, std::string& Error) {
  auto held = [&] {
    std::lock_guard<std::mutex> lock(share_.Lock);
    Written({}, true);
    return std::any_of(share_.Unsettled.begin(), share_.Unsettled.end(),
                       [&](const TFilingShare::TUnsettled& u) { return u.Target == Target; });
  };
  const auto until = std::chrono::steady_clock::now() + SettleWait;
  while (held()) {
    if (StoppedNow()) return false;
    if (std::chrono::steady_clock::now() >= until) {
      Error = "the report of an earlier request for " + Target + " was not known to be on disk after " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(SettleWait).count()) +
              " seconds, so this one was not filed over it";
      return false;
    }
    {
      // The batch (and one being flushed) reaches the disk with its done
      // records, and the journal with them.
      std::lock_guard<std::mutex> one(share_.Flushing);
      TBatch batch = TakeBatch();
      FlushLocked(batch, 0);
      if (!queue_.SyncJournal()) {
        Error = std::string("the request journal could not be written to disk: ") + std::strerror(errno);
        return false;
      }
    }
    // A request that left the queue with its file on disk writes its done
    // record just after: a moment.
    std::unique_lock<std::mutex> lock(handOver_);
    if (held()) handedOver_.wait_for(lock, std::chrono::milliseconds(10));
  }
  return true;
}

bool TRequestFiler::Hand(TPreparedRequest Prepared) {
  std::size_t turn = 0;
  {
    // One file is placed at a time: the one before is in place first
    // (moved, and flushed when a script is to run on it).
    std::unique_lock<std::mutex> lock(handOver_);
    if (!WaitUntil(lock, [&] { return !placing_; })) {
      std::error_code ec;
      if (!Prepared.Downloaded.empty()) std::filesystem::remove(Prepared.Downloaded, ec);
      return false;
    }
    ++beingFiled_;
    placing_ = true;
    turn = handed_++;
    if (!Prepared.Target.Path.empty()) targets_.emplace_back(turn, Prepared.Target.Path);
  }
  auto p = std::make_shared<TPreparedRequest>(std::move(Prepared));
  bool helper = false;
  {
    std::lock_guard<std::mutex> lock(helpersLock_);
    helper = freeHelpers_ > waiting_.size();
    if (!helper) {
      try {
        helpers_.emplace_back([this] { Helper(); });
        helper = true;
      } catch (const std::system_error&) {
        // No thread to be had: filed below, before the next request.
      }
    }
    if (helper) {
      waiting_.push_back([this, turn, p] { File(turn, p); });
      ++unfinished_;
    }
  }
  if (helper)
    helpersWake_.notify_one();
  else
    File(turn, p);
  return true;
}

// The request's steps after its download, each told to the queue in turn.
// Whatever way they end, the next request may then be placed; one that
// raised is kept as failed with the reason.
void TRequestFiler::File(std::size_t turn, const std::shared_ptr<TPreparedRequest>& p) {
  struct TGiveBack {
    TRequestFiler& Filer;
    std::size_t Turn;
    TPreparedRequest& P;
    bool Placed = false, Left = false, Raised = false;
    std::string Why;
    ~TGiveBack() { Filer.GiveBack(Turn, P, Placed, Left, Raised, Why); }
  } guard{*this, turn, *p, false, false, false, {}};
  try {
    FileSteps(turn, *p, guard.Placed, guard.Left);
  } catch (const std::exception& e) {
    guard.Raised = true;
    try {
      guard.Why = e.what();
    } catch (...) {
    }
  } catch (...) {
    guard.Raised = true;
  }
}

void TRequestFiler::GiveBack(std::size_t Turn, TPreparedRequest& P, bool Placed, bool Left, bool Raised,
                             const std::string& Why) noexcept {
  {
    // A file in the batch settles with its flush; any other no longer
    // holds up its target.
    std::lock_guard<std::mutex> lock(share_.Lock);
    const auto& batched = share_.Unflushed.Requests;
    if (std::none_of(batched.begin(), batched.end(), [&](const auto& r) { return r.first == P.Ticket; }))
      std::erase_if(share_.Unsettled, [&](const TFilingShare::TUnsettled& u) { return u.Ticket == P.Ticket; });
  }
  std::unique_lock<std::mutex> lock(handOver_);
  if (!Placed) placing_ = false;
  // Stopped at once, a request stays where it is for the next start.
  if (!Left && Raised && WaitUntil(lock, [&] { return left_ == Turn; })) {
    try {
      std::error_code ec;
      if (!P.Downloaded.empty()) std::filesystem::remove(P.Downloaded, ec);
      P.Outcome.Error = "The request could not be filed: " + (Why.empty() ? std::string("an unknown error") : Why);
      P.Outcome.Mendable = true;
      hooks_.Failed(P);
    } catch (...) {
      // Nothing more can be told; the request stays in the journal.
    }
    --beingFiled_;
    ++left_;
    scriptRunning_ = false;
    std::erase_if(targets_, [&](const auto& t) { return t.first == Turn; });
  }
  lock.unlock();
  handedOver_.notify_all();
}

void TRequestFiler::FileSteps(std::size_t turn, TPreparedRequest& P, bool& Placed, bool& Left) {
  TPreparedRequest* const p = &P;
  // The file is in place: the worker may hand over the next one.
  auto placed = [&] {
    if (std::exchange(Placed, true)) return;
    {
      std::lock_guard<std::mutex> lock(handOver_);
      placing_ = false;
    }
    handedOver_.notify_all();
  };
  // Every request handed over before this one has left the queue. The
  // waits below end as the steps of the requests before end (a script has
  // its deadline), or when the worker is stopped at once.
  auto myTurn = [&] { return left_ == turn; };
  // The request leaves the queue (Leave tells the queue how) in its turn,
  // under the lock that the worker's reading of the next request takes, so
  // that none is skipped or read twice; its log lines go with it. False
  // when the worker was stopped at once first: it stays where it is.
  auto leaveQueue = [&](bool Filed, const std::function<void()>& Leave) {
    {
      std::unique_lock<std::mutex> lock(handOver_);
      if (!WaitUntil(lock, myTurn)) return false;
      // Its turn goes to the next one before anything is told, which may
      // raise.
      struct TNext {
        TRequestFiler& Filer;
        std::size_t Turn;
        ~TNext() {
          --Filer.beingFiled_;
          ++Filer.left_;
          Filer.scriptRunning_ = false;
          std::erase_if(Filer.targets_, [&](const auto& t) { return t.first == Turn; });
          Filer.handedOver_.notify_all();
        }
      };
      Leave();
      Left = true;
      TNext next{*this, turn};
      if (logRequests_) {
        if (Filed) hooks_.Log("Done: " + p->Request);
        if (!startedLater_.empty()) {
          hooks_.Log("Started: " + startedLater_.front());
          startedLater_.pop_front();
        }
      }
    }
    return true;
  };
  // Stopped at once: the request stays in the queue (and the journal) for
  // the next start.
  auto stopped = [&] {
    std::error_code ec;
    if (!p->Downloaded.empty()) std::filesystem::remove(p->Downloaded, ec);
    placed();
  };
  // A request that cannot go on: kept as failed or let go, in its turn.
  auto fail = [&] {
    std::error_code ec;
    if (!p->Downloaded.empty()) std::filesystem::remove(p->Downloaded, ec);
    placed();
    leaveQueue(false, [&] { hooks_.Failed(*p); });
  };
  // The target whose newer report this one's is filed beside.
  std::string besideOf;
  if (!p->Resumed) {
    // The download becomes the document first, while the worker downloads
    // the next request.
    if (!ConvertMonitorFile(*p)) {
      if (StoppedNow()) return stopped();
      return fail();
    }
    if (!p->Downloaded.empty()) {
      {
        std::unique_lock<std::mutex> lock(handOver_);
        if (!WaitUntil(lock, [&] {
              return std::none_of(targets_.begin(), targets_.end(),
                                  [&](const auto& t) { return t.first < turn && t.second == p->Target.Path; });
            }))
          return stopped();
      }
      // An earlier request's file at this target is on disk, and so is its
      // done record, before this file replaces it.
      std::string error;
      if (!SettleTarget(p->Target.Path, error)) {
        if (StoppedNow()) return stopped();
        p->Outcome.Error = error;
        p->Outcome.Mendable = true;
        return fail();
      }
      // A request worked again after it failed never replaces the report
      // of one taken after it: its own goes beside it, under the name the
      // naming option "Assign unique sequence number" gives.
      if (queue_.FiledByALaterRequest(p->Ticket, p->Target.Path)) {
        std::string beside = CreateUniqueName(p->Target.Path);
        if (beside != p->Target.Path) besideOf = std::exchange(p->Target.Path, std::move(beside));
      }
    }
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    const bool digest = !p->Downloaded.empty() && TPendingRequestMap::FileDigest(p->Downloaded, size, crc);
    if (digest) queue_.Placing(p->Ticket, p->Target.Path, size, crc, p->ScriptToRun());
    // A move to another file system copies into a new file beside the
    // target, whose name the journal holds before it is made, so that a
    // restart removes that file, and only it, should the copy not finish.
    TPartialFile partial;
    if (digest) {
      partial.Name = NewPartialName(p->Target.Path);
      partial.Announce = [&, ticket = p->Ticket, name = partial.Name] {
        if (!queue_.PartialFile(ticket, name)) return false;
        RequestStep("copying", p->Request);
        return true;
      };
      partial.Cancelled = [this] { return StoppedNow(); };
    }
    if (!digest || !PlaceMonitorFile(*p, context_, partial)) {
      if (!p->Downloaded.empty() && !digest) {
        p->Outcome.Error = "The downloaded file could not be read: " + p->Downloaded;
        p->Outcome.Mendable = true;
      }
      // Stopped in the middle of a copy: the request stays for the next start.
      if (StoppedNow()) return stopped();
      return fail();
    }
    RequestStep("filed", p->Request);
    hooks_.Filed(p->Request);
    if (!besideOf.empty())
      hooks_.Fail("Report filed under a new name: " + besideOf +
                      " holds the report of a later request, so this earlier one, worked again, is filed beside it "
                      "as " +
                      p->Target.Path + " : " + std::string(TrimBlanks(p->Request.substr(0, 47))),
                  p->Request);
    // A filed file not on disk yet keeps its request in the journal until
    // it is flushed; one flushed as it was moved (it could not be kept
    // open) is on disk already.
    const bool onDisk = !p->Placed.IsOpen();
    if (!p->ScriptToRun()) {
      {
        // Until its done record is on disk, a later file for its target waits.
        std::lock_guard<std::mutex> lock(share_.Lock);
        share_.Unsettled.push_back({p->Ticket, p->Target.Path});
      }
      placed();
      // It joins the files flushed together as it leaves the queue (a
      // flush tells the journal that its request is done, which must not
      // take it out of the queue before its turn).
      std::optional<TBatch> full;
      const bool left = leaveQueue(true, [&] {
        queue_.Placed(p->Ticket);
        if (onDisk) return;
        std::lock_guard<std::mutex> lock(share_.Lock);
        share_.Unflushed.Files.Add(std::move(p->Placed), p->Ticket);
        share_.Unflushed.Requests.emplace_back(p->Ticket, p->Request);
        if (share_.Unflushed.Files.Size() >= flushBatch_) full = std::exchange(share_.Unflushed, TBatch());
      });
      if (!left) return;
      if (onDisk) {
        queue_.Filed({p->Ticket});
        {
          std::lock_guard<std::mutex> lock(share_.Lock);
          Written({p->Ticket}, true);
        }
        handedOver_.notify_all();
        RequestStep("journal written", p->Request);
      } else if (full) {
        FlushFiled(std::move(*full));
      }
      return;
    }
    // A script runs only on a file on disk.
    bool flushed = true;
    if (onDisk)
      queue_.Filed({p->Ticket});
    else
      flushed = FlushFiled(TakeBatch(), std::move(p->Placed), p->Ticket, p->Request);
    placed();
    if (!flushed) {
      p->Outcome.Error = "the filed file could not be flushed to disk";
      p->Outcome.Mendable = true;
      leaveQueue(false, [&] { hooks_.Failed(*p); });
      return;
    }
  } else {
    placed();
  }
  // Scripts run one at a time, in the order of their requests. The request
  // stays at the head of the queue while its script runs, so that the next
  // one's "Started: " line follows its "Done: " line.
  {
    std::unique_lock<std::mutex> lock(handOver_);
    if (!WaitUntil(lock, myTurn)) return;
    scriptRunning_ = p->ScriptToRun();
  }
  // The start is noted just before the script starts, once nothing is left
  // between the two but the launch: the journal names its proof file,
  // which the started process marks as the script replaces it.
  std::string notNoted;
  RunMonitorScript(*p, context_, [&](int& ProofFd) {
    TOpenFile proof;
    RequestStep("script starting", p->Request);
    if (!queue_.ScriptStarting(p->Ticket, proof)) {
      notNoted = std::strerror(errno ? errno : EIO);
      return false;
    }
    RequestStep("script noted", p->Request);
    // The launch takes it and lets it go once the script has started.
    ProofFd = proof.Release();
    return true;
  });
  if (!notNoted.empty()) {
    // Not started: kept as failed, for its script only.
    p->Outcome.Error = "Script not run: its start could not be noted in the request journal: " + notNoted;
    p->Outcome.Mendable = true;
    leaveQueue(false, [&] { hooks_.Failed(*p); });
    return;
  }
  RequestStep("script run", p->Request);
  if (!p->Outcome.ScriptError.empty()) hooks_.Fail(p->Outcome.ScriptError, p->Request);
  if (!leaveQueue(true, [&] { queue_.Done(p->Ticket); })) return;
  RequestStep("journal written", p->Request);
}
