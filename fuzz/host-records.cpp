// Host records and replies against what they promise: every fixed-layout
// record reads back as written field by field, a decimal field reads as a
// plain model says, an attribute record's fields are the characters at
// their places.
//
// Each request of the conversation, answered by any bytes, ends without
// waiting (the peer has closed); run again with a list ceiling it hands on
// the same items up to the bound and stops there with Cut when the whole
// reply held more, and run again with a cancel after some receives it hands
// on the same items up to the cancel and ends Cancelled when a receive was
// cancelled, else the same as before.
//
// Lists a host writes by the protocol's rules (spooled files, jobs,
// objects, archive sites, queue entries, version modules), in blocks of any
// size, with counts announced or not, read back record for record: records
// without their key left out and counted, a list longer than its ceiling
// or announced count cut at the bound with the records before it kept.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/host/HostChannel.h"
#include "foundation/host/HostProtocol.h"
#include "foundation/host/HostRecords.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/SplfAttributes.h"
#include "fuzz/FuzzSupport.h"

namespace {

long long ModelDecimal(std::string_view Text, long long Default) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  bool negative = false;
  if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) {
    negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  if (Text.empty() || Text.size() > 18) return Default;
  long long v = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return Default;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

std::string Trim(std::string_view Text) {
  const std::size_t from = Text.find_first_not_of(' ');
  if (from == std::string_view::npos) return {};
  return std::string(Text.substr(from, Text.find_last_not_of(' ') - from + 1));
}

// Characters From..From+Width-1 (1-based), blank-padded.
std::string Field(const std::string& Record, std::size_t From, std::size_t Width) {
  std::string out = From - 1 < Record.size() ? Record.substr(From - 1, Width) : std::string();
  out.resize(Width, ' ');
  return out;
}

std::string Number5(long long Value) {
  std::string digits = std::to_string(Value);
  return std::string(5 - digits.size(), '0') + digits;
}

void CheckRecords(const std::string& Text) {
  if (auto e = TSplfListEntry::Parse(Text)) {
    Require(e->Format() == Text.substr(0, TSplfListEntry::kLength), "a list entry reads back as written");
    const auto key = SplitSplfKey(e->Key());
    Require(key && key->FileName == e->FileName && key->FileNumber == e->FileNumber && key->JobName == e->JobName &&
                key->JobUser == e->JobUser && key->JobNumber == e->JobNumber,
            "an entry's key holds its fields");
  } else {
    Require(Text.size() < TSplfListEntry::kLength, "a list entry of full length is read");
  }
  if (auto r = TUserSecurityRecord::Parse(Text))
    Require(r->Format() == Text.substr(0, TUserSecurityRecord::kLength), "a security record reads back as written");
  if (auto m = THostModuleRecord::Parse(Text))
    Require(m->Format() == Text.substr(0, THostModuleRecord::kLength), "a module record reads back as written");
  if (auto h = TSplfPartHeader::Parse(Text)) {
    Require(h->LinesPerPage > 0 && h->PageWidth > 0, "a part header's page has lines and columns");
    Require(h->PartSize == ModelDecimal(Text.substr(0, 9), 1000), "a part header's size");
    const auto again = TSplfPartHeader::Parse(h->Format());
    Require(again && again->PartSize == h->PartSize && again->LinesPerPage == h->LinesPerPage &&
                again->PageWidth == h->PageWidth,
            "a part header reads back as written");
  }
  for (std::size_t width : {5, 9, 20})
    Require(DecimalField(Text.substr(0, width), -7) == ModelDecimal(Text.substr(0, width), -7),
            "a decimal field: " + Text.substr(0, width));
  TSplfAttributes attr;
  if (ExtractAttributes(attr, Text) == 0 && Text.size() >= TSplfAttributes::kLength) {
    for (int f = 0; f <= static_cast<int>(TSplfAttrField::SizeMultiplier); ++f) {
      const TSplfAttrPlace p = SplfAttrPlace(static_cast<TSplfAttrField>(f));
      Require(attr.Field(static_cast<TSplfAttrField>(f)) == std::string_view(Text).substr(p.From - 1, p.Width),
              "an attribute is the text at its place");
    }
  }
}

// ---------------------------------------------------------------- one exchange

// The requests with a reply of their own.
enum TRequest : unsigned {
  rqSecurity, rqQuarnSites, rqQuarnData, rqQueueEntries, rqTable, rqSplfList, rqJobList, rqObjectList,
  rqAttributes, rqDownload, rqVersions, rqHold, rqCount
};

bool IsList(unsigned Request) {
  return Request == rqQuarnSites || Request == rqQuarnData || Request == rqQueueEntries || Request == rqSplfList ||
         Request == rqJobList || Request == rqObjectList;
}

// What one exchange gave: its result, the items in the order they were
// handed on (each as a text), and what the channel saw.
struct TOutcome {
  THostReply Reply;
  std::vector<std::string> Items;
  bool Cancelled = false;
  std::vector<std::string> Sent;
};

// Request over a channel fed Reply whose peer has closed after it, with a
// list ceiling (0: the channel's own) and a cancel after CancelAfter
// receives (-1: none).
TOutcome Exchange(unsigned Request, const std::string& Reply, long long Ceiling, int CancelAfter) {
  TBufferChannel channel;
  channel.Feed(Reply);
  channel.ClosePeer();
  if (Ceiling > 0) channel.SetListCeiling(Ceiling);
  channel.CancelAfter(CancelAfter);
  // A clock that moves only when the poll sleeps.
  auto now = std::make_shared<TPollControl::Clock::time_point>();
  TPollControl poll;
  poll.Deadline = *now + std::chrono::minutes(1);
  poll.Now = [now] { return *now; };
  poll.Sleep = [now](std::chrono::milliseconds d) { *now += d; };
  TOutcome out;
  auto& items = out.Items;
  bool available = false;
  std::string text, table;
  switch (Request) {
    case rqSecurity: {
      TUserSecurityRecord record;
      out.Reply = RetrieveSecurity(channel, record);
      if (out.Reply.Ok()) items.push_back(record.Format());
      break;
    }
    case rqQuarnSites:
      out.Reply = RetrieveQuarnSites(channel, available, [&](const std::vector<TQuarnSite>& Sites) {
        for (const TQuarnSite& s : Sites) items.push_back(s.Id + "|" + s.Description);
      });
      break;
    case rqQuarnData:
      out.Reply = RetrieveQuarnDataNames(channel, available, [&](const std::vector<std::string>& Names) {
        items.insert(items.end(), Names.begin(), Names.end());
      });
      break;
    case rqQueueEntries: {
      out.Reply = RetrieveQueueEntries(channel, "SUBLIST", items);
      break;
    }
    case rqTable:
      out.Reply = RetrieveTable(channel, "QSYS/Q037", text, table);
      if (out.Reply.Ok()) items.push_back(table);
      break;
    case rqSplfList:
      out.Reply = RetrieveSplfList(channel, SplfListRequest(TListKind::User, "JSMITH"), poll,
                                   [&](const std::vector<TSplfListEntry>& Entries) {
                                     for (const TSplfListEntry& e : Entries) items.push_back(e.Format());
                                   });
      break;
    case rqJobList:
      out.Reply = RetrieveJobList(channel, JobListRequest("*ALL"), poll, [&](const std::vector<TJobListItem>& Jobs) {
        for (const TJobListItem& j : Jobs) items.push_back(j.Entry());
      });
      break;
    case rqObjectList:
      out.Reply = RetrieveObjectList(channel, "Queue", poll, [&](const std::vector<TObjectListItem>& Objects) {
        for (const TObjectListItem& o : Objects) items.push_back(o.Entry() + "|" + o.Description);
      });
      break;
    case rqAttributes: {
      TSplfAttributes attr;
      out.Reply = GetAttributes(channel, std::string(42, 'K'), text, attr);
      if (out.Reply.Ok()) {
        Require(text.size() >= TSplfAttributes::kLength, "an attribute reply is whole");
        items.push_back(text);
      }
      break;
    }
    case rqDownload: {
      TDownloadParts parts;
      int n = 0;
      out.Reply = DownloadSpoolFile(channel, std::string(42, 'K'), 1, poll, [&] {
        return (FuzzFolder() / ("part" + std::to_string(n++))).string();
      }, parts);
      for (const std::string& part : parts.PartFiles) {
        if (out.Reply.Ok()) items.push_back(ReadFuzzFile(part));
        std::filesystem::remove(part);
      }
      break;
    }
    case rqVersions: {
      TVersionInfo info;
      out.Reply = RetrieveVersionInfo(channel, info);
      for (const THostModuleRecord& m : info.Modules) items.push_back(m.Format());
      break;
    }
    default:
      out.Reply = ManageSpoolFile(channel, "SplfHold", std::string(42, 'K'));
      break;
  }
  Require(*now <= poll.Deadline + std::chrono::seconds(1), "a closed peer ends the wait");
  out.Cancelled = channel.Cancelled();
  out.Sent = channel.Sent();
  return out;
}

bool PrefixOf(const std::vector<std::string>& A, const std::vector<std::string>& B) {
  return A.size() <= B.size() && std::equal(A.begin(), A.end(), B.begin());
}

bool Same(const TOutcome& A, const TOutcome& B) {
  return A.Reply.Status == B.Reply.Status && A.Reply.Code == B.Reply.Code && A.Reply.Total == B.Reply.Total &&
         A.Reply.Skipped == B.Reply.Skipped && A.Items == B.Items;
}

// How many rows an exchange that ended well brought.
long long Rows(unsigned Request, const TOutcome& O) {
  return Request == rqVersions ? static_cast<long long>(O.Items.size()) : O.Reply.Rows;
}

// The same request with a ceiling and with a cancel, against the run
// without either (Base).
void CheckBounds(unsigned Request, const std::string& Reply, const TOutcome& Base, long long Ceiling, int CancelAfter) {
  const bool bounded = IsList(Request) || Request == rqVersions;
  if (Base.Reply.Ok() && IsList(Request))
    Require(static_cast<long long>(Base.Items.size()) + Base.Reply.Skipped == Base.Reply.Rows,
            "a list hands on every row it counts, but those without their key");
  if (bounded) {
    const TOutcome cut = Exchange(Request, Reply, Ceiling, -1);
    Require(PrefixOf(cut.Items, Base.Items), "a list with a ceiling hands on what it would without, up to the bound");
    if (cut.Reply.Ok()) Require(Same(cut, Base), "a list within its ceiling is the list");
    if (Base.Reply.Ok()) {
      if (Rows(Request, Base) <= Ceiling) {
        Require(Same(cut, Base), "a list within its ceiling is the list");
      } else {
        Require(cut.Reply.Status == THostStatus::Cut, "a list past its ceiling is cut");
        Require(static_cast<long long>(cut.Items.size()) <= Ceiling, "a cut list keeps no more than its bound");
      }
    }
    if (cut.Reply.Status == THostStatus::Cut)
      Require(cut.Reply.SessionBroken() && cut.Reply.Rows <= Ceiling && cut.Reply.Limit <= Ceiling,
              "a cut list stops at its bound and ends the session");
  }
  const TOutcome stopped = Exchange(Request, Reply, 0, CancelAfter);
  Require(PrefixOf(stopped.Items, Base.Items), "a cancelled exchange hands on what it would have, up to the cancel");
  if (stopped.Cancelled) {
    Require(stopped.Reply.Status == THostStatus::Cancelled, "a cancelled receive ends the exchange cancelled");
  } else {
    Require(Same(stopped, Base), "an exchange that no cancel reached is the exchange");
  }
  Require((stopped.Reply.Status == THostStatus::Cancelled) == stopped.Cancelled, "only a cancel ends it cancelled");
}

void CheckReply(unsigned Request, TFuzzInput& In) {
  const long long ceiling = 1 + In.Number(40);
  const int cancelAfter = static_cast<int>(In.Number(60));
  const std::string reply = In.Rest();
  const TOutcome base = Exchange(Request, reply, 0, -1);
  std::string blanked = reply;
  std::replace(blanked.begin(), blanked.end(), '\0', ' ');
  if (Request == rqSplfList)
    for (const std::string& e : base.Items) Require(blanked.find(e) != std::string::npos, "an entry is a record sent");
  CheckBounds(Request, reply, base, ceiling, cancelAfter);
}

// ---------------------------------------------------------------- lists by the rules

// A list reply of Records (each Length characters) by the protocol's rules,
// as a host sends it, in blocks of the sizes Split gives (each 1 to
// Slots); Announce is the count of its start (-1: the number of records).
std::string WriteList(unsigned Request, const std::vector<std::string>& Records, const std::vector<std::size_t>& Split,
                      long long Announce, std::size_t Length, std::size_t Slots) {
  const long long count = Announce < 0 ? static_cast<long long>(Records.size()) : Announce;
  std::string out;
  auto blocks = [&](const std::function<std::string(std::size_t From, std::size_t N)>& Block) {
    std::size_t at = 0, k = 0;
    while (at < Records.size()) {
      const std::size_t n = std::min(Records.size() - at, std::clamp<std::size_t>(Split[k++ % Split.size()], 1, Slots));
      out += Block(at, n);
      at += n;
    }
  };
  auto data = [&](std::size_t From, std::size_t N, std::size_t Filler) {
    std::string d;
    for (std::size_t i = 0; i < N; ++i) d += Records[From + i];
    return d + std::string(Filler * Length, ' ');
  };
  switch (Request) {
    case rqSplfList:
    case rqJobList: {
      const bool splf = Request == rqSplfList;
      out = std::string(splf ? "SplLstStrt" : "JobCount  ") + Number5(count);
      blocks([&](std::size_t From, std::size_t N) {
        return std::string(splf ? "SplMLstMsg" : "JobMLstMsg") + Number5(static_cast<long long>(Length)) +
               Number5(static_cast<long long>(N)) + data(From, N, Slots - N);
      });
      out += std::string(splf ? "SplFCount " : "JobCount  ") + Number5(static_cast<long long>(Records.size()));
      break;
    }
    case rqObjectList:
    case rqQuarnSites: {
      const bool objects = Request == rqObjectList;
      if (objects) out = "ObjCount  " + Number5(count);
      blocks([&](std::size_t From, std::size_t N) {
        return std::string(objects ? "ListItem  " : "SiteList  ") + Number5(static_cast<long long>(Length)) +
               Number5(static_cast<long long>(N)) + Number5(static_cast<long long>(Slots)) + data(From, N, Slots - N);
      });
      out += std::string(objects ? "FObjCount " : "SiteCount ") + Number5(static_cast<long long>(Records.size()));
      break;
    }
    case rqQueueEntries:
      for (const std::string& r : Records) out += "QEntry    " + Number5(static_cast<long long>(r.size())) + r;
      out += "*EOF      " + Number5(static_cast<long long>(Records.size()));
      break;
    default:  // rqVersions
      blocks([&](std::size_t From, std::size_t N) {
        return "VersionInf     V5R1AV4R2 " + Number5(static_cast<long long>(Length)) +
               Number5(static_cast<long long>(N)) + data(From, N, 20 - N);
      });
      out += "ModCount  " + Number5(static_cast<long long>(Records.size()));
      break;
  }
  return out;
}

// The item the reader makes of a record that has its key.
std::string ItemOf(unsigned Request, const std::string& Record) {
  switch (Request) {
    case rqSplfList:
      return Record.substr(0, TSplfListEntry::kLength);
    case rqJobList:
      return Trim(Field(Record, 1, 10)) + "/" + Trim(Field(Record, 11, 10)) + "/" + Field(Record, 21, 6);
    case rqObjectList:
      return Trim(Field(Record, 11, 10)) + "/" + Trim(Field(Record, 1, 10)) + "|" + Trim(Field(Record, 41, 50));
    case rqQuarnSites:
      return Trim(Field(Record, 1, 5)) + "|" + Trim(Field(Record, 16, 50));
    case rqQueueEntries:
      return Trim(Field(Record, 1, 21));
    default:
      return Record.substr(0, THostModuleRecord::kLength);
  }
}

void CheckWrittenList(unsigned Kind, TFuzzInput& In) {
  // Request, record lengths to choose from, slots, key.
  struct TShape {
    unsigned Request;
    std::vector<std::size_t> Lengths;
    std::size_t Slots, KeyFrom, KeyWidth;
  };
  const TShape shapes[] = {
      {rqSplfList, {TSplfListEntry::kLength, 150}, 12, 0, 0},
      {rqJobList, {26, 40}, 70, 0, 0},
      {rqObjectList, {302, 45, 12}, 15, 1, 10},
      {rqQuarnSites, {65, 20, 3}, 20, 1, 5},
      {rqQueueEntries, {21, 30, 8}, 1, 1, 21},
      {rqVersions, {THostModuleRecord::kLength, 80}, 20, 0, 0},
  };
  const TShape& shape = shapes[Kind % (sizeof shapes / sizeof *shapes)];
  const long long ceiling = In.Number(40);  // 0: the channel's own
  const int cancelAfter = static_cast<int>(In.Number(255)) - 1;
  const unsigned announceChoice = In.Byte() % 4;  // 0 none (blanks), 1 exact, 2 fewer, 3 more
  const std::size_t length = shape.Lengths[In.Byte() % shape.Lengths.size()];
  std::vector<std::size_t> split;
  for (unsigned n = 1 + In.Number(3); n > 0; --n) split.push_back(In.Byte());
  // Records of a few letters and blanks, each its text at some place in
  // blanks: keys and fields blank now and then.
  std::vector<std::string> records;
  for (unsigned n = In.Number(40); n > 0; --n) {
    std::string r = In.TextOf("AB1 ", 12);
    r.resize(length, ' ');
    std::rotate(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(In.Number(static_cast<unsigned>(length - 1))),
                r.end());
    records.push_back(r);
  }
  const long long n = static_cast<long long>(records.size());
  long long announce = -1;
  bool announced = false;
  if (shape.Request == rqSplfList || shape.Request == rqJobList || shape.Request == rqObjectList) {
    announce = announceChoice == 0 ? 0 : announceChoice == 1 ? n : announceChoice == 2 ? n / 2 : n + 3;
    announced = announce >= 1;
  }
  std::string reply = WriteList(shape.Request, records, split, announce, length, shape.Slots);
  if (shape.Request == rqSplfList || shape.Request == rqJobList || shape.Request == rqObjectList) {
    // A count of 0 reads as no count: write it as blanks.
    if (announce == 0) reply.replace(10, 5, "     ");
  }

  // The bound: the count announced (1 or more, not past the ceiling), else
  // the ceiling.
  const long long ceilingUsed = ceiling > 0 ? ceiling : THostChannel::kDefaultListCeiling;
  const long long bound = announced && announce <= ceilingUsed ? announce : ceilingUsed;
  std::vector<std::string> expected;
  int skipped = 0;
  for (long long i = 0; i < std::min(n, bound); ++i) {
    const std::string& r = records[static_cast<std::size_t>(i)];
    if (shape.KeyWidth > 0 && Trim(Field(r, shape.KeyFrom, shape.KeyWidth)).empty())
      ++skipped;
    else
      expected.push_back(ItemOf(shape.Request, r));
  }
  const TOutcome got = Exchange(shape.Request, reply, ceiling, -1);
  Require(got.Items == expected, "a list reads back record for record");
  if (n > bound) {
    Require(got.Reply.Status == THostStatus::Cut && got.Reply.Rows == bound && got.Reply.Limit == bound &&
                got.Reply.LimitAnnounced == (announced && bound == announce),
            "a list past its bound is cut there");
  } else {
    Require(got.Reply.Ok(), "a list within its bound is read: " + got.Reply.Detail);
    if (shape.Request != rqVersions)
      Require(got.Reply.Rows == n && got.Reply.Skipped == skipped, "a list counts its rows and those skipped");
    if (shape.Request != rqVersions && shape.Request != rqQueueEntries)
      Require(got.Reply.Total == n, "a list ends with its total");
  }
  if (shape.Request == rqSplfList) {
    // Each block is answered "Done" once the whole of it is taken.
    std::size_t done = 0;
    for (const std::string& s : got.Sent) done += s == "Done      ";
    std::size_t blocks = 0;
    for (std::size_t at = 0, k = 0; at < records.size(); ++k) {
      at += std::min(records.size() - at, std::clamp<std::size_t>(split[k % split.size()], 1, 12));
      if (static_cast<long long>(at) <= bound) ++blocks;
    }
    Require(done == blocks, "every block taken whole is answered, and only those");
  }
  if (cancelAfter >= 0) {
    const TOutcome stopped = Exchange(shape.Request, reply, ceiling, cancelAfter);
    Require(PrefixOf(stopped.Items, got.Items), "a cancelled list hands on what it would have, up to the cancel");
    if (stopped.Cancelled)
      Require(stopped.Reply.Status == THostStatus::Cancelled, "a cancelled receive ends the list cancelled");
    else
      Require(Same(stopped, got), "a list that no cancel reached is the list");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzFolder();
  TFuzzInput in(Data, Size);
  const unsigned what = in.Byte();
  if (what < 64)
    CheckRecords(in.Rest());
  else if (what < 160)
    CheckReply(what % rqCount, in);
  else
    CheckWrittenList(what, in);
  return 0;
}
