/*
 * Tests the views page of the configuration dialog by clicking through its two column lists and
 * checking both the dialog's in-memory ColumnLayout and what LoadColumnLayout reads back after OK
 * or Cancel. In these tests SrcList holds the shown columns and DstList the hidden ones. The
 * include and exclude buttons move columns between the two lists. The fixture helpers turn a list
 * into strings, select items by exact text, and answer the column dialog through a zero-delay
 * timer that is queued before the double click that opens it.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "foundation/forms/ColumnCfg1.h"
#include "tests/foundation/ConfigGuiSupport.h"

namespace {

// Node index passed to Make so the dialog opens on the views page; Open checks that page.
constexpr int kViewsNode = 6;

class ViewsGuiTest : public ConfigGuiTest {
 protected:
  // EXPECT rather than ASSERT, so a wrong page is reported but the shown dialog is still returned.
  std::unique_ptr<TTestConfiguration> Open() {
    auto dlg = Make(nullptr, kViewsNode);
    dlg->show();
    EXPECT_EQ(dlg->TabbedDlg->currentWidget(), dlg->ViewsPage);
    return dlg;
  }

  // Collects item texts in row order so that whole lists can be compared with one EXPECT_EQ.
  static std::vector<std::string> Texts(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
  }
  // Returns the first exact match or nullptr, so when two items share a caption only the first can
  // be reached; the tests use item() in that case.
  static QListWidgetItem* Find(QListWidget* list, const std::string& text) {
    auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
  }
  // Clears the selection first so that only the given items end up selected; texts that match no
  // item are skipped.
  static void Select(QListWidget* list, const std::vector<std::string>& texts) {
    list->clearSelection();
    for (const auto& t : texts)
      if (QListWidgetItem* item = Find(list, t)) item->setSelected(true);
  }
  // Double-clicks the item and answers the column dialog with `edit`
  // (nothing: Cancel).
  static void EditColumn(TConfiguration& dlg, QListWidget* list, QListWidgetItem* item,
                         std::function<void(TColumnCfg&)> edit) {
    // Inside a void helper, ASSERT_NE returns only from this helper, not from the calling test.
    ASSERT_NE(item, nullptr);
    TColumnCfg* cfg = dlg.ColumnCfg;
    // The timer is queued before the double click, and the click does not return until the column
    // dialog closes, so the zero-delay callback runs while that dialog is open; cfg as context
    // ties the callback to the dialog.
    QTimer::singleShot(0, cfg, [cfg, edit] {
      // An empty std::function means the dialog is answered with Cancel.
      if (edit) {
        edit(*cfg);
        QTest::mouseClick(cfg->OkBtn, Qt::LeftButton);
      } else {
        QTest::mouseClick(cfg->CancelBtn, Qt::LeftButton);
      }
    });
    // An item view opens on a double click only after a press on that item.
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }
  // Uses a fresh TRegistry, so only values already written to the store are seen; keeps the
  // visible captions among the used slots, in slot order.
  static std::vector<std::string> StoredCaptions(int view) {
    TRegistry r;
    TColumnLayout layout;
    LoadColumnLayout(r, layout);
    std::vector<std::string> out;
    const TViewColumns& v = layout[static_cast<size_t>(view)];
    for (int i = 0; i < UsedColumnSlots(v); ++i)
      if (v[static_cast<size_t>(i)].Visible) out.push_back(v[static_cast<size_t>(i)].Caption);
    return out;
  }
  // Visible slots must be numbered 1, 2, ... in slot order and hidden slots must carry 99; the
  // up/down buttons break this until the next load (see AllButtonsAndUpDown).
  static void ExpectUniqueOrders(const TViewColumns& view) {
    for (int i = 0; i < kColumnSlots; ++i)
      EXPECT_EQ(view[static_cast<size_t>(i)].Order, view[static_cast<size_t>(i)].Visible ? i + 1 : 99) << i;
  }

  // Default shown captions, which views 0 and 4 start with and every view gets back after Reset.
  const std::vector<std::string> kShown = {"File", "User", "User data", "Pages", "Status",
                                           "Copies", "Prty", "Date", "Time"};
};

TEST_F(ViewsGuiTest, MovedColumnsArriveInReverseOrderAndReachTheStore) {
  auto dlg = Open();
  EXPECT_EQ(Texts(dlg->SrcList), kShown);
  Select(dlg->DstList, {"Job", "Queue"});
  QTest::mouseClick(dlg->IncludeBtn, Qt::LeftButton);
  auto shown = kShown;
  shown.push_back("Queue");
  shown.push_back("Job");
  EXPECT_EQ(Texts(dlg->SrcList), shown);
  EXPECT_EQ(dlg->DstList->currentRow(), 0);  // the first selected place, now "Job number"
  EXPECT_EQ(dlg->DstList->currentItem()->text(), "Job number");

  // Hiding one column puts it after every shown column.
  Select(dlg->SrcList, {"User"});
  QTest::mouseClick(dlg->ExcludeBtn, Qt::LeftButton);
  EXPECT_EQ(Texts(dlg->DstList).back(), "User");
  // Eighteen slots are in use, so a column hidden last lands in slot 17 with Order 99.
  const TViewColumns& view = dlg->ColumnLayout()[0];
  EXPECT_EQ(view[10].Caption, "Job number");
  EXPECT_FALSE(view[10].Visible);
  EXPECT_EQ(view[17].Caption, "User");
  EXPECT_EQ(view[17].Order, 99);

  // Another view keeps its own layout.
  dlg->ViewBox->setCurrentIndex(4);
  EXPECT_EQ(Texts(dlg->SrcList), kShown);

  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  // Expected store for view 0: kShown without "User" (index 1), then Queue and Job in the order
  // they arrived.
  std::vector<std::string> stored = kShown;
  stored.erase(stored.begin() + 1);
  stored.push_back("Queue");
  stored.push_back("Job");
  EXPECT_EQ(StoredCaptions(0), stored);
  EXPECT_EQ(StoredCaptions(4), kShown);
  TColumnLayout reread;
  // Reads through the fixture's reg, checking the order rule on what was actually written.
  LoadColumnLayout(reg, reread);
  ExpectUniqueOrders(reread[0]);
}

TEST_F(ViewsGuiTest, AllButtonsAndUpDown) {
  auto dlg = Open();
  QTest::mouseClick(dlg->ExAllBtn, Qt::LeftButton);
  EXPECT_EQ(dlg->SrcList->count(), 0);
  // View 0 has 18 columns, all hidden now.
  EXPECT_EQ(dlg->DstList->count(), 18);
  EXPECT_FALSE(dlg->ExcludeBtn->isEnabled());
  EXPECT_FALSE(dlg->UpButton->isEnabled());
  // The 9 hidden columns come first, so the formerly shown "File" starts at index 9.
  EXPECT_EQ(Texts(dlg->DstList)[9], "File");  // hidden ones first, then the shown ones in order
  QTest::mouseClick(dlg->IncAllBtn, Qt::LeftButton);
  EXPECT_EQ(dlg->SrcList->count(), 18);
  EXPECT_FALSE(dlg->IncludeBtn->isEnabled());

  dlg->ResetButtonClick();
  Select(dlg->SrcList, {"Time"});
  QTest::mouseClick(dlg->UpButton, Qt::LeftButton);
  // "Time" moves up from index 8 to 7 and stays selected.
  EXPECT_EQ(Texts(dlg->SrcList)[7], "Time");
  EXPECT_TRUE(dlg->SrcList->item(7)->isSelected());
  Select(dlg->SrcList, {"File"});
  QTest::mouseClick(dlg->DownButton, Qt::LeftButton);
  QTest::mouseClick(dlg->DownButton, Qt::LeftButton);
  // "File" moves down twice, from index 0 to index 2.
  EXPECT_EQ(Texts(dlg->SrcList)[2], "File");
  // Only one of several selected items moves.
  Select(dlg->SrcList, {"Pages", "Status"});
  // "Pages" is at 3 and "Status" at 4; only "Status" moves up, swapping the two.
  QTest::mouseClick(dlg->UpButton, Qt::LeftButton);
  EXPECT_EQ(Texts(dlg->SrcList), (std::vector<std::string>{"User", "User data", "File", "Status", "Pages", "Copies",
                                                            "Prty", "Time", "Date"}));
  EXPECT_EQ(dlg->ColumnLayout()[0][3].Caption, "Status");
  // Slot 3 holds Order 3, a 0-based number, where a load would give 4.
  EXPECT_EQ(dlg->ColumnLayout()[0][3].Order, 3);  // orders count from 0 until the next load
}

TEST_F(ViewsGuiTest, TheColumnDialogShowsAndMovesAColumn) {
  auto dlg = Open();
  // "Job" made visible with Order 2 goes after File and User.
  std::string name;
  bool orderEnabled = true;
  // The dialog opens on a hidden column: Visible is "False", width 80, Order 99 and disabled; the
  // new order still takes effect after Visible is switched to True.
  EditColumn(*dlg, dlg->DstList, Find(dlg->DstList, "Job"), [&](TColumnCfg& cfg) {
    name = cfg.Name->text().toStdString();
    orderEnabled = cfg.Order->isEnabled();
    EXPECT_EQ(cfg.Visible->currentText(), "False");
    EXPECT_EQ(cfg.Width->value(), 80);
    EXPECT_EQ(cfg.Order->value(), 99);
    cfg.Visible->setCurrentIndex(0);
    cfg.Order->setValue(2);
  });
  EXPECT_EQ(name, "Job");
  EXPECT_FALSE(orderEnabled);
  // Order 2 puts "Job" at 1-based position 2 among the shown columns, after File and User, as the
  // lists show.
  std::vector<std::string> shown = {"File", "User", "Job", "User data", "Pages", "Status",
                                    "Copies", "Prty", "Date", "Time"};
  EXPECT_EQ(Texts(dlg->SrcList), shown);
  ExpectUniqueOrders(dlg->ColumnLayout()[0]);
  EXPECT_EQ(dlg->ColumnLayout()[0][2].Order, 3);
  EXPECT_EQ(dlg->ColumnLayout()[0][9].Caption, "Time");
  EXPECT_EQ(dlg->ColumnLayout()[0][9].Order, 10);

  // Hiding "User data" through the dialog puts it after all shown columns.
  EditColumn(*dlg, dlg->SrcList, Find(dlg->SrcList, "User data"),
             [](TColumnCfg& cfg) { cfg.Visible->setCurrentIndex(1); });
  EXPECT_EQ(dlg->SrcList->count(), 9);
  EXPECT_EQ(dlg->ColumnLayout()[0][8].Caption, "Time");
  EXPECT_EQ(dlg->ColumnLayout()[0][9].Caption, "User data");
  EXPECT_EQ(dlg->ColumnLayout()[0][9].Order, 99);

  // An order far out of range moves the column last; nothing vanishes.
  EditColumn(*dlg, dlg->SrcList, Find(dlg->SrcList, "File"), [](TColumnCfg& cfg) {
    // An order of 100000 is far past the slot count; the column goes to slot 17, the last used
    // one.
    cfg.Order->setValue(100000);
    cfg.Width->setValue(123);
    cfg.Caption->setText("A caption much longer than twenty");
  });
  EXPECT_EQ(dlg->SrcList->count(), 9);
  // 9 shown plus 9 hidden is still 18 columns.
  EXPECT_EQ(dlg->DstList->count(), 9);
  // The caption is cut to 20 characters.
  EXPECT_EQ(Texts(dlg->SrcList).back(), "A caption much longe");
  EXPECT_EQ(dlg->ColumnLayout()[0][17].Width, 123);
  EXPECT_EQ(dlg->ColumnLayout()[0][17].Name, "File");
  ExpectUniqueOrders(dlg->ColumnLayout()[0]);

  // Cancel in the column dialog changes nothing.
  const TColumnLayout before = dlg->ColumnLayout();
  EditColumn(*dlg, dlg->SrcList, Find(dlg->SrcList, "Pages"), nullptr);
  EXPECT_EQ(dlg->ColumnLayout(), before);

  // help is filled by the fixture; the column dialog's Help button asks for 98.
  help.clear();
  QTest::mouseClick(dlg->ColumnCfg->HelpBtn, Qt::LeftButton);
  EXPECT_EQ(help, std::vector<int>{98});
}

TEST_F(ViewsGuiTest, TwoColumnsWithOneCaptionStayTwo) {
  auto dlg = Open();
  EditColumn(*dlg, dlg->DstList, Find(dlg->DstList, "Job"),
             [](TColumnCfg& cfg) { cfg.Caption->setText("File"); });
  // The renamed "Job" now shows "File" at row 0 of DstList.
  EXPECT_EQ(Texts(dlg->DstList)[0], "File");
  dlg->DstList->clearSelection();
  dlg->DstList->item(0)->setSelected(true);
  QTest::mouseClick(dlg->IncludeBtn, Qt::LeftButton);
  EXPECT_EQ(dlg->SrcList->count(), 10);
  EXPECT_EQ(dlg->DstList->count(), 8);

  // The second "File" is the former "Job": editing it edits that column.
  EditColumn(*dlg, dlg->SrcList, dlg->SrcList->item(9), [](TColumnCfg& cfg) {
    EXPECT_EQ(cfg.Name->text(), "Job");
    cfg.Width->setValue(61);
  });
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);

  TColumnLayout stored;
  LoadColumnLayout(reg, stored);
  int files = 0;
  for (int i = 0; i < UsedColumnSlots(stored[0]); ++i) {
    const TColumnSlot& slot = stored[0][static_cast<size_t>(i)];
    if (slot.Caption == "File") {
      ++files;
      EXPECT_TRUE(slot.Visible);
      // Only the column edited here has width 61; the other keeps the default 80.
      EXPECT_EQ(slot.Width, slot.Name == "Job" ? 61 : 80);
    }
  }
  EXPECT_EQ(files, 2);
  // No slot is lost to the duplicate caption.
  EXPECT_EQ(UsedColumnSlots(stored[0]), 18);
}

TEST_F(ViewsGuiTest, DefaultsResetEveryViewAndReachTheStoreOnlyWithOk) {
  {
    auto dlg = Open();
    Select(dlg->SrcList, {"Pages"});
    QTest::mouseClick(dlg->ExcludeBtn, Qt::LeftButton);
    // View 2 is emptied by hiding all of its columns.
    dlg->ViewBox->setCurrentIndex(2);
    QTest::mouseClick(dlg->ExAllBtn, Qt::LeftButton);
    QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  }
  ASSERT_EQ(StoredCaptions(2).size(), 0u);
  auto dlg = Open();
  // View 0 shows 8 columns, because "Pages" was hidden and stored.
  EXPECT_EQ(dlg->SrcList->count(), 8);
  QTest::mouseClick(dlg->ResetButton, Qt::LeftButton);
  EXPECT_EQ(Texts(dlg->SrcList), kShown);
  // Reset restores every view in the dialog, not only the current one.
  EXPECT_EQ(dlg->ColumnLayout(), DefaultColumnLayout());
  QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
  // Both views keep their stored layouts after Cancel.
  EXPECT_EQ(StoredCaptions(0).size(), 8u);  // Cancel keeps the stored layout
  EXPECT_EQ(StoredCaptions(2).size(), 0u);

  // The same dialog object is shown again; Reset followed by OK writes the defaults for every
  // view.
  dlg->show();
  QTest::mouseClick(dlg->ResetButton, Qt::LeftButton);
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  EXPECT_EQ(StoredCaptions(0), kShown);
  EXPECT_EQ(StoredCaptions(2), kShown);
}

}  // namespace
