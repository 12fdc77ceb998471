#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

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

// Opens a new file beside `target` whose name starts with a dot and the
// target's name; -1 on failure. The file is created with 0666 so that the
// umask gives a new document its usual mode without changing the process
// umask (which other threads may depend on meanwhile); when `target` exists
// the file is created private and then given the target's mode before any
// content is written.
int OpenSibling(const std::string& target, std::string& name) {
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = FolderOf(target) + "." + BaseName(target) + ".";
    for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
      ::close(fd);
      ::unlink(name.c_str());
      return -1;
    }
    return fd;
  }
  return -1;
}

bool CopyInto(const std::string& source, TAtomicFileWriter& out) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string buf(1 << 20, '\0');
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!out.Write(std::string_view(buf.data(), static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  return ok;
}

// Fills a new file beside `target` through `fill`, flushes it to disk and
// renames it over `target`; on failure the new file is removed and `target`
// stays as it was.
template <typename Fill>
bool ReplaceThroughSibling(const std::string& target, Fill fill) {
  TAtomicFileWriter out;
  return out.Open(target) && fill(out) && out.Commit();
}

}  // namespace

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  return ReplaceThroughSibling(path, [&](TAtomicFileWriter& out) { return out.Write(bytes); });
}

bool WriteFileAtomically(const std::string& path, const std::vector<std::string_view>& parts) {
  return ReplaceThroughSibling(path, [&](TAtomicFileWriter& out) {
    for (std::string_view part : parts)
      if (!out.Write(part)) return false;
    return true;
  });
}

bool MoveFileOver(const std::string& source, const std::string& target, bool flush) {
  {
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    // The content reaches the disk before the name does.
    const bool synced = !flush || ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) return false;
  }
  if (::rename(source.c_str(), target.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  // Another file system: copy beside the target first, then rename there.
  if (!ReplaceThroughSibling(target, [&](TAtomicFileWriter& out) { return CopyInto(source, out); })) return false;
  ::unlink(source.c_str());
  return true;
}

bool TAtomicFileWriter::WriteFileContent(const std::string& source) { return CopyInto(source, *this); }

bool TAtomicFileWriter::Open(const std::string& path) {
  Abandon();
  failed_ = false;
  size_ = 0;
  target_ = path;
  if (path.empty()) return false;
  fd_ = OpenSibling(path, temp_);
  return fd_ >= 0;
}

bool TAtomicFileWriter::Flush() {
  if (fd_ < 0) failed_ = true;
  if (!failed_ && !buffer_.empty() && !WriteAll(fd_, buffer_.data(), buffer_.size())) failed_ = true;
  buffer_.clear();
  return !failed_;
}

bool TAtomicFileWriter::Write(std::string_view bytes) {
  constexpr std::size_t kBuffer = 1 << 20;
  if (fd_ < 0) failed_ = true;
  if (failed_) return false;
  size_ += bytes.size();
  if (buffer_.size() + bytes.size() <= kBuffer) {
    if (buffer_.capacity() < kBuffer) buffer_.reserve(kBuffer);
    buffer_.append(bytes);
    return true;
  }
  if (!Flush()) return false;
  if (bytes.size() >= kBuffer) {
    if (!WriteAll(fd_, bytes.data(), bytes.size())) failed_ = true;
    return !failed_;
  }
  buffer_.append(bytes);
  return true;
}

bool TAtomicFileWriter::Commit() {
  if (fd_ < 0) return false;
  bool ok = Flush() && ::fsync(fd_) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok) ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) ::unlink(temp_.c_str());
  std::string().swap(buffer_);
  return ok;
}

void TAtomicFileWriter::Abandon() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  std::string().swap(buffer_);
}
