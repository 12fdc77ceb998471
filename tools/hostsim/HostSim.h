#pragma once

// A simulator of the host server programs for tests and demonstrations.
//
// THostSim listens on a TCP port (port 0 of loopback in tests) and serves
// each connection on a thread of its own:
//
//  1. the sign-on: it reads the 318-byte logon record, deciphers the
//     password block with the LogonKey setting, checks the server program
//     (VL_FSRV, VL_VELLMON, VL_VELLUSR) and the user and password against its
//     user list, and answers "*ACK"/"*FIRST" with its server version, then
//     reads the client's 140 blanks and answers "PELLAROK"; a refused logon
//     gets an "Evoke Problem" text and the connection is closed;
//  2. requests: it reads the 10-character request word and calls the
//     handler registered for that word (and server program). A handler reads
//     the rest of its request by exact byte counts and writes its reply.
//     "EXIT      " ends the conversation; an unknown word is recorded and
//     ends it too.
//
// Everything a connection receives is recorded, request by request. Faults
// can be planned for a reply: a delay, pieces with pauses, NUL bytes, a
// reply cut short, or a close in the middle.
//
// The simulator reads by byte count, never by packet: a request may arrive
// in any number of pieces.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/host/Orvadene1.h"

class TTcpStream;

namespace hostsim {

// The server version that the simulator reports unless told otherwise: the
// client version of the suite's programs, so that they sign on to it.
inline constexpr std::string_view kDefaultServerVersion = kClientVersion;

// Pseudo request words that name the two sign-on replies for faults.
inline constexpr std::string_view kSignOnReply = "*SIGNON";
inline constexpr std::string_view kSecondReply = "*PELLAROK";
// The pseudo request word of what a server program sends unasked right
// after a sign-on: a handler registered for it runs then (and a fault
// planned for it applies to its reply).
inline constexpr std::string_view kSignedOnWord = "*SIGNEDON";

// The three server programs that answer a sign-on.
inline constexpr std::string_view kServerPrograms[] = {"VL_FSRV", "VL_VELLMON", "VL_VELLUSR"};

// Text blank-padded (or cut) to `width`.
std::string Pad(std::string_view text, std::size_t width);
// A 140-byte host error reply with "Evoke Problem" at position 1 or 3.
std::string EvokeProblemText(std::string_view message, bool atPosition3 = true);

struct TFault {
  static constexpr std::size_t kAll = static_cast<std::size_t>(-1);
  // The reply this fault applies to: that of the next request with this word
  // (blank-padded to 10 when registered), kSignOnReply or kSecondReply;
  // empty: the next reply of any kind.
  std::string Word;
  std::chrono::milliseconds Delay{0};        // wait before the reply
  // The reply waits until ReleaseHeld is called (at most Delay), so that a
  // test acts while it is held rather than within a time.
  bool Hold = false;
  std::size_t PieceSize = 0;                 // > 0: write the reply in pieces of this size ...
  std::chrono::milliseconds PiecePause{0};   // ... with this pause between them
  std::vector<std::size_t> NulAt;            // these byte positions become NUL bytes
  std::size_t CutAfter = kAll;               // write only this many bytes; the connection stays open
  std::size_t CloseAfter = kAll;             // write this many bytes, then close the connection
};

// What one connection did.
struct TRequestRecord {
  std::string Word;   // the 10-character request word
  std::string Bytes;  // every byte read while the request was handled, word included
  bool Handled = true;
};

struct TSessionRecord {
  int Id = 0;
  std::string Library, ServerProgram, JobPriority, UserID, Password;  // from the logon record
  bool SignedOn = false;
  bool Ended = false;
  std::string Received;  // every byte received, in order
  // Requests answered, each recorded once its handler is done.
  std::vector<TRequestRecord> Requests;
  // The word of the request being answered now (empty: none), so that a
  // test can act while an answer is under way (a delayed reply, say).
  std::string Answering;
};

class THostSim;

// One connection as a handler sees it. Used only on the connection's thread.
class TSession {
 public:
  // Reads exactly n bytes. False when the client closed, the simulator
  // stops, or the bytes do not arrive within the read timeout.
  bool Read(std::size_t n, std::string& out);
  // Reads n bytes and returns them, or an empty text on failure (check
  // Ok() after a run of reads).
  std::string Read(std::size_t n);
  bool Ok() const { return ok_; }
  // Writes one reply; a fault planned for it applies. False when the
  // connection is gone (or closed by a fault).
  bool Reply(std::string_view bytes);
  // Waits, returning early (false) when the simulator stops.
  bool Pause(std::chrono::milliseconds time);
  // Waits until ReleaseHeld (at most Time); false when the simulator stops.
  bool Hold(std::chrono::milliseconds time);
  // Says nothing more: waits until the client hangs up or the simulator
  // stops (what the client sends meanwhile is read and dropped).
  void WaitForHangUp();
  // Ends the conversation.
  void Close();

  int Id() const { return id_; }
  const std::string& ServerProgram() const { return program_; }
  const std::string& UserID() const { return user_; }
  const std::string& Library() const { return library_; }
  // The request word being handled.
  const std::string& Word() const { return word_; }
  THostSim& Sim() { return sim_; }
  // Scratch values a handler keeps between requests of this connection
  // (a list position, a pending download).
  std::map<std::string, std::string>& State() { return state_; }

 private:
  friend class THostSim;
  TSession(THostSim& sim, int id, std::unique_ptr<TTcpStream> stream);
  ~TSession();
  bool WriteAll(std::string_view bytes);
  bool Write(std::string_view bytes, const std::string& word);

  THostSim& sim_;
  int id_;
  std::unique_ptr<TTcpStream> stream_;
  std::string program_, user_, library_, word_;
  std::map<std::string, std::string> state_;
  std::string current_;  // bytes read for the request being handled
  bool ok_ = true;
  bool closed_ = false;
};

// A request handler: reads the rest of the request from the session and
// writes the reply. Returning false ends the conversation.
using THandler = std::function<bool(TSession& Session, const std::string& Word)>;

struct THostSimOptions {
  std::string Address = "127.0.0.1";
  int Port = 0;
  std::string DataFolder;  // files that handlers serve (spooled files, tables)
  std::string ServerVersion = std::string(kDefaultServerVersion);
  // The bytes of a request (or logon record) must arrive within this time
  // once the first byte is there.
  std::chrono::milliseconds ReadTimeout{10000};
};

class THostSim {
 public:
  explicit THostSim(THostSimOptions options = {});
  ~THostSim();  // stops
  THostSim(const THostSim&) = delete;
  THostSim& operator=(const THostSim&) = delete;

  // Starts listening and serving on threads of its own. False with Error set.
  bool Start(std::string* error = nullptr);
  // Stops accepting, ends every connection and joins all threads.
  void Stop();
  int Port() const { return port_; }
  const THostSimOptions& Options() const { return options_; }

  // --- sign-on ---
  void AddUser(const std::string& UserID, const std::string& Password);
  // Reads users from a text file: one "USERID password" a line; blank lines
  // and lines starting with '#' are skipped. Returns the count read.
  int LoadUsers(const std::string& path);
  void SetServerVersion(const std::string& version);
  // Answers every sign-on with this text (padded to 140) and closes; empty:
  // the normal sign-on.
  void SetSignOnError(const std::string& reply);
  // Answers "*ACK" with the server version but without "*FIRST".
  void SetAckWithoutFirst(bool on);

  // --- requests ---
  // Registers the handler of a request word (blank-padded to 10) for one
  // server program, or for all when ServerProgram is empty; a handler for
  // the program wins over one for all. Replaces an earlier registration.
  // Handlers of one kind of client are best added together by one function
  // (for example one that registers all of the viewer's requests), which
  // tests call after creating the simulator; handlers may be added while
  // connections run.
  void Handle(std::string_view Word, THandler Handler, std::string_view ServerProgram = {});
  // Queues a scripted reply: the next request with this word reads
  // RequestLength bytes in all (word included) and gets Reply. Replies queue
  // up in order; a request finding the queue empty gets no reply. Takes the
  // place of a handler registered for the word.
  void Script(std::string_view Word, std::size_t RequestLength, std::string Reply,
              std::string_view ServerProgram = {});
  // Plans a fault for a later reply (see TFault::Word).
  void InjectFault(TFault fault);
  // Lets the next held reply (TFault::Hold) go, or the next one to be held.
  void ReleaseHeld();
  // Writes bytes unasked on a connection as soon as it is waiting for a
  // request (the monitor's pushed words). A fault planned for "" applies.
  void Push(int SessionId, std::string bytes);

  // --- records ---
  std::vector<TSessionRecord> Sessions() const;
  // Waits until pred(sessions) holds (checked at every change); false at
  // the timeout.
  bool WaitUntil(const std::function<bool(const std::vector<TSessionRecord>&)>& pred,
                 std::chrono::milliseconds timeout) const;
  // WaitUntil with no request being answered as well: a request is recorded
  // once its reply has gone out, so a client holding the reply can be ahead
  // of the records. A test waits with this before it reads what an answered
  // request left. An empty pred waits for the answering alone.
  bool WaitAnswered(const std::function<bool(const std::vector<TSessionRecord>&)>& pred = nullptr,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool Stopping() const;

 private:
  friend class TSession;

  void AcceptLoop();
  void Serve(TSession& session);
  bool SignOn(TSession& session);
  THandler FindHandler(const std::string& program, const std::string& word);
  bool TakeFault(const std::string& word, TFault& fault);
  bool TakePush(int id, std::string& bytes);
  // Record updates (under the lock).
  void Record(int id, const std::function<void(TSessionRecord&)>& change);

  THostSimOptions options_;
  int port_ = 0;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hostsim
