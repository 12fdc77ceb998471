/*
 * Implements the fixed-width field codecs, reply-code matching and the send and receive helpers
 * that turn channel results into THostReply values. A request routine sends with SendRequest,
 * reads its reply code (through ReplyPoll for slow replies), then one of the three list readers
 * consumes the blocks with ReceiveExact, ReceiveCount and DropExact, handing records to a sink.
 * TRowBudget bounds the rows a list may bring and TKeyedRecords leaves out records whose key is
 * blank. Each helper returns early with a status, and SessionBroken tells which of them leave the
 * conversation out of step.
 */
#include "foundation/host/HostProtocol.h"

#include <algorithm>
#include <thread>

#include "platform/CodePages.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most 18 of them (so the value fits); empty is not digits.
bool AllDigits(std::string_view Text) {
  // 18 digits reach at most 999999999999999999, below the long long maximum, so DigitsValue cannot
  // overflow.
  return !Text.empty() && Text.size() <= 18 && std::all_of(Text.begin(), Text.end(), IsDigit);
}

// Assumes AllDigits has already accepted the text.
long long DigitsValue(std::string_view Text) {
  long long v = 0;
  for (char c : Text) v = v * 10 + (c - '0');
  return v;
}

// DropExact reads filler in pieces of this size, so a huge filler is never held whole.
constexpr std::size_t kDropPiece = 64 * 1024;

}  // namespace

std::string_view FieldAt(std::string_view Text, std::size_t From, std::size_t Width) {
  // From is 1-based: FieldAt("ABCDEF", 2, 3) is "BCD", and substr clips a Width that runs past the
  // end; From 0 or past the end gives empty.
  if (From == 0 || From > Text.size()) return {};
  return Text.substr(From - 1, Width);
}

long long DecimalField(std::string_view Text, long long Default) {
  std::string_view t = TrimBlanks(Text);
  bool negative = false;
  // One sign is allowed, directly before the digits: "+5" is 5, but " - 5" trims to "- 5", leaves
  // " 5" after the sign and so returns Default.
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (!AllDigits(t)) return Default;
  long long v = DigitsValue(t);
  return negative ? -v : v;
}

std::optional<long long> CountField(std::string_view Text, long long Default) {
  // Blanks may only stand in front of the digits (a number set to the
  // right of its field); one behind them is a field out of shape.
  std::string_view t = Text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  // "     " gives Default, "   42" gives 42, "42   " and "-1" give no value.
  if (t.empty()) return Default;
  if (!AllDigits(t)) return std::nullopt;
  return DigitsValue(t);
}

std::string NumberField(long long Value, std::size_t Width) {
  if (Width == 0) return {};
  bool negative = Value < 0;
  // Negating Value + 1 before adding 1 as unsigned avoids overflow for the lowest long long.
  // NumberField(-1, 8): digits "1", room 7, result "-0000001"; NumberField(123456, 4) keeps
  // "3456".
  std::string digits = std::to_string(negative ? -(Value + 1) + 1ULL : static_cast<unsigned long long>(Value));
  std::size_t room = negative ? Width - 1 : Width;
  if (digits.size() > room) digits = digits.substr(digits.size() - room);
  return (negative ? "-" : "") + std::string(room - digits.size(), '0') + digits;
}

std::string RequestWord(std::string_view Word) { return PadText(Word, 10); }

std::string ShownCode(std::string_view Code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Code.size());
  for (char c : Code) {
    const auto u = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a host byte sequence that looks like "\x41" cannot be
    // mistaken for an escape; byte 0x07 shows as "\x07".
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

bool CodeIs(std::string_view Code, const TReplyCode& Expected) {
  // Exact needs all 10 characters including trailing blanks; Trimmed lets "*EOF      " match
  // "*EOF"; First8 and First9 ignore what follows the prefix, e.g. "SplfHeld01".
  switch (Expected.Match) {
    case TCodeMatch::Exact:
      return Code == Expected.Text;
    case TCodeMatch::Trimmed:
      return TrimBlanks(Code) == Expected.Text;
    case TCodeMatch::First8:
      return Code.size() >= 8 && Code.substr(0, 8) == Expected.Text.substr(0, 8);
    case TCodeMatch::First9:
      return Code.size() >= 9 && Code.substr(0, 9) == Expected.Text.substr(0, 9);
  }
  return false;
}

// Ok, HostError, Refused, BadRecord and Busy leave the conversation in step; the others leave a
// reply partly unread.
bool SessionBroken(THostStatus Status) {
  switch (Status) {
    case THostStatus::BadReply:
    case THostStatus::Transport:
    case THostStatus::TimedOut:
    case THostStatus::Cancelled:
    case THostStatus::Cut:
      return true;
    default:
      return false;
  }
}

THostReply TExchangeGuard::Refused() {
  return Failure(THostStatus::Busy, "another request is still waiting for its reply");
}

THostReply Failure(THostStatus Status, std::string Detail, std::string Code) {
  THostReply r;
  r.Status = Status;
  r.Detail = std::move(Detail);
  r.Code = std::move(Code);
  return r;
}

namespace {

// A failed transfer: cancelled by the owner, or the transport failed.
THostReply TransportFailure(const THostChannel& Channel, int Rc, std::string Detail) {
  // The channel's cancel flag takes precedence, so a read stopped by the owner reports Cancelled
  // rather than the transport detail.
  THostReply r = Failure(Channel.Cancelled() ? THostStatus::Cancelled : THostStatus::Transport,
                         Channel.Cancelled() ? std::string("cancelled") : std::move(Detail));
  r.Transport = Rc;
  return r;
}

}  // namespace

THostReply SendRequest(THostChannel& Channel, const std::string& Request) {
  int rc = Channel.Send(Request);
  if (rc == 0) return {};
  if (Channel.Cancelled()) return TransportFailure(Channel, rc, {});
  // The detail names the trimmed first 10 characters, the request word.
  THostReply r = Failure(THostStatus::Transport, "request not sent: " + std::string(TrimBlanks(Request.substr(0, 10))));
  r.Transport = rc;
  return r;
}

THostReply ReceiveExact(THostChannel& Channel, std::string& Data, long long Count) {
  Data.clear();
  // A count of 0 or less succeeds without reading.
  if (Count <= 0) return {};
  // The channel takes an int count, so larger lengths are refused as a bad reply.
  if (Count > INT32_MAX) return Failure(THostStatus::BadReply, "length out of range");
  int rc = Channel.Receive(Data, static_cast<int>(Count));
  // A result of 0 with too few bytes is treated as not complete (7).
  if (rc == 0 && Data.size() == static_cast<std::size_t>(Count)) return {};
  return TransportFailure(Channel, rc == 0 ? THostChannel::kNotComplete : rc,
                          "received " + std::to_string(Data.size()) + " of " + std::to_string(Count) + " characters");
}

THostReply DropExact(THostChannel& Channel, long long Count) {
  std::string piece;
  while (Count > 0) {
    // Count 150000 reads 65536, 65536, then 18928.
    long long n = std::min<long long>(Count, kDropPiece);
    THostReply r = ReceiveExact(Channel, piece, n);
    if (!r.Ok()) return r;
    Count -= n;
  }
  return {};
}

THostReply ReceiveCount(THostChannel& Channel, long long Default, long long& Value) {
  std::string text;
  THostReply r = ReceiveExact(Channel, text, 5);
  if (!r.Ok()) return r;
  std::optional<long long> v = CountField(text, Default);
  if (!v) return Failure(THostStatus::BadReply, "count field is not a number: '" + ShownCode(text) + "'");
  Value = *v;
  return {};
}

THostReply ReadHostErrorReply(THostChannel& Channel, int ExtraAfter) {
  std::string text;
  // The extra characters are dropped before the result is built, so the next code read starts in
  // step.
  THostReply r = ReceiveExact(Channel, text, kHostErrorLength);
  if (!r.Ok()) return r;
  if (ExtraAfter > 0) {
    r = DropExact(Channel, ExtraAfter);
    if (!r.Ok()) return r;
  }
  THostReply out = Failure(THostStatus::HostError, "host error reply");
  // MessageId comes from the untrimmed text; HostText is the whole trimmed text, identifier
  // included.
  out.MessageId = text.substr(0, 7);
  out.HostText = std::string(TrimBlanks(text));
  return out;
}

std::string ShownHostText(const THostReply& Reply) {
  const std::string_view text = TrimBlanks(Reply.HostText);
  if (text.empty()) return std::string(TrimBlanks(Reply.MessageId));
  // The host text is converted from Windows-1252 before controls are made visible.
  return VisibleControls(CodePageToUtf8(text, 1252));
}

// ---------------------------------------------------------------- reply poll

TPollControl TPollControl::Within(std::chrono::milliseconds Patience) {
  TPollControl c;
  // Uses the real steady clock even when a poll later injects Now.
  c.Deadline = Clock::now() + Patience;
  return c;
}

THostReply ReplyPoll(THostChannel& Channel, std::string& Code, const TPollControl& Control) {
  using std::chrono::milliseconds;
  // Tests inject the clock and the sleep; otherwise the steady clock and a real thread sleep are
  // used.
  auto now = [&] { return Control.Now ? Control.Now() : TPollControl::Clock::now(); };
  auto sleep = [&](milliseconds d) {
    if (Control.Sleep)
      Control.Sleep(d);
    else
      std::this_thread::sleep_for(d);
  };
  auto until = [&](TPollControl::Clock::time_point t) {
    // A time already past gives 0, never a negative window or sleep.
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(t - now()));
  };
  // An unset deadline means kDefaultPatience from the start of this poll, measured on the injected
  // clock when there is one.
  const TPollControl::Clock::time_point deadline = Control.Deadline == TPollControl::Clock::time_point::max()
                                                       ? now() + TPollControl::kDefaultPatience
                                                       : Control.Deadline;
  // An Interval of 0 or less becomes 1 ms, one above 50 ms becomes 50 ms.
  const milliseconds step = std::clamp(Control.Interval, milliseconds(1), TPollControl::kMaxInterval);
  for (;;) {
    const TPollControl::Clock::time_point look = now();
    // The window is the interval or what remains before the deadline, whichever is shorter; at the
    // deadline it is 0.
    int rc = Channel.ReceiveWithin(Code, 10, std::min(step, until(deadline)));
    if (rc == 0 && Code.size() == 10) return {};
    // Checked before the result, so a read stopped by the owner's cancel reports Cancelled, not
    // Transport.
    if (Channel.Cancelled()) return Failure(THostStatus::Cancelled, "reply poll cancelled");
    if (rc != THostChannel::kNotComplete) {
      THostReply r = Failure(THostStatus::Transport, "reply poll failed");
      r.Transport = rc;
      return r;
    }
    // After a 7, a closed peer means nothing more will arrive.
    if (Channel.PeerClosed()) {
      THostReply r = Failure(THostStatus::Transport, "the host closed the connection");
      r.Transport = THostChannel::kNotComplete;
      return r;
    }
    if (Control.Cancelled && Control.Cancelled()) return Failure(THostStatus::Cancelled, "reply poll cancelled");
    // Order per turn: owner cancel, then deadline, then pump, so the pump never runs after the
    // deadline has passed.
    if (now() >= deadline) return Failure(THostStatus::TimedOut, "no reply before the deadline");
    // Events run by the pump that start a request are refused by TExchangeGuard while this
    // exchange holds it.
    if (Control.Pump) Control.Pump();
    // What the look did not wait of the interval, up to the deadline.
    const milliseconds rest = std::min(until(look + step), until(deadline));
    if (rest > milliseconds(0)) sleep(rest);
  }
}

// ---------------------------------------------------------------- list blocks

namespace {

// Reads the next 10-character code.
THostReply NextCode(THostChannel& Channel, std::string& Code) { return ReceiveExact(Channel, Code, 10); }

// The first Count records of Length in Data, as views of it.
void SplitRecords(std::string_view Data, long long Length, long long Count, std::vector<std::string_view>& Records) {
  // Data must hold Count × Length characters; ReadSlotBlockList passes at most Slots records of a
  // block read as Length × Slots.
  Records.clear();
  for (long long i = 0; i < Count; ++i)
    Records.push_back(Data.substr(static_cast<std::size_t>(i * Length), static_cast<std::size_t>(Length)));
}

// Keeps the records that have their key, blank-padded to Length, and
// counts the others.
class TKeyedRecords {
 public:
  TKeyedRecords(std::size_t Length, const TRecordKey& Key) : length_(Length), key_(Key) {}

  // The record padded to the list's length, or nothing when it has no key.
  std::optional<std::string> Take(std::string Record) {
    // Shorter records are padded with blanks; longer ones are kept whole.
    if (Record.size() < length_) Record.resize(length_, ' ');
    // A blank or missing key field leaves the record out and counts it.
    if (TrimBlanks(FieldAt(Record, key_.From, key_.Width)).empty()) {
      ++skipped_;
      return std::nullopt;
    }
    return Record;
  }
  std::vector<std::string> TakeAll(std::vector<std::string> Records) {
    std::vector<std::string> kept;
    for (std::string& r : Records)
      if (auto k = Take(std::move(r))) kept.push_back(std::move(*k));
    return kept;
  }
  // Tells the result of a list about the records left out.
  void Report(THostReply& Reply) const {
    // Skipped is always set; Notice only when records were left out, e.g. "Skipped 2 records
    // without a site number."
    Reply.Skipped = skipped_;
    if (skipped_ > 0)
      Reply.Notice = "Skipped " + std::to_string(skipped_) + (skipped_ == 1 ? " record" : " records") + " without " +
                     std::string(key_.Name) + ".";
  }

 private:
  std::size_t length_;
  TRecordKey key_;
  int skipped_ = 0;
};

// The end of a list: Code must be the end code, followed by the total.
THostReply ReadListEnd(THostChannel& Channel, const TReplyCode& EndCode, const std::string& Code, bool BadRecords,
                       const std::string& BadDetail) {
  if (!CodeIs(Code, EndCode))
    return Failure(THostStatus::BadReply, "unexpected code '" + ShownCode(Code) + "' where the list should end", Code);
  std::string total;
  // The total is read even when records were bad, so the reply is consumed to its end.
  THostReply r = ReceiveExact(Channel, total, 5);
  if (!r.Ok()) return r;
  THostReply out;
  // BadRecord still carries Code and Total, since the reply was read whole.
  if (BadRecords) out = Failure(THostStatus::BadRecord, BadDetail);
  out.Code = Code;
  // An unreadable total becomes 0.
  out.Total = DecimalField(total, 0);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- row budget

void TRowBudget::Announce(std::string_view Count) {
  // 99999 fills the field: the list may be longer.
  constexpr long long kMostAnnounced = 99998;
  const std::optional<long long> n = CountField(Count, 0);
  // With a ceiling of 1000000, "    7" sets the bound to 7; "99999", "    0" or an unreadable
  // count leave the ceiling in place.
  if (n && *n >= 1 && *n <= kMostAnnounced && *n <= limit_) {
    limit_ = *n;
    announced_ = true;
  }
}

long long TRowBudget::Take(long long Count) {
  // Bound 7, 5 rows taken, Count 12: clamp(2, 0, 12) gives 2 and rows becomes 7; a negative Count
  // gives 0.
  const long long n = std::clamp<long long>(limit_ - rows_, 0, std::max<long long>(Count, 0));
  rows_ += n;
  return n;
}

THostReply TRowBudget::Cut() const {
  THostReply r = Failure(THostStatus::Cut, announced_ ? "the host sent more than the " + std::to_string(limit_) +
                                                            " records it announced"
                                                      : "the list reached its limit of " + std::to_string(limit_) +
                                                            " records");
  r.Rows = rows_;
  r.Limit = limit_;
  r.LimitAnnounced = announced_;
  return r;
}

std::string ListStopText(const THostReply& Reply, long long Kept, std::string_view What) {
  // The rest of the reply is unread: the session ends.
  const std::string kept = std::to_string(Kept) + " " + std::string(What);
  // Any status other than Cancelled gets the cut wording, so callers pass only replies for which
  // ListStopped holds.
  if (Reply.Status == THostStatus::Cancelled) return "List cancelled: " + kept + " kept. The session was ended.";
  return "List cut at " + kept +
         (Reply.LimitAnnounced ? ", the number the host announced." : ", the most a list may hold.") +
         " The session was ended.";
}

bool ListStopped(const THostReply& Reply) {
  return Reply.Status == THostStatus::Cut || Reply.Status == THostStatus::Cancelled;
}

// ---------------------------------------------------------------- list readers

namespace {

// Records of a padded block go to the sink in batches of about this many
// bytes, so that a block of huge records is never held whole.
constexpr std::size_t kSinkBatchBytes = 1 << 20;

// A list that stopped: the records that arrived and the reply that says why.
THostReply Stopped(THostReply Reply, const TRowBudget& Budget) {
  // The reply keeps its status and detail; only the rows read so far are added.
  Reply.Rows = Budget.Rows();
  return Reply;
}

}  // namespace

THostReply ReadPaddedBlockList(THostChannel& Channel, const TPaddedListLayout& Layout, const std::string& FirstCode,
                               const TBlockSink& Sink) {
  std::string code = FirstCode;
  THostReply r;
  TRowBudget budget(Channel);
  // The optional start code is compared as the full string, not through CodeIs.
  if (!Layout.StartCode.empty() && code == Layout.StartCode) {
    std::string count;
    r = ReceiveExact(Channel, count, 5);
    if (!r.Ok()) return r;
    budget.Announce(count);
    r = NextCode(Channel, code);
    if (!r.Ok()) return r;
  }
  TKeyedRecords keyed(static_cast<std::size_t>(Layout.DefaultLength), Layout.Key);
  std::string data;
  std::vector<std::string> records;
  std::size_t held = 0;
  // Filters out keyless records, hands the rest to the sink and starts a new batch.
  auto flush = [&] {
    records = keyed.TakeAll(std::move(records));
    if (!records.empty() && Sink) Sink(records);
    records.clear();
    held = 0;
  };
  while (CodeIs(code, Layout.BlockCode)) {
    long long length = 0, count = 0, slots = 0;
    // A blank field falls back to the layout's default.
    if (!(r = ReceiveCount(Channel, Layout.DefaultLength, length)).Ok()) return Stopped(r, budget);
    if (!(r = ReceiveCount(Channel, Layout.DefaultCount, count)).Ok()) return Stopped(r, budget);
    if (!(r = ReceiveCount(Channel, Layout.DefaultSlots, slots)).Ok()) return Stopped(r, budget);
    // More records than slots: how much data follows cannot be known.
    if (count > slots)
      return Failure(THostStatus::BadReply,
                     "block of " + std::to_string(count) + " records in " + std::to_string(slots) + " slots", code);
    for (long long i = 0; i < count; ++i) {
      // Records already held are flushed first, so every row kept by the budget reaches the sink
      // before the Cut.
      if (budget.Take(1) == 0) {
        flush();
        return budget.Cut();
      }
      // What arrived before the failed read still reaches the sink.
      if (!(r = ReceiveExact(Channel, data, length)).Ok()) {
        flush();
        return Stopped(r, budget);
      }
      held += data.size();
      records.push_back(data);
      if (held >= kSinkBatchBytes) flush();
    }
    flush();
    // The unused slots are filler: L 302, N 3, M 15 drops 12 × 302 = 3624 characters.
    if (!(r = DropExact(Channel, (slots - count) * length)).Ok()) return Stopped(r, budget);
    if (!(r = NextCode(Channel, code)).Ok()) return Stopped(r, budget);
  }
  // Skipped and Notice are added even when the end code was unexpected.
  r = ReadListEnd(Channel, Layout.EndCode, code, false, {});
  keyed.Report(r);
  r.Rows = budget.Rows();
  return r;
}

THostReply ReadSlotBlockList(THostChannel& Channel, const TSlotListLayout& Layout, const std::string& FirstCode,
                             const TRecordsSink& Sink) {
  if (!CodeIs(FirstCode, Layout.StartCode))
    return Failure(THostStatus::BadReply,
                   "unexpected code '" + ShownCode(FirstCode) + "' where the list should start", FirstCode);
  TRowBudget budget(Channel);
  std::string code;
  // The 5-character count arrives in code before that variable is reused for the next block code.
  THostReply r = ReceiveExact(Channel, code, 5);
  if (!r.Ok()) return r;
  budget.Announce(code);
  if (!(r = NextCode(Channel, code)).Ok()) return r;
  bool bad = false;
  std::string badDetail;
  std::string data;
  std::vector<std::string_view> records;
  while (CodeIs(code, Layout.BlockCode)) {
    long long length = 0, count = 0;
    if (!(r = ReceiveCount(Channel, 0, length)).Ok()) return Stopped(r, budget);
    if (!(r = ReceiveCount(Channel, 0, count)).Ok()) return Stopped(r, budget);
    // The whole slot area is read whatever count says, so the stream stays in step even for a bad
    // block; SplfList with L 143 reads 12 × 143 = 1716 characters.
    if (!(r = ReceiveExact(Channel, data, length * Layout.Slots)).Ok()) return Stopped(r, budget);
    // Only the first problem is kept; blocks are still read to the end, but none reaches the sink
    // any more.
    if (!bad && count > Layout.Slots) {
      bad = true;
      badDetail = "block of " + std::to_string(count) + " records in " + std::to_string(Layout.Slots) + " slots";
    }
    // The minimum length applies only to a block that carries records.
    if (!bad && count > 0 && length < Layout.MinLength) {
      bad = true;
      badDetail = "record length " + std::to_string(length) + " is shorter than " + std::to_string(Layout.MinLength);
    }
    const long long taken = budget.Take(std::min<long long>(count, Layout.Slots));
    const bool cut = taken < std::min<long long>(count, Layout.Slots);
    // The block is acknowledged before its records are handed on, so that
    // the host makes the next block while the caller keeps these.
    const bool acknowledge = Layout.Acknowledge && !cut;
    // The acknowledgement goes out before the sink runs; its result is only checked after the sink
    // has the records.
    if (acknowledge) r = SendRequest(Channel, std::string(kDoneWord));
    if (!bad && taken > 0 && Sink) {
      SplitRecords(data, length, taken, records);
      Sink(records);
    }
    // A cut block returns before the next code is read, leaving the rest of the reply unread.
    if (cut) return budget.Cut();
    if (acknowledge && !r.Ok()) return Stopped(r, budget);
    if (!(r = NextCode(Channel, code)).Ok()) return Stopped(r, budget);
  }
  // The host's error reply may replace the end code; the rows delivered so far are reported with
  // it.
  if (Layout.ErrorAfterBlocks && CodeIs(code, reply::SplListErr)) {
    r = ReadHostErrorReply(Channel);
    r.Code = code;
    r.Rows = budget.Rows();
    return r;
  }
  r = ReadListEnd(Channel, Layout.EndCode, code, bad, badDetail);
  r.Rows = budget.Rows();
  return r;
}

THostReply ReadEofEntryList(THostChannel& Channel, std::size_t Length, const TRecordKey& Key,
                            const std::function<void(std::string_view)>& Sink) {
  std::string code, entry;
  // Unlike the other readers, this one reads the first code itself.
  THostReply r = NextCode(Channel, code);
  if (!r.Ok()) return r;
  TKeyedRecords keyed(Length, Key);
  TRowBudget budget(Channel);
  while (!CodeIs(code, reply::Eof)) {
    // The budget is checked before each entry's length is read, so the entry past the bound stays
    // unread.
    if (budget.Take(1) == 0) return budget.Cut();
    long long length = 0;
    if (!(r = ReceiveCount(Channel, 0, length)).Ok()) return Stopped(r, budget);
    if (!(r = ReceiveExact(Channel, entry, length)).Ok()) return Stopped(r, budget);
    // Keyed pads the entry to Length before checking its key.
    if (auto kept = keyed.Take(entry); kept && Sink) Sink(*kept);
    if (!(r = NextCode(Channel, code)).Ok()) return Stopped(r, budget);
  }
  // The 5-character count after "*EOF" is dropped so the conversation ends in step.
  if (!(r = DropExact(Channel, 5)).Ok()) return r;
  THostReply out;
  out.Code = code;
  out.Rows = budget.Rows();
  keyed.Report(out);
  return out;
}
