/*
 * Owns descriptors and flushes them by file system. Flush learns each file's device with fstat and
 * calls syncfs once per device. Only when that fails does it fsync each file of that device. It
 * then returns the tickets of the files confirmed on disk.
 */
#include "platform/FlushBatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

TOpenFile& TOpenFile::operator=(TOpenFile&& Other) noexcept {
  if (this != &Other) {
    if (fd_ >= 0) ::close(fd_);
    // Other is left not open, so only one owner ever closes the descriptor.
    fd_ = std::exchange(Other.fd_, -1);
  }
  return *this;
}

TOpenFile::~TOpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

TOpenFile TOpenFile::ForReading(const std::string& Path) {
  return TOpenFile(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

void TFlushBatch::Add(TOpenFile File, std::uint64_t Ticket) {
  // A file that failed to open is dropped, and its ticket never comes back from Flush.
  if (File.IsOpen()) files_.push_back({std::move(File), Ticket});
}

std::vector<std::uint64_t> TFlushBatch::Flush(std::string& Error) {
  Error.clear();
  std::vector<TEntry> files = std::move(files_);
  // A moved-from vector's contents are unspecified, so it is cleared to leave the batch empty even
  // if the flush fails.
  files_.clear();
  const std::size_t n = files.size();
  // Which file system holds each file; a file that cannot be looked at is
  // flushed on its own.
  std::vector<dev_t> device(n);
  std::vector<bool> known(n), onDisk(n), tried(n);
  for (std::size_t i = 0; i < n; ++i) {
    struct stat st;
    known[i] = ::fstat(files[i].File.Fd(), &st) == 0;
    if (known[i]) device[i] = st.st_dev;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (tried[i]) continue;
    const bool whole = known[i] && ::syncfs(files[i].File.Fd()) == 0;
    for (std::size_t j = i; j < n; ++j) {
      // A file that fstat could not read joins no group. whole is false for it, so it gets its own
      // fsync, and no other file is grouped with it.
      if (tried[j] || (j != i && (!known[i] || !known[j] || device[j] != device[i]))) continue;
      tried[j] = true;
      onDisk[j] = whole || ::fsync(files[j].File.Fd()) == 0;
      // Each failing file adds its errno text, separated by "; ".
      if (!onDisk[j]) Error += (Error.empty() ? "" : "; ") + std::string(std::strerror(errno));
    }
  }
  std::vector<std::uint64_t> tickets;
  for (std::size_t i = 0; i < n; ++i)
    if (onDisk[i]) tickets.push_back(files[i].Ticket);
  return tickets;
}
