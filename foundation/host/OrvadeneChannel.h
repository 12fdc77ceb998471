/*
 * Adapts a signed-on TOrvadene to the THostChannel interface, so request code can run over either
 * without knowing which. Each override forwards to the same-named call on the wrapped
 * conversation, except ReceiveWithin and the three ceilings.
 */
#pragma once

// THostChannel over a signed-on TOrvadene: how the programs run the host
// requests on their conversation.

#include "foundation/host/HostChannel.h"
#include "foundation/host/Orvadene1.h"

// The requests over a signed-on TOrvadene.
class TOrvadeneChannel final : public THostChannel {
 public:
  explicit TOrvadeneChannel(TOrvadene& Comms) : comms_(Comms) {}
  int Send(const std::string& Data) override { return comms_.Send(Data, static_cast<int>(Data.size())); }
  int Receive(std::string& Data, int Count) override { return comms_.Receive(Data, Count); }
  int ReceiveImmediate(std::string& Data, int Count) override { return comms_.ReceiveImmediate(Data, Count); }
  // A timed receive uses the windowed overload of ReceiveImmediate, not Receive.
  int ReceiveWithin(std::string& Data, int Count, std::chrono::milliseconds Window) override {
    return comms_.ReceiveImmediate(Data, Count, Window);
  }
  int ReceiveBlobToFile(const std::string& FileName, const TTransferLimit& Limit) override {
    return comms_.ReceiveBlobToFile(FileName, Limit);
  }
  std::string TransferError() const override { return comms_.TransferError(); }
  int TransferWriteError() const override { return comms_.TransferWriteError(); }
  bool PeerClosed() const override { return comms_.PeerClosed(); }
  bool Cancelled() const override { return comms_.Cancelled(); }
  // The three ceilings read public limit fields of the conversation on each call, so a change to
  // them takes effect at once.
  long long ListCeiling() const override { return comms_.MaxListRows; }
  std::uint64_t TransferCeiling() const override { return comms_.MaxTransferBytes; }
  long long PartCeiling() const override { return comms_.MaxDownloadParts; }
  bool BeginExchange() override { return comms_.BeginExchange(); }
  void EndExchange() override { comms_.EndExchange(); }
  bool InExchange() const override { return comms_.InExchange(); }

 private:
  // Held by reference: the TOrvadene must outlive this channel.
  TOrvadene& comms_;
};
