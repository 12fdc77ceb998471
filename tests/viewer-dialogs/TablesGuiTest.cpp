#include "viewer-dialogs/Tables1.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/settings/RegistryUtils.h"
#include "tests/support/TestEnv.h"

// The list of tables on disk in any tree (the download options use it too):
// columns, the current table ticked and selected, and a folder without
// tables leaving the rows as they were. The host side is tested against the
// simulator with the viewer.

inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace {

void SetTransTable(const std::string& Path) {
  TRegistry reg;
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "TransTable", Path), 0);
}

TEST(TablesGuiTest, AnyTreeListsTheTablesOnDisk) {
  testenv::ResetRegistry();
  const auto dir = testenv::MakeDir("tables");
  testenv::WriteFile(dir / "Greek.tbl", "Greek EBCDIC 875 to Windows-1253\r\n");
  testenv::WriteFile(dir / "Default.tbl", "Caf\xE9 table\ttabbed\r\n");  // Windows-1252 text
  SetTransTable((dir / "greek.tbl").string());

  TTables tables(nullptr);
  QTreeView tree;  // as the download options have it: not prepared yet
  tables.GetTablesFromDisk(&tree);
  ASSERT_NE(tree.model(), nullptr);
  EXPECT_EQ(tree.model()->headerData(TTables::kDiskTableColumn, Qt::Horizontal).toString(), "Table");
  EXPECT_EQ(tree.model()->headerData(TTables::kDiskDescriptionColumn, Qt::Horizontal).toString(), "Desciption");
  ASSERT_EQ(tree.model()->rowCount(), 2);
  EXPECT_EQ(TTables::CellText(&tree, 0, TTables::kDiskTableColumn), "Default.tbl");
  EXPECT_EQ(TTables::CellText(&tree, 0, TTables::kDiskDescriptionColumn), QString::fromUtf8("Café table tabbed"));
  EXPECT_EQ(TTables::CellText(&tree, 1, TTables::kDiskTableColumn), "Greek.tbl");
  EXPECT_EQ(TTables::TickedRows(&tree), std::vector<int>{1});
  EXPECT_EQ(TTables::FirstSelectedRow(&tree), 1);
  EXPECT_EQ(tree.selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(tree.isSortingEnabled());

  // A folder without tables leaves the rows as they were.
  SetTransTable((testenv::MakeDir("no tables") / "Default.tbl").string());
  tables.GetTablesFromDisk(&tree);
  EXPECT_EQ(tree.model()->rowCount(), 2);

  // Without a host session the host's buttons are off.
  tables.show();
  EXPECT_FALSE(tables.RefreshAS400ListBtn->isEnabled());
  EXPECT_FALSE(tables.DownloadTableBtn->isEnabled());
  EXPECT_TRUE(tables.SetDefaultBtn->isEnabled());
}

}  // namespace
