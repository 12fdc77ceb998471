#pragma once

// Advisory locks on open files and the identity of a file behind a name.
//
// The locks are flock(2) locks taken without waiting: an exclusive lock keeps
// out every other holder of a lock on the same file, a shared lock only the
// exclusive ones. They bind the suite's own editors and programs that take
// conflicting locks; other programs may still read and write the file.

#include <sys/types.h>

#include <cstdint>
#include <string>

struct stat;

enum TLockResult { lrLocked, lrInUse, lrFailed };

// Locks the open file `fd` (exclusive or shared) without waiting. lrInUse
// when another open file holds a conflicting lock.
TLockResult LockOpenFile(int fd, bool exclusive);

// True when the file at `path` exists and another open file holds an
// exclusive lock on it.
bool LockedExclusively(const std::string& path);

// True when `path` names the file with this device and inode (through any
// spelling, symbolic or hard link).
bool IsSameFile(const std::string& path, dev_t device, ino_t inode);

// The file a name stands for after every symbolic link is followed; the name
// itself when it does not exist (or is no link).
std::string ResolveSymlinks(const std::string& path);

// A file as it was when it was read or written: which file it was (device
// and inode), its size and its modification time. Another program's change
// of the file, in place or by putting another file in its place, makes the
// stamp of its name differ.
struct TFileStamp {
  dev_t Device = 0;
  ino_t Inode = 0;
  std::int64_t Size = -1;  // -1: no file
  std::int64_t ModifiedNs = 0;

  bool Known() const { return Size >= 0; }
  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

// The stamp of an open or just-examined file.
TFileStamp StampOf(const struct stat& st);
// The stamp of the file at `path` now (symbolic links followed); unknown
// when there is none.
TFileStamp StampOfPath(const std::string& path);
