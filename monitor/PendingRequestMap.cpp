#include "monitor/PendingRequestMap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/AtomicFile.h"
#include "platform/FileLocks.h"
#include "platform/WholeFile.h"

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr std::size_t kLineEndSize = 2;
// A journal larger than this is no journal of ours and is not read.
constexpr off_t kMaxJournalSize = 16 << 20;
// A journal that grows past this is rewritten with only what is left in it.
constexpr std::uint64_t kRewriteFrom = 256 << 10;

// Creates the journal empty and private when it does not exist, so that the
// atomic replacements after it keep its mode.
void CreatePrivate(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// A path or a reason in a record: control characters and "%" as "%XX", so
// that a record stays one line.
std::string Escaped(const std::string& Text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char c : Text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '%') {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescaped(std::string_view Text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '%' && i + 2 < Text.size() && digit(Text[i + 1]) >= 0 && digit(Text[i + 2]) >= 0) {
      out += static_cast<char>(digit(Text[i + 1]) * 16 + digit(Text[i + 2]));
      i += 2;
    } else {
      out += Text[i];
    }
  }
  return out;
}

// The next blank-separated field of Text from At (At moves past it).
std::string_view Field(std::string_view Text, std::size_t& At) {
  const std::size_t end = std::min(Text.find(' ', At), Text.size());
  std::string_view f = Text.substr(At, end - At);
  At = end < Text.size() ? end + 1 : end;
  return f;
}

template <typename T>
bool Number(std::string_view Text, T& Value, int Base = 10) {
  const auto r = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
  return !Text.empty() && r.ec == std::errc() && r.ptr == Text.data() + Text.size();
}

bool FlushFile(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

TJournalLock::TJournalLock(const std::string& JournalPath) : path_(JournalPath + ".lock") {}

TJournalLock::~TJournalLock() {
  if (fd_ >= 0) ::close(fd_);
}

TJournalLock::TResult TJournalLock::Take() {
  if (fd_ >= 0) return TResult::Held;
  // Private, and never through a link put at its name.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return TResult::Failed;
  const TLockResult locked = LockOpenFile(fd, true);
  if (locked != lrLocked) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return locked == lrInUse ? TResult::InUse : TResult::Failed;
  }
  fd_ = fd;
  return TResult::Held;
}

TPendingRequestMap::TPendingRequestMap(std::string JournalPath) : journal_(std::move(JournalPath)) {}

TPendingRequestMap::~TPendingRequestMap() {
  std::lock_guard<std::mutex> io(io_);
  CloseLocked();
}

void TPendingRequestMap::SetCountCallback(std::function<void(std::size_t)> Callback) {
  std::lock_guard<std::mutex> lock(mu_);
  callback_ = std::move(Callback);
}

bool TPendingRequestMap::FileDigest(const std::string& Path, std::uint64_t& Size, std::uint32_t& Crc) {
  // Only a regular file is read: a journal's target that names a device or
  // a pipe would never end or never answer.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string buf(1 << 16, '\0');
  uLong crc = ::crc32(0L, Z_NULL, 0);
  std::uint64_t size = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
    size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  Size = size;
  Crc = static_cast<std::uint32_t>(crc);
  return ok;
}

// ---------------------------------------------------------------------------
// The lists

TPendingRequestMap::TItem* TPendingRequestMap::Find(std::uint64_t Ticket, TItems** List, std::size_t* Index) {
  for (TItems* list : {&queue_, &held_, &failed_})
    for (std::size_t i = 0; i < list->size(); ++i)
      if ((*list)[i].Ticket == Ticket) {
        if (List) *List = list;
        if (Index) *Index = i;
        return &(*list)[i];
      }
  return nullptr;
}

std::size_t TPendingRequestMap::TextLengthLocked() const {
  std::size_t t = 0;
  for (const TItem& r : queue_) t += r.Request.size() + kLineEndSize;
  return t;
}

std::size_t TPendingRequestMap::TextLength() const {
  std::lock_guard<std::mutex> lock(mu_);
  return TextLengthLocked();
}

bool TPendingRequestMap::Fits(std::size_t Length) const { return TextLength() + Length + 3 <= kMaxSize; }

bool TPendingRequestMap::Head(std::string& Request) const { return At(0, Request); }

bool TPendingRequestMap::At(std::size_t Index, std::string& Request) const {
  TEntry entry;
  if (!At(Index, entry)) return false;
  Request = std::move(entry.Request);
  return true;
}

bool TPendingRequestMap::At(std::size_t Index, TEntry& Entry) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (Index >= queue_.size()) return false;
  const TItem& item = queue_[Index];
  Entry.Ticket = item.Ticket;
  Entry.Request = item.Request;
  Entry.Filed = item.Stage == TStage::Filed ? item.Target : std::string();
  return true;
}

std::size_t TPendingRequestMap::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size();
}

std::vector<std::string> TPendingRequestMap::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (const TItem& item : queue_) out.push_back(item.Request);
  return out;
}

std::size_t TPendingRequestMap::FailedCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return failed_.size();
}

std::vector<std::pair<std::string, std::string>> TPendingRequestMap::FailedRequests() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::pair<std::string, std::string>> out;
  for (const TItem& item : failed_) out.emplace_back(item.Request, item.Reason);
  return out;
}

void TPendingRequestMap::Notify() {
  std::function<void(std::size_t)> callback;
  std::size_t count;
  {
    std::lock_guard<std::mutex> lock(mu_);
    callback = callback_;
    count = queue_.size();
  }
  if (callback) callback(count);
}

void TPendingRequestMap::SetAppendListener(std::function<void()> Listener) {
  std::lock_guard<std::mutex> lock(listenerMu_);
  appendListener_ = std::move(Listener);
}

void TPendingRequestMap::NotifyAppended() {
  std::lock_guard<std::mutex> lock(listenerMu_);
  if (appendListener_) appendListener_();
}

// ---------------------------------------------------------------------------
// The journal file

bool TPendingRequestMap::OpenLocked() {
  if (fd_ >= 0) return true;
  CreatePrivate(journal_);
  fd_ = ::open(journal_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseLocked();
    return false;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void TPendingRequestMap::CloseLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TPendingRequestMap::WriteLocked(const std::string& Text, bool Sync) {
  if (!OpenLocked()) return false;
  compact_ = false;
  std::size_t done = 0;
  while (done < Text.size()) {
    const ssize_t n = ::write(fd_, Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A line cut short would join the next one: the journal goes back to
      // where it was.
      if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) CloseLocked();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += Text.size();
  unsynced_ = true;
  if (Sync) {
    if (::fdatasync(fd_) != 0) return false;
    unsynced_ = false;
  }
  return true;
}

std::string TPendingRequestMap::RecordOf(const TItem& Item) {
  const std::string line = std::to_string(Item.Line);
  switch (Item.Stage) {
    case TStage::Waiting: return {};
    case TStage::Placing:
      return std::string("\tP ") + line + " " + (Item.Script ? "1 " : "0 ") + std::to_string(Item.Size) + " " +
             std::to_string(Item.Crc) + " " + Escaped(Item.Target) + kLineEnd;
    case TStage::Filed: return "\tF " + line + " " + Escaped(Item.Target) + kLineEnd;
    case TStage::ScriptStarted: return "\tS " + line + kLineEnd;
    case TStage::Failed: return "\tX " + line + " " + Escaped(Item.Reason) + kLineEnd;
  }
  return {};
}

bool TPendingRequestMap::RecordLocked(char Code, const TItem& Item, const std::string& Details) {
  if (journal_.empty()) return true;
  std::string record = std::string("\t") + Code + " " + std::to_string(Item.Line);
  if (!Details.empty()) record += " " + Details;
  return WriteLocked(record + kLineEnd, false);
}

bool TPendingRequestMap::RewriteLocked() {
  if (journal_.empty()) return true;
  // The remembered requests, done, then every request still in the
  // journal with the record of the step it has reached; all numbered anew.
  std::string text;
  std::uint64_t line = 0;
  for (const TItem& item : remembered_) {
    text += item.Request + kLineEnd;
    text += "\tD " + std::to_string(++line) + kLineEnd;
  }
  for (TItems* list : {&held_, &queue_, &failed_})
    for (const TItem& item : *list) {
      TItem renumbered = item;
      renumbered.Line = ++line;
      text += item.Request + kLineEnd;
      if (item.Confirmed) text += "\tA " + std::to_string(line) + kLineEnd;
      text += RecordOf(renumbered);
    }
  CloseLocked();
  CreatePrivate(journal_);
  // Should the new journal not take the old one's place, the old one and
  // its numbers stay.
  if (!WriteFileAtomically(journal_, text)) return false;
  line = 0;
  for (TItems* list : {&remembered_, &held_, &queue_, &failed_})
    for (TItem& item : *list) item.Line = ++line;
  lines_ = line;
  unsynced_ = false;
  if (!OpenLocked()) return false;
  compact_ = true;
  return true;
}

// ---------------------------------------------------------------------------
// Taking a request

TPendingRequestMap::TAppend TPendingRequestMap::Append(const std::string& Request) {
  {
    std::lock_guard<std::mutex> io(io_);
    TItem item;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A request the host may not have heard was taken, offered again.
      // It stays known until the host has its answer (Answered): should
      // the answer not go out, the host offers it again.
      for (TItems* list : {&queue_, &held_, &failed_})
        for (TItem& known : *list)
          if (!known.Confirmed && known.Request == Request) {
            lastAppended_ = known.Ticket;
            return TAppend::Known;
          }
      for (const TItem& known : remembered_)
        if (known.Request == Request) {
          lastAppended_ = known.Ticket;
          return TAppend::Known;
        }
      if (TextLengthLocked() + Request.size() + 3 > kMaxSize) return TAppend::Full;
      item.Ticket = nextTicket_++;
      item.Line = lines_ + 1;
      item.Request = Request;
    }
    if (!journal_.empty()) {
      // The request is on disk before the host hears it was taken.
      if (size_ >= kRewriteFrom) {
        std::lock_guard<std::mutex> lock(mu_);
        RewriteLocked();
        item.Line = lines_ + 1;
      }
      if (!WriteLocked(Request + kLineEnd, true)) return TAppend::JournalFailed;
    }
    std::lock_guard<std::mutex> lock(mu_);
    lines_ = item.Line;
    lastAppended_ = item.Ticket;
    queue_.push_back(std::move(item));
  }
  Notify();
  NotifyAppended();
  return TAppend::Queued;
}

void TPendingRequestMap::Answered() {
  std::lock_guard<std::mutex> io(io_);
  std::lock_guard<std::mutex> lock(mu_);
  if (TItem* item = Find(lastAppended_)) {
    if (item->Confirmed) return;
    item->Confirmed = true;
    RecordLocked('A', *item);
    return;
  }
  // Done already, before its answer went out: it is no longer remembered.
  for (std::size_t i = 0; i < remembered_.size(); ++i)
    if (remembered_[i].Ticket == lastAppended_) {
      ForgetRemembered(i);
      return;
    }
}

void TPendingRequestMap::RememberUnconfirmed(const TItem& Item) {
  if (Item.Confirmed) return;
  if (remembered_.size() >= kRememberedMost) remembered_.pop_front();
  TItem kept;
  kept.Ticket = Item.Ticket;
  kept.Line = Item.Line;
  kept.Request = Item.Request;
  remembered_.push_back(std::move(kept));
}

void TPendingRequestMap::ForgetRemembered(std::size_t Index) {
  // Should the record not be written, a restart remembers the request
  // again: it is known once more, never taken twice.
  RecordLocked('A', remembered_[Index]);
  remembered_.erase(remembered_.begin() + static_cast<std::ptrdiff_t>(Index));
}

// ---------------------------------------------------------------------------
// The worker's steps

bool TPendingRequestMap::RemoveHead() {
  std::uint64_t ticket;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.empty()) return true;
    ticket = queue_.front().Ticket;
  }
  return Done(ticket);
}

// Runs Step on the item of Ticket with both locks held (its list and its
// place there given), then tells the count; true when there is no such
// item.
template <typename Step>
bool TPendingRequestMap::WithItem(std::uint64_t Ticket, Step step) {
  bool written;
  {
    std::lock_guard<std::mutex> io(io_);
    std::lock_guard<std::mutex> lock(mu_);
    TItems* list = nullptr;
    std::size_t index = 0;
    TItem* item = Find(Ticket, &list, &index);
    if (!item) return true;
    written = step(*item, *list, index);
  }
  Notify();
  return written;
}

bool TPendingRequestMap::Placing(std::uint64_t Ticket, const std::string& Target, std::uint64_t Size,
                                 std::uint32_t Crc, bool ScriptToRun) {
  return WithItem(Ticket, [&](TItem& item, TItems&, std::size_t) {
    item.Stage = TStage::Placing;
    item.Target = Target;
    item.Size = Size;
    item.Crc = Crc;
    item.Script = ScriptToRun;
    return journal_.empty() || WriteLocked(RecordOf(item), false);
  });
}

void TPendingRequestMap::Placed(std::uint64_t Ticket) {
  // Nothing is written, so the journal's lock is not taken: it may be held
  // while a new request is flushed to disk, and the worker, which waits for
  // this step before it reads the next request, would wait for that flush.
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it)
      if (it->Ticket == Ticket) {
        held_.push_back(std::move(*it));
        queue_.erase(it);
        break;
      }
  }
  Notify();
}

bool TPendingRequestMap::Filed(const std::vector<std::uint64_t>& Tickets) {
  bool written = true;
  for (std::uint64_t ticket : Tickets)
    written = WithItem(ticket, [&](TItem& item, TItems& list, std::size_t index) {
      if (item.Script) {
        item.Stage = TStage::Filed;
        return journal_.empty() || WriteLocked(RecordOf(item), false);
      }
      const bool done = RecordLocked('D', item);
      RememberUnconfirmed(item);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
      return done;
    }) && written;
  return written;
}

bool TPendingRequestMap::PartialFile(std::uint64_t Ticket, const std::string& Path) {
  return WithItem(Ticket, [&](TItem& item, TItems&, std::size_t) {
    if (journal_.empty()) return true;
    const bool written = RecordLocked('T', item, Escaped(Path)) && ::fdatasync(fd_) == 0;
    if (written) unsynced_ = false;
    return written;
  });
}

bool TPendingRequestMap::ScriptStarting(std::uint64_t Ticket) {
  return WithItem(Ticket, [&](TItem& item, TItems&, std::size_t) {
    item.Stage = TStage::ScriptStarted;
    // The record is on disk before the script starts, so that a crash while
    // it runs never starts it again.
    const bool written = RecordLocked('S', item) && (journal_.empty() || ::fdatasync(fd_) == 0);
    if (written) unsynced_ = false;
    return written;
  });
}

bool TPendingRequestMap::Done(std::uint64_t Ticket) {
  return WithItem(Ticket, [&](TItem& item, TItems& list, std::size_t index) {
    const bool written = RecordLocked('D', item);
    RememberUnconfirmed(item);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return written;
  });
}

bool TPendingRequestMap::Failed(std::uint64_t Ticket, const std::string& Reason) {
  return WithItem(Ticket, [&](TItem& item, TItems& list, std::size_t index) {
    item.Stage = TStage::Failed;
    item.Reason = Reason;
    const bool written = journal_.empty() || WriteLocked(RecordOf(item), false);
    if (&list != &failed_) {
      failed_.push_back(std::move(item));
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    }
    return written;
  });
}

std::size_t TPendingRequestMap::Attempted(std::uint64_t Ticket) {
  std::lock_guard<std::mutex> lock(mu_);
  TItem* item = Find(Ticket);
  return item ? ++item->Attempts : 0;
}

std::size_t TPendingRequestMap::RetryFailed() {
  std::size_t n;
  {
    std::lock_guard<std::mutex> io(io_);
    std::lock_guard<std::mutex> lock(mu_);
    n = failed_.size();
    for (TItem& item : failed_) {
      RecordLocked('Q', item);
      item.Stage = TStage::Waiting;
      item.Reason.clear();
      item.Attempts = 0;
      queue_.push_back(std::move(item));
    }
    failed_.clear();
  }
  if (n > 0) {
    Notify();
    NotifyAppended();
  }
  return n;
}

bool TPendingRequestMap::SyncJournal() {
  std::lock_guard<std::mutex> io(io_);
  if (journal_.empty()) return true;
  std::lock_guard<std::mutex> lock(mu_);
  if (queue_.empty() && held_.empty() && failed_.empty()) {
    // Nothing left: the journal starts again empty, or with the remembered
    // requests alone (a crash meanwhile leaves either this or a journal
    // whose every request is done).
    if (!remembered_.empty()) return compact_ || RewriteLocked();
    if (size_ == 0 && !unsynced_) return true;
    if (!OpenLocked() || ::ftruncate(fd_, 0) != 0 || ::fdatasync(fd_) != 0) return false;
    size_ = 0;
    lines_ = 0;
    unsynced_ = false;
    compact_ = true;
    return true;
  }
  if (size_ >= kRewriteFrom) return RewriteLocked();
  if (!unsynced_) return true;
  if (!OpenLocked() || ::fdatasync(fd_) != 0) return false;
  unsynced_ = false;
  return true;
}

// ---------------------------------------------------------------------------
// Reading the journal back

TPendingRequestMap::TLoadResult TPendingRequestMap::Load(const std::function<bool(const std::string&)>& IsValid,
                                                         bool RemovePartialFiles) {
  TLoadResult result;
  {
    std::lock_guard<std::mutex> io(io_);
    std::lock_guard<std::mutex> lock(mu_);
    CloseLocked();
    queue_.clear();
    held_.clear();
    failed_.clear();
    lines_ = 0;
    lastAppended_ = 0;
    size_ = 0;
    unsynced_ = false;
    compact_ = false;
    remembered_.clear();
    struct stat st;
    std::string text;
    if (journal_.empty() || ::lstat(journal_.c_str(), &st) != 0) return result;
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxJournalSize || !ReadWholeFile(journal_, text)) {
      result.Unreadable = true;
      return result;
    }
    result.Read = true;

    // Every request line is numbered, whether it is kept or not, as the
    // records count them; byLine gives each number's place in all (npos: a
    // line that was dropped), so that each record finds its request at once.
    TItems all;
    std::vector<std::size_t> byLine;
    std::vector<std::string> partials;  // of the T records
    std::uint64_t line = 0;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find(kLineEnd, at);
      const bool whole = end != std::string::npos;
      std::string row = text.substr(at, whole ? end - at : std::string::npos);
      at = whole ? end + kLineEndSize : text.size();
      if (!row.empty() && row[0] == '\t') {
        // A record of a later step; one cut short by a crash is no record.
        std::string_view r(row);
        std::size_t pos = 1;
        const std::string_view code = Field(r, pos);
        std::uint64_t number = 0;
        TItem* item = nullptr;
        if (whole && Number(Field(r, pos), number) && number >= 1 && number <= byLine.size() &&
            byLine[number - 1] != std::string::npos)
          item = &all[byLine[number - 1]];
        if (!item) {
          result.Dropped.push_back(row);
          continue;
        }
        if (code == "P") {
          const std::string_view script = Field(r, pos);
          std::uint64_t size = 0;
          std::uint32_t crc = 0;
          if (!Number(Field(r, pos), size) || !Number(Field(r, pos), crc) || pos >= r.size()) {
            result.Dropped.push_back(row);
            continue;
          }
          item->Stage = TStage::Placing;
          item->Script = script == "1";
          item->Size = size;
          item->Crc = crc;
          item->Target = Unescaped(r.substr(pos));
        } else if (code == "F" && pos < r.size()) {
          item->Stage = TStage::Filed;
          item->Script = true;
          item->Target = Unescaped(r.substr(pos));
        } else if (code == "T" && pos < r.size()) {
          partials.push_back(Unescaped(r.substr(pos)));
        } else if (code == "S") {
          item->Stage = TStage::ScriptStarted;
        } else if (code == "X") {
          item->Stage = TStage::Failed;
          item->Reason = Unescaped(r.substr(pos));
        } else if (code == "Q") {
          item->Stage = TStage::Waiting;
        } else if (code == "A") {
          item->Confirmed = true;
        } else if (code == "D") {
          item->Done = true;
        } else {
          result.Dropped.push_back(row);
        }
        continue;
      }
      ++line;
      // The journal is written a line at a time, so a line without its line
      // end is no request of ours.
      if (!whole || !IsValid(row)) {
        byLine.push_back(std::string::npos);
        result.Dropped.push_back(std::move(row));
        continue;
      }
      byLine.push_back(all.size());
      TItem item;
      item.Ticket = nextTicket_++;
      item.Line = line;
      item.Request = std::move(row);
      all.push_back(std::move(item));
    }

    // The new files of copies that did not finish: exactly those recorded,
    // and only files named as such a copy names them, so that a journal
    // that names anything else removes nothing. Removed before the journal
    // is rewritten without their records.
    for (const std::string& partial : partials) {
      struct stat ps;
      if (!IsPartialName(partial) || ::lstat(partial.c_str(), &ps) != 0 || !S_ISREG(ps.st_mode)) continue;
      if (RemovePartialFiles && ::unlink(partial.c_str()) != 0) continue;
      result.PartialFiles.push_back(partial);
    }

    // What each request left undone.
    for (TItem& item : all) {
      if (item.Done) {
        RememberUnconfirmed(item);
        continue;
      }
      switch (item.Stage) {
        case TStage::Waiting: break;
        case TStage::Failed:
          ++result.Retried;
          item.Stage = TStage::Waiting;
          break;
        case TStage::Placing: {
          // The move was made when the target holds the file whole; it is
          // then flushed now and not filed again.
          std::uint64_t size = 0;
          std::uint32_t crc = 0;
          const bool inPlace = FileDigest(item.Target, size, crc) && size == item.Size && crc == item.Crc &&
                               FlushFile(item.Target);
          if (!inPlace) {
            item.Stage = TStage::Waiting;
            break;
          }
          result.AlreadyFiled.push_back(item.Request);
          if (!item.Script) {
            RememberUnconfirmed(item);  // done
            continue;
          }
          item.Stage = TStage::Filed;
          break;
        }
        case TStage::Filed: break;
        case TStage::ScriptStarted:
          result.ScriptStarted.push_back(item.Request);
          RememberUnconfirmed(item);  // done
          continue;
      }
      queue_.push_back(std::move(item));
    }
    result.Loaded = queue_.size();
    // Should the rewrite fail, the journal keeps its numbers, and a request
    // taken next is numbered after its lines.
    lines_ = line;
    if (!text.empty()) RewriteLocked();
  }
  Notify();
  return result;
}
