#pragma once

// Files put in place without a flush of their own and flushed to disk
// together later: one flush of each file system that holds them costs the
// disk one write of its cache, where a flush per file costs one each.
//
// A file is added open (TOpenFile, opened before it is moved), so that a
// rename or removal after it does not change which file is flushed. Flush
// flushes each file system holding added files once (syncfs); where that
// fails (it also reports write errors of other files on that file system)
// each of its files is flushed on its own, and only those that fail are
// reported. Callers keep whatever a crash must not lose (a journal entry)
// until Flush says the file is on disk.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// An open file descriptor, closed when it goes.
class TOpenFile {
 public:
  TOpenFile() = default;
  explicit TOpenFile(int Fd) : fd_(Fd) {}
  TOpenFile(TOpenFile&& Other) noexcept : fd_(Other.fd_) { Other.fd_ = -1; }
  TOpenFile& operator=(TOpenFile&& Other) noexcept;
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;
  ~TOpenFile();

  // Opens Path for reading (not following a link at its name); not open on
  // failure.
  static TOpenFile ForReading(const std::string& Path);
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it; not open after.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

class TFlushBatch {
 public:
  // Adds an open file with the caller's ticket for it.
  void Add(TOpenFile File, std::uint64_t Ticket);
  std::size_t Size() const { return files_.size(); }

  // Flushes every file added since the last Flush and empties the batch.
  // Returns the tickets of the files now on disk, in the order they were
  // added; Error names the others (empty when there are none).
  std::vector<std::uint64_t> Flush(std::string& Error);

 private:
  struct TEntry {
    TOpenFile File;
    std::uint64_t Ticket;
  };
  std::vector<TEntry> files_;
};
