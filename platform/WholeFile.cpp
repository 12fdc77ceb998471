#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// O_NONBLOCK keeps the open of a FIFO and the reads of a special file from
// blocking; the file opened must be a regular one.
int OpenRegularFile(const std::string& path, int& error, std::size_t& size) {
  size = 0;
  error = 0;
  if (path.empty()) {
    error = ENOENT;
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  size = static_cast<std::size_t>(st.st_size);
  return fd;
}

std::string NonRegularFileKind(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  return "a special file";
}

namespace {

// Reads from `fd` until the end or `limit` bytes; the errno of a failure
// (EAGAIN: nothing to read yet), else 0. `expected` is the file's size when
// it was opened: that much is read straight into `bytes`, and only what a
// file holds beyond it (one that grew since, or one that tells no size, as
// the files of /proc) comes through a small piece buffer. So a file of a
// few bytes takes a few bytes, never a zero-filled block.
int ReadUpTo(int fd, std::size_t limit, std::size_t expected, std::string& bytes) {
  const std::size_t first = std::min(limit, expected);
  while (bytes.size() < first) {
    const std::size_t at = bytes.size();
    bytes.resize(first);
    const ssize_t n = ::read(fd, bytes.data() + at, first - at);
    if (n < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (n <= 0) {
      const int error = n < 0 ? errno : 0;
      bytes.resize(at);
      return error;
    }
    bytes.resize(at + static_cast<std::size_t>(n));
  }
  char piece[16 * 1024];
  while (bytes.size() < limit) {
    const std::size_t want = std::min(limit - bytes.size(), sizeof piece);
    const ssize_t n = ::read(fd, piece, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : 0;
    bytes.append(piece, static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

int ReadFileHead(const std::string& path, std::size_t limit, std::string& bytes) {
  bytes.clear();
  int error = 0;
  std::size_t size = 0;
  const int fd = OpenRegularFile(path, error, size);
  if (fd < 0) return error;
  error = ReadUpTo(fd, limit, size, bytes);
  ::close(fd);
  return error;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  int error = 0;
  std::size_t size = 0;
  const int fd = OpenRegularFile(path, error, size);
  if (fd < 0) return false;
  bytes.reserve(size);
  error = ReadUpTo(fd, static_cast<std::size_t>(-1), size, bytes);
  ::close(fd);
  if (error != 0) bytes.clear();
  return error == 0;
}
