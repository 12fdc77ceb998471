/*
 * Simulates the host side of the monitor program's session. The constructor registers handlers for
 * the monitor's words on the simulator, and the public push methods write host words to a
 * connection. Each push is logged per session as an exchange, and the answers Pong and PongFull
 * are matched to the oldest exchange still waiting for one. A request refused with PongFull is
 * pushed again after that connection's next Pong. All shared state sits under mu_, and changed_
 * wakes the waiting methods and the poller thread, which the destructor stops and joins.
 */
#include "tools/hostsim/MonitorHandlers.h"

#include "foundation/Helpers1.h"
#include "foundation/host/HostProtocol.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/SpoolHandlers.h"

namespace hostsim {

namespace {

constexpr const char* kProgram = "VL_VELLMON";
// Ten characters of PC name, then five digits of poll interval: the fields that follow both
// ChgPcName and ExitNow.
constexpr std::size_t kNameAndInterval = 15;

}  // namespace

TMonitorHost::TMonitorHost(THostSim& Sim, TSpoolStore& Store) : sim_(Sim) {
  Sim.Handle(
      "ChgPcName",
      [this](TSession& S, const std::string&) {
        std::string rest;
        // A short read ends the handler with false, and nothing is registered.
        if (!S.Read(kNameAndInterval, rest)) return false;
        const std::string name = rest.substr(0, 10), interval = rest.substr(10, 5);
        bool refuse;
        {
          std::lock_guard<std::mutex> lock(mu_);
          refuse = refuseNames_;
          // The flag is read under the same lock as the registration, so each name is either
          // recorded or refused; waiters are woken in both cases.
          if (!refuse) registrations_.push_back({S.Id(), name, interval});
        }
        changed_.notify_all();
        if (refuse) return S.Reply("DupPCName ");
        // For "*USER" the reply carries the session's user ID padded to 10, so "*USER     " from
        // user USR1 is answered "NewPCName USR1      " plus the interval; any other name is echoed
        // as sent.
        const std::string known = TrimBlanks(name) == "*USER" ? S.UserID() : name;
        return S.Reply("NewPCName " + PadText(known, 10) + interval);
      },
      kProgram);
  Sim.Handle(
      "ExitNow",
      [this](TSession& S, const std::string&) {
        std::string rest;
        if (!S.Read(kNameAndInterval, rest)) return false;
        {
          std::lock_guard<std::mutex> lock(mu_);
          // Only the name is kept; the five interval characters are read and dropped.
          signedOff_.push_back(rest.substr(0, 10));
        }
        changed_.notify_all();
        return S.Reply(PadText("ExitNowOk", 25));
      },
      kProgram);
  for (const char* answer : {"Pong", "PongFull"}) {
    Sim.Handle(
        answer,
        [this, answer](TSession& S, const std::string&) {
          // Pong and PongFull get no reply; they only settle the oldest pending push of this
          // session.
          Answer(S.Id(), answer);
          return true;
        },
        kProgram);
  }
  RegisterSpoolHandler(Sim, Store, "VerInfo", kProgram);
}

TMonitorHost::~TMonitorHost() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Joining after waking the poller keeps it from touching mu_ or sim_ once they are gone.
  if (poller_.joinable()) poller_.join();
}

void TMonitorHost::StartPolling() {
  // A second call does nothing while a poller exists.
  if (poller_.joinable()) return;
  poller_ = std::thread([this] {
    using Clock = std::chrono::steady_clock;
    std::map<int, Clock::time_point> last;
    std::unique_lock<std::mutex> lock(mu_);
    // Wakes once a second or on stop; wait_for needs the lock held, hence the re-lock at the end
    // of each pass.
    while (!changed_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
      const std::vector<TRegistration> registered = registrations_;
      // The lock is dropped before asking sim_ for sessions and pushing pings, because Push takes
      // mu_ itself.
      lock.unlock();
      const std::vector<TSessionRecord> sessions = sim_.Sessions();
      for (const TRegistration& r : registered) {
        bool open = false;
        for (const TSessionRecord& s : sessions) open = open || (s.Id == r.Session && !s.Ended);
        const auto interval = std::chrono::seconds(DecimalField(r.Interval, 60));
        // The first pass that sees a session only stamps the time, so the first ping comes one
        // interval later. With "00030" that is about 30 to 31 seconds, given the one-second ticks.
        // Several registrations of one session share this stamp.
        auto [at, first] = last.try_emplace(r.Session, Clock::now());
        if (open && !first && Clock::now() - at->second >= interval) {
          PushPing(r.Session);
          at->second = Clock::now();
        }
      }
      lock.lock();
    }
  });
}

std::vector<TMonitorHost::TRegistration> TMonitorHost::Registrations() const {
  std::lock_guard<std::mutex> lock(mu_);
  return registrations_;
}

std::vector<std::string> TMonitorHost::SignedOff() const {
  std::lock_guard<std::mutex> lock(mu_);
  return signedOff_;
}

int TMonitorHost::MonitorSession() const {
  std::lock_guard<std::mutex> lock(mu_);
  // The latest registration wins, even if its connection has since ended.
  return registrations_.empty() ? 0 : registrations_.back().Session;
}

int TMonitorHost::WaitForMonitor(std::chrono::milliseconds Timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait_for(lock, Timeout, [this] { return !registrations_.empty(); });
  return registrations_.empty() ? 0 : registrations_.back().Session;
}

void TMonitorHost::Push(int Session, const std::string& Word, const std::string& Bytes, const std::string& Request,
                        bool Answered) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    TConnection& c = connections_[Session];
    // The exchange is recorded, and queued as awaiting an answer, before the bytes go out, so an
    // answer that arrives at once finds it.
    c.Exchanges.push_back({Word, Request, ""});
    if (Answered) c.Unanswered.push_back(c.Exchanges.size() - 1);
  }
  sim_.Push(Session, Bytes);
}

void TMonitorHost::PushPing(int Session) { Push(Session, "Ping", Pad("Ping", 10), "", true); }
void TMonitorHost::PushReqPing(int Session) { Push(Session, "ReqPing", Pad("ReqPing", 10), "", true); }
// Exit expects no answer, so it never enters Unanswered.
void TMonitorHost::PushExit(int Session) { Push(Session, "Exit", Pad("Exit", 10), "", false); }

void TMonitorHost::PushRequest(int Session, const std::string& Request) {
  // The five-character length field is built from the request's size in bytes.
  PushRequestRaw(Session, NumberField(static_cast<long long>(Request.size()), 5), Request);
}

void TMonitorHost::PushRequestRaw(int Session, const std::string& LengthField, const std::string& Body) {
  Push(Session, "Request", Pad("Request", 10) + LengthField + Body, Body, true);
}

void TMonitorHost::Answer(int Session, const std::string& Answer) {
  std::string again;
  {
    std::lock_guard<std::mutex> lock(mu_);
    TConnection& c = connections_[Session];
    // Answers match pending pushes oldest first; an answer with nothing pending is not recorded in
    // any exchange.
    if (!c.Unanswered.empty()) {
      TExchange& e = c.Exchanges[c.Unanswered.front()];
      c.Unanswered.pop_front();
      e.Answer = Answer;
      if (Answer == "PongFull" && e.Word == "Request") c.Refused.push_back(e.Request);
    }
    // The host still holds what it was refused: it offers it again once the
    // monitor has taken something.
    if (Answer == "Pong" && !c.Refused.empty()) {
      again = std::move(c.Refused.front());
      c.Refused.pop_front();
    }
  }
  changed_.notify_all();
  // The re-push runs outside the lock because PushRequest locks mu_ again. It adds a fresh
  // exchange, so the request appears twice in Exchanges.
  if (!again.empty()) PushRequest(Session, again);
}

std::vector<TMonitorHost::TExchange> TMonitorHost::Exchanges(int Session) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = connections_.find(Session);
  return it == connections_.end() ? std::vector<TExchange>() : it->second.Exchanges;
}

std::vector<std::string> TMonitorHost::Answers(int Session) const {
  std::vector<std::string> out;
  for (const TExchange& e : Exchanges(Session))
    if (!e.Answer.empty()) out.push_back(e.Answer);
  return out;
}

bool TMonitorHost::WaitForAnswers(int Session, std::size_t Count, std::chrono::milliseconds Timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, Timeout, [&] {
    auto it = connections_.find(Session);
    // For an unknown session only a Count of 0 is met.
    if (it == connections_.end()) return Count == 0;
    std::size_t n = 0;
    // Only answers matched to an exchange count.
    for (const TExchange& e : it->second.Exchanges) n += !e.Answer.empty();
    return n >= Count;
  });
}

void TMonitorHost::RefusePcNames(bool On) {
  std::lock_guard<std::mutex> lock(mu_);
  refuseNames_ = On;
}

}  // namespace hostsim
