/*
 * Thin wrappers over flock, stat and realpath. Lock attempts never wait, and they retry when a
 * signal interrupts them. LockedExclusively detects another holder's exclusive lock by failing to
 * get a shared one on a fresh descriptor. Stamps combine device, inode, size and nanosecond
 * modification time, so a rewrite or a replacement of the file shows up as a difference.
 */
#include "platform/FileLocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

TLockResult LockOpenFile(int fd, bool exclusive) {
  for (;;) {
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return lrLocked;
    if (errno == EINTR) continue;
    // EWOULDBLOCK means a conflicting lock is held; any other errno is reported as lrFailed.
    return errno == EWOULDBLOCK ? lrInUse : lrFailed;
  }
}

bool LockedExclusively(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  // A shared lock is refused only when an exclusive lock is held. lrFailed also counts as not
  // held.
  const bool held = LockOpenFile(fd, false) == lrInUse;
  ::close(fd);  // drops the probe's own lock
  return held;
}

bool IsSameFile(const std::string& path, dev_t device, ino_t inode) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

std::string ResolveSymlinks(const std::string& path) {
  struct stat st {};
  // A broken link comes back unchanged, because realpath fails on it.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

TFileStamp StampOf(const struct stat& st) {
  TFileStamp stamp;
  stamp.Device = st.st_dev;
  stamp.Inode = st.st_ino;
  stamp.Size = static_cast<std::int64_t>(st.st_size);
  // Nanoseconds since the epoch: 5 s and 250 ns give 5000000250.
  stamp.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

TFileStamp StampOfPath(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return StampOf(st);
}
