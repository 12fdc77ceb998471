#pragma once

// The conventions of every request and reply exchanged with the host server
// programs: fixed-width text fields, 10-character request words and reply
// codes, 5-digit decimal fields, the reply poll, the three list block formats
// and the host's common error reply. Window-free; the viewer, the monitor and
// the administration program run their requests through it.
//
// Every reply is checked before it is used. A read that fails, a reply code
// that the exchange does not expect, or a block whose size cannot be known
// leaves the conversation out of step: the result says so (SessionBroken) and
// the caller ends the session. A record that arrives whole but is too short
// or malformed fails only its request.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Helpers1.h"  // the field helpers PadText, TrimBlanks, UpperText
#include "foundation/host/HostChannel.h"

// ---------------------------------------------------------------- fields

// Characters From..From+Width-1 (1-based) of Text; shorter or empty when Text
// ends before.
std::string_view FieldAt(std::string_view Text, std::size_t From, std::size_t Width);

// The value of a decimal field: blanks around an optionally signed run of
// digits. Default when the text is anything else (an all-blank field too).
long long DecimalField(std::string_view Text, long long Default = 0);

// A field that says how much data follows or how a block is laid out. All
// blank: Default. Digits, with blanks in front of them only: their value.
// A blank behind the digits, a sign, a negative value or anything else: no
// value, and the reply cannot be read on.
std::optional<long long> CountField(std::string_view Text, long long Default);

// Width characters: Value zero-padded, a minus sign in front of the digits
// of a negative value ("-0000001"); a value too wide keeps its last digits.
std::string NumberField(long long Value, std::size_t Width);

// 10 characters: the request word blank-padded.
std::string RequestWord(std::string_view Word);

// ---------------------------------------------------------------- reply codes

// How a reply code is compared: all 10 characters, without surrounding
// blanks, or by its first 8 or 9 characters.
enum class TCodeMatch { Exact, Trimmed, First8, First9 };

struct TReplyCode {
  std::string_view Text;
  TCodeMatch Match;
};

bool CodeIs(std::string_view Code, const TReplyCode& Expected);

// A reply code (or any field of a reply) as a message shows it: printable
// characters as they are, every other byte as \xNN, so that garbage from
// the host reads as what it is.
std::string ShownCode(std::string_view Code);

namespace reply {
inline constexpr TReplyCode SplListErr{"SplListErr", TCodeMatch::Exact};
inline constexpr TReplyCode HostErrorWord{"Error     ", TCodeMatch::Exact};
inline constexpr TReplyCode Security{"SECURITY", TCodeMatch::Trimmed};
inline constexpr TReplyCode SecurityNotAuthorised{"SECURITYER", TCodeMatch::Trimmed};
inline constexpr TReplyCode SecurityInvalid{"SECURITYE1", TCodeMatch::Trimmed};
inline constexpr TReplyCode OkBramwick{"OKBramwick", TCodeMatch::Trimmed};
inline constexpr TReplyCode NoQuarn{"NoQuarn   ", TCodeMatch::Exact};
inline constexpr TReplyCode SiteList{"SiteList  ", TCodeMatch::Exact};
inline constexpr TReplyCode SiteCount{"SiteCount", TCodeMatch::Trimmed};
inline constexpr TReplyCode DataList{"DataList  ", TCodeMatch::Exact};
inline constexpr TReplyCode DataCount{"DataCount", TCodeMatch::Trimmed};
inline constexpr TReplyCode Eof{"*EOF", TCodeMatch::Trimmed};
inline constexpr TReplyCode TableData{"TableData ", TCodeMatch::Exact};
inline constexpr TReplyCode SplLstStrt{"SplLstStrt", TCodeMatch::Exact};
inline constexpr TReplyCode SplMLstMsg{"SplMLstMsg", TCodeMatch::Exact};
inline constexpr TReplyCode SplFCount{"SplFCount ", TCodeMatch::Exact};
inline constexpr TReplyCode JobCount{"JobCount  ", TCodeMatch::Exact};
inline constexpr TReplyCode JobMLstMsg{"JobMLstMsg", TCodeMatch::Exact};
inline constexpr TReplyCode ObjCount{"ObjCount  ", TCodeMatch::Exact};
inline constexpr TReplyCode ListItem{"ListItem  ", TCodeMatch::Exact};
inline constexpr TReplyCode FObjCount{"FObjCount ", TCodeMatch::Exact};
inline constexpr TReplyCode SplfHeld{"SplfHeld", TCodeMatch::First8};
inline constexpr TReplyCode SplfRlsd{"SplfRlsd", TCodeMatch::First8};
inline constexpr TReplyCode SplfDltd{"SplfDltd", TCodeMatch::First8};
inline constexpr TReplyCode HoldError{"HoldError", TCodeMatch::First9};
inline constexpr TReplyCode RlsError{"RlsError", TCodeMatch::First8};
inline constexpr TReplyCode DltError{"DltError", TCodeMatch::First8};
inline constexpr TReplyCode RtvError{"RtvError", TCodeMatch::First8};
inline constexpr TReplyCode SplfAttr{"SplfAttr", TCodeMatch::First8};
inline constexpr TReplyCode SplChg{"SplChg", TCodeMatch::Trimmed};
inline constexpr TReplyCode SplfErr{"SPLFERR", TCodeMatch::Trimmed};
inline constexpr TReplyCode SplfFData{"SplfFData ", TCodeMatch::Exact};
inline constexpr TReplyCode SplfAData{"SplfAData ", TCodeMatch::Exact};
inline constexpr TReplyCode OkZkvn{"OKZKVN", TCodeMatch::Trimmed};
inline constexpr TReplyCode ZkvnErr{"ZKVNERR", TCodeMatch::Trimmed};
inline constexpr TReplyCode NoBramwick{"NoBramwick", TCodeMatch::Trimmed};
inline constexpr TReplyCode VersionInf{"VersionInf", TCodeMatch::Exact};
inline constexpr TReplyCode ModCount{"ModCount  ", TCodeMatch::Exact};
}  // namespace reply

// ---------------------------------------------------------------- results

enum class THostStatus {
  Ok,
  HostError,  // the host refused with its error reply; MessageId names why
  Refused,    // the host answered with a failure code of the request (Code)
  BadRecord,  // the reply was read whole but a record failed its check
  BadReply,   // an unexpected code or a block of unknowable size
  Transport,  // a send or receive failed, or the peer closed
  TimedOut,   // the reply did not come before the deadline
  Cancelled,  // the wait for the reply was cancelled
  Busy,       // refused unsent: another exchange holds the conversation
  Cut,        // a list stopped at its bound (Limit) with the rest unread
};

// True when the conversation is out of step after this status: the caller
// ends the session.
bool SessionBroken(THostStatus Status);

struct THostReply {
  THostStatus Status = THostStatus::Ok;
  std::string Code;       // the reply code that decided the outcome
  std::string MessageId;  // the host's 7-character message identifier
  std::string HostText;   // the host's error text, without the blanks around it (Windows-1252)
  int Transport = 0;      // the failing transport result
  long long Total = 0;    // the total count that ends a list
  int Skipped = 0;        // list records left out because their key was missing
  std::string Notice;     // a status text for the user about them ("" when none)
  std::string Detail;     // what was wrong, for the trace and the tests
  long long Rows = 0;     // list records the host sent (those read, for a list that stopped)
  long long Limit = 0;    // Cut: the bound the list stopped at
  bool LimitAnnounced = false;  // Cut: the bound was the count the host announced
  // Transport: a file the reply was going into could not be made or
  // written here (the system's error, as errno): the failure is this
  // computer's, though the conversation is out of step all the same.
  int WriteError = 0;

  bool Ok() const { return Status == THostStatus::Ok; }
  bool SessionBroken() const { return ::SessionBroken(Status); }
};

THostReply Failure(THostStatus Status, std::string Detail, std::string Code = {});

// ---------------------------------------------------------------- exchange guard

// Holds the conversation's exchange guard from a request to the end of its
// reply (THostChannel::BeginExchange). A request routine takes one first and
// returns Refused() when it is not Held: the request is not sent, nothing is
// read, and the exchange that holds the guard goes on untouched.
class TExchangeGuard {
 public:
  explicit TExchangeGuard(THostChannel& Channel) : channel_(Channel), held_(Channel.BeginExchange()) {}
  ~TExchangeGuard() {
    if (held_) channel_.EndExchange();
  }
  TExchangeGuard(const TExchangeGuard&) = delete;
  TExchangeGuard& operator=(const TExchangeGuard&) = delete;
  bool Held() const { return held_; }
  // The result of a request refused because another exchange runs (Busy).
  static THostReply Refused();

 private:
  THostChannel& channel_;
  bool held_;
};

// ---------------------------------------------------------------- exchange helpers

// Sends a request whole. A failed send breaks the session.
THostReply SendRequest(THostChannel& Channel, const std::string& Request);
// Receives exactly Count characters; a short read breaks the session.
THostReply ReceiveExact(THostChannel& Channel, std::string& Data, long long Count);
// Receives and drops Count characters, in pieces.
THostReply DropExact(THostChannel& Channel, long long Count);
// Receives a 5-character field that gives a length or a count (CountField).
THostReply ReceiveCount(THostChannel& Channel, long long Default, long long& Value);

// After "SplListErr" (or the administration's "Error     "): the 263
// characters of the host's error reply; MessageId := its first 7 characters.
// ExtraAfter characters that follow (15 after an operation) are dropped.
THostReply ReadHostErrorReply(THostChannel& Channel, int ExtraAfter = 0);
inline constexpr int kHostErrorLength = 263;
// The host's error text of a reply as a message shows it: in UTF-8,
// control characters as \r, \n or \xNN; its message identifier when it
// carries no text.
std::string ShownHostText(const THostReply& Reply);

// ---------------------------------------------------------------- reply poll

// How long a slow reply is awaited. The poll looks for the reply and runs
// the owner's pump at least every 50 ms (Interval, at most kMaxInterval) on
// the steady clock until the deadline; tests inject the clock and the sleep.
struct TPollControl {
  static constexpr std::chrono::milliseconds kMaxInterval{50};
  using Clock = std::chrono::steady_clock;
  // The patience of a poll whose deadline is not set.
  static constexpr std::chrono::minutes kDefaultPatience{10};
  // Not set (max): kDefaultPatience from the start of the poll.
  Clock::time_point Deadline = Clock::time_point::max();
  std::function<bool()> Cancelled;  // true: stop waiting
  std::function<void()> Pump;       // lets the owner's events run between reads
  std::chrono::milliseconds Interval{kMaxInterval};
  std::function<Clock::time_point()> Now;
  std::function<void(std::chrono::milliseconds)> Sleep;

  // A control whose deadline lies Patience from now on its clock.
  static TPollControl Within(std::chrono::milliseconds Patience);
};

// Reads the 10-character reply code of a slow answer: looks for it with
// ReceiveWithin (a window of at most the interval, never beyond the
// deadline), runs the pump, and looks again, at least every 50 ms, until it
// arrives. Ends at once when the peer closes or a read fails (Transport),
// when Cancelled says so (Cancelled) or when the deadline passes
// (TimedOut); each leaves the reply outstanding, so the session must end.
THostReply ReplyPoll(THostChannel& Channel, std::string& Code, const TPollControl& Control);

// ---------------------------------------------------------------- list blocks

// How many records a list may bring: the count the host announced at its
// start (a count of 1 to 99998: the 5-digit field cannot announce more),
// else the channel's ceiling (ListCeiling). A list that brings more stops
// at the bound with the status Cut and the rest unread: the records up to
// the bound are kept, and the session must end.
class TRowBudget {
 public:
  explicit TRowBudget(const THostChannel& Channel) : limit_(std::max<long long>(0, Channel.ListCeiling())) {}
  // The 5-character count of the list's start code.
  void Announce(std::string_view Count);
  // How many of Count further records may be kept (all when the list stays
  // within its bound).
  long long Take(long long Count);
  long long Rows() const { return rows_; }
  // The result of a list that brought more than its bound.
  THostReply Cut() const;

 private:
  long long limit_;
  long long rows_ = 0;
  bool announced_ = false;
};

// The status text of a list that stopped before its end (Cut or
// Cancelled): Kept rows of What were kept, and the session ends.
//   "List cancelled: 12 spool file entries kept. The session was ended."
//   "List cut at 1000000 spool file entries, the most a list may hold. The session was ended."
//   "List cut at 7 spool file entries, the number the host announced. The session was ended."
std::string ListStopText(const THostReply& Reply, long long Kept, std::string_view What);
// True for the two ends of a list that keep what was read (Cut, Cancelled).
bool ListStopped(const THostReply& Reply);

// The records of one block: each the block's record length, or the list's
// own record length where the block's is shorter.
using TBlockSink = std::function<void(const std::vector<std::string>& Records)>;
// The records of one block of a slot list: views of the block as it
// arrived, each the block's record length, valid only during the call (a
// sink keeps what it needs; nothing is copied for it).
using TRecordsSink = std::function<void(const std::vector<std::string_view>& Records)>;

// The key field of a list's records. A record carries its length and the
// fields sit at fixed positions: a record shorter than the list's own
// length reads with its missing fields as blanks, and only a record whose
// key field is blank (or missing) is left out, counted in Skipped, with a
// Notice that names it ("Skipped 1 record without a site number.").
struct TRecordKey {
  std::size_t From;       // 1-based
  std::size_t Width;
  std::string_view Name;  // "a site number"
};

// Object lists and archive lists: [start code + count] then blocks of code +
// L + N + M + N records of L + (M - N) x L filler, then the end code + total.
struct TPaddedListLayout {
  std::string_view StartCode;  // empty when the list has none
  TReplyCode BlockCode;
  TReplyCode EndCode;
  int DefaultLength;
  int DefaultCount;
  int DefaultSlots;
  TRecordKey Key;
};

// Spooled-file and job lists: start code + count, blocks of code + L + N +
// L x Slots characters, the end code + total. The spooled-file list answers
// each block with "Done      " before reading on (and before the block's
// records go to the sink, so that the host makes the next block meanwhile;
// a block cut short by the row budget is not answered).
struct TSlotListLayout {
  TReplyCode StartCode;
  TReplyCode BlockCode;
  TReplyCode EndCode;
  int Slots;
  int MinLength;
  bool Acknowledge;
  bool ErrorAfterBlocks;  // "SplListErr" may end the blocks
};

namespace layout {
inline constexpr TPaddedListLayout ObjectList{
    "ObjCount  ", reply::ListItem, reply::FObjCount, 302, 15, 15, {1, 10, "an object name"}};
inline constexpr TPaddedListLayout QuarnSites{"", reply::SiteList, reply::SiteCount, 65, 20, 20, {1, 5, "a site number"}};
inline constexpr TPaddedListLayout QuarnData{"", reply::DataList, reply::DataCount, 37, 40, 40, {1, 37, "a data name"}};
// The queue entries of a queue sublist (library/queue in positions 1-21).
inline constexpr TRecordKey QueueEntry{1, 21, "a queue name"};
inline constexpr std::size_t kQueueEntryLength = 21;
inline constexpr TSlotListLayout SplfList{reply::SplLstStrt, reply::SplMLstMsg, reply::SplFCount, 12, 143, true, true};
inline constexpr TSlotListLayout JobList{reply::JobCount, reply::JobMLstMsg, reply::JobCount, 70, 26, false, false};
}  // namespace layout

inline constexpr std::string_view kDoneWord = "Done      ";

// The list after its first code (read by the caller, who has dealt with the
// error codes of the request). Blocks go to Sink as they arrive; Total holds
// the end code's count.
THostReply ReadPaddedBlockList(THostChannel& Channel, const TPaddedListLayout& Layout, const std::string& FirstCode,
                               const TBlockSink& Sink);
THostReply ReadSlotBlockList(THostChannel& Channel, const TSlotListLayout& Layout, const std::string& FirstCode,
                             const TRecordsSink& Sink);

// Entry lists: (code + length + entry) repeated until the code "*EOF", whose
// 5-character count is read and dropped. An entry shorter than Length reads
// blank-padded to it; an entry without its Key is skipped (TRecordKey).
THostReply ReadEofEntryList(THostChannel& Channel, std::size_t Length, const TRecordKey& Key,
                            const std::function<void(std::string_view)>& Sink);
