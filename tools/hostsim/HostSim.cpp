/*
 * Runs the host simulator. Start opens the listener and starts AcceptLoop, which gives each
 * accepted connection a worker thread. On that thread Serve runs SignOn, then loops reading
 * 10-byte request words, dispatching to FindHandler's handler and recording each request.
 * State::mu guards the shared tables (users, handlers, scripted replies, faults, pushes, session
 * records), and changed wakes every waiter whenever a record changes or the simulator stops. Every
 * reply goes through TSession::Write, which takes the first matching planned fault. Stop signals
 * stopEvent and every push event, then joins the accept thread before the workers.
 */
#include "tools/hostsim/HostSim.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>

#include "foundation/Helpers1.h"
#include "foundation/host/Orvadene1.h"
#include "platform/Socket.h"

namespace hostsim {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kIdleStepMs = 50;  // how often an idle connection looks again when nothing woke it
// The deadline restarts whenever a write makes progress, so only a client that reads nothing for
// this long ends the write.
constexpr std::chrono::milliseconds kWriteTimeout{10000};
// FindHandler falls back to this padded word, so EXIT ends a conversation even with no handler
// registered.
const std::string kExitWord = "EXIT      ";

// A deadline already past gives 0, never a negative wait.
int MsLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// Cuts before padding: Pad("EXIT", 10) gives "EXIT" and six blanks, and Pad("ABCDEFGHIJKL", 10)
// gives "ABCDEFGHIJ".
std::string Pad(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// The two leading blanks put "Evoke Problem" at the third character; the whole text is padded or
// cut to kLogonReplySize.
std::string EvokeProblemText(std::string_view message, bool atPosition3) {
  return Pad(std::string(atPosition3 ? "  " : "") + "Evoke Problem " + std::string(message), kLogonReplySize);
}

// ---------------------------------------------------------------------------
// Shared state

struct THostSim::State {
  // A std::list keeps each element at a fixed address, which the worker lambda depends on since it
  // holds a reference to its own Worker. done is set last by that thread, so AcceptLoop can join
  // it without blocking.
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  using Key = std::pair<std::string, std::string>;  // (server program, word)

  // Guards every field from started on, apart from stopEvent, listener, acceptThread and workers.
  // workers is touched only by the accept thread, and by Stop once that thread is joined.
  mutable std::mutex mu;
  mutable std::condition_variable changed;  // records changed, or stopping
  bool started = false;
  bool stopping = false;
  // Its descriptor is passed to every blocking wait on a socket, so Stop wakes reads that would
  // otherwise run to their timeout.
  TWakeEvent stopEvent;
  TTcpListener listener;
  std::thread acceptThread;
  std::list<Worker> workers;

  std::vector<TSessionRecord> records;
  // Ids start at 1 and are never reused during the simulator's life.
  int nextId = 1;
  // Keys are upper-cased user IDs; the stored password is compared byte for byte.
  std::map<std::string, std::string> users;
  bool ackWithoutFirst = false;
  std::string signOnError;
  std::map<Key, THandler> handlers;
  // Each entry holds a request length, word included, and the reply to send.
  std::map<Key, std::deque<std::pair<std::size_t, std::string>>> scripts;
  std::deque<TFault> faults;
  // A counter rather than a flag, so a ReleaseHeld call made before the reply is held is not lost;
  // each Hold consumes one.
  std::size_t releases = 0;  // held replies let go before they were held
  std::map<int, std::deque<std::string>> pushes;
  // Per idle connection: signalled when bytes are pushed to it, or when
  // the simulator stops, so that pushed words go out at once.
  std::map<int, TWakeEvent*> pushWake;
};

// ---------------------------------------------------------------------------
// TSession

TSession::TSession(THostSim& sim, int id, std::unique_ptr<TTcpStream> stream)
    : sim_(sim), id_(id), stream_(std::move(stream)) {}

TSession::~TSession() = default;

// The deadline covers all n bytes together. Each read asks for at most the bytes still missing, so
// no byte of the next request is taken. On failure ok_ stays false until Serve resets it for the
// next request.
bool TSession::Read(std::size_t n, std::string& out) {
  out.clear();
  if (closed_) return ok_ = false;
  const auto deadline = SteadyClock::now() + sim_.options_.ReadTimeout;
  const int stopFd = sim_.state_->stopEvent.Fd();
  char buf[65536];
  while (out.size() < n) {
    TIoStatus st = stream_->WaitReadable(MsLeft(deadline), stopFd);
    if (st != TIoStatus::Ok) return ok_ = false;
    std::size_t got = 0;
    st = stream_->ReadNow(buf, std::min(sizeof buf, n - out.size()), got);
    // A Timeout after WaitReadable reported Ok means nothing could be read yet, so the loop waits
    // again.
    if (st == TIoStatus::Timeout) continue;
    if (st != TIoStatus::Ok) return ok_ = false;
    out.append(buf, got);
    current_.append(buf, got);
    // Each chunk also goes into current_ for the request record and into the session record's
    // Received.
    sim_.Record(id_, [&](TSessionRecord& r) { r.Received.append(buf, got); });
  }
  return true;
}

std::string TSession::Read(std::size_t n) {
  std::string out;
  return Read(n, out) ? out : std::string();
}

// wait_for returns the predicate, which is true only when stopping, so this returns true after the
// full time has passed and false as soon as Stop begins.
bool TSession::Pause(std::chrono::milliseconds time) {
  std::unique_lock<std::mutex> lock(sim_.state_->mu);
  return !sim_.state_->changed.wait_for(lock, time, [&] { return sim_.state_->stopping; });
}

// This also returns true when the time runs out without a release. A release waiting when the wait
// ends is consumed even then.
bool TSession::Hold(std::chrono::milliseconds time) {
  std::unique_lock<std::mutex> lock(sim_.state_->mu);
  sim_.state_->changed.wait_for(lock, time, [&] { return sim_.state_->stopping || sim_.state_->releases > 0; });
  if (sim_.state_->releases > 0) --sim_.state_->releases;
  return !sim_.state_->stopping;
}

// A Timeout simply loops, so this returns only when the client closes, an error occurs or
// stopEvent fires.
void TSession::WaitForHangUp() {
  if (closed_) return;
  const int stopFd = sim_.state_->stopEvent.Fd();
  char buf[4096];
  for (;;) {
    TIoStatus st = stream_->WaitReadable(kIdleStepMs, stopFd);
    if (st == TIoStatus::Timeout) continue;
    if (st != TIoStatus::Ok) return;
    std::size_t got = 0;
    st = stream_->ReadNow(buf, sizeof buf, got);
    if (st != TIoStatus::Ok && st != TIoStatus::Timeout) return;
  }
}

// After this, Read and Write fail at once.
void TSession::Close() {
  closed_ = true;
  stream_->Shutdown();
}

// Each attempt waits at most 100 ms, so Stopping is checked between attempts.
bool TSession::WriteAll(std::string_view bytes) {
  if (closed_) return false;
  auto deadline = SteadyClock::now() + kWriteTimeout;
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (sim_.Stopping() || SteadyClock::now() >= deadline) return false;
    std::size_t written = 0;
    TIoStatus st = stream_->Write(bytes.data() + done, bytes.size() - done, 100, written);
    done += written;
    if (written > 0) deadline = SteadyClock::now() + kWriteTimeout;  // a client that reads is waited for
    if (st == TIoStatus::Closed || st == TIoStatus::Error) return false;
  }
  return true;
}

// Using the request word lets a fault planned for that word apply to this reply.
bool TSession::Reply(std::string_view bytes) { return Write(bytes, word_); }

// Faults apply in this order: delay or hold, NUL bytes, then the limit and the pieces. For
// example, a 20-byte reply with PieceSize 8 and CutAfter 15 goes out as 8 bytes and then 7, and
// the connection stays open.
bool TSession::Write(std::string_view bytes, const std::string& word) {
  TFault fault;
  if (!sim_.TakeFault(word, fault)) return WriteAll(bytes);
  if (fault.Delay.count() > 0 && !(fault.Hold ? Hold(fault.Delay) : Pause(fault.Delay))) return false;
  std::string out(bytes);
  for (std::size_t at : fault.NulAt)
    if (at < out.size()) out[at] = '\0';
  const std::size_t limit = std::min({out.size(), fault.CutAfter, fault.CloseAfter});
  // With no PieceSize the whole limit goes out as one piece; the max of 1 keeps the loop step
  // above zero.
  const std::size_t piece = fault.PieceSize > 0 ? fault.PieceSize : std::max<std::size_t>(limit, 1);
  for (std::size_t at = 0; at < limit; at += piece) {
    if (at > 0 && fault.PiecePause.count() > 0 && !Pause(fault.PiecePause)) return false;
    if (!WriteAll(std::string_view(out).substr(at, std::min(piece, limit - at)))) return false;
  }
  // Returns false even when every allowed byte was written, so the handler's conversation ends.
  if (fault.CloseAfter != TFault::kAll) {
    Close();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// THostSim

THostSim::THostSim(THostSimOptions options) : options_(std::move(options)), state_(std::make_unique<State>()) {}

THostSim::~THostSim() { Stop(); }

// Does nothing if already started. port_ takes the listener's actual port, which matters when
// Options.Port is 0.
bool THostSim::Start(std::string* error) {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->started) return true;
  if (!state_->listener.Listen(options_.Address, options_.Port, error)) return false;
  port_ = state_->listener.Port();
  state_->started = true;
  state_->acceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

// stopping is set under the lock first, so AcceptLoop and WriteAll see it. The push events are
// signalled under the lock because Serve erases its entry under that lock before its event is
// destroyed. The accept thread is joined before the workers, so no new worker appears during the
// join.
void THostSim::Stop() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (!state_->started) return;
    state_->stopping = true;
  }
  state_->stopEvent.Signal();
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    for (auto& [id, wake] : state_->pushWake) wake->Signal();
  }
  state_->changed.notify_all();
  if (state_->acceptThread.joinable()) state_->acceptThread.join();
  for (auto& w : state_->workers)
    if (w.thread.joinable()) w.thread.join();
  state_->workers.clear();
  state_->listener.Close();
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->started = false;
}

bool THostSim::Stopping() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->stopping;
}

void THostSim::AcceptLoop() {
  while (!Stopping()) {
    // Waits at most a second, or until stopEvent fires, so finished workers are reaped and
    // Stopping is rechecked even when no one connects.
    std::unique_ptr<TTcpStream> stream = state_->listener.Accept(1000, state_->stopEvent.Fd());
    // Join the threads of connections that have ended.
    state_->workers.remove_if([](State::Worker& w) {
      if (!w.done) return false;
      if (w.thread.joinable()) w.thread.join();
      return true;
    });
    if (!stream) continue;
    int id;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      // The record exists before the worker starts, so every Record call for this id finds it, and
      // the notify lets WaitUntil see the new session.
      id = state_->nextId++;
      TSessionRecord record;
      record.Id = id;
      state_->records.push_back(record);
    }
    state_->changed.notify_all();
    State::Worker& worker = state_->workers.emplace_back();
    worker.thread = std::thread([this, id, &worker, s = std::move(stream)]() mutable {
      {
        // The session, and with it its stream, is destroyed before Ended is recorded.
        TSession session(*this, id, std::move(s));
        Serve(session);
      }
      Record(id, [](TSessionRecord& r) { r.Ended = true; });
      worker.done = true;
    });
  }
}

void THostSim::Serve(TSession& session) {
  if (!SignOn(session)) {
    session.Close();
    return;
  }
  const std::string signedOn = Pad(kSignedOnWord, 10);
  // word_ is set for the greeting so that a fault planned for kSignedOnWord applies to its reply.
  if (THandler greeting = FindHandler(session.ServerProgram(), signedOn)) {
    session.word_ = signedOn;
    if (!greeting(session, signedOn) || session.closed_) {
      session.Close();
      return;
    }
  }
  TWakeEvent pushed;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->pushWake[session.Id()] = &pushed;
  }
  // TForget erases the entry on every return path, before pushed goes out of scope, so Push and
  // Stop never signal a destroyed event.
  struct TForget {
    State& S;
    int Id;
    ~TForget() {
      std::lock_guard<std::mutex> lock(S.mu);
      S.pushWake.erase(Id);
    }
  } forget{*state_, session.Id()};
  for (;;) {
    // Idle: wait for the next request word, writing pushed bytes meanwhile.
    bool ready = false;
    while (!ready) {
      if (Stopping()) return;
      // The event is reset before the queue is drained, so a Push arriving after the drain signals
      // it again and ends the wait at once.
      pushed.Reset();
      std::string push;
      while (TakePush(session.Id(), push))
        if (!session.Write(push, std::string())) return;
      TIoStatus st = session.stream_->WaitReadable(kIdleStepMs, pushed.Fd());
      // A Closed status while the push event is signalled is taken as a wake by that event, and
      // the loop goes round to write the push.
      if (st == TIoStatus::Closed && pushed.Signalled()) continue;
      if (st == TIoStatus::Closed || st == TIoStatus::Error) return;
      ready = st == TIoStatus::Ok;
    }
    // Clearing current_ here means the request record holds only this request's bytes, word
    // included.
    session.current_.clear();
    std::string word;
    if (!session.Read(10, word)) return;
    session.word_ = word;
    session.ok_ = true;
    THandler handler = FindHandler(session.ServerProgram(), word);
    bool keep = false;
    // Answering is set before the handler runs and cleared in the same update that stores the
    // request, so WaitAnswered never sees a request that is neither answering nor recorded.
    Record(session.Id(), [&](TSessionRecord& r) { r.Answering = word; });
    if (handler) keep = handler(session, word);
    // An unknown word is recorded with Handled false; keep stays false, so the conversation ends.
    TRequestRecord request{word, session.current_, static_cast<bool>(handler)};
    Record(session.Id(), [&](TSessionRecord& r) {
      r.Requests.push_back(request);
      r.Answering.clear();
    });
    if (!keep || session.closed_) {
      session.Close();
      return;
    }
  }
}

bool THostSim::SignOn(TSession& session) {
  std::string wire;
  if (!session.Read(kLogonWireSize, wire)) return false;
  // The record drops wire byte 63, so record offsets from 63 on are one less than wire offsets.
  // The fields read below are library at 0, program at 10, priority at 30, user at 42 and the
  // password block at 53.
  const std::string record = wire.substr(0, 63) + wire.substr(64);
  session.library_ = std::string(TrimBlanks(record.substr(0, 10)));
  session.program_ = std::string(TrimBlanks(record.substr(10, 10)));
  session.user_ = std::string(TrimBlanks(record.substr(42, 10)));
  std::string password;
  const bool deciphered = DecipherPasswordBlock(record.substr(53, kPasswordBlockSize), LogonKey(), password);
  Record(session.Id(), [&](TSessionRecord& r) {
    r.Library = session.library_;
    r.ServerProgram = session.program_;
    r.JobPriority = record.substr(30, 2);
    r.UserID = session.user_;
    r.Password = password;
  });

  // These values are copied under the lock and the replies are written after it is released,
  // because a fault's Pause or Hold takes the same mutex.
  std::string signOnError, users_password, version;
  bool knownUser = false, ackWithoutFirst = false;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    version = options_.ServerVersion;
    signOnError = state_->signOnError;
    ackWithoutFirst = state_->ackWithoutFirst;
    auto it = state_->users.find(UpperText(session.user_));
    if (it != state_->users.end()) {
      knownUser = true;
      users_password = it->second;
    }
  }
  const std::string signOnWord = Pad(kSignOnReply, 10);
  // The checks run in this order: forced error, server program, then user and password. Each
  // refusal is written with the sign-on word, so faults planned for kSignOnReply apply, and
  // returning false makes Serve close the connection.
  if (!signOnError.empty()) {
    session.Write(Pad(signOnError, kLogonReplySize), signOnWord);
    return false;
  }
  if (std::find(std::begin(kServerPrograms), std::end(kServerPrograms), session.program_) ==
      std::end(kServerPrograms)) {
    session.Write(EvokeProblemText("CPF1001 Program " + session.program_ + " not found in library " +
                                   session.library_ + "."),
                  signOnWord);
    return false;
  }
  // An unknown user, a wrong password and an undecipherable block all get the same reply.
  if (!deciphered || !knownUser || users_password != password) {
    session.Write(EvokeProblemText("CPF22E2 Password not correct for user profile " + session.user_ + "."),
                  signOnWord);
    return false;
  }
  // The ACK holds "*ACK" padded to 9, then "*FIRST" or six blanks, five blanks and the version
  // padded to 24, making 44 characters before padding to kLogonReplySize.
  const std::string ack = Pad(std::string("*ACK     ") + (ackWithoutFirst ? "      " : "*FIRST") + "     " +
                                  Pad(version, 24),
                              kLogonReplySize);
  if (!session.Write(ack, signOnWord)) return false;
  // Serve still goes on to read requests, but SignedOn is never recorded on this path.
  if (ackWithoutFirst) return true;  // the client ends the conversation
  std::string blanks;
  // The client's block is read to keep the stream in step; its content is not checked.
  if (!session.Read(kLogonReplySize, blanks)) return false;
  if (!session.Write(Pad("PELLAROK", kLogonReplySize), Pad(kSecondReply, 10))) return false;
  Record(session.Id(), [](TSessionRecord& r) { r.SignedOn = true; });
  return true;
}

// A second call for the same ID, in any letter case, replaces the password.
void THostSim::AddUser(const std::string& UserID, const std::string& Password) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->users[UpperText(UserID)] = Password;
}

// A file that cannot be opened gives 0. A line with only a user ID adds that user with an empty
// password, and repeated IDs each count.
int THostSim::LoadUsers(const std::string& path) {
  std::ifstream in(path);
  int count = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string user, password;
    if (!(fields >> user) || user[0] == '#') continue;
    fields >> password;
    AddUser(user, password);
    ++count;
  }
  return count;
}

// Taken under the lock because SignOn reads the version under it on connection threads.
void THostSim::SetServerVersion(const std::string& version) {
  std::lock_guard<std::mutex> lock(state_->mu);
  options_.ServerVersion = version;
}

void THostSim::SetSignOnError(const std::string& reply) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->signOnError = reply;
}

void THostSim::SetAckWithoutFirst(bool on) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->ackWithoutFirst = on;
}

void THostSim::Handle(std::string_view Word, THandler Handler, std::string_view ServerProgram) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->handlers[{std::string(ServerProgram), Pad(Word, 10)}] = std::move(Handler);
}

// Each call queues one reply and registers the same handler again, which replaces any handler for
// the key. When the queue is empty the handler returns true without reading or replying, so the
// conversation continues. A RequestLength of 10 or less reads nothing beyond the word.
void THostSim::Script(std::string_view Word, std::size_t RequestLength, std::string Reply,
                      std::string_view ServerProgram) {
  const State::Key key{std::string(ServerProgram), Pad(Word, 10)};
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->scripts[key].emplace_back(RequestLength, std::move(Reply));
  }
  Handle(Word,
         [this, key](TSession& session, const std::string&) {
           std::pair<std::size_t, std::string> next;
           {
             std::lock_guard<std::mutex> lock(state_->mu);
             auto& queue = state_->scripts[key];
             if (queue.empty()) return true;  // nothing scripted: no reply
             next = std::move(queue.front());
             queue.pop_front();
           }
           if (next.first > 10) {
             std::string rest;
             if (!session.Read(next.first - 10, rest)) return false;
           }
           return session.Reply(next.second);
         },
         ServerProgram);
}

// Padding makes a fault for "*SIGNON" match Pad(kSignOnReply, 10) as used by SignOn.
void THostSim::InjectFault(TFault fault) {
  if (!fault.Word.empty()) fault.Word = Pad(fault.Word, 10);
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->faults.push_back(std::move(fault));
}

void THostSim::ReleaseHeld() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    ++state_->releases;
  }
  state_->changed.notify_all();
}

// Bytes are queued even when the session is not idle or has no push event yet; they are written at
// its next idle pass.
void THostSim::Push(int SessionId, std::string bytes) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->pushes[SessionId].push_back(std::move(bytes));
  if (auto it = state_->pushWake.find(SessionId); it != state_->pushWake.end()) it->second->Signal();
}

// A handler for the program comes first, then one registered for all programs, then the built-in
// EXIT. A copy is returned so the handler runs without the lock.
THandler THostSim::FindHandler(const std::string& program, const std::string& word) {
  std::lock_guard<std::mutex> lock(state_->mu);
  auto it = state_->handlers.find({program, word});
  if (it == state_->handlers.end()) it = state_->handlers.find({std::string(), word});
  if (it != state_->handlers.end()) return it->second;
  if (word == kExitWord) return [](TSession&, const std::string&) { return false; };
  return nullptr;
}

// Faults are taken in injection order, so an empty-Word fault planned earlier takes the next reply
// of any kind, ahead of a later fault for that word.
bool THostSim::TakeFault(const std::string& word, TFault& fault) {
  std::lock_guard<std::mutex> lock(state_->mu);
  for (auto it = state_->faults.begin(); it != state_->faults.end(); ++it) {
    if (it->Word.empty() || it->Word == word) {
      fault = std::move(*it);
      state_->faults.erase(it);
      return true;
    }
  }
  return false;
}

bool THostSim::TakePush(int id, std::string& bytes) {
  std::lock_guard<std::mutex> lock(state_->mu);
  auto it = state_->pushes.find(id);
  if (it == state_->pushes.end() || it->second.empty()) return false;
  bytes = std::move(it->second.front());
  it->second.pop_front();
  return true;
}

// Every waiter is notified after the lock is released, whatever the change was.
void THostSim::Record(int id, const std::function<void(TSessionRecord&)>& change) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    for (auto& r : state_->records)
      if (r.Id == id) change(r);
  }
  state_->changed.notify_all();
}

std::vector<TSessionRecord> THostSim::Sessions() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->records;
}

// pred runs while mu is held, so it must not call simulator methods that take that lock, such as
// Sessions.
bool THostSim::WaitUntil(const std::function<bool(const std::vector<TSessionRecord>&)>& pred,
                         std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mu);
  return state_->changed.wait_for(lock, timeout, [&] { return pred(state_->records); });
}

// The simulator counts as answered only when no session at all has a request in progress; pred is
// checked only after that.
bool THostSim::WaitAnswered(const std::function<bool(const std::vector<TSessionRecord>&)>& pred,
                            std::chrono::milliseconds timeout) const {
  return WaitUntil(
      [&](const std::vector<TSessionRecord>& sessions) {
        for (const auto& s : sessions)
          if (!s.Answering.empty()) return false;
        return !pred || pred(sessions);
      },
      timeout);
}

}  // namespace hostsim
