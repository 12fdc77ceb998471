/*
 * Plays a host conversation from memory. Send records each string, or returns the set failure
 * code. The three receive calls take bytes from input_ at pos_, and each of them advances that
 * same position.
 */
#include "foundation/HostChannel.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "foundation/Helpers1.h"

int TBufferChannel::Send(const std::string& Data) {
  if (sendFailure_ != 0) return sendFailure_;
  sent_.push_back(Data);
  // The responder runs after Data is recorded, so it already finds Data at the end of sent_.
  if (responder_) responder_(*this, Data);
  return 0;
}

int TBufferChannel::Receive(std::string& Data, int Count) {
  Data.clear();
  if (Count <= 0) return 0;
  std::size_t take = std::min(Pending(), static_cast<std::size_t>(Count));
  Data.assign(input_, pos_, take);
  pos_ += take;
  std::replace(Data.begin(), Data.end(), '\0', ' ');
  // With 3 bytes pending and Count 5, Data gets those 3, pos_ moves on by 3, and the result is
  // kNotComplete.
  return take == static_cast<std::size_t>(Count) ? 0 : kNotComplete;
}

int TBufferChannel::ReceiveImmediate(std::string& Data, int Count) {
  ++immediateCalls_;
  Data.clear();
  // Each of the first immediateDelay_ calls answers kNotComplete and consumes nothing.
  if (immediateDelay_ > 0) {
    --immediateDelay_;
    return kNotComplete;
  }
  // Too few bytes: they stay for the next read, as the transport keeps them.
  if (Count > 0 && Pending() < static_cast<std::size_t>(Count)) return kNotComplete;
  return Receive(Data, Count);
}

int TBufferChannel::ReceiveBlobToFile(const std::string& FileName) {
  std::string file;
  for (;;) {
    if (Pending() < 10) return kNotComplete;
    std::string header = input_.substr(pos_, 10);
    const std::string digits(TrimBlanks(std::string_view(header).substr(0, 8)));
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
      return kNotComplete;
    std::size_t length = std::stoul(digits);
    if (Pending() < 10 + length) return kNotComplete;
    file.append(input_, pos_ + 10, length);
    pos_ += 10 + length;
    // A record is an 8-character length, a flag byte and one more byte, then the data. Flag '1'
    // means another record follows, and its data is appended to the same file.
    if (header[8] != '1') break;
  }
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  return out.good() ? 0 : 1;
}
