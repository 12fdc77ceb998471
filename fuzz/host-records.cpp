// Host records and replies against what they promise: every fixed-layout
// record reads back as written field by field, a decimal field reads as a
// plain model says, an attribute record's fields are the characters at
// their places; and each request of the conversation, answered by any
// bytes, ends without waiting (the peer has closed) and hands on only
// records of their layout.

#include <chrono>
#include <filesystem>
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

void CheckReply(unsigned Request, const std::string& Reply) {
  TBufferChannel channel;
  channel.Feed(Reply);
  channel.ClosePeer();
  // A clock that moves only when the poll sleeps.
  auto now = std::make_shared<TPollControl::Clock::time_point>();
  TPollControl poll;
  poll.Deadline = *now + std::chrono::minutes(1);
  poll.Now = [now] { return *now; };
  poll.Sleep = [now](std::chrono::milliseconds d) { *now += d; };
  THostReply reply;
  bool available = false;
  std::string text, table;
  switch (Request % 12) {
    case 0: {
      TUserSecurityRecord record;
      reply = RetrieveSecurity(channel, record);
      break;
    }
    case 1:
      reply = RetrieveQuarnSites(channel, available, [&](const std::vector<TQuarnSite>& Sites) {
        for (const TQuarnSite& s : Sites) Require(!s.Id.empty() && s.Id.size() <= 5, "a site has its number");
      });
      break;
    case 2:
      reply = RetrieveQuarnDataNames(channel, available, [&](const std::vector<std::string>& Names) {
        for (const std::string& n : Names) Require(!n.empty(), "a data name is not blank");
      });
      break;
    case 3: {
      std::vector<std::string> queues;
      reply = RetrieveQueueEntries(channel, "SUBLIST", queues);
      break;
    }
    case 4:
      reply = RetrieveTable(channel, "QSYS/Q037", text, table);
      if (reply.Ok()) Require(table.size() == 512, "a table is 512 hexadecimal digits");
      break;
    case 5:
      reply = RetrieveSplfList(channel, SplfListRequest(TListKind::User, "JSMITH"), poll,
                               [&](const std::vector<TSplfListEntry>& Entries) {
                                 for (const TSplfListEntry& e : Entries)
                                   Require(e.Format().size() == TSplfListEntry::kLength && e.FileName.size() == 10,
                                           "a list entry has its layout");
                               });
      break;
    case 6:
      reply = RetrieveJobList(channel, JobListRequest("*ALL"), poll,
                              [&](const std::vector<TJobListItem>& Jobs) {
                                for (const TJobListItem& j : Jobs)
                                  Require(j.Name.size() <= 10 && j.User.size() <= 10 && j.Number.size() <= 6,
                                          "a job has its layout");
                              });
      break;
    case 7:
      reply = RetrieveObjectList(channel, "QueueLst", poll,
                                 [&](const std::vector<TObjectListItem>& Objects) {
                                   for (const TObjectListItem& o : Objects)
                                     Require(o.Name.size() <= 10 && o.Library.size() <= 10, "an object has its layout");
                                 });
      break;
    case 8: {
      TSplfAttributes attr;
      reply = GetAttributes(channel, std::string(42, 'K'), text, attr);
      if (reply.Ok()) Require(text.size() >= TSplfAttributes::kLength, "an attribute reply is whole");
      break;
    }
    case 9: {
      TDownloadParts parts;
      int n = 0;
      reply = DownloadSpoolFile(channel, std::string(42, 'K'), 1, poll, [&] {
        return (FuzzFolder() / ("part" + std::to_string(n++))).string();
      }, parts);
      for (const std::string& part : parts.PartFiles) std::filesystem::remove(part);
      break;
    }
    case 10: {
      TVersionInfo info;
      reply = RetrieveVersionInfo(channel, info);
      break;
    }
    default:
      reply = ManageSpoolFile(channel, "SplfHold", std::string(42, 'K'));
      break;
  }
  Require(*now <= poll.Deadline + std::chrono::seconds(1), "a closed peer ends the wait");
  if (reply.Ok()) Require(!reply.SessionBroken(), "a good reply keeps the session");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzFolder();
  TFuzzInput in(Data, Size);
  const unsigned what = in.Byte();
  if (what < 64)
    CheckRecords(in.Rest());
  else
    CheckReply(what, in.Rest());
  return 0;
}
