#pragma once

// PendingRequestMap: the monitor's download requests waiting for the worker,
// oldest first. The session's thread appends what the host pushed; the
// worker reads the oldest requests (Head, At), removes each from the head
// once it is done and looks again, so a request appended meanwhile is
// worked once, in its turn.
//
// The queue keeps the size budget of the text it stands for: every request
// followed by a carriage return and line feed, the whole ended by a NUL, in
// 4,096 bytes. A request of n characters fits while t + n + 3 <= 4096,
// where t is the length of that text now.
//
// With a journal file every change is written to it before the call
// returns, so a request that the host was told was taken survives a crash
// or a restart: the file holds the same text (each request and CR LF),
// preceded by the requests already filed whose files may not be on disk
// yet, and is replaced whole on each change; it is created readable by the
// user alone. Load reads it back at start.
//
// All members may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TPendingRequestMap {
 public:
  static constexpr std::size_t kMaxSize = 4096;

  // JournalPath empty: the queue lives in memory only.
  explicit TPendingRequestMap(std::string JournalPath = {});

  // Called with the new count after every change, on the thread that made
  // it, after the queue's lock is released.
  void SetCountCallback(std::function<void(std::size_t)> Callback);

  // The length of the queue's text (each request with its line end).
  std::size_t TextLength() const;
  // Whether a request of Length characters fits: TextLength() + Length + 3
  // <= kMaxSize.
  bool Fits(std::size_t Length) const;

  enum class TAppend { Queued, Full, JournalFailed };
  // Appends Request when it fits and, with a journal, once the journal holds
  // it. Full and JournalFailed leave the queue as it was.
  TAppend Append(const std::string& Request);

  // The oldest request; false when the queue is empty.
  bool Head(std::string& Request) const;
  // The request Index places after the oldest (0: the oldest); false when
  // the queue is not that long.
  bool At(std::size_t Index, std::string& Request) const;
  // Removes the oldest request (nothing when empty). False when the journal
  // could not be rewritten (the request is then worked again after a
  // restart).
  bool RemoveHead();
  // Removes the oldest request now and leaves it in the journal until the
  // journal is next written (by Append or SyncJournal): the worker calls it
  // once the request's file is safely on disk, so that it does not wait for
  // a journal write of its own per request. Should the program end before
  // then, the request is worked again after a restart; it is never lost.
  void RemoveHeadLater();
  // Removes the oldest request once its file is in its folder but perhaps
  // not on disk yet: it leaves the queue (and the budget) at once and stays
  // in the journal, ahead of the waiting requests, until ForgetFiled drops
  // it, so that a crash before its file reaches the disk works it again.
  // Returns the request's ticket for ForgetFiled (0 when the queue is
  // empty).
  std::uint64_t RemoveHeadFiled();
  // Drops the filed requests of Tickets from the journal with its next
  // write (by Append or SyncJournal), now that their files are on disk.
  void ForgetFiled(const std::vector<std::uint64_t>& Tickets);
  // Writes the journal when a removal is not in it yet. False when it could
  // not be written.
  bool SyncJournal();

  std::size_t Count() const;
  bool Empty() const { return Count() == 0; }
  std::vector<std::string> Requests() const;

  // What Load found in the journal.
  struct TLoadResult {
    bool Read = false;                 // the journal existed and was read
    bool Unreadable = false;           // it exists but is no file of ours, or cannot be read
    std::size_t Loaded = 0;            // requests queued from it
    std::vector<std::string> Dropped;  // lines that are no request, or did not fit
  };
  // Replaces the queue by the journal's requests. Each line must pass
  // IsValid; lines that do not are dropped and the journal rewritten
  // without them. Every request is kept, even past the budget (the journal
  // also holds requests filed just before a crash): the queue then takes
  // no new request until the worker has brought it within the budget.
  TLoadResult Load(const std::function<bool(const std::string&)>& IsValid);

  const std::string& JournalPath() const { return journal_; }

 private:
  std::string TextLocked() const;
  bool WriteJournalLocked();
  std::size_t TextLengthLocked() const;
  void Notify(std::size_t Count);

  mutable std::mutex mu_;
  std::deque<std::string> queue_;
  // Requests filed but kept in the journal, with their tickets, oldest
  // first.
  std::deque<std::pair<std::uint64_t, std::string>> filed_;
  std::uint64_t nextTicket_ = 1;
  std::string journal_;
  bool stale_ = false;  // the journal still holds removed requests
  std::function<void(std::size_t)> callback_;
};
