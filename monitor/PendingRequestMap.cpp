#include "monitor/PendingRequestMap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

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

// Whether a failed look at a path (errno) says that no file is there: not
// one that cannot be looked at now (no permission, an I/O error).
bool NoFileThere(int Error) {
  return Error == ENOENT || Error == ENOTDIR || Error == ENAMETOOLONG || Error == ELOOP;
}

// ---- proof files of script starts

constexpr std::string_view kProofPrefix = "script-";
constexpr std::string_view kProofFolderEnd = ".scripts";
constexpr std::size_t kProofLetters = 6;  // those mkostemp makes

std::string BaseName(const std::string& Path) {
  const std::size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string FolderName(const std::string& Path) {
  const std::size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? std::string() : Path.substr(0, slash);
}

// Whether Path is named as only a proof file is: "script-" and six letters
// or digits, in a folder whose name ends with ".scripts".
bool IsProofName(const std::string& Path) {
  const std::string name = BaseName(Path), folder = FolderName(Path);
  if (folder.size() < kProofFolderEnd.size() ||
      folder.compare(folder.size() - kProofFolderEnd.size(), kProofFolderEnd.size(), kProofFolderEnd) != 0)
    return false;
  if (name.size() != kProofPrefix.size() + kProofLetters || name.compare(0, kProofPrefix.size(), kProofPrefix) != 0)
    return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kProofPrefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Flushes a folder's names to disk.
bool FlushFolder(const std::string& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A new, empty proof file in Folder (made private when missing, and only
// ever a folder of this user, never a link), locked exclusively, its name
// on disk; not open on failure (errno tells why).
TOpenFile MakeProof(const std::string& Folder, std::string& Path) {
  if (::mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st;
  if (::lstat(Folder.c_str(), &st) != 0) return {};
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    errno = ENOTDIR;
    return {};
  }
  std::string name = Folder + "/" + std::string(kProofPrefix) + "XXXXXX";
  TOpenFile proof(::mkostemp(name.data(), O_CLOEXEC));
  if (!proof.IsOpen()) return {};
  if (LockOpenFile(proof.Fd(), true) != lrLocked || !FlushFolder(Folder)) {
    const int error = errno ? errno : EIO;
    ::unlink(name.c_str());
    errno = error;
    return {};
  }
  Path = std::move(name);
  return proof;
}

// Removes a proof file of Folder (one named as such, and only the entry
// itself, never through a link).
void RemoveProof(const std::string& Folder, const std::string& Path) {
  if (!IsProofName(Path) || FolderName(Path) != Folder) return;
  const int dir = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (dir < 0) return;
  ::unlinkat(dir, BaseName(Path).c_str(), 0);
  ::close(dir);
}

enum class TProofSays { Started, NeverStarted, Unknown };

// What a proof file says of its script's start, once no process holds it
// (waiting at most Wait); Why tells why it says nothing.
TProofSays ReadProof(const std::string& Path, std::chrono::milliseconds Wait, std::string& Why) {
  if (Path.empty()) {
    Why = "no proof of its start was kept";
    return TProofSays::Unknown;
  }
  struct stat st;
  if (!IsProofName(Path) || ::lstat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Why = "the proof of its start " + Path + " is missing";
    return TProofSays::Unknown;
  }
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    Why = "the proof of its start " + Path + " cannot be read: " + std::strerror(errno);
    return TProofSays::Unknown;
  }
  const auto until = std::chrono::steady_clock::now() + Wait;
  TLockResult locked;
  while ((locked = LockOpenFile(fd, false)) == lrInUse && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  TProofSays says = TProofSays::Unknown;
  if (locked == lrInUse)
    Why = "the proof of its start " + Path + " is still held by another process";
  else if (locked == lrFailed || ::fstat(fd, &st) != 0)
    Why = "the proof of its start " + Path + " cannot be read: " + std::strerror(errno);
  else
    says = st.st_size > 0 ? TProofSays::Started : TProofSays::NeverStarted;
  ::close(fd);
  return says;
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

void TPendingRequestMap::RemoveUnnamedProofsLocked() {
  const std::string folder = ProofFolder();
  std::vector<std::string> named;
  for (const TItems* list : {&queue_, &held_, &failed_})
    for (const TItem& item : *list)
      if (!item.Proof.empty() && FolderName(item.Proof) == folder) named.push_back(BaseName(item.Proof));
  // Only the folder's own names, through its descriptor, and only a folder
  // of this user that is no link.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat st;
  DIR* dir = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> unnamed;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (IsProofName(folder + "/" + name) && std::find(named.begin(), named.end(), name) == named.end())
      unnamed.push_back(name);
  }
  for (const std::string& name : unnamed) ::unlinkat(::dirfd(dir), name.c_str(), 0);
  ::closedir(dir);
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
  return !Sync || SyncedLocked();
}

void TPendingRequestMap::OnDiskLocked() {
  ++syncs_;
  for (const std::string& proof : settledProofs_) RemoveProof(ProofFolder(), proof);
  settledProofs_.clear();
}

std::string TPendingRequestMap::RecordOf(const TItem& Item) {
  const std::string line = std::to_string(Item.Line);
  // The filed file of a request whose script is still to run, or whose
  // script's start or failure follows.
  const std::string filed = Item.Target.empty() ? std::string() : "\tF " + line + " " + Escaped(Item.Target) + kLineEnd;
  switch (Item.Stage) {
    case TStage::Waiting: return {};
    case TStage::Placing:
      return std::string("\tP ") + line + " " + (Item.Script ? "1 " : "0 ") + std::to_string(Item.Size) + " " +
             std::to_string(Item.Crc) + " " + Escaped(Item.Target) + kLineEnd;
    case TStage::Filed: return filed;
    case TStage::ScriptStarted:
      return filed + "\tS " + line + (Item.Proof.empty() ? "" : " " + Escaped(Item.Proof)) + kLineEnd;
    case TStage::Failed:
      // After its script's start was recorded, the record of the start
      // stays, so that its proof is read before the script runs again.
      return (Item.ScriptOnly ? filed : std::string()) +
             (Item.Proof.empty() ? std::string() : "\tS " + line + " " + Escaped(Item.Proof) + kLineEnd) +
             (Item.Hold ? "\tK " : "\tX ") + line + " " + Escaped(Item.Reason) + kLineEnd;
  }
  return {};
}

bool TPendingRequestMap::PartialKept(std::uint64_t Ticket, const std::string& Path) {
  // A request still in the journal may be about to make its file.
  if (Ticket != 0 && Find(Ticket)) return true;
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0 || !NoFileThere(errno);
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
  // The others in the order they were taken, so that a restart knows it.
  std::vector<TItem*> items;
  for (TItems* list : {&held_, &queue_, &failed_})
    for (TItem& item : *list) items.push_back(&item);
  std::sort(items.begin(), items.end(), [](const TItem* a, const TItem* b) { return a->Ticket < b->Ticket; });
  for (const TItem* item : items) {
    TItem renumbered = *item;
    renumbered.Line = ++line;
    text += item->Request + kLineEnd;
    if (item->Confirmed) text += "\tA " + std::to_string(line) + kLineEnd;
    text += RecordOf(renumbered);
  }
  // The reports of requests taken after some of them, for as long as one
  // of those may still file at that target.
  for (auto it = lastFiled_.begin(); it != lastFiled_.end();) {
    const auto older = static_cast<std::size_t>(
        std::lower_bound(items.begin(), items.end(), it->second,
                         [](const TItem* a, std::uint64_t Ticket) { return a->Ticket < Ticket; }) -
        items.begin());
    if (older == 0) {
      it = lastFiled_.erase(it);
      continue;
    }
    text += "\tL " + std::to_string(remembered_.size() + older) + " " + Escaped(it->first) + kLineEnd;
    ++it;
  }
  // The new files of copies, until they are gone; they name no request
  // (the numbers change here).
  std::erase_if(partials_, [&](const auto& p) { return !PartialKept(p.first, p.second); });
  for (const auto& [ticket, path] : partials_) text += "\tT 0 " + Escaped(path) + kLineEnd;
  CloseLocked();
  CreatePrivate(journal_);
  // Should the new journal not take the old one's place, the old one and
  // its numbers stay.
  if (!WriteFileAtomically(journal_, text)) return false;
  line = 0;
  for (TItem& item : remembered_) item.Line = ++line;
  for (TItem* item : items) item->Line = ++line;
  lines_ = line;
  unsynced_ = false;
  OnDiskLocked();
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

void TPendingRequestMap::NoteFiled(const TItem& Item) {
  if (Item.Target.empty()) return;
  std::uint64_t& newest = lastFiled_[Item.Target];
  newest = std::max(newest, Item.Ticket);
}

TPendingRequestMap::TStart TPendingRequestMap::DecideStart(TItem& Item, std::chrono::milliseconds Wait,
                                                          const std::string& Circumstance, TLoadResult& Found) {
  std::string why;
  const TProofSays says = ReadProof(std::exchange(Item.Proof, {}), Wait, why);
  Item.Reason.clear();
  Item.Hold = Item.ScriptOnly = false;
  if (says == TProofSays::Started) {
    Found.ScriptStarted.push_back(Item.Request);
    return TStart::Started;
  }
  if (says == TProofSays::NeverStarted) {
    Found.ScriptNotStarted.push_back(Item.Request);
    Item.Stage = TStage::Filed;
    return TStart::NotStarted;
  }
  Item.Stage = TStage::Failed;
  Item.Hold = true;
  Item.ScriptOnly = !Item.Target.empty();
  Item.Reason = Circumstance + ", so whether the script ran cannot be told (" + why +
                "). \"Retry failed requests\" runs the script, which may then run a second time.";
  Found.Undecided.emplace_back(Item.Request, Item.Reason);
  return TStart::Undecided;
}

bool TPendingRequestMap::FiledByALaterRequest(std::uint64_t Ticket, const std::string& Target) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = lastFiled_.find(Target);
  return it != lastFiled_.end() && it->second > Ticket;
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
        NoteFiled(*it);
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
      NoteFiled(item);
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
    // Named by every rewrite from now on, whatever becomes of the record.
    partials_.emplace_back(Ticket, Path);
    return RecordLocked('T', item, Escaped(Path)) && SyncedLocked();
  });
}

bool TPendingRequestMap::ScriptStarting(std::uint64_t Ticket, TOpenFile& Proof) {
  return WithItem(Ticket, [&](TItem& item, TItems&, std::size_t) {
    if (journal_.empty()) {
      item.Stage = TStage::ScriptStarted;
      return true;
    }
    // The proof file first, then the record that names it, on disk before
    // the script starts: a restart then tells from the file whether the
    // script started.
    std::string path;
    TOpenFile proof = MakeProof(ProofFolder(), path);
    if (!proof.IsOpen()) return false;
    if (!RecordLocked('S', item, Escaped(path)) || !SyncedLocked()) {
      const int error = errno;
      RemoveProof(ProofFolder(), path);
      errno = error;
      return false;
    }
    item.Stage = TStage::ScriptStarted;
    item.Proof = path;
    Proof = std::move(proof);
    return true;
  });
}

bool TPendingRequestMap::SyncedLocked() {
  if (::fdatasync(fd_) != 0) return false;
  unsynced_ = false;
  OnDiskLocked();
  return true;
}

bool TPendingRequestMap::Done(std::uint64_t Ticket) {
  return WithItem(Ticket, [&](TItem& item, TItems& list, std::size_t index) {
    const bool written = RecordLocked('D', item);
    if (!item.Proof.empty()) settledProofs_.push_back(item.Proof);
    RememberUnconfirmed(item);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return written;
  });
}

bool TPendingRequestMap::Failed(std::uint64_t Ticket, const std::string& Reason) {
  return WithItem(Ticket, [&](TItem& item, TItems& list, std::size_t index) {
    // A file filed and on disk is not filed again: only its script is left,
    // and once its start is recorded, whether it started is for its proof
    // to tell.
    if (item.Stage == TStage::Filed || item.Stage == TStage::ScriptStarted) item.ScriptOnly = true;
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

std::size_t TPendingRequestMap::RetryFailed(TLoadResult* Found) {
  TLoadResult found;
  std::size_t n = 0;
  {
    std::lock_guard<std::mutex> io(io_);
    std::lock_guard<std::mutex> lock(mu_);
    TItems kept;
    for (TItem& item : failed_) {
      if (!item.Proof.empty()) {
        // Its script's start was recorded: its proof tells. No process of
        // this run holds it any more, so nothing is waited for.
        settledProofs_.push_back(item.Proof);
        const TStart start = DecideStart(item, std::chrono::milliseconds(0),
                                         "An error stopped this request after its script's start was recorded", found);
        if (start == TStart::Started) {
          RecordLocked('D', item);
          RememberUnconfirmed(item);
          continue;
        }
        if (start == TStart::Undecided) {
          WriteLocked(RecordOf(item), false);
          kept.push_back(std::move(item));
          continue;
        }
      } else {
        // Its file filed: waiting for its script (F), else for all of it (Q).
        item.Stage = item.ScriptOnly ? TStage::Filed : TStage::Waiting;
      }
      if (item.Stage == TStage::Filed)
        WriteLocked(RecordOf(item), false);
      else
        RecordLocked('Q', item);
      item.Reason.clear();
      item.ScriptOnly = item.Hold = false;
      item.Attempts = 0;
      queue_.push_back(std::move(item));
      ++n;
    }
    failed_ = std::move(kept);
  }
  if (Found) *Found = std::move(found);
  Notify();
  if (n > 0) NotifyAppended();
  return n;
}

bool TPendingRequestMap::SyncJournal() {
  std::lock_guard<std::mutex> io(io_);
  if (journal_.empty()) return true;
  std::lock_guard<std::mutex> lock(mu_);
  auto sync = [&] {
    if (queue_.empty() && held_.empty() && failed_.empty()) {
      // Nothing left: the journal starts again empty, or with the
      // remembered requests (or partial files still there) alone (a crash
      // meanwhile leaves either this or a journal whose every request is
      // done).
      const bool partialGone = std::any_of(partials_.begin(), partials_.end(),
                                           [&](const auto& p) { return !PartialKept(p.first, p.second); });
      if (!remembered_.empty() || !partials_.empty()) return (compact_ && !partialGone) || RewriteLocked();
      if (size_ == 0 && !unsynced_) return true;
      if (!OpenLocked() || ::ftruncate(fd_, 0) != 0 || ::fdatasync(fd_) != 0) return false;
      size_ = 0;
      lines_ = 0;
      lastFiled_.clear();  // no request is left that was taken before them
      unsynced_ = false;
      compact_ = true;
      return true;
    }
    if (size_ >= kRewriteFrom) return RewriteLocked();
    return !unsynced_ || (OpenLocked() && SyncedLocked());
  };
  if (!sync()) return false;
  // Whatever the way, the journal is on disk whole now.
  OnDiskLocked();
  return true;
}

// ---------------------------------------------------------------------------
// Reading the journal back

TPendingRequestMap::TLoadResult TPendingRequestMap::Load(const std::function<bool(const std::string&)>& IsValid,
                                                         bool AtStart) {
  TLoadResult result;
  {
    std::lock_guard<std::mutex> io(io_);
    std::lock_guard<std::mutex> lock(mu_);
    CloseLocked();
    queue_.clear();
    held_.clear();
    failed_.clear();
    partials_.clear();
    lines_ = 0;
    lastAppended_ = 0;
    size_ = 0;
    unsynced_ = false;
    compact_ = false;
    remembered_.clear();
    lastFiled_.clear();
    struct stat st;
    std::string text;
    if (journal_.empty()) return result;
    if (::lstat(journal_.c_str(), &st) != 0) {
      // No journal names a proof.
      if (AtStart && errno == ENOENT) RemoveUnnamedProofsLocked();
      return result;
    }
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
    std::vector<std::pair<std::uint64_t, std::string>> laterReports;  // of the L records: line and target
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
        const bool numbered = whole && Number(Field(r, pos), number);
        if (numbered && number == 0 && code == "T" && pos < r.size()) {
          // The partial file of a request that has left the journal.
          partials.push_back(Unescaped(r.substr(pos)));
          continue;
        }
        if (numbered && number >= 1 && code == "L" && pos < r.size()) {
          laterReports.emplace_back(number, Unescaped(r.substr(pos)));
          continue;
        }
        TItem* item = nullptr;
        if (numbered && number >= 1 && number <= byLine.size() && byLine[number - 1] != std::string::npos)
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
          item->ScriptOnly = item->Hold = false;
          item->Proof.clear();
        } else if (code == "F" && pos < r.size()) {
          // A start recorded before it was decided; a new one may follow.
          item->Stage = TStage::Filed;
          item->Script = true;
          item->Target = Unescaped(r.substr(pos));
          item->ScriptOnly = item->Hold = false;
          item->Proof.clear();
        } else if (code == "T" && pos < r.size()) {
          partials.push_back(Unescaped(r.substr(pos)));
        } else if (code == "S") {
          item->Stage = TStage::ScriptStarted;
          item->Proof = pos < r.size() ? Unescaped(r.substr(pos)) : std::string();
        } else if (code == "X" || code == "K") {
          // After its file was filed, only its script is left.
          if (item->Stage == TStage::Filed || item->Stage == TStage::ScriptStarted)
            item->ScriptOnly = !item->Target.empty();
          item->Stage = TStage::Failed;
          item->Hold = code == "K";
          item->Reason = Unescaped(r.substr(pos));
        } else if (code == "Q") {
          item->Stage = TStage::Waiting;
          item->ScriptOnly = item->Hold = false;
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

    // The reports of requests taken after the request of a line: newer than
    // that request and every one before it, not than those after it.
    for (const auto& [after, target] : laterReports) {
      const auto next = std::find_if(all.begin(), all.end(), [&](const TItem& i) { return i.Line > after; });
      std::uint64_t& newest = lastFiled_[target];
      newest = std::max(newest, next == all.end() ? nextTicket_ : next->Ticket);
    }

    // The new files of copies that did not finish: exactly those recorded,
    // and only files named as such a copy names them, so that a journal
    // that names anything else removes nothing. One that cannot be removed
    // (or looked at) now stays named in the journal for the next start.
    std::sort(partials.begin(), partials.end());
    partials.erase(std::unique(partials.begin(), partials.end()), partials.end());
    for (const std::string& partial : partials) {
      if (!IsPartialName(partial)) continue;
      struct stat ps;
      if (::lstat(partial.c_str(), &ps) != 0) {
        if (NoFileThere(errno)) continue;  // gone
        const std::string why = std::strerror(errno);
        partials_.emplace_back(0, partial);
        if (AtStart) result.PartialFilesKept.emplace_back(partial, why);
        continue;
      }
      if (!S_ISREG(ps.st_mode)) continue;
      if (AtStart && ::unlink(partial.c_str()) != 0 && errno != ENOENT) {
        result.PartialFilesKept.emplace_back(partial, std::strerror(errno));
        partials_.emplace_back(0, partial);
        continue;
      }
      if (!AtStart) partials_.emplace_back(0, partial);
      result.PartialFiles.push_back(partial);
    }

    // What each request left undone. The proof files of scripts that need
    // them no more go once the rewritten journal no longer names them.
    for (TItem& item : all) {
      // Failed after its script's start was recorded: the proof tells, as
      // for a start alone.
      if (item.Stage == TStage::Failed && !item.Hold && !item.Proof.empty()) item.Stage = TStage::ScriptStarted;
      // A report in place at its target: filed, moved into place (found
      // there below) or with only its script left.
      const bool filed = item.Stage == TStage::Filed || item.Stage == TStage::ScriptStarted ||
                         (item.Stage == TStage::Failed && item.ScriptOnly);
      if (filed || (item.Done && item.Stage == TStage::Placing)) NoteFiled(item);
      if (item.Done) {
        item.Proof.clear();
        RememberUnconfirmed(item);
        continue;
      }
      switch (item.Stage) {
        case TStage::Waiting: break;
        case TStage::Failed:
          if (item.Hold) {
            // Whether its script ran is for the user to judge.
            failed_.push_back(std::move(item));
            continue;
          }
          ++result.Retried;
          item.Stage = item.ScriptOnly ? TStage::Filed : TStage::Waiting;
          item.ScriptOnly = false;
          item.Reason.clear();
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
          NoteFiled(item);
          if (!item.Script) {
            RememberUnconfirmed(item);  // done
            continue;
          }
          item.Stage = TStage::Filed;
          break;
        }
        case TStage::Filed: break;
        case TStage::ScriptStarted: {
          const TStart start =
              DecideStart(item, ProofWait, "The monitor was stopped while this request's script was starting", result);
          if (start == TStart::Started) {
            RememberUnconfirmed(item);  // done
            continue;
          }
          if (start == TStart::Undecided) {
            failed_.push_back(std::move(item));
            continue;
          }
          break;
        }
      }
      queue_.push_back(std::move(item));
    }
    result.Loaded = queue_.size();
    // Should the rewrite fail, the journal keeps its numbers, and a request
    // taken next is numbered after its lines.
    lines_ = line;
    // The proofs that the journal left on disk names no more go: those
    // decided now, and those a run made and never named (it was killed
    // before their S record, or an error stopped it).
    const bool rewritten = text.empty() || RewriteLocked();
    if (rewritten && AtStart) RemoveUnnamedProofsLocked();
  }
  Notify();
  return result;
}
