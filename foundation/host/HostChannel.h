#pragma once

// THostChannel: the byte operations that the host requests need from a
// conversation. The programs run the requests over their TOrvadene
// (TOrvadeneChannel); tests and replay tools run them over bytes held in
// memory (TBufferChannel). Results follow TOrvadene: 0 success, 7 not (yet)
// complete or the peer closed, any other value a failure of the transport.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bound of one file transfer beside the conversation's own ceiling:
// at most Bytes, and Passed says why a transfer that would pass it ended
// ("the file grew past the 512 bytes the host announced"). Without Bytes
// only the conversation's ceiling holds.
struct TTransferLimit {
  std::optional<std::uint64_t> Bytes;
  std::string Passed;
  // The size a reply announced for its own file (0: none was announced).
  static TTransferLimit Announced(std::uint64_t Bytes);
};

class THostChannel {
 public:
  static constexpr int kNotComplete = 7;

  virtual ~THostChannel() = default;
  // Sends all of Data.
  virtual int Send(const std::string& Data) = 0;
  // Exactly Count bytes into Data (NUL bytes arrive as blanks).
  virtual int Receive(std::string& Data, int Count) = 0;
  // Count bytes when they arrive within the short polling window; 7 when
  // they have not (bytes that did arrive stay for the next read).
  virtual int ReceiveImmediate(std::string& Data, int Count) = 0;
  // Count bytes when they arrive within Window; 7 when they have not
  // (bytes that did arrive stay for the next read). The reply poll looks
  // this way; by default it waits as ReceiveImmediate does.
  virtual int ReceiveWithin(std::string& Data, int Count, std::chrono::milliseconds Window);
  // A file sent as length-prefixed records, written to FileName. It may
  // not grow past Limit, nor past the conversation's own ceiling
  // (TransferCeiling). A transfer that fails leaves no file; TransferError
  // says why.
  virtual int ReceiveBlobToFile(const std::string& FileName, const TTransferLimit& Limit) = 0;
  virtual std::string TransferError() const { return {}; }
  // The system's error when the transfer failed because its file could not
  // be made or written here (a full disk: not the host's failure); 0
  // otherwise.
  virtual int TransferWriteError() const { return 0; }
  // True once the peer has closed the connection or it failed.
  virtual bool PeerClosed() const = 0;
  // True when the last operation stopped because the owner cancelled it
  // (the conversation is then out of step).
  virtual bool Cancelled() const { return false; }
  // The most rows a list may have (the host's count is not trusted beyond).
  static constexpr long long kDefaultListCeiling = 1000000;
  virtual long long ListCeiling() const { return kDefaultListCeiling; }
  // The most bytes one file transfer may bring, and the most bytes and
  // parts of one download (all its parts together).
  static constexpr std::uint64_t kDefaultTransferCeiling = std::uint64_t(4096) << 20;
  static constexpr long long kDefaultPartCeiling = 100000;
  virtual std::uint64_t TransferCeiling() const { return kDefaultTransferCeiling; }
  virtual long long PartCeiling() const { return kDefaultPartCeiling; }

  // The exchange guard of the conversation: a request and its whole reply
  // hold it (TExchangeGuard), so that a request started meanwhile, from an
  // event that the owner's pump runs, is refused instead of reading another
  // request's reply. BeginExchange is false when an exchange holds it
  // already. A channel over a conversation object keeps the flag there, so
  // that every channel over one conversation shares it.
  virtual bool BeginExchange();
  virtual void EndExchange();
  virtual bool InExchange() const { return exchange_; }

 private:
  bool exchange_ = false;
};

// The 10-byte header of one file record of ReceiveBlobToFile: the record's
// length as digits in the first 8 bytes (blanks around them allowed), then
// "1" when another record follows. False when the length is not a number.
// A length of 0 is a record (it adds nothing), also with "1".
bool ParseBlobHeader(std::string_view Header, std::size_t& Length, bool& More);

// A channel over bytes held in memory: the replies are fed in advance (or by
// a responder that sees each request), the requests are recorded. It acts as
// a connection whose peer has sent what was fed and then waits: a read that
// finds too few bytes takes what is there and returns 7 at once (a real
// connection would return it at its timeout).
class TBufferChannel final : public THostChannel {
 public:
  // Called with every request sent; may Feed the reply.
  using TResponder = std::function<void(TBufferChannel& Channel, const std::string& Request)>;

  void Feed(const std::string& Bytes) { input_ += Bytes; }
  void SetResponder(TResponder Responder) { responder_ = std::move(Responder); }
  // The next N ReceiveImmediate calls report that nothing has arrived yet.
  void DelayImmediate(int N) { immediateDelay_ = N; }
  // The peer has closed: what was fed can still be read, nothing more comes.
  void ClosePeer() { closed_ = true; }
  // A Send fails with this result (0: sends succeed).
  void FailSends(int Result) { sendFailure_ = Result; }
  // The most rows of a list, bytes of a transfer, parts of a download.
  void SetListCeiling(long long Rows) { listCeiling_ = Rows; }
  void SetTransferCeiling(std::uint64_t Bytes) { transferCeiling_ = Bytes; }
  void SetPartCeiling(long long Parts) { partCeiling_ = Parts; }
  // Every receive after the next Count succeed reports a cancel (-1: none).
  void CancelAfter(int Count) { cancelAfter_ = Count; }

  const std::vector<std::string>& Sent() const { return sent_; }
  // Bytes fed and not yet read.
  std::size_t Pending() const { return input_.size() - pos_; }
  int ImmediateCalls() const { return immediateCalls_; }
  // The window of every ReceiveWithin call, in order.
  const std::vector<std::chrono::milliseconds>& Windows() const { return windows_; }

  int Send(const std::string& Data) override;
  int Receive(std::string& Data, int Count) override;
  int ReceiveImmediate(std::string& Data, int Count) override;
  int ReceiveWithin(std::string& Data, int Count, std::chrono::milliseconds Window) override;
  int ReceiveBlobToFile(const std::string& FileName, const TTransferLimit& Limit) override;
  std::string TransferError() const override { return transferError_; }
  bool PeerClosed() const override { return closed_; }
  bool Cancelled() const override { return cancelled_; }
  long long ListCeiling() const override { return listCeiling_; }
  std::uint64_t TransferCeiling() const override { return transferCeiling_; }
  long long PartCeiling() const override { return partCeiling_; }

 private:
  std::string input_;
  std::size_t pos_ = 0;
  std::vector<std::string> sent_;
  TResponder responder_;
  int immediateDelay_ = 0;
  int immediateCalls_ = 0;
  std::vector<std::chrono::milliseconds> windows_;
  int sendFailure_ = 0;
  bool closed_ = false;
  long long listCeiling_ = kDefaultListCeiling;
  std::uint64_t transferCeiling_ = kDefaultTransferCeiling;
  long long partCeiling_ = kDefaultPartCeiling;
  int cancelAfter_ = -1;
  bool cancelled_ = false;
  std::string transferError_;
  // True when this receive is cancelled (CancelAfter).
  bool CancelNow();
};
