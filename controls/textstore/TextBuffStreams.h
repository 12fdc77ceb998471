#pragma once

// The byte sources under the text store: a regular file read in place with
// pread through a descriptor that stays open, and a block of memory that
// grows as text is written into it.

#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Stream failures. ESourceChanged is raised when a file changed under an
// open text: the owner shows its message and closes or reloads the text.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class ESourceChanged : public EReadError {
 public:
  using EReadError::EReadError;
};

// A random-access byte stream. Reads and writes name their position; the
// sequential Write appends at Position.
class TStream {
 public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  virtual std::int64_t Size() const = 0;
  // Copies up to `count` bytes from `pos`; returns the number copied, fewer
  // only where the stream ends.
  virtual std::int64_t ReadAt(void* buffer, std::int64_t count, std::int64_t pos) = 0;
  // Writes `count` bytes at `pos`; EWriteError for a stream that cannot be
  // written.
  virtual void WriteAt(const void* buffer, std::int64_t count, std::int64_t pos);

  // Writes at Position and moves it past the bytes.
  void Write(const void* buffer, std::int64_t count);

  std::int64_t Position = 0;
};

// A regular file opened for reading. Folders, FIFOs, sockets and devices are
// refused. The size is the one the file had when it was opened; a read from
// the file that finds it with another size or modification time, or that
// comes back short, raises ESourceChanged instead of returning bytes that are
// no longer the text.
//
// Small reads (the text's window) are served from a cache of 256 KiB, filled
// by one read of the file; what it holds was checked when it was filled.
// Large reads go to the file directly.
class TFileStream : public TStream {
 public:
  // EFOpenError when the file cannot be opened or is not a regular file.
  explicit TFileStream(const std::string& fileName);
  ~TFileStream() override;

  std::int64_t Size() const override { return size_; }
  std::int64_t ReadAt(void* buffer, std::int64_t count, std::int64_t pos) override;

  const std::string& FileName() const { return fileName_; }
  // The open file took another name (the owner renamed it).
  void Renamed(const std::string& fileName) { fileName_ = fileName; }
  int Handle() const { return fd_; }
  // What fstat said when the file was opened (device, inode, size, times).
  const struct stat& Opened() const { return opened_; }
  // True while the open file keeps the size and modification time it had
  // when it was opened.
  bool Unchanged() const;
  // ESourceChanged unless Unchanged().
  void CheckUnchanged() const;
  // The file changed in place and is read as it is now: what fstat says
  // now is what it was opened with, and the size shrinks to what is left of
  // it.
  void AcceptChange();

 private:
  [[noreturn]] void ThrowChanged() const;
  // Checks the file, then reads count bytes at pos (inside the size).
  void ReadChecked(char* buffer, std::int64_t count, std::int64_t pos);

  std::string fileName_;
  int fd_ = -1;
  std::int64_t size_ = 0;
  struct stat opened_ {};
  std::vector<char> cache_;
  std::int64_t cacheStart_ = -1;
  std::int64_t cacheCount_ = 0;
};

// Bytes in memory. Writing past the end grows it (a gap reads as zeros).
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string_view bytes) : data_(bytes.begin(), bytes.end()) {}

  std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }
  std::int64_t ReadAt(void* buffer, std::int64_t count, std::int64_t pos) override;
  void WriteAt(const void* buffer, std::int64_t count, std::int64_t pos) override;

  // Drops the bytes and gives their memory back.
  void Clear();
  const char* Memory() const { return data_.data(); }

 private:
  std::vector<char> data_;
};
