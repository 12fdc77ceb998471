#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "foundation/host/Orvadene1.h"
#include "foundation/forms/Sysname1.h"
#include "viewer-dialogs/Tables1.h"
#include "tests/viewer/ViewerTestSupport.h"

// The viewer's requests while the conversation is held by another exchange:
// a request started from the pump of a waiting one is refused unsent, and the
// session, its lists and the waiting exchange go on.

namespace {

using namespace viewertest;

class SessionGuardTest : public ViewerFixture {};

TEST_F(SessionGuardTest, ARequestStartedWhileAnotherWaitsIsRefusedAndTheSessionGoesOn) {
  TMain& m = Show();
  ASSERT_EQ(SignOn("JSMITH", "secret1"), 0);
  ASSERT_FALSE(m.QueueListLoaded);
  const int queueKind = m.FuncBox->findText("Queue");
  ASSERT_GE(queueKind, 0);

  // The table list waits for its reply, which the host holds; meanwhile
  // (as soon as the exchange is seen waiting) the user picks the queue
  // kind, whose list would be fetched at once, and then the reply comes.
  hostsim::TFault held;
  held.Word = "TableLst";
  held.Hold = true;
  held.Delay = std::chrono::minutes(1);
  sim->Sim->InjectFault(held);
  bool pickedWhileWaiting = false;
  QTimer pick;
  QObject::connect(&pick, &QTimer::timeout, [&] {
    if (!m.Comms->InExchange()) return;
    pick.stop();
    pickedWhileWaiting = true;
    m.FuncBox->setCurrentIndex(queueKind);
    sim->Sim->ReleaseHeld();
  });
  pick.start(10);
  WhenShown(m.Tables, [&] { m.Tables->okBtn->click(); });  // the dialog the list is for
  m.TranslationTables1Click();

  EXPECT_TRUE(pickedWhileWaiting);
  EXPECT_TRUE(m.Connected);
  EXPECT_TRUE(m.TableListLoaded);  // the waiting exchange went on untouched
  EXPECT_EQ(m.HostTableNames.size(), 3u);
  EXPECT_EQ(sim->Count("QueueLst"), 0);  // the refused request was never sent
  EXPECT_FALSE(m.QueueListLoaded);       // and is asked for again later
  EXPECT_EQ(m.Rights.Kinds.size(), 6u);

  // While the conversation is held, the other session commands leave it be.
  ASSERT_TRUE(m.Comms->BeginExchange());
  prompts.asked.clear();
  m.Checkforupdate1Click();
  EXPECT_TRUE(prompts.asked.empty());
  std::string kind, value;
  EXPECT_EQ(m.ConnecttoSys(kind, value), TOrvadene::kBusy);  // no logon dialog, no sign-off
  EXPECT_FALSE(m.SysName->isVisible());
  EXPECT_TRUE(m.Connected);
  EXPECT_EQ(m.Rights.Kinds.size(), 6u);
  m.Comms->EndExchange();
  EXPECT_EQ(sim->Count("EXIT"), 0);

  // Once free, the queue kind fetches its list.
  m.FuncBox->setCurrentIndex(0);
  m.FuncBox->setCurrentIndex(queueKind);
  EXPECT_TRUE(m.QueueListLoaded);
  EXPECT_EQ(sim->WaitCount("QueueLst", 1), 1);
  EXPECT_TRUE(m.Connected);
}

}  // namespace
