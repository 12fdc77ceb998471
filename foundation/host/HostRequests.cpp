/*
 * Builds the fixed-form request texts and runs each request-reply exchange with the host over a
 * THostChannel. Each exchange first takes a TExchangeGuard and returns its refusal when the guard
 * is not held. It then sends the request and reads the reply code and payload in the exact order
 * and lengths expected, returning a THostReply whose Code is the reply code. Lists reach the
 * caller's sinks through shared block readers, and files go straight to disk through ReceiveFile.
 * A host error reply is read by HostErrorAfter.
 */
#include "foundation/host/HostRequests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

namespace {

// Ties a TListKind to its name for ListKindFromName and to the word that starts its list request.
struct TKindInfo {
  TListKind Kind;
  std::string_view Name;
  std::string_view Word;
};

// ListKindName and ListRequestWord index this array by the enum's value, so the entries must stay
// in the order of TListKind's values.
constexpr std::array<TKindInfo, 6> kKinds = {{
    {TListKind::User, "User", "SPLFLIST"},
    {TListKind::Queue, "Queue", "SPLOQLST"},
    {TListKind::FormType, "FormType", "SPLFRLST"},
    {TListKind::UserData, "UserData", "SPLUDLST"},
    {TListKind::FileName, "FileName", "SPLFNLST"},
    {TListKind::Job, "Job", "SPLJBLST"},
}};

// Every list request is padded to 60 characters before fields are placed into it.
constexpr std::size_t kListRequestLength = 60;

// Puts Value over the request at the 1-based position From, cut or
// blank-padded to Width.
void Place(std::string& Request, std::size_t From, std::size_t Width, std::string_view Value) {
  // Replacing Width characters with Width characters keeps the request's length. For example,
  // Place(request, 11, 10, "PRT01") fills positions 11-20.
  Request.replace(From - 1, Width, PadText(Value, Width));
}

// The job value (JOB/USER/NUMBER/...) packed over a template whose fields
// read "*ALL": up to the first blank, one part per field, an empty or
// missing part keeping "*ALL".
std::string PackJob(std::string_view Template, std::string_view Value) {
  // Fields sit at 11-20, 21-30, 31-36 and 37-46, where the template reads "*ALL". For
  // "QPADEV0001//123456", the job goes at 11, the empty user keeps "*ALL", the number goes at 31
  // and the fourth field stays "*ALL".
  std::string request = PadText(Template, kListRequestLength);
  Value = Value.substr(0, Value.find(' '));
  constexpr std::array<std::pair<std::size_t, std::size_t>, 4> fields = {{{11, 10}, {21, 10}, {31, 6}, {37, 10}}};
  for (const auto& [from, width] : fields) {
    // This ends on empty input and after a trailing slash: "A/" leaves Value empty once "A" is
    // placed.
    if (Value.empty()) break;
    std::size_t slash = Value.find('/');
    std::string_view part = Value.substr(0, slash);
    if (!part.empty()) Place(request, from, width, part);
    // A part with no slash is the last one. Parts beyond the fourth are ignored because the loop
    // runs over only four fields.
    if (slash == std::string_view::npos) break;
    Value.remove_prefix(slash + 1);
  }
  return request;
}

// Receives the 10-character code of a reply.
THostReply ReceiveCode(THostChannel& Channel, std::string& Code) { return ReceiveExact(Channel, Code, 10); }

// Returns BadReply with the code shown through ShownCode and the request named, and keeps Code.
THostReply Unexpected(const std::string& Code, std::string_view Request) {
  return Failure(THostStatus::BadReply, "unexpected reply '" + ShownCode(Code) + "' to " + std::string(Request), Code);
}

// Sends a request whose reply is slow and polls for its code.
THostReply SendAndPoll(THostChannel& Channel, const std::string& Request, const TPollControl& Poll, std::string& Code) {
  THostReply r = SendRequest(Channel, Request);
  if (!r.Ok()) return r;
  return ReplyPoll(Channel, Code, Poll);
}

// The host's error reply after Code, which the result keeps.
THostReply HostErrorAfter(THostChannel& Channel, const std::string& Code, int ExtraAfter = 0) {
  // Overwrites Code with the code that introduced the error, so callers see which reply it was.
  // ManageSpoolFile passes 15 as ExtraAfter.
  THostReply r = ReadHostErrorReply(Channel, ExtraAfter);
  r.Code = Code;
  return r;
}

// A list of slot blocks (spooled files, jobs) asked for by Request, whose
// reply is polled for: "SplListErr" in place of the list is the host's
// error reply.
THostReply RetrieveSlotList(THostChannel& Channel, const std::string& Request, const TPollControl& Poll,
                            const TSlotListLayout& Layout, const TRecordsSink& Sink) {
  // The guard is held for the whole exchange, including every block the list reader consumes.
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  std::string code;
  THostReply r = SendAndPoll(Channel, Request, Poll, code);
  if (!r.Ok()) return r;
  if (CodeIs(code, reply::SplListErr)) return HostErrorAfter(Channel, code);
  // The first block's code has already been read while polling, so it is handed to the reader.
  return ReadSlotBlockList(Channel, Layout, code, Sink);
}

// A length-prefixed request answered by 15 characters whose first 10 are
// the success code.
THostReply LengthPrefixedExchange(THostChannel& Channel, std::string_view Word, std::string_view Text,
                                  const TReplyCode& Success) {
  // This holds no guard of its own, because its callers hold it. Text longer than 99999 characters
  // fails before anything is sent.
  std::optional<std::string> request = LengthPrefixedRequest(Word, Text);
  if (!request) return Failure(THostStatus::BadRecord, std::string(Word) + " text too long");
  THostReply r = SendRequest(Channel, *request);
  if (!r.Ok()) return r;
  std::string text;
  // All 15 characters are read, but only the first 10 are compared.
  if (!(r = ReceiveExact(Channel, text, 15)).Ok()) return r;
  std::string code = text.substr(0, 10);
  // The failure keeps the code, which SendDistributionCommand inspects to reclassify the refusal.
  if (!CodeIs(code, Success)) return Failure(THostStatus::Refused, std::string(Word) + " not confirmed", code);
  r.Code = code;
  return r;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The size a reply announces for the file that follows: its digits, or 0
// (none) when the field is blank, zero or not a number.
std::uint64_t AnnouncedSize(std::string_view Field) {
  // A negative count also yields 0.
  const std::optional<long long> n = CountField(Field, 0);
  return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
}

// A file of length-prefixed records into FileName, within Limit. A failure
// tells why (the transport's reason, or a cancel).
THostReply ReceiveFile(THostChannel& Channel, const std::string& FileName, const TTransferLimit& Limit,
                       const std::string& What) {
  const int rc = Channel.ReceiveBlobToFile(FileName, Limit);
  if (rc == 0) return {};
  const std::string why = Channel.TransferError();
  // The message prefers the local write error with its strerror text, then What with the
  // transport's reason, then What alone. The status is Cancelled whenever the channel reports a
  // cancel.
  const int writeError = Channel.TransferWriteError();
  // A file that could not be written here is told with the system's
  // reason, not as something the host did not send.
  THostReply r = Failure(Channel.Cancelled() ? THostStatus::Cancelled : THostStatus::Transport,
                         writeError != 0 ? "could not write " + FileName + ": " + std::strerror(writeError)
                         : why.empty()   ? What
                                         : What + ": " + why);
  // The raw transport code and errno are kept for callers alongside the message.
  r.Transport = rc;
  r.WriteError = writeError;
  return r;
}

// An archive list: the first code is "NoQuarn   " or the padded blocks.
THostReply RetrieveQuarnList(THostChannel& Channel, std::string_view Word, const TPaddedListLayout& Layout,
                             bool& Available, const TBlockSink& Sink) {
  // Set false first, so every return except a fully read list leaves it false. A "NoQuarn" reply
  // returns success with Available still false.
  Available = false;
  THostReply r = SendRequest(Channel, RequestWord(Word));
  if (!r.Ok()) return r;
  std::string code;
  if (!(r = ReceiveCode(Channel, code)).Ok()) return r;
  if (CodeIs(code, reply::NoQuarn)) {
    r.Code = code;
    return r;
  }
  r = ReadPaddedBlockList(Channel, Layout, code, Sink);
  Available = r.Ok();
  return r;
}

}  // namespace

std::string_view ListKindName(TListKind Kind) { return kKinds[static_cast<std::size_t>(Kind)].Name; }

// Exact, case-sensitive match against the names in kKinds; an unknown name gives nullopt.
std::optional<TListKind> ListKindFromName(std::string_view Name) {
  for (const TKindInfo& k : kKinds)
    if (k.Name == Name) return k.Kind;
  return std::nullopt;
}

std::string_view ListRequestWord(TListKind Kind) { return kKinds[static_cast<std::size_t>(Kind)].Word; }

// A queue value of "QGPL/PRT01" puts "PRT01" at 11 and "QGPL" at 21, while a bare "PRT01" takes
// "*LIBL" as its library. Job values are cut to 29 characters before packing. The other kinds
// append up to 50 characters after the word. Every result is upper-cased except UserData, which
// keeps its case.
std::string SplfListRequest(TListKind Kind, std::string_view Value) {
  std::string request;
  switch (Kind) {
    case TListKind::Queue: {
      request = PadText(RequestWord(ListRequestWord(Kind)), kListRequestLength);
      std::string_view v = TrimBlanks(Value);
      std::size_t slash = v.find('/');
      if (slash == std::string_view::npos) {
        Place(request, 11, 10, v);
        Place(request, 21, 10, "*LIBL");
      } else {
        Place(request, 11, 10, v.substr(slash + 1));
        Place(request, 21, 10, v.substr(0, slash));
      }
      break;
    }
    case TListKind::Job:
      request = PackJob("SPLJBLST  *ALL      *ALL      *ALL  *ALL", Value.substr(0, 29));
      break;
    default:
      request = PadText(RequestWord(ListRequestWord(Kind)) + std::string(Value.substr(0, 50)), kListRequestLength);
      break;
  }
  return Kind == TListKind::UserData ? request : UpperText(request);
}

// Unlike the spooled-file job list, the value is upper-cased before packing and is not cut to 29
// characters.
std::string JobListRequest(std::string_view Value) {
  return PackJob("JOBLST    *ALL      *ALL      *ALL  *ALL", UpperText(Value));
}

std::string ObjListRequest(std::string_view Kind) { return RequestWord(std::string(Kind) + "Lst"); }

std::string SplfKeyRequest(std::string_view Word, std::string_view Key) {
  return PadText(RequestWord(Word) + std::string(Key), 52);
}

// The length goes in a 5-digit field, so 99999 is the largest text that fits. A 37-character text
// is sent as the word, NumberField(37, 5) and the text itself.
std::optional<std::string> LengthPrefixedRequest(std::string_view Word, std::string_view Text) {
  if (Text.size() > 99999) return std::nullopt;
  return RequestWord(Word) + NumberField(static_cast<long long>(Text.size()), 5) + std::string(Text);
}

// "RtvTable  " takes 10 of the 31 characters, leaving 21 for the table name.
std::string RtvTableRequest(std::string_view TableName) { return PadText("RtvTable  " + std::string(TableName), 31); }

std::string RtvQEntryRequest(std::string_view Sublist) { return "RTVQENTRY " + PadText(Sublist, 10); }

// The key is padded to 42 characters first. Modes other than dmTextFirstPages and dmImage get the
// "00" form.
std::string DownloadRequest(std::string_view Key, int Mode) {
  std::string key = PadText(Key, kSplfKeyLength);
  switch (Mode) {
    case dmTextFirstPages:
      return "SplfDownF " + key + "16";
    case dmImage:
      return "SplfADown " + key;
    default:
      return "SplfDownF " + key + "00";
  }
}

// ---------------------------------------------------------------- exchanges

THostReply RetrieveSecurity(THostChannel& Channel, TUserSecurityRecord& Record) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  THostReply r = SendRequest(Channel, "RTVSECURTY");
  if (!r.Ok()) return r;
  std::string code, text;
  if (!(r = ReceiveCode(Channel, code)).Ok()) return r;
  // On success, a count is read and then exactly that many characters. A text shorter than 148 is
  // refused after it has been read, and Record is left unchanged.
  if (CodeIs(code, reply::Security)) {
    long long n = 0;
    if (!(r = ReceiveCount(Channel, 0, n)).Ok()) return r;
    if (!(r = ReceiveExact(Channel, text, n)).Ok()) return r;
    std::optional<TUserSecurityRecord> rec = TUserSecurityRecord::Parse(text);
    if (!rec) return Failure(THostStatus::BadRecord, "security record of " + std::to_string(n) + " characters", code);
    Record = *rec;
    r.Code = code;
    return r;
  }
  // The announced text is read and discarded before the refusal is returned.
  if (CodeIs(code, reply::SecurityNotAuthorised) || CodeIs(code, reply::SecurityInvalid)) {
    long long n = 0;
    if (!(r = ReceiveCount(Channel, 144, n)).Ok()) return r;
    if (!(r = DropExact(Channel, n)).Ok()) return r;
    return Failure(THostStatus::Refused, "security refused", code);
  }
  // Any other code is answered as unexpected, with nothing more read.
  return Unexpected(code, "RTVSECURTY");
}

THostReply RetrieveBramwick(THostChannel& Channel, bool& Installed) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  // Set false before sending, so a failed exchange leaves it false. Installed becomes true only
  // when the trimmed 15-character reply is exactly "OKBramwick".
  Installed = false;
  THostReply r = SendRequest(Channel, "RTVBRAMWCK");
  if (!r.Ok()) return r;
  std::string text;
  if (!(r = ReceiveExact(Channel, text, 15)).Ok()) return r;
  Installed = TrimBlanks(text) == "OKBramwick";
  r.Code = text.substr(0, 10);
  return r;
}

THostReply RetrieveQuarnSites(THostChannel& Channel, bool& Available, const TItemsSink<TQuarnSite>& Sink) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  // Each site comes from positions 1-5 and 16-65, trimmed; the sink is skipped when it is empty.
  return RetrieveQuarnList(
      Channel, "RTVQNSITES", layout::QuarnSites, Available, [&](const std::vector<std::string>& records) {
        std::vector<TQuarnSite> sites;
        for (const std::string& rec : records)
          sites.push_back({std::string(TrimBlanks(FieldAt(rec, 1, 5))), std::string(TrimBlanks(FieldAt(rec, 16, 50)))});
        if (Sink) Sink(sites);
      });
}

THostReply RetrieveQuarnDataNames(THostChannel& Channel, bool& Available, const TItemsSink<std::string>& Sink) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  return RetrieveQuarnList(Channel, "RTVQNDATA", layout::QuarnData, Available,
                           [&](const std::vector<std::string>& records) {
                             std::vector<std::string> names;
                             // Each name comes from the first 37 characters of its record,
                             // trimmed.
                             for (const std::string& rec : records) names.emplace_back(TrimBlanks(FieldAt(rec, 1, 37)));
                             if (Sink) Sink(names);
                           });
}

THostReply RetrieveCurrentVersion(THostChannel& Channel, std::string& Version) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  THostReply r = SendRequest(Channel, "RTVCURNTVR");
  if (!r.Ok()) return r;
  std::string text;
  if (!(r = ReceiveExact(Channel, text, 30)).Ok()) return r;
  // Version comes from characters 11-30 and Code from the first 10. The code is not compared with
  // anything.
  Version = std::string(TrimBlanks(FieldAt(text, 11, 20)));
  r.Code = text.substr(0, 10);
  return r;
}

THostReply RetrievePcInstaller(THostChannel& Channel, const std::string& FileName) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  THostReply r = SendRequest(Channel, "RTVPCINST ");
  if (!r.Ok()) return r;
  std::string text;
  if (!(r = ReceiveExact(Channel, text, 19)).Ok()) return r;
  // The size field at 11-19 bounds the transfer, and a blank or zero field yields 0.
  return ReceiveFile(Channel, FileName, TTransferLimit::Announced(AnnouncedSize(FieldAt(text, 11, 9))),
                     "installer not received");
}

THostReply RetrieveQueueEntries(THostChannel& Channel, std::string_view Sublist, std::vector<std::string>& Queues) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  THostReply r = SendRequest(Channel, RtvQEntryRequest(Sublist));
  if (!r.Ok()) return r;
  // Queue names come from the first 21 characters of each entry, trimmed. They are appended to
  // Queues, which is not cleared here.
  return ReadEofEntryList(Channel, layout::kQueueEntryLength, layout::QueueEntry,
                          [&](std::string_view entry) { Queues.emplace_back(TrimBlanks(FieldAt(entry, 1, 21))); });
}

THostReply RetrieveTable(THostChannel& Channel, std::string_view TableName, std::string& Reply, std::string& Table) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  // Cleared first, so every failure leaves Table empty. Reply keeps the raw 522 characters even
  // when it is refused.
  Table.clear();
  THostReply r = SendRequest(Channel, RtvTableRequest(TableName));
  if (!r.Ok()) return r;
  if (!(r = ReceiveExact(Channel, Reply, 522)).Ok()) return r;
  r.Code = Reply.substr(0, 10);
  if (!CodeIs(r.Code, reply::TableData)) return Failure(THostStatus::Refused, "no table data", r.Code);
  // The 512 characters after the code must all be hex digits before any of them reach Table.
  std::string digits = Reply.substr(10);
  for (char c : digits)
    if (!IsHex(c)) return Failure(THostStatus::BadRecord, "table data is not hexadecimal", r.Code);
  Table = digits;
  return r;
}

THostReply RetrieveSplfRecords(THostChannel& Channel, const std::string& Request, const TPollControl& Poll,
                               const TRecordsSink& Sink) {
  return RetrieveSlotList(Channel, Request, Poll, layout::SplfList, Sink);
}

THostReply RetrieveSplfList(THostChannel& Channel, const std::string& Request, const TPollControl& Poll,
                            const TItemsSink<TSplfListEntry>& Sink) {
  // The block reader lets through only records of the entry's length or more.
  return RetrieveSplfRecords(Channel, Request, Poll, [&](const std::vector<std::string_view>& records) {
    std::vector<TSplfListEntry> entries;
    entries.reserve(records.size());
    for (std::string_view rec : records) entries.push_back(*TSplfListEntry::Parse(rec));
    if (Sink) Sink(entries);
  });
}

THostReply RetrieveJobList(THostChannel& Channel, const std::string& Request, const TPollControl& Poll,
                           const TItemsSink<TJobListItem>& Sink) {
  // Job name and user are trimmed, while the 6-character job number at 21-26 is kept as received.
  return RetrieveSlotList(Channel, Request, Poll, layout::JobList, [&](const std::vector<std::string_view>& records) {
    std::vector<TJobListItem> jobs;
    for (std::string_view rec : records)
      jobs.push_back({std::string(TrimBlanks(FieldAt(rec, 1, 10))), std::string(TrimBlanks(FieldAt(rec, 11, 10))),
                      std::string(FieldAt(rec, 21, 6))});
    if (Sink) Sink(jobs);
  });
}

THostReply RetrieveObjectList(THostChannel& Channel, std::string_view Kind, const TPollControl& Poll,
                              const TItemsSink<TObjectListItem>& Sink) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  std::string code;
  THostReply r = SendAndPoll(Channel, ObjListRequest(Kind), Poll, code);
  if (!r.Ok()) return r;
  // A host error may arrive under either code in place of the list.
  if (CodeIs(code, reply::SplListErr) || CodeIs(code, reply::HostErrorWord)) return HostErrorAfter(Channel, code);
  return ReadPaddedBlockList(Channel, layout::ObjectList, code, [&](const std::vector<std::string>& records) {
    std::vector<TObjectListItem> items;
    for (const std::string& rec : records) {
      TObjectListItem item;
      item.Name = std::string(TrimBlanks(FieldAt(rec, 1, 10)));
      item.Library = std::string(TrimBlanks(FieldAt(rec, 11, 10)));
      // Name and library come from 1-20, and the description from 41-90.
      item.Description = std::string(TrimBlanks(FieldAt(rec, 41, 50)));  // blank in a record shorter than 41
      items.push_back(std::move(item));
    }
    if (Sink) Sink(items);
  });
}

THostReply ManageSpoolFile(THostChannel& Channel, std::string_view Word, std::string_view Key) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  struct TOutcome {
    std::string_view Word;
    TReplyCode Success;
    TReplyCode Failure;
  };
  static constexpr std::array<TOutcome, 3> outcomes = {{
      {kHoldWord, reply::SplfHeld, reply::HoldError},
      {kReleaseWord, reply::SplfRlsd, reply::RlsError},
      {kDeleteWord, reply::SplfDltd, reply::DltError},
  }};
  const TOutcome* outcome = nullptr;
  // Both sides go through RequestWord, so the caller's word is matched in the form it is sent. An
  // unknown word fails before anything is sent.
  for (const TOutcome& o : outcomes)
    if (o.Word == RequestWord(Word)) outcome = &o;
  if (!outcome) return Failure(THostStatus::BadReply, "not an operation: " + std::string(Word));

  THostReply r = SendRequest(Channel, SplfKeyRequest(Word, Key));
  if (!r.Ok()) return r;
  std::string code;
  if (!(r = ReceiveCode(Channel, code)).Ok()) return r;
  // This error reply has 15 extra characters, passed on to ReadHostErrorReply.
  if (CodeIs(code, reply::SplListErr)) return HostErrorAfter(Channel, code, 15);
  // Every other code is followed by 5 characters, which are read before the code is judged.
  if (!(r = DropExact(Channel, 5)).Ok()) return r;
  r.Code = code;
  if (CodeIs(code, outcome->Success)) return r;
  // RtvError counts as a refusal for all three operations.
  if (CodeIs(code, outcome->Failure) || CodeIs(code, reply::RtvError))
    return Failure(THostStatus::Refused, "operation refused", code);
  return Unexpected(code, Word);
}

THostReply GetAttributes(THostChannel& Channel, std::string_view Key, std::string& Text, TSplfAttributes& Attr) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  THostReply r = SendRequest(Channel, SplfKeyRequest("GetAttr", Key));
  if (!r.Ok()) return r;
  std::string code;
  if (!(r = ReceiveCode(Channel, code)).Ok()) return r;
  if (CodeIs(code, reply::SplListErr)) return HostErrorAfter(Channel, code);
  if (!CodeIs(code, reply::SplfAttr)) return Unexpected(code, "GetAttr");
  long long n = 0;
  if (!(r = ReceiveCount(Channel, 0, n)).Ok()) return r;
  std::string text;
  if (!(r = ReceiveExact(Channel, text, n)).Ok()) return r;
  // "*UNKNOWN" is treated as a bad record, the same as a text that ExtractAttributes rejects. Text
  // is set only on success.
  if (TrimBlanks(text) == "*UNKNOWN" || ExtractAttributes(Attr, text) != 0)
    return Failure(THostStatus::BadRecord, "attribute record of " + std::to_string(n) + " characters", code);
  Text = std::move(text);
  r.Code = code;
  return r;
}

THostReply ChangeAttributes(THostChannel& Channel, std::string_view Parameters) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  return LengthPrefixedExchange(Channel, "ChgSplA", Parameters, reply::SplChg);
}

THostReply DownloadSpoolFile(THostChannel& Channel, std::string_view Key, int Mode, const TPollControl& Poll,
                             const std::function<std::string()>& MakePartFile, TDownloadParts& Parts) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  // Reset first, so a failure leaves only the parts received before it.
  Parts = TDownloadParts();
  std::string code;
  THostReply r = SendAndPoll(Channel, DownloadRequest(Key, Mode), Poll, code);
  if (!r.Ok()) return r;
  if (CodeIs(code, reply::SplListErr) || CodeIs(code, reply::SplfErr)) return HostErrorAfter(Channel, code);
  if (!CodeIs(code, reply::SplfFData) && !CodeIs(code, reply::SplfAData))
    return Unexpected(code, "the download request");
  // The first code fixes whether the download is text or image. Each later part must repeat it,
  // and any other non-error code ends the loop as success.
  const std::string partCode = code;
  Parts.Image = CodeIs(code, reply::SplfAData);
  // The size in a part's header bounds nothing (a host may fill it
  // otherwise). The download as a whole is bounded: all its parts together
  // by the conversation's ceiling on a transfer, and the number of its
  // parts by a ceiling of their own.
  const std::uint64_t ceiling = Channel.TransferCeiling();
  // A ceiling below 1 still allows one part.
  const long long mostParts = std::max<long long>(1, Channel.PartCeiling());
  TTransferLimit limit;
  limit.Passed = "the download grew past the limit of " + std::to_string(ceiling) + " bytes";
  std::uint64_t received = 0;
  while (code == partCode) {
    // With mostParts 3, a fourth part's code fails before its header is read.
    if (static_cast<long long>(Parts.PartFiles.size()) >= mostParts)
      return Failure(THostStatus::Transport,
                     "the download has more than " + std::to_string(mostParts) + " parts, the most a download may have",
                     code);
    std::string header;
    if (!(r = ReceiveExact(Channel, header, TSplfPartHeader::kLength)).Ok()) return r;
    // Exactly 19 characters were read, so Parse cannot refuse them.
    Parts.LastHeader = *TSplfPartHeader::Parse(header);
    std::string file = MakePartFile();
    if (file.empty()) return Failure(THostStatus::Transport, "no file for the download part");
    Parts.PartFiles.push_back(file);
    // This is what remains of the ceiling. With a ceiling of 10,000,000 and 9,000,000 received,
    // the next part may take 1,000,000. std::min keeps the result at 0 rather than wrapping once
    // received passes the ceiling.
    limit.Bytes = ceiling - std::min(received, ceiling);
    if (!(r = ReceiveFile(Channel, file, limit, "download part not received")).Ok()) return r;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // A file whose size cannot be read adds nothing to received.
    if (!ec) received += size;
    if (!(r = ReplyPoll(Channel, code, Poll)).Ok()) return r;
    // The host's error reply may come in place of any part: the download
    // failed, whatever arrived before.
    if (CodeIs(code, reply::SplListErr) || CodeIs(code, reply::SplfErr)) return HostErrorAfter(Channel, code);
  }
  r.Code = partCode;
  return r;
}

THostReply SendDistributionCommand(THostChannel& Channel, std::string_view Command) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  // A refusal with ZkvnErr or NoBramwick stays a refusal.
  THostReply r = LengthPrefixedExchange(Channel, "ZKVNSPLF", Command, reply::OkZkvn);
  // A code the request does not answer with may come from a reply of another
  // length: the conversation is then out of step.
  if (r.Status == THostStatus::Refused && !CodeIs(r.Code, reply::ZkvnErr) && !CodeIs(r.Code, reply::NoBramwick))
    return Unexpected(r.Code, "ZKVNSPLF");
  return r;
}

THostReply RetrieveVersionInfo(THostChannel& Channel, TVersionInfo& Info) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  Info = TVersionInfo();
  THostReply r = SendRequest(Channel, "VerInfo   ");
  if (!r.Ok()) return r;
  std::string code, text;
  if (!(r = ReceiveCode(Channel, code)).Ok()) return r;
  bool bad = false;
  TRowBudget budget(Channel);
  // Each block overwrites both versions, so the last block's values remain. Text is read at length
  // × 20 characters whatever the count. With length 76 and count 3, that is 1520 characters, and
  // records are sliced at 0, 76 and 152.
  while (CodeIs(code, reply::VersionInf)) {
    if (!(r = DropExact(Channel, 5)).Ok()) return r;
    if (!(r = ReceiveExact(Channel, Info.ServerVersion, 5)).Ok()) return r;
    if (!(r = ReceiveExact(Channel, Info.PellarVersion, 5)).Ok()) return r;
    long long length = 0, count = 0;
    if (!(r = ReceiveCount(Channel, 0, length)).Ok()) return r;
    if (!(r = ReceiveCount(Channel, 0, count)).Ok()) return r;
    if (!(r = ReceiveExact(Channel, text, length * 20)).Ok()) return r;
    // A block marked bad still has its text read, so the reply stays in step. Its modules are
    // dropped and the failure is reported only after "ModCount  ".
    if (count > 20 || (count > 0 && length < static_cast<long long>(THostModuleRecord::kLength))) bad = true;
    // Take grants at most count rows from the conversation's row budget.
    const long long taken = bad ? 0 : budget.Take(count);
    for (long long i = 0; i < taken; ++i)
      Info.Modules.push_back(*THostModuleRecord::Parse(std::string_view(text).substr(i * length, length)));
    // More modules than the bound: the rows up to it stay, the rest of the
    // reply is left unread and the session ends, as for every list.
    if (!bad && taken < count) return budget.Cut();
    if (!(r = ReceiveCode(Channel, code)).Ok()) return r;
  }
  // The blocks end at any other code; only "ModCount  " has more to read (a
  // count). Another code leaves the conversation in step: what arrived is
  // kept and the session goes on.
  if (!CodeIs(code, reply::ModCount))
    return Failure(THostStatus::Refused, "the module blocks of VerInfo ended with '" + ShownCode(code) + "'", code);
  // The 5 characters after "ModCount  " are read before the bad-block failure is returned.
  if (!(r = DropExact(Channel, 5)).Ok()) return r;
  if (bad) return Failure(THostStatus::BadRecord, "module block out of shape", code);
  r.Code = code;
  return r;
}

THostReply SendExit(THostChannel& Channel) {
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  // Held under the guard like every other exchange, so it cannot interleave with one in progress.
  return SendRequest(Channel, "EXIT      ");
}
