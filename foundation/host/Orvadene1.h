#pragma once

// TOrvadene: the PC end of one conversation with a host server program.
// It opens a TCP connection, signs on with the logon record (enciphered
// password block) and then moves bytes: sends requests, receives exact byte
// counts, polls for replies, and receives files sent as length-prefixed
// records. Every wait has a deadline; a peer that closes ends a wait at once.
//
// The class has no window code and runs on any thread. Its owner supplies:
//  - a pump callback, called between chunks while waiting (the GUI thread
//    processes pending Qt events there; a worker passes none);
//  - a TPrompts for the timeout questions and error message boxes (none:
//    no box is shown and every question is answered "Ignore").
//
// Results: 0 success; Connect 1 (no connection, no logon reply or a reply
// that is not an acceptance), 504 (level check; the connection stays open,
// not signed on), 1007 (host error text); Send 8 or 7 (given up at a
// timeout question), 11 (short write, a Count beyond Data, no connection,
// or the peer closed);
// Receive, ReceiveImmediate and ReceiveBlobToFile 7 (timed out, not yet
// complete, cancelled, or the peer closed).
//
// A file transfer is bounded: it ends (7, the part file removed) when no
// byte arrives within the timeout and the user does not choose to wait on,
// when fewer than MinTransferRate bytes of the file a second arrive over
// any stretch of the timeout's length (a drip is no progress, and record
// headers without data are none), or when the file grows past the bound
// its caller gives (the size the host announced for it), or past
// MaxTransferBytes. The pump
// runs while it waits, and the owner's cancel check (SetCancel) stops any
// wait within the pump's step; after a cancel Cancelled() is true and the
// conversation is out of step (the caller ends the session).
// A call made while another call of the same object runs (re-entered from
// the pump) is refused with kBusy and changes nothing. A whole request and
// its reply hold the exchange guard (BeginExchange, taken by the host
// request routines); while it is held, Connect and Disconnect are refused
// too, so that nothing started from the pump cuts the exchange off.
//
// Reports (warnings and errors) go to a message box when ReportWarnings /
// ReportErrors say so and to the trace log PellarTraceFile() when
// LogWarnings / LogErrors say so. A trace line is
//   <short date> <long time> <ConnectionName><message>
// with control characters of the message shown as \r, \n or \xNN so that
// host text cannot start a line of its own. No message carries the
// password; the trace writes every message as it is.
//
// The timeout and the four switches come from \Software\HGSD\Pellar\General:
// the user's value (what the settings dialog edits), else the machine's,
// else the default.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Prompts.h"
#include "foundation/host/HostChannel.h"

class TStreamSocket;

// --- Sign-on records, shared with the host simulator ------------------------

// Key of the logon password block: HKEY_LOCAL_MACHINE
// \Software\HGSD\Pellar\General value "LogonKey" (REG_BINARY, 16 bytes);
// kDefaultLogonKey when the value is missing or not 16 bytes long.
inline constexpr std::string_view kDefaultLogonKey{"\x5e\x13\xa7\x42\xd9\x0c\x6b\xf1\x38\x95\x2e\xc4\x7d\x81\x60\xbf", 16};
inline constexpr const char* kPellarGeneralKey = "\\Software\\HGSD\\Pellar\\General";
std::string LogonKey();

// The client version that every program of the suite sends at sign-on: the
// host's server version must be the same.
inline constexpr std::string_view kClientVersion{"4.29 20060504           "};
static_assert(kClientVersion.size() == 24);

constexpr int kDefaultHostPort = 2015;
constexpr std::size_t kLogonRecordSize = 317;
constexpr std::size_t kLogonWireSize = 318;  // the record with a blank after byte 63
constexpr std::size_t kPasswordBlockSize = 264;
constexpr std::size_t kMaxPasswordLength = 261;
constexpr std::size_t kLogonReplySize = 140;

// The 264-byte password block: length as 3 digits, the password, random
// filler (codes 32 to 125); enciphered with Blowfish over its 33 blocks,
// words big-endian. Empty when the password is longer than 261 bytes or the
// key is refused.
std::string EncipherPasswordBlock(std::string_view Password, std::string_view Key);
// Deciphers a password block; false when it is not 264 bytes or its length
// field is not 3 digits of at most 261.
bool DecipherPasswordBlock(std::string_view Block, std::string_view Key, std::string& Password);
// The 317-byte logon record (empty when the password block cannot be made).
std::string BuildLogonRecord(std::string_view Library, std::string_view ServerProgram, std::string_view JobPriority,
                             std::string_view UserID, std::string_view Password, std::string_view Key);

// Logon text (user ID, password, PC name) as the host gets it: UTF-8 turned
// into Windows-1252 bytes, one byte a character; nothing when a character
// has no Windows-1252 code (such a text is refused, never sent as two
// bytes). *Missing then holds that character.
std::optional<std::string> LogonBytes(std::string_view Utf8, char32_t* Missing = nullptr);

// The trace log file: StateFolder() + "PellarTrace.log".
std::string PellarTraceFile();

class TOrvadene {
 public:
  static constexpr int kBusy = 12;

  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using SocketFactory = std::function<std::unique_ptr<TStreamSocket>()>;

  // Reads the timeout and report switches of \Software\HGSD\Pellar\General
  // (the user's, else the machine's, else the defaults).
  explicit TOrvadene(TPrompts* prompts = nullptr, std::function<void()> pump = {});
  ~TOrvadene();
  TOrvadene(const TOrvadene&) = delete;
  TOrvadene& operator=(const TOrvadene&) = delete;

  int Connect(const std::string& Host, int Port, const std::string& ServerProgram, const std::string& Library,
              const std::string& JobPriority, const std::string& ClientVersion, const std::string& UserID,
              const std::string& Password);
  int Send(const std::string& Data, int Count);
  int Receive(std::string& Data, int Count);
  int ReceiveImmediate(std::string& Data, int Count);
  // The same with a window of its own (the reply poll looks briefly).
  int ReceiveImmediate(std::string& Data, int Count, std::chrono::milliseconds Window);
  // MaxBytes: the size the host announced for the file (0: none was
  // announced); the file may not grow past it, nor past MaxTransferBytes.
  int ReceiveBlobToFile(const std::string& FileName, std::uint64_t MaxBytes = 0);
  // The same with a bound of the caller's (a download's bytes still
  // allowed), and its reason when a record would pass it.
  int ReceiveBlobToFile(const std::string& FileName, const TTransferLimit& Limit);
  void Disconnect();

  // The owner's cancel check, asked between the steps of every wait (the
  // status window's Cancel); none: nothing is cancelled.
  void SetCancel(std::function<bool()> cancelled) { cancel_ = std::move(cancelled); }
  bool HasCancel() const { return static_cast<bool>(cancel_); }
  // True when the last call ended because the cancel check said so.
  bool Cancelled() const { return cancelled_; }
  // Why the last file transfer failed ("" after one that succeeded).
  const std::string& TransferError() const { return transferError_; }
  // The system's error when the last file transfer failed because its file
  // could not be made or written here (a full disk); 0 otherwise.
  int TransferWriteError() const { return transferWriteError_; }

  // True once the peer has closed the connection (or it failed); a caller
  // polling for a reply stops at once.
  bool PeerClosed() const;
  // True while a call of this object runs (a re-entered call is refused).
  bool Busy() const { return busy_; }
  // The exchange guard of the conversation: false when an exchange holds it.
  bool BeginExchange();
  void EndExchange() { exchange_ = false; }
  bool InExchange() const { return exchange_; }

  void SetPrompts(TPrompts* prompts) { prompts_ = prompts; }
  void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }
  // Tests: replace the clock, and the one-second window of ReceiveImmediate.
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  void SetImmediateWindow(std::chrono::milliseconds window) { immediateWindow_ = window; }
  // Tests: make the sockets of later Connect calls (a TTcpStream by default).
  void SetSocketFactory(SocketFactory factory);

  // Fields of the session (read-only for callers except ConnectionName).
  bool Connected = false;
  int TimeoutSeconds = 30;
  std::string HostAddress;
  int HostPort = 0;
  std::string UserID;
  std::string Password;
  bool ReportWarnings = false;
  bool ReportErrors = true;
  bool LogWarnings = true;
  bool LogErrors = false;
  std::string ConnectionName;
  // Bounds of what the host may send: the least average rate of a file
  // transfer over a stretch of TimeoutSeconds, in payload bytes a second
  // (0: no floor; setting MinTransferRate, default 1024), the most bytes a
  // file, or a download with all its parts, may have (setting
  // MaxTransferMB, default 4096 MB), the most parts of a download (setting
  // MaxDownloadParts, default 100,000) and the most rows a list may have
  // (setting MaxListRows, default 1,000,000).
  static constexpr int kDefaultMinTransferRate = 1024;
  static constexpr int kDefaultMaxTransferMB = 4096;
  static constexpr long long kDefaultMaxDownloadParts = THostChannel::kDefaultPartCeiling;
  static constexpr long long kDefaultMaxListRows = 1000000;
  int MinTransferRate = kDefaultMinTransferRate;
  std::uint64_t MaxTransferBytes = std::uint64_t(kDefaultMaxTransferMB) << 20;
  long long MaxDownloadParts = kDefaultMaxDownloadParts;
  long long MaxListRows = kDefaultMaxListRows;

 private:
  struct Impl;
  class BusyScope;

  enum class Fill { Complete, Deadline, Closed, Cancelled };

  int DoSend(const char* data, std::size_t count);
  int DoReceive(std::string& Data, std::size_t Count);
  Fill FillRaw(std::string& raw, std::size_t count, std::chrono::steady_clock::time_point deadline);
  int ReadSome(char* buf, std::size_t want, int waitMs, std::size_t& got);
  // Runs the pump and asks the cancel check; true when the call must stop.
  bool PumpAndCheck();
  void ReportPeerGone();
  // Logs and shows a report; returns the answer (mrIgnore when no box was
  // shown) and tells through `shown` whether a box was shown.
  int Report(const std::string& Msg, TMsgDlgType DlgType, int Kind, unsigned Buttons, bool* shown = nullptr);
  void WriteTrace(const std::string& Msg);
  std::chrono::steady_clock::time_point Now() const;
  std::chrono::steady_clock::time_point NewDeadline() const;
  std::string Where() const;

  std::unique_ptr<Impl> impl_;
  TPrompts* prompts_ = nullptr;
  std::function<void()> pump_;
  Clock clock_;
  std::chrono::milliseconds immediateWindow_{1000};
  bool busy_ = false;
  bool exchange_ = false;
  std::function<bool()> cancel_;
  bool cancelled_ = false;
  std::string transferError_;
  int transferWriteError_ = 0;
};
