/*
 * Implements the default polling read and the exchange flag of THostChannel, and TBufferChannel,
 * which serves reads from fed bytes at a moving read position. Receive does the copying;
 * ReceiveImmediate and ReceiveWithin first check the cancel countdown, the simulated delay and
 * whether enough bytes are pending. ReceiveBlobToFile consumes length-prefixed records from the
 * same position, checked by ParseBlobHeader. All these reads share pos_, the cancel countdown and
 * transferError_.
 */
#include "foundation/host/HostChannel.h"

#include <algorithm>
#include <fstream>

#include "foundation/Helpers1.h"

// With 0 Bytes stays empty, so only the ceiling holds; Announced(512) sets Bytes to 512 and the
// matching Passed text.
TTransferLimit TTransferLimit::Announced(std::uint64_t Bytes) {
  TTransferLimit limit;
  if (Bytes > 0) {
    limit.Bytes = Bytes;
    limit.Passed = "the file grew past the " + std::to_string(Bytes) + " bytes the host announced";
  }
  return limit;
}

// The window is ignored here, so a channel without its own override polls exactly as
// ReceiveImmediate does.
int THostChannel::ReceiveWithin(std::string& Data, int Count, std::chrono::milliseconds) {
  return ReceiveImmediate(Data, Count);
}

bool THostChannel::BeginExchange() {
  // Only one holder at a time; EndExchange clears the flag whoever calls it.
  if (exchange_) return false;
  exchange_ = true;
  return true;
}

void THostChannel::EndExchange() { exchange_ = false; }

int TBufferChannel::Send(const std::string& Data) {
  // A failing send is neither recorded nor shown to the responder.
  if (sendFailure_ != 0) return sendFailure_;
  sent_.push_back(Data);
  // The responder runs after the request is recorded, so it can Feed the reply before the caller
  // reads.
  if (responder_) responder_(*this, Data);
  return 0;
}

// Countdown: after CancelAfter(2), two calls pass (2→1→0), the third sets cancelled_ and returns
// true, and every later call does the same.
bool TBufferChannel::CancelNow() {
  if (cancelAfter_ < 0) return false;
  if (cancelAfter_ == 0) return cancelled_ = true;
  --cancelAfter_;
  return false;
}

int TBufferChannel::Receive(std::string& Data, int Count) {
  Data.clear();
  if (Count <= 0) return 0;
  if (CancelNow()) return kNotComplete;
  // A short read still consumes what was there and reports 7, unlike ReceiveImmediate, which
  // leaves it.
  std::size_t take = std::min(Pending(), static_cast<std::size_t>(Count));
  Data.assign(input_, pos_, take);
  pos_ += take;
  std::replace(Data.begin(), Data.end(), '\0', ' ');
  return take == static_cast<std::size_t>(Count) ? 0 : kNotComplete;
}

int TBufferChannel::ReceiveImmediate(std::string& Data, int Count) {
  ++immediateCalls_;
  Data.clear();
  if (CancelNow()) return kNotComplete;
  if (immediateDelay_ > 0) {
    --immediateDelay_;
    return kNotComplete;
  }
  // Too few bytes: they stay for the next read, as the transport keeps them.
  if (Count > 0 && Pending() < static_cast<std::size_t>(Count)) return kNotComplete;
  return Receive(Data, Count);
}

int TBufferChannel::ReceiveWithin(std::string& Data, int Count, std::chrono::milliseconds Window) {
  // The window is only recorded for the tests; no time passes.
  windows_.push_back(Window);
  return ReceiveImmediate(Data, Count);
}

// Header "00000012" followed by "1" gives Length 12 and More true; any byte other than '1' in
// position 9 marks the last record.
bool ParseBlobHeader(std::string_view Header, std::size_t& Length, bool& More) {
  if (Header.size() < 9) return false;
  const std::string_view digits = TrimBlanks(Header.substr(0, 8));
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  Length = static_cast<std::size_t>(std::stoul(std::string(digits)));
  More = Header[8] == '1';
  return true;
}

int TBufferChannel::ReceiveBlobToFile(const std::string& FileName, const TTransferLimit& Limit) {
  std::string file;
  transferError_.clear();
  auto failed = [&](const std::string& Why) {
    transferError_ = Why;
    return kNotComplete;
  };
  for (;;) {
    if (CancelNow()) return failed("the transfer was cancelled");
    if (Pending() < 10) return failed("the host sent no more");
    std::string header = input_.substr(pos_, 10);
    std::size_t length = 0;
    bool more = false;
    if (!ParseBlobHeader(header, length, more)) return failed("a file record header was not valid");
    // The announced bound only decides the message when it does not exceed the ceiling: ceiling
    // 1000, Limit 512, 500 bytes held plus a 20-byte record fails with Passed; a Limit of 2000
    // falls to the ceiling check.
    if (Limit.Bytes && file.size() + length > *Limit.Bytes && *Limit.Bytes <= transferCeiling_)
      return failed(Limit.Passed);
    if (file.size() + length > transferCeiling_)
      return failed("the file grew past the limit of " + std::to_string(transferCeiling_) + " bytes");
    // Records already appended have moved pos_ past them; a failing record leaves its header
    // unread.
    if (Pending() < 10 + length) return failed("the host sent no more");
    file.append(input_, pos_ + 10, length);
    pos_ += 10 + length;
    if (!more) break;
  }
  // The file is only opened after every record has arrived, so a failed transfer creates none; a
  // failed write returns 1.
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  return out.good() ? 0 : 1;
}
