#pragma once

// The requests that the viewer sends to the host (and the monitor shares):
// builders of each request record and one exchange routine per request that
// sends it, reads the whole reply and checks it. The routines have no window
// code; the main windows turn their results into status texts and call them
// with a TOrvadeneChannel over their conversation.
//
// Each exchange returns a THostReply (HostProtocol.h): Ok; HostError with
// the host's message identifier; Refused with the failure code of the
// request; BadRecord when the reply was read whole but a record failed its
// check; or one of the statuses after which the session must end
// (SessionBroken). Each exchange holds the conversation's exchange guard
// from its request to the end of its reply: a request started meanwhile
// (from the owner's pump, or from a sink) is refused unsent with Busy, and
// the running exchange goes on untouched.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/host/HostProtocol.h"
#include "foundation/host/HostRecords.h"
#include "foundation/host/SplfAttributes.h"

// ---------------------------------------------------------------- request builders

enum class TListKind { User, Queue, FormType, UserData, FileName, Job };

// "User", "Queue", "FormType", "UserData", "FileName", "Job".
std::string_view ListKindName(TListKind Kind);
std::optional<TListKind> ListKindFromName(std::string_view Name);
// The request word of a kind's spooled-file list (SPLFLIST ...).
std::string_view ListRequestWord(TListKind Kind);

// The 60-character spooled-file list request for a kind and the value the
// user chose, upper-cased unless the kind is UserData.
std::string SplfListRequest(TListKind Kind, std::string_view Value);
// The 60-character job list request (JOBLST) for the typed value.
std::string JobListRequest(std::string_view Value);
// Kind ("Queue" or "Table") + "Lst", 10 characters.
std::string ObjListRequest(std::string_view Kind);
// Word + the key, blank-padded to 52 characters.
std::string SplfKeyRequest(std::string_view Word, std::string_view Key);
// Word + 5-digit length + Text; nothing when Text is longer than 99999.
std::optional<std::string> LengthPrefixedRequest(std::string_view Word, std::string_view Text);
// "RtvTable  " + library/table, 31 characters.
std::string RtvTableRequest(std::string_view TableName);
// "RTVQENTRY " + the sublist name, 20 characters.
std::string RtvQEntryRequest(std::string_view Sublist);

// Download modes: 0 and 1 text ("16" and "00"), 2 image.
enum TDownloadMode { dmTextFirstPages = 0, dmText = 1, dmImage = 2 };
std::string DownloadRequest(std::string_view Key, int Mode);

inline constexpr std::string_view kHoldWord = "SplfHold  ";
inline constexpr std::string_view kReleaseWord = "SplfRls   ";
inline constexpr std::string_view kDeleteWord = "SplfDlt   ";

// ---------------------------------------------------------------- list items

struct TObjectListItem {
  std::string Name;         // 1-10 trimmed
  std::string Library;      // 11-20 trimmed
  std::string Description;  // 41-90 trimmed, empty when the record is shorter
  // Library + "/" + name.
  std::string Entry() const { return Library + "/" + Name; }
};

struct TJobListItem {
  std::string Name, User, Number;  // 1-10 and 11-20 trimmed, 21-26 as received
  // Job + "/" + user + "/" + number.
  std::string Entry() const { return Name + "/" + User + "/" + Number; }
};

struct TQuarnSite {
  std::string Id;           // 1-5 trimmed
  std::string Description;  // 16-65 trimmed
};

struct TVersionInfo {
  std::string ServerVersion;  // 4 characters and an update letter or blank
  std::string PellarVersion;  // 5 characters
  std::vector<THostModuleRecord> Modules;
};

struct TDownloadParts {
  bool Image = false;                  // "SplfAData " parts
  std::vector<std::string> PartFiles;  // in order
  TSplfPartHeader LastHeader;          // the header of the last part
};

template <typename T>
using TItemsSink = std::function<void(const std::vector<T>& Items)>;

// ---------------------------------------------------------------- exchanges

// RTVSECURTY: the user's security record. Refused with the code
// "SECURITYER" (not authorised) or "SECURITYE1" (invalid security data).
THostReply RetrieveSecurity(THostChannel& Channel, TUserSecurityRecord& Record);
// RTVBRAMWCK: whether the distribution product is installed on the host.
THostReply RetrieveBramwick(THostChannel& Channel, bool& Installed);
// RTVQNSITES and RTVQNDATA: the archive's sites and data-value names;
// Available false (and Ok) when the host has no archive product. A short
// record reads with blanks for what it lacks; one without its site number
// (or data name) is skipped and told of in the result's Notice.
THostReply RetrieveQuarnSites(THostChannel& Channel, bool& Available, const TItemsSink<TQuarnSite>& Sink);
THostReply RetrieveQuarnDataNames(THostChannel& Channel, bool& Available, const TItemsSink<std::string>& Sink);
// RTVCURNTVR: the newest client version the host offers (trimmed).
THostReply RetrieveCurrentVersion(THostChannel& Channel, std::string& Version);
// RTVPCINST: the update installer, written to FileName.
THostReply RetrievePcInstaller(THostChannel& Channel, const std::string& FileName);
// RTVQENTRY: the queues (library/queue, trimmed) of a queue sublist; blank
// entries are skipped and told of in the result's Notice.
THostReply RetrieveQueueEntries(THostChannel& Channel, std::string_view Sublist, std::vector<std::string>& Queues);
// RtvTable: the 522-character reply into Reply; Table := its 512
// hexadecimal digits. Refused when the reply is not "TableData ", BadRecord
// when the digits are not hexadecimal; a failed receive keeps its result in
// THostReply::Transport.
THostReply RetrieveTable(THostChannel& Channel, std::string_view TableName, std::string& Reply, std::string& Table);
// The six spooled-file lists: Request from SplfListRequest. Entries arrive
// block by block; Total is the host's count.
THostReply RetrieveSplfList(THostChannel& Channel, const std::string& Request, const TPollControl& Poll,
                            const TItemsSink<TSplfListEntry>& Sink);
// The same list with each entry as its record (at least the 143 characters
// of TSplfListEntry, as the host sent them), viewed in the block that
// brought it: for a caller that keeps the records as they are.
THostReply RetrieveSplfRecords(THostChannel& Channel, const std::string& Request, const TPollControl& Poll,
                               const TRecordsSink& Sink);
// JOBLST.
THostReply RetrieveJobList(THostChannel& Channel, const std::string& Request, const TPollControl& Poll,
                           const TItemsSink<TJobListItem>& Sink);
// QueueLst and TableLst.
THostReply RetrieveObjectList(THostChannel& Channel, std::string_view Kind, const TPollControl& Poll,
                              const TItemsSink<TObjectListItem>& Sink);
// SplfHold, SplfRls, SplfDlt for one file: Ok when the host confirms,
// Refused with the host's failure code.
THostReply ManageSpoolFile(THostChannel& Channel, std::string_view Word, std::string_view Key);
// GetAttr: the attribute reply text (at least 1642 characters) into Text and
// Attr.
THostReply GetAttributes(THostChannel& Channel, std::string_view Key, std::string& Text, TSplfAttributes& Attr);
// ChgSplA with the change parameter text: Ok when the host answers "SplChg".
THostReply ChangeAttributes(THostChannel& Channel, std::string_view Parameters);
// SplfDownF / SplfADown: receives the parts of one spooled file, each into a
// new file named by MakePartFile. The poll waits for each part's code (a
// cancel there breaks the session; the download itself is cancelled between
// files). HostError with the code "SplListErr" or "SPLFERR" when the host
// refused, in place of the first part or of any later one (the parts that
// arrived are the caller's to remove). The parts together may bring at most
// the channel's TransferCeiling bytes and be at most PartCeiling parts; the
// size in a part's header bounds nothing.
THostReply DownloadSpoolFile(THostChannel& Channel, std::string_view Key, int Mode, const TPollControl& Poll,
                             const std::function<std::string()>& MakePartFile, TDownloadParts& Parts);
// ZKVNSPLF with a distribution command: Ok when the host answers "OKZKVN",
// Refused for "ZKVNERR" and "NoBramwick", BadReply for any other code.
THostReply SendDistributionCommand(THostChannel& Channel, std::string_view Command);
// VerInfo: the host's versions and modules.
THostReply RetrieveVersionInfo(THostChannel& Channel, TVersionInfo& Info);
// EXIT: the host ends the conversation.
THostReply SendExit(THostChannel& Channel);
