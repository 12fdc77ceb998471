// The monitor's About box: the host's versions come from the sign-on, and
// showing the box does not ask the host again.

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "foundation/forms/About1.h"
#include "foundation/VersionInfo.h"
#include "tests/monitor/MonitorFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WhenShown.h"

namespace {

using namespace monitortest;
using testenv::WhenShown;

class MonitorAboutTest : public MonitorFixture {};

TEST_F(MonitorAboutTest, ShowsTheVersionsTheSignOnFetched) {
  // The version the program sets at start.
  QCoreApplication::setApplicationVersion(kSuiteFileVersion);
  TMain& m = Make();
  ASSERT_TRUE(m.About1->isEnabled());
  m.CreateForms();
  // Not signed on yet: nothing is known of the host.
  WhenShown(m.AboutBox.get(), [&m] {
    TAboutBox& box = *m.AboutBox;
    EXPECT_EQ(box.AS400Version->text(), "Server Version: *UNKNOWN*");
    box.DetailsBtn->click();
    EXPECT_FALSE(box.AS400ListView->isVisible());
    box.OkBtn->click();
  });
  m.About1->trigger();

  ASSERT_EQ(SignOn(), 0);
  const int session = host->MonitorSession();
  ASSERT_GT(session, 0);
  ASSERT_EQ(SessionWords(session, 2), (std::vector<std::string>{"ChgPcName", "VerInfo"}));
  WhenShown(m.AboutBox.get(), [&m] {
    TAboutBox& box = *m.AboutBox;
    EXPECT_EQ(box.AS400Version->text(), "Server version: V5R1 Update: A");
    EXPECT_EQ(box.PCVersion->text(), "Client Version: 4.29 Build 31");
    box.DetailsBtn->click();
    EXPECT_TRUE(box.AS400ListView->isVisible());
    EXPECT_EQ(box.AS400ListView->topLevelItemCount(), 4);
    EXPECT_FALSE(testenv::SaveScreenshot(&box, "vellmon-about").isEmpty());
    box.OkBtn->click();
  });
  m.About1->trigger();
  const std::vector<std::string> words = SessionWords(session);
  EXPECT_EQ(std::count(words.begin(), words.end(), "VerInfo"), 1);
  EXPECT_TRUE(m.Connected);
}

}  // namespace

namespace {

// A version reply with a code of no module block ends the blocks, not the
// sign-on: the monitor is signed on, and the box knows no host modules.
TEST_F(MonitorAboutTest, AVersionReplyOfAnotherCodeDoesNotEndTheSignOn) {
  sim->Script("VerInfo   ", 10, "NoModules ", "VL_VELLMON");
  TMain& m = Make();
  ASSERT_EQ(SignOn(), 0);
  EXPECT_TRUE(m.Connected);
  EXPECT_TRUE(m.HostVersions.Modules.empty());
  const int session = host->MonitorSession();
  ASSERT_GT(session, 0);
  EXPECT_EQ(SessionWords(session, 2), (std::vector<std::string>{"ChgPcName", "VerInfo"}));
}

}  // namespace
