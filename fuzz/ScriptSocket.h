#pragma once

// A socket whose peer is a script: the host's bytes are a stream fixed in
// advance, handed out in chunks of the sizes given (in turn, again from the
// first when they run out; none: as much as is asked), and the connection
// closes after them. What the client writes is counted and dropped. The
// fuzz targets that talk to a host run the real conversation client over
// it.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "foundation/host/Orvadene1.h"
#include "platform/Socket.h"

class TScriptSocket : public TStreamSocket {
 public:
  TScriptSocket(std::string Stream, std::vector<std::size_t> Chunks)
      : stream_(std::move(Stream)), chunks_(std::move(Chunks)) {}
  bool Connect(const std::string&, int, int, std::string*) override { return open_ = true; }
  TIoStatus Write(const char*, std::size_t Size, int, std::size_t& Written) override {
    Written = Size;
    ++writes_;
    if (OnWrite) OnWrite(Size);
    return TIoStatus::Ok;
  }
  TIoStatus Read(char* Data, std::size_t Size, int, std::size_t& Got) override {
    Got = 0;
    if (at_ >= stream_.size()) return TIoStatus::Closed;
    std::size_t chunk = chunks_.empty() ? Size : std::max<std::size_t>(1, chunks_[next_++ % chunks_.size()]);
    Got = std::min({Size, chunk, stream_.size() - at_});
    std::copy_n(stream_.data() + at_, Got, Data);
    at_ += Got;
    if (OnRead) OnRead(Got);
    return TIoStatus::Ok;
  }
  // How many bytes of the stream it has handed out.
  std::size_t Delivered() const { return at_; }
  // How many writes the client made.
  std::size_t Writes() const { return writes_; }
  // Called with the size of every read that gave bytes, and of every write.
  std::function<void(std::size_t)> OnRead, OnWrite;
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int ErrorNumber() const override { return 0; }
  std::string PeerAddress() const override { return "127.0.0.1"; }

 private:
  std::string stream_;
  std::vector<std::size_t> chunks_;
  std::size_t at_ = 0, next_ = 0, writes_ = 0;
  bool open_ = false;
};

// The host's replies to a sign-on that it accepts: the stream of a
// conversation that is signed on starts with them.
inline std::string SignOnAccepted() {
  std::string reply = "*ACK     *FIRST     " + std::string(kClientVersion);
  reply.resize(kLogonReplySize, ' ');
  return reply + std::string(kLogonReplySize, ' ');
}
