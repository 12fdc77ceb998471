#pragma once

// PendingRequestMap: the monitor's download requests waiting for the worker,
// oldest first. The session's thread appends what the host pushed; the
// worker reads the oldest requests (Head, At) and tells the queue each step
// of a request's life, so that a request appended meanwhile is worked once,
// in its turn.
//
// The queue keeps the size budget of the text it stands for: every waiting
// request followed by a carriage return and line feed, the whole ended by a
// NUL, in 4,096 bytes. A request of n characters fits while t + n + 3 <=
// 4096, where t is the length of that text now.
//
// With a journal file a request that the host was told was taken is done
// exactly once across crashes. The journal is a file of lines (each ended by
// CR LF), readable by the user alone: a request line (the request as the
// host sent it) for each request taken, on disk before Append returns, and
// after it short records of the request's later steps, each a tab, a
// letter, the request's line number (counted among the request lines of the
// file, from 1) and the step's details, separated by blanks:
//   P  its file is being moved into place: whether a script is to run ("1"
//      or "0"), the file's size and CRC-32 (decimal), the target path
//   F  its file is in place and on disk; its script is still to run: the
//      target path
//   T  its file is about to be copied into a new file beside its target (a
//      move to another file system): that file's path, on disk before the
//      file is made. A T record of line 0 names such a file whose request
//      has left the journal: it stays until the file is gone.
//   S  its script is about to be started: the path of its proof file (see
//      below), on disk before the start
//   D  it is done (filed and its script run, or dropped)
//   X  it failed for a reason that can be mended (no space, no permission,
//      a folder missing or refused): the reason; it is kept for a retry,
//      at the latest at the next start. After an F record only its script
//      is left to run; after an S record its script's start is recorded,
//      and the retry, or the next start, reads its proof as for an S
//      record alone.
//   K  it is kept as failed, with the reason, until the user asks for a
//      retry (not at the next start): whether its script ran cannot be
//      told. Its F record before it names its file; a retry runs the script.
//   Q  a failed request is waiting again
//   A  the host was told the request was taken ("Pong      " went out), or
//      it offered the request again and was told it is known
//   L  a report at a target (the details) was filed by a request taken
//      after the request of this line and every one before it, which is
//      gone from the journal: written by a rewrite while an older request
//      that may still file there is left (see below)
// Paths and reasons have control characters and "%" written as "%XX"
// (two upper-case hexadecimal digits). A record names a request line above
// it; a record naming none, or cut short, is no record.
//
// A request leaves the journal with its D record, written only after its
// file is on disk. After a crash Load works every request again that has no
// D record, except that a file found in place whole (its size and CRC-32
// those of its P record) is not filed again, and a script is started again
// only when its proof file says it never started. The files named by T
// records are the only ones a start removes as left by a copy that did not
// finish, whatever their age; one that cannot be removed stays named in the
// journal, for the next start.
//
// A script's proof file is made new (private, in ProofFolder()) and locked
// (flock, exclusive) before the S record names it; the process that starts
// the script inherits it, marks it with one byte just before the script
// replaces the process's image and lets it go then (TLaunchRequest::
// ProofFd). A start waits for the lock (at most ProofWait): free, the file
// tells whether the script was started (a byte) or never was (empty). A
// proof file missing, unreadable or held past the wait tells nothing: the
// request is kept as failed (K) with that reason, for the user to retry.
// A request that failed after its script's start was recorded keeps its
// proof: RetryFailed reads it (without waiting) as a start does, so that
// neither runs a script a second time that had started. Proof files go
// once the journal on disk no longer names them; a start removes every
// file of the proof folder that the journal it leaves names no more
// (those of a run killed before its S record, say).
//
// A request that is done (or found done at Load) without an A record may
// never have been answered, so the host may offer it again: it is
// remembered, and the same request offered then is known (Append says so)
// and is not taken a second time. The host shows that it has the answer
// when the request's "Pong      " goes out (Answered), also after it
// offered the request again (Known, answered "Pong      "): the request is
// then forgotten, with an A record. Until then its request line and its D record
// stay in the journal, across restarts, rewrites and SyncJournal, for the
// latest kRememberedMost such requests (older ones are forgotten).
//
// Requests are filed in the order they were taken, except one worked again
// after it failed (by RetryFailed or at the next start): its report is never
// filed over the report of a request taken after it, which the queue tells
// (FiledByALaterRequest) from the newest request that filed a report at
// each target, in this run or, through the journal's records (P and the
// step after it, or L), in an earlier one.
//
// The journal is rewritten whole (atomically) at Load, when it grows large,
// and when no request is left in it but remembered ones: the remembered
// requests first (each its line and its D record), then the requests still
// in the journal in the order they were taken, each with the record of the
// step it has reached, then an L record for each target whose report came
// from a request taken after one of them, and the T records of the new
// files of copies that may still exist (those of requests in the journal,
// and those whose file is still there). It is emptied when no request,
// partial file or remembered request is left.
//
// All members may be called from any thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/FlushBatch.h"

// The journal held by one process for as long as it lives: an exclusive
// lock (flock) on the file named as the journal with ".lock" added, beside
// it (the journal itself is replaced whole now and then; the lock file
// stays). A second monitor of the same user, in another desktop session or
// on another machine with the same home folder, cannot take it while the
// first runs, and must leave the journal alone. The system lets the lock go
// when its process ends, however it ends.
class TJournalLock {
 public:
  enum class TResult { Held, InUse, Failed };

  explicit TJournalLock(const std::string& JournalPath);
  ~TJournalLock();
  TJournalLock(const TJournalLock&) = delete;
  TJournalLock& operator=(const TJournalLock&) = delete;

  // Takes the lock without waiting. InUse: another process (or another
  // holder in this one) has it. Failed: the lock file cannot be made or
  // locked here (errno tells why); nothing then tells monitors apart.
  TResult Take();
  const std::string& LockPath() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// What the filers of successive workers share (RequestFiler.h), kept with
// the queue so that a worker that ends, however it ends, leaves it to the
// next one: the filed files still to be flushed to disk, whose requests'
// done records come with the flush, and the requests without a script that
// filed a file whose done record may not be on disk yet, by target (a later
// file for that target waits for it).
struct TFilingShare {
  struct TUnflushed {
    TFlushBatch Files;
    std::vector<std::pair<std::uint64_t, std::string>> Requests;  // tickets and requests, oldest first
  };
  struct TUnsettled {
    std::uint64_t Ticket;
    std::string Target;
    bool Written = false;     // its done record is written,
    std::uint64_t Syncs = 0;  // when the journal had reached the disk this often
  };
  std::mutex Lock;      // guards Unflushed and Unsettled
  std::mutex Flushing;  // one flush at a time
  TUnflushed Unflushed;
  std::vector<TUnsettled> Unsettled;
};

class TPendingRequestMap {
 public:
  static constexpr std::size_t kMaxSize = 4096;
  // How many done requests that the host may not have heard were taken are
  // remembered, should the host offer them again.
  static constexpr std::size_t kRememberedMost = 64;
  // How long a start waits for the lock of a script's proof file: a
  // process started by the program before it ended holds it until the
  // script has replaced it.
  static inline std::chrono::milliseconds ProofWait{std::chrono::seconds(5)};

  // JournalPath empty: the queue lives in memory only.
  explicit TPendingRequestMap(std::string JournalPath = {});
  ~TPendingRequestMap();
  TPendingRequestMap(const TPendingRequestMap&) = delete;
  TPendingRequestMap& operator=(const TPendingRequestMap&) = delete;

  // Called with the new count of waiting requests after every change, on
  // the thread that made it, after the queue's lock is released.
  void SetCountCallback(std::function<void(std::size_t)> Callback);
  // Called after each request that joins the queue (Append, RetryFailed),
  // on the thread that added it, once the queue's locks are released: the
  // worker listens while it waits for the next request. A listener is never
  // called again once the call that replaced it (empty: none) has returned.
  void SetAppendListener(std::function<void()> Listener);

  // The length of the queue's text (each waiting request with its line end).
  std::size_t TextLength() const;
  // Whether a request of Length characters fits: TextLength() + Length + 3
  // <= kMaxSize.
  bool Fits(std::size_t Length) const;

  enum class TAppend { Queued, Known, Full, JournalFailed };
  // Appends Request when it fits and, with a journal, once the journal holds
  // it on disk. Full and JournalFailed leave the queue as it was. Known: it
  // is a request taken earlier (read back from the journal, or taken when
  // the answer could not be sent) that the host may not have heard was
  // taken; it is not taken again (the host is to hear it was). It stays
  // known until Answered.
  TAppend Append(const std::string& Request);
  // The host was told that the request last appended (or found Known) was
  // taken: it is known no more, even when it is done already.
  void Answered();

  // A waiting request as the worker sees it.
  struct TEntry {
    std::uint64_t Ticket = 0;  // names it in the worker's steps below
    std::string Request;
    // Set when the request's file was filed before the program ended and
    // only its script is still to run: the filed file.
    std::string Filed;
  };
  // The oldest request; false when the queue is empty.
  bool Head(std::string& Request) const;
  // The request Index places after the oldest (0: the oldest); false when
  // the queue is not that long.
  bool At(std::size_t Index, std::string& Request) const;
  bool At(std::size_t Index, TEntry& Entry) const;

  // ---- the worker's steps. Each returns false when its record could not
  // be written to the journal (the request is then worked again after a
  // restart, never lost).
  // The oldest request is done (nothing of its own waits to reach the disk).
  bool RemoveHead();
  // The request's file is about to be moved to Target (ScriptToRun: a
  // script runs on it once it is in place). Size and Crc (FileDigest) let a
  // restart tell whether the move was made.
  bool Placing(std::uint64_t Ticket, const std::string& Target, std::uint64_t Size, std::uint32_t Crc,
               bool ScriptToRun);
  // Its file is in place, perhaps not on disk yet, and no script is to run
  // on it: it leaves the queue (and the budget) and stays in the journal
  // until Filed.
  void Placed(std::uint64_t Ticket);
  // The files of these requests are on disk: a request without a script is
  // done, one with a script (still in the queue) waits for ScriptStarting.
  bool Filed(const std::vector<std::uint64_t>& Tickets);
  // Its file is about to be copied into the new file Path beside its target
  // (its move goes to another file system). The record is on disk before
  // the file is made, so that a restart removes exactly that file should
  // the copy not have finished.
  bool PartialFile(std::uint64_t Ticket, const std::string& Path);
  // Its script is about to start: its proof file is made and locked and
  // the journal names it, on disk, before this returns; Proof is then that
  // file, open, for the launch to hand to the started process (the caller
  // closes it once the launch has returned). The request stays where it is
  // until Done. False (nothing is to start) when the file or the record
  // could not be made (errno tells why).
  bool ScriptStarting(std::uint64_t Ticket, TOpenFile& Proof);
  // Done, wherever it is: filed with its script run, or dropped.
  bool Done(std::uint64_t Ticket);
  // Failed for a reason that can be mended: it leaves the queue and stays
  // in the journal as failed (Reason is kept with it) until RetryFailed or
  // the next start. A request whose file is filed and on disk (its script
  // still to run) keeps it: a retry runs only its script.
  bool Failed(std::uint64_t Ticket, const std::string& Reason);
  // An attempt at the request failed in a way that leaves it waiting (its
  // download broke the conversation): how many such attempts it has had
  // since it joined the queue. Counted in memory only: a start, and
  // RetryFailed, begin anew.
  std::size_t Attempted(std::uint64_t Ticket);
  // Whether a request taken after this one has filed its report at Target:
  // this one's report is then to be filed beside it, not over it.
  bool FiledByALaterRequest(std::uint64_t Ticket, const std::string& Target) const;
  // Puts the failed requests back at the end of the queue (those whose file
  // is filed, for their script only); how many. One whose script's start
  // was recorded before it failed is queued (for its script only) when its
  // proof says the script never started; it is done when the proof says it
  // started, and kept as failed, with the reason, when the proof tells
  // nothing (the next retry runs its script). Found, when given, gets
  // those three as Load tells them.
  struct TLoadResult;
  std::size_t RetryFailed(TLoadResult* Found = nullptr);
  std::size_t FailedCount() const;
  // The failed requests with their reasons, oldest first.
  std::vector<std::pair<std::string, std::string>> FailedRequests() const;
  // Flushes the records written since the last flush to disk; empties the
  // journal when it holds no request any more (or leaves only the
  // remembered ones in it). False when it could not.
  bool SyncJournal();
  // How many times the journal reached the disk whole so far (each flush,
  // rewrite or emptying): a record written before it was counted is on
  // disk once the count has grown.
  std::uint64_t Syncs() const { return syncs_.load(); }

  // Waiting requests.
  std::size_t Count() const;
  bool Empty() const { return Count() == 0; }
  std::vector<std::string> Requests() const;

  // What Load found in the journal.
  struct TLoadResult {
    bool Read = false;                 // the journal existed and was read
    bool Unreadable = false;           // it exists but is no file of ours, or cannot be read
    std::size_t Loaded = 0;            // requests queued from it
    std::vector<std::string> Dropped;  // lines that are no request (or record) of ours
    std::size_t Retried = 0;           // failed requests queued again
    // Requests whose file was found in place: not filed again (those with
    // a script are queued for it).
    std::vector<std::string> AlreadyFiled;
    // Requests whose script had been started: done, not started again.
    std::vector<std::string> ScriptStarted;
    // Requests whose script was about to start and never did: queued for it.
    std::vector<std::string> ScriptNotStarted;
    // Requests whose script may or may not have started, with the reason:
    // kept as failed until the user retries them.
    std::vector<std::pair<std::string, std::string>> Undecided;
    // The new files of copies that had begun (T records) and are still
    // there: regular files named as only such a copy names them
    // (IsPartialName). With AtStart, those removed.
    std::vector<std::string> PartialFiles;
    // With AtStart: those of them that could not be removed, with the
    // system's reason; the journal keeps naming them for the next start.
    std::vector<std::pair<std::string, std::string>> PartialFilesKept;
  };
  // Replaces the queue by the journal's requests. Each request line must
  // pass IsValid; lines that do not are dropped. Every request is kept,
  // even past the budget (a journal also holds requests filed just before
  // a crash): the queue then takes no new request until the worker has
  // brought it within the budget. With AtStart (the monitor's start, while
  // no move runs) the partial files it names are removed, and the proof
  // files it no longer needs once it is rewritten. The journal is then
  // rewritten with what is left.
  TLoadResult Load(const std::function<bool(const std::string&)>& IsValid, bool AtStart = false);

  // The filing state the workers' filers share.
  TFilingShare& Filing() { return filing_; }

  const std::string& JournalPath() const { return journal_; }
  // The folder of the journal's proof files: its path with ".scripts".
  std::string ProofFolder() const { return journal_ + ".scripts"; }

  // The size and CRC-32 of a regular file's content; false when it cannot be
  // read or is no regular file.
  static bool FileDigest(const std::string& Path, std::uint64_t& Size, std::uint32_t& Crc);

 private:
  enum class TStage { Waiting, Placing, Filed, ScriptStarted, Failed };
  enum class TStart { Started, NotStarted, Undecided };
  struct TItem {
    std::uint64_t Ticket = 0;
    std::uint64_t Line = 0;  // its request line's number in the journal
    std::string Request;
    TStage Stage = TStage::Waiting;
    std::string Target;  // Placing, Filed
    std::uint64_t Size = 0;
    std::uint32_t Crc = 0;
    bool Script = false;
    std::string Reason;  // Failed
    std::string Proof;   // ScriptStarted: its proof file
    bool ScriptOnly = false;  // Failed: its file is filed; a retry runs its script
    bool Hold = false;        // Failed: kept until the user retries it
    bool Confirmed = false;  // the host heard it was taken (false: perhaps not)
    std::size_t Attempts = 0;  // attempts that left it waiting (Attempted)
    bool Done = false;      // while reading the journal
  };
  using TItems = std::deque<TItem>;

  // With mu_ held: the item of a ticket, its list and its place there
  // (null when none).
  TItem* Find(std::uint64_t Ticket, TItems** List = nullptr, std::size_t* Index = nullptr);
  std::size_t TextLengthLocked() const;
  static std::string RecordOf(const TItem& Item);
  // With mu_ held: whether the partial file of a T record is to stay named
  // in the journal.
  bool PartialKept(std::uint64_t Ticket, const std::string& Path);
  // With io_ held, once the journal is on disk whole: counts it (Syncs)
  // and removes the proof files it names no more.
  void OnDiskLocked();
  // With io_ and mu_ held, at a start, once the journal on disk names what
  // the lists hold: removes the files of the proof folder that it does not
  // name.
  void RemoveUnnamedProofsLocked();

  // With io_ held.
  bool OpenLocked();
  bool WriteLocked(const std::string& Text, bool Sync);
  // Flushes what was written to disk.
  bool SyncedLocked();
  // Writes a record of Item's step (mu_ held too).
  bool RecordLocked(char Code, const TItem& Item, const std::string& Details = {});
  // Rewrites the journal whole from the items (mu_ held too).
  bool RewriteLocked();
  void CloseLocked();

  void Notify();
  void NotifyAppended();
  // With mu_ held: a done request the host may not have heard was taken
  // (nothing when it did).
  void RememberUnconfirmed(const TItem& Item);
  // With mu_ held: Item's report is at its target.
  void NoteFiled(const TItem& Item);
  // What the proof of Item's recorded script start says (waiting at most
  // Wait for its lock), told in Found: started (Item is done), never
  // started (Item waits for its script: Filed) or undecided (Item is kept
  // as failed until the user retries it, with a reason that begins with
  // Circumstance). Item's proof is no longer its own after.
  TStart DecideStart(TItem& Item, std::chrono::milliseconds Wait, const std::string& Circumstance,
                     TLoadResult& Found);
  // With io_ and mu_ held: the host has the answer to the remembered
  // request at Index; it is forgotten, with an A record.
  void ForgetRemembered(std::size_t Index);
  template <typename Step>
  bool WithItem(std::uint64_t Ticket, Step step);

  // io_ guards the journal file and is taken before mu_, which guards the
  // lists; the worker's reads and Placed (which writes nothing) take mu_
  // alone, so they never wait for the disk.
  mutable std::mutex io_;
  mutable std::mutex mu_;
  TItems queue_;   // waiting, oldest first
  TItems held_;    // out of the queue, in the journal: being filed, or waiting to run their script
  TItems failed_;  // failed, kept for a retry
  // Requests done whose taking the host may not have heard of, oldest
  // first (at most kRememberedMost): the host may offer them again. Each
  // keeps its ticket and its request line in the journal.
  TItems remembered_;
  // The new files of copies named by T records: the ticket of their
  // request (0: one that has left the journal) and the path.
  std::vector<std::pair<std::uint64_t, std::string>> partials_;
  // Each target's report, from the newest request that filed one there
  // (its ticket): kept while a request taken before it is in the journal.
  // Tickets follow the order in which requests were taken.
  std::map<std::string, std::uint64_t> lastFiled_;
  // Proof files to remove once the journal on disk no longer names them.
  std::vector<std::string> settledProofs_;
  std::atomic<std::uint64_t> syncs_{0};
  std::uint64_t lastAppended_ = 0;  // the ticket of the request last appended
  std::uint64_t nextTicket_ = 1;
  std::uint64_t lines_ = 0;  // request lines in the journal
  std::string journal_;
  int fd_ = -1;
  std::uint64_t size_ = 0;  // bytes in the journal
  bool unsynced_ = false;   // records written since the last flush
  // Nothing was written since the journal was last rewritten or emptied, so
  // it holds only what a rewrite would write.
  bool compact_ = false;
  std::function<void(std::size_t)> callback_;
  // Guards the append listener, held while it runs.
  std::mutex listenerMu_;
  std::function<void()> appendListener_;
  TFilingShare filing_;
};
