/*
 * Tests the simulator's distribution command end to end. Each test writes sample data into a
 * folder of its own and loads it into a spool store. It then registers the spool handlers on a
 * simulator with one user, starts it on loopback and connects the client as that user. The command
 * is built from the first spool file listed for that user, so it names an existing file and job.
 * The tests then compare replies and the distribution log.
 */
#include "tools/hostsim/DistributionHandlers.h"

#include <gtest/gtest.h>

#include "foundation/host/HostRequests.h"
#include "foundation/host/OrvadeneChannel.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/SpoolStore.h"

// The distribution command against the simulator on loopback, sent by the
// client's own request routine.

namespace {

using namespace hostsim;

class DistributionHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the folder after the test gives each test fresh sample data.
    folder = testenv::MakeDir("zkvn-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ASSERT_TRUE(WriteSampleData(folder));
    store = std::make_unique<TSpoolStore>(folder);
    ASSERT_TRUE(store->Load());
    sim.AddUser("JSMITH", "pw");
    RegisterSpoolHandlers(sim, *store);
    ASSERT_TRUE(sim.Start());
    ASSERT_EQ(comms.Connect("127.0.0.1", sim.Port(), "VL_FSRV", "QZ_PCVLX4", "*SAME",
                            std::string(kDefaultServerVersion), "JSMITH", "pw"),
              0);
    const auto files = store->SelectFiles(PadText("SPLFLIST  JSMITH", 60)).Entries;
    ASSERT_FALSE(files.empty());
    const TSplfListEntry& e = files.front();
    // PCFILE('it''s') doubles a quote inside a quoted value, so the log check also shows that such
    // quoting reaches the log unchanged.
    command = "QZ_BRAMWCK/ZKVNSPLF FILE(" + std::string(TrimBlanks(e.FileName)) + ") JOB(" +
              std::string(TrimBlanks(e.JobNumber)) + "/" + std::string(TrimBlanks(e.JobUser)) + "/" +
              std::string(TrimBlanks(e.JobName)) + ") SPLNBR(" + e.FileNumber +
              ") FORMAT(*FILE) STARTPAGE(*ALL) PCFILE('it''s') PCPATH(*NONE) EMAILADDR(*NONE) EMGROUP(*NONE) "
              "INCLUDE(*NO) CRTUNIQ(*NO) RUNQUILL('*NONE') GTINFILE('*SPLF') GTOUTFILE('*NONE') ZIPFILE('*NONE') "
              "ZIPPWD(*NONE) ACTION(*NONE) USRDTAVAL(*NONE)";
  }
  std::string Log() const { return testenv::ReadFile(DistributionLogPath(*store)); }

  std::filesystem::path folder;
  std::unique_ptr<TSpoolStore> store;
  THostSim sim;
  TScriptedPrompts prompts{{}, mrOk};
  TOrvadene comms{&prompts};
  std::string command;
};

TEST_F(DistributionHandlersTest, AcceptedCommandsAreRecordedAndOthersRefused) {
  TOrvadeneChannel channel(comms);
  THostReply r = SendDistributionCommand(channel, command);
  ASSERT_TRUE(r.Ok()) << r.Code;
  // Each accepted command is kept in the log as one line.
  EXPECT_EQ(Log(), command + "\n");

  std::string unknown = command;
  // Replacing the first character of the file name with Z makes the command one that the handler
  // refuses with ZKVNERR.
  unknown.replace(unknown.find("FILE(") + 5, 1, "Z");
  r = SendDistributionCommand(channel, unknown);
  EXPECT_EQ(r.Status, THostStatus::Refused);
  EXPECT_EQ(r.Code, "ZKVNERR   ");
  // Dropping the last ')' leaves the command malformed; it is refused as well, and the log still
  // holds only the first command.
  r = SendDistributionCommand(channel, command.substr(0, command.size() - 1));
  EXPECT_EQ(r.Status, THostStatus::Refused);
  EXPECT_EQ(Log(), command + "\n");
  // The conversation goes on after a refusal.
  EXPECT_TRUE(SendDistributionCommand(channel, command).Ok());
}

TEST_F(DistributionHandlersTest, AHostWithoutTheProductRefuses) {
  // Appending Bramwick=no to host.txt and reloading the store makes the host lack the product, so
  // the command is refused and nothing is logged.
  testenv::WriteFile(folder / "host.txt", testenv::ReadFile(folder / "host.txt") + "Bramwick=no\n");
  ASSERT_TRUE(store->Load());
  TOrvadeneChannel channel(comms);
  const THostReply r = SendDistributionCommand(channel, command);
  EXPECT_EQ(r.Status, THostStatus::Refused);
  EXPECT_EQ(r.Code, "NoBramwick");
  EXPECT_EQ(Log(), "");
}

}  // namespace
