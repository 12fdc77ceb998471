/*
 * Serves the simulated host's spooled-file requests from a TSpoolStore. SpoolHandlers builds a
 * table of request words, each bound to a lambda that holds a pointer to the store.
 * RegisterSpoolHandlers wraps each handler in SessionHandler, which adapts a TSession into a
 * TSimConversation, and registers it on THostSim. Each handler reads the rest of its request and
 * asks the store for records, plans or answers. It then replies either in fixed-size blocks
 * (SendBlock and SendBlocks) or as length-prefixed file records (BlobRecords and SendFileRecords).
 * The store's fault settings are read on each request and turn a normal reply into an endless,
 * dripping, silent or broken one.
 */
#include "tools/hostsim/SpoolHandlers.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>

#include "foundation/host/HostProtocol.h"
#include "tools/hostsim/DistributionHandlers.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/QuarnHandlers.h"

namespace hostsim {

namespace {

std::string Num5(std::size_t Value) { return NumberField(static_cast<long long>(Value), 5); }

// Turns a message identifier from the store into its text; an identifier not in the table gets
// "Request failed.", so every error reply carries some text.
std::string MessageText(std::string_view Id) {
  struct TMessage {
    std::string_view Id, Text;
  };
  static constexpr TMessage messages[] = {
      {kUserNotFound, "User profile not found."},
      {kQueueNotFound, "Output queue not found."},
      {kJobNotFound, "Job not found."},
      {kFileNotFound, "Spooled file not found in job."},
      {kCannotConvert, "Spooled file cannot be sent in this form."},
      {kDataNotRead, "Spooled file data could not be read."},
  };
  for (const TMessage& m : messages)
    if (m.Id == Id) return std::string(m.Text);
  return "Request failed.";
}

// Sends a list of records in blocks of Slots records: block code + L + N
// [+ M] + the records [+ filler]. Padded blocks carry N records and fill the
// other slots; slot blocks always carry all Slots. After each block Ack, when
// given, must come back from the client.
struct TBlockFormat {
  std::string_view BlockCode;
  std::size_t Slots;
  bool Padded;
  std::string_view Ack;  // empty: no acknowledgement
};

// Sends one block starting at record From, with n = min(Slots, Count - From). For example, Count
// 30, Slots 12 and From 24 give n 6: six records, each padded to Length, then 6 * Length blanks.
// From must not exceed Count; Count 0 with From 0 gives a block with N 0 that holds only filler.
bool SendBlock(TSimConversation& C, std::size_t Count, const std::function<std::string_view(std::size_t)>& RecordAt,
               std::size_t From, std::size_t Length, const TBlockFormat& Format) {
  std::size_t n = std::min(Format.Slots, Count - From);
  std::string block = std::string(Format.BlockCode) + Num5(Length) + Num5(n);
  // Only padded formats carry the slot count M after N.
  if (Format.Padded) block += Num5(Format.Slots);
  block.reserve(block.size() + Format.Slots * Length);
  for (std::size_t i = 0; i < n; ++i) block += PadText(RecordAt(From + i), Length);
  // The filler is added for every format, so each block of a format is the same size whatever its
  // N.
  block += std::string((Format.Slots - n) * Length, ' ');
  if (!C.Reply(block)) return false;
  if (!Format.Ack.empty()) {
    std::string ack;
    // The acknowledgement must match exactly; a short read or a different word ends the
    // conversation.
    if (!C.Read(Format.Ack.size(), ack) || ack != Format.Ack) return false;
  }
  return true;
}

bool SendBlocks(TSimConversation& C, std::size_t Count, const std::function<std::string_view(std::size_t)>& RecordAt,
                std::size_t Length, const TBlockFormat& Format) {
  // Count 0 sends no block at all; for example, 25 records in 12 slots go as blocks of 12, 12 and
  // 1.
  for (std::size_t from = 0; from < Count; from += Format.Slots)
    if (!SendBlock(C, Count, RecordAt, from, Length, Format)) return false;
  return true;
}

bool SendBlocks(TSimConversation& C, const std::vector<std::string>& Records, std::size_t Length,
                const TBlockFormat& Format) {
  return SendBlocks(
      C, Records.size(), [&](std::size_t i) { return std::string_view(Records[i]); }, Length, Format);
}

// The EndlessList fault: the Count records repeat in full blocks until the
// client hangs up (the conversation then ends).
bool SendBlocksEndlessly(TSimConversation& C, std::size_t Count,
                         const std::function<std::string_view(std::size_t)>& RecordAt, std::size_t Length,
                         const TBlockFormat& Format) {
  // Half of the largest size_t stands in as the count, so Count - From in SendBlock stays large
  // and every block is full; the modulo in cycled needs a non-zero Count, which Endless ensures.
  constexpr std::size_t kEndless = std::numeric_limits<std::size_t>::max() / 2;
  auto cycled = [&](std::size_t i) { return RecordAt(i % Count); };
  // The loop leaves only when a reply or an acknowledgement fails.
  for (std::size_t from = 0;; from += Format.Slots)
    if (!SendBlock(C, kEndless, cycled, from, Length, Format)) return false;
}

bool SendBlocksEndlessly(TSimConversation& C, const std::vector<std::string>& Records, std::size_t Length,
                         const TBlockFormat& Format) {
  return SendBlocksEndlessly(
      C, Records.size(), [&](std::size_t i) { return std::string_view(Records[i]); }, Length, Format);
}

// A count field as an endless list sends it: blank, so that no count is
// announced.
const std::string kNoCount(5, ' ');

// The fault applies only to non-empty lists, so the endless senders never take a modulo by zero.
bool Endless(const TSpoolStore& S, std::size_t Count) { return Count > 0 && S.Faults().EndlessList; }

// Extra adds blanks after the error text for replies whose error layout is longer, as in
// Operation.
bool ReplyHostError(TSimConversation& C, std::string_view Code, std::string_view Id, std::size_t Extra = 0) {
  return C.Reply(std::string(Code) + HostErrorText(Id) + std::string(Extra, ' '));
}

// The six spooled-file lists, in blocks of 12 entries, each acknowledged
// with "Done". The list's count fields hold at most 5 digits.
bool SpooledFileList(TSpoolStore& S, TSimConversation& C, const std::string& Word) {
  std::string rest;
  // The 50 bytes after the word, together with the word, form the selection passed to
  // SelectRecords.
  if (!C.Read(50, rest)) return false;
  // The list plan is taken before the selection, so it is fetched even when the selection is
  // refused.
  const TSpoolStore::TListPlan plan = S.TakeListPlan();
  std::string records;
  const std::string error = S.SelectRecords(Word + rest, records);
  if (!error.empty()) return ReplyHostError(C, "SplListErr", error);
  constexpr std::size_t kLength = TSplfListEntry::kLength;
  // records is one string of fixed-length entries; count is the number of whole entries.
  const std::size_t count = records.size() / kLength;
  // Counts above 99999 are announced as 99999 so that the field stays at 5 digits; the blocks
  // still carry every record.
  const std::string total = Num5(std::min<std::size_t>(count, 99999));
  const TBlockFormat format{"SplMLstMsg", 12, false, kDoneWord};
  auto recordAt = [&](std::size_t i) { return std::string_view(records).substr(i * kLength, kLength); };
  if (Endless(S, count))
    return C.Reply("SplLstStrt" + kNoCount) && SendBlocksEndlessly(C, count, recordAt, kLength, format);
  if (!C.Reply("SplLstStrt" + total) || !SendBlocks(C, count, recordAt, kLength, format)) return false;
  // The EmptyLastBlock plan adds a block with N 0 and all slots blank, and that block is
  // acknowledged like the others.
  if (plan.EmptyLastBlock && !SendBlock(C, 0, recordAt, 0, kLength, format)) return false;
  // An end code of SplListErr replaces the closing count with an error reply that uses the plan's
  // ErrorId.
  if (TrimBlanks(plan.EndCode) == "SplListErr") return ReplyHostError(C, "SplListErr", plan.ErrorId);
  return C.Reply(PadText(plan.EndCode, 10) + total);
}

bool JobList(TSpoolStore& S, TSimConversation& C, const std::string& Word) {
  std::string rest, error;
  if (!C.Read(50, rest)) return false;
  std::vector<std::string> jobs = S.SelectJobs(Word + rest, &error);
  if (!error.empty()) return ReplyHostError(C, "SplListErr", error);
  if (Endless(S, jobs.size()))
    return C.Reply("JobCount  " + kNoCount) && SendBlocksEndlessly(C, jobs, 26, {"JobMLstMsg", 70, false, ""});
  // Jobs go as 26-character records, 70 per block, with no acknowledgement; the count is sent both
  // before and after the list.
  return C.Reply("JobCount  " + Num5(jobs.size())) && SendBlocks(C, jobs, 26, {"JobMLstMsg", 70, false, ""}) &&
         C.Reply("JobCount  " + Num5(jobs.size()));
}

bool ObjectList(TSpoolStore& S, TSimConversation& C, std::string_view Kind) {
  std::vector<std::string> records = S.ObjectRecords(Kind);
  if (Endless(S, records.size()))
    return C.Reply("ObjCount  " + kNoCount) && SendBlocksEndlessly(C, records, 302, {"ListItem  ", 15, true, ""});
  // Object records are 302 characters, in padded blocks of 15; the closing count comes under
  // FObjCount rather than ObjCount.
  return C.Reply("ObjCount  " + Num5(records.size())) && SendBlocks(C, records, 302, {"ListItem  ", 15, true, ""}) &&
         C.Reply("FObjCount " + Num5(records.size()));
}

bool ArchiveList(TSpoolStore& S, TSimConversation& C, bool Sites) {
  // When the archive product is not installed, the only answer is NoQuarn.
  if (!S.QuarnInstalled()) return C.Reply("NoQuarn   ");
  std::vector<std::string> records = Sites ? S.QuarnSiteRecords() : S.QuarnDataRecords();
  // Sites are 65-character records, 20 per block; data names are 37-character records, 40 per
  // block. No count comes first, and the endless fault sends no count at all.
  TBlockFormat format{Sites ? "SiteList  " : "DataList  ", Sites ? 20u : 40u, true, ""};
  if (Endless(S, records.size())) return SendBlocksEndlessly(C, records, Sites ? 65 : 37, format);
  return SendBlocks(C, records, Sites ? 65 : 37, format) &&
         C.Reply(std::string(Sites ? "SiteCount " : "DataCount ") + Num5(records.size()));
}

bool Security(TSpoolStore& S, TSimConversation& C) {
  // SlowSignOn delays the answer; if the pause reports that the conversation must end, the handler
  // stops without replying.
  if (const auto wait = S.Faults().SlowSignOn; wait.count() > 0 && !C.Pause(wait)) return false;
  TSpoolStore::TSecurityAnswer a = S.Security(C.UserID());
  // A SECURITY answer carries the store's record with its length; any other code gets a fixed
  // 144-character text. SECURITYER means not authorised, and every other code means no *DEFAULT
  // record.
  if (a.Code == "SECURITY") return C.Reply(PadText(a.Code, 10) + Num5(a.Record.size()) + a.Record);
  std::string text = a.Code == "SECURITYER" ? "User not authorised to the product." : "No *DEFAULT security record.";
  return C.Reply(PadText(a.Code, 10) + Num5(144) + PadText(text, 144));
}

bool QueueEntries(TSpoolStore& S, TSimConversation& C) {
  std::string name;
  if (!C.Read(10, name)) return false;
  // An unknown sublist is treated as empty and answered with only *EOF and the count 0.
  std::vector<std::string> entries = S.SublistEntries(name).value_or(std::vector<std::string>{});
  for (std::string& e : entries) e = PadText(e, 21);
  return SendEntryList(C, "QEntry", entries, Endless(S, entries.size()));
}

bool Table(TSpoolStore& S, TSimConversation& C) {
  std::string name;
  if (!C.Read(21, name)) return false;
  std::optional<std::string> hex = S.TableHex(name);
  // A table that is not found is answered with TableErr and 512 blanks in place of the hex text.
  return C.Reply(hex ? "TableData " + *hex : "TableErr  " + std::string(512, ' '));
}

bool Attributes(TSpoolStore& S, TSimConversation& C) {
  std::string key;
  if (!C.Read(kSplfKeyLength, key)) return false;
  std::optional<std::string> attr = S.Attributes(key);
  // A key the store does not know is refused as a spooled file not found in the job.
  if (!attr) return ReplyHostError(C, "SplListErr", kFileNotFound);
  return C.Reply("SplfAttr  " + Num5(attr->size()) + *attr);
}

bool Operation(TSpoolStore& S, TSimConversation& C, const std::string& Word) {
  std::string key;
  if (!C.Read(kSplfKeyLength, key)) return false;
  TSpoolStore::TOperationAnswer a = S.Operate(Word, key);
  if (!a.ErrorId.empty()) return ReplyHostError(C, "SplListErr", a.ErrorId, 15);
  // On success, the store's answer code is followed by a zero count.
  return C.Reply(a.Code + Num5(0));
}

bool ChangeAttributes(TSpoolStore& S, TSimConversation& C) {
  std::string length, text;
  if (!C.Read(5, length)) return false;
  // A length that is not a number or is negative leaves the size of the request body unknown, so
  // the conversation ends without a reply.
  std::optional<long long> n = CountField(length, -1);
  if (!n || *n < 0) return false;  // the rest of the request cannot be found
  if (!C.Read(static_cast<std::size_t>(*n), text)) return false;
  return C.Reply(S.Change(text) ? "SplChg    00000" : "ChgError  00000");
}

// The file records of a download with the standing faults: a drip, or
// silence after the first bytes. Sent counts the record bytes of the
// download so far. False when the conversation must end.
bool SendFileRecords(TSimConversation& C, std::string_view Records, const TSpoolStore::TFaults& F,
                     std::size_t& Sent) {
  // kNever means no silence limit applies.
  const bool silent = F.SilentAfter != TSpoolStore::TFaults::kNever;
  if (F.Drip.count() <= 0) {
    // Without a drip, the records go as one reply when they fit under the limit.
    if (!silent || Sent + Records.size() <= F.SilentAfter) {
      Sent += Records.size();
      return C.Reply(Records);
    }
    // Sends only the bytes left before the limit, then falls silent. For example, SilentAfter 100,
    // Sent 80 and 50 record bytes send 20 bytes. The min keeps n at zero once Sent has passed the
    // limit.
    const std::size_t n = F.SilentAfter - std::min(Sent, F.SilentAfter);
    if (n > 0 && !C.Reply(Records.substr(0, n))) return false;
    Sent += n;
    C.WaitForHangUp();
    return false;
  }
  // With a drip, each byte is its own reply, and the silence limit is checked before each byte.
  // The pause is skipped only before the very first byte of the download, because Sent spans all
  // parts.
  for (char c : Records) {
    if (silent && Sent >= F.SilentAfter) {
      C.WaitForHangUp();
      return false;
    }
    if (Sent > 0 && !C.Pause(F.Drip)) return false;
    if (!C.Reply(std::string_view(&c, 1))) return false;
    ++Sent;
  }
  return true;
}

// The EndlessPart fault: a first part that announces no size and whose
// records never end.
bool SendEndlessPart(TSimConversation& C, const std::string& Code, const TSpoolStore::TDownloadPlan& D,
                     std::size_t RecordSize, const TSpoolStore::TFaults& F) {
  // Nine blanks stand where the part size would go; lines per page and page width follow, both 0
  // for an image download.
  const std::string header = std::string(9, ' ') + NumberField(D.Image ? 0 : D.LinesPerPage, 5) +
                             NumberField(D.Image ? 0 : D.PageWidth, 5);
  if (!C.Reply(Code + header)) return false;
  // One record of RecordSize 'E' bytes whose flag says more follows; it repeats until
  // SendFileRecords returns false.
  const std::string record = NumberField(static_cast<long long>(RecordSize), 8) + "1 " + std::string(RecordSize, 'E');
  std::size_t sent = 0;
  while (SendFileRecords(C, record, F, sent)) {
  }
  return false;
}

// The EndlessParts fault: part after part of the same size, each whole,
// until the client hangs up.
bool SendEndlessParts(TSimConversation& C, const std::string& Code, const TSpoolStore::TDownloadPlan& D,
                      std::size_t RecordSize, const TSpoolStore::TFaults& F) {
  // Each part is EndlessParts bytes of 'P' with the same header. sent is shared across the parts,
  // so SilentAfter counts the bytes of all of them.
  const std::string data(F.EndlessParts, 'P');
  const std::string records = BlobRecords(data, RecordSize);
  const TSplfPartHeader header{static_cast<long long>(data.size()), D.Image ? 0 : D.LinesPerPage,
                               D.Image ? 0 : D.PageWidth};
  std::size_t sent = 0;
  while (C.Reply(Code + header.Format()) && SendFileRecords(C, records, F, sent)) {
  }
  return false;
}

// The EmptyRecords fault: records of length 0 that each say more follow.
bool SendEmptyRecords(TSimConversation& C, const TSpoolStore::TFaults& F) {
  // A zero length field followed by the "more follows" flag, repeated with no data.
  const std::string record = NumberField(0, 8) + "1 ";
  std::size_t sent = 0;
  while (SendFileRecords(C, record, F, sent)) {
  }
  return false;
}

bool DownloadFile(TSpoolStore& S, TSimConversation& C, const std::string& Word) {
  std::string key, mode;
  if (!C.Read(kSplfKeyLength, key)) return false;
  // Only SplfDownF carries a 2-byte mode; for SplfADown the mode stays empty.
  if (Word == "SplfDownF " && !C.Read(2, mode)) return false;
  const TSpoolStore::TDownloadPlan d = S.PlanDownload(Word, key, mode);
  if (!d.ErrorCode.empty()) return ReplyHostError(C, PadText(d.ErrorCode, 10), d.ErrorId);
  const std::string code = d.Image ? "SplfAData " : "SplfFData ";
  // BlobSize defaults to 16384 and is raised to at least 1, so BlobRecords always moves forward.
  const auto recordSize = static_cast<std::size_t>(std::max(1LL, S.NumberSetting("BlobSize", 16384)));
  // The faults are copied once, so the whole download uses one set of them.
  const TSpoolStore::TFaults faults = S.Faults();
  if (faults.EndlessPart) return SendEndlessPart(C, code, d, recordSize, faults);
  if (faults.EndlessParts > 0) return SendEndlessParts(C, code, d, recordSize, faults);
  // Part by part from the file: the host stops when it can no longer read it.
  std::size_t sent = 0;
  for (std::size_t i = 0; i < d.PartCount(); ++i) {
    // ErrorAtPart counts parts from 1. For example, 3 sends parts 1 and 2 and then an error reply
    // in place of the third.
    if (faults.ErrorAtPart == i + 1) return ReplyHostError(C, PadText(faults.ErrorCode, 10), kDataNotRead);
    std::optional<std::string> part = TSpoolStore::ReadPart(d, i);
    // A part that cannot be read ends the conversation with no reply.
    if (!part) return false;
    TSplfPartHeader header{static_cast<long long>(part->size()), d.Image ? 0 : d.LinesPerPage,
                           d.Image ? 0 : d.PageWidth};
    std::string headerText = header.Format();
    // Replaces the first 9 characters of the header, the part-size field, with the fault's text
    // padded to 9.
    if (faults.PartSizeField) headerText.replace(0, 9, PadText(*faults.PartSizeField, 9));
    if (!C.Reply(code + headerText)) return false;
    // The EmptyRecords fault takes over after the first part's header.
    if (i == 0 && faults.EmptyRecords) return SendEmptyRecords(C, faults);
    if (!SendFileRecords(C, BlobRecords(*part, recordSize), faults, sent)) return false;
  }
  // The end code also follows when the plan has no parts.
  return C.Reply(kDownloadEnd);
}

// RTVPCINST: the update installer of the data folder (updates/vl31inst.exe;
// none: an empty file) after its size, as file records.
bool PcInstaller(TSpoolStore& S, TSimConversation& C) {
  std::string data;
  {
    // A missing file leaves data empty, so the reply announces size 0, followed by one empty
    // record flagged as last.
    std::ifstream in(S.Folder() / "updates" / "vl31inst.exe", std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto recordSize = static_cast<std::size_t>(std::max(1LL, S.NumberSetting("BlobSize", 16384)));
  // The size goes as a 9-character field, then every record in a single reply.
  return C.Reply("PCINST    " + NumberField(static_cast<long long>(data.size()), 9)) &&
         C.Reply(BlobRecords(data, recordSize));
}

bool VersionInfo(TSpoolStore& S, TSimConversation& C) {
  std::vector<std::string> modules = S.ModuleRecords();
  constexpr std::size_t kLength = 80, kSlots = 20;
  // The server release and the product version are each padded to 5 characters.
  const std::string versions = PadText(S.Setting("ServerRelease"), 5) + PadText(S.Setting("PellarVersion"), 5);
  std::size_t from = 0;
  // The do-while sends at least one block, so no modules still gives one block with N 0 and 20
  // blank slots. For example, 45 modules go as blocks of 20, 20 and 5.
  do {
    std::size_t n = std::min(kSlots, modules.size() - from);
    std::string block = "VersionInf" + std::string(5, ' ') + versions + Num5(kLength) + Num5(n);
    for (std::size_t i = 0; i < kSlots; ++i) block += PadText(i < n ? modules[from + i] : "", kLength);
    if (!C.Reply(block)) return false;
    from += n;
  } while (from < modules.size());
  return C.Reply("ModCount  " + Num5(modules.size()));
}

// A connection of the simulator as the handlers see it.
class TSessionConversation final : public TSimConversation {
 public:
  explicit TSessionConversation(TSession& Session) : session_(Session) {}
  bool Read(std::size_t N, std::string& Out) override { return session_.Read(N, Out); }
  bool Reply(std::string_view Bytes) override { return session_.Reply(Bytes); }
  std::string UserID() const override { return session_.UserID(); }
  bool Pause(std::chrono::milliseconds Time) override { return session_.Pause(Time); }
  void WaitForHangUp() override { session_.WaitForHangUp(); }

 private:
  // The session is borrowed; the adapter is made per call inside SessionHandler and lives only for
  // that call.
  TSession& session_;
};

// A spooled-file handler as the simulator calls it.
THandler SessionHandler(TSpoolHandler Handler) {
  // The handler is moved into the lambda, and each request gets a fresh adapter around its
  // session.
  return [handler = std::move(Handler)](TSession& Session, const std::string& Word) {
    TSessionConversation conversation(Session);
    return handler(conversation, Word);
  };
}

}  // namespace

void RegisterHandlers(THostSim& Sim, const std::vector<TSpoolHandlerEntry>& Handlers, std::string_view ServerProgram) {
  for (const TSpoolHandlerEntry& entry : Handlers) Sim.Handle(entry.Word, SessionHandler(entry.Handler), ServerProgram);
}

void RegisterSpoolHandler(THostSim& Sim, TSpoolStore& Store, std::string_view Word, std::string_view ServerProgram) {
  // Word is padded to 10 characters to match the entry words; a full table is built from Store
  // just to pick one entry, and no match registers nothing.
  const std::string word = PadText(Word, 10);
  for (TSpoolHandlerEntry& entry : SpoolHandlers(Store))
    if (entry.Word == word) Sim.Handle(word, SessionHandler(entry.Handler), ServerProgram);
}

void RegisterSpoolHandlers(THostSim& Sim, TSpoolStore& Store) {
  RegisterHandlers(Sim, SpoolHandlers(Store), "VL_FSRV");
  // Every server program tells its versions.
  RegisterSpoolHandler(Sim, Store, "VerInfo", "");
}

std::string HostErrorText(std::string_view MessageId) {
  // The identifier is padded to 7, followed by a blank and the text, and the whole is padded to
  // kHostErrorLength.
  return PadText(PadText(MessageId, 7) + " " + MessageText(MessageId), kHostErrorLength);
}

// Each record is an 8-character length, then "1 " if more data follows or "0 " for the last, then
// the bytes. For example, 40000 bytes at 16384 give 16384 "1 ", 16384 "1 ", 7232 "0 ". Empty data
// gives one record of length 0 marked last. RecordSize must be at least 1 for non-empty data, or
// at never advances.
std::string BlobRecords(std::string_view Data, std::size_t RecordSize) {
  std::string out;
  std::size_t at = 0;
  do {
    std::size_t n = std::min(RecordSize, Data.size() - at);
    bool more = at + n < Data.size();
    out += NumberField(static_cast<long long>(n), 8) + (more ? "1 " : "0 ");
    out.append(Data.substr(at, n));
    at += n;
  } while (at < Data.size());
  return out;
}

bool SendEntryList(TSimConversation& C, std::string_view Code, const std::vector<std::string>& Entries,
                   bool Endless) {
  // Each entry is Code padded to 10, its length in 5 digits, then the entry itself.
  auto entry = [&](const std::string& e) { return PadText(Code, 10) + Num5(e.size()) + e; };
  // Endless entries go one reply each, cycling, until a reply fails; otherwise all entries and the
  // *EOF count go in one reply.
  if (Endless && !Entries.empty()) {
    for (std::size_t i = 0;; i = (i + 1) % Entries.size())
      if (!C.Reply(entry(Entries[i]))) return false;
  }
  std::string reply;
  for (const std::string& e : Entries) reply += entry(e);
  return C.Reply(reply + "*EOF      " + Num5(Entries.size()));
}

// The default pause sleeps for the whole time and never asks to end; TSessionConversation
// overrides it with the session's pause.
bool TSimConversation::Pause(std::chrono::milliseconds Time) {
  std::this_thread::sleep_for(Time);
  return true;
}

std::vector<TSpoolHandlerEntry> SpoolHandlers(TSpoolStore& Store) {
  // Every handler keeps this raw pointer, so Store must outlive the returned handlers and anything
  // they are registered on.
  TSpoolStore* s = &Store;
  std::vector<TSpoolHandlerEntry> out;
  auto add = [&](std::string_view Word, TSpoolHandler Handler) {
    out.push_back({RequestWord(Word), std::move(Handler)});
  };
  // The six list words share one handler; the word is passed on because it starts the selection
  // text.
  for (std::string_view word : {"SPLFLIST", "SPLOQLST", "SPLFRLST", "SPLUDLST", "SPLFNLST", "SPLJBLST"})
    add(word, [s](TSimConversation& c, const std::string& w) { return SpooledFileList(*s, c, w); });
  add("JOBLST", [s](TSimConversation& c, const std::string& w) { return JobList(*s, c, w); });
  add("QueueLst", [s](TSimConversation& c, const std::string&) { return ObjectList(*s, c, "Queue"); });
  add("TableLst", [s](TSimConversation& c, const std::string&) { return ObjectList(*s, c, "Table"); });
  add("RtvTable", [s](TSimConversation& c, const std::string&) { return Table(*s, c); });
  add("RTVQENTRY", [s](TSimConversation& c, const std::string&) { return QueueEntries(*s, c); });
  add("RTVSECURTY", [s](TSimConversation& c, const std::string&) { return Security(*s, c); });
  add("GetAttr", [s](TSimConversation& c, const std::string&) { return Attributes(*s, c); });
  for (std::string_view word : {"SplfHold", "SplfRls", "SplfDlt"})
    add(word, [s](TSimConversation& c, const std::string& w) { return Operation(*s, c, w); });
  add("ChgSplA", [s](TSimConversation& c, const std::string&) { return ChangeAttributes(*s, c); });
  for (std::string_view word : {"SplfDownF", "SplfADown"})
    add(word, [s](TSimConversation& c, const std::string& w) { return DownloadFile(*s, c, w); });
  add("VerInfo", [s](TSimConversation& c, const std::string&) { return VersionInfo(*s, c); });
  add("RTVQNSITES", [s](TSimConversation& c, const std::string&) { return ArchiveList(*s, c, true); });
  add("RTVQNDATA", [s](TSimConversation& c, const std::string&) { return ArchiveList(*s, c, false); });
  add("SbmToQuarn", [s](TSimConversation& c, const std::string&) { return SubmitToArchive(*s, c); });
  add("RTVBRAMWCK", [s](TSimConversation& c, const std::string&) {
    // Only the exact setting "yes" gives OKBramwick.
    return c.Reply(s->Setting("Bramwick") == "yes" ? "OKBramwick     " : "NoBramwick     ");
  });
  add("ZKVNSPLF", [s](TSimConversation& c, const std::string&) { return DistributionCommandHandler(*s, c); });
  add("RTVPCINST", [s](TSimConversation& c, const std::string&) { return PcInstaller(*s, c); });
  add("RTVCURNTVR", [s](TSimConversation& c, const std::string&) {
    // The newest client version is padded to 20 characters after the code.
    return c.Reply("CURNTVR   " + PadText(s->Setting("NewestClientVersion"), 20));
  });
  return out;
}

}  // namespace hostsim
