/*
 * Serves the administration program's requests from a TSpoolStore. Each handler reads the
 * fixed-length fields that follow its request word, looks up the caller's administrator flags in
 * the store and replies with fixed-width text. UserHandlers binds every handler to one store
 * pointer under its request word. RegisterUserHandlers adds the store's VerInfo handler taken from
 * SpoolHandlers and registers them all under kUserServerProgram. Changes go through the store's
 * Add, Update, Delete and SaveSublist methods, whose TChange results become the reply words.
 */
#include "tools/hostsim/UserHandlers.h"

#include "foundation/host/HostProtocol.h"
#include "tools/hostsim/HostSim.h"

namespace hostsim {

namespace {

using TChange = TSpoolStore::TChange;

// The width of one sublist entry on the wire: LIBRARY/QUEUE with two 10-character names and the
// slash (10 + 1 + 10).
constexpr std::size_t kEntryLength = 21;
// Only the first 90 of the 302 characters of each queue record are sent, which reaches through the
// description at 41-90.
constexpr std::size_t kHostQueueRecord = 90;  // queue, library, type, description
// More sublist entries than a host list would ever hold: the conversation
// is given up.
constexpr std::size_t kMaxEntries = 10000;

// A count or length as a 5-character number field, the form of every length and count in these
// replies.
std::string Num5(std::size_t Value) { return NumberField(static_cast<long long>(Value), 5); }

// A name as the host keeps it.
std::string HostName(std::string_view Name) { return UpperText(TrimBlanks(Name)); }

// The administrator's flags: add, change, read, delete.
struct TRights {
  // False for a user absent from admins.txt; such a user keeps the all-N flags below, so every
  // flag test fails.
  bool Admin = false;
  std::string Flags = "NNNN";
  // The index stays in range because AdminRights pads the flags to four characters and the default
  // has four.
  bool Add() const { return Flags[0] == 'Y'; }
  bool Change() const { return Flags[1] == 'Y'; }
  bool Read() const { return Flags[2] == 'Y'; }
  bool Delete() const { return Flags[3] == 'Y'; }
};

// Looked up again on every request, by the conversation's signed-on user ID.
TRights RightsOf(TSpoolStore& S, TSimConversation& C) {
  TRights r;
  if (std::optional<std::string> flags = S.AdminRights(C.UserID())) {
    r.Admin = true;
    r.Flags = *flags;
  }
  return r;
}

// Maps a store result to the word the client gets; the return after the switch covers a value
// outside the enum.
std::string_view ChangeWord(TChange Change) {
  switch (Change) {
    case TChange::Done: return "OK";
    case TChange::Exists: return "EXISTS";
    case TChange::Missing: return "NOTFOUND";
    case TChange::Protected: return "PROTECTED";
    case TChange::Malformed: return "INVALID";
    case TChange::NotSaved: return "NOTSAVED";
  }
  return "INVALID";
}

constexpr std::string_view kNotAuthorisedWord = "NOTAUTH";

// The 15 characters that answer a change.
bool Answer15(TSimConversation& C, std::string_view Word) { return C.Reply(PadText(Word, 15)); }

// An entry list, without end under the EndlessList fault.
bool EntryList(TSpoolStore& S, TSimConversation& C, std::string_view Code, const std::vector<std::string>& Entries) {
  // Under EndlessList, SendEntryList is told to repeat the entries without end.
  return SendEntryList(C, Code, Entries, S.Faults().EndlessList);
}

bool SignedOn(TSpoolStore& S, TSimConversation& C) {
  std::optional<std::string> flags = S.AdminRights(C.UserID());
  // An administrator gets "Allow     " and the four flags (14 characters); anyone else gets
  // "SECURITYER".
  return C.Reply(flags ? "Allow     " + *flags : std::string("SECURITYER"));
}

bool UserList(TSpoolStore& S, TSimConversation& C) {
  std::vector<std::string> entries;
  // Each entry is the first 11 characters of a record, the class and the name; without Read the
  // list goes out empty rather than refused.
  if (RightsOf(S, C).Read())
    for (const std::string& rec : S.SecurityRecords()) entries.push_back(rec.substr(0, 11));
  return EntryList(S, C, "UserEntry", entries);
}

bool UserData(TSpoolStore& S, TSimConversation& C) {
  std::string key;
  // Request: 11 characters, the class (U or G) and then the name. It is read before the rights are
  // checked so the conversation stays in step with the client.
  if (!C.Read(11, key)) return false;
  // Refused or missing, the reply carries a zero length and no record.
  if (!RightsOf(S, C).Read()) return C.Reply(PadText(kNotAuthorisedWord, 10) + Num5(0));
  // The name is trimmed and upper-cased, so "qsecofr   " finds QSECOFR.
  std::optional<std::string> rec = S.SecurityRecord(key[0], HostName(key.substr(1)));
  if (!rec) return C.Reply("NOTFOUND  " + Num5(0));
  return C.Reply("User      " + Num5(rec->size()) + *rec);
}

// Word is the padded 10-character request word, which tells USERADD from USERUPDATE.
bool UserChange(TSpoolStore& S, TSimConversation& C, const std::string& Word) {
  std::string record;
  // The whole record is read even when the caller lacks the right, so the next request starts at
  // the right place.
  if (!C.Read(TUserSecurityRecord::kLength, record)) return false;
  const TRights rights = RightsOf(S, C);
  const bool add = Word == "USERADD   ";
  if (!(add ? rights.Add() : rights.Change())) return Answer15(C, kNotAuthorisedWord);
  return Answer15(C, ChangeWord(add ? S.AddSecurityRecord(record) : S.UpdateSecurityRecord(record)));
}

bool UserDelete(TSpoolStore& S, TSimConversation& C) {
  std::string key;
  if (!C.Read(11, key)) return false;
  // Same 11-character key as USERDATA; the store refuses *DEFAULT and missing records.
  if (!RightsOf(S, C).Delete()) return Answer15(C, kNotAuthorisedWord);
  return Answer15(C, ChangeWord(S.DeleteSecurityRecord(key[0], HostName(key.substr(1)))));
}

bool SublistList(TSpoolStore& S, TSimConversation& C) {
  std::vector<std::string> entries;
  // Any administrator may read the sublists; each entry is the name padded to 10 and the
  // description padded to 40.
  if (RightsOf(S, C).Admin)
    for (const TSpoolStore::TQueueSublist& s : S.Sublists()) entries.push_back(PadText(s.Name, 10) + PadText(s.Description, 40));
  return EntryList(S, C, "QueueList", entries);
}

bool SublistEntries(TSpoolStore& S, TSimConversation& C) {
  std::string name;
  if (!C.Read(10, name)) return false;
  std::vector<std::string> entries;
  // A missing sublist or a caller who is no administrator gets an empty entry list, not an error.
  if (RightsOf(S, C).Admin)
    if (std::optional<TSpoolStore::TQueueSublist> s = S.Sublist(HostName(name)))
      for (const std::string& e : s->Entries) entries.push_back(PadText(e, kEntryLength));
  return EntryList(S, C, "QEntry", entries);
}

bool SublistHeader(TSpoolStore& S, TSimConversation& C) {
  std::string name;
  if (!C.Read(10, name)) return false;
  std::optional<TSpoolStore::TQueueSublist> s;
  if (RightsOf(S, C).Admin) s = S.Sublist(HostName(name));
  // Found: "QueueListE", length 50 and the 50-character header; otherwise "QueueListN" with length
  // 0.
  if (!s) return C.Reply("QueueListN" + Num5(0));
  return C.Reply("QueueListE" + Num5(50) + PadText(s->Name, 10) + PadText(s->Description, 40));
}

// LISTADD and LISTUPDATE: the header is answered first; the entries that
// follow, up to "*EOF", are read in every case. A list with an entry out of
// form is not kept (nothing answers the entries).
bool SublistSave(TSpoolStore& S, TSimConversation& C, const std::string& Word) {
  std::string header;
  // The 50-character header: name at 1-10, description at 11-50.
  if (!C.Read(50, header)) return false;
  const bool add = Word == "LISTADD   ";
  TSpoolStore::TQueueSublist list{HostName(header.substr(0, 10)), std::string(TrimBlanks(header.substr(10))), {}};
  const TRights rights = RightsOf(S, C);
  std::string_view answer = "OK";
  // The first failing check sets the answer, in this order: rights, the name's form, then
  // existence. LISTADD of an existing name makes add and has_value both true, giving EXISTS;
  // LISTUPDATE of an unknown name makes both false, giving NOTFOUND.
  if (!(add ? rights.Add() : rights.Change()))
    answer = kNotAuthorisedWord;
  else if (!TSpoolStore::ObjectName(list.Name))
    answer = ChangeWord(TChange::Malformed);
  else if (add == S.Sublist(list.Name).has_value())
    answer = ChangeWord(add ? TChange::Exists : TChange::Missing);
  if (!C.Reply(PadText(answer, 10) + Num5(0))) return false;
  std::string record;
  for (;;) {
    // Entries are read up to *EOF even after a refusal, so the conversation stays aligned; past
    // kMaxEntries the handler returns false and the conversation ends.
    if (!C.Read(kEntryLength, record)) return false;
    if (TrimBlanks(record) == "*EOF") break;
    if (list.Entries.size() == kMaxEntries) return false;
    list.Entries.push_back(HostName(record));
  }
  // Only an accepted header leads to a save; SaveSublist checks each entry itself and can still
  // refuse the list.
  if (answer == "OK") S.SaveSublist(add, list);
  return true;
}

bool SublistDelete(TSpoolStore& S, TSimConversation& C) {
  std::string name;
  if (!C.Read(10, name)) return false;
  if (!RightsOf(S, C).Delete()) return Answer15(C, kNotAuthorisedWord);
  // The name is upper-cased before both uses, and a name out of form is refused before the store
  // is asked.
  if (!TSpoolStore::ObjectName(HostName(name))) return Answer15(C, ChangeWord(TChange::Malformed));
  return Answer15(C, ChangeWord(S.DeleteSublist(HostName(name))));
}

// The output queues, one record per "ListItem  ".
bool HostQueues(TSpoolStore& S, TSimConversation& C) {
  // The refusal here is the host's error reply carrying the kNotAuthorised text, not an empty
  // list.
  if (!RightsOf(S, C).Admin) return C.Reply("Error     " + HostErrorText(kNotAuthorised));
  const std::vector<std::string> records = S.ObjectRecords("Queue");
  // Endless only when there are records to repeat: an empty list ends normally, and the modulo
  // below never sees a zero size.
  const bool endless = !records.empty() && S.Faults().EndlessList;
  // Under EndlessList the count field is five blanks.
  if (!C.Reply("ObjCount  " + (endless ? std::string(5, ' ') : Num5(records.size())))) return false;
  // When endless, the index wraps to 0 after the last record, so the loop ends only when a reply
  // fails.
  for (std::size_t i = 0; i < records.size(); i = endless ? (i + 1) % records.size() : i + 1)
    if (!C.Reply("ListItem  " + Num5(kHostQueueRecord) + records[i].substr(0, kHostQueueRecord))) return false;
  return C.Reply("FObjCount " + Num5(records.size()));
}

}  // namespace

// Each handler captures the store pointer, so Store must outlive the returned handlers.
std::vector<TSpoolHandlerEntry> UserHandlers(TSpoolStore& Store) {
  TSpoolStore* s = &Store;
  std::vector<TSpoolHandlerEntry> out;
  auto add = [&](std::string_view Word, TSpoolHandler Handler) {
    out.push_back({RequestWord(Word), std::move(Handler)});
  };
  add(kSignedOnWord, [s](TSimConversation& c, const std::string&) { return SignedOn(*s, c); });
  add("USERLIST", [s](TSimConversation& c, const std::string&) { return UserList(*s, c); });
  add("USERDATA", [s](TSimConversation& c, const std::string&) { return UserData(*s, c); });
  // Both words share one handler, which tells them apart by the word it is passed.
  for (std::string_view word : {"USERADD", "USERUPDATE"})
    add(word, [s](TSimConversation& c, const std::string& w) { return UserChange(*s, c, w); });
  add("USERDELETE", [s](TSimConversation& c, const std::string&) { return UserDelete(*s, c); });
  add("QUEUELIST", [s](TSimConversation& c, const std::string&) { return SublistList(*s, c); });
  add("RTVQENTRYS", [s](TSimConversation& c, const std::string&) { return SublistEntries(*s, c); });
  add("QLISTHDR", [s](TSimConversation& c, const std::string&) { return SublistHeader(*s, c); });
  for (std::string_view word : {"LISTADD", "LISTUPDATE"})
    add(word, [s](TSimConversation& c, const std::string& w) { return SublistSave(*s, c, w); });
  add("LISTDELETE", [s](TSimConversation& c, const std::string&) { return SublistDelete(*s, c); });
  add("QueueLst", [s](TSimConversation& c, const std::string&) { return HostQueues(*s, c); });
  return out;
}

void RegisterUserHandlers(THostSim& Sim, TSpoolStore& Store) {
  std::vector<TSpoolHandlerEntry> handlers = UserHandlers(Store);
  for (TSpoolHandlerEntry& entry : SpoolHandlers(Store))
    if (entry.Word == RequestWord("VerInfo")) handlers.push_back(std::move(entry));
  RegisterHandlers(Sim, handlers, kUserServerProgram);
}

}  // namespace hostsim
