/*
 * Runs the exchanges with the host for user security records, queue sublists, the administrator's
 * rights and the host's output queues. Each public function first holds the channel with a
 * TExchangeGuard and returns its refusal when it is not held. Names are checked before anything is
 * sent. A request word with fixed-width fields goes out, then the reply is read in the order the
 * host writes it: a 10-character code, often a count, then that many characters. Lists end at an
 * end record read by ReadEofEntryList, or for queues at a closing count code. Records the host
 * sent that cannot be used are counted in Skipped and described in Notice.
 */
#include "users/UserRequests.h"

#include <algorithm>

namespace vellusers {

namespace {

// A user entry is the class character and a 10-character name; a sublist entry has its name at 1
// and description at 11 (FieldAt positions, as used below).
constexpr std::size_t kUserEntryLength = 11;
constexpr std::size_t kSublistEntryLength = 50;
// A queue record needs 20 characters to hold both the name (1-10) and the library (11-20); a
// description is read only when the record is longer than 30.
constexpr std::size_t kHostQueueMinLength = 20;
constexpr std::size_t kHostQueueDescriptionFrom = 31;
constexpr std::string_view kEofRecord = "*EOF";

// The position and width of the name within each entry, matching the FieldAt calls of the two list
// readers.
const TRecordKey kUserNameKey{2, 10, "a user name"};
const TRecordKey kSublistNameKey{1, 10, "a list name"};

THostReply ReceiveCode(THostChannel& Channel, std::string& Code) { return ReceiveExact(Channel, Code, 10); }

// The result of a name that is not sent.
THostReply NameRefused(std::string_view Name) {
  return Failure(THostStatus::BadRecord, "name '" + std::string(Name) + "' not sent: " + NameProblem(Name));
}

// A request answered by 15 characters that read "OK" when it was done.
THostReply OkExchange(THostChannel& Channel, const std::string& Request) {
  THostReply r = SendRequest(Channel, Request);
  if (!r.Ok()) return r;
  std::string text;
  if (!(r = ReceiveExact(Channel, text, 15)).Ok()) return r;
  const std::string code(TrimBlanks(text));
  if (code != "OK") return Failure(THostStatus::Refused, "the host refused " + Request.substr(0, 10), code);
  r.Code = code;
  return r;
}

// Adds the count of Extra records left out for Why to the Notice of a list.
void AddSkipped(THostReply& Reply, int Extra, std::string_view Why) {
  // With Extra 0 the reply is unchanged. Notices add up, separated by a blank: Extra 1 gives
  // "Skipped 1 record of a class other than user or group."
  if (Extra == 0) return;
  Reply.Skipped += Extra;
  const std::string text =
      "Skipped " + std::to_string(Extra) + (Extra == 1 ? " record " : " records ") + std::string(Why) + ".";
  Reply.Notice = Reply.Notice.empty() ? text : Reply.Notice + " " + text;
}

}  // namespace

// ---------------------------------------------------------------- names

std::string NameProblem(std::string_view Name) {
  // An empty result means the name is acceptable. The checks apply to the trimmed name and the
  // first failing rule wins, so "AB CD" is refused for its inner blank. Length counts bytes, so a
  // UTF-8 character outside ASCII counts more than once.
  const std::string_view name = TrimBlanks(Name);
  if (name.empty()) return "The name must be specified.";
  if (name.size() > kNameWidth) return "The name may have at most 10 characters.";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ') return "The name may not contain blanks.";
    if (c == '\'' || c == '"') return "The name may not contain quotes.";
    if (u < 0x20 || u == 0x7F) return "The name may not contain control characters.";
  }
  return {};
}

// Callers check NameProblem first, so the trimmed name already fits the 10 characters it is padded
// to.
std::string Name10(std::string_view Name) { return PadText(TrimBlanks(Name), kNameWidth); }

bool IsNoSublist(std::string_view Name) { return TrimBlanks(Name) == kNoSublistName; }

// ---------------------------------------------------------------- administrator's rights

TAdminRights ParseAdminRights(std::string_view Flags) {
  // Only 'Y' grants; a position beyond a short Flags string counts as not granted.
  auto flag = [&](std::size_t At) { return At < Flags.size() && Flags[At] == 'Y'; };
  return {flag(0), flag(1), flag(2), flag(3)};
}

std::string OperationsText(const TAdminRights& Rights) {
  // Without Read no other right is listed, whatever its flag.
  if (!Rights.Read) return "Operations: NONE";
  std::string text = "Operations: Read";
  if (Rights.Change) text += " Change";
  if (Rights.Add) text += " Add";
  if (Rights.Delete) text += " Delete";
  return text;
}

// Sends no request: it reads a reply already pending on the channel. The outputs are reset first,
// so any failure leaves Unknown and no rights.
THostReply ReadAdminRights(THostChannel& Channel, TAdminAnswer& Answer, TAdminRights& Rights) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  Answer = TAdminAnswer::Unknown;
  Rights = TAdminRights();
  std::string code;
  THostReply r = ReceiveCode(Channel, code);
  if (!r.Ok()) return r;
  r.Code = code;
  if (TrimBlanks(code) == "Allow") {
    std::string flags;
    if (!(r = ReceiveExact(Channel, flags, 4)).Ok()) return r;
    // The flag read replaced r, so the code is put back.
    r.Code = code;
    Rights = ParseAdminRights(flags);
    Answer = TAdminAnswer::Allowed;
  } else if (CodeIs(code, reply::SecurityNotAuthorised)) {
    Answer = TAdminAnswer::NotAuthorised;
  }
  return r;
}

// ---------------------------------------------------------------- user records

THostReply RetrieveUserList(THostChannel& Channel, const std::function<void(const TUserListEntry&)>& Sink) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  THostReply r = SendRequest(Channel, RequestWord("USERLIST"));
  if (!r.Ok()) return r;
  // Entries of a class other than 'U' or 'G' are not passed on but counted for the notice; an
  // empty Sink reads the list without using it.
  int unknownClass = 0;
  r = ReadEofEntryList(Channel, kUserEntryLength, kUserNameKey, [&](std::string_view Entry) {
    const char cls = Entry[0];
    if (cls != 'U' && cls != 'G') {
      ++unknownClass;
      return;
    }
    if (Sink) Sink({cls, std::string(TrimBlanks(FieldAt(Entry, 2, kNameWidth)))});
  });
  AddSkipped(r, unknownClass, "of a class other than user or group");
  return r;
}

THostReply RetrieveUserRecord(THostChannel& Channel, char Class, std::string_view Name, TUserSecurityRecord& Record) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  if (!NameProblem(Name).empty()) return NameRefused(Name);
  THostReply r = SendRequest(Channel, RequestWord("USERDATA") + std::string(1, Class) + Name10(Name));
  if (!r.Ok()) return r;
  std::string code, text;
  if (!(r = ReceiveCode(Channel, code)).Ok()) return r;
  if (TrimBlanks(code) != "User") {
    // The 5 characters that follow a refusing code are read and dropped so the channel stays in
    // step for the next exchange.
    if (!(r = DropExact(Channel, 5)).Ok()) return r;
    return Failure(THostStatus::Refused, "no record of " + std::string(TrimBlanks(Name)), code);
  }
  long long n = 0;
  // The count gives the record's length; a record that does not parse is reported with that
  // length.
  if (!(r = ReceiveCount(Channel, 0, n)).Ok()) return r;
  if (!(r = ReceiveExact(Channel, text, n)).Ok()) return r;
  std::optional<TUserSecurityRecord> record = TUserSecurityRecord::Parse(text);
  if (!record) return Failure(THostStatus::BadRecord, "security record of " + std::to_string(n) + " characters", code);
  Record = *record;
  r.Code = code;
  return r;
}

THostReply SaveUserRecord(THostChannel& Channel, std::string_view Word, const TUserSecurityRecord& Record) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  if (Word != kUserAddWord && Word != kUserUpdateWord)
    return Failure(THostStatus::BadRecord, "not a record request: " + std::string(Word));
  if (!NameProblem(Record.Name).empty()) return NameRefused(Record.Name);
  if (Record.Class != 'U' && Record.Class != 'G') return Failure(THostStatus::BadRecord, "class not sent");
  return OkExchange(Channel, std::string(Word) + Record.Format());
}

THostReply DeleteUser(THostChannel& Channel, char Class, std::string_view Name) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  if (!NameProblem(Name).empty()) return NameRefused(Name);
  return OkExchange(Channel, RequestWord("USERDELETE") + std::string(1, Class) + Name10(Name));
}

// ---------------------------------------------------------------- queue sublists

THostReply RetrieveSublists(THostChannel& Channel, const std::function<void(const TSublistHeader&)>& Sink) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  THostReply r = SendRequest(Channel, RequestWord("QUEUELIST"));
  if (!r.Ok()) return r;
  // Name and description go to Sink untrimmed, as the fixed-width fields hold them.
  return ReadEofEntryList(Channel, kSublistEntryLength, kSublistNameKey, [&](std::string_view Entry) {
    if (Sink) Sink({std::string(FieldAt(Entry, 1, kNameWidth)), std::string(FieldAt(Entry, 11, kDescriptionWidth))});
  });
}

THostReply RetrieveSublistEntries(THostChannel& Channel, std::string_view Name, std::vector<std::string>& Entries) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  if (!NameProblem(Name).empty()) return NameRefused(Name);
  // Entries is appended to and not cleared, so the caller starts it empty.
  THostReply r = SendRequest(Channel, "RTVQENTRYS" + Name10(Name));
  if (!r.Ok()) return r;
  return ReadEofEntryList(Channel, layout::kQueueEntryLength, layout::QueueEntry, [&](std::string_view Entry) {
    Entries.emplace_back(TrimBlanks(FieldAt(Entry, 1, layout::kQueueEntryLength)));
  });
}

THostReply RetrieveSublistHeader(THostChannel& Channel, std::string_view Name, bool& Exists, TSublistHeader& Header) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  // Reset before any check, so every failure or absent list leaves Exists false and an empty
  // Header.
  Exists = false;
  Header = TSublistHeader();
  if (!NameProblem(Name).empty()) return NameRefused(Name);
  THostReply r = SendRequest(Channel, RequestWord("QLISTHDR") + Name10(Name));
  if (!r.Ok()) return r;
  std::string code, text;
  long long n = 0;
  if (!(r = ReceiveCode(Channel, code)).Ok()) return r;
  if (!(r = ReceiveCount(Channel, 0, n)).Ok()) return r;
  r.Code = code;
  // Any code other than the exact 10 characters "QueueListE" means no such list: the reply is Ok
  // with Exists false.
  if (code != "QueueListE") return r;
  if (!(r = ReceiveExact(Channel, text, n)).Ok()) return r;
  // The header must hold both fields and a non-blank name; both are kept untrimmed.
  if (text.size() < kNameWidth + kDescriptionWidth || TrimBlanks(FieldAt(text, 1, kNameWidth)).empty())
    return Failure(THostStatus::BadRecord, "sublist header of " + std::to_string(n) + " characters", code);
  Exists = true;
  Header = {text.substr(0, kNameWidth), text.substr(kNameWidth, kDescriptionWidth)};
  r.Code = code;
  return r;
}

THostReply SaveSublist(THostChannel& Channel, std::string_view Word, std::string_view Name,
                       std::string_view Description, const std::vector<std::string>& Entries) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  if (Word != kListAddWord && Word != kListUpdateWord)
    return Failure(THostStatus::BadRecord, "not a sublist request: " + std::string(Word));
  if (!NameProblem(Name).empty()) return NameRefused(Name);
  if (IsNoSublist(Name)) return Failure(THostStatus::BadRecord, "(NONE) is not a sublist of the host");
  std::string records;
  // Every entry is checked before anything is sent. Each must fit the entry length and contain
  // '/', as in library/queue, and is upper-cased and padded. An empty Entries sends only the
  // "*EOF" record.
  for (const std::string& entry : Entries) {
    const std::string_view e = TrimBlanks(entry);
    if (e.size() > layout::kQueueEntryLength || e.find('/') == std::string_view::npos)
      return Failure(THostStatus::BadRecord, "queue entry '" + entry + "' not sent");
    records += PadText(UpperText(e), layout::kQueueEntryLength);
  }
  records += PadText(kEofRecord, layout::kQueueEntryLength);

  THostReply r = SendRequest(Channel, std::string(Word) + Name10(Name) + PadText(Description, kDescriptionWidth));
  if (!r.Ok()) return r;
  std::string code;
  if (!(r = ReceiveCode(Channel, code)).Ok()) return r;
  if (!(r = DropExact(Channel, 5)).Ok()) return r;
  // The host reads the entries up to "*EOF" in every case.
  if (!(r = SendRequest(Channel, records)).Ok()) return r;
  // Compared only after the records went out. The code must be "OK" padded with blanks to exactly
  // 10 characters.
  if (code != "OK        ") return Failure(THostStatus::Refused, "the host refused the sublist", code);
  r.Code = code;
  return r;
}

THostReply DeleteSublist(THostChannel& Channel, std::string_view Name) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  if (!NameProblem(Name).empty()) return NameRefused(Name);
  if (IsNoSublist(Name)) return Failure(THostStatus::BadRecord, "(NONE) is not a sublist of the host");
  return OkExchange(Channel, RequestWord("LISTDELETE") + Name10(Name));
}

THostReply RetrieveHostQueues(THostChannel& Channel, const TPollControl& Poll,
                              const std::function<void(const TObjectListItem&)>& Sink) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  THostReply r = SendRequest(Channel, ObjListRequest("Queue"));
  if (!r.Ok()) return r;
  std::string code;
  // ReplyPoll waits for the first code as Poll allows; a host error word is answered by reading
  // the host's error reply.
  if (!(r = ReplyPoll(Channel, code, Poll)).Ok()) return r;
  if (CodeIs(code, reply::HostErrorWord)) {
    r = ReadHostErrorReply(Channel);
    r.Code = code;
    return r;
  }
  if (!CodeIs(code, reply::ObjCount))
    return Failure(THostStatus::BadReply, "unexpected reply '" + ShownCode(code) + "' to QueueLst", code);
  // The 5 characters after the count code announce how many items follow. Each item takes one from
  // the budget, and when none is left the read stops with the budget's Cut result.
  TRowBudget budget(Channel);
  if (!(r = ReceiveExact(Channel, code, 5)).Ok()) return r;
  budget.Announce(code);
  if (!(r = ReceiveCode(Channel, code)).Ok()) return r;
  int skipped = 0;
  std::string record;
  // Each item is its code, a count and a record of that length; the next code is read at the end
  // of the loop, which runs until a code is not an item.
  while (CodeIs(code, reply::ListItem)) {
    if (budget.Take(1) == 0) return budget.Cut();
    long long n = 0;
    if (!(r = ReceiveCount(Channel, 0, n)).Ok()) return r;
    if (!(r = ReceiveExact(Channel, record, n)).Ok()) return r;
    TObjectListItem item;
    item.Name = std::string(TrimBlanks(FieldAt(record, 1, 10)));
    item.Library = std::string(TrimBlanks(FieldAt(record, 11, 10)));
    if (record.size() > kHostQueueDescriptionFrom - 1)
      item.Description = std::string(TrimBlanks(FieldAt(record, 41, 50)));
    // Records too short, or with a blank name or library, are counted rather than passed on.
    if (record.size() < kHostQueueMinLength || item.Name.empty() || item.Library.empty())
      ++skipped;
    else if (Sink)
      Sink(item);
    if (!(r = ReceiveCode(Channel, code)).Ok()) return r;
  }
  // The list must close with the final count code and a 5-character total, read as a decimal with
  // 0 as its fallback.
  if (!CodeIs(code, reply::FObjCount))
    return Failure(THostStatus::BadReply,
                   "unexpected code '" + ShownCode(code) + "' where the queue list should end", code);
  std::string total;
  if (!(r = ReceiveExact(Channel, total, 5)).Ok()) return r;
  r.Code = code;
  r.Total = DecimalField(total, 0);
  AddSkipped(r, skipped, "without a queue and library");
  return r;
}

}  // namespace vellusers
