#pragma once

// The simulated monitor program (VL_VELLMON): the session that the monitor
// keeps open and on which the host pushes its words.
//
//  - "ChgPcName " + PC name (10) + poll interval in seconds (5): registers
//    the connection under the name and answers "NewPCName " + the name the
//    host knows the PC by (the user ID for "*USER") + the interval; with
//    RefusePcNames on it answers "DupPCName " instead;
//  - "ExitNow   " + PC name (10) + "00000": signs the name off (25
//    characters back);
//  - "VerInfo   ": the host's versions and modules, as the other server
//    programs answer them;
//  - the pushed words: Ping, ReqPing, Exit and Request (with its 5-digit
//    length and the request), written when the connection waits; the
//    monitor's answers "Pong      " and "PongFull  " are recorded against
//    what was pushed, in order. A request refused with "PongFull  " is kept
//    and pushed again after the next "Pong      " of that connection, as
//    the host does with a request it still holds.
//
// Faults: a request whose length field is not a number or does not match
// the request (PushRequestRaw); the simulator's planned faults apply to
// pushed bytes too (a fault planned for the word "" cuts or closes them).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostsim {

class THostSim;
class TSpoolStore;

class TMonitorHost {
 public:
  // Registers the handlers on Sim; VerInfo answers from Store. Sim's
  // connections must end (Sim stopped) before this object goes.
  TMonitorHost(THostSim& Sim, TSpoolStore& Store);
  ~TMonitorHost();
  TMonitorHost(const TMonitorHost&) = delete;
  TMonitorHost& operator=(const TMonitorHost&) = delete;

  struct TRegistration {
    int Session = 0;
    std::string PcName;    // as sent, 10 characters
    std::string Interval;  // as sent, 5 digits of seconds
  };
  std::vector<TRegistration> Registrations() const;
  // The PC names signed off by "ExitNow   ", as sent (10 characters).
  std::vector<std::string> SignedOff() const;
  // The connection that registered a PC name last (0: none yet).
  int MonitorSession() const;
  // Waits until a connection has registered a PC name; returns it (0 when
  // none did within the timeout).
  int WaitForMonitor(std::chrono::milliseconds Timeout = std::chrono::seconds(5)) const;

  // Words pushed to a connection.
  void PushPing(int Session);
  void PushReqPing(int Session);
  void PushExit(int Session);
  void PushRequest(int Session, const std::string& Request);
  // A request with a length field of its own (5 characters as given).
  void PushRequestRaw(int Session, const std::string& LengthField, const std::string& Body);

  struct TExchange {
    std::string Word;     // "Ping", "ReqPing", "Exit", "Request"
    std::string Request;  // the request of a Request
    std::string Answer;   // "Pong", "PongFull", or empty (none yet, or none expected)
  };
  std::vector<TExchange> Exchanges(int Session) const;
  // The answers of a connection, trimmed, in order.
  std::vector<std::string> Answers(int Session) const;
  // Waits until the connection has given Count answers.
  bool WaitForAnswers(int Session, std::size_t Count,
                      std::chrono::milliseconds Timeout = std::chrono::seconds(5)) const;

  // How "ChgPcName " is answered.
  void RefusePcNames(bool On);

  // Pings every registered connection that is still open at the interval
  // it registered with, as the host polls its PCs (the hostsim program does
  // this; tests push their words themselves).
  void StartPolling();

 private:
  struct TConnection {
    std::vector<TExchange> Exchanges;
    std::deque<std::size_t> Unanswered;  // indexes into Exchanges
    std::deque<std::string> Refused;     // requests to push again
  };

  void Push(int Session, const std::string& Word, const std::string& Bytes, const std::string& Request,
            bool Answered);
  void Answer(int Session, const std::string& Answer);

  THostSim& sim_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::map<int, TConnection> connections_;
  std::vector<TRegistration> registrations_;
  std::vector<std::string> signedOff_;
  bool refuseNames_ = false;
  bool stopping_ = false;
  std::thread poller_;
};

}  // namespace hostsim
