#pragma once

// The simulated server program's answers to every request of the viewer
// that reads or changes spooled files, served from a TSpoolStore:
// the six spooled-file lists (polled blocks acknowledged with "Done"), the
// job list, the queue and table lists, RtvTable, RTVQENTRY, RTVSECURTY (per
// signed-on user), GetAttr, the two downloads (parts of file records),
// hold, release and delete, ChgSplA, VerInfo, the archive lists,
// RTVBRAMWCK, ZKVNSPLF (DistributionHandlers.h) and RTVCURNTVR. Refusals use the host's error reply
// ("SplListErr" with a message identifier).
//
// A handler is called with the request word already read; it reads the rest
// of its request by exact byte counts and writes its reply in pieces, each
// piece one Reply (so a fault planned for a reply applies to one piece).
// It returns false when the conversation cannot go on.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/hostsim/SpoolStore.h"

namespace hostsim {

class THostSim;

// What a handler needs of its connection.
class TSimConversation {
 public:
  virtual ~TSimConversation() = default;
  // Exactly N bytes; false when they do not come.
  virtual bool Read(std::size_t N, std::string& Out) = 0;
  // One piece of the reply; false when the connection is gone.
  virtual bool Reply(std::string_view Bytes) = 0;
  // The signed-on user.
  virtual std::string UserID() const = 0;
  // Waits; false when the conversation must end (the simulator stops).
  virtual bool Pause(std::chrono::milliseconds Time);
  // Says nothing more until the client hangs up or the simulator stops.
  virtual void WaitForHangUp() {}
};

using TSpoolHandler = std::function<bool(TSimConversation& Conversation, const std::string& Word)>;

struct TSpoolHandlerEntry {
  std::string Word;  // 10 characters
  TSpoolHandler Handler;
};

// The handlers of the spooled-file requests, all answering from Store.
std::vector<TSpoolHandlerEntry> SpoolHandlers(TSpoolStore& Store);

// Registers handlers on Sim for one server program.
void RegisterHandlers(THostSim& Sim, const std::vector<TSpoolHandlerEntry>& Handlers, std::string_view ServerProgram);

// Registers the handlers on Sim for the server program that serves the
// viewer and the monitor's downloads (VL_FSRV). Store must outlive Sim.
void RegisterSpoolHandlers(THostSim& Sim, TSpoolStore& Store);

// Registers the handler of one of those requests (Word) for another server
// program as well (the monitor's session asks for the host's versions).
void RegisterSpoolHandler(THostSim& Sim, TSpoolStore& Store, std::string_view Word, std::string_view ServerProgram);

// The 263 characters of the host's error reply for a message identifier.
std::string HostErrorText(std::string_view MessageId);

// A file as length-prefixed records of at most RecordSize bytes each.
std::string BlobRecords(std::string_view Data, std::size_t RecordSize);

// An entry list: each entry under Code (blank-padded to 10) with its
// 5-digit length, then "*EOF" and the count. Endless: the entries repeat
// until the client hangs up (the store's EndlessList fault).
bool SendEntryList(TSimConversation& C, std::string_view Code, const std::vector<std::string>& Entries,
                   bool Endless);

// The code that follows the last part of a download.
inline constexpr std::string_view kDownloadEnd = "SplfEnd   ";

}  // namespace hostsim
