// The administration's requests over a real conversation with the
// simulator: the rights after the sign-on, the records and sublists, what
// the host refuses, the files it keeps, and what the viewer's server
// program then answers.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "foundation/host/HostRequests.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "tests/support/TestEnv.h"
#include "tests/users/UsersTestSupport.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/SpoolStore.h"
#include "tools/hostsim/UserHandlers.h"
#include "users/UserRequests.h"

using namespace std::chrono_literals;
using namespace vellusers;

namespace {

// Each test gets a fresh TSampleHost, whose constructor starts the simulator. The members are set
// up in declaration order, so host must stay declared first: folder is a reference into host, and
// store and sim are pointers taken from it.
class UserSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::ResetRegistry(); }

  // Signs User on to the simulator's loopback port with the sample password (a user not in the
  // sample data gets "wrong"). Program picks the server program that answers: the default one for
  // administration, or "VL_FSRV" for the viewer. A failed sign-on is reported through EXPECT_EQ,
  // but the object is still returned.
  std::unique_ptr<TOrvadene> Connect(const std::string& User, const std::string& Program = "VL_VELLUSR") {
    auto comms = std::make_unique<TOrvadene>();
    comms->TimeoutSeconds = 3;
    comms->SetImmediateWindow(50ms);
    EXPECT_EQ(comms->Connect("127.0.0.1", sim->Port(), Program, "QZ_PCVLX4", "*SAME",
                             std::string(hostsim::kDefaultServerVersion), User, userstest::SamplePassword(User)),
              0);
    return comms;
  }

  // A signed-on administration conversation whose rights have been read.
  std::unique_ptr<TOrvadene> Admin(const std::string& User, TAdminAnswer* Answer = nullptr,
                                   TAdminRights* Rights = nullptr) {
    // Rights are read straight after the sign-on. The channel here is local and ends at the return
    // while the conversation lives on, so each test builds its own TOrvadeneChannel over the
    // result.
    auto comms = Connect(User);
    TOrvadeneChannel ch(*comms);
    TAdminAnswer answer;
    TAdminRights rights;
    EXPECT_TRUE(ReadAdminRights(ch, answer, rights).Ok());
    if (Answer) *Answer = answer;
    if (Rights) *Rights = rights;
    return comms;
  }

  // Collects each entry that RetrieveUserList passes to the callback. The request is expected to
  // answer Ok even for a user who may not read, who simply gets no rows.
  std::vector<TUserListEntry> Users(THostChannel& Channel) {
    std::vector<TUserListEntry> out;
    EXPECT_TRUE(RetrieveUserList(Channel, [&](const TUserListEntry& e) { out.push_back(e); }).Ok());
    return out;
  }

  // The store as a new simulator would read it from the folder.
  std::unique_ptr<hostsim::TSpoolStore> Reloaded() {
    // A second store over the same folder, loaded from disk. Checks on it see what reached the
    // files, not the state held by store.
    auto again = std::make_unique<hostsim::TSpoolStore>(folder);
    EXPECT_TRUE(again->Load());
    return again;
  }

  userstest::TSampleHost host;
  const std::filesystem::path& folder = host.Folder;
  hostsim::TSpoolStore* store = host.Store.get();
  hostsim::THostSim* sim = host.Sim.get();
};

// For ACCTG, which is Allowed with no operations, the traced expectations are: no user rows,
// record read, add and delete all fail, ACCOUNTS gives 2 entries, and the queue list gives 6.
// MBROWN gets the same except 0 entries and a CPF2189 host error on the queues.
TEST_F(UserSessionTest, RightsAfterTheSignOnAndWhatTheyAllow) {
  struct {
    std::string User;
    TAdminAnswer Answer;
    std::string Operations;
    std::size_t Rows;
  } cases[] = {
      {"JSMITH", TAdminAnswer::Allowed, "Operations: Read Change Add Delete", 5},
      {"QSYSOPR", TAdminAnswer::Allowed, "Operations: Read Change", 5},
      {"ACCTG", TAdminAnswer::Allowed, "Operations: NONE", 0},
      {"MBROWN", TAdminAnswer::NotAuthorised, "Operations: NONE", 0},
  };
  for (const auto& c : cases) {
    TAdminAnswer answer;
    TAdminRights rights;
    auto comms = Admin(c.User, &answer, &rights);
    TOrvadeneChannel ch(*comms);
    EXPECT_EQ(answer, c.Answer) << c.User;
    EXPECT_EQ(OperationsText(rights), c.Operations) << c.User;
    // The host refuses what the rights do not grant, whatever is sent.
    EXPECT_EQ(Users(ch).size(), c.Rows) << c.User;
    // For users without Read, record is never filled. Their save below still fails, because none
    // of them has Add.
    TUserSecurityRecord record;
    EXPECT_EQ(RetrieveUserRecord(ch, 'U', "JSMITH", record).Ok(), rights.Read) << c.User;
    record.Name = "NEWONE";
    EXPECT_EQ(SaveUserRecord(ch, kUserAddWord, record).Ok(), rights.Add) << c.User;
    // A delete succeeds only when both Add and Delete are granted: without Add, NEWONE was never
    // created, so even a granted Delete finds nothing.
    EXPECT_EQ(DeleteUser(ch, 'U', "NEWONE").Ok(), rights.Add && rights.Delete) << c.User;
    std::vector<std::string> entries;
    // Reading sublist entries answers Ok for every user; only an Allowed answer brings entries
    // back.
    EXPECT_TRUE(RetrieveSublistEntries(ch, "ACCOUNTS", entries).Ok());
    EXPECT_EQ(entries.size(), answer == TAdminAnswer::Allowed ? 2u : 0u) << c.User;
    EXPECT_EQ(SaveSublist(ch, kListAddWord, "NEWLIST", "", {"QGPL/PRT01"}).Ok(), rights.Add) << c.User;
    EXPECT_EQ(DeleteSublist(ch, "NEWLIST").Ok(), rights.Add && rights.Delete) << c.User;
    std::vector<std::string> queues;
    THostReply q = RetrieveHostQueues(ch, TPollControl::Within(5s),
                                      [&](const TObjectListItem& i) { queues.push_back(i.Entry()); });
    if (answer == TAdminAnswer::Allowed) {
      EXPECT_TRUE(q.Ok()) << c.User;
      EXPECT_EQ(queues.size(), 6u);
    } else {
      EXPECT_EQ(q.Status, THostStatus::HostError);
      EXPECT_EQ(q.MessageId, "CPF2189");
    }
    // Each case ends its conversation, and the next iteration signs on anew.
    EXPECT_TRUE(SendExit(ch).Ok());
  }
}

TEST_F(UserSessionTest, RecordChangesAreKeptAndRefusalsChangeNothing) {
  auto comms = Admin("JSMITH");
  TOrvadeneChannel ch(*comms);
  TVersionInfo versions;
  ASSERT_TRUE(RetrieveVersionInfo(ch, versions).Ok());
  EXPECT_EQ(versions.Modules.size(), 4u);
  TUserSecurityRecord mbrown;
  ASSERT_TRUE(RetrieveUserRecord(ch, 'U', "MBROWN", mbrown).Ok());
  // The file's bytes before the refusals, compared again after them to show that no refused
  // request wrote anything.
  const std::string before = testenv::ReadFile(folder / "security.txt");

  // Three altered copies of MBROWN's record: an unknown name, a queue flag out of form, and a
  // lower-case name.
  TUserSecurityRecord missing = mbrown;
  missing.Name = "NOBODY";
  TUserSecurityRecord malformed = mbrown;
  malformed.Queue.Enabled = 'X';
  TUserSecurityRecord lower = mbrown;
  lower.Name = "mbrown";
  // Every lambda captures ch and the records by reference, so the requests run in table order on
  // the one conversation. These codes compare unpadded, unlike the sublist save codes further
  // down.
  struct {
    const char* Name;
    std::function<THostReply()> Request;
    std::string Code;
  } refusals[] = {
      {"add a taken name", [&] { return SaveUserRecord(ch, kUserAddWord, mbrown); }, "EXISTS"},
      {"add a group of a user's name", [&] {
         TUserSecurityRecord g = mbrown;
         g.Class = 'G';
         return SaveUserRecord(ch, kUserAddWord, g);
       }, "EXISTS"},
      {"update a missing record", [&] { return SaveUserRecord(ch, kUserUpdateWord, missing); }, "NOTFOUND"},
      {"delete a missing record", [&] { return DeleteUser(ch, 'U', "NOBODY"); }, "NOTFOUND"},
      {"delete the user as a group", [&] { return DeleteUser(ch, 'G', "MBROWN"); }, "NOTFOUND"},
      {"delete *DEFAULT", [&] { return DeleteUser(ch, 'U', "*DEFAULT"); }, "PROTECTED"},
      {"a flag out of form", [&] { return SaveUserRecord(ch, kUserUpdateWord, malformed); }, "INVALID"},
      {"a name in lower case", [&] { return SaveUserRecord(ch, kUserAddWord, lower); }, "INVALID"},
  };
  // Each refusal must come back as Refused with its code; a HostError or a broken session fails
  // the case.
  for (const auto& c : refusals) {
    THostReply r = c.Request();
    EXPECT_EQ(r.Status, THostStatus::Refused) << c.Name;
    EXPECT_EQ(r.Code, c.Code) << c.Name;
  }
  EXPECT_EQ(testenv::ReadFile(folder / "security.txt"), before);

  // Update, add and delete reach the file, whole.
  mbrown.Queue.Default = "QGPL/PRT02";
  // The update, add and delete below are checked against a reloaded store, so the folder must hold
  // each change whole: five records after one add and one delete.
  ASSERT_TRUE(SaveUserRecord(ch, kUserUpdateWord, mbrown).Ok());
  TUserSecurityRecord added = mbrown;
  added.Name = "NEWHIRE";
  ASSERT_TRUE(SaveUserRecord(ch, kUserAddWord, added).Ok());
  ASSERT_TRUE(DeleteUser(ch, 'G', "ACCTG").Ok());
  const auto again = Reloaded();
  EXPECT_EQ(again->SecurityRecord('U', "MBROWN"), mbrown.Format());
  EXPECT_EQ(again->SecurityRecord('U', "NEWHIRE"), added.Format());
  EXPECT_FALSE(again->SecurityRecord('G', "ACCTG"));
  EXPECT_EQ(again->SecurityRecords().size(), 5u);
  // No working file is left beside the data.
  for (const auto& e : std::filesystem::directory_iterator(folder))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  EXPECT_TRUE(SendExit(ch).Ok());
}

TEST_F(UserSessionTest, SublistsAreKeptAndTheViewerReceivesTheChanges) {
  auto comms = Admin("JSMITH");
  TOrvadeneChannel ch(*comms);
  bool exists = false;
  TSublistHeader header;
  // exists is set by each call: true for OFFICE, false for NEWLIST.
  ASSERT_TRUE(RetrieveSublistHeader(ch, "OFFICE", exists, header).Ok());
  EXPECT_TRUE(exists);
  EXPECT_EQ(TrimBlanks(header.Description), "Office printers");
  ASSERT_TRUE(RetrieveSublistHeader(ch, "NEWLIST", exists, header).Ok());
  EXPECT_FALSE(exists);

  // Sublist save replies carry the code padded to ten characters, while the delete reply compares
  // unpadded.
  EXPECT_EQ(SaveSublist(ch, kListAddWord, "OFFICE", "", {"QGPL/PRT01"}).Code, "EXISTS    ");
  EXPECT_EQ(SaveSublist(ch, kListUpdateWord, "NEWLIST", "", {"QGPL/PRT01"}).Code, "NOTFOUND  ");
  EXPECT_EQ(DeleteSublist(ch, "NEWLIST").Code, "NOTFOUND");
  // The conversation stays in step after each refusal.
  ASSERT_TRUE(SaveSublist(ch, kListAddWord, "labels", "Labels | shipping", {"qgpl/labels", "QGPL/PRT02"}).Ok());
  // After adding LABELS, updating ACCOUNTS and deleting OFFICE, two lists remain, LABELS second.
  // The name and entries come back upper-cased ("labels" becomes "LABELS", "qgpl/labels" becomes
  // "QGPL/LABELS"), while the description keeps its case and the '|'.
  ASSERT_TRUE(SaveSublist(ch, kListUpdateWord, "ACCOUNTS", "Accounts", {"QGPL/PRT01"}).Ok());
  ASSERT_TRUE(DeleteSublist(ch, "OFFICE").Ok());
  std::vector<TSublistHeader> lists;
  ASSERT_TRUE(RetrieveSublists(ch, [&](const TSublistHeader& h) { lists.push_back(h); }).Ok());
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(TrimBlanks(lists[1].Name), "LABELS");
  EXPECT_EQ(TrimBlanks(lists[1].Description), "Labels | shipping");

  // A new simulator reads the same from the folder.
  const auto again = Reloaded();
  ASSERT_EQ(again->Sublists().size(), 2u);
  EXPECT_EQ(again->Sublist("LABELS")->Description, "Labels | shipping");
  EXPECT_EQ(again->Sublist("LABELS")->Entries, (std::vector<std::string>{"QGPL/LABELS", "QGPL/PRT02"}));

  // MBROWN's record now names LABELS; the viewer's server program answers
  // with the new record and the sublist's queues.
  TUserSecurityRecord mbrown;
  ASSERT_TRUE(RetrieveUserRecord(ch, 'U', "MBROWN", mbrown).Ok());
  mbrown.QueueSublist = "LABELS";
  mbrown.Queue.Default = "QGPL/LABELS";
  ASSERT_TRUE(SaveUserRecord(ch, kUserUpdateWord, mbrown).Ok());
  // The administration conversation ends before the viewer's program signs on as MBROWN.
  EXPECT_TRUE(SendExit(ch).Ok());

  auto viewer = Connect("MBROWN", "VL_FSRV");
  TOrvadeneChannel vch(*viewer);
  TUserSecurityRecord seen;
  // The viewer's program answers with MBROWN's own record as just saved, then with the entries of
  // the sublist it names.
  ASSERT_TRUE(RetrieveSecurity(vch, seen).Ok());
  EXPECT_EQ(TrimBlanks(seen.QueueSublist), "LABELS");
  EXPECT_EQ(TrimBlanks(seen.Queue.Default), "QGPL/LABELS");
  std::vector<std::string> queues;
  ASSERT_TRUE(RetrieveQueueEntries(vch, seen.QueueSublist, queues).Ok());
  EXPECT_EQ(queues, (std::vector<std::string>{"QGPL/LABELS", "QGPL/PRT02"}));
  EXPECT_TRUE(SendExit(vch).Ok());
}

TEST_F(UserSessionTest, ARefusedSublistStillTakesItsEntriesAndAnEntryOutOfFormKeepsNothing) {
  // QSYSOPR holds Read and Change only, so the add is refused with the code padded to ten
  // characters.
  auto comms = Admin("QSYSOPR");  // may not add
  TOrvadeneChannel ch(*comms);
  THostReply r = SaveSublist(ch, kListAddWord, "NEWLIST", "", {"QGPL/PRT01", "QGPL/PRT02"});
  EXPECT_EQ(r.Code, "NOTAUTH   ");
  // The next request is read as a request: the entries did not stay behind.
  std::vector<TSublistHeader> lists;
  ASSERT_TRUE(RetrieveSublists(ch, [&](const TSublistHeader& h) { lists.push_back(h); }).Ok());
  EXPECT_EQ(lists.size(), 2u);
  // An update with an entry that is no queue name: the list stays as it was.
  ASSERT_TRUE(SaveSublist(ch, kListUpdateWord, "OFFICE", "Office", {"QGPL/PRT 1"}).Ok());
  EXPECT_EQ(store->Sublist("OFFICE")->Entries.size(), 3u);
  EXPECT_TRUE(SendExit(ch).Ok());
}

TEST_F(UserSessionTest, FaultsOnTheRightsAnswer) {
  hostsim::TFault fault;
  fault.Word = std::string(hostsim::kSignedOnWord);
  // The reply carrying the sign-on word is cut off, closing after 8, before the rights can be
  // read.
  fault.CloseAfter = 8;
  sim->InjectFault(fault);
  auto comms = Connect("JSMITH");
  TOrvadeneChannel ch(*comms);
  TAdminAnswer answer;
  TAdminRights rights;
  THostReply r = ReadAdminRights(ch, answer, rights);
  EXPECT_TRUE(r.SessionBroken());
  // A broken rights answer leaves every right false.
  EXPECT_FALSE(rights.Read || rights.Add || rights.Change || rights.Delete);
}

}  // namespace
