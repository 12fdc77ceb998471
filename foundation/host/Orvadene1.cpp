#include "foundation/host/Orvadene1.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>

#include "foundation/settings/BlockCiphers.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostChannel.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/CodePages.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Socket.h"

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kChunk = 1000;          // bytes per stream call of Send and Receive
constexpr int kPollMs = 50;                   // wait step of Send and Receive
constexpr std::size_t kBlobChunk = 100000;    // bytes per stream call of a file transfer
constexpr std::size_t kBlobHeaderSize = 10;
// How often the rate of a file transfer is sampled.
constexpr std::chrono::milliseconds kRateSampleStep{100};

// Most messages hold no NUL: memchr passes over them quickly.
void NulsToBlanks(std::string& text) {
  char* const end = text.data() + text.size();
  for (char* p = text.data(); (p = static_cast<char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)))); ++p)
    *p = ' ';
}

// A seed for the filler of the password block.
std::uint64_t FreshSeed() {
  std::uint64_t seed = 0;
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
    seed = static_cast<std::uint64_t>(SteadyClock::now().time_since_epoch().count());
  return seed;
}

// A setting of \Software\HGSD\Pellar\General: the user's value, else the
// machine's, else the default.
int GeneralInteger(TRegistry& reg, const char* name, int fallback) {
  return ReadRegInteger(reg, HKEY_CURRENT_USER, kPellarGeneralKey, name,
                        ReadRegInteger(reg, HKEY_LOCAL_MACHINE, kPellarGeneralKey, name, fallback));
}

bool GeneralBool(TRegistry& reg, const char* name, bool fallback) {
  return ReadRegBool(reg, HKEY_CURRENT_USER, kPellarGeneralKey, name,
                     ReadRegBool(reg, HKEY_LOCAL_MACHINE, kPellarGeneralKey, name, fallback));
}

std::mutex g_traceMutex;

// The rate of a transfer over the last stretch of Window: the bytes that
// arrived since the newest sample at least Window old.
class TRateWindow {
 public:
  using TimePoint = SteadyClock::time_point;
  void Start(TimePoint now, std::uint64_t total) {
    samples_.clear();
    samples_.emplace_back(now, total);
  }
  // True when a whole Window has passed and fewer than Floor bytes a
  // second arrived over it; Got and Seconds then say how many in how long.
  bool Below(TimePoint now, std::uint64_t total, std::chrono::milliseconds window, int floor, std::uint64_t& got,
             double& seconds) {
    if (floor <= 0 || window.count() <= 0) return false;
    if (samples_.empty() || now - samples_.back().first >= kRateSampleStep) samples_.emplace_back(now, total);
    while (samples_.size() >= 2 && now - samples_[1].first >= window) samples_.pop_front();
    const auto elapsed = now - samples_.front().first;
    if (elapsed < window) return false;
    got = total - samples_.front().second;
    seconds = std::chrono::duration<double>(elapsed).count();
    return static_cast<double>(got) < static_cast<double>(floor) * seconds;
  }

 private:
  std::deque<std::pair<TimePoint, std::uint64_t>> samples_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Sign-on records

std::string LogonKey() {
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  if (reg.OpenKeyReadOnly(kPellarGeneralKey)) {
    auto value = reg.ReadBinaryData("LogonKey");
    reg.CloseKey();
    if (value && value->size() == 16) return *value;
  }
  return std::string(kDefaultLogonKey);
}

std::string EncipherPasswordBlock(std::string_view Password, std::string_view Key) {
  if (Password.size() > kMaxPasswordLength) return {};
  auto cipher = TBlowfishCipher::Create(Key, TWordOrder::BigEndian);
  if (!cipher) return {};
  std::string block = ZeroPadNumber(static_cast<long long>(Password.size()), 3);
  block.append(Password);
  std::mt19937_64 gen(FreshSeed());
  std::uniform_int_distribution<int> filler(32, 125);
  while (block.size() < kPasswordBlockSize) block.push_back(static_cast<char>(filler(gen)));
  for (std::size_t i = 0; i < block.size(); i += 8) cipher->EncryptBlock(reinterpret_cast<std::uint8_t*>(&block[i]));
  return block;
}

bool DecipherPasswordBlock(std::string_view Block, std::string_view Key, std::string& Password) {
  if (Block.size() != kPasswordBlockSize) return false;
  auto cipher = TBlowfishCipher::Create(Key, TWordOrder::BigEndian);
  if (!cipher) return false;
  std::string plain(Block);
  for (std::size_t i = 0; i < plain.size(); i += 8) cipher->DecryptBlock(reinterpret_cast<std::uint8_t*>(&plain[i]));
  std::size_t length = 0;
  for (int i = 0; i < 3; ++i) {
    if (plain[static_cast<std::size_t>(i)] < '0' || plain[static_cast<std::size_t>(i)] > '9') return false;
    length = length * 10 + static_cast<std::size_t>(plain[static_cast<std::size_t>(i)] - '0');
  }
  if (length > kMaxPasswordLength) return false;
  Password = plain.substr(3, length);
  return true;
}

std::string BuildLogonRecord(std::string_view Library, std::string_view ServerProgram, std::string_view JobPriority,
                             std::string_view UserID, std::string_view Password, std::string_view Key) {
  std::string block = EncipherPasswordBlock(Password, Key);
  if (block.empty()) return {};
  std::string record = "                    *NONE       A*LIBL               ";
  record.replace(0, 10, PadText(Library, 10));
  record.replace(10, 10, PadText(ServerProgram, 10));
  const std::string_view priority = TrimBlanks(JobPriority);
  record.replace(30, 2, (priority.empty() || priority == "*SAME") ? std::string("**") : PadText(JobPriority, 2));
  record.replace(42, 10, PadText(UserID, 10));
  return record + block;
}

std::optional<std::string> LogonBytes(std::string_view Utf8, char32_t* Missing) {
  return Utf8ToCodePageExact(Utf8, 1252, Missing);
}

std::string PellarTraceFile() { return StateFolder() + "PellarTrace.log"; }

// ---------------------------------------------------------------------------
// TOrvadene

struct TOrvadene::Impl {
  TOrvadene::SocketFactory factory;
  std::unique_ptr<TStreamSocket> socket;
  std::string pending;  // bytes received ahead of a receive (kept by ReceiveImmediate)
  bool peerClosed = false;
  std::string address;  // of the current connection, for messages
  int port = 0;

  void Drop() {
    if (socket) socket->Close();
    socket.reset();
    pending.clear();
  }
};

// Refuses a call made while another call of the object runs.
class TOrvadene::BusyScope {
 public:
  explicit BusyScope(bool& busy) : busy_(busy), entered_(!busy) { busy_ = true; }
  ~BusyScope() {
    if (entered_) busy_ = false;
  }
  bool Refused() const { return !entered_; }

 private:
  bool& busy_;
  bool entered_;
};

TOrvadene::TOrvadene(TPrompts* prompts, std::function<void()> pump)
    : impl_(std::make_unique<Impl>()), prompts_(prompts), pump_(std::move(pump)) {
  TRegistry reg(KEY_READ);
  TimeoutSeconds = GeneralInteger(reg, "AS400Timeout", 30);
  ReportWarnings = GeneralBool(reg, "ReportWarnings", false);
  LogWarnings = GeneralBool(reg, "LogWarnings", true);
  ReportErrors = GeneralBool(reg, "ReportErrors", true);
  LogErrors = GeneralBool(reg, "LogErrors", false);
  MinTransferRate = std::max(0, GeneralInteger(reg, "MinTransferRate", kDefaultMinTransferRate));
  MaxTransferBytes = std::uint64_t(std::max(1, GeneralInteger(reg, "MaxTransferMB", kDefaultMaxTransferMB))) << 20;
  MaxDownloadParts = std::max(1, GeneralInteger(reg, "MaxDownloadParts", static_cast<int>(kDefaultMaxDownloadParts)));
  MaxListRows = std::max(1, GeneralInteger(reg, "MaxListRows", static_cast<int>(kDefaultMaxListRows)));
}

TOrvadene::~TOrvadene() { impl_->Drop(); }

void TOrvadene::SetSocketFactory(SocketFactory factory) { impl_->factory = std::move(factory); }

bool TOrvadene::PeerClosed() const { return impl_->peerClosed; }

SteadyClock::time_point TOrvadene::Now() const { return clock_ ? clock_() : SteadyClock::now(); }

SteadyClock::time_point TOrvadene::NewDeadline() const {
  return Now() + std::chrono::seconds(std::max(0, TimeoutSeconds));
}

std::string TOrvadene::Where() const { return impl_->address + " on port " + std::to_string(impl_->port); }

// --- Reports ----------------------------------------------------------------

void TOrvadene::WriteTrace(const std::string& Msg) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[64] = "", time[64] = "";
  std::strftime(date, sizeof date, "%x", &local);
  std::strftime(time, sizeof time, "%X", &local);
  std::string line = std::string(date) + " " + time + " " +
                     VisibleControls(ConnectionName + Msg) + "\n";
  std::lock_guard<std::mutex> lock(g_traceMutex);
  int fd = ::open(PellarTraceFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;  // the trace is best effort
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

int TOrvadene::Report(const std::string& Msg, TMsgDlgType DlgType, int Kind, unsigned Buttons, bool* shown) {
  int result = mrIgnore;
  if (shown) *shown = false;
  if ((LogErrors && Kind == 2) || (LogWarnings && Kind == 1)) WriteTrace(Msg);
  if (((ReportErrors && Kind == 2) || (ReportWarnings && Kind == 1)) && prompts_) {
    result = prompts_->MessageDlg(ConnectionName + ":" + Msg, DlgType, Buttons, 0);
    if (shown) *shown = true;
  }
  return result;
}

void TOrvadene::ReportPeerGone() {
  const int err = impl_->socket ? impl_->socket->ErrorNumber() : 0;
  const std::string peer = impl_->socket ? impl_->socket->PeerAddress() : std::string();
  if (err != 0)
    Report("Error communicating with " + peer + std::to_string(err), mtError, 2, mbOK);
  else
    Report("Error: Connection closed by " + Where(), mtError, 2, mbOK);
}

// --- Byte moving ------------------------------------------------------------

int TOrvadene::ReadSome(char* buf, std::size_t want, int waitMs, std::size_t& got) {
  got = 0;
  if (!impl_->pending.empty()) {
    got = std::min(want, impl_->pending.size());
    std::memcpy(buf, impl_->pending.data(), got);
    impl_->pending.erase(0, got);
    return 1;
  }
  if (!impl_->socket || !impl_->socket->IsOpen()) {
    impl_->peerClosed = true;
    return -1;
  }
  switch (impl_->socket->Read(buf, want, waitMs, got)) {
    case TIoStatus::Ok:
      return 1;
    case TIoStatus::Timeout:
      return 0;
    default:
      impl_->peerClosed = true;
      return -1;
  }
}

TOrvadene::Fill TOrvadene::FillRaw(std::string& raw, std::size_t count, SteadyClock::time_point deadline) {
  char buf[kChunk];
  // Room for the whole message at once (it is not moved as it grows), up
  // to a bound: a count the host announced may be larger than what comes.
  raw.reserve(std::min(count, kBlobChunk));
  while (raw.size() < count) {
    if (PumpAndCheck()) return Fill::Cancelled;
    // Wait in steps of 50 ms, and no longer than the deadline allows. The
    // last part of a millisecond is waited too, not spun through with
    // waits of 0 ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Now()).count();
    const int waitMs = static_cast<int>(std::clamp<long long>(left, 0, kPollMs));
    std::size_t got = 0;
    const int r = ReadSome(buf, std::min(kChunk, count - raw.size()), waitMs, got);
    if (r < 0) return Fill::Closed;
    raw.append(buf, got);
    if (raw.size() < count && Now() >= deadline) return Fill::Deadline;
  }
  return Fill::Complete;
}

bool TOrvadene::PumpAndCheck() {
  if (pump_) pump_();
  if (cancel_ && cancel_()) cancelled_ = true;
  return cancelled_;
}

int TOrvadene::DoSend(const char* data, std::size_t count) {
  if (!impl_->socket || !impl_->socket->IsOpen() || impl_->peerClosed) return 11;
  auto deadline = NewDeadline();
  std::size_t sent = 0;
  int result = 0;
  while (sent < count) {
    const std::size_t chunk = std::min(kChunk, count - sent);
    if (PumpAndCheck()) return 7;
    std::size_t written = 0;
    TIoStatus st = impl_->socket->Write(data + sent, chunk, std::max(0, TimeoutSeconds) * 1000, written);
    sent += written;
    if (st == TIoStatus::Closed || st == TIoStatus::Error) {
      impl_->peerClosed = true;
      ReportPeerGone();
      return 11;
    }
    if (written < chunk) return 11;  // the write timed out
    result = 0;
    if (sent < count && Now() >= deadline) {
      result = 8;
      int answer = Report("Warning: Send Message timeout " + Where(), mtWarning, 2, mbRetry | mbIgnore);
      if (answer == mrRetry) {
        deadline = NewDeadline();
      } else if (answer == mrIgnore) {
        return 8;
      } else {
        answer = Report("Bytes written: " + std::to_string(sent), mtInformation, 2, mbRetry | mbIgnore);
        if (answer != mrRetry) return 7;
        deadline = NewDeadline();
      }
    }
  }
  return result;
}

int TOrvadene::DoReceive(std::string& Data, std::size_t Count) {
  std::string raw;
  auto deadline = NewDeadline();
  for (;;) {
    const Fill fill = FillRaw(raw, Count, deadline);
    if (fill == Fill::Complete) break;
    Data = raw;
    NulsToBlanks(Data);
    if (fill == Fill::Cancelled) return 7;
    if (fill == Fill::Closed) {
      ReportPeerGone();
      return 7;
    }
    int answer = Report("Warning: Receive Message timeout " + Where(), mtWarning, 2, mbRetry | mbIgnore);
    if (answer == mrIgnore) return 7;
    if (answer != mrRetry) {
      answer = Report("Msg received so far: " + Data + "\rByte count (so far): " + std::to_string(raw.size()) +
                          "\rExpected length: " + std::to_string(Count),
                      mtInformation, 2, mbCancel | mbRetry);
      if (answer != mrRetry) return 7;
    }
    deadline = NewDeadline();
  }
  Data = std::move(raw);
  NulsToBlanks(Data);
  return 0;
}

int TOrvadene::Send(const std::string& Data, int Count) {
  BusyScope scope(busy_);
  if (scope.Refused()) return kBusy;
  cancelled_ = false;
  if (Count <= 0) return 0;
  if (static_cast<std::size_t>(Count) > Data.size()) return 11;  // nothing to send beyond the data
  return DoSend(Data.data(), static_cast<std::size_t>(Count));
}

int TOrvadene::Receive(std::string& Data, int Count) {
  BusyScope scope(busy_);
  if (scope.Refused()) return kBusy;
  cancelled_ = false;
  Data.clear();
  if (Count <= 0) return 0;
  return DoReceive(Data, static_cast<std::size_t>(Count));
}

bool TOrvadene::BeginExchange() {
  if (exchange_) return false;
  exchange_ = true;
  return true;
}

int TOrvadene::ReceiveImmediate(std::string& Data, int Count) { return ReceiveImmediate(Data, Count, immediateWindow_); }

int TOrvadene::ReceiveImmediate(std::string& Data, int Count, std::chrono::milliseconds Window) {
  BusyScope scope(busy_);
  if (scope.Refused()) return kBusy;
  cancelled_ = false;
  Data.clear();
  if (Count <= 0) return 0;
  std::string raw;
  const Fill fill = FillRaw(raw, static_cast<std::size_t>(Count), Now() + std::max(Window, std::chrono::milliseconds(0)));
  if (fill != Fill::Complete) impl_->pending = raw + impl_->pending;  // read again by the next receive
  Data = std::move(raw);
  NulsToBlanks(Data);
  return fill == Fill::Complete ? 0 : 7;
}

int TOrvadene::ReceiveBlobToFile(const std::string& FileName, std::uint64_t MaxBytes) {
  return ReceiveBlobToFile(FileName, TTransferLimit::Announced(MaxBytes));
}

int TOrvadene::ReceiveBlobToFile(const std::string& FileName, const TTransferLimit& Limit) {
  BusyScope scope(busy_);
  if (scope.Refused()) return kBusy;
  cancelled_ = false;
  transferError_.clear();
  transferWriteError_ = 0;
  if (!impl_->socket || !impl_->socket->IsOpen()) {
    transferError_ = "there is no connection";
    return 7;
  }
  // The caller's bound where it is the tighter one, else the ceiling.
  const bool own = Limit.Bytes && *Limit.Bytes <= MaxTransferBytes;
  const std::uint64_t limit = own ? *Limit.Bytes : MaxTransferBytes;
  const std::string passed = own ? Limit.Passed : "the file grew past the limit of " + std::to_string(limit) + " bytes";

  // The records go into a new file beside the target, which takes the
  // target's name only once the transfer is complete.
  const fs::path target(FileName);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = FileName + ".part" + std::to_string(FreshSeed() % 1000000000ULL);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    transferWriteError_ = errno;
    transferError_ = "the file could not be written: " + std::string(std::strerror(errno));
    Report("Error: Cannot write " + FileName + ": " + std::strerror(errno), mtError, 2, mbOK);
    return 7;
  }
  // Ends the transfer: the part file goes. Why is kept for the caller;
  // Msg, when given, is reported.
  auto fail = [&](const std::string& why, const std::string& msg) {
    transferError_ = why;
    if (!msg.empty()) Report(msg, mtError, 2, mbOK);
    ::close(fd);
    ::unlink(temp.c_str());
    return 7;
  };

  std::string header;
  bool inHeader = true;
  bool more = false;
  std::size_t expected = 0, received = 0;
  std::uint64_t fileBytes = 0;  // payload bytes of all records so far
  std::string buf(kBlobChunk, '\0');
  auto deadline = NewDeadline();
  TRateWindow rate;
  rate.Start(Now(), 0);
  const std::chrono::milliseconds window = std::chrono::seconds(std::max(0, TimeoutSeconds));
  for (;;) {
    if (!inHeader && received == expected) {
      if (!more) break;
      inHeader = true;
      continue;
    }
    if (PumpAndCheck()) return fail("the transfer was cancelled", {});
    const std::size_t want = inHeader ? kBlobHeaderSize - header.size() : std::min(kBlobChunk, expected - received);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now()).count();
    const int waitMs = static_cast<int>(std::clamp<long long>(left, 0, kPollMs));
    std::size_t got = 0;
    const int r = ReadSome(buf.data(), want, waitMs, got);
    if (r < 0) {
      ReportPeerGone();
      return fail("the host closed the connection", {});
    }
    if (got > 0) {
      if (inHeader) {
        header.append(buf.data(), got);
        if (header.size() == kBlobHeaderSize) {
          if (!ParseBlobHeader(header, expected, more))
            return fail("a file record header was not valid",
                        "Error: Invalid file record header \"" + header + "\" from " + Where());
          header.clear();
          inHeader = false;
          received = 0;
          // A record that would take the file past its size ends the
          // transfer before it is read.
          if (expected > limit - fileBytes)
            return fail(passed, "Error: File transfer from " + Where() + " stopped: " + passed);
        }
      } else {
        std::size_t done = 0;
        while (done < got) {
          ssize_t n = ::write(fd, buf.data() + done, got - done);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            transferWriteError_ = n < 0 ? errno : EIO;
            const std::string error = std::strerror(transferWriteError_);
            return fail("the file could not be written: " + error, "Error: Cannot write " + FileName + ": " + error);
          }
          done += static_cast<std::size_t>(n);
        }
        received += got;
        fileBytes += got;
      }
      deadline = NewDeadline();
    }
    const auto now = Now();
    if (got == 0 && now >= deadline) {
      bool shown = false;
      int answer = Report("Warning: Blob Read Message timeout " + Where() + " Read: " + std::to_string(received) +
                              " Expected: " + std::to_string(expected),
                          mtWarning, 2, mbCancel | mbRetry, &shown);
      if (!shown || answer == mrCancel)
        return fail("no data arrived within " + std::to_string(TimeoutSeconds) + " seconds", {});
      deadline = NewDeadline();
      rate.Start(Now(), fileBytes);  // the time spent on the question is no time of the host's
      continue;
    }
    // A host that sends, but too little to matter, makes no progress: the
    // rate is judged as bytes come in (a host that has gone silent meets
    // the deadline instead), and only bytes of the file count, so that
    // records without data (a length of 0 that says more follow) are no
    // progress either.
    std::uint64_t inWindow = 0;
    double seconds = 0;
    if (got > 0 && rate.Below(now, fileBytes, window, MinTransferRate, inWindow, seconds)) {
      const std::string why = "only " + std::to_string(inWindow) + " bytes arrived in " +
                              std::to_string(static_cast<long long>(seconds + 0.5)) + " seconds, below " +
                              std::to_string(MinTransferRate) + " bytes a second";
      return fail(why, "Error: File transfer from " + Where() + " stopped: " + why);
    }
  }
  // The file is whole once it has its name (the rename); it is not flushed
  // to disk first: what arrives here are working files (download parts, the
  // update installer) that do not outlive the program, and a flush per part
  // would cost more than the transfer itself.
  if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    transferWriteError_ = errno;
    const std::string error = std::strerror(errno);
    ::unlink(temp.c_str());
    transferError_ = "the file could not be written: " + error;
    Report("Error: Cannot write " + FileName + ": " + error, mtError, 2, mbOK);
    return 7;
  }
  return 0;
}

// --- Sign-on ----------------------------------------------------------------

int TOrvadene::Connect(const std::string& Host, int Port, const std::string& ServerProgram,
                       const std::string& Library, const std::string& JobPriority, const std::string& ClientVersion,
                       const std::string& UserID_, const std::string& Password_) {
  BusyScope scope(busy_);
  if (scope.Refused() || exchange_) return kBusy;

  impl_->Drop();
  impl_->peerClosed = false;
  cancelled_ = false;
  impl_->address = Host;
  impl_->port = Port == 0 ? kDefaultHostPort : Port;
  Connected = false;
  int result = 1;

  const std::string failed = "Connection failed.  Check the Pellar subsystem and joblog for more \rdetailed information.";
  std::string record;
  if (Password_.size() > kMaxPasswordLength) {
    Report("Error: The password is longer than " + std::to_string(kMaxPasswordLength) + " characters.", mtError, 2,
           mbOK);
  } else if (record = BuildLogonRecord(Library, ServerProgram, JobPriority, UserID_, Password_, LogonKey());
             record.empty()) {
    Report("Error: The logon key was refused.", mtError, 2, mbOK);
  } else {
    impl_->socket = impl_->factory ? impl_->factory() : std::make_unique<TTcpStream>();
    std::string error;
    if (!impl_->socket || !impl_->socket->Connect(Host, impl_->port, std::max(0, TimeoutSeconds) * 1000, &error)) {
      if (impl_->socket && impl_->socket->ErrorNumber() != 0)
        Report("Error communicating with " + std::to_string(impl_->socket->ErrorNumber()), mtError, 2, mbOK);
      else
        Report("Error: " + error, mtError, 2, mbOK);
      Report("Error: Could not initiate socket conversation to " + Where(), mtError, 2, mbOK);
    } else {
      // The host expects a blank between the 63rd and the 64th byte.
      const std::string wire = record.substr(0, 63) + " " + record.substr(63);
      std::string reply;
      if (DoSend(wire.data(), wire.size()) != 0 || DoReceive(reply, kLogonReplySize) != 0) {
        Report(failed, mtError, 2, mbOK);
      } else if (reply.compare(2, 13, "Evoke Problem") == 0 || reply.compare(0, 13, "Evoke Problem") == 0) {
        result = 1007;
        Report(std::string(TrimBlanks(reply)), mtError, 2, mbOK);
      } else if (reply.compare(0, 4, "*ACK") == 0 && reply.compare(9, 6, "*FIRST") == 0) {
        const std::string serverVersion = reply.substr(20, 24);
        std::string second;
        const std::string blanks(kLogonReplySize, ' ');
        if (DoSend(blanks.data(), blanks.size()) != 0 || DoReceive(second, kLogonReplySize) != 0) {
          Report(failed, mtError, 2, mbOK);
        } else if (serverVersion != ClientVersion) {
          result = 504;
          Report("A level check occurred:\rClient version is: " + ClientVersion + "\rServer version is: " +
                     serverVersion +
                     "\rThe most likely cause of this problem is that a newer version of the either the client or "
                     "server side software has been installed.  Make sure both client and server portions of the "
                     "software are current.",
                 mtError, 2, mbOK);
        } else {
          result = 0;
          Connected = true;
        }
      } else {
        // "*ACK" without "*FIRST", or any other reply: the host did not accept the logon.
        Report(failed, mtError, 2, mbOK);
      }
    }
  }

  if (Connected) {
    HostAddress = Host;
    HostPort = impl_->port;
    UserID = UserID_;
    Password = Password_;
  } else {
    HostAddress.clear();
    HostPort = 0;
    UserID.clear();
    Password.clear();
    // After a level check the connection stays open: the caller may still
    // ask the host for its newest client version.
    if (result != 504) impl_->Drop();
  }
  return result;
}

void TOrvadene::Disconnect() {
  if (busy_ || exchange_) return;  // an exchange is running: it is not cut off from the pump
  impl_->Drop();
  Connected = false;
}
