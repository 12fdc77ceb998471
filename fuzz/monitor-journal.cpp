// The monitor's queue and its journal against a model.
//
// Any journal a crash left is read without harm: its requests come back
// as valid whole request lines, in order (all of them when it holds no
// records of later steps), and the journal rewritten by the load reads the
// same. Then the worker's steps are played on the queue: a request taken,
// its file placed (found whole in place or not), flushed, failed and
// retried, its script's file filed and the script about to start (and
// started, or not), done. At every step the queue is the model's and keeps
// the budget, and a restart (a new queue loading a copy of the journal)
// finds every request that is not done and none that is: a file found in
// place is not filed again, a started script never runs again, a request
// whose script is still to run (or never started) comes back with its
// filed file, and the failed requests come back for a retry, but those
// whose script may or may not have run, which wait for the user.
//
// The host may offer a request again when its "Pong" did not reach it: the
// target offers requests of this run again, in the run and to every
// restart (and to a second restart, which reads the journal the first one
// rewrote). A request taken whose answer never went out (done or not) is
// known, not taken twice, until a "Pong" of it goes out (when it was taken
// or offered again, or late); any other is taken as new. A journal emptied with nothing left
// holds only the remembered requests, each with its done record.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "monitor/MonitorRequest.h"
#include "monitor/PendingRequestMap.h"

namespace {

namespace fs = std::filesystem;

bool Printable(const std::string& Text) {
  if (Text.empty()) return false;
  for (unsigned char c : Text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Fewer steps than the queue remembers unanswered requests, so that none
// of this run's is pushed out by the bound (the journal's own come first).
constexpr unsigned kMostSteps = 30;
static_assert(kMostSteps < TPendingRequestMap::kRememberedMost);

// A request as the model knows it.
struct TModelItem {
  std::uint64_t Ticket = 0;
  std::string Request;
  bool Fresh = false;    // taken in this run and never failed
  bool InPlace = false;  // placed: its file is whole in place
  std::string Filed;     // its file is filed and on disk; its script is still to run
  bool Started = false;  // its script is about to start: the journal names its proof file
  bool Launched = false;  // and the proof says it started
  bool Hold = false;      // failed, and kept until the user retries it
  // Taken in this run and its answer never reached the host: offered again,
  // it is known. Those read from the journal are not offered again.
  bool Unanswered = false;
};

struct TRestart {
  std::vector<TPendingRequestMap::TEntry> Queue;
  TPendingRequestMap::TLoadResult Result;
  std::size_t Failed = 0;  // kept as failed
};

std::vector<std::string> RequestsOf(const std::vector<TPendingRequestMap::TEntry>& Entries) {
  std::vector<std::string> out;
  for (const auto& e : Entries) out.push_back(e.Request);
  return out;
}

// The host offers each request of Known again (each is known, not taken)
// and those of Taken (each is not known: queued, or refused when the queue
// is full).
void OfferAgain(TPendingRequestMap& Map, const std::vector<std::string>& Known, const std::vector<std::string>& Taken) {
  const std::vector<std::string> before = Map.Requests();
  for (const std::string& r : Known)
    Require(Map.Append(r) == TPendingRequestMap::TAppend::Known,
            "a request taken without its answer reaching the host is known when offered again");
  Require(Map.Requests() == before, "a known request is not queued again");
  for (const std::string& r : Taken)
    Require(Map.Append(r) != TPendingRequestMap::TAppend::Known,
            "a request whose answer reached the host is taken as new when offered again");
}

// What a program started now would find: a new queue loading a copy of the
// journal (loading rewrites the journal, which the running queue holds); the
// host then offers it the requests of Known and Taken again (OfferAgain).
// Twice: a second restart reads the journal the first one rewrote, and
// finds the same.
TRestart Restart(const std::string& Journal, const std::function<bool(const std::string&)>& Valid,
                 const std::vector<std::string>& Known, const std::vector<std::string>& Taken, bool Twice) {
  const fs::path copy = FuzzFolder() / "VellMon.restart";
  const fs::path second = FuzzFolder() / "VellMon.restart2";
  std::error_code ec;
  fs::copy_file(Journal, copy, fs::copy_options::overwrite_existing, ec);
  Require(!ec, "the journal can be copied");
  TPendingRequestMap again(copy.string());
  TRestart out;
  out.Result = again.Load(Valid);
  TPendingRequestMap::TEntry entry;
  for (std::size_t i = 0; again.At(i, entry); ++i) out.Queue.push_back(entry);
  out.Failed = again.FailedCount();
  if (Twice) {
    fs::copy_file(copy, second, fs::copy_options::overwrite_existing, ec);
    Require(!ec, "the journal can be copied");
    TPendingRequestMap third(second.string());
    const TPendingRequestMap::TLoadResult result = third.Load(Valid);
    Require(third.Requests() == RequestsOf(out.Queue), "a second restart finds what the first found");
    Require(result.ScriptStarted.empty() && result.ScriptNotStarted.empty() && result.Undecided.empty() &&
                result.AlreadyFiled.empty() && result.Retried == 0 && result.Dropped.empty(),
            "a second restart has nothing left to mend");
    Require(third.FailedCount() == out.Failed, "a second restart keeps the requests the first one kept as failed");
    OfferAgain(third, Known, Taken);
  }
  OfferAgain(again, Known, Taken);
  return out;
}

// Whether the journal holds the remembered requests alone: each request
// line followed by its done record, and nothing else but the partial files
// of copies that may still exist.
bool OnlyDoneRequests(const std::string& Text, std::vector<std::string>& Requests) {
  Requests.clear();
  for (std::size_t at = 0; at < Text.size();) {
    const std::size_t end = Text.find("\r\n", at);
    if (end == std::string::npos) return false;
    const std::string line = Text.substr(at, end - at);
    at = end + 2;
    if (line.rfind("\tT 0 ", 0) == 0) continue;
    if (line.empty() || line[0] == '\t') return false;
    Requests.push_back(line);
    const std::string done = "\tD " + std::to_string(Requests.size()) + "\r\n";
    if (Text.compare(at, done.size(), done) != 0) return false;
    at += done.size();
  }
  return true;
}

// Whether Part is Whole with some elements left out, in order.
bool Subsequence(const std::vector<std::string>& Part, const std::vector<std::string>& Whole) {
  auto w = Whole.begin();
  for (const std::string& p : Part) {
    w = std::find(w, Whole.end(), p);
    if (w == Whole.end()) return false;
    ++w;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzFolder();
  TFuzzInput in(Data, Size);
  const bool real = in.Flag();  // the monitor's own requests, or short lines
  const std::function<bool(const std::string&)> valid = [real](const std::string& Line) {
    return real ? IsMonitorRequest(Line) : Printable(Line);
  };
  // Requests taken in this run begin with "~" and a number of their own, so
  // that none is the same as one read from the journal (which holds no "~")
  // or as another; the host offers them again by that text.
  unsigned taken = 0;
  auto request = [&](std::string Text) {
    for (char& c : Text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    Text = "~" + std::to_string(++taken) + "~" + Text;
    if (real) Text.resize(kMonitorRequestLength, ' ');
    return Text;
  };
  const fs::path placed = FuzzFolder() / "placed";
  std::error_code ec;
  fs::remove_all(placed, ec);
  fs::create_directories(placed, ec);
  fs::remove_all(FuzzFolder() / "VellMon.queue.scripts", ec);
  // No process of this run holds a proof file once the step has ended.
  TPendingRequestMap::ProofWait = std::chrono::milliseconds(10);

  // The journal as a crash left it: any bytes (but "~").
  std::string text = in.Text(6000);
  std::replace(text.begin(), text.end(), '~', '?');
  const std::string journal = WriteFuzzFile("VellMon.queue", text);
  std::vector<std::string> lines;  // its valid whole request lines
  std::size_t pieces = 0;
  bool records = false;
  for (std::size_t at = 0; at < text.size(); ++pieces) {
    const std::size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line[0] == '\t')
      records = true;
    else if (end != std::string::npos && valid(line))
      lines.push_back(line);
    at = end == std::string::npos ? text.size() : end + 2;
  }
  TPendingRequestMap map(journal);
  const TPendingRequestMap::TLoadResult loaded = map.Load(valid);
  Require(loaded.Read, "the journal is read");
  Require(Subsequence(map.Requests(), lines), "a journal's requests are its valid whole request lines, in order");
  if (!records) {
    Require(map.Requests() == lines, "a journal of requests alone reads back as its valid whole lines");
    Require(loaded.Loaded + loaded.Dropped.size() == pieces, "every line is loaded or dropped");
  }
  Require(RequestsOf(Restart(journal, valid, {}, {}, true).Queue) == map.Requests(),
          "the journal rewritten at the load reads the same");

  // The model: what waits (in the queue, its script perhaps started), what
  // was placed and waits for its flush, what failed, and the requests of
  // this run done without their answer reaching the host.
  std::deque<TModelItem> queue;
  {
    TPendingRequestMap::TEntry entry;
    for (std::size_t i = 0; map.At(i, entry); ++i) {
      TModelItem item;
      item.Ticket = entry.Ticket;
      item.Request = entry.Request;
      item.Filed = entry.Filed;
      queue.push_back(item);
    }
  }
  std::vector<TModelItem> held, failed, remembered;
  // Those the journal kept as failed wait for the user, also at a restart.
  for (const auto& [request, reason] : map.FailedRequests()) {
    TModelItem item;
    item.Request = request;
    item.Hold = true;
    failed.push_back(item);
  }
  std::vector<std::string> offered;  // every request the host offered in this run
  std::uint64_t lastQueued = 0;      // the request last taken, while its "Pong" may still go out
  auto textLength = [&] {
    std::size_t t = 0;
    for (const TModelItem& r : queue) t += r.Request.size() + 2;
    return t;
  };
  auto headWaits = [&] { return !queue.empty() && queue.front().Filed.empty() && !queue.front().Started; };
  // The request of this run whose answer did not reach the host, of that
  // text or ticket, wherever it is (at most one of a text: one offered again
  // while it is known is not taken).
  auto unanswered = [&](const std::function<bool(const TModelItem&)>& Which) -> TModelItem* {
    for (TModelItem& r : queue)
      if (r.Unanswered && Which(r)) return &r;
    for (auto* list : {&held, &failed, &remembered})
      for (TModelItem& r : *list)
        if (r.Unanswered && Which(r)) return &r;
    return nullptr;
  };
  // The host has the answer: the request is no longer known.
  auto answered = [&](TModelItem* Item) {
    Item->Unanswered = false;
    remembered.erase(std::remove_if(remembered.begin(), remembered.end(),
                                    [](const TModelItem& r) { return !r.Unanswered; }),
                     remembered.end());
  };
  auto done = [&](const TModelItem& Item) {
    if (Item.Unanswered) remembered.push_back(Item);
  };
  // The host offers Request; its "Pong" goes out at once when Answered.
  auto offer = [&](const std::string& Request, bool Answered) {
    if (std::find(offered.begin(), offered.end(), Request) == offered.end()) offered.push_back(Request);
    lastQueued = 0;
    TModelItem* known = unanswered([&](const TModelItem& r) { return r.Request == Request; });
    const bool fits = textLength() + Request.size() + 3 <= TPendingRequestMap::kMaxSize;
    const TPendingRequestMap::TAppend result = map.Append(Request);
    if (known) {
      Require(result == TPendingRequestMap::TAppend::Known,
              "a request taken without its answer reaching the host is known when offered again");
      // Known until this offer's "Pong" goes out.
      if (Answered) {
        map.Answered();
        answered(known);
      } else {
        lastQueued = known->Ticket;
      }
      return;
    }
    Require(result == (fits ? TPendingRequestMap::TAppend::Queued : TPendingRequestMap::TAppend::Full),
            "a request is queued exactly when it fits the budget");
    if (!fits) return;
    TPendingRequestMap::TEntry last;
    Require(map.At(queue.size(), last) && last.Request == Request, "a request is queued last");
    TModelItem item;
    item.Ticket = last.Ticket;
    item.Request = Request;
    item.Fresh = true;
    item.Unanswered = !Answered;
    queue.push_back(item);
    if (Answered)
      map.Answered();
    else
      lastQueued = last.Ticket;
  };

  for (unsigned n = in.Number(kMostSteps); n > 0 && !in.Empty(); --n) {
    bool twice = false;
    switch (in.Byte() % 11) {
      case 0: {  // the host pushed a request
        const std::string r = request(in.Text(real ? 60 : 300));
        offer(r, in.Flag());
        break;
      }
      case 1:  // the head is done (dropped, or filed with its script run)
        Require(map.RemoveHead(), "the journal is written");
        if (!queue.empty()) {
          done(queue.front());
          queue.pop_front();
        }
        break;
      case 2: {  // the head's file is placed, with no script; perhaps whole in place
        const bool inPlace = in.Flag();
        if (!headWaits()) break;
        TModelItem item = queue.front();
        const std::string target = (placed / std::to_string(item.Ticket)).string();
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        fs::remove(target, ec);
        if (inPlace) {
          WriteFuzzFile("placed/" + std::to_string(item.Ticket), item.Request);
          Require(TPendingRequestMap::FileDigest(target, size, crc), "a placed file is read");
        }
        Require(map.Placing(item.Ticket, target, size, crc, false), "the journal is written");
        map.Placed(item.Ticket);
        item.InPlace = inPlace;
        held.push_back(item);
        queue.pop_front();
        break;
      }
      case 3: {  // placed files are on disk
        std::vector<std::uint64_t> tickets;
        for (unsigned k = in.Number(3); k > 0 && !held.empty(); --k) {
          const std::size_t i = in.Number(255) % held.size();
          tickets.push_back(held[i].Ticket);
          done(held[i]);
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        }
        Require(map.Filed(tickets), "the journal is written");
        break;
      }
      case 4: {  // the head, or a placed request, failed for a reason that can be mended
        const bool placedOne = in.Flag();
        const unsigned index = in.Number(255);
        const std::string reason = in.Text(40);
        TModelItem item;
        if (placedOne && !held.empty()) {
          const std::size_t i = index % held.size();
          item = held[i];
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (headWaits()) {
          item = queue.front();
          queue.pop_front();
        } else {
          break;
        }
        Require(map.Failed(item.Ticket, reason), "the journal is written");
        item.Fresh = false;
        item.InPlace = false;
        failed.push_back(item);
        Require(map.FailedRequests().back() == std::make_pair(item.Request, reason), "a failure keeps its reason");
        break;
      }
      case 5: {  // the user retries the failed requests
        Require(map.RetryFailed() == failed.size(), "every failed request is retried");
        for (TModelItem f : failed) {
          // Those whose file is filed come back for their script alone.
          TPendingRequestMap::TEntry entry;
          Require(map.At(queue.size(), entry) && entry.Request == f.Request, "a retried request is queued last");
          f.Ticket = entry.Ticket;
          f.Filed = entry.Filed;
          f.Hold = false;
          queue.push_back(f);
        }
        failed.clear();
        break;
      }
      case 6: {  // the head's file is filed for its script; perhaps the script starts
        const bool start = in.Flag();
        if (queue.empty() || queue.front().Started) break;
        TModelItem& item = queue.front();
        if (item.Filed.empty()) {
          const std::string target = (placed / ("script-" + std::to_string(item.Ticket))).string();
          Require(map.Placing(item.Ticket, target, 0, 0, true), "the journal is written");
          Require(map.Filed({item.Ticket}), "the journal is written");
          item.Filed = target;
          TPendingRequestMap::TEntry head;
          Require(map.At(0, head) && head.Filed == target, "a request filed for its script names its file");
        }
        if (start) {
          // The launch marks the proof, or never comes.
          const bool launched = in.Flag();
          TOpenFile proof;
          Require(map.ScriptStarting(item.Ticket, proof) && proof.IsOpen(), "the journal is written");
          if (launched) Require(::pwrite(proof.Fd(), "1", 1, 0) == 1, "the proof is marked");
          item.Started = true;
          item.Launched = launched;
        }
        break;
      }
      case 7: {
        Require(map.SyncJournal(), "the journal is synchronised");
        if (!queue.empty() || !held.empty() || !failed.empty()) break;
        // Nothing left: the journal holds the remembered requests alone,
        // this run's among them, and none whose answer reached the host.
        std::vector<std::string> kept;
        Require(OnlyDoneRequests(ReadFuzzFile(journal), kept),
                "a journal of nothing left holds only requests done, each with its done record");
        Require(kept.size() <= TPendingRequestMap::kRememberedMost, "the journal remembers its latest requests only");
        for (const std::string& r : offered)
          Require(std::count(kept.begin(), kept.end(), r) ==
                      (unanswered([&](const TModelItem& m) { return m.Request == r; }) ? 1 : 0),
                  "a journal of nothing left remembers the requests done without their answer, and no other");
        break;
      }
      case 8: {  // the host offers a request of this run again
        const unsigned index = in.Number(255);
        const bool answer = in.Flag();
        if (!offered.empty()) offer(offered[index % offered.size()], answer);
        break;
      }
      case 9:  // the "Pong" of the request last taken goes out, late
        if (lastQueued != 0) {
          map.Answered();
          if (TModelItem* item = unanswered([&](const TModelItem& r) { return r.Ticket == lastQueued; }))
            answered(item);
          lastQueued = 0;
        }
        break;
      default:  // a restart, and a second one after it
        twice = true;
        break;
    }
    std::vector<std::string> waiting;
    for (const TModelItem& r : queue) waiting.push_back(r.Request);
    Require(map.Requests() == waiting, "the queue is the model's");
    Require(map.TextLength() == textLength(), "the queue's text length");
    Require(map.FailedCount() == failed.size(), "the failed requests are the model's");

    // A restart now; the host offers it every request of this run again.
    std::vector<std::string> known, heard;
    for (const std::string& r : offered)
      (unanswered([&](const TModelItem& m) { return m.Request == r; }) ? known : heard).push_back(r);
    const TRestart restart = Restart(journal, valid, known, heard, twice);
    std::vector<std::string> expected, fresh, started;
    std::vector<std::pair<std::string, std::string>> expectedFiled, foundFiled;
    for (const TModelItem& r : queue)
      if (!r.Launched) {
        expected.push_back(r.Request);
        expectedFiled.emplace_back(r.Request, r.Filed);
      } else {
        started.push_back(r.Request);
      }
    for (const TModelItem& r : held)
      if (!r.InPlace) expected.push_back(r.Request), expectedFiled.emplace_back(r.Request, "");
    std::size_t kept = 0;
    for (const TModelItem& r : failed)
      if (r.Hold)
        ++kept;
      else
        expected.push_back(r.Request), expectedFiled.emplace_back(r.Request, "");
    for (const TModelItem& r : held)
      if (r.Fresh && !r.InPlace) fresh.push_back(r.Request);
    for (const TModelItem& r : queue)
      if (r.Fresh && !r.Started) fresh.push_back(r.Request);
    for (const auto& e : restart.Queue) foundFiled.emplace_back(e.Request, e.Filed);
    std::vector<std::string> found = RequestsOf(restart.Queue);
    Require(Subsequence(fresh, found), "a restart finds the requests taken in this run in the order they came");
    std::vector<std::string> foundStarted = restart.Result.ScriptStarted;
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    std::sort(foundStarted.begin(), foundStarted.end());
    std::sort(started.begin(), started.end());
    std::sort(expectedFiled.begin(), expectedFiled.end());
    std::sort(foundFiled.begin(), foundFiled.end());
    Require(found == expected, "a restart finds every request not done, and none done");
    Require(foundFiled == expectedFiled, "a restart knows which file a script is to run on");
    Require(foundStarted == started, "a restart knows every started script, and starts none again");
    Require(restart.Result.Retried == failed.size() - kept, "a restart retries the failed requests");
    Require(restart.Failed == kept, "a restart keeps the requests whose script may have run for the user");
  }
  return 0;
}
