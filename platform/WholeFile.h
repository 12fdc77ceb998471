#pragma once

// Reading a file into memory, never waiting on it: only a regular file is
// read, and it is opened without blocking, so that a FIFO, a device or a
// special file whose read would wait (/proc/kmsg) is refused at once
// instead of holding the caller (often a dialog on the window thread).

#include <cstddef>
#include <string>

// Opens the regular file `path` for reading without waiting (O_NONBLOCK: a
// read that would wait fails with EAGAIN instead). Returns the descriptor
// and the file's size now, or -1 with the errno in `error` (EINVAL for a
// file that is not regular, EISDIR for a folder).
int OpenRegularFile(const std::string& path, int& error, std::size_t& size);

// What stands at `path` when it is something other than a regular file, so
// that a save neither reads from it nor puts a file in its place: "a
// folder", "a named pipe", "a socket", "a character device", "a block
// device" (a link is followed). Empty when `path` is a regular file or
// nothing is there (a new file may be made), and when it cannot be looked
// at (the save itself then says why).
std::string NonRegularFileKind(const std::string& path);

// Reads the regular file `path` whole into `bytes`; false when it cannot be
// read at once (missing, a folder or other non-regular file, no rights,
// nothing to read yet, a read error), with `bytes` then empty.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Reads at most `limit` bytes from the start of the regular file `path`
// into `bytes`. 0 when read (fewer bytes at the end of the file), else the
// errno of the failure (EINVAL for a file that is not regular, EAGAIN for
// one with nothing to read yet); `bytes` then holds what was read before it.
int ReadFileHead(const std::string& path, std::size_t limit, std::string& bytes);
