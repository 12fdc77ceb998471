/*
 * Runs the host simulator's spool request handlers against a sample store and reads their output
 * back with the client's own request routines. TScriptedConversation stands in for a connection:
 * it gives a handler a fixed input and collects everything the handler writes. The fixture's Serve
 * then feeds that output to a TBufferChannel, from which the client routine reads as it would from
 * the host. Acknowledgements the client sends mid-conversation are appended to the input in
 * advance, so the handler sees the whole exchange in one pass. Each test gets a fresh folder of
 * sample data, loaded into a TSpoolStore whose handlers are mapped by word.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "foundation/host/HostRequests.h"
#include "foundation/host/QuarnRecords.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"

// The handlers' replies read back by the client's own request routines: the
// server side is run on a scripted connection, and what it wrote is fed to
// the client as the host's reply.

namespace {

using namespace hostsim;

// Serves its input in exact byte counts and never blocks: a Read that would run past the end
// returns false and consumes nothing, which is how a handler that asks for more than its request
// learns of it. Every Reply is appended to one output string, and the user is fixed when the
// conversation is built.
class TScriptedConversation : public TSimConversation {
 public:
  TScriptedConversation(std::string Input, std::string User) : in_(std::move(Input)), user_(std::move(User)) {}
  bool Read(std::size_t N, std::string& Out) override {
    // in_.size() - pos_ cannot underflow, because pos_ only advances by counts this check has
    // already passed.
    if (in_.size() - pos_ < N) return false;
    Out = in_.substr(pos_, N);
    pos_ += N;
    return true;
  }
  bool Reply(std::string_view Bytes) override {
    out_.append(Bytes);
    ++replies_;
    return true;
  }
  std::string UserID() const override { return user_; }
  const std::string& Output() const { return out_; }
  // True only when the handler has taken exactly the bytes it was given, neither fewer nor more.
  bool AllRead() const { return pos_ == in_.size(); }

 private:
  std::string in_, user_, out_;
  std::size_t pos_ = 0;
  int replies_ = 0;
};

class SpoolHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so each test's sample data and everything
    // written to it stay apart.
    folder =
        testenv::MakeDir("handlers-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ASSERT_TRUE(WriteSampleData(folder));
    store = std::make_unique<TSpoolStore>(folder);
    ASSERT_TRUE(store->Load());
    // Handlers are keyed by their 10-character word; a later entry with the same word would
    // replace an earlier one.
    for (TSpoolHandlerEntry& e : SpoolHandlers(*store)) handlers[e.Word] = e.Handler;
  }

  // Runs the handler of Request's word over Request (and any acknowledgements
  // the client will send), then hands its reply to the client in Channel.
  void Serve(const std::string& Request, TBufferChannel& Channel, const std::string& Acks = "",
             const std::string& User = "JSMITH") {
    // A request shorter than 10 characters is padded into a word with an empty body, since min
    // keeps substr from starting past the end.
    std::string word = PadText(Request.substr(0, 10), 10);
    ASSERT_TRUE(handlers.count(word)) << word;
    TScriptedConversation c(Request.substr(std::min<std::size_t>(10, Request.size())) + Acks, User);
    ASSERT_TRUE(handlers[word](c, word)) << word;
    // The test fails if the handler leaves any input unread, including acknowledgements it should
    // have consumed.
    EXPECT_TRUE(c.AllRead()) << word << ": the handler reads its request whole";
    Channel.Feed(c.Output());
  }

  std::string Key(const std::string& File, int Number, const std::string& Job, const std::string& User,
                  const std::string& JobNumber) {
    // NumberField(Number, 6) turns the spool number into a field 6 characters wide before the key
    // is made.
    return MakeSplfKey(File, NumberField(Number, 6), Job, User, JobNumber);
  }

  std::filesystem::path folder;
  std::unique_ptr<TSpoolStore> store;
  std::map<std::string, TSpoolHandler> handlers;
  TPollControl poll = TPollControl::Within(std::chrono::seconds(5));
};

TEST_F(SpoolHandlersTest, SpooledFileListsRoundTrip) {
  struct {
    TListKind Kind;
    std::string Value;
    std::size_t Count;
  } cases[] = {{TListKind::User, "*ALL", 0},
               {TListKind::Queue, "QUSRSYS/ACCOUNTS", 16},
               {TListKind::User, "NEWHIRE", 0},
               {TListKind::Job, "PAYROLL/JSMITH", 3}};
  for (const auto& c : cases) {
    std::string request = SplfListRequest(c.Kind, c.Value);
    std::size_t expected = store->SelectFiles(request).Entries.size();
    // A Count of zero leaves the list's size unchecked; the list is still round-tripped.
    if (c.Count) {
      EXPECT_EQ(expected, c.Count);
    }
    TBufferChannel ch;
    std::string acks;
    // The host sends entries in blocks of 12 and expects a Done after each one. (expected + 11) /
    // 12 rounds up, so 16 queue entries make 2 blocks and 2 acknowledgements, and 1000 files make
    // 84.
    for (std::size_t i = 0; i < (expected + 11) / 12; ++i) acks += "Done      ";
    Serve(request, ch, acks);
    std::vector<TSplfListEntry> got;
    THostReply r = RetrieveSplfList(
        ch, request, poll, [&](const std::vector<TSplfListEntry>& e) { got.insert(got.end(), e.begin(), e.end()); });
    ASSERT_TRUE(r.Ok()) << c.Value << ": " << r.Detail;
    EXPECT_EQ(r.Total, static_cast<long long>(expected));
    EXPECT_EQ(got.size(), expected);
    EXPECT_EQ(ch.Pending(), 0u);
    EXPECT_EQ(ch.Sent().size(), 1 + (expected + 11) / 12) << "the request and one Done per block";
  }
  // The host's refusal carries the message identifier.
  TBufferChannel ch;
  // Served with no acknowledgements at all, so the handler must finish its refusal without waiting
  // for any.
  std::string request = SplfListRequest(TListKind::Queue, "QGPL/NOQUEUE");
  Serve(request, ch);
  THostReply r = RetrieveSplfList(ch, request, poll, {});
  EXPECT_EQ(r.Status, THostStatus::HostError);
  EXPECT_EQ(r.MessageId, "CPF3357");
  EXPECT_EQ(ch.Pending(), 0u);
}

TEST_F(SpoolHandlersTest, GeneratedFilesAndPlannedListEndings) {
  // Generated BULK files are added to the sample ones, hence at least 1000 files in all.
  store->GenerateFiles(1000);
  EXPECT_GE(store->FileCount(), 1000u);
  const std::string request = SplfListRequest(TListKind::User, "BULK*");
  // 1000 files in 84 blocks; a planned empty block is acknowledged too.
  struct {
    const char* Name;
    // The plan for how the next list ends: its end code, the message identifier, and whether an
    // empty block comes before the end.
    TSpoolStore::TListPlan Plan;
    THostStatus Status;
    std::string Code;
    std::size_t Blocks;
  } cases[] = {
      {"normal", {}, THostStatus::Ok, "SplFCount ", 84},
      {"empty last block", {"SplFCount ", "", true}, THostStatus::Ok, "SplFCount ", 85},
      {"wrong end code", {"BadEnd", "", false}, THostStatus::BadReply, "BadEnd    ", 84},
      {"refused after the blocks", {"SplListErr", "CPF3303", false}, THostStatus::HostError, "SplListErr", 84},
  };
  for (const auto& c : cases) {
    // A plan applies to the next list only, as the normal ending after this loop shows.
    store->PlanNextList(c.Plan);
    TBufferChannel ch;
    std::string acks;
    // The planned empty block needs one more acknowledgement, 85 instead of 84.
    for (std::size_t i = 0; i < c.Blocks; ++i) acks += "Done      ";
    Serve(request, ch, acks);
    std::vector<TSplfListEntry> got;
    THostReply r = RetrieveSplfList(
        ch, request, poll, [&](const std::vector<TSplfListEntry>& e) { got.insert(got.end(), e.begin(), e.end()); });
    EXPECT_EQ(r.Status, c.Status) << c.Name << ": " << r.Detail;
    EXPECT_EQ(r.Code, c.Code) << c.Name;
    // All 1000 entries arrive whatever the ending, because the plan only changes what comes after
    // the blocks.
    EXPECT_EQ(got.size(), 1000u) << c.Name;
    EXPECT_EQ(ch.Sent().size(), 1 + c.Blocks) << c.Name;
    if (c.Status == THostStatus::HostError) {
      EXPECT_EQ(r.MessageId, "CPF3303");
    }
    if (c.Status == THostStatus::Ok) {
      EXPECT_EQ(r.Total, 1000);
    }
  }
  // The generated files: 20 users, 200 file names, every tenth "*AFPDS",
  // and selected by the other kinds too.
  const auto all = store->SelectFiles(request).Entries;
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_EQ(TrimBlanks(all[0].JobUser), "BULK01");
  EXPECT_EQ(TrimBlanks(all[0].FileName), "INV0000");
  EXPECT_EQ(TrimBlanks(all[0].DataStreamType), "*AFPDS");
  EXPECT_EQ(TrimBlanks(all[1].DataStreamType), "*SCS");
  // 1000 files spread over 20 users give 50 per user, as for BULK07; spread over 200 file names
  // they give 5 per name, as for INV0005.
  EXPECT_EQ(store->SelectFiles(SplfListRequest(TListKind::User, "BULK07")).Entries.size(), 50u);
  EXPECT_EQ(store->SelectFiles(SplfListRequest(TListKind::Queue, "QGPL/BULKQ")).Entries.size(), 1000u);
  EXPECT_EQ(store->SelectFiles(SplfListRequest(TListKind::FileName, "INV0005")).Entries.size(), 5u);
  // The list after a plan ends normally again.
  TBufferChannel ch;
  std::string acks;
  for (int i = 0; i < 84; ++i) acks += "Done      ";
  Serve(request, ch, acks);
  EXPECT_TRUE(RetrieveSplfList(ch, request, poll, {}).Ok());
}

TEST_F(SpoolHandlersTest, JobAndObjectListsRoundTrip) {
  TBufferChannel ch;
  std::string request = JobListRequest("*ALL");
  Serve(request, ch);
  std::vector<TJobListItem> jobs;
  THostReply r = RetrieveJobList(
      ch, request, poll, [&](const std::vector<TJobListItem>& j) { jobs.insert(jobs.end(), j.begin(), j.end()); });
  ASSERT_TRUE(r.Ok()) << r.Detail;
  ASSERT_GE(jobs.size(), 8u);
  EXPECT_EQ(jobs[0].Entry(), "PAYROLL/JSMITH/123456");

  for (std::string kind : {"Queue", "Table"}) {
    TBufferChannel c2;
    // Queues and tables are served and read by the same routines, differing only in the kind
    // passed.
    Serve(ObjListRequest(kind), c2);
    std::vector<TObjectListItem> items;
    r = RetrieveObjectList(
        c2, kind, poll, [&](const std::vector<TObjectListItem>& i) { items.insert(items.end(), i.begin(), i.end()); });
    ASSERT_TRUE(r.Ok()) << kind << ": " << r.Detail;
    EXPECT_EQ(r.Total, static_cast<long long>(items.size()));
    EXPECT_EQ(c2.Pending(), 0u);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(kind == "Queue" ? items[3].Entry() : items[0].Description,
              kind == "Queue" ? "QUSRSYS/ACCOUNTS" : "Greek EBCDIC 875 to Windows-1253");
  }
}

TEST_F(SpoolHandlersTest, SingleFileRequestsRoundTrip) {
  const std::string key = Key("PAYREG", 1, "PAYROLL", "JSMITH", "123456");
  {
    TBufferChannel ch;
    Serve(SplfKeyRequest("GetAttr", key), ch);
    std::string text;
    TSplfAttributes attr;
    ASSERT_TRUE(GetAttributes(ch, key, text, attr).Ok());
    EXPECT_EQ(attr.Field(TSplfAttrField::FileName), "PAYREG    ");
  }
  struct {
    std::string_view Word;
    THostStatus Status;
    std::string Code;
  } ops[] = {{kHoldWord, THostStatus::Ok, "SplfHeld  "},
             {kHoldWord, THostStatus::Refused, "HoldError "},
             {kReleaseWord, THostStatus::Ok, "SplfRlsd  "},
             {kDeleteWord, THostStatus::Ok, "SplfDltd  "},
             {kDeleteWord, THostStatus::HostError, "SplListErr"}};
  // The same key is served again and again, so each reply depends on what earlier calls did to the
  // file: a second hold is refused, and a second delete gets a host error.
  for (const auto& op : ops) {
    TBufferChannel ch;
    Serve(SplfKeyRequest(op.Word, key), ch);
    THostReply r = ManageSpoolFile(ch, op.Word, key);
    EXPECT_EQ(r.Status, op.Status) << op.Word;
    EXPECT_EQ(r.Code, op.Code);
    EXPECT_EQ(ch.Pending(), 0u);
  }
  const std::string other = Key("INVOICE", 1, "INVOICING", "MBROWN", "123460");
  // The same change is tried with a copy count of 4 and of x; only the numeric count succeeds.
  for (const std::string& params : {std::string("FILE(INVOICE) JOB(123460/MBROWN/INVOICING) SPLNBR(1) COPIES(4) "),
                                    std::string("FILE(INVOICE) JOB(123460/MBROWN/INVOICING) SPLNBR(1) COPIES(x) ")}) {
    TBufferChannel ch;
    Serve(*LengthPrefixedRequest("ChgSplA", params), ch);
    THostReply r = ChangeAttributes(ch, params);
    EXPECT_EQ(r.Ok(), params.find("(4)") != std::string::npos) << r.Code;
  }
}

TEST_F(SpoolHandlersTest, DownloadsRoundTrip) {
  auto dir = testenv::MakeDir("parts");
  int n = 0;
  auto makeFile = [&] { return (dir / ("p" + std::to_string(++n))).string(); };
  const std::string key = Key("GLDETAIL", 1, "MONTHEND", "ACCTG", "123480");
  TBufferChannel ch;
  // Every part after the first begins with a 128-byte header, which the joining below strips.
  Serve(DownloadRequest(key, dmText), ch);
  TDownloadParts parts;
  THostReply r = DownloadSpoolFile(ch, key, dmText, poll, makeFile, parts);
  ASSERT_TRUE(r.Ok()) << r.Detail;
  EXPECT_EQ(ch.Pending(), 0u);
  ASSERT_GE(parts.PartFiles.size(), 10u);
  // The parts joined as the viewer joins them give the data behind one header.
  std::string joined = testenv::ReadFile(parts.PartFiles[0]);
  for (std::size_t i = 1; i < parts.PartFiles.size(); ++i) joined += testenv::ReadFile(parts.PartFiles[i]).substr(128);
  // Once the first part's header is dropped as well, the joined data equals the store's data file.
  EXPECT_EQ(joined.substr(128), testenv::ReadFile(folder / "spool" / "000016.data"));
  EXPECT_EQ(parts.LastHeader.LinesPerPage, 66);

  const std::string image = Key("INVIMG", 9, "INVOICING", "MBROWN", "123460");
  TBufferChannel ch2;
  Serve(DownloadRequest(image, dmImage), ch2);
  r = DownloadSpoolFile(ch2, image, dmImage, poll, makeFile, parts);
  ASSERT_TRUE(r.Ok()) << r.Detail;
  // In image mode no headers are stripped: the parts simply concatenate to the stored image file.
  EXPECT_TRUE(parts.Image);
  std::string tiff;
  for (const std::string& f : parts.PartFiles) tiff += testenv::ReadFile(f);
  EXPECT_EQ(tiff, testenv::ReadFile(folder / "spool" / "000015.data"));

  TBufferChannel ch3;
  // The same image file requested as text is refused with the host's error code and message
  // identifier.
  Serve(DownloadRequest(image, dmText), ch3);
  r = DownloadSpoolFile(ch3, image, dmText, poll, makeFile, parts);
  EXPECT_EQ(r.Status, THostStatus::HostError);
  EXPECT_EQ(r.Code, "SPLFERR   ");
  EXPECT_EQ(r.MessageId, "CPF3482");
}

TEST_F(SpoolHandlersTest, SessionRequestsRoundTrip) {
  {
    TBufferChannel ch;
    // Security is looked up by the conversation's user: MBROWN gets a record, while GUEST is
    // refused.
    Serve("RTVSECURTY", ch, "", "MBROWN");
    TUserSecurityRecord rec;
    ASSERT_TRUE(RetrieveSecurity(ch, rec).Ok());
    EXPECT_EQ(rec.QueueSublist, "ACCOUNTS  ");
    TBufferChannel denied;
    Serve("RTVSECURTY", denied, "", "GUEST");
    THostReply r = RetrieveSecurity(denied, rec);
    EXPECT_EQ(r.Status, THostStatus::Refused);
    EXPECT_EQ(r.Code, "SECURITYER");
    EXPECT_EQ(denied.Pending(), 0u);
  }
  {
    TBufferChannel ch;
    Serve(RtvQEntryRequest("ACCOUNTS"), ch);
    std::vector<std::string> queues;
    ASSERT_TRUE(RetrieveQueueEntries(ch, "ACCOUNTS", queues).Ok());
    EXPECT_EQ(queues, (std::vector<std::string>{"QUSRSYS/ACCOUNTS", "QGPL/PRT02"}));
  }
  {
    TBufferChannel ch;
    Serve(RtvTableRequest("QUSRSYS/QTCPASC"), ch);
    std::string reply, table;
    ASSERT_TRUE(RetrieveTable(ch, "QUSRSYS/QTCPASC", reply, table).Ok());
    EXPECT_EQ(table.substr(2 * 0xF0, 2), "30");
    TBufferChannel missing;
    Serve(RtvTableRequest("QGPL/NONE"), missing);
    // A table that does not exist is refused rather than answered with a host error.
    EXPECT_EQ(RetrieveTable(missing, "QGPL/NONE", reply, table).Status, THostStatus::Refused);
  }
  {
    TBufferChannel ch;
    Serve("RTVQNSITES", ch);
    bool available = false;
    std::vector<TQuarnSite> sites;
    ASSERT_TRUE(RetrieveQuarnSites(ch, available, [&](const std::vector<TQuarnSite>& s) {
                  sites.insert(sites.end(), s.begin(), s.end());
                }).Ok());
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[2].Id, "00012");
    TBufferChannel data;
    Serve("RTVQNDATA ", data);
    std::vector<std::string> names;
    ASSERT_TRUE(RetrieveQuarnDataNames(data, available, [&](const std::vector<std::string>& d) {
                  names.insert(names.end(), d.begin(), d.end());
                }).Ok());
    EXPECT_EQ(names.size(), 5u);
  }
  {
    TBufferChannel ch;
    Serve("VerInfo   ", ch);
    TVersionInfo info;
    ASSERT_TRUE(RetrieveVersionInfo(ch, info).Ok());
    EXPECT_EQ(info.ServerVersion, "V5R1A");
    EXPECT_EQ(info.Modules.size(), 4u);
    TBufferChannel b, v;
    Serve("RTVBRAMWCK", b);
    Serve("RTVCURNTVR", v);
    bool installed = false;
    std::string version;
    EXPECT_TRUE(RetrieveBramwick(b, installed).Ok());
    EXPECT_TRUE(installed);
    EXPECT_TRUE(RetrieveCurrentVersion(v, version).Ok());
    EXPECT_EQ(version, "4.29 20060504");
  }
}

TEST(BlobRecordsTest, Framing) {
  // Records carry at most 4 bytes here, each behind a 10-character header: "abcdef" becomes
  // records of 4 and 2 bytes, and even empty input gives one header with nothing after it.
  EXPECT_EQ(BlobRecords("", 4), "000000000 ");
  EXPECT_EQ(BlobRecords("abcdef", 4), "000000041 abcd000000020 ef");
  EXPECT_EQ(HostErrorText("CPF3303").substr(0, 8), "CPF3303 ");
  EXPECT_EQ(HostErrorText("CPF3303").size(), 263u);
}

// The archive's submission: the handler reads header, value records and
// free lines by their counts, checks them and answers 522 characters.
TEST_F(SpoolHandlersTest, ArchiveSubmissionIsCheckedAndRecorded) {
  // Every case is built for the file name of the store's first attribute set.
  const TSplfAttributes attr = store->AllAttributes().at(0);
  const std::string name(TrimBlanks(attr.Field(TSplfAttrField::FileName)));
  struct {
    const char* Name;
    std::string Site, Ext;
    std::vector<TQuarnValue> Found;
    // Spoil edits the header or the value records after they are built, so that one case fails its
    // check.
    std::function<void(std::string&, std::vector<std::string>&)> Spoil;
    std::string Code, Text;
  } cases[] = {
      {"filed by the site's rule", "7", "pdf", {{"INVOICE NO", "100001"}}, {}, "QnDocNm",
       "\\\\QUARN\\IMPORT\\ACCOUNTS\\" + name + ".pdf"},
      {"any extension at site 1", "00001", "rtf", {}, {}, "QnDocNm", "\\\\QUARN\\IMPORT\\GENERAL\\" + name + ".rtf"},
      {"no rule for the extension", "00007", "rtf", {}, {}, "NoRule", ""},
      {"counts that are no numbers", "7", "pdf", {}, [](std::string& h, auto&) { h.replace(151, 5, "0001 "); },
       "BadCount", ""},
      {"fixed names out of order", "7", "pdf", {}, [](std::string&, auto& v) { std::swap(v[0], v[1]); },
       "BadFixed", ""},
      {"a date out of its form", "7", "pdf", {}, [](std::string&, auto& v) { v[7].replace(32, 10, "31.12.1999"); },
       "BadFixed", ""},
      {"values of no spooled file", "7", "pdf", {}, [](std::string&, auto& v) { v[2].replace(32, 8, "NOSUCHFL"); },
       "NoSplf", ""},
      {"a site the host does not list", "99", "pdf", {}, {}, "BadSite", ""},
      {"a data name of another site", "7", "pdf", {{"EMPLOYEE NUMBER", "7"}}, {}, "BadName", ""},
  };
  std::size_t recorded = 0;
  for (const auto& c : cases) {
    // The header carries the site, file name, extension, description, the count of extra found
    // values, and 2 for the two free lines appended below.
    TQuarnHeader h{c.Site, name, c.Ext, "description", c.Found.size(), 2};
    std::string header = QuarnHeaderRecord(h);
    std::vector<std::string> values;
    for (const TQuarnValue& v : QuarnFixedValues(attr)) values.push_back(QuarnValueRecord(v));
    for (const TQuarnValue& v : c.Found) values.push_back(QuarnValueRecord(v));
    if (c.Spoil) c.Spoil(header, values);
    std::string request = header;
    // With BadCount the header's counts are not numbers, so only the header is sent: the handler
    // cannot tell how much more to read, and anything more would be left unread.
    if (c.Code != "BadCount") {
      for (const std::string& v : values) request += v;
      request += QuarnFreeLine("ACME") + QuarnFreeLine("2024");
    }
    TBufferChannel ch;
    Serve(request, ch);
    std::string reply;
    // Every case, accepted or not, gets a reply of 522 characters with its code in the first 10.
    ASSERT_EQ(ch.Receive(reply, 522), 0) << c.Name;
    EXPECT_EQ(ch.Pending(), 0u) << c.Name;
    EXPECT_EQ(TrimBlanks(reply.substr(0, 10)), c.Code) << c.Name << ": " << reply.substr(10, 80);
    if (!c.Text.empty()) {
      EXPECT_EQ(TrimBlanks(reply.substr(10)), c.Text) << c.Name;
    }
    // Every case except BadCount is logged, rejected ones included; the log's size check below
    // relies on this.
    if (c.Code != "BadCount") ++recorded;
  }
  const std::vector<std::string> log = store->QuarnSubmissions();
  ASSERT_EQ(log.size(), recorded);
  // The first submission's log entry lists its found value followed by the two free lines.
  EXPECT_NE(log[0].find("VALUE INVOICE NO=100001\nWORD ACME\nWORD 2024\n"), std::string::npos) << log[0];
  EXPECT_NE(testenv::ReadFile(folder / "quarn" / "submissions.txt").find(log[0]), std::string::npos);

  // With the archive folder removed and the store reloaded, an otherwise valid submission gets
  // NoQuarn.
  std::filesystem::remove_all(folder / "quarn");
  ASSERT_TRUE(store->Load());
  TQuarnHeader h{"7", name, "pdf", "", 0, 0};
  std::string request = QuarnHeaderRecord(h);
  for (const TQuarnValue& v : QuarnFixedValues(attr)) request += QuarnValueRecord(v);
  TBufferChannel ch;
  Serve(request, ch);
  std::string reply;
  ASSERT_EQ(ch.Receive(reply, 522), 0);
  EXPECT_EQ(reply.substr(0, 10), "NoQuarn   ");
}

}  // namespace
