/*
 * Tests an about box that shows the client, server and Pellar versions and, behind a details
 * toggle, lists of PC modules and host modules. The pure text helpers are checked first, without a
 * host. The fixture then starts the hostsim simulator over sample spool data, and SignOn opens a
 * TOrvadene session as QUSER and wraps it in a TOrvadeneChannel. A TTestOwner hands that channel
 * to TAboutBox and counts ErrorAndDisconnect calls, so a test can see whether a failed host reply
 * ended the session. SignOn must run before a box that should reach the host is built.
 */
#include "foundation/forms/About1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "foundation/host/OrvadeneChannel.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/VersionInfo.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/SpoolStore.h"

namespace {

// The simulator's own default server version, passed to Connect so the sign-on matches what the
// simulator expects.
const std::string kVersion(hostsim::kDefaultServerVersion);

TEST(AboutTest, HostFieldsReadAsTheHostMeantThem) {
  // The expected texts show the rules: a fifth character is shown as the update, a blank fifth
  // character drops the "Update:" part, and a two-character field keeps trailing blanks.
  EXPECT_EQ(AboutServerVersionText("V5R1A"), "Server version: V5R1 Update: A");
  EXPECT_EQ(AboutServerVersionText("V5R1 "), "Server version: V5R1");
  EXPECT_EQ(AboutServerVersionText("V5"), "Server version: V5  ");
  EXPECT_EQ(AboutPellarVersionText("V4R2"), "Pellar version: V4R2 ");
  struct Case {
    const char* field;
    const char* shown;
  } dates[] = {{"1040531123000", "2004/05/31 12:30:00"}, {"0040531123000", "1904/05/31 12:30:00"},
               {"             ", ""},                    {"104053112300", ""},
               {"10405311230001", ""},                   {"1O40531123000", ""}};
  for (const Case& c : dates) EXPECT_EQ(AboutHostDateTime(c.field), c.shown) << c.field;
  // Seven fields go in: program, library, source file, source library, source member and two
  // dates. Out come four cells: "library/program", the source, and both dates formatted. With the
  // source fields empty, the source cell is empty.
  const std::vector<std::string> noSource =
      AboutHostModuleCells({"VL_SPLAPI", "QZ_PCVLX4", "", "", "", "1031015100000", "1031015100500"});
  EXPECT_EQ(noSource, (std::vector<std::string>{"QZ_PCVLX4/VL_SPLAPI", "", "2003/10/15 10:00:00",
                                                "2003/10/15 10:05:00"}));
  // With a source, the cell reads "source library/source file(member)".
  EXPECT_EQ(AboutHostModuleCells({"VL_FSRV", "QZ_PCVLX4", "QRPGLESRC", "QZ_PCVLX4", "VL_FSRV", "", "x"})[1],
            "QZ_PCVLX4/QRPGLESRC(VL_FSRV)");
}

TEST(AboutTest, PcRowsNameTheProgramAndTheLibrariesItRunsOn) {
  QApplication::setApplicationVersion(kSuiteFileVersion);
  const std::vector<TPcModuleRow> rows = PcModuleRows();
  // One row for the running program, then one for each of the six libraries named below.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].Path, QCoreApplication::applicationFilePath().toStdString());
  EXPECT_EQ(rows[0].Version, "4.2.9 Build 31");
  const char* names[] = {"Qt Core", "Qt Widgets", "SQLite", "zlib", "libcurl", "libzip"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(rows[i + 1].Module, names[i]);
    // Each is installed here (scripts/install-deps): a file, a version, a
    // date.
    EXPECT_TRUE(std::filesystem::exists(rows[i + 1].Path)) << names[i];
    EXPECT_NE(rows[i + 1].Version, " ") << names[i];
    // 19 characters is the length of the "YYYY/MM/DD HH:MM:SS" form used elsewhere in this file.
    EXPECT_EQ(rows[i + 1].DateTime.size(), 19u) << names[i] << ": " << rows[i + 1].DateTime;
  }
  // The Qt Core row reports the version of the Qt library actually loaded.
  EXPECT_EQ(rows[1].Version, qVersion());
}

// An owner signed on to the simulator's sample host (or not at all).
class TTestOwner : public TAboutOwner {
 public:
  // This is false once ErrorAndDisconnect has reset comms, as well as before any sign-on.
  bool AboutConnected() const override { return comms && comms->Connected; }
  THostChannel* AboutChannel() override { return channel.get(); }
  void ErrorAndDisconnect() override {
    ++disconnects;
    // The channel was built over *comms, so it is dropped before the session it refers to.
    channel.reset();
    comms.reset();
  }
  std::unique_ptr<TOrvadene> comms;
  std::unique_ptr<TOrvadeneChannel> channel;
  int disconnects = 0;
};

class AboutGuiTest : public ::testing::Test {
 protected:
  // Sample data is written and loaded before the handlers are registered against the store, and
  // the simulator starts only after that. The window gets a fixed geometry so that the centred box
  // positions are predictable.
  void SetUp() override {
    QApplication::setApplicationVersion(kSuiteFileVersion);
    const auto folder = testenv::MakeDir("about-host");
    ASSERT_TRUE(hostsim::WriteSampleData(folder));
    store = std::make_unique<hostsim::TSpoolStore>(folder);
    ASSERT_TRUE(store->Load());
    sim.AddUser("QUSER", "pw");
    hostsim::RegisterSpoolHandlers(sim, *store);
    ASSERT_TRUE(sim.Start());
    window.setGeometry(100, 100, 900, 700);
  }
  void SignOn(const std::string& Program = "VL_FSRV") {
    owner.comms = std::make_unique<TOrvadene>(&prompts);
    // Connect returns 0 on success. Any earlier session held in comms is replaced.
    ASSERT_EQ(owner.comms->Connect("127.0.0.1", sim.Port(), Program, "QZ_PCVLX4", "*SAME", kVersion, "QUSER", "pw"),
              0);
    owner.channel = std::make_unique<TOrvadeneChannel>(*owner.comms);
  }
  // Reads every column of one top-level row, for whole-row comparisons.
  QStringList Row(QTreeWidget* View, int Index) {
    QStringList cells;
    for (int c = 0; c < View->columnCount(); ++c) cells << View->topLevelItem(Index)->text(c);
    return cells;
  }

  hostsim::THostSim sim;
  std::unique_ptr<hostsim::TSpoolStore> store;
  TScriptedPrompts prompts{{}, mrOk};
  TTestOwner owner;
  QMainWindow window;
};

TEST_F(AboutGuiTest, ShowingAsksTheHostAndDetailsShowBothLists) {
  SignOn();
  TAboutBox box(&owner, true, &window);
  // The box starts collapsed, and showing it does not resize it.
  EXPECT_EQ(box.size(), QSize(578, 220));
  box.show();
  EXPECT_EQ(box.size(), QSize(578, 220));
  EXPECT_TRUE(box.ModulesPanel->isHidden());
  EXPECT_EQ(box.DetailsBtn->text(), "Details >>");
  EXPECT_EQ(box.AS400Version->text(), "Server version: V5R1 Update: A");
  EXPECT_EQ(box.PellarVersion->text(), "Pellar version: V4R2 ");
  EXPECT_EQ(box.PCVersion->text(), "Client Version: 4.29 Build 31");
  // The buttons sit at fixed offsets from the right edge: 578 - 162 = 416 for OK and 578 - 86 =
  // 492 for Details.
  EXPECT_EQ(box.OkBtn->x(), 578 - 162);
  EXPECT_EQ(box.DetailsBtn->x(), 578 - 86);

  box.DetailsBtn->click();
  EXPECT_EQ(box.size(), QSize(581, 518));
  EXPECT_EQ(box.DetailsBtn->text(), "<< Details");
  // The expanded box is centred on the window: half of 581 x 518 is 290 x 259, with integer
  // division.
  EXPECT_EQ(box.pos(), window.geometry().center() - QPoint(290, 259));
  EXPECT_TRUE(box.PCListView->isVisible());
  ASSERT_TRUE(box.AS400ListView->isVisible());
  // The sample host has four modules. The first has a source member; the last has none, so its
  // source cell stays empty.
  ASSERT_EQ(box.AS400ListView->topLevelItemCount(), 4);
  EXPECT_EQ(Row(box.AS400ListView, 0),
            (QStringList{"QZ_PCVLX4/VL_FSRV", "QZ_PCVLX4/QRPGLESRC(VL_FSRV)", "2004/05/31 12:30:00",
                         "2004/05/31 12:35:00"}));
  EXPECT_EQ(Row(box.AS400ListView, 3),
            (QStringList{"QZ_PCVLX4/VL_SPLAPI", "", "2003/10/15 10:00:00", "2003/10/15 10:05:00"}));
  EXPECT_EQ(box.PCListView->topLevelItemCount(), 7);
  EXPECT_EQ(box.AS400ListView->headerItem()->text(1), "Source Member");
  EXPECT_GE(box.PCListView->columnWidth(1), 240);
  EXPECT_GE(box.AS400ListView->columnWidth(0), 150);
  EXPECT_EQ(box.OkBtn->x(), 581 - 162);
  testenv::SaveScreenshot(&box, "about");

  box.DetailsBtn->click();
  EXPECT_EQ(box.size(), QSize(578, 220));
  // Collapsing re-centres the box: half of 578 x 220 is 289 x 110.
  EXPECT_EQ(box.pos(), window.geometry().center() - QPoint(289, 110));
  EXPECT_TRUE(box.ModulesPanel->isHidden());
  box.OkBtn->click();
  EXPECT_FALSE(box.isVisible());
  // Closing with OK leaves the session open.
  EXPECT_EQ(owner.disconnects, 0);
  EXPECT_TRUE(owner.comms->Connected);
}

TEST_F(AboutGuiTest, NotConnectedKeepsTheHostUnknownAndItsListHidden) {
  TAboutBox box(&owner, true, &window);
  box.show();
  box.DetailsBtnClick();
  // When nothing is known, the texts use a capital "Version", unlike the known forms above.
  EXPECT_EQ(box.AS400Version->text(), "Server Version: *UNKNOWN*");
  EXPECT_EQ(box.PellarVersion->text(), "Pellar Version: *UNKNOWN*");
  EXPECT_TRUE(box.PCListView->isVisible());
  EXPECT_FALSE(box.AS400ListView->isVisible());
  // The simulator never saw a session, so showing the box opened none.
  EXPECT_TRUE(sim.Sessions().empty());
}

TEST_F(AboutGuiTest, ACutReplyEndsTheSessionAndKeepsWhatCame) {
  SignOn();
  hostsim::TFault cut;
  cut.Word = "VerInfo";
  cut.CloseAfter = 40;  // the versions, then nothing
  sim.InjectFault(cut);
  TAboutBox box(&owner, true, &window);
  box.show();
  // A reply cut short calls ErrorAndDisconnect once. The version text already received stays on
  // the box, and no host module rows are added.
  EXPECT_EQ(owner.disconnects, 1);
  EXPECT_EQ(box.AS400Version->text(), "Server version: V5R1 Update: A");
  EXPECT_EQ(box.AS400ListView->topLevelItemCount(), 0);
}

TEST_F(AboutGuiTest, TheMonitorShowsWhatItsSignOnFetched) {
  SignOn("VL_VELLMON");
  TVersionInfo info;
  ASSERT_TRUE(RetrieveVersionInfo(*owner.channel, info).Ok());
  // With false as the second argument, showing the box does not query the host, as the *UNKNOWN*
  // text below shows. The data comes only through ShowHostInfo.
  TAboutBox box(&owner, false, &window);
  box.show();
  EXPECT_EQ(box.AS400Version->text(), "Server Version: *UNKNOWN*");
  box.ShowHostInfo(info);
  EXPECT_EQ(box.AS400Version->text(), "Server version: V5R1 Update: A");
  EXPECT_EQ(box.AS400ListView->topLevelItemCount(), 4);
  // VerInfo is served on every server program.
  SignOn("VL_VELLUSR");
  EXPECT_TRUE(RetrieveVersionInfo(*owner.channel, info).Ok());
}

}  // namespace
