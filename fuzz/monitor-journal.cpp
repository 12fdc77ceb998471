// The monitor's queue and its journal against a model: a journal reads
// back as its valid whole lines, in order; the queue keeps its budget and
// order through appends and the three kinds of removal; and at every step
// a restart (a new queue loading the journal) finds every request still
// queued, in order, behind at most requests already taken off it; once the
// journal is synchronised it holds exactly the filed requests not yet
// forgotten and the queue.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "monitor/MonitorRequest.h"
#include "monitor/PendingRequestMap.h"

namespace {

bool Printable(const std::string& Text) {
  if (Text.empty()) return false;
  for (unsigned char c : Text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::vector<std::string> Reload(const std::string& Journal, const std::function<bool(const std::string&)>& Valid) {
  TPendingRequestMap again(Journal);
  again.Load(Valid);
  return again.Requests();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzFolder();
  TFuzzInput in(Data, Size);
  const bool real = in.Flag();  // the monitor's own requests, or short lines
  const std::function<bool(const std::string&)> valid = [real](const std::string& Line) {
    return real ? IsMonitorRequest(Line) : Printable(Line);
  };
  auto request = [&](std::string Text) {
    for (char& c : Text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (real) Text.resize(kMonitorRequestLength, ' ');
    return Text.empty() ? std::string("R") : Text;
  };

  // The journal as a crash left it: any bytes.
  const std::string text = in.Text(6000);
  const std::string journal = WriteFuzzFile("VellMon.queue", text);
  std::deque<std::string> queue;
  std::size_t pieces = 0;
  for (std::size_t at = 0; at < text.size(); ++pieces) {
    const std::size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (end != std::string::npos && valid(line)) queue.push_back(line);
    at = end == std::string::npos ? text.size() : end + 2;
  }
  TPendingRequestMap map(journal);
  const TPendingRequestMap::TLoadResult loaded = map.Load(valid);
  Require(loaded.Read, "the journal is read");
  Require(map.Requests() == std::vector<std::string>(queue.begin(), queue.end()),
          "a journal reads back as its valid whole lines, in order");
  Require(loaded.Loaded + loaded.Dropped.size() == pieces, "every line is loaded or dropped");
  Require(Reload(journal, valid) == map.Requests(), "a journal rewritten without its dropped lines reads the same");

  std::deque<std::pair<std::uint64_t, std::string>> filed;
  auto textLength = [&] {
    std::size_t t = 0;
    for (const std::string& r : queue) t += r.size() + 2;
    return t;
  };
  for (unsigned n = in.Number(30); n > 0 && !in.Empty(); --n) {
    bool written = false;  // the journal was just written whole
    switch (in.Byte() % 6) {
      case 0: {
        const std::string r = request(in.Text(real ? 60 : 300));
        const bool fits = textLength() + r.size() + 3 <= TPendingRequestMap::kMaxSize;
        const TPendingRequestMap::TAppend result = map.Append(r);
        Require(result == (fits ? TPendingRequestMap::TAppend::Queued : TPendingRequestMap::TAppend::Full),
                "a request is queued exactly when it fits the budget");
        if (fits) queue.push_back(r);
        written = fits;
        break;
      }
      case 1:
        Require(map.RemoveHead(), "the journal is written");
        written = !queue.empty();
        if (!queue.empty()) queue.pop_front();
        break;
      case 2:
        map.RemoveHeadLater();
        if (!queue.empty()) queue.pop_front();
        break;
      case 3: {
        const std::uint64_t ticket = map.RemoveHeadFiled();
        Require((ticket != 0) == !queue.empty(), "a filed request has its ticket");
        if (ticket != 0) {
          filed.emplace_back(ticket, queue.front());
          queue.pop_front();
        }
        break;
      }
      case 4: {
        std::vector<std::uint64_t> tickets;
        for (unsigned k = in.Number(3); k > 0 && !filed.empty(); --k) {
          const std::size_t i = in.Number(255) % filed.size();
          tickets.push_back(filed[i].first);
          filed.erase(filed.begin() + static_cast<std::ptrdiff_t>(i));
        }
        map.ForgetFiled(tickets);
        break;
      }
      default:
        Require(map.SyncJournal(), "the journal is synchronised");
        written = true;
        break;
    }
    Require(map.Requests() == std::vector<std::string>(queue.begin(), queue.end()), "the queue is the model's");
    Require(map.TextLength() == textLength(), "the queue's text length");
    const std::vector<std::string> restart = Reload(journal, valid);
    Require(restart.size() >= queue.size() &&
                std::equal(queue.begin(), queue.end(), restart.end() - static_cast<std::ptrdiff_t>(queue.size())),
            "a restart finds every queued request, in order");
    if (written) {
      std::vector<std::string> expected;
      for (const auto& f : filed) expected.push_back(f.second);
      expected.insert(expected.end(), queue.begin(), queue.end());
      Require(restart == expected, "a written journal holds the filed requests not forgotten and the queue");
    }
  }
  return 0;
}
