// The administration program's main window against the simulator: the
// sign-on and its rights, the enabling of the commands, and Add, Copy,
// Change and Delete of the security records through the record editor.

#include <QAction>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <set>

#include "foundation/Helpers1.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/forms/StartupForm1.h"
#include "tests/support/Screenshot.h"
#include "tests/users/UsersTestSupport.h"
#include "tools/hostsim/UserHandlers.h"
#include "users/SecurityForm.h"
#include "users/spChangeDta1.h"
#include "users/spData1.h"

namespace {

using namespace userstest;
using namespace vellusers;
using Strings = std::vector<std::string>;

// Adds two helpers to UsersFixture: a Y/N string of the main commands' enabled state, and a row
// edit carried out through the row editor dialog.
class MainTest : public UsersFixture {
 protected:
  // Which of Copy, Change, Delete, Add, Refresh, Queue sublists are on.
  std::string Enabled() const {
    std::string out;
    // The letters come in this order: Copy, Change, Delete, Add, Refresh, Queue sublists. For
    // example, "YYNYYY" means every command except Delete is on.
    for (QAction* a : {main->CopyMnu, main->ChangeMnu, main->DeleteMnu, main->AddMnu, main->RefreshlistMnu,
                       main->QListMnu})
      out += a->isEnabled() ? 'Y' : 'N';
    return out;
  }
  // Edits the selected row of the record editor's list in the row editor.
  void EditRow(int Row, const std::function<void(TSpChangeDta&)>& Edit) {
    TspData& form = *main->spData;
    // Row is a top-level index of the list; callers pass the lr constants such as lrQueue or
    // lrSystem.
    form.ItemsList->setCurrentItem(form.ItemsList->topLevelItem(Row));
    TSpChangeDta& change = *main->SpChangeDta;
    // The handler is set up before the click that opens the row editor. It applies Edit and then
    // presses OK, so the edit reaches the record editor's list. Edit is captured by copy.
    WhenModal(&change, [&change, Edit] {
      Edit(change);
      change.OkBtn->click();
    });
    form.ModifyBtn->click();
  }
};

TEST_F(MainTest, SignOnsOfEachKindOfAdministrator) {
  // JSMITH holds all four operations and sees all five records, so the sign-on also fetches the
  // list.
  TMain& m = ShowAs("JSMITH");
  ASSERT_TRUE(m.Connected);
  EXPECT_EQ(Rows(), (Strings{"*DEFAULT", "ACCTG", "JSMITH", "MBROWN", "QSYSOPR"}));
  EXPECT_EQ(m.StatusText(0), "Operations: Read Change Add Delete");
  EXPECT_EQ(m.StatusText(2), "5 user(s)");
  EXPECT_EQ(m.StatusHint(), "Connected to: localhost");
  // The latest session the simulator recorded is this sign-on, made to the user server program as
  // JSMITH.
  EXPECT_EQ(sim->Sessions().back().ServerProgram, "VL_VELLUSR");
  EXPECT_EQ(sim->Sessions().back().UserID, "JSMITH");
  // The sign-on sends only the list request.
  EXPECT_EQ(WaitWords(1), Strings{"USERLIST"});
  // The first row is selected and the commands follow it.
  QCoreApplication::processEvents();
  EXPECT_EQ(main->SelectedUsers().size(), 1u);
  // *DEFAULT is the selected first row, so Delete is the only command off.
  EXPECT_EQ(Enabled(), "YYNYYY");  // *DEFAULT is never deleted
  Select({"JSMITH"});
  // A non-empty result means the screenshot was written.
  EXPECT_FALSE(testenv::SaveScreenshot(&m, "vellusers").isEmpty());

  // Each case signs on as User and gives the expected status text, the expected rows, and whether
  // the "not authorized to view" message was shown.
  struct {
    std::string User;
    std::string Status;
    Strings Rows;
    bool NotAuthorisedToView;
  } cases[] = {
      {"QSYSOPR", "Operations: Read Change", {"*DEFAULT", "ACCTG", "JSMITH", "MBROWN", "QSYSOPR"}, false},
      {"ACCTG", "Operations: NONE", {}, true},
      {"MBROWN", "Not authorized to run Vellicor on: localhost", {}, true},
      {"JSMITH", "Operations: Read Change Add Delete", {"*DEFAULT", "ACCTG", "JSMITH", "MBROWN", "QSYSOPR"}, false},
  };
  for (const auto& c : cases) {
    // This is the session count before the switch; the previous conversation's record sits at
    // index sessions - 1.
    const std::size_t sessions = sim->Sessions().size();
    Forget();
    SwitchTo(c.User);
    EXPECT_TRUE(m.Connected) << c.User;
    EXPECT_EQ(m.StatusText(0), c.Status) << c.User;
    // Each sign-on starts from nothing: no rows or rights of the last one.
    EXPECT_EQ(Rows(), c.Rows) << c.User;
    EXPECT_EQ(Asked("Not authorized to view User/Group security"), c.NotAuthorisedToView) << c.User;
    // Each switch opens exactly one new session.
    EXPECT_EQ(sim->Sessions().size(), sessions + 1) << c.User;
    // The previous conversation was ended. The simulator records a request
    // only after answering it, so the EXIT may land a moment after the new
    // sign-on; the record is read once that connection has closed.
    EXPECT_TRUE(sim->WaitUntil(
        [sessions](const std::vector<hostsim::TSessionRecord>& s) { return s.size() >= sessions && s[sessions - 1].Ended; },
        std::chrono::seconds(5)))
        << c.User;
    const auto previous = sim->Sessions()[sessions - 1].Requests;
    ASSERT_FALSE(previous.empty()) << c.User;
    // The raw request word is padded to ten characters, unlike the trimmed words that Words and
    // WaitWords return.
    EXPECT_EQ(previous.back().Word, "EXIT      ") << c.User;
    // A sign-on without view rights sends no list request, so no word is expected.
    EXPECT_EQ(WaitWords(c.Rows.empty() ? 0 : 1), c.Rows.empty() ? Strings{} : Strings{"USERLIST"}) << c.User;
  }
  // The last case signed JSMITH on again, so the Delete right is back.
  EXPECT_TRUE(m.AllowDelete());

  // A cancelled logon leaves the session as it was.
  const std::size_t sessions = sim->Sessions().size();
  // The logon is answered with a cancel. ConnecttoSys reports it with 999 and opens no new
  // session.
  AnswerLogon("QSYSOPR", false);
  EXPECT_EQ(m.ConnecttoSys(), 999);
  EXPECT_TRUE(m.Connected);
  EXPECT_EQ(m.StatusHint(), "Connected to: localhost");
  EXPECT_EQ(Rows().size(), 5u);
  EXPECT_TRUE(m.AddMnu->isEnabled());
  EXPECT_EQ(sim->Sessions().size(), sessions);

  // Closing ends the conversation.
  m.close();
  // WaitFor polls until the last session's record shows that it ended.
  EXPECT_TRUE(WaitFor([&] { return sim->Sessions().back().Ended; }));
  EXPECT_EQ(Words().back(), "EXIT");
}

TEST_F(MainTest, CommandsFollowTheRightsAndTheSelection) {
  // Make builds the main window without signing on.
  Make();
  // Before any sign-on only Connect and Configuration.
  EXPECT_EQ(Enabled(), "NNNNNN");
  EXPECT_TRUE(main->ChangeSysMnu->isEnabled());
  EXPECT_TRUE(main->CommunicationsMnu->isEnabled());

  struct {
    std::string User;
    Strings Selection;
    std::string Enabled;  // Copy Change Delete Add Refresh QueueSublists
  } cases[] = {
      {"JSMITH", {}, "NNNYYY"},
      {"JSMITH", {"JSMITH"}, "YYYYYY"},
      {"JSMITH", {"*DEFAULT"}, "YYNYYY"},
      {"JSMITH", {"ACCTG", "MBROWN"}, "NNNYYY"},
      {"QSYSOPR", {"MBROWN"}, "NYNNYY"},
      {"QSYSOPR", {"MBROWN", "QSYSOPR"}, "NNNNYY"},
      {"ACCTG", {}, "NNNYNY"},
      {"MBROWN", {}, "NNNNNN"},
  };
  std::string user;
  for (const auto& c : cases) {
    // Consecutive cases for the same user share one sign-on; only the selection changes between
    // them.
    if (c.User != user) {
      SwitchTo(c.User);
      user = c.User;
    }
    Select(c.Selection);
    EXPECT_EQ(Enabled(), c.Enabled) << c.User << " " << c.Selection.size();
    // The toolbar buttons must mirror their menu actions.
    EXPECT_EQ(main->AddBtn->isEnabled(), main->AddMnu->isEnabled());
    EXPECT_EQ(main->DeleteBtn->isEnabled(), main->DeleteMnu->isEnabled());
  }
  // Commands that the rights forbid send nothing, however they are called.
  const std::size_t requests = Words().size();
  // These calls go straight to the handlers and bypass the disabled commands. MBROWN, the last
  // user signed on, has no rights, so no request may go out.
  main->AddBtnClick();
  main->GetListOfUsers();
  main->QListBtnClick();
  EXPECT_EQ(Words().size(), requests);

  // An answer after the sign-on that is neither "Allow" nor "SECURITYER":
  // no rights at all, and nothing of the last sign-on's.
  SwitchTo("JSMITH");
  EXPECT_EQ(Enabled(), "NNNYYY");
  // The signed-on reply is replaced with "Welcome", which is neither the allow word nor the
  // security error word, for every later sign-on to the user server program.
  sim->Handle(
      hostsim::kSignedOnWord, [](hostsim::TSession& S, const std::string&) { return S.Reply("Welcome   "); },
      hostsim::kUserServerProgram);
  SwitchTo("QSYSOPR");
  EXPECT_TRUE(main->Connected);
  // QSYSOPR's own rights are not granted by this reply, and JSMITH's rows and rights must not
  // survive the switch.
  EXPECT_EQ(Enabled(), "NNNNNN");
  EXPECT_TRUE(Rows().empty());
}

TEST_F(MainTest, ShortOrMalformedRepliesGiveAClearMessage) {
  TMain& m = ShowAs("JSMITH");
  // The scripted USERDATA reply gives 20 as its length, far short of the 148-byte security record
  // these tests store, so the record cannot be parsed.
  sim->Script("USERDATA", 21, "User      00020" + std::string(20, 'x'), hostsim::kUserServerProgram);
  Select({"MBROWN"});
  m.ChangeBtn->click();
  EXPECT_TRUE(Asked("The security record of MBROWN received from the host is incomplete."));
  // The whole short reply was consumed, so the conversation stays usable and the list is
  // untouched.
  EXPECT_TRUE(m.Connected);  // the reply was read to its end
  EXPECT_EQ(Rows().size(), 5u);

  // Three entries: class U with the three-byte body "UAB" gives user AB, a class X entry of eleven
  // bytes is skipped, and *EOF ends the list.
  sim->Script("USERLIST", 10, "UserEntry 00003UAB" "UserEntry 00011XODD       " "*EOF      00002",
              hostsim::kUserServerProgram);
  m.RefreshListBtn->click();
  EXPECT_TRUE(Asked("The list of users from the host had records that could not be read."));
  EXPECT_EQ(m.StatusText(0), "Skipped 1 record of a class other than user or group.");
  EXPECT_EQ(Rows(), Strings{"AB"});
  EXPECT_TRUE(m.Connected);

  // A length that is not a number: the rest cannot be found, the session ends.
  sim->Script("USERLIST", 10, "UserEntry 0x011UJSMITH    *EOF      00000", hostsim::kUserServerProgram);
  m.RefreshListBtn->click();
  EXPECT_FALSE(m.Connected);
  EXPECT_EQ(m.StatusText(0), "Error recieving list of users");
}

TEST_F(MainTest, AStartWordOrSublistTheFormDoesNotKnowIsShownAndKept) {
  // The replaced spans are positions 12 to 21 (start with) and 138 to 147 (sublist), the same
  // one-based positions the field table further down uses.
  std::string record = Stored('U', "MBROWN");
  record.replace(11, 10, PadText("SPLF", 10));
  record.replace(137, 10, PadText("GONE", 10));
  ASSERT_EQ(store->UpdateSecurityRecord(record), hostsim::TSpoolStore::TChange::Done);
  TMain& m = ShowAs("JSMITH");
  TspData& form = *m.spData;
  Select({"MBROWN"});
  WhenModal(&form, [&] {
    EXPECT_EQ(form.StartWithBox->currentText(), "SPLF");
    EXPECT_EQ(form.QueueListBox->currentText(), "GONE");
    // The unknown sublist is added to the box, which makes one more entry than the three a new
    // record's form shows.
    EXPECT_EQ(form.QueueListBox->count(), 4);
    // Button1 saves the form; elsewhere Button2 cancels it.
    form.Button1->click();
  });
  m.ChangeBtn->click();
  EXPECT_EQ(WaitWords(4).back(), "USERUPDATE");
  // Saving untouched writes the unknown start word and sublist back byte for byte.
  EXPECT_EQ(Stored('U', "MBROWN"), record);
}

TEST_F(MainTest, AddStartsFromDefaultsAndRefusesBadNamesBeforeSending) {
  TMain& m = ShowAs("JSMITH");
  TspData& form = *m.spData;
  // A first try with a blank in the name: refused with a message, the
  // form stays; then the name is mended.
  WhenModal(&form, [&] {
    EXPECT_TRUE(form.NameEdt->isEnabled());
    EXPECT_EQ(form.NameEdt->text(), "");
    EXPECT_EQ(form.UserGroupBox->currentText(), "User");
    EXPECT_EQ(form.StartWithBox->currentText(), "Queue");
    EXPECT_TRUE(form.ChgSplfAttrBox->isChecked());
    EXPECT_TRUE(form.SplfChangeBox->isChecked());
    EXPECT_TRUE(form.SplfHoldBox->isChecked());
    EXPECT_TRUE(form.SplfReleaseBox->isChecked());
    EXPECT_FALSE(form.SplfDeleteBox->isChecked());
    EXPECT_EQ(form.QueueListBox->currentText(), "(NONE) - No subsetting criteria selected");
    EXPECT_EQ(form.QueueListBox->count(), 3);
    EXPECT_EQ(form.ItemsList->topLevelItem(0)->text(1), "N/A");
    form.NameEdt->setText("new hire");
    form.Button1->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(Asked("The name may not contain blanks."));
    form.NameEdt->setText("newhire");
    form.Button1->click();
  });
  // The handler above is already set when Add opens the modal form.
  m.AddMnu->trigger();
  // The words are the sign-on list, the sublists read for the form, the add itself and the reload.
  // The refused first try sent nothing.
  EXPECT_EQ(WaitWords(4), (Strings{"USERLIST", "QUEUELIST", "USERADD", "USERLIST"}));
  EXPECT_EQ(Rows().size(), 6u);
  // The stored record must equal the default form with the name in upper case, formatted as a host
  // record.
  EXPECT_EQ(Stored('U', "NEWHIRE"), FormToRecord([] {
              TSecurityFormData f = NewRecordForm();
              f.Name = "NEWHIRE";
              return f;
            }()).Format());

  // A second Add starts from the defaults again, whatever the last form held.
  WhenModal(&form, [&] {
    EXPECT_FALSE(form.SplfDeleteBox->isChecked());
    EXPECT_TRUE(form.SplfHoldBox->isChecked());
    form.Button2->click();
  });
  // The hidden form's boxes are changed here so the handler above can show that Add resets them.
  form.SplfDeleteBox->setChecked(true);
  form.SplfHoldBox->setChecked(false);
  m.AddMnu->trigger();
  // The fifth word is the sublist read for the reopened form; no USERADD follows it.
  EXPECT_EQ(WaitWords(5).back(), "QUEUELIST");  // Cancel sends nothing
}

TEST_F(MainTest, CopyOntoATakenNameAndARefusedUpdateReloadTheList) {
  TMain& m = ShowAs("JSMITH");
  TspData& form = *m.spData;
  Select({"JSMITH"});
  WhenModal(&form, [&] {
    EXPECT_TRUE(form.NameEdt->isEnabled());
    EXPECT_EQ(form.NameEdt->text(), "JSMITH");
    // MBROWN already exists, so the host refuses the copy.
    form.NameEdt->setText("MBROWN");
    form.Button1->click();
  });
  m.CopyBtn->click();
  EXPECT_TRUE(Asked("Error occured while adding user.  The list will be refreshed."));
  // Copy reads JSMITH's record (USERDATA) before it opens the form.
  EXPECT_EQ(WaitWords(5), (Strings{"USERLIST", "USERDATA", "QUEUELIST", "USERADD", "USERLIST"}));

  // The host refuses the update: the list shows the host's state.
  Forget();
  Select({"MBROWN"});
  WhenModal(&form, [&] {
    EXPECT_FALSE(form.NameEdt->isEnabled());
    EXPECT_FALSE(form.UserGroupBox->isEnabled());
    // The record is removed while the form is open, so the update that follows has nothing to
    // change.
    EXPECT_EQ(store->DeleteSecurityRecord('U', "MBROWN"), hostsim::TSpoolStore::TChange::Done);
    sim->Script("USERDATA", 21, "User      00148" + FormToRecord(form.Data()).Format(), hostsim::kUserServerProgram);
    form.Button1->click();
  });
  m.ChangeBtn->click();
  EXPECT_TRUE(Asked("Error occured while updating user.  The list will be refreshed."));
  EXPECT_EQ(Rows(), (Strings{"*DEFAULT", "ACCTG", "JSMITH", "QSYSOPR"}));
  // Script replaced the simulator's USERDATA reply; registering the user handlers again restores
  // normal answers for the next step.
  hostsim::RegisterUserHandlers(*sim, *store);

  // A record that is not there any more cannot be read: the list is reloaded.
  Forget();
  Select({"QSYSOPR"});
  // The record is removed after it is selected but before Change reads it.
  EXPECT_EQ(store->DeleteSecurityRecord('U', "QSYSOPR"), hostsim::TSpoolStore::TChange::Done);
  m.ChangeBtn->click();
  EXPECT_TRUE(Asked("Error occured while retrieving user information.  The list will be refreshed."));
  EXPECT_EQ(m.StatusText(0), "Error occured while retrieving user information.  The list will be refreshed.");
  // MBROWN and QSYSOPR are gone from the original five rows.
  EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(MainTest, DeleteAsksFirstWithNoAsTheDefault) {
  TMain& m = ShowAs("JSMITH");
  Select({"ACCTG"});
  // The scripted prompts answer No to the first question and OK to any other.
  prompts = TScriptedPrompts({mrNo}, mrOk);
  m.DeleteBtn->click();
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, "Are you sure you want to delete the group ACCTG?");
  EXPECT_EQ(prompts.asked[0].Buttons, static_cast<unsigned>(mbYes | mbNo | mbDefaultNo));
  // After No, no delete request follows the list request.
  EXPECT_EQ(WaitWords(1), Strings{"USERLIST"});
  EXPECT_FALSE(Stored('G', "ACCTG").empty());

  prompts = TScriptedPrompts({mrYes}, mrOk);
  m.DeleteBtn->click();
  ASSERT_EQ(WaitWords(3), (Strings{"USERLIST", "USERDELETE", "USERLIST"}));
  // The request carries the word, the class letter G and the name padded to ten characters.
  EXPECT_EQ(sim->Sessions().back().Requests[1].Bytes, "USERDELETEGACCTG     ");
  EXPECT_TRUE(Stored('G', "ACCTG").empty());
  EXPECT_EQ(Rows().size(), 4u);
}

TEST_F(MainTest, EachRecordSavedUntouchedReachesTheHostAsStoredAndEachControlChangesItsField) {
  TMain& m = ShowAs("JSMITH");
  TspData& form = *m.spData;
  // Untouched: only the blank operation flags of JSMITH are written as "Y".
  for (const std::string& name : Rows()) {
    // ACCTG is the only group among the rows; every other row is a user record.
    const char cls = name == "ACCTG" ? 'G' : 'U';
    const std::string before = Stored(cls, name);
    Select({name});
    WhenModal(&form, [&] { form.Button1->click(); });
    m.ChangeBtn->click();
    const std::string after = Stored(cls, name);
    // Every security record is 148 bytes.
    ASSERT_EQ(after.size(), 148u) << name;
    for (std::size_t i = 0; i < 148; ++i)
      if (before[i] != after[i]) {
        // Zero-based 133 and 134 are positions 134 and 135, the attribute and delete rights that
        // JSMITH's record holds blank.
        EXPECT_TRUE(name == "JSMITH" && (i == 133 || i == 134) && after[i] == 'Y') << name << i;
      }
  }

  // From is a one-based byte position, and Value is the field text expected there, padded to its
  // width.
  struct {
    const char* Control;
    std::function<void()> Edit;
    int From;
    std::string Value;
  } cases[] = {
      {"start with", [&] { form.StartWithBox->setCurrentText("FileName"); }, 12, "FILENAME  "},
      {"list row", [&] { EditRow(lrFormType, [](TSpChangeDta& c) { c.DefaultValueEdt->setText("*std"); }); }, 70,
       "*STD      "},
      {"user data row keeps its case",
       [&] { EditRow(lrUserData, [](TSpChangeDta& c) { c.DefaultValueEdt->setText("Week 12"); }); }, 82,
       "Week 12   "},
      {"system row", [&] { EditRow(lrSystem, [](TSpChangeDta& c) { c.AllowChangesBox->setChecked(false); }); }, 22,
       "N"},
      {"attributes", [&] { form.ChgSplfAttrBox->setChecked(false); }, 134, "N"},
      {"delete", [&] { form.SplfDeleteBox->setChecked(false); }, 135, "N"},
      {"hold", [&] { form.SplfHoldBox->setChecked(false); }, 136, "N"},
      {"release", [&] { form.SplfReleaseBox->setChecked(false); }, 137, "N"},
      {"sublist", [&] { form.QueueListBox->setCurrentIndex(2); }, 138, "OFFICE    "},
      {"content", [&] { form.SplfChangeBox->setChecked(false); }, 148, "1"},
  };
  for (const auto& c : cases) {
    const std::string before = Stored('U', "JSMITH");
    Select({"JSMITH"});
    WhenModal(&form, [&] {
      c.Edit();
      form.Button1->click();
    });
    m.ChangeBtn->click();
    const std::string after = Stored('U', "JSMITH");
    // This converts From to a zero-based index; for example, start with at 12 becomes index 11.
    const auto from = static_cast<std::size_t>(c.From - 1);
    EXPECT_EQ(after.substr(from, c.Value.size()), c.Value) << c.Control;
    // Every byte outside the edited field must keep its value. Each case starts from the record
    // the previous case saved.
    for (std::size_t i = 0; i < 148; ++i)
      if (i < from || i >= from + c.Value.size()) {
        EXPECT_EQ(after[i], before[i]) << c.Control << " position " << i + 1;
      }
  }
}

TEST_F(MainTest, TheStartListMustBeEnabledAndTheRowEditorFollowsItsBoxes) {
  TMain& m = ShowAs("JSMITH");
  TspData& form = *m.spData;
  TSpChangeDta& change = *m.SpChangeDta;
  Select({"JSMITH"});
  WhenModal(&form, [&] {
    // Modify stays off until a row of the list is selected.
    EXPECT_FALSE(form.ModifyBtn->isEnabled());
    EXPECT_FALSE(testenv::SaveScreenshot(&form, "user-data").isEmpty());
    // Start with is set to Queue so that switching the Queue row off later makes the form's choice
    // invalid.
    form.StartWithBox->setCurrentText("Queue");
    // The System row: always enabled, no default value here.
    form.ItemsList->setCurrentItem(form.ItemsList->topLevelItem(lrSystem));
    EXPECT_TRUE(form.ModifyBtn->isEnabled());
    WhenModal(&change, [&] {
      EXPECT_EQ(change.GroupBox1->title(), "System");
      EXPECT_TRUE(change.EnabledBox->isChecked());
      EXPECT_FALSE(change.EnabledBox->isEnabled());
      EXPECT_FALSE(change.DefaultValueEdt->isEnabled());
      EXPECT_TRUE(change.AllowChangesBox->isEnabled());
      change.CancelBtn->click();
    });
    form.ModifyBtn->click();
    // The Queue row switched off: its boxes follow.
    EditRow(lrQueue, [&](TSpChangeDta& c) {
      EXPECT_EQ(c.GroupBox1->title(), "Queue");
      EXPECT_EQ(c.DefaultValueEdt->text(), "QGPL/PRT01");
      EXPECT_FALSE(testenv::SaveScreenshot(&c, "change-data").isEmpty());
      // The click switches Enabled off, and the row's other controls must follow it.
      c.EnabledBox->click();
      EXPECT_FALSE(c.AllowChangesBox->isEnabled());
      EXPECT_FALSE(c.DefaultValueEdt->isEnabled());
    });
    EXPECT_EQ(form.ItemsList->topLevelItem(lrQueue)->text(1), "No");
    EXPECT_FALSE(form.ModifyBtn->isEnabled());
    // Saving is refused because the start entry points at a disabled row, and the form stays open.
    form.Button1->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(Asked("The \"Start with\" entry you have selected is not Enabled."));
    form.Button2->click();
  });
  m.ChangeBtn->click();
  // The cancelled form sent no update after the reads for opening it.
  EXPECT_EQ(WaitWords(3), (Strings{"USERLIST", "USERDATA", "QUEUELIST"}));  // nothing sent
}

TEST_F(MainTest, TheViewerReceivesWhatWasChanged) {
  TMain& m = ShowAs("JSMITH");
  TspData& form = *m.spData;
  Select({"MBROWN"});
  WhenModal(&form, [&] {
    // MBROWN's stored sublist is ACCOUNTS.
    EXPECT_EQ(form.QueueListBox->currentText(), "ACCOUNTS - Accounts department queues");
    // The lower-case default is expected back as QGPL/PRT02, unlike the user data row, which keeps
    // its case.
    EditRow(lrQueue, [](TSpChangeDta& c) { c.DefaultValueEdt->setText("qgpl/prt02"); });
    form.QueueListBox->setCurrentText("OFFICE - Office printers");
    form.Button1->click();
  });
  // A double-click on the tree opens the record editor like Change does.
  m.UserTreeDblClick(m.UserTree->currentIndex());
  EXPECT_EQ(WaitWords(4).back(), "USERUPDATE");

  TOrvadene viewer;
  viewer.TimeoutSeconds = 3;
  // A second client connects as MBROWN on the file server program; Connect returns 0 on success.
  ASSERT_EQ(viewer.Connect("127.0.0.1", sim->Port(), "VL_FSRV", "QZ_PCVLX4", "*SAME",
                           std::string(kClientVersion), "MBROWN", "secret2"),
            0);
  TOrvadeneChannel ch(viewer);
  TUserSecurityRecord seen;
  ASSERT_TRUE(RetrieveSecurity(ch, seen).Ok());
  EXPECT_EQ(TrimBlanks(seen.Queue.Default), "QGPL/PRT02");
  EXPECT_EQ(TrimBlanks(seen.QueueSublist), "OFFICE");
  std::vector<std::string> queues;
  // The queues read are those of the OFFICE sublist chosen above.
  ASSERT_TRUE(RetrieveQueueEntries(ch, seen.QueueSublist, queues).Ok());
  EXPECT_EQ(queues, (Strings{"QGPL/PRT01", "QGPL/PRT02", "QUSRSYS/QPRINT"}));
  SendExit(ch);
}

TEST_F(MainTest, ABrokenListEndsTheSession) {
  TMain& m = ShowAs("JSMITH");
  hostsim::TFault fault;
  fault.Word = "USERLIST";
  // The fault closes the connection partway through the USERLIST reply.
  fault.CloseAfter = 20;
  sim->InjectFault(fault);
  m.RefreshListBtn->click();
  EXPECT_FALSE(m.Connected);
  EXPECT_EQ(m.StatusText(0), "Error recieving list of users");
  EXPECT_EQ(m.StatusHint(), "Not connected to server");
  // A broken list ends the session, so every command is off and only configuration stays
  // available.
  EXPECT_EQ(Enabled(), "NNNNNN");
  EXPECT_TRUE(m.ChangeSysMnu->isEnabled());
}

// A user list that never ends stops at the ceiling, with a message; a
// Cancel in the status window stops it within a second. Either way the
// users read so far stay and the session ends.
TEST_F(MainTest, AnEndlessUserListStopsAtItsCeilingOrAtCancel) {
  TMain& m = ShowAs("JSMITH");
  hostsim::TSpoolStore::TFaults endless;
  endless.EndlessList = true;
  // The ceiling is lowered to 12 so the endless list reaches it quickly.
  m.Comms->MaxListRows = 12;
  store->SetFaults(endless);
  m.RefreshListBtn->click();
  EXPECT_EQ(m.StatusText(0), "List cut at 12 users, the most a list may hold. The session was ended.");
  EXPECT_EQ(Rows().size(), 12u);
  EXPECT_FALSE(m.Connected);

  store->SetFaults({});
  SwitchTo("JSMITH");
  ASSERT_TRUE(m.Connected);
  // The ceiling is raised so that only Cancel can stop the second list.
  m.Comms->MaxListRows = 1000000000;
  store->SetFaults(endless);
  std::chrono::steady_clock::time_point cancelledAt{};
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // The timer waits until the status window shows Cancel and the third status panel shows a
    // count, meaning rows are already arriving.
    if (!m.StatusForm || !m.StatusForm->CancelBtn->isVisible() || m.StatusText(2).empty()) return;
    timer.stop();
    cancelledAt = std::chrono::steady_clock::now();
    QTest::mouseClick(m.StatusForm->CancelBtn, Qt::LeftButton);
  });
  timer.start(20);
  m.RefreshListBtn->click();
  // The time is measured from the click on Cancel until the refresh returns.
  const auto afterCancel = std::chrono::steady_clock::now() - cancelledAt;
  store->SetFaults({});
  // An unset cancelledAt means the timer never clicked Cancel.
  ASSERT_NE(cancelledAt, std::chrono::steady_clock::time_point{});
  EXPECT_LT(afterCancel, std::chrono::seconds(1));
  const std::size_t kept = Rows().size();
  EXPECT_GT(kept, 0u);
  // The message must give the same count as the rows left in the list.
  EXPECT_EQ(m.StatusText(0), "List cancelled: " + std::to_string(kept) + " users kept. The session was ended.");
  EXPECT_FALSE(m.Connected);
}

}  // namespace
