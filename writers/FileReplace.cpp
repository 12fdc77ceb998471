#include "writers/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/TempFiles.h"

namespace {

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A new empty file beside `target` whose name starts with a dot and the
// target's name; empty on failure.
std::string MakeSibling(const std::string& target) {
  return MakeTempFile("." + BaseName(target) + ".", FolderOf(target));
}

// Gives `fd` the permission bits of `target` when it exists.
void KeepMode(int fd, const std::string& target) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
}

bool CopyInto(const std::string& source, int out) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::vector<char> buf(1 << 20);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, buf.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  return ok;
}

// Fills a new file beside `target` through `fill` and renames it over
// `target`; on failure the new file is removed and `target` stays as it was.
template <typename Fill>
bool ReplaceThroughSibling(const std::string& target, Fill fill) {
  std::string tmp = MakeSibling(target);
  if (tmp.empty()) return false;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = fd >= 0;
  if (ok) {
    KeepMode(fd, target);
    ok = fill(fd);
    ok = (::close(fd) == 0) && ok;
  }
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  return ReplaceThroughSibling(path, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

bool MoveFileOver(const std::string& source, const std::string& target) {
  {
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    KeepMode(fd, target);
    ::close(fd);
  }
  if (::rename(source.c_str(), target.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // Another file system: copy beside the target first, then rename there.
  if (!ReplaceThroughSibling(target, [&](int fd) { return CopyInto(source, fd); })) return false;
  ::unlink(source.c_str());
  return true;
}
