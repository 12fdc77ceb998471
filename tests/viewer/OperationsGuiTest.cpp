#include <QAction>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "controls/PrpGrid.h"
#include "foundation/Helpers1.h"
#include "foundation/HostRequests.h"
#include "foundation/SplfAttributes.h"
#include "foundation/StartupForm1.h"
#include "tests/support/Screenshot.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer-dialogs/Attributes1.h"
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
  static void Do(QAction* Action) {
    QCoreApplication::processEvents();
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
    QCoreApplication::processEvents();  // the actions follow the selection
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
  int Sent(const std::string& Word) {
    sim->Sim->WaitUntil([](const auto&) { return false; }, std::chrono::milliseconds(50));
    return sim->Count(Word);
  }
};

TEST_F(OperationsTest, HoldReleaseAndDeleteThreeFiles) {
  TMain& m = Listed();
  ASSERT_GE(Files(), 6);
  ASSERT_GE(m.StatusColumnIndex, 0);
  const std::vector<int> ready = Ready(3);
  Select(ready);
  QCoreApplication::processEvents();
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
  testenv::SaveScreenshot(&m, "splf-list-held.png");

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

  // An unknown code ends the session after one request.
  const int before = Sent("SplfHold");
  sim->ScriptOnce("SplfHold", 52, "Whatever  00000");
  Do(m.HoldBtn);
  EXPECT_EQ(Sent("SplfHold"), before + 1);
  EXPECT_FALSE(m.Connected);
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

}  // namespace
