#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "platform/WholeFile.h"

namespace {

// Size of the new file from which it is flushed to disk while it is written.
constexpr unsigned long long kFlushBehindFrom = 64ull << 20;
// Most bytes copied by one kernel call, so that the background flush hears
// of the copy as it goes.
constexpr long long kKernelCopyStep = 32ll << 20;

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

// Count random letters and digits.
std::string RandomLetters(int Count) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  for (int i = 0; i < Count; ++i) text += kChars[random() % (sizeof kChars - 1)];
  return text;
}

// A new name beside `target`: a dot, the target's name and six random
// characters.
std::string HiddenSiblingName(const std::string& target) {
  return FolderOf(target) + "." + BaseName(target) + "." + RandomLetters(6);
}

// The mark of a partial file's name (NewPartialName) and its random letters.
constexpr std::string_view kPartialMark = ".part-";
constexpr int kPartialLetters = 12;

// The mode that content replacing a regular file at `target` keeps: the
// file's permission bits only. Setuid, setgid and sticky belonged to the
// file that is replaced, not to the bytes that take its place. The name
// itself is looked at, not what a link there points at: a link (or
// anything else that is not a regular file) is replaced by a new file, and
// so is nothing here (no value). Only the bits of `mask` are kept.
std::optional<mode_t> ReplacedFileMode(const std::string& target, mode_t mask) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mode & 0777 & mask;
}

// Opens a new file beside `target` whose name starts with a dot and the
// target's name (`given`, when not empty: that name, which must not exist);
// -1 on failure. A new file is created with 0666 (0777 for a program) so
// that the umask gives a new document its usual mode without changing the
// process umask (which other threads may depend on meanwhile); a file
// replacing a regular file is created private and then given that file's
// permission bits before any content is written. Either way only the bits
// of `mask` are given.
int OpenSibling(const std::string& target, std::string& name, bool program, const std::string& given, mode_t mask) {
  const std::optional<mode_t> kept = ReplacedFileMode(target, mask);
  const mode_t created = (program ? 0777 : 0666) & mask;
  if (!given.empty()) {
    name = given;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kept ? 0600 : created);
    if (fd < 0) return -1;
    if (kept && ::fchmod(fd, *kept) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = error;
      return -1;
    }
    return fd;
  }
  if (kept) {
    std::string pattern = FolderOf(target) + "." + BaseName(target) + ".XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    name = pattern;
    if (::fchmod(fd, *kept) != 0) {
      ::close(fd);
      ::unlink(name.c_str());
      return -1;
    }
    return fd;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = HiddenSiblingName(target);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, created);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    return fd;
  }
  return -1;
}

// Opens the regular file `source` for reading without waiting on it: a
// named pipe or a device put at its name is refused (errno EINVAL, EISDIR
// for a folder) instead of holding the caller. -1 on failure.
int OpenSource(const std::string& source) {
  int error = 0;
  std::size_t size = 0;
  const int fd = OpenRegularFile(source, error, size);
  if (fd < 0) errno = error;
  return fd;
}

bool CopyInto(const std::string& source, TAtomicFileWriter& out, const std::function<bool()>& cancelled = {}) {
  int in = OpenSource(source);
  if (in < 0) return false;
  std::string buf(1 << 20, '\0');
  bool ok = true;
  for (;;) {
    if (cancelled && cancelled()) {
      ::close(in);
      errno = ECANCELED;
      return false;
    }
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

unsigned NewFileMode(bool Program) {
  const unsigned full = Program ? 0777u : 0666u;
  // Linux reports the umask in /proc/self/status ("Umask:\t0022"); reading it
  // there leaves the umask alone.
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return full & ~mask & 07777u;
  }
  // Without /proc: umask() is the only way to read it, and sets it; the
  // lock keeps two such readers of this program from crossing.
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return full & ~static_cast<unsigned>(mask) & 07777u;
}

std::string NewPartialName(const std::string& target) {
  const std::string folder = FolderOf(target);
  const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t room = static_cast<std::size_t>(most > 0 ? most : 255);
  const std::size_t fixed = 1 + kPartialMark.size() + kPartialLetters;
  std::string base = BaseName(target);
  if (base.size() + fixed > room) {
    // Cut where a character starts, so that the name stays UTF-8.
    std::size_t cut = room > fixed ? room - fixed : 0;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  return folder + "." + base + std::string(kPartialMark) + RandomLetters(kPartialLetters);
}

bool IsPartialName(const std::string& path) {
  const std::string name = BaseName(path);
  const std::size_t tail = kPartialMark.size() + kPartialLetters;
  if (name.size() < 1 + tail || name[0] != '.' || name.compare(name.size() - tail, kPartialMark.size(), kPartialMark) != 0)
    return false;
  return std::all_of(name.end() - kPartialLetters, name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool MoveFileOver(const std::string& source, const std::string& target, bool flush, const TPartialFile& partial,
                  unsigned modeMask) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat before;
  if (::fstat(fd, &before) != 0) {
    ::close(fd);
    return false;
  }
  // A replaced regular file keeps its permission bits; anything else gets a
  // new file's mode, not the private mode of the temporary file it was
  // written in. The source gets its own mode back if the move fails.
  const mode_t mode = ReplacedFileMode(target, modeMask).value_or(NewFileMode() & modeMask);
  ::fchmod(fd, mode);
  const auto fail = [&] {
    const int error = errno;
    ::fchmod(fd, before.st_mode & 07777);
    ::close(fd);
    errno = error;
    return false;
  };
  // The content reaches the disk before the name does.
  if (flush && ::fsync(fd) != 0) return fail();
  if (::rename(source.c_str(), target.c_str()) != 0) {
    if (errno != EXDEV) return fail();
    // Another file system: copy beside the target first, then rename there.
    if (partial.Announce && !partial.Announce()) return fail();
    TAtomicFileWriter out;
    out.SetModeMask(modeMask);
    if (!(out.Open(target, false, partial.Name) && CopyInto(source, out, partial.Cancelled) && out.Commit())) {
      const int error = errno;
      out.Abandon();
      errno = error;
      return fail();
    }
    ::unlink(source.c_str());
  }
  ::close(fd);
  return true;
}

// Flushes the file to disk (fdatasync) on its own thread whenever bytes were
// written since its last flush, until stopped. The disk then takes the new
// file while the writer still fills it, and the writer's final flush only
// has the rest to do. A flush error is kept: the kernel reports a write
// error to one flush only, so the final flush alone might not see it.
class TAtomicFileWriter::TFlusher {
 public:
  explicit TFlusher(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~TFlusher() { Stop(); }

  void Wrote() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++written_;
    }
    wake_.notify_one();
  }

  // Waits for a flush under way; the error of any failed flush, else 0.
  int Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    return error_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || written_ != flushed_; });
      if (stop_ || error_ != 0) return;
      flushed_ = written_;
      lock.unlock();
      const int error = ::fdatasync(fd_) == 0 ? 0 : errno;
      lock.lock();
      if (error != 0) error_ = error;
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  unsigned long long written_ = 0, flushed_ = 0;
  bool stop_ = false;
  int error_ = 0;
  std::thread thread_;  // last: starts once the members above are ready
};

TAtomicFileWriter::TAtomicFileWriter() = default;

TAtomicFileWriter::~TAtomicFileWriter() { Abandon(); }

void TAtomicFileWriter::Wrote() {
  if (!flushToDisk_ || size_ < kFlushBehindFrom) return;
  if (!flusher_) {
    try {
      flusher_ = std::make_unique<TFlusher>(fd_);
    } catch (const std::system_error&) {
      return;  // no thread to spare: the final flush does it all
    }
  }
  flusher_->Wrote();
}

bool TAtomicFileWriter::StopFlusher() {
  if (!flusher_) return true;
  const int error = flusher_->Stop();
  flusher_.reset();
  if (error != 0) errno = error;
  return error == 0;
}

bool TAtomicFileWriter::WriteFileContent(const std::string& source) { return CopyInto(source, *this); }

bool TAtomicFileWriter::Open(const std::string& path, bool Program, const std::string& TempName) {
  Abandon();
  failed_ = false;
  finished_ = false;
  size_ = 0;
  target_ = path;
  if (path.empty()) return false;
  fd_ = OpenSibling(path, temp_, Program, TempName, modeMask_);
  return fd_ >= 0;
}

bool TAtomicFileWriter::Flush() {
  if (fd_ < 0) failed_ = true;
  if (!failed_ && !buffer_.empty()) {
    if (WriteAll(fd_, buffer_.data(), buffer_.size()))
      Wrote();
    else
      failed_ = true;
  }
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
    if (!failed_) Wrote();
    return !failed_;
  }
  buffer_.append(bytes);
  return true;
}

bool TAtomicFileWriter::CopyFrom(int fd, long long offset, long long length) {
  if (!Flush()) return false;
  bool kernel = true;
  std::string buf;
  while (length > 0) {
    ssize_t n = -1;
    if (kernel) {
      off_t from = static_cast<off_t>(offset);
      n = ::copy_file_range(fd, &from, fd_, nullptr, static_cast<std::size_t>(std::min(length, kKernelCopyStep)), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
        kernel = false;
        continue;
      }
    } else {
      if (buf.empty()) buf.resize(1 << 20);
      n = ::pread(fd, buf.data(), static_cast<std::size_t>(std::min<long long>(length, 1 << 20)),
                  static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n > 0 && !WriteAll(fd_, buf.data(), static_cast<std::size_t>(n))) n = -1;
    }
    if (n <= 0) {
      failed_ = true;  // an error, or the file ended early
      return false;
    }
    offset += n;
    length -= n;
    size_ += static_cast<unsigned long long>(n);
    Wrote();
  }
  return true;
}

bool TAtomicFileWriter::Finish() {
  if (finished_) return true;
  if (fd_ < 0) return false;
  bool ok = Flush() && StopFlusher() && (!flushToDisk_ || ::fsync(fd_) == 0);
  StopFlusher();
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  std::string().swap(buffer_);
  if (!ok) {
    ::unlink(temp_.c_str());
    return false;
  }
  finished_ = true;
  return true;
}

bool TAtomicFileWriter::Commit() {
  if (!Finish()) return false;
  finished_ = false;
  if (RenameWithRetry(temp_, target_)) return true;
  ::unlink(temp_.c_str());
  return false;
}

void TAtomicFileWriter::Abandon() {
  if (finished_) {
    finished_ = false;
    ::unlink(temp_.c_str());
    return;
  }
  if (fd_ < 0) return;
  StopFlusher();
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  std::string().swap(buffer_);
}

bool CopyFileInto(const std::string& source, int fd, long long skip) {
  const int in = OpenSource(source);
  if (in < 0) return false;
  bool ok = skip <= 0 || ::lseek(in, static_cast<off_t>(skip), SEEK_SET) >= 0;
  std::string buffer(1 << 20, '\0');
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = WriteAll(fd, buffer.data(), static_cast<std::size_t>(n));
  }
  const int error = errno;
  ::close(in);
  if (!ok) errno = error ? error : EIO;
  return ok;
}

bool RenameWithRetry(const std::string& from, const std::string& to, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // A missing source or a refused folder will not come right by waiting.
    if (errno == ENOENT || errno == EACCES || errno == EPERM || errno == EXDEV || errno == EISDIR ||
        errno == ENOTDIR || errno == EROFS)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool TBackupFile::Prepare(const std::string& file, const std::string& backup) {
  Abandon();
  backup_ = backup;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = HiddenSiblingName(backup);
    if (::link(file.c_str(), temp_.c_str()) == 0) {
      linked_ = true;
      return true;
    }
    if (errno == EEXIST) continue;
    // No hard links here (or another file system): a copy instead.
    if (errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP && errno != EMLINK) break;
    temp_.clear();
    return copy_.Open(backup) && CopyInto(file, copy_) && copy_.Finish();
  }
  temp_.clear();
  return false;
}

bool TBackupFile::Commit() {
  if (linked_) {
    linked_ = false;
    if (RenameWithRetry(temp_, backup_)) return true;
    ::unlink(temp_.c_str());
    return false;
  }
  return copy_.Commit();
}

void TBackupFile::Abandon() {
  if (linked_) ::unlink(temp_.c_str());
  linked_ = false;
  copy_.Abandon();
}
