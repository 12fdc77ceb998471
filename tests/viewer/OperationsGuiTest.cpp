#include <QAction>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "controls/PrpGrid.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/SplfAttributes.h"
#include "foundation/forms/StartupForm1.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer-dialogs/Attributes1.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "viewer/SpoolListModel.h"

// Hold, release, delete and the attribute screens of the viewer against the
// simulator: the requests sent, the status texts, the rows marked and
// unselected, the host's failures, and what the simulator stored.

namespace {

using namespace viewertest;
using F = TSplfAttrField;

class OperationsTest : public ViewerFixture {
 protected:
  // Signed on with the list of a queue's files shown.
  TMain& Listed(const std::string& Kind = "User", const std::string& Value = "JSMITH") {
    Show();
    EXPECT_EQ(SignOn("JSMITH", "secret1"), 0);
    main->LoadList(Kind, Value);
    return *main;
  }
  // Triggers an action once the window has caught up with the selection.
  void Do(QAction* Action) {
    CatchUp(*main);
    ASSERT_TRUE(Action->isEnabled()) << Action->objectName().toStdString();
    Action->trigger();
  }
  int Files() const { return main->SpoolModel->rowCount(); }
  // Selects the rows (in this order).
  // The first Count rows whose files the host has ready (not held).
  std::vector<int> Ready(int Count) const {
    std::vector<int> rows;
    for (int r = 0; r < Files() && static_cast<int>(rows.size()) < Count; ++r)
      if (HostStatus(r) != "*HELD") rows.push_back(r);
    EXPECT_EQ(static_cast<int>(rows.size()), Count);
    return rows;
  }
  void Select(const std::vector<int>& Rows) {
    main->SpoolTree->clearSelection();
    for (int r : Rows)
      main->SpoolTree->selectionModel()->select(main->SpoolModel->index(r, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    CatchUp(*main);  // the actions follow the selection
  }
  bool Selected(int Row) const {
    return main->SpoolTree->selectionModel()->isRowSelected(Row, QModelIndex());
  }
  std::string Key(int Row) const { return main->SpoolModel->Rows().Key(main->SpoolModel->FileOf(main->SpoolModel->index(Row, 0))); }
  std::string StatusCell(int Row) const {
    return main->SpoolModel->index(Row, main->StatusColumnIndex).data().toString().toStdString();
  }
  // The host's record of a row's file (blank when the file is gone).
  TSplfAttributes HostRecord(int Row) const {
    TSplfAttributes a;
    if (auto text = sim->Store->Attributes(Key(Row))) a.Assign(*text);
    return a;
  }
  std::string HostStatus(int Row) const { return std::string(TrimBlanks(HostRecord(Row).Field(F::Status))); }
  // The value of the grid row with this label (the Nth of that label).
  std::string Grid(const std::string& Label, int Nth = 0) const {
    const TCellValueProps& rows = main->Attributes->AttrGrid->PropValues();
    for (int i = 1; i < rows.Count(); ++i)
      if (rows.Items(i)->PropertyLabel().toStdString() == Label && Nth-- == 0)
        return rows.Items(i)->PropertyValue().toStdString();
    return "<none>";
  }
  // Types Value into the change screen's row with this label.
  void Type(const std::string& Label, const std::string& Value) {
    const TCellValueProps& rows = main->Attributes->AttrGrid->PropValues();
    for (int i = 1; i < rows.Count(); ++i)
      if (rows.Items(i)->PropertyLabel().toStdString() == Label) {
        rows.Items(i)->SetPropertyValue(QString::fromStdString(Value));
        rows.Items(i)->SetModified(true);
        return;
      }
    ADD_FAILURE() << Label;
  }
  // Answers the next showings of the attribute form, one action each. The
  // answers of an earlier call that were not used are dropped: a watch
  // left from them does nothing.
  void Answer(std::vector<std::function<void()>> Actions) {
    answers_ = std::move(Actions);
    next_ = 0;
    ++round_;
    Arm();
  }
  void Arm() {
    if (next_ >= answers_.size()) return;
    WhenShown(main->Attributes, [this, round = round_] {
      if (round != round_) return;
      const std::size_t at = next_++;
      Arm();
      answers_[at]();
    });
  }
  std::vector<std::function<void()>> answers_;
  std::size_t next_ = 0;
  int round_ = 0;
  void Ok() { main->Attributes->OKBtn->click(); }
  void Cancel() { main->Attributes->CancelBtn->click(); }
  // The requests Word sent, once at least AtLeast are recorded (the
  // simulator records a request after it has answered it, so the window can
  // be ahead), or after a few seconds.
  int Sent(const std::string& Word, int AtLeast = 0) { return sim->WaitCount(Word, AtLeast); }
  // The request Word answered with a code the window does not know: sent
  // once, never repeated, and the session ends.
  void UnknownCodeEndsTheSession(const std::string& Word, QAction* Action) {
    const int before = Sent(Word);
    sim->ScriptOnce(Word, 52, "Whatever  00000");
    Do(Action);
    EXPECT_EQ(Sent(Word, before + 1), before + 1);
    EXPECT_FALSE(main->Connected);
  }
};

TEST_F(OperationsTest, HoldReleaseAndDeleteThreeFiles) {
  TMain& m = Listed();
  ASSERT_GE(Files(), 6);
  ASSERT_GE(m.StatusColumnIndex, 0);
  const std::vector<int> ready = Ready(3);
  Select(ready);
  ASSERT_TRUE(m.HoldBtn->isEnabled());
  Do(m.HoldBtn);
  EXPECT_EQ(m.StatusText(0), "Ok. 3 Spool file(s) held");
  for (int r : ready) {
    EXPECT_EQ(StatusCell(r), "*HELD") << r;
    EXPECT_EQ(m.SpoolModel->index(r, 0).data(Qt::BackgroundRole).value<QColor>(), *StatusColour("*HELD"));
    EXPECT_FALSE(Selected(r));
    EXPECT_EQ(HostStatus(r), "*HELD") << r;
  }
  EXPECT_EQ(m.StatusText(3), "");
  testenv::SaveScreenshot(&m, "splf-list-held");
  // A refreshed list shows them held as the host has them.
  const std::string heldKey = Key(ready[1]);
  m.LoadList("User", "JSMITH");
  ASSERT_EQ(Key(ready[1]), heldKey);
  for (int r : ready) EXPECT_EQ(StatusCell(r), "*HELD") << r;

  Select({ready[2], ready[0]});
  Do(m.ReleaseBtn);
  EXPECT_EQ(m.StatusText(0), "Ok. 2 Spool file(s) released");
  EXPECT_EQ(StatusCell(ready[0]), "*RELEASED");
  EXPECT_EQ(HostStatus(ready[2]), "*READY");

  // Delete: Cancel sends nothing and keeps the selection; OK deletes.
  Select({1, 2});
  prompts = TScriptedPrompts({mrCancel}, mrIgnore);
  Do(m.DeleteBtn);
  EXPECT_TRUE(Selected(1) && Selected(2));
  EXPECT_EQ(Sent("SplfDlt"), 0);
  ASSERT_FALSE(prompts.asked.empty());
  EXPECT_EQ(prompts.asked.back().Msg, "Are you sure you want to delete the selected spool file(s)?");
  prompts = TScriptedPrompts({mrOk}, mrIgnore);
  const std::string key1 = Key(1);
  Do(m.Delete1);
  EXPECT_EQ(m.StatusText(0), "Ok. 2 Spool file(s) deleted");
  EXPECT_EQ(StatusCell(1), "*DELETED");
  EXPECT_FALSE(sim->Store->Attributes(key1).has_value());
  EXPECT_TRUE(m.HoldBtn->isEnabled() == false);  // nothing selected any more
}

TEST_F(OperationsTest, FailuresStopTheLoop) {
  TMain& m = Listed();
  // HoldError for the second of three files.
  Select(Ready(3));
  const std::vector<int> rows = Ready(3);
  // The second file is held meanwhile, so the host refuses it.
  ASSERT_EQ(sim->Store->Operate("SplfHold  ", Key(rows[1])).Code, "SplfHeld  ");
  Do(m.HoldBtn);
  EXPECT_EQ(m.StatusText(0), "Error. Spool file NOT held.");
  EXPECT_FALSE(Selected(rows[0]));
  EXPECT_TRUE(Selected(rows[1]) && Selected(rows[2]));
  EXPECT_TRUE(m.Connected);

  // SplListErr names the host's message.
  sim->ScriptOnce("SplfHold", 52, "SplListErr" + PadText("CPF3303", 263) + std::string(15, ' '));
  Do(m.HoldBtn);
  EXPECT_EQ(m.StatusText(0), "Error processing spool file: CPF3303");
  EXPECT_TRUE(Selected(rows[1]) && Selected(rows[2]));
  EXPECT_TRUE(m.Connected);

  // RtvError (the host could not read the file back) is a refusal too.
  sim->ScriptOnce("SplfHold", 52, "RtvError  00000");
  Do(m.HoldBtn);
  EXPECT_EQ(m.StatusText(0), "Error. Spool file NOT held.");
  EXPECT_TRUE(Selected(rows[1]) && Selected(rows[2]));
  EXPECT_TRUE(m.Connected);

  // An unknown code ends the session after one request.
  UnknownCodeEndsTheSession("SplfHold", m.HoldBtn);
}

TEST_F(OperationsTest, HostClosingMidRunEndsTheSession) {
  TMain& m = Listed();
  Select({0, 1, 2});
  hostsim::TFault fault;
  fault.Word = "SplfHold";
  fault.CloseAfter = 4;
  sim->Sim->InjectFault(fault);
  QElapsedTimer t;
  t.start();
  Do(m.HoldBtn);
  EXPECT_LT(t.elapsed(), 20000);
  EXPECT_FALSE(m.Connected);
  EXPECT_TRUE(m.menuBar()->isEnabled());
}

TEST_F(OperationsTest, StatusWindowAboveTenFiles) {
  TMain& m = Listed("Queue", "QUSRSYS/ACCOUNTS");
  int windows = 0;
  QObject::connect(&m, &TMain::StatusTextShown, [&](const QString& Text) {
    if (Text.startsWith("Performing '")) ++windows;
  });
  const std::vector<int> ready = Ready(11);
  Select(std::vector<int>(ready.begin(), ready.begin() + 10));
  Do(m.HoldBtn);
  EXPECT_EQ(windows, 0);
  EXPECT_EQ(m.StatusText(0), "Ok. 10 Spool file(s) held");
  Select(std::vector<int>(ready.begin(), ready.begin() + 10));
  Do(m.ReleaseBtn);

  // Cancel after the second file leaves the rest selected.
  Select(ready);
  int done = 0;
  QObject::connect(m.SpoolModel, &QAbstractItemModel::dataChanged, [&] {
    if (++done == 2 && m.StatusForm) m.StatusForm->CancelBtn->click();
  });
  Do(m.HoldBtn);
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(m.StatusText(0), "Ok. 2 Spool file(s) held");
  EXPECT_FALSE(Selected(ready[0]) || Selected(ready[1]));
  for (std::size_t i = 2; i < ready.size(); ++i) EXPECT_TRUE(Selected(ready[i])) << i;
  EXPECT_EQ(m.StatusForm, nullptr);
}

TEST_F(OperationsTest, DisplayAttributes) {
  TMain& m = Listed();
  const std::vector<int> rows = Ready(2);
  Select(rows);
  const TSplfAttributes first = HostRecord(rows[0]);
  std::vector<std::string> names;
  Answer({[&] {
            names.push_back(Grid("Spooled File"));
            EXPECT_EQ(m.Attributes->windowTitle(), "Spool File Attributes");
            EXPECT_EQ(Grid("  User"), "  " + std::string(first.Field(F::JobUser)));
            EXPECT_EQ(Grid("  Job Number"), "  " + first.IntegerText(F::JobNumber));
            EXPECT_EQ(Grid("Total pages"), first.IntegerText(F::TotalPages));
            EXPECT_EQ(Grid("Status"), std::string(first.Field(F::Status)));
            EXPECT_EQ(Grid("  Library", 0), "  " + std::string(first.Field(F::OutputQueueLibrary)));
            EXPECT_EQ(Grid("  Ending page"), "  " + first.EndingPageText());
            EXPECT_EQ(Grid("Spooled file size (K)"), first.FileSizeKText());
            EXPECT_EQ(Grid("Page range to print:"), "");
            testenv::SaveScreenshot(m.Attributes, "attributes-display");
            Ok();
          },
          [&] {
            names.push_back(Grid("Spooled File"));
            Ok();
          }});
  Do(m.AttributesBtn);
  EXPECT_EQ(names, (std::vector<std::string>{std::string(first.Field(F::FileName)),
                                             std::string(HostRecord(rows[1]).Field(F::FileName))}));
  EXPECT_EQ(m.StatusText(0), "Ok. 2 Spool file(s) displayed");
  EXPECT_FALSE(Selected(rows[0]) || Selected(rows[1]));

  // Cancel (or closing the window) on the first ends the loop: the file
  // shown was displayed and is done, the other stays selected.
  Select(rows);
  Answer({[&] { Cancel(); }});
  Do(m.Display1);
  EXPECT_EQ(m.StatusText(0), "Ok. 1 Spool file(s) displayed");
  EXPECT_FALSE(Selected(rows[0]));
  EXPECT_TRUE(Selected(rows[1]));
  Answer({[&] { main->Attributes->close(); }});
  Do(m.Display1);
  EXPECT_EQ(m.StatusText(0), "Ok. 1 Spool file(s) displayed");
  EXPECT_FALSE(Selected(rows[1]));

  // A short record: the loop stops, the session stays.
  Select(rows);
  sim->ScriptOnce("GetAttr", 52, "SplfAttr  00010" + std::string(10, ' '));
  Do(m.AttributesBtn);
  EXPECT_EQ(m.StatusText(0), "Error. Spool file attributes not retrieved.");
  EXPECT_TRUE(m.Connected);
}

// A run over two files whose second the host refuses: the message comes
// at the end while the run still holds the actions, and the row left
// selected has its actions when the message is gone, without a click.
TEST_F(OperationsTest, TheRowLeftByAPartialExportKeepsItsActions) {
  TMain& m = Listed();
  int payreg = -1, cheques = -1;
  for (int r = 0; r < Files(); ++r) {
    if (Key(r) == kPayRegKey) payreg = r;
    if (Key(r) == kChequesKey) cheques = r;
  }
  ASSERT_GE(payreg, 0);
  ASSERT_GE(cheques, 0);
  std::filesystem::remove(sim->Store->PlanDownload("SplfDownF ", kChequesKey, "00").Source);
  // The message box's own loop runs what the window posted meanwhile.
  prompts.onAsk = [](const TScriptedPrompts::Question&) { QCoreApplication::processEvents(); };
  const std::filesystem::path out = testenv::MakeDir("partial");
  WhenShown(main->SaveDlg, [&] {
    main->SaveDlg->SetFolder(out.string());
    main->SaveDlg->SetFileName("&N");
    QMetaObject::invokeMethod(main->SaveDlg->SaveDialog, "accept");
  });
  Select({payreg, cheques});
  Do(m.PDFBtn);
  ASSERT_TRUE(Asked("CHEQUES"));
  EXPECT_TRUE(std::filesystem::exists(out / "PAYREG.pdf"));
  EXPECT_FALSE(Selected(payreg));
  ASSERT_TRUE(Selected(cheques));
  CatchUp(m);
  for (QAction* a : {m.PDFBtn, m.RTFBtn, m.HTMLBtn, m.TIFBtn, m.SaveFileBtn, m.EmailBtn, m.PrintBtn, m.AttributesBtn})
    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

TEST_F(OperationsTest, ChangeAttributes) {
  TMain& m = Listed();
  const int row = Ready(1)[0];
  Select({row});
  // OK with nothing changed sends nothing.
  Answer({[&] {
    EXPECT_EQ(m.Attributes->windowTitle(), "Change Spool File Attributes");
    EXPECT_EQ(Grid("  Starting page"), "  1");
    EXPECT_EQ(Grid("  Ending page"), "  *END");
    Ok();
  }});
  Do(m.ChangeBtn);
  EXPECT_EQ(Sent("ChgSplA"), 0);
  EXPECT_NE(StatusCell(row), "*CHANGED");

  // Copies and user data with a quote.
  Select({row});
  Answer({[&] {
    Type("Copies", "3");
    Type("User data", "O'BRIEN");
    Type("Output queue", "PRT02");
    Type("  Starting page", "*ENDPAGE");
    testenv::SaveScreenshot(m.Attributes, "attributes-change");
    Ok();
  }});
  Do(m.ChangeBtn);
  EXPECT_EQ(m.StatusText(0), "Ok. 1 Spool file(s) changed");
  EXPECT_EQ(StatusCell(row), "*CHANGED");
  TSplfAttributes a = HostRecord(row);
  EXPECT_EQ(a.Number(F::TotalCopies), 3);
  EXPECT_EQ(TrimBlanks(a.Field(F::UserData)), "O'BRIEN");
  EXPECT_EQ(TrimBlanks(a.Field(F::OutputQueue)), "PRT02");

  // User data that looks like another keyword stays user data; a refused
  // value names its row and the form comes back on it.
  Select({row});
  Answer({[&] {
            // The host keeps *ENDPAGE as -1 and gives it back by name.
            EXPECT_EQ(Grid("  Starting page"), "  *ENDPAGE");
            Type("Copies", "999");
            Ok();
          },
          [&] {
            EXPECT_TRUE(Asked("Copies"));
            const TPropertyGrid* grid = m.Attributes->AttrGrid;
            EXPECT_EQ(grid->PropValues().Items(grid->Row())->PropertyLabel().toStdString(), "Copies");
            Type("Copies", "*SAME");
            Type("User data", ")COPIES(9");
            Type("Form definition", "*devd");
            Ok();
          }});
  Do(m.Change1);
  a = HostRecord(row);
  EXPECT_EQ(a.Number(F::TotalCopies), 3);
  EXPECT_EQ(TrimBlanks(a.Field(F::UserData)), ")COPIES(9");
  EXPECT_EQ(TrimBlanks(a.Field(F::FormDefinition)), "*DEVD");
  EXPECT_EQ(Sent("ChgSplA", 2), 2);

  // A change the host refuses comes back for the same file.
  Select({row});
  Answer({[&] {
            Type("Output queue", "NOSUCHQ");
            Ok();
          },
          [&] { Cancel(); }});
  Do(m.ChangeBtn);
  EXPECT_TRUE(Asked("Error. Spool file attributes not changed."));
  EXPECT_TRUE(Selected(row));
}

// A GetAttr or ChgSplA reply cut short or closed, or an unknown GetAttr
// code: the session ends within the deadline, nothing is asked again and
// the window stays usable.
TEST_F(OperationsTest, BrokenAttributeRepliesEndTheSession) {
  PutMachineInteger(kPellarGeneralKey, "AS400Timeout", 1);
  TMain& m = Listed();
  constexpr std::size_t all = hostsim::TFault::kAll;
  const struct {
    const char* Word;
    std::size_t CutAfter, CloseAfter;
    int Mode;
  } cases[] = {{"GetAttr", 40, all, 0}, {"GetAttr", all, 12, 0}, {"ChgSplA", 5, all, 1}, {"ChgSplA", all, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Word) + " cut after " + std::to_string(c.CutAfter) + ", closed after " +
                 std::to_string(c.CloseAfter));
    if (!m.Connected) {
      ASSERT_EQ(SignOn("JSMITH", "secret1"), 0);
      m.LoadList("User", "JSMITH");
    }
    const int row = Ready(1)[0];
    Select({row});
    hostsim::TFault fault;
    fault.Word = c.Word;
    fault.CutAfter = c.CutAfter;
    fault.CloseAfter = c.CloseAfter;
    sim->Sim->InjectFault(fault);
    int shown = 0;
    Answer({[&] {
              ++shown;
              if (c.Mode == 1) Type("Copies", "2");
              Ok();
            },
            [&] {
              ++shown;
              Cancel();
            }});
    QElapsedTimer t;
    t.start();
    Do(c.Mode == 1 ? m.ChangeBtn : m.AttributesBtn);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(shown, c.Mode == 1 ? 1 : 0);
    EXPECT_FALSE(m.Connected);
    EXPECT_TRUE(m.menuBar()->isEnabled() && m.ConnecttoSystem1->isEnabled());
  }

  // GetAttr answered with an unknown code is asked once.
  ASSERT_EQ(SignOn("JSMITH", "secret1"), 0);
  m.LoadList("User", "JSMITH");
  Select({Ready(1)[0]});
  UnknownCodeEndsTheSession("GetAttr", m.AttributesBtn);
}

TEST_F(OperationsTest, RightsEnableTheOperations) {
  TMain& m = Listed();
  Select({Ready(1)[0]});
  m.Rights.HoldRight = false;
  m.Rights.ChangeRight = false;
  m.SetButtons(true);
  CatchUp(m);
  EXPECT_FALSE(m.HoldBtn->isEnabled() || m.Hold1->isEnabled() || m.ChangeBtn->isEnabled() || m.Change1->isEnabled());
  EXPECT_TRUE(m.ReleaseBtn->isEnabled() && m.DeleteBtn->isEnabled() && m.AttributesBtn->isEnabled());
}

}  // namespace
