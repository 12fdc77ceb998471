#pragma once

// Advisory locks on open files and the identity of a file behind a name.
//
// The locks are flock(2) locks taken without waiting: an exclusive lock keeps
// out every other holder of a lock on the same file, a shared lock only the
// exclusive ones. They bind the suite's own editors and programs that take
// conflicting locks; other programs may still read and write the file.

#include <sys/types.h>

#include <string>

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
