// The queue sublist windows against the simulator: the list of sublists,
// the maintenance form in its three modes, the moves between its lists, the
// host's refusals and broken replies.

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QTimer>
#include <QTreeView>

#include "foundation/Helpers1.h"
#include "foundation/forms/StartupForm1.h"
#include "tests/support/Screenshot.h"
#include "tests/users/UsersTestSupport.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/UserHandlers.h"
#include "users/QueuesHList1.h"
#include "users/QueuesListMaint1.h"

namespace {

using namespace userstest;
using namespace vellusers;
using Strings = std::vector<std::string>;

class SublistsTest : public UsersFixture {
 protected:
  void SetUp() override {
    UsersFixture::SetUp();
    ShowAs("JSMITH");
    list = main->QueuesHList;
    maint = main->QueuesListMaint;
  }
  // Opens the sublist window and runs Body in it, then closes it.
  void InSublistWindow(const std::function<void()>& Body) {
    bool ran = false;
    WhenModal(list, [&] {
      Body();
      ran = true;
      list->Button1->click();
    });
    main->QListBtn->click();
    EXPECT_TRUE(ran);
  }
  Strings Lists() const {
    Strings out;
    for (int row = 0; row < list->QueuesSort->rowCount(); ++row)
      out.push_back(list->QueuesSort->index(row, 0).data().toString().toStdString());
    return out;
  }
  static void Pick(QListWidget* List, const Strings& Items) {
    List->clearSelection();
    for (const std::string& item : Items)
      for (QListWidgetItem* i : List->findItems(QString::fromStdString(item), Qt::MatchExactly)) i->setSelected(true);
  }
  std::string Buttons() const {
    std::string out;
    for (QPushButton* b : {list->AddBtn, list->CopyBtn, list->ChangeBtn, list->DeleteBtn})
      out += b->isEnabled() ? 'Y' : 'N';
    return out;
  }
  void SelectList(const std::string& Name) {
    list->SelectList(Name);
    QCoreApplication::processEvents();
  }
  // Runs Body in the maintenance form shown by Button.
  void InMaintenance(QPushButton* Button, const std::function<void()>& Body) {
    bool ran = false;
    WhenModal(maint, [&] {
      Body();
      ran = true;
    });
    Button->click();
    EXPECT_TRUE(ran);
  }

  TQueuesHList* list = nullptr;
  TQueuesListMaint* maint = nullptr;
};

TEST_F(SublistsTest, AddWithMovesCopyOntoAUsedNameUpdateAndDelete) {
  InSublistWindow([&] {
    EXPECT_EQ(Lists(), (Strings{"(NONE)", "ACCOUNTS", "OFFICE"}));
    EXPECT_EQ(list->DescriptionOf("(NONE)"), "No subsetting criteria selected");
    // "(NONE)" is locked.
    SelectList("(NONE)");
    EXPECT_EQ(Buttons(), "YNNN");
    const std::size_t requests = Words().size();
    list->CopyBtnClick();
    list->ChangeBtnClick();
    list->DeleteBtnClick();
    EXPECT_EQ(Words().size(), requests);
    SelectList("OFFICE");
    EXPECT_EQ(Buttons(), "YYYY");
    EXPECT_FALSE(testenv::SaveScreenshot(list, "queue-sublists").isEmpty());

    // Add: two queues moved with ">" arrive in reverse order.
    InMaintenance(list->AddBtn, [&] {
      EXPECT_TRUE(maint->ListNameEdt->isEnabled());
      EXPECT_EQ(maint->ListNameEdt->text(), "");
      EXPECT_EQ(maint->Available().size(), 6u);
      EXPECT_TRUE(maint->Selected().empty());
      // The move buttons are set as the form shows.
      EXPECT_TRUE(maint->IncludeBtn->isEnabled());
      EXPECT_FALSE(maint->ExcludeBtn->isEnabled());
      EXPECT_FALSE(maint->UpButton->isEnabled());
      Pick(maint->DstList, {"QGPL/LABELS", "QGPL/PRT01"});
      maint->IncludeBtn->click();
      EXPECT_EQ(maint->Selected(), (Strings{"QGPL/PRT01", "QGPL/LABELS"}));
      EXPECT_EQ(maint->Available().size(), 4u);
      EXPECT_TRUE(maint->UpButton->isEnabled());
      Pick(maint->DstList, {"QUSRSYS/QPRINT"});
      maint->IncludeBtn->click();
      // Up moves the last selected entry that is not the first, Down the
      // first that is not the last.
      Pick(maint->SrcList, {"QUSRSYS/QPRINT"});
      maint->UpButton->click();
      EXPECT_EQ(maint->Selected(), (Strings{"QGPL/PRT01", "QUSRSYS/QPRINT", "QGPL/LABELS"}));
      Pick(maint->SrcList, {"QGPL/PRT01"});
      maint->DownButton->click();
      EXPECT_EQ(maint->Selected(), (Strings{"QUSRSYS/QPRINT", "QGPL/PRT01", "QGPL/LABELS"}));
      // Nothing chosen yet as a name: refused.
      maint->OKBtn->click();
      EXPECT_TRUE(Asked("Error.  The name of the list must be specified."));
      maint->ListNameEdt->setText("LABELS");
      maint->ListDescEdt->setText(QString(45, 'd'));  // the host keeps 40
      EXPECT_FALSE(testenv::SaveScreenshot(maint, "queue-sublist-maintenance").isEmpty());
      maint->OKBtn->click();
    });
    EXPECT_EQ(main->StatusText(0), "Ok.  List added successfully.");
    EXPECT_EQ(Lists(), (Strings{"(NONE)", "ACCOUNTS", "LABELS", "OFFICE"}));
    EXPECT_EQ(list->DescriptionOf("LABELS"), std::string(40, 'd'));

    // Copy onto a name that is taken, then onto a new one.
    SelectList("OFFICE");
    Forget();
    InMaintenance(list->CopyBtn, [&] {
      EXPECT_EQ(maint->ListNameEdt->text(), "OFFICE");
      EXPECT_EQ(maint->ListDescEdt->text(), "Office printers");
      EXPECT_EQ(maint->Selected(), (Strings{"QGPL/PRT01", "QGPL/PRT02", "QUSRSYS/QPRINT"}));
      EXPECT_EQ(maint->Available().size(), 3u);
      maint->OKBtn->click();
      EXPECT_TRUE(Asked("Error.  The list name specified already exists."));
      maint->ListNameEdt->setText("(NONE)");
      maint->OKBtn->click();
      EXPECT_TRUE(maint->isVisible());
      maint->ListNameEdt->setText("OFFICE2");
      maint->OKBtn->click();
    });
    EXPECT_EQ(Lists(), (Strings{"(NONE)", "ACCOUNTS", "LABELS", "OFFICE", "OFFICE2"}));

    // Update: the name cannot change; an entry the host does not list stays
    // selected.
    ASSERT_EQ(store->SaveSublist(false, {"ACCOUNTS", "Accounts", {"QUSRSYS/ACCOUNTS", "OLDLIB/GONE"}}),
              hostsim::TSpoolStore::TChange::Done);
    SelectList("ACCOUNTS");
    InMaintenance(list->ChangeBtn, [&] {
      EXPECT_FALSE(maint->ListNameEdt->isEnabled());
      EXPECT_EQ(maint->Selected(), (Strings{"QUSRSYS/ACCOUNTS", "OLDLIB/GONE"}));
      EXPECT_EQ(maint->Available().size(), 5u);
      maint->ExAllBtn->click();
      EXPECT_TRUE(maint->Selected().empty());
      maint->OKBtn->click();
      EXPECT_TRUE(Asked("Error.  No queues have been selected."));
      Pick(maint->DstList, {"QGPL/PRT02"});
      maint->IncludeBtn->click();
      maint->ListDescEdt->setText("Accounts, second floor");
      maint->OKBtn->click();
    });
    EXPECT_EQ(main->StatusText(0), "Ok.  List updated successfully.");
    EXPECT_EQ(list->DescriptionOf("ACCOUNTS"), "Accounts, second floor");
    EXPECT_EQ(store->Sublist("ACCOUNTS")->Entries, Strings{"QGPL/PRT02"});

    // Delete asks first; No keeps the list.
    SelectList("OFFICE2");
    prompts = TScriptedPrompts({mrNo, mrYes}, mrOk);
    list->DeleteBtn->click();
    EXPECT_TRUE(store->Sublist("OFFICE2").has_value());
    list->DeleteBtn->click();
    EXPECT_EQ(prompts.asked.back().Msg, "Are you sure you want to delete the queue sublist OFFICE2?");
    EXPECT_EQ(prompts.asked.back().Buttons, static_cast<unsigned>(mbYes | mbNo | mbDefaultNo));
    EXPECT_FALSE(store->Sublist("OFFICE2").has_value());
    EXPECT_EQ(main->StatusText(0), "Ok.  List deleted successfully.");
  });

  const Strings words = WaitWords(1);
  auto count = [&](const std::string& w) { return std::count(words.begin(), words.end(), w); };
  EXPECT_EQ(count("QueueLst"), 1);  // fetched once for this sign-on
  EXPECT_EQ(count("LISTADD"), 2);
  EXPECT_EQ(count("LISTUPDATE"), 1);
  EXPECT_EQ(count("LISTDELETE"), 1);
  EXPECT_EQ(store->Sublist("LABELS")->Entries, (Strings{"QUSRSYS/QPRINT", "QGPL/PRT01", "QGPL/LABELS"}));
  EXPECT_EQ(store->Sublist("LABELS")->Description, std::string(40, 'd'));
  // Each new sublist went out as a header of 60 characters, three entries
  // of 21 and "*EOF".
  const auto sessions = sim->Sessions();
  for (const auto& r : sessions.back().Requests)
    if (r.Word == "LISTADD   ") {
      EXPECT_EQ(r.Bytes.size(), 60u + 4u * 21u) << r.Bytes;
    }
}

TEST_F(SublistsTest, CancelSendsNothingAndTheHostsQueueErrorIsShown) {
  // The host's error reply to QueueLst: the status names it, and the next
  // showing fetches again.
  sim->Script("QueueLst", 10, "Error     " + hostsim::HostErrorText("CPF9999"), hostsim::kUserServerProgram);
  InSublistWindow([&] {
    SelectList("OFFICE");
    const std::size_t requests = Words().size();
    InMaintenance(list->ChangeBtn, [&] {
      EXPECT_TRUE(maint->Available().empty());
      EXPECT_EQ(maint->Selected().size(), 3u);
      maint->CancelBtn->click();
    });
    EXPECT_EQ(main->StatusText(0), "Error downloading list of Queues: CPF9999");
    EXPECT_FALSE(maint->QueuesFetched);
    EXPECT_EQ(maint->CloseAction, "Cancel");
    // Cancel sent nothing after the form's own reads.
    const Strings words = WaitWords(requests + 3);
    EXPECT_EQ(Strings(words.begin() + static_cast<long>(requests), words.end()),
              (Strings{"QueueLst", "RTVQENTRYS", "QLISTHDR"}));

    hostsim::RegisterUserHandlers(*sim, *store);
    InMaintenance(list->ChangeBtn, [&] {
      EXPECT_EQ(maint->Available().size(), 3u);
      maint->CancelBtn->click();
    });
    EXPECT_TRUE(maint->QueuesFetched);
  });
  // A new sign-on fetches the queues again.
  SwitchTo("JSMITH");
  EXPECT_FALSE(maint->QueuesFetched);
}

TEST_F(SublistsTest, TheQueueListWaitsWithADeadlineAndCanBeCancelled) {
  struct {
    const char* Name;
    bool Cancel;
  } cases[] = {{"deadline", false}, {"cancel", true}};
  for (const auto& c : cases) {
    if (!main->Connected) SwitchTo("JSMITH");
    hostsim::TFault silent;  // the host holds its reply past the patience, or the cancel
    silent.Word = "QueueLst";
    silent.Hold = true;
    silent.Delay = std::chrono::minutes(1);
    sim->InjectFault(silent);
    // Only the deadline ends the wait, or only the Cancel.
    maint->QueuesPatience =
        c.Cancel ? std::chrono::milliseconds(std::chrono::minutes(1)) : std::chrono::milliseconds(300);
    bool looked = false;
    QTimer look;  // once the wait shows its Cancel
    QObject::connect(&look, &QTimer::timeout, [&] {
      // Once the host holds its answer to QueueLst: the status window may
      // show its Cancel before the request has gone out.
      if (!main->StatusForm || !main->StatusForm->CancelBtn->isVisible()) return;
      const auto sessions = sim->Sessions();
      if (sessions.empty() || TrimBlanks(sessions.back().Answering) != "QueueLst") return;
      look.stop();
      looked = true;
      // While the host is silent no second request goes out.
      main->GetListOfUsers();
      EXPECT_EQ(RetrieveUserList(main->Channel(), nullptr).Status, THostStatus::Busy);
      EXPECT_FALSE(main->RefreshlistMnu->isEnabled());
      if (c.Cancel) main->StatusForm->CancelBtn->click();
    });
    InSublistWindow([&] {
      look.start(10);
      list->AddBtn->click();
    });
    look.stop();
    sim->ReleaseHeld();  // the answer comes after the client gave up
    // The deadline may pass before the window's events first run.
    if (c.Cancel) {
      EXPECT_TRUE(looked) << c.Name;
    }
    // The conversation ended after QueueLst, nothing sent after it.
    ASSERT_TRUE(WaitFor([&] { return sim->Sessions().back().Ended; })) << c.Name;
    EXPECT_EQ(Words(), (Strings{"USERLIST", "QUEUELIST", "QueueLst"})) << c.Name;
    EXPECT_FALSE(main->Connected) << c.Name;
    EXPECT_EQ(main->StatusText(0), c.Cancel ? "List cancelled: 0 Queue entries kept. The session was ended."
                                            : "Error downloading list of Queues.")
        << c.Name;
    EXPECT_FALSE(maint->QueuesFetched) << c.Name;
  }
}

TEST_F(SublistsTest, ABrokenSublistReplyEndsTheSessionAndClosesTheWindow) {
  hostsim::TFault fault;
  fault.Word = "QUEUELIST";
  fault.CloseAfter = 30;
  sim->InjectFault(fault);
  main->QListBtn->click();
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(main->Connected);
  EXPECT_EQ(main->StatusText(0), "Error recieving list of queues");
  EXPECT_FALSE(main->QListMnu->isEnabled());
}

TEST_F(SublistsTest, ABrokenEntryListEndsTheSession) {
  InSublistWindow([&] {
    SelectList("OFFICE");
    hostsim::TFault fault;
    fault.Word = "RTVQENTRYS";
    fault.CutAfter = 12;  // the connection stays open; the rest never comes
    sim->InjectFault(fault);
    main->Comms->TimeoutSeconds = 1;
    bool shown = false;
    WhenModal(maint, [&] {
      shown = true;
      maint->CancelBtn->click();
    });
    list->ChangeBtn->click();
    EXPECT_FALSE(shown);
    EXPECT_FALSE(main->Connected);
  });
}

}  // namespace
