// The administration program's About box against the simulator: the host's
// versions and modules asked for when it is shown, and a reply that breaks
// off ending the session.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "foundation/forms/About1.h"
#include "tests/support/Screenshot.h"
#include "tests/users/UsersTestSupport.h"

namespace {

using namespace userstest;

class UsersAboutTest : public UsersFixture {};

TEST_F(UsersAboutTest, ShowsTheHostsModulesAndABrokenReplyEndsTheSession) {
  vellusers::TMain& m = ShowAs("JSMITH");
  ASSERT_TRUE(m.Connected);
  EXPECT_TRUE(m.HelpMenu->actions().contains(m.About1));
  EXPECT_EQ(m.About1->text(), "About...");
  WhenModal(m.AboutBox, [&m] {
    TAboutBox& box = *m.AboutBox;
    EXPECT_EQ(box.AS400Version->text(), "Server version: V5R1 Update: A");
    box.DetailsBtn->click();
    EXPECT_TRUE(box.AS400ListView->isVisible());
    EXPECT_EQ(box.AS400ListView->topLevelItemCount(), 4);
    EXPECT_EQ(box.AS400ListView->topLevelItem(3)->text(1), "");
    EXPECT_FALSE(testenv::SaveScreenshot(&box, "vellusers-about").isEmpty());
    box.OkBtn->click();
  });
  m.About1->trigger();
  EXPECT_EQ(WaitWords(2).back(), "VerInfo");
  EXPECT_TRUE(m.Connected);

  // The reply cut in its first block: the session ends, what came stays.
  hostsim::TFault cut;
  cut.Word = "VerInfo";
  cut.CloseAfter = 30;
  sim->InjectFault(cut);
  WhenModal(m.AboutBox, [&m] { m.AboutBox->OkBtn->click(); });
  m.About1->trigger();
  EXPECT_FALSE(m.Connected);
  EXPECT_EQ(m.StatusHint(), "Not connected to server");
  EXPECT_EQ(m.AboutBox->AS400Version->text(), "Server version: V5R1 Update: A");
  EXPECT_TRUE(m.ChangeSysMnu->isEnabled());
}

}  // namespace
