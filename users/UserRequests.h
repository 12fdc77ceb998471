#pragma once

// The requests of the user security administration: the administrator's
// rights that the host sends after the sign-on, the user and group security
// records (list, read, add, update, delete), the queue sublists (list,
// entries, header, add, update, delete) and the host's output queues. Each
// routine sends its request whole, reads the whole reply and checks it, and
// returns a THostReply (HostProtocol.h): Ok; Refused with the host's answer
// in Code; HostError with the host's message identifier; BadRecord when a
// reply was read whole but a record in it is short or malformed; or a status
// after which the session must end (SessionBroken), among them a length
// field that is not a number. Each holds the conversation's exchange guard
// from its request to the end of its reply (Busy when another exchange
// holds it). Window-free; the administration program's windows call them
// over their conversation.
//
// Names go out blank-padded to exactly 10 characters. A name that is empty,
// longer than 10 characters or holds a blank, a quote or a control
// character is refused before anything is sent (BadRecord).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/host/HostProtocol.h"
#include "foundation/host/HostRecords.h"
#include "foundation/host/HostRequests.h"

namespace vellusers {

// ---------------------------------------------------------------- names

inline constexpr std::size_t kNameWidth = 10;
inline constexpr std::size_t kDescriptionWidth = 40;

// Why Name (host bytes, blanks around it ignored) cannot be sent as a user,
// group or sublist name; empty when it can.
std::string NameProblem(std::string_view Name);
// The name trimmed and blank-padded to 10.
std::string Name10(std::string_view Name);

// The entry of the sublist list that stands for "no sublist"; it is not a
// list on the host and is never copied, changed or deleted.
inline constexpr std::string_view kNoSublistName = "(NONE)";
inline constexpr std::string_view kNoSublistDescription = "No subsetting criteria selected";
// True for "(NONE)" (blanks around it ignored).
bool IsNoSublist(std::string_view Name);

// ---------------------------------------------------------------- administrator's rights

struct TAdminRights {
  bool Add = false;  // also Copy
  bool Change = false;
  bool Read = false;  // see the user list at all
  bool Delete = false;
};

// Four characters, each "Y" granted or anything else refused: Add, Change,
// Read, Delete. A shorter text refuses what it lacks.
TAdminRights ParseAdminRights(std::string_view Flags);
// "Operations:" followed by " Read", " Change", " Add", " Delete" for each
// granted, in this order, when Read is granted; "Operations: NONE" when not.
std::string OperationsText(const TAdminRights& Rights);

enum class TAdminAnswer {
  Allowed,        // "Allow" and the four flags
  NotAuthorised,  // "SECURITYER"
  Unknown,        // anything else: no rights
};

// The 10 characters the host sends unasked after the sign-on ("Allow" is
// followed by the four flags). Rights are all refused unless the answer is
// Allowed.
THostReply ReadAdminRights(THostChannel& Channel, TAdminAnswer& Answer, TAdminRights& Rights);

// ---------------------------------------------------------------- user records

struct TUserListEntry {
  char Class = 'U';  // "U" user, "G" group
  std::string Name;  // trimmed
};

// USERLIST: the users and groups. An entry without a name or of a class
// other than "U" and "G" is skipped and told of in the result's Notice.
THostReply RetrieveUserList(THostChannel& Channel, const std::function<void(const TUserListEntry&)>& Sink);
// USERDATA: the record of one user or group. Refused (Code) when the host
// does not answer "User"; BadRecord when the record is shorter than 148.
THostReply RetrieveUserRecord(THostChannel& Channel, char Class, std::string_view Name, TUserSecurityRecord& Record);
// USERADD or USERUPDATE (Word) with the whole record: Ok when the host
// answers "OK".
THostReply SaveUserRecord(THostChannel& Channel, std::string_view Word, const TUserSecurityRecord& Record);
// USERDELETE: Ok when the host answers "OK".
THostReply DeleteUser(THostChannel& Channel, char Class, std::string_view Name);

inline constexpr std::string_view kUserAddWord = "USERADD   ";
inline constexpr std::string_view kUserUpdateWord = "USERUPDATE";

// ---------------------------------------------------------------- queue sublists

struct TSublistHeader {
  std::string Name;         // 1-10 as received
  std::string Description;  // 11-50 as received
};

// QUEUELIST: the host's sublists in the order received (without "(NONE)").
// An entry without a name is skipped and told of in the Notice.
THostReply RetrieveSublists(THostChannel& Channel, const std::function<void(const TSublistHeader&)>& Sink);
// RTVQENTRYS: the entries (library/queue, trimmed) of one sublist.
THostReply RetrieveSublistEntries(THostChannel& Channel, std::string_view Name, std::vector<std::string>& Entries);
// QLISTHDR: Exists and Header when the host answers "QueueListE"; BadRecord
// when its header is shorter than 50 characters or has no name.
THostReply RetrieveSublistHeader(THostChannel& Channel, std::string_view Name, bool& Exists, TSublistHeader& Header);
// LISTADD or LISTUPDATE (Word): the name and the description (held to 40
// characters), then, whatever the host answered, each entry as a record of
// 21 characters (upper case) and a last record "*EOF". Ok when the host
// answered "OK        ". An entry longer than 21 characters or without its
// "/" is refused before anything is sent (BadRecord).
THostReply SaveSublist(THostChannel& Channel, std::string_view Word, std::string_view Name,
                       std::string_view Description, const std::vector<std::string>& Entries);
// LISTDELETE: Ok when the host answers "OK". "(NONE)" is refused unsent.
THostReply DeleteSublist(THostChannel& Channel, std::string_view Name);

inline constexpr std::string_view kListAddWord = "LISTADD   ";
inline constexpr std::string_view kListUpdateWord = "LISTUPDATE";

// QueueLst of the administration's server program: after the polled code,
// "ObjCount  " and a count, then one record per "ListItem  " (a length and
// that many characters: queue 1-10, library 11-20, description 41-90 when
// the record is longer than 30), ended by "FObjCount " and the total;
// "Error     " carries the host's error reply (HostError). A record shorter
// than 20 characters or without its queue or library is skipped and told of
// in the Notice. Items go to Sink one by one as they arrive.
THostReply RetrieveHostQueues(THostChannel& Channel, const TPollControl& Poll,
                              const std::function<void(const TObjectListItem&)>& Sink);

}  // namespace vellusers
