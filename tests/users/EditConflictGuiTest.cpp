// Two administrators at once: a record or a queue sublist that another
// administrator changed or deleted while this one's form was open is read
// again when OK is pressed, and the administrator chooses what happens
// instead of undoing the other's change unseen. The forms are driven with
// clicks and keys, the questions are real message boxes, the other
// administrator is a second conversation with the simulator.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <utility>

#include "foundation/Helpers1.h"
#include "foundation/VersionInfo.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "tests/support/Screenshot.h"
#include "tests/users/UsersTestSupport.h"
#include "users/QueuesHList1.h"
#include "users/QueuesListMaint1.h"
#include "users/spData1.h"

namespace {

using namespace userstest;
using namespace vellusers;
using Strings = std::vector<std::string>;
using TChange = hostsim::TSpoolStore::TChange;

// The program's questions: one that the test armed an answer for is shown
// as a real message box, to be looked at and answered with a click or a
// key; any other is recorded and answered with Cancel unseen, so that no
// test waits on a box nobody answers.
class TBoxPrompts : public TPrompts {
 public:
  int MessageDlg(const std::string& Msg, TMsgDlgType Type, unsigned Buttons, int HelpCtx) override {
    asked.push_back(Msg);
    if (!next) return mrCancel;
    WhenMessageBox(std::exchange(next, nullptr));
    return dialogs_.MessageDlg(Msg, Type, Buttons, HelpCtx);
  }
  Strings asked;
  std::function<void(QMessageBox&)> next;

 private:
  TDialogPrompts dialogs_;
};

// Another administrator: QSYSOPR (Read and Change) signed on to the
// administration's server program.
struct TOtherAdministrator {
  explicit TOtherAdministrator(int Port) {
    conversation.TimeoutSeconds = 3;
    EXPECT_EQ(conversation.Connect("127.0.0.1", Port, "VL_VELLUSR", "QZ_PCVLX4", "*SAME", std::string(kClientVersion),
                                   "QSYSOPR", SamplePassword("QSYSOPR")),
              0);
    TAdminAnswer answer;
    TAdminRights rights;
    EXPECT_TRUE(ReadAdminRights(channel, answer, rights).Ok());
  }
  ~TOtherAdministrator() { SendExit(channel); }
  TOrvadene conversation;
  TOrvadeneChannel channel{conversation};
};

enum TOther { Nobody, Changes, Deletes };

class EditConflictTest : public UsersFixture {
 protected:
  void SetUp() override {
    UsersFixture::SetUp();
    main = std::make_unique<TMain>(&boxes);
    main->CreateForms();
    ShowAs("JSMITH");
  }
  // The next question is answered with Button once shown (Cancel with
  // Escape, OK with Return, the others with a click); its text is kept in
  // `shown` and its picture saved as Shot (none when empty).
  void Answer(QMessageBox::StandardButton Button, const std::string& Shot) {
    if (Button == QMessageBox::NoButton) return;
    boxes.next = [this, Button, Shot](QMessageBox& Box) {
      shown = Box.text().toStdString();
      if (!Shot.empty()) {
        EXPECT_FALSE(testenv::SaveScreenshot(&Box, QString::fromStdString(Shot)).isEmpty());
      }
      if (Button == QMessageBox::Cancel) {
        QTest::keyClick(&Box, Qt::Key_Escape);
      } else if (Button == QMessageBox::Ok) {
        QTest::keyClick(&Box, Qt::Key_Return);
      } else {
        ASSERT_NE(Box.button(Button), nullptr);
        QTest::mouseClick(Box.button(Button), Qt::LeftButton);
      }
    };
  }
  static void Click(QWidget* Control) { QTest::mouseClick(Control, Qt::LeftButton); }
  // The requests of this administrator's conversation from the From-th on.
  Strings OwnWords(std::size_t From = 0) const {
    sim->WaitAnswered();
    Strings out;
    for (const auto& s : sim->Sessions())
      if (s.UserID == "JSMITH")
        for (std::size_t i = From; i < s.Requests.size(); ++i) out.emplace_back(TrimBlanks(s.Requests[i].Word));
    return out;
  }
  // The security rights characters of MBROWN on the host: delete (135)
  // and content changes (148); "" when there is no record.
  std::string MbrownRights() const {
    const std::string r = Stored('U', "MBROWN");
    return r.empty() ? "" : std::string{r[134], r[147]};
  }

  TBoxPrompts boxes;
  std::string shown;
};

// The scene of the report: MBROWN may not delete and has read-only
// documents. The other administrator allows deleting while this one's
// form is open; this one allows content changes and presses OK.
TEST_F(EditConflictTest, ARecordChangedOrDeletedMeanwhileIsToldBeforeTheUpdateGoes) {
  const std::string original = Stored('U', "MBROWN");
  ASSERT_EQ(MbrownRights(), "N1");
  TspData& form = *main->spData;
  const std::string changedText =
      "Another administrator has changed the record of user MBROWN since this form "
      "was filled:\r    Allow spool file delete: was No, now Yes\r";
  struct {
    const char* Name;
    TOther Other;
    QMessageBox::StandardButton Answer;  // NoButton: no question
    const char* Shot;                    // the question's picture
    Strings Words;                       // of this administrator from Change on
    std::string Rights;                  // MBROWN's delete and content flags afterwards
  } cases[] = {
      {"unchanged", Nobody, QMessageBox::NoButton, "", {"USERDATA", "QUEUELIST", "USERDATA", "USERUPDATE"}, "N0"},
      // This change goes over the other's: deleting is refused again.
      {"send over",
       Changes,
       QMessageBox::No,
       "edit-conflict-record-changed",
       {"USERDATA", "QUEUELIST", "USERDATA", "USERUPDATE"},
       "N0"},
      // The form shows the host's record; this change made again goes
      // with the other's kept.
      {"reload",
       Changes,
       QMessageBox::Yes,
       "",
       {"USERDATA", "QUEUELIST", "USERDATA", "QUEUELIST", "USERDATA", "USERUPDATE"},
       "Y0"},
      // Back to the form with this change still in it; then Cancel.
      {"back to the form", Changes, QMessageBox::Cancel, "", {"USERDATA", "QUEUELIST", "USERDATA"}, "Y1"},
      {"deleted",
       Deletes,
       QMessageBox::Ok,
       "edit-conflict-record-deleted",
       {"USERDATA", "QUEUELIST", "USERDATA", "USERLIST"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(store->UpdateSecurityRecord(original), TChange::Done);
    const std::size_t from = OwnWords().size();
    boxes.asked.clear();
    shown.clear();
    Select({"MBROWN"});
    bool ran = false;
    WhenModal(&form, [&] {
      ran = true;
      if (c.Other == Changes) {
        TOtherAdministrator other(sim->Port());
        TUserSecurityRecord r;
        ASSERT_TRUE(RetrieveUserRecord(other.channel, 'U', "MBROWN", r).Ok());
        r.Delete = 'Y';
        ASSERT_TRUE(SaveUserRecord(other.channel, kUserUpdateWord, r).Ok());
      } else if (c.Other == Deletes) {
        ASSERT_EQ(store->DeleteSecurityRecord('U', "MBROWN"), TChange::Done);
      }
      const std::string before = MbrownRights();
      Click(form.SplfChangeBox);
      ASSERT_TRUE(form.SplfChangeBox->isChecked());
      Answer(c.Answer, c.Shot);
      Click(form.Button1);

      if (c.Answer == QMessageBox::Yes || c.Answer == QMessageBox::Cancel) {
        // The form is still open and nothing was sent.
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(MbrownRights(), before);
        // Reloaded, it shows the host's record; otherwise this change.
        const bool reloaded = c.Answer == QMessageBox::Yes;
        EXPECT_EQ(form.SplfDeleteBox->isChecked(), reloaded);
        EXPECT_EQ(form.SplfChangeBox->isChecked(), !reloaded);
        if (reloaded) {
          EXPECT_FALSE(testenv::SaveScreenshot(&form, "edit-conflict-user-data-reloaded").isEmpty());
          Click(form.SplfChangeBox);
          Click(form.Button1);
        } else {
          Click(form.Button2);
        }
      }
      if (form.isVisible()) form.reject();  // a failure above: the test goes on
    });
    Click(main->ChangeBtn);
    EXPECT_TRUE(ran);
    EXPECT_EQ(OwnWords(from), c.Words);
    EXPECT_EQ(MbrownRights(), c.Rights);
    switch (c.Other) {
      case Nobody: EXPECT_TRUE(boxes.asked.empty()); break;
      case Changes:
        EXPECT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(shown.substr(0, changedText.size()), changedText);
        EXPECT_NE(shown.find("Yes: reload the form"), std::string::npos);
        EXPECT_NE(shown.find("No: send this change over it"), std::string::npos);
        break;
      case Deletes:
        EXPECT_EQ(shown,
                  "Another administrator has deleted the record of user MBROWN since this form was filled. "
                  "Nothing was sent.");
        EXPECT_EQ(Rows(), (Strings{"*DEFAULT", "ACCTG", "JSMITH", "QSYSOPR"}));
        break;
    }
  }
}

// The same for a queue sublist's Change. The other administrator gives
// OFFICE a new description and LABELS in place of QPRINT; this one takes
// PRT02 out and presses OK.
TEST_F(EditConflictTest, ASublistChangedOrDeletedMeanwhileIsToldBeforeTheUpdateGoes) {
  const hostsim::TSpoolStore::TQueueSublist original = *store->Sublist("OFFICE");
  ASSERT_EQ(original.Entries, (Strings{"QGPL/PRT01", "QGPL/PRT02", "QUSRSYS/QPRINT"}));
  TQueuesHList& list = *main->QueuesHList;
  TQueuesListMaint& maint = *main->QueuesListMaint;
  auto takeOutPrt02 = [&] {
    const QList<QListWidgetItem*> items = maint.SrcList->findItems("QGPL/PRT02", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    QTest::mouseClick(maint.SrcList->viewport(), Qt::LeftButton, {},
                      maint.SrcList->visualItemRect(items.front()).center());
    Click(maint.ExcludeBtn);
  };
  auto lists = [&] {
    Strings out;
    for (int row = 0; row < list.QueuesSort->rowCount(); ++row)
      out.push_back(list.QueuesSort->index(row, 0).data().toString().toStdString());
    return out;
  };
  const std::string changedText =
      "Another administrator has changed the queue sublist OFFICE since this form was filled:\r"
      "    Description: was \"Office printers\", now \"Office printers, 2nd floor\"\r"
      "    Selected queues: added QGPL/LABELS; removed QUSRSYS/QPRINT\r";
  struct {
    const char* Name;
    TOther Other;
    QMessageBox::StandardButton Answer;
    const char* Shot;
    int Updates;  // LISTUPDATE requests sent
    std::string Description;
    Strings Entries;  // OFFICE on the host afterwards (none: deleted)
  } cases[] = {
      {"unchanged", Nobody, QMessageBox::NoButton, "", 1, "Office printers", {"QGPL/PRT01", "QUSRSYS/QPRINT"}},
      {"send over",
       Changes,
       QMessageBox::No,
       "edit-conflict-sublist-changed",
       1,
       "Office printers",
       {"QGPL/PRT01", "QUSRSYS/QPRINT"}},
      {"reload", Changes, QMessageBox::Yes, "", 1, "Office printers, 2nd floor", {"QGPL/PRT01", "QGPL/LABELS"}},
      {"back to the form",
       Changes,
       QMessageBox::Cancel,
       "",
       0,
       "Office printers, 2nd floor",
       {"QGPL/PRT01", "QGPL/PRT02", "QGPL/LABELS"}},
      {"deleted", Deletes, QMessageBox::Ok, "edit-conflict-sublist-deleted", 0, "", {}},
  };
  bool ranWindow = false;
  WhenModal(&list, [&] {
    ranWindow = true;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Name);
      ASSERT_EQ(store->SaveSublist(false, original), TChange::Done);
      const std::size_t from = OwnWords().size();
      boxes.asked.clear();
      shown.clear();
      list.SelectList("OFFICE");
      QCoreApplication::processEvents();
      bool ran = false;
      WhenModal(&maint, [&] {
        ran = true;
        EXPECT_EQ(maint.Selected(), original.Entries);
        if (c.Other == Changes) {
          TOtherAdministrator other(sim->Port());
          ASSERT_TRUE(SaveSublist(other.channel, kListUpdateWord, "OFFICE", "Office printers, 2nd floor",
                                  {"QGPL/PRT01", "QGPL/PRT02", "QGPL/LABELS"})
                          .Ok());
          // The host keeps the list once it has read its entries, which
          // the request sends without an answer.
          ASSERT_TRUE(WaitFor([&] { return store->Sublist("OFFICE")->Entries.back() == "QGPL/LABELS"; }));
        } else if (c.Other == Deletes) {
          ASSERT_EQ(store->DeleteSublist("OFFICE"), TChange::Done);
        }
        const auto before = store->Sublist("OFFICE");
        takeOutPrt02();
        ASSERT_EQ(maint.Selected(), (Strings{"QGPL/PRT01", "QUSRSYS/QPRINT"}));
        Answer(c.Answer, c.Shot);
        Click(maint.OKBtn);

        if (c.Answer == QMessageBox::Yes || c.Answer == QMessageBox::Cancel) {
          EXPECT_TRUE(maint.isVisible());
          ASSERT_TRUE(before.has_value());
          EXPECT_EQ(store->Sublist("OFFICE")->Entries, before->Entries);  // nothing sent
          if (c.Answer == QMessageBox::Yes) {
            // The host's list, with its queues no longer offered as available.
            EXPECT_EQ(maint.ListDescEdt->text().toStdString(), "Office printers, 2nd floor");
            EXPECT_EQ(maint.Selected(), (Strings{"QGPL/PRT01", "QGPL/PRT02", "QGPL/LABELS"}));
            EXPECT_EQ(maint.Available().size(), 3u);
            EXPECT_FALSE(testenv::SaveScreenshot(&maint, "edit-conflict-sublist-reloaded").isEmpty());
            takeOutPrt02();
            Click(maint.OKBtn);
          } else {
            EXPECT_EQ(maint.ListDescEdt->text().toStdString(), "Office printers");
            EXPECT_EQ(maint.Selected(), (Strings{"QGPL/PRT01", "QUSRSYS/QPRINT"}));
            Click(maint.CancelBtn);
          }
        }
        if (maint.isVisible()) maint.reject();  // a failure above: the test goes on
      });
      Click(list.ChangeBtn);
      EXPECT_TRUE(ran);
      const Strings words = OwnWords(from);
      EXPECT_EQ(std::count(words.begin(), words.end(), "LISTUPDATE"), c.Updates);
      const auto after = store->Sublist("OFFICE");
      EXPECT_EQ(after.has_value(), c.Other != Deletes);
      if (after) {
        EXPECT_EQ(after->Description, c.Description);
        EXPECT_EQ(after->Entries, c.Entries);
      }
      switch (c.Other) {
        case Nobody: EXPECT_TRUE(boxes.asked.empty()); break;
        case Changes:
          EXPECT_EQ(boxes.asked.size(), 1u);
          EXPECT_EQ(shown.substr(0, changedText.size()), changedText);
          break;
        case Deletes:
          EXPECT_EQ(shown,
                    "Another administrator has deleted the queue sublist OFFICE since this form was filled. "
                    "Nothing was sent.");
          // The window shows the host's lists.
          EXPECT_EQ(lists(), (Strings{"(NONE)", "ACCOUNTS"}));
          break;
      }
    }
    list.Button1->click();
  });
  Click(main->QListBtn);
  EXPECT_TRUE(ranWindow);
}

}  // namespace
