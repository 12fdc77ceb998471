// The request routines over a real conversation with the simulator serving
// the sample data: sign-on, lists, attributes, operations, downloads, the
// host's refusals and faults on the connection.

#include <gtest/gtest.h>

#include "foundation/host/HostRequests.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/SpoolStore.h"

using namespace std::chrono_literals;

namespace {

const std::string kVersion(hostsim::kDefaultServerVersion);

class SpoolSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    folder =
        testenv::MakeDir("session-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ASSERT_TRUE(hostsim::WriteSampleData(folder));
    store = std::make_unique<hostsim::TSpoolStore>(folder);
    ASSERT_TRUE(store->Load());
    sim = std::make_unique<hostsim::THostSim>();
    ASSERT_GT(sim->LoadUsers((folder / "users.txt").string()), 0);
    hostsim::RegisterSpoolHandlers(*sim, *store);
    ASSERT_TRUE(sim->Start());
  }

  // A signed-on viewer conversation of the user; polls wait briefly.
  std::unique_ptr<TOrvadene> SignOn(const std::string& User = "JSMITH", const std::string& Password = "secret1") {
    auto comms = std::make_unique<TOrvadene>();
    comms->TimeoutSeconds = 2;
    comms->SetImmediateWindow(50ms);
    EXPECT_EQ(comms->Connect("127.0.0.1", sim->Port(), "VL_FSRV", "QZ_PCVLX4", "*SAME", kVersion, User, Password), 0);
    return comms;
  }

  TPollControl Poll() {
    TPollControl p = TPollControl::Within(10s);
    p.Interval = 20ms;
    return p;
  }

  std::filesystem::path folder;
  std::unique_ptr<hostsim::TSpoolStore> store;
  std::unique_ptr<hostsim::THostSim> sim;  // stopped before the store goes
};

std::vector<TSplfListEntry> Collect(THostReply& Reply, TOrvadeneChannel& Channel, const std::string& Request,
                                    const TPollControl& Poll) {
  std::vector<TSplfListEntry> got;
  Reply = RetrieveSplfList(Channel, Request, Poll,
                           [&](const std::vector<TSplfListEntry>& e) { got.insert(got.end(), e.begin(), e.end()); });
  return got;
}

TEST_F(SpoolSessionTest, FullListThenAttributesOnTheSameConversation) {
  auto comms = SignOn();
  TOrvadeneChannel ch(*comms);
  THostReply r;
  std::vector<TSplfListEntry> all = Collect(r, ch, SplfListRequest(TListKind::User, "*all"), Poll());
  ASSERT_TRUE(r.Ok()) << r.Detail;
  ASSERT_GE(all.size(), 30u);
  EXPECT_EQ(r.Total, static_cast<long long>(all.size()));
  // Three blocks of twelve slots, each acknowledged: the host saw the acks.
  ASSERT_TRUE(sim->WaitUntil([](auto& s) { return !s.empty() && !s.back().Requests.empty(); }, 5s));
  const std::string received = sim->Sessions().back().Received;
  std::size_t dones = 0;
  for (std::size_t at = received.find("Done      "); at != std::string::npos; at = received.find("Done      ", at + 1))
    ++dones;
  EXPECT_EQ(dones, (all.size() + 11) / 12);

  // The attributes of a listed file, on the same conversation.
  const TSplfListEntry& payreg = all[0];
  std::string text;
  TSplfAttributes attr;
  r = GetAttributes(ch, payreg.Key(), text, attr);
  ASSERT_TRUE(r.Ok()) << r.Detail;
  EXPECT_EQ(text.size(), TSplfAttributes::kLength);
  EXPECT_EQ(attr.Field(TSplfAttrField::FileName), payreg.FileName);
  EXPECT_EQ(attr.Field(TSplfAttrField::JobNumber), "123456");
  EXPECT_EQ(attr.IntegerText(TSplfAttrField::TotalPages), "12");
  EXPECT_EQ(attr.CharactersPerInchText({','}), "10");
  EXPECT_EQ(attr.OpenDateIsoText().substr(0, 5), "2024-");
  EXPECT_EQ(SendExit(ch).Status, THostStatus::Ok);
}

TEST_F(SpoolSessionTest, RightsOperationsAndRefusals) {
  {
    auto comms = SignOn("MBROWN", "secret2");
    TOrvadeneChannel ch(*comms);
    TUserSecurityRecord rec;
    ASSERT_TRUE(RetrieveSecurity(ch, rec).Ok());
    EXPECT_EQ(rec.Name, "MBROWN    ");
    EXPECT_FALSE(TUserSecurityRecord::Granted(rec.Delete));
    std::vector<std::string> queues;
    ASSERT_TRUE(RetrieveQueueEntries(ch, rec.QueueSublist, queues).Ok());
    EXPECT_EQ(queues.front(), "QUSRSYS/ACCOUNTS");
  }
  auto guest = SignOn("GUEST", "guest");
  TOrvadeneChannel g(*guest);
  TUserSecurityRecord rec;
  THostReply r = RetrieveSecurity(g, rec);
  EXPECT_EQ(r.Status, THostStatus::Refused);
  EXPECT_EQ(r.Code, "SECURITYER");

  auto comms = SignOn();
  TOrvadeneChannel ch(*comms);
  const std::string key = MakeSplfKey("CHEQUES", "000002", "PAYROLL", "JSMITH", "123456");
  EXPECT_EQ(ManageSpoolFile(ch, kHoldWord, key).Code, "HoldError ");
  EXPECT_EQ(ManageSpoolFile(ch, kReleaseWord, key).Code, "SplfRlsd  ");
  r = ManageSpoolFile(ch, kDeleteWord, MakeSplfKey("NOSUCH", "000001", "PAYROLL", "JSMITH", "123456"));
  EXPECT_EQ(r.Status, THostStatus::HostError);
  EXPECT_EQ(r.MessageId, "CPF3303");
  ASSERT_TRUE(ChangeAttributes(ch, "FILE(CHEQUES) JOB(123456/JSMITH/PAYROLL) SPLNBR(2) COPIES(5) ").Ok());
  std::string text;
  TSplfAttributes attr;
  ASSERT_TRUE(GetAttributes(ch, key, text, attr).Ok());
  EXPECT_EQ(attr.Field(TSplfAttrField::Status), "*READY    ");
  EXPECT_EQ(attr.IntegerText(TSplfAttrField::TotalCopies), "5");

  THostReply list;
  Collect(list, ch, SplfListRequest(TListKind::Queue, "QGPL/NOWHERE"), Poll());
  EXPECT_EQ(list.Status, THostStatus::HostError);
  EXPECT_EQ(list.MessageId, "CPF3357");
  // Still in step after the refusals.
  std::vector<TSplfListEntry> forms = Collect(list, ch, SplfListRequest(TListKind::FormType, "cheque"), Poll());
  ASSERT_TRUE(list.Ok()) << list.Detail;
  EXPECT_EQ(forms.size(), 1u);
}

TEST_F(SpoolSessionTest, DownloadsInPartsOverTheConnection) {
  auto comms = SignOn("ACCTG", "ledger");
  TOrvadeneChannel ch(*comms);
  auto dir = testenv::MakeDir("session-parts");
  int n = 0;
  auto makeFile = [&] { return (dir / ("part" + std::to_string(++n))).string(); };
  const std::string key = MakeSplfKey("GLDETAIL", "000001", "MONTHEND", "ACCTG", "123480");
  TDownloadParts parts;
  THostReply r = DownloadSpoolFile(ch, key, dmText, Poll(), makeFile, parts);
  ASSERT_TRUE(r.Ok()) << r.Detail;
  ASSERT_GE(parts.PartFiles.size(), 10u);
  std::string joined = testenv::ReadFile(parts.PartFiles[0]);
  for (std::size_t i = 1; i < parts.PartFiles.size(); ++i) joined += testenv::ReadFile(parts.PartFiles[i]).substr(128);
  EXPECT_EQ(joined.substr(128), testenv::ReadFile(folder / "spool" / "000016.data"));

  const std::string image = MakeSplfKey("INVIMG", "000009", "INVOICING", "MBROWN", "123460");
  r = DownloadSpoolFile(ch, image, dmImage, Poll(), makeFile, parts);
  ASSERT_TRUE(r.Ok()) << r.Detail;
  EXPECT_TRUE(parts.Image);
  std::string tiff;
  for (const std::string& f : parts.PartFiles) tiff += testenv::ReadFile(f);
  EXPECT_EQ(tiff, testenv::ReadFile(folder / "spool" / "000015.data"));
}

TEST_F(SpoolSessionTest, FaultsOnTheListReply) {
  // A slow start code in small pieces: the poll waits and reads it whole.
  hostsim::TFault slow;
  slow.Word = "SPLFNLST";
  slow.Delay = 120ms;
  slow.PieceSize = 3;
  slow.PiecePause = 30ms;
  sim->InjectFault(slow);
  auto comms = SignOn();
  TOrvadeneChannel ch(*comms);
  THostReply r;
  std::vector<TSplfListEntry> files = Collect(r, ch, SplfListRequest(TListKind::FileName, "QSYSPRT"), Poll());
  ASSERT_TRUE(r.Ok()) << r.Detail;
  EXPECT_EQ(files.size(), 5u);

  // The host closes in the middle of the first block (the second piece of
  // the reply): the list fails at once and the session is over.
  hostsim::TFault whole;  // the start code comes as it is
  whole.Word = "SPLFLIST";
  sim->InjectFault(whole);
  hostsim::TFault close;
  close.Word = "SPLFLIST";
  close.CloseAfter = 500;
  sim->InjectFault(close);
  const auto start = std::chrono::steady_clock::now();
  Collect(r, ch, SplfListRequest(TListKind::User, "JSMITH"), Poll());
  EXPECT_EQ(r.Status, THostStatus::Transport) << r.Detail;
  EXPECT_TRUE(r.SessionBroken());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);

  // A host that never answers: the poll ends at its deadline.
  auto quiet = SignOn();
  TOrvadeneChannel q(*quiet);
  sim->Script("SPLUDLST", 60, "", "VL_FSRV");
  TPollControl poll = TPollControl::Within(300ms);
  poll.Interval = 20ms;
  Collect(r, q, SplfListRequest(TListKind::UserData, "X"), poll);
  EXPECT_EQ(r.Status, THostStatus::TimedOut);
}

TEST_F(SpoolSessionTest, RequestsStartedDuringAnExchangeAreRefusedWhileTheEventsRun) {
  // A conversation as a program holds it: its own one-second look, and
  // events run by the reply poll's pump.
  TOrvadene comms;
  comms.TimeoutSeconds = 5;
  ASSERT_EQ(comms.Connect("127.0.0.1", sim->Port(), "VL_FSRV", "QZ_PCVLX4", "*SAME", kVersion, "JSMITH", "secret1"),
            0);
  TOrvadeneChannel ch(comms);
  THostReply r;
  const std::string request = SplfListRequest(TListKind::User, "JSMITH");
  const std::vector<TSplfListEntry> expected = Collect(r, ch, request, TPollControl::Within(10s));
  ASSERT_TRUE(r.Ok()) << r.Detail;
  ASSERT_FALSE(expected.empty());

  // The host holds the reply; meanwhile an event starts other requests on
  // the same conversation and tries to close it, and once the events have
  // run a few times the reply comes.
  hostsim::TFault held;
  held.Word = "SPLFLIST";
  held.Hold = true;
  held.Delay = 60s;
  sim->InjectFault(held);
  TPollControl poll = TPollControl::Within(10s);
  int pumps = 0;
  std::vector<THostReply> refused;
  poll.Pump = [&] {
    if (++pumps == 4) sim->ReleaseHeld();
    if (pumps != 1) return;
    TOrvadeneChannel other(comms);
    bool installed = true;
    refused.push_back(RetrieveBramwick(other, installed));
    refused.push_back(SendExit(ch));
    comms.Disconnect();
  };
  const std::vector<TSplfListEntry> files = Collect(r, ch, request, poll);
  ASSERT_TRUE(r.Ok()) << r.Detail;
  ASSERT_EQ(files.size(), expected.size());
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].Key(), expected[i].Key());
  ASSERT_EQ(refused.size(), 2u);
  for (const THostReply& x : refused) {
    EXPECT_EQ(x.Status, THostStatus::Busy) << x.Detail;
    EXPECT_FALSE(x.SessionBroken());
  }
  EXPECT_TRUE(comms.Connected);
  // The events ran on while the reply was awaited.
  EXPECT_GE(pumps, 4);

  // Once the exchange is over the next request goes; the host never saw the
  // refused ones.
  bool installed = false;
  EXPECT_TRUE(RetrieveBramwick(ch, installed).Ok());
  ASSERT_TRUE(sim->WaitUntil([](auto& s) { return s.back().Requests.size() >= 3; }, 5s));
  std::vector<std::string> words;
  const auto sessions = sim->Sessions();
  for (const auto& req : sessions.back().Requests) words.push_back(req.Word);
  EXPECT_EQ(words, (std::vector<std::string>{"SPLFLIST  ", "SPLFLIST  ", "RTVBRAMWCK"}));
}

TEST_F(SpoolSessionTest, ShortListRecordsAreReadWithBlanksAndOnlyKeylessOnesSkipped) {
  auto entry = [](const std::string& text, int length) {
    return "QEntry    " + NumberField(length, 5) + PadText(text, static_cast<std::size_t>(length));
  };
  sim->Script("RTVQENTRY", 20,
              entry("QGPL/PRT01", 10) + entry("QUSRSYS/ACCOUNTS", 21) + entry("", 0) + "*EOF      00003", "VL_FSRV");
  // Site records of 30 characters instead of 65: the descriptions are cut,
  // and the second has no site number.
  sim->Script("RTVQNSITES", 10,
              "SiteList  000300000300003" + PadText("00001          North", 30) + PadText("", 30) +
                  PadText("00003          South wing of t", 30) + "SiteCount 00003",
              "VL_FSRV");
  auto comms = SignOn();
  TOrvadeneChannel ch(*comms);

  std::vector<std::string> queues;
  THostReply r = RetrieveQueueEntries(ch, "ACCOUNTS", queues);
  ASSERT_TRUE(r.Ok()) << r.Detail;
  EXPECT_EQ(queues, (std::vector<std::string>{"QGPL/PRT01", "QUSRSYS/ACCOUNTS"}));
  EXPECT_EQ(r.Notice, "Skipped 1 record without a queue name.");

  bool available = false;
  std::vector<TQuarnSite> sites;
  r = RetrieveQuarnSites(ch, available,
                         [&](const std::vector<TQuarnSite>& s) { sites.insert(sites.end(), s.begin(), s.end()); });
  ASSERT_TRUE(r.Ok()) << r.Detail;
  EXPECT_TRUE(available);
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0].Id, "00001");
  EXPECT_EQ(sites[0].Description, "North");
  EXPECT_EQ(sites[1].Id, "00003");
  EXPECT_EQ(sites[1].Description, "South wing of t");
  EXPECT_EQ(r.Skipped, 1);
  EXPECT_EQ(r.Notice, "Skipped 1 record without a site number.");
  // The conversation is in step: the next request is answered.
  TUserSecurityRecord rec;
  EXPECT_TRUE(RetrieveSecurity(ch, rec).Ok());
}

TEST_F(SpoolSessionTest, SampleCommandOfTheProgram) {
  auto dir = testenv::MakeDir("made-sample");
  std::string out;
  ASSERT_EQ(testenv::Run({HOSTSIM_PROGRAM, "--make-sample", dir.string()}, &out, true), 0) << out;
  hostsim::TSpoolStore made(dir);
  ASSERT_TRUE(made.Load());
  EXPECT_EQ(made.FileCount(), store->FileCount());
}

}  // namespace
