/*
 * Holds the byte sources the text store reads from: a base stream whose WriteAt refuses to write,
 * a read-only regular-file stream, and a growable memory stream. The file stream records fstat at
 * open. Every read that reaches the file first compares the current fstat with that record, and
 * throws ESourceChanged on a difference or a short read. Small reads go through a 256 KiB cache
 * that is filled by one checked read, so bytes served from it were checked when they were loaded.
 * AcceptChange adopts the file's new state and empties the cache.
 */
#include "controls/textstore/TextBuffStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

void TStream::WriteAt(const void*, std::int64_t, std::int64_t) { throw EWriteError("Stream write error"); }

void TStream::Write(const void* buffer, std::int64_t count) {
  // WriteAt runs before Position moves, so a WriteAt that throws, like the base one, leaves
  // Position where it was.
  WriteAt(buffer, count, Position);
  Position += count;
}

namespace {

std::string OpenFailure(const std::string& fileName, const char* reason) {
  return "Cannot open file \"" + fileName + "\". " + reason;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName) : fileName_(fileName) {
  // A FIFO or a device is refused before it is opened: opening one can block
  // or have effects of its own.
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) throw EFOpenError(OpenFailure(fileName, std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) throw EFOpenError(OpenFailure(fileName, "It is not a regular file."));
  fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) throw EFOpenError(OpenFailure(fileName, std::strerror(errno)));
  // The type is checked again on the descriptor, since the name can reach another file between the
  // stat and the open.
  if (::fstat(fd_, &opened_) != 0 || !S_ISREG(opened_.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError(OpenFailure(fileName, "It is not a regular file."));
  }
  // The size is fixed here: bytes the file gains later are never read.
  size_ = static_cast<std::int64_t>(opened_.st_size);
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

bool TFileStream::Unchanged() const {
  struct stat now {};
  // A failing fstat counts as a change.
  if (::fstat(fd_, &now) != 0) return false;
  return now.st_size == opened_.st_size && now.st_mtim.tv_sec == opened_.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec;
}

void TFileStream::CheckUnchanged() const {
  if (!Unchanged()) ThrowChanged();
}

void TFileStream::AcceptChange() {
  struct stat now {};
  if (::fstat(fd_, &now) != 0) return;
  opened_ = now;
  // The size can only shrink: a file that grew keeps its old size. Dropping the cache makes the
  // next read refill from the file as it is now.
  size_ = std::min<std::int64_t>(size_, static_cast<std::int64_t>(now.st_size));
  cacheStart_ = -1;
}

void TFileStream::ThrowChanged() const {
  throw ESourceChanged("The file \"" + fileName_ +
                       "\" was changed by another program while it was open. Close it and open it again.");
}

void TFileStream::ReadChecked(char* buffer, std::int64_t count, std::int64_t pos) {
  CheckUnchanged();
  std::int64_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, buffer + done, static_cast<std::size_t>(count - done), static_cast<off_t>(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("Cannot read \"" + fileName_ + "\": " + std::strerror(errno));
    // pread returning 0 before count bytes means the file is now shorter than size_.
    if (n == 0) ThrowChanged();  // cut short since it was opened
    done += n;
  }
}

std::int64_t TFileStream::ReadAt(void* buffer, std::int64_t count, std::int64_t pos) {
  constexpr std::int64_t kCache = std::int64_t{256} << 10, kPage = 4096;
  // An empty or out-of-range request returns 0. Clipping count keeps every read inside size_.
  if (pos < 0 || count <= 0 || pos >= size_) return 0;
  count = std::min(count, size_ - pos);
  char* out = static_cast<char*>(buffer);
  // Requests over 64 KiB (kCache / 4) bypass the cache and leave it as it is.
  if (count > kCache / 4) {
    ReadChecked(out, count, pos);
    return count;
  }
  // The cache is refilled when it is empty or does not hold the whole request.
  if (cacheStart_ < 0 || pos < cacheStart_ || pos + count > cacheStart_ + cacheCount_) {
    // Reading on forward, the cache starts at the request; reading
    // backward, it ends just after it.
    std::int64_t start = pos / kPage * kPage;
    if (cacheStart_ >= 0 && pos < cacheStart_)
      start = std::max<std::int64_t>(0, (pos + count + kPage - 1) / kPage * kPage - kCache);
    const std::int64_t length = std::min(kCache, size_ - start);
    cache_.resize(static_cast<std::size_t>(kCache));
    // The cache is marked empty during the read, so a throwing ReadChecked leaves no
    // half-overwritten cache counted as valid.
    cacheStart_ = -1;
    ReadChecked(cache_.data(), length, start);
    cacheStart_ = start;
    cacheCount_ = length;
  }
  std::memcpy(out, cache_.data() + (pos - cacheStart_), static_cast<std::size_t>(count));
  return count;
}

std::int64_t TMemoryStream::ReadAt(void* buffer, std::int64_t count, std::int64_t pos) {
  const std::int64_t size = Size();
  if (pos < 0 || count <= 0 || pos >= size) return 0;
  count = std::min(count, size - pos);
  std::memcpy(buffer, data_.data() + pos, static_cast<std::size_t>(count));
  return count;
}

void TMemoryStream::WriteAt(const void* buffer, std::int64_t count, std::int64_t pos) {
  if (pos < 0 || count < 0) throw EWriteError("Stream write error");
  if (count == 0) return;
  const std::size_t end = static_cast<std::size_t>(pos + count);
  // resize zero-fills any gap: writing 5 bytes at 20 into 10 bytes gives 25 bytes, with 10 to 19
  // zero.
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + pos, buffer, static_cast<std::size_t>(count));
}

void TMemoryStream::Clear() {
  data_.clear();
  // shrink_to_fit asks the vector to release its capacity, not just its size.
  data_.shrink_to_fit();
}
