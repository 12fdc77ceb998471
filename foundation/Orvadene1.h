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
//    every question is answered "Ignore"/"Cancel" without asking).
//
// Results: 0 success; Connect 1 (no connection or no logon reply), 504
// (level check), 1007 (host error text); Send 8 or 7 (given up at a
// timeout question), 11 (short write); Receive, ReceiveImmediate and
// ReceiveBlobToFile 7 (timed out, not yet complete, or the peer closed).
// A call made while another call of the same object runs (re-entered from
// the pump) is refused with kBusy and changes nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Prompts.h"

class TOrvadene {
 public:
  static constexpr int kBusy = 12;

  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Reads the timeout and report switches from HKEY_LOCAL_MACHINE
  // \Software\HGSD\Pellar\General.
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
  int ReceiveBlobToFile(const std::string& FileName);
  void Disconnect();

  // True once the peer has closed the connection (or it failed); a caller
  // polling for a reply stops at once.
  bool PeerClosed() const;
  // True while a call of this object runs (a re-entered call is refused).
  bool Busy() const { return busy_; }

  void SetPrompts(TPrompts* prompts) { prompts_ = prompts; }
  void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }
  // Tests: replace the clock, and the one-second window of ReceiveImmediate.
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  void SetImmediateWindow(std::chrono::milliseconds window) { immediateWindow_ = window; }

  // Fields of the session (read-only for callers except ConnectionName).
  bool Connected = false;
  int TimeoutSeconds = 30;
  std::string HostAddress;
  int HostPort = 0;
  std::string UserID;
  std::string Password;
  bool ReportWarnings = false;
  bool ReportErrors = false;
  bool LogWarnings = true;
  bool LogErrors = false;
  std::string ConnectionName;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TPrompts* prompts_ = nullptr;
  std::function<void()> pump_;
  Clock clock_;
  std::chrono::milliseconds immediateWindow_{1000};
  bool busy_ = false;
};
