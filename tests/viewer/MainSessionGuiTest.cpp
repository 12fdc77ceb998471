#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostSystems.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/host/HostRequests.h"
#include "viewer/MainSettings.h"
#include "viewer/SpoolListModel.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "viewer-dialogs/Tables1.h"
#include "writers/TranslationTable.h"

// The viewer's host session against the simulator: signing on, the rights,
// the archive lists, the update offer, the queue sublist, the default
// translation table, switching systems and signing off.

namespace {

using namespace viewertest;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

class MainSessionTest : public ViewerFixture {
 protected:
  std::string TablePath() const { return main->BaseFolder + "Vellicor/Tables/Default.tbl"; }
  std::string Stored(const std::string& Key, const std::string& Name) {
    TRegistry reg;
    return ReadRegString(reg, HKEY_CURRENT_USER, Key, Name, "<none>");
  }
  static std::string SecurityReply(const std::string& Code, const std::string& Body) {
    return PadText(Code, 10) + NumberField(static_cast<long long>(Body.size()), 5) + Body;
  }
};

TEST_F(MainSessionTest, SignOnAsksInOrderShowsEachStepAndAppliesTheRights) {
  TMain& m = Show();
  EXPECT_FALSE(m.Checkforupdate1->isEnabled());
  EXPECT_FALSE(m.TranslationTables1->isEnabled());

  ASSERT_EQ(SignOn("jsmith", "secret1"), 0);
  EXPECT_TRUE(m.Connected);
  EXPECT_EQ(sim->WaitWords(6),
            (Strings{"RTVSECURTY", "RTVBRAMWCK", "RTVQNSITES", "RTVQNDATA", "RTVCURNTVR", "RtvTable"}));
  const auto session = sim->Sim->Sessions().back();
  EXPECT_EQ(session.UserID, "JSMITH");  // upper-cased
  EXPECT_EQ(session.ServerProgram, "VL_FSRV");
  EXPECT_EQ(session.Library, "QZ_PCVLX4");
  EXPECT_EQ(statusTexts, (Strings{"Contacting Host...", "Retrieving security information...",
                                  "Retrieving Bramwick information...", "Retrieving Quarn information...",
                                  "Retrieving default translation table..."}));
  EXPECT_EQ(m.StatusText(0), "Connected to: localhost");
  EXPECT_EQ(m.StatusHint(), "Connected to: localhost");
  EXPECT_EQ(m.StatusForm, nullptr);

  // JSMITH's rights: every kind, blanks granting change and delete.
  EXPECT_EQ(m.Rights.Kinds, (Strings{"User", "Queue", "FormType", "UserData", "FileName", "Job"}));
  EXPECT_TRUE(m.Rights.ChangeRight && m.Rights.DeleteRight && m.Rights.HoldRight && m.Rights.ReleaseRight);
  EXPECT_FALSE(m.Rights.ReadOnlyDocuments);
  EXPECT_EQ(m.Values.User.front(), "JSMITH");
  EXPECT_EQ(m.Values.Queue.front(), "QGPL/PRT01");
  EXPECT_TRUE(m.BramwickAvailable);
  EXPECT_TRUE(m.QuarnAvailable);
  EXPECT_EQ(m.QuarnSiteIds, (Strings{"00001", "00007", "00012"}));
  EXPECT_EQ(m.QuarnDataNames.size(), 5u);
  // The first list: the user's InitialList, "User" from the record, with the
  // first user value.
  EXPECT_EQ(Stored(kCommsKey, "InitialList"), "User");
  EXPECT_EQ(initialKind, "User");
  EXPECT_EQ(initialValue, "JSMITH");
  EXPECT_EQ(m.FuncBox->currentText(), "User");
  EXPECT_EQ(m.ChoiceBox->currentText(), "JSMITH");

  // The default table was written from the host's table.
  const std::string table = testenv::ReadFile(TablePath());
  EXPECT_EQ(table.substr(0, table.find('\r')), "QUSRSYS/QTCPASC Translation Table");
  TXlateTable xlate;
  EXPECT_EQ(ReadTranslationTable(TablePath(), xlate), TTableStatus::FromFile);
  EXPECT_EQ(xlate[0xC1 - 0x40], 'A');

  m.SetButtons(true);
  EXPECT_TRUE(m.Checkforupdate1->isEnabled());
  EXPECT_TRUE(m.TranslationTables1->isEnabled());
  EXPECT_TRUE(m.ChangeSysBtn->isEnabled());
  EXPECT_TRUE(m.Open1->isEnabled());
  testenv::SaveScreenshot(&m, "Main");

  // The table is fetched only while the file is missing.
  ASSERT_EQ(SignOn("JSMITH", "secret1"), 0);
  EXPECT_EQ(sim->Count("RtvTable"), 1);
  // Each sign-on makes the kind box anew.
  EXPECT_EQ(m.FuncBox->count(), 6);
}

TEST_F(MainSessionTest, SecurityAnswersOtherThanARecordEndTheSignOn) {
  TUserSecurityRecord record;
  record.Name = "JSMITH";
  struct {
    const char* Name;
    std::string Reply;
    std::string Status;
    std::string Box;  // empty: no message box of the viewer's own
  } cases[] = {
      {"not authorised", SecurityReply("SECURITYER", std::string(144, ' ')),
       "Not authorized to run Vellicor on: localhost", ""},
      {"invalid security", SecurityReply("SECURITYE1", std::string(144, ' ')),
       "Invalid security information on: localhost", "invalid or missing *DEFAULT"},
      {"unknown answer", SecurityReply("SECURITYXX", record.Format()), "Invalid security information on: localhost",
       "There has been a problem retrieving security information."},
      {"short record", SecurityReply("SECURITY", record.Format().substr(0, 120)),
       "Invalid security information on: localhost", "There has been a problem retrieving security information."},
  };
  TMain& m = Show();
  for (const auto& c : cases) {
    // A signed-on session first: the failed sign-on must clear its rights.
    ASSERT_EQ(SignOn("JSMITH", "secret1"), 0) << c.Name;
    ASSERT_TRUE(m.Rights.DeleteRight);
    prompts.asked.clear();
    sim->ScriptOnce("RTVSECURTY", 10, c.Reply);
    SignOn("JSMITH", "secret1");
    EXPECT_FALSE(m.Connected) << c.Name;
    EXPECT_EQ(m.StatusText(0), c.Status) << c.Name;
    if (!c.Box.empty()) {
      EXPECT_TRUE(Asked(c.Box)) << c.Name;
    }
    EXPECT_EQ(sim->WaitWords(1), (Strings{"RTVSECURTY"})) << c.Name;
    EXPECT_FALSE(m.Rights.DeleteRight) << c.Name;
    EXPECT_TRUE(m.Rights.Kinds.empty()) << c.Name;
    EXPECT_EQ(m.FuncBox->count(), 0) << c.Name;
    EXPECT_TRUE(m.QuarnSiteIds.empty()) << c.Name;
    EXPECT_EQ(m.StatusHint(), "Not connected to server") << c.Name;
  }
}

TEST_F(MainSessionTest, LevelCheckShowsTheNewerVersionAndEndsWithExit) {
  sim->Sim->SetServerVersion("HOSTSIM 4.30");
  TMain& m = Show();

  // The host offers nothing newer than this program (4.29.31).
  EXPECT_EQ(SignOn("JSMITH", "secret1"), 504);
  EXPECT_FALSE(m.Connected);
  EXPECT_TRUE(Asked("A Level check occured, but the version on your PC is newer"));
  ASSERT_TRUE(sim->WaitForEnd());
  EXPECT_EQ(sim->WaitWords(2), (Strings{"RTVCURNTVR", "EXIT"}));

  // A newer version: offered; Cancel fetches nothing and ends.
  prompts.asked.clear();
  sim->ScriptOnce("RTVCURNTVR", 10, "CURNTVR   " + PadText("4.30 20070101", 20));
  EXPECT_EQ(SignOn("JSMITH", "secret1"), 504);
  EXPECT_TRUE(Asked("Version 4.30 20070101 of Vellicor is available.\rPress OK to download it now, or Cancel and "
                    "download it later."));
  EXPECT_FALSE(Asked("A newer version of Vellicor is available."));
  ASSERT_TRUE(sim->WaitForEnd());
  EXPECT_EQ(sim->WaitWords(2), (Strings{"RTVCURNTVR", "EXIT"}));
  EXPECT_EQ(sim->Count("RTVPCINST"), 0);
  EXPECT_FALSE(m.Connected);
  EXPECT_EQ(m.StatusHint(), "Not connected to server");

  // OK: the installer is downloaded, then the conversation ends all the same
  // (the first answer is the level check's own notice).
  prompts = TScriptedPrompts({mrOk, mrOk}, mrIgnore);
  sim->ScriptOnce("RTVCURNTVR", 10, "CURNTVR   " + PadText("4.30 20070101", 20));
  EXPECT_EQ(SignOn("JSMITH", "secret1"), 504);
  ASSERT_TRUE(sim->WaitForEnd());
  EXPECT_EQ(sim->WaitWords(3), (Strings{"RTVCURNTVR", "RTVPCINST", "EXIT"}));
  EXPECT_TRUE(std::filesystem::exists(m.BaseFolder + "Vellicor/updates/vl31inst.exe"));
  EXPECT_FALSE(m.Connected);
}

// The update offer: the installer goes into the user's updates folder and
// the user is told where; it is never started. With the setting off only
// the notice shows; "Check for update" offers it all the same.
TEST_F(MainSessionTest, TheUpdateIsDownloadedToTheUsersFolderAndNeverStarted) {
  const fs::path marker = testenv::MakeDir("update") / "installer-ran";
  const std::string installer = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
  testenv::WriteFile(sim->Store->Folder() / "updates" / "vl31inst.exe", installer);
  TMain& m = Show();
  const std::string saved = m.BaseFolder + "Vellicor/updates/vl31inst.exe";
  prompts = TScriptedPrompts({mrOk}, mrIgnore);
  sim->ScriptOnce("RTVCURNTVR", 10, "CURNTVR   " + PadText("4.100", 20));
  ASSERT_EQ(SignOn("JSMITH", "secret1"), 0);
  EXPECT_TRUE(m.Connected);
  EXPECT_TRUE(Asked("Version 4.100 of Vellicor was downloaded to:\r" + saved + "\r\rIt has not been started."));
  EXPECT_EQ(testenv::ReadFile(saved), installer);
  EXPECT_EQ(fs::status(saved).permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
            fs::perms::none);
  EXPECT_EQ(sim->WaitCount("RTVPCINST", 1), 1);
  EXPECT_EQ(m.StatusText(0).rfind("Connected to: ", 0), 0u);  // the sign-on went on

  // The setting off: the notice, no question, nothing fetched.
  PutInteger(cfgkey::Comms, "DownloadUpdate", 0);
  prompts = TScriptedPrompts({mrOk}, mrIgnore);
  sim->ScriptOnce("RTVCURNTVR", 10, "CURNTVR   " + PadText("4.100", 20));
  ASSERT_EQ(SignOn("JSMITH", "secret1"), 0);
  EXPECT_TRUE(Asked("A newer version of Vellicor is available.\rVellicor will continue to run"));
  EXPECT_FALSE(Asked("Press OK to download it now"));
  EXPECT_EQ(sim->Count("RTVPCINST"), 1);

  // Asked for: offered whatever the setting says; an empty installer is
  // not kept.
  testenv::WriteFile(sim->Store->Folder() / "updates" / "vl31inst.exe", "");
  prompts = TScriptedPrompts({mrOk}, mrIgnore);
  sim->ScriptOnce("RTVCURNTVR", 10, "CURNTVR   " + PadText("5.0", 20));
  m.Checkforupdate1Click();
  EXPECT_EQ(sim->WaitCount("RTVPCINST", 2), 2);
  EXPECT_TRUE(Asked("Version 5.0 of Vellicor could not be downloaded: the host sent an empty installer."));
  EXPECT_FALSE(fs::exists(saved));
  EXPECT_TRUE(m.Connected);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(MainSessionTest, NewerVersionWithoutLevelCheckIsShownAndTheSessionGoesOn) {
  TMain& m = Show();
  sim->ScriptOnce("RTVCURNTVR", 10, "CURNTVR   " + PadText("4.100", 20));
  ASSERT_EQ(SignOn("JSMITH", "secret1"), 0);
  EXPECT_TRUE(m.Connected);
  // Offered, Cancel: the notice, and the session goes on.
  EXPECT_TRUE(Asked("Version 4.100 of Vellicor is available.\rPress OK to download it now"));
  EXPECT_TRUE(Asked("A newer version of Vellicor is available.\rVellicor will continue to run"));

  // Check for update: the same comparison, on demand.
  prompts.asked.clear();
  m.Checkforupdate1Click();
  EXPECT_TRUE(Asked("No updates are available for Vellicor."));
  sim->ScriptOnce("RTVCURNTVR", 10, "CURNTVR   " + PadText("5.0", 20));
  m.Checkforupdate1Click();
  EXPECT_TRUE(Asked("Version 5.0 of Vellicor is available.\rPress OK to download it now"));
  EXPECT_EQ(sim->Count("RTVPCINST"), 0);
}

TEST_F(MainSessionTest, WrongPasswordAndCancelledLogon) {
  TMain& m = Show();
  EXPECT_EQ(SignOn("JSMITH", "wrong"), 1007);
  EXPECT_FALSE(m.Connected);
  EXPECT_EQ(m.StatusText(0), "Error connecting: 1007");
  EXPECT_TRUE(sim->Words().empty());

  const auto sessions = sim->Sim->Sessions().size();
  EXPECT_EQ(SignOn("JSMITH", "secret1", "", false), 999);
  EXPECT_EQ(sim->Sim->Sessions().size(), sessions);  // nothing was sent
}

TEST_F(MainSessionTest, AHostThatStopsAnsweringEndsTheSessionWithinTheDeadline) {
  PutMachineInteger(kPellarGeneralKey, "AS400Timeout", 1);
  TMain& m = Show();
  hostsim::TFault stall;
  stall.Word = "RTVSECURTY";
  stall.Hold = true;  // never let go
  stall.Delay = std::chrono::seconds(60);
  sim->Sim->InjectFault(stall);

  // While the window waits it keeps handling events, refuses to close and
  // has its actions off.
  int ticks = 0;
  bool closedWhileWaiting = false, actionsOffWhileWaiting = false;
  QTimer probe;
  probe.setInterval(100);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!m.InExchange()) return;
    ++ticks;
    if (m.close() || !m.isVisible()) closedWhileWaiting = true;
    actionsOffWhileWaiting = !m.ConnecttoSystem1->isEnabled() && !m.Configuration1->isEnabled();
  });
  probe.start();
  QElapsedTimer timer;
  timer.start();
  AnswerLogon("JSMITH", "secret1");
  m.ChangeSysBtnClick();
  probe.stop();
  sim->Sim->ReleaseHeld();
  EXPECT_LT(timer.elapsed(), 10000);
  EXPECT_GE(ticks, 3);
  EXPECT_FALSE(closedWhileWaiting);
  EXPECT_TRUE(actionsOffWhileWaiting);
  EXPECT_FALSE(m.Connected);
  EXPECT_EQ(m.StatusText(0), "Invalid security information on: localhost");
  EXPECT_TRUE(m.isVisible());
  EXPECT_TRUE(m.ConnecttoSystem1->isEnabled());
  EXPECT_TRUE(m.Configuration1->isEnabled());
}

TEST_F(MainSessionTest, SwitchingSystemsClearsWhatThePreviousSystemListed) {
  TSim second("second");
  second.Sim->Script("RTVQNSITES", 10, "NoQuarn   ", "VL_FSRV");
  second.Sim->Script("RTVQNDATA", 10, "NoQuarn   ", "VL_FSRV");
  TRegistry reg;
  ASSERT_EQ(WriteHostSystems(reg, {{"localhost", std::to_string(sim->Port())},
                                   {"127.0.0.1", std::to_string(second.Port())}}),
            0);
  TMain& m = Show();

  // MBROWN: a queue sublist, fixed users, read-only documents.
  ASSERT_EQ(SignOn("MBROWN", "secret2"), 0);
  EXPECT_EQ(sim->WaitWords(7), (Strings{"RTVSECURTY", "RTVBRAMWCK", "RTVQNSITES", "RTVQNDATA", "RTVCURNTVR",
                                   "RTVQENTRY", "RtvTable"}));
  EXPECT_EQ(m.Values.Queue, (Strings{"QUSRSYS/ACCOUNTS", "QGPL/PRT02"}));
  EXPECT_TRUE(m.QueueListLoaded);
  EXPECT_EQ(m.LoadQsListWhen, 3);
  EXPECT_EQ(Stored(kCommsKey, "LoadQsListWhen"), "<none>");  // the user's setting is not rewritten
  EXPECT_EQ(m.Values.User, (Strings{"MBROWN"}));
  EXPECT_TRUE(m.Rights.ReadOnlyDocuments);
  EXPECT_EQ(m.Rights.MaySwitchSystems, "N");
  m.SetButtons(true);
  EXPECT_FALSE(m.ChangeSysBtn->isEnabled());
  EXPECT_EQ(initialKind, "Queue");
  EXPECT_EQ(m.FuncBox->currentText(), "Queue");
  EXPECT_EQ(m.ChoiceBox->currentText(), "QUSRSYS/ACCOUNTS");

  // JSMITH on the second system: the first one is signed off once, and its
  // sublist, fixed values, archive lists and rights are gone.
  ASSERT_EQ(SignOn("JSMITH", "secret1", "127.0.0.1"), 0);
  ASSERT_TRUE(sim->WaitForEnd(0));
  EXPECT_EQ(sim->Count("EXIT"), 1);
  EXPECT_EQ(second.WaitWords(5), (Strings{"RTVSECURTY", "RTVBRAMWCK", "RTVQNSITES", "RTVQNDATA", "RTVCURNTVR"}));
  EXPECT_EQ(m.Comms->HostPort, second.Port());
  EXPECT_EQ(m.StatusText(0), "Connected to: 127.0.0.1");
  EXPECT_EQ(m.Values.Queue, (Strings{"QGPL/PRT01"}));
  EXPECT_EQ(m.Values.QueueDescriptions.size(), 1u);
  EXPECT_EQ(m.Values.User, (Strings{"JSMITH"}));
  EXPECT_FALSE(m.QueueListLoaded);
  EXPECT_EQ(m.LoadQsListWhen, 1);
  EXPECT_TRUE(m.QuarnSiteIds.empty());
  EXPECT_TRUE(m.QuarnDataNames.empty());
  EXPECT_FALSE(m.QuarnAvailable);
  EXPECT_FALSE(m.Rights.ReadOnlyDocuments);
  EXPECT_EQ(m.Rights.MaySwitchSystems, "Y");
  EXPECT_EQ(m.FuncBox->count(), 6);
}

// The queue list shown first after a sign-on comes from the history of
// whoever used the viewer here last: a restricted user never gets another
// user's queue listed, and the value box shows the queue that is listed.
TEST_F(MainSessionTest, FirstQueueListedIsOneTheSignedOnUserMayList) {
  // JSMITH lists QGPL/PRT01 and closes the viewer: the history holds it.
  {
    TMain& m = Show();
    ASSERT_EQ(SignOn("JSMITH", "secret1"), 0);
    m.FuncBox->setCurrentText("Queue");
    m.ChoiceBox->setEditText("QGPL/PRT01");
    m.GoBtnClick();
    ASSERT_GT(m.SpoolModel->rowCount(), 0);
    main->close();
    main.reset();
  }
  {
    TRegistry reg;
    ASSERT_EQ(ReadHistory(reg, kQueueHistory, 1), (Strings{"QGPL/PRT01"}));
  }
  auto lastListRequest = [this] {
    std::string bytes;
    for (const auto& session : sim->Sim->Sessions())
      for (const auto& r : session.Requests)
        if (TrimBlanks(r.Word) == ListRequestWord(TListKind::Queue)) bytes = r.Bytes;
    return bytes;
  };

  struct {
    const char* Name;
    int Mode;             // LoadQsListWhen
    const char* History;  // LastQNames\Previous0
    const char* User;
    const char* Password;
    const char* Listed;  // the queue listed and shown
  } cases[] = {
      // MBROWN's sublist holds QUSRSYS/ACCOUNTS and QGPL/PRT02 only.
      {"another user's queue", 1, "QGPL/PRT01", "MBROWN", "secret2", "QUSRSYS/ACCOUNTS"},
      {"another user's queue, history offered", 2, "QGPL/PRT01", "MBROWN", "secret2", "QUSRSYS/ACCOUNTS"},
      {"a queue of the sublist", 1, "QGPL/PRT02", "MBROWN", "secret2", "QGPL/PRT02"},
      // A user who may list any queue gets the history's queue.
      {"any queue", 1, "QUSRSYS/ACCOUNTS", "QSYSOPR", "operator", "QUSRSYS/ACCOUNTS"},
  };
  const std::string listWord(ListRequestWord(TListKind::Queue));
  ASSERT_EQ(sim->WaitCount(listWord, 1), 1);  // JSMITH's, recorded once answered
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    PutInteger(kCommsKey, "LoadQsListWhen", c.Mode);
    {
      TRegistry reg;
      WriteHistory(reg, kQueueHistory, {c.History}, 1);
    }
    PutString(kCommsKey, "InitialList", "Queue");
    const int listsBefore = sim->Count(listWord);
    TMain& m = Show();
    AnswerLogon(c.User, c.Password);
    m.ChangeSysBtnClick();
    ASSERT_TRUE(m.Connected);
    EXPECT_EQ(m.FuncBox->currentText(), "Queue");
    EXPECT_EQ(m.ChoiceBox->currentText().toStdString(), c.Listed);
    const std::string queue = c.Listed;
    // The simulator records a request once its reply is sent.
    ASSERT_GT(sim->WaitCount(listWord, listsBefore + 1), listsBefore);
    const std::string request = lastListRequest();
    EXPECT_EQ(TrimBlanks(request.substr(10, 10)), queue.substr(queue.find('/') + 1));
    EXPECT_EQ(TrimBlanks(request.substr(20, 10)), queue.substr(0, queue.find('/')));
    EXPECT_GT(m.SpoolModel->rowCount(), 0);
    if (std::string(c.User) == "MBROWN") {
      // Only the sublist's queues are offered.
      EXPECT_EQ(m.ChoiceBox->findText("QGPL/PRT01"), -1);
      EXPECT_EQ(std::count(m.Values.Queue.begin(), m.Values.Queue.end(), "QGPL/PRT01"), 0);
    }
    if (c.Mode == 1 && std::string(c.History) == "QGPL/PRT01") testenv::SaveScreenshot(&m, "MainRestrictedQueue");
    main->close();
    main.reset();
  }
}

TEST_F(MainSessionTest, SignOffSendsExitOnceAndOnlyOnAnOpenSession) {
  TMain& m = Show();
  ASSERT_EQ(SignOn("JSMITH", "secret1"), 0);
  m.Exit1Click();
  EXPECT_FALSE(m.isVisible());
  ASSERT_TRUE(sim->WaitForEnd());
  EXPECT_EQ(sim->Count("EXIT"), 1);
  EXPECT_EQ(sim->Words().back(), "EXIT");

  // Not signed on: signing off and closing send nothing.
  main.reset();
  TMain& again = Show();
  again.DisconnectFromSys();
  again.ErrorAndDisconnect();
  again.Exit1Click();
  EXPECT_EQ(sim->Sim->Sessions().size(), 1u);
  EXPECT_EQ(sim->Count("EXIT"), 1);
}

TEST_F(MainSessionTest, UnconfiguredCommunicationsOpenTheSettingsFirst) {
  TRegistry reg;
  ASSERT_EQ(DeleteRegValue(reg, HKEY_CURRENT_USER, kCommsKey, "DefaultSys"), 0);
  TMain& m = Show();
  QString page;
  WhenShown(m.Configuration, [&] {
    page = m.Configuration->TabbedDlg->currentWidget()->objectName();
    m.Configuration->CancelBtn->click();
  });
  EXPECT_EQ(SignOn("JSMITH", "secret1", "", false), 999);
  EXPECT_TRUE(Asked("Communications configuration is incomplete.\rThe configuration wizard will launch."));
  EXPECT_EQ(page, "CommsPage");
}

TEST_F(MainSessionTest, TranslationTablesListIsFetchedOnce) {
  TMain& m = Show();
  ASSERT_EQ(SignOn("JSMITH", "secret1"), 0);
  for (int i = 0; i < 2; ++i) {
    WhenShown(m.Tables, [&] { m.Tables->okBtn->click(); });
    m.TranslationTables1Click();
  }
  EXPECT_EQ(sim->WaitWords(7).back(), "TableLst");
  EXPECT_EQ(sim->Count("TableLst"), 1);
  EXPECT_TRUE(m.TableListLoaded);
  EXPECT_EQ(m.HostTableNames.size(), 3u);
  EXPECT_EQ(m.StatusText(0), "Ok. 3 Table entries retrieved.");
  EXPECT_TRUE(m.TranslationTables1->isEnabled());
}

}  // namespace
