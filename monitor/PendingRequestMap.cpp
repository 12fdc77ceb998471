#include "monitor/PendingRequestMap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr std::size_t kLineEndSize = 2;
// A journal of the queue's size is at most kMaxSize bytes; a much larger
// file is not one and is not read.
constexpr off_t kMaxJournalSize = 1 << 20;

// Creates the journal empty and private when it does not exist, so that the
// atomic replacements after it keep its mode.
void CreatePrivate(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

TPendingRequestMap::TPendingRequestMap(std::string JournalPath) : journal_(std::move(JournalPath)) {}

void TPendingRequestMap::SetCountCallback(std::function<void(std::size_t)> Callback) {
  std::lock_guard<std::mutex> lock(mu_);
  callback_ = std::move(Callback);
}

std::size_t TPendingRequestMap::TextLengthLocked() const {
  std::size_t t = 0;
  for (const std::string& r : queue_) t += r.size() + kLineEndSize;
  return t;
}

std::size_t TPendingRequestMap::TextLength() const {
  std::lock_guard<std::mutex> lock(mu_);
  return TextLengthLocked();
}

bool TPendingRequestMap::Fits(std::size_t Length) const { return TextLength() + Length + 3 <= kMaxSize; }

std::string TPendingRequestMap::TextLocked() const {
  std::string text;
  for (const auto& f : filed_) text += f.second + kLineEnd;
  for (const std::string& r : queue_) text += r + kLineEnd;
  return text;
}

bool TPendingRequestMap::WriteJournalLocked() {
  if (journal_.empty()) return true;
  CreatePrivate(journal_);
  const bool written = WriteFileAtomically(journal_, TextLocked());
  if (written) stale_ = false;
  return written;
}

TPendingRequestMap::TAppend TPendingRequestMap::Append(const std::string& Request) {
  std::size_t count;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (TextLengthLocked() + Request.size() + 3 > kMaxSize) return TAppend::Full;
    queue_.push_back(Request);
    if (!WriteJournalLocked()) {
      queue_.pop_back();
      return TAppend::JournalFailed;
    }
    count = queue_.size();
  }
  Notify(count);
  return TAppend::Queued;
}

bool TPendingRequestMap::Head(std::string& Request) const { return At(0, Request); }

bool TPendingRequestMap::At(std::size_t Index, std::string& Request) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (Index >= queue_.size()) return false;
  Request = queue_[Index];
  return true;
}

bool TPendingRequestMap::RemoveHead() {
  std::size_t count;
  bool written;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.empty()) return true;
    queue_.pop_front();
    written = WriteJournalLocked();
    count = queue_.size();
  }
  Notify(count);
  return written;
}

void TPendingRequestMap::RemoveHeadLater() {
  std::size_t count;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.empty()) return;
    queue_.pop_front();
    stale_ = true;
    count = queue_.size();
  }
  Notify(count);
}

std::uint64_t TPendingRequestMap::RemoveHeadFiled() {
  std::size_t count;
  std::uint64_t ticket;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.empty()) return 0;
    ticket = nextTicket_++;
    filed_.emplace_back(ticket, std::move(queue_.front()));
    queue_.pop_front();
    count = queue_.size();
  }
  Notify(count);
  return ticket;
}

void TPendingRequestMap::ForgetFiled(const std::vector<std::uint64_t>& Tickets) {
  std::lock_guard<std::mutex> lock(mu_);
  for (std::uint64_t ticket : Tickets)
    for (auto f = filed_.begin(); f != filed_.end(); ++f)
      if (f->first == ticket) {
        filed_.erase(f);
        stale_ = true;
        break;
      }
}

bool TPendingRequestMap::SyncJournal() {
  std::lock_guard<std::mutex> lock(mu_);
  return !stale_ || WriteJournalLocked();
}

std::size_t TPendingRequestMap::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size();
}

std::vector<std::string> TPendingRequestMap::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {queue_.begin(), queue_.end()};
}

TPendingRequestMap::TLoadResult TPendingRequestMap::Load(const std::function<bool(const std::string&)>& IsValid) {
  TLoadResult result;
  std::size_t count;
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.clear();
    filed_.clear();
    struct stat st;
    std::string text;
    if (journal_.empty() || ::stat(journal_.c_str(), &st) != 0) return result;
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxJournalSize || !ReadWholeFile(journal_, text)) {
      result.Unreadable = true;
      return result;
    }
    result.Read = true;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find(kLineEnd, at);
      const bool whole = end != std::string::npos;
      std::string line = text.substr(at, whole ? end - at : std::string::npos);
      at = whole ? end + kLineEndSize : text.size();
      // The journal is replaced whole, so a line without its line end is
      // no request of ours.
      if (!whole || !IsValid(line)) {
        result.Dropped.push_back(std::move(line));
        continue;
      }
      queue_.push_back(std::move(line));
    }
    result.Loaded = queue_.size();
    if (!result.Dropped.empty()) WriteJournalLocked();
    count = queue_.size();
  }
  Notify(count);
  return result;
}

void TPendingRequestMap::Notify(std::size_t Count) {
  std::function<void(std::size_t)> callback;
  {
    std::lock_guard<std::mutex> lock(mu_);
    callback = callback_;
  }
  if (callback) callback(Count);
}
