#include <QElapsedTimer>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostProtocol.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/settings/RegistryUtils.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer-dialogs/Tables1.h"
#include "writers/TranslationTable.h"
#include "writers/formatter1.h"

// The translation tables dialog of the viewer against the simulator: the
// tables on disk and the current one, the host's tables, and downloading a
// host table into a file that the formatter reads.

inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace {

using namespace viewertest;
using Strings = std::vector<std::string>;

class TranslationTablesTest : public ViewerFixture {
 protected:
  // Signs on; the sign-on writes Default.tbl from the host's QUSRSYS/QTCPASC.
  TMain& SignedOn() {
    TMain& m = Show();
    EXPECT_EQ(SignOn("JSMITH", "secret1"), 0);
    return m;
  }
  std::string Folder() const { return main->BaseFolder + "Vellicor/Tables/"; }
  static std::string TransTable() {
    TRegistry reg;
    return ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "TransTable", "<none>");
  }
  static Strings Column(const QTreeView* Tree, int Col) {
    Strings out;
    for (int r = 0; r < Tree->model()->rowCount(); ++r) out.push_back(TTables::CellText(Tree, r, Col).toStdString());
    return out;
  }
  static void Select(QTreeView* Tree, std::initializer_list<int> Rows) {
    Tree->clearSelection();
    for (int r : Rows)
      Tree->selectionModel()->select(Tree->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  static int HostRow(const QTreeView* Tree, const std::string& Name) {
    const Strings names = Column(Tree, TTables::kHostTableColumn);
    return static_cast<int>(std::find(names.begin(), names.end(), Name) - names.begin());
  }
  // Opens the dialog from the menu; Action runs in it, then OK closes it.
  void InDialog(const std::function<void(TTables&)>& Action) {
    TTables* t = main->Tables;
    WhenShown(t, [t, Action] {
      Action(*t);
      if (t->isVisible()) t->okBtn->click();
    });
    main->TranslationTables1Click();
  }
  // Answers the next save dialog with Name in the folder it shows (empty:
  // Cancel); Proposed receives the path it proposed.
  void AnswerSave(TTables& T, const std::string& Name, std::string* Proposed) {
    QFileDialog* dlg = T.SaveDialog;
    WhenShown(dlg, [dlg, Name, Proposed] {
      if (Proposed) *Proposed = dlg->selectedFiles().value(0).toStdString();
      if (Name.empty()) return dlg->reject();
      EXPECT_TRUE(testenv::AcceptFileName(dlg, QString::fromStdString(Name)));
    });
  }
  // Runs Action; a window shown meanwhile is closed. True when it was shown.
  static bool ShownDuring(QDialog* Window, const std::function<void()>& Action) {
    bool shown = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!Window->isVisible()) return;
      shown = true;
      Window->reject();
    });
    watch.start();
    Action();
    return shown;
  }
  // The reply to TableLst with one table and its description.
  static std::string OneTableList(const std::string& Library, const std::string& Name,
                                  const std::string& Description) {
    const std::string record = PadText(PadText(Name, 10) + PadText(Library, 10) + PadText("*TBL", 20) +
                                           PadText(Description, 50),
                                       302);
    return "ObjCount  00001" + std::string("ListItem  003020000100015") + record + std::string(14 * 302, ' ') +
           "FObjCount 00001";
  }
};

TEST_F(TranslationTablesTest, TablesOnDiskWithTheCurrentOneAndSetDefault) {
  TMain& m = SignedOn();
  testenv::WriteFile(Folder() + "Greek.tbl", "Greek EBCDIC 875 to Windows-1253\r\n");
  PutString(cfgkey::Download, "TransTable", Folder() + "DEFAULT.TBL");

  InDialog([&](TTables& t) {
    EXPECT_EQ(t.windowTitle(), "Translation Tables");
    // The host's tables, sorted.
    EXPECT_EQ(Column(t.TablesTree, TTables::kHostTableColumn),
              (Strings{"QGPL/GREEK", "QSYS/QEBCDICUS", "QUSRSYS/QTCPASC"}));
    EXPECT_EQ(Column(t.TablesTree, TTables::kHostDescriptionColumn)[1], "US English EBCDIC");
    // Two tables on disk; Default.tbl is the current one, ticked and
    // selected, although the setting spells it in capitals.
    EXPECT_EQ(Column(t.DiskTablesTree1, TTables::kDiskTableColumn), (Strings{"Default.tbl", "Greek.tbl"}));
    EXPECT_EQ(Column(t.DiskTablesTree1, TTables::kDiskDescriptionColumn),
              (Strings{"QUSRSYS/QTCPASC Translation Table", "Greek EBCDIC 875 to Windows-1253"}));
    EXPECT_EQ(TTables::TickedRows(t.DiskTablesTree1), std::vector<int>{0});
    EXPECT_EQ(TTables::FirstSelectedRow(t.DiskTablesTree1), 0);
    EXPECT_TRUE(t.RefreshAS400ListBtn->isEnabled());
    EXPECT_TRUE(t.DownloadTableBtn->isEnabled());
    testenv::SaveScreenshot(&t, "translation-tables");

    // Set Default: the first selected row becomes the current table.
    Select(t.DiskTablesTree1, {1});
    t.SetDefaultBtn->click();
    EXPECT_EQ(TransTable(), Folder() + "Greek.tbl");
    EXPECT_EQ(TTables::TickedRows(t.DiskTablesTree1), std::vector<int>{1});
    Select(t.DiskTablesTree1, {1, 0});
    t.SetDefaultBtn->click();
    EXPECT_EQ(TransTable(), Folder() + "Default.tbl");
    EXPECT_EQ(TTables::TickedRows(t.DiskTablesTree1), std::vector<int>{0});

    // Refresh List asks the host again.
    t.RefreshAS400ListBtn->click();
    EXPECT_EQ(t.TablesTree->model()->rowCount(), 3);
  });
  EXPECT_EQ(sim->WaitCount("TableLst", 2), 2);
  EXPECT_TRUE(m.Connected);
  EXPECT_TRUE(m.TranslationTables1->isEnabled());
}

TEST_F(TranslationTablesTest, DownloadedTableIsWrittenWholeAndFormatsText) {
  TMain& m = SignedOn();
  // The host describes the table over two lines.
  sim->ScriptOnce("TableLst", 10, OneTableList("QSYS", "QEBCDICUS", "US English\r\nEBCDIC"));
  const std::string path = Folder() + "QEBCDICUS.tbl";
  std::string proposed;
  InDialog([&](TTables& t) {
    ASSERT_EQ(Column(t.TablesTree, TTables::kHostTableColumn), Strings{"QSYS/QEBCDICUS"});
    EXPECT_EQ(Column(t.TablesTree, TTables::kHostDescriptionColumn), Strings{"US English  EBCDIC"});
    Select(t.TablesTree, {0});
    AnswerSave(t, path, &proposed);
    t.DownloadTableBtn->click();
    // The new file is listed at once.
    EXPECT_EQ(Column(t.DiskTablesTree1, TTables::kDiskTableColumn), (Strings{"Default.tbl", "QEBCDICUS.tbl"}));
  });
  EXPECT_EQ(proposed, path);
  ASSERT_TRUE(sim->Sim->WaitAnswered());
  EXPECT_EQ(sim->Words().back(), "RtvTable");
  EXPECT_EQ(sim->Sim->Sessions().back().Requests.back().Bytes, PadText("RtvTable  QSYS/QEBCDICUS", 31));

  // 193 lines: the description on one line, then "$" + the host's pair for
  // EBCDIC 0x40 to 0xFF.
  const std::string text = testenv::ReadFile(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 193);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "US English  EBCDIC");
  EXPECT_EQ(text.substr(text.find("\r\n") + 2, 5), "$20\r\n");
  TXlateTable table{};
  ASSERT_EQ(ReadTranslationTable(path, table), TTableStatus::FromFile);
  EXPECT_EQ(table[0xC1 - 0x40], 'A');
  EXPECT_EQ(table[0x4A - 0x40], 0xA2);  // the built-in table has 155 here

  // The formatter turns EBCDIC into text through it.
  const std::string input = (testenv::MakeDir("format") / "splf.dat").string();
  std::string data(128, '\0');
  data[95] = static_cast<char>(128);
  data += "\xC1\xC2\x4A";
  testenv::WriteFile(input, data);
  TFormatter f;
  f.InputFile = input;
  f.TransTable = path;
  f.BaseFolder = m.BaseFolder;
  f.PageWidth = 10;
  f.PageLength = 1;
  int result = 0;
  std::string faces;
  f.FormatFile(result, faces);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(f.TableStatus, TTableStatus::FromFile);
  EXPECT_EQ(testenv::ReadFile(input), "AB\xA2\r\n");
  EXPECT_TRUE(m.Connected);
}

TEST_F(TranslationTablesTest, RefusedTableAndUnwritableFileAreToldAndWriteNothing) {
  TMain& m = SignedOn();
  testenv::WriteFile(Folder() + "Greek.tbl", "Greek\r\n");
  // The host lists a table it then cannot find: it answers "TableErr".
  sim->ScriptOnce("TableLst", 10, OneTableList("QGPL", "MISSING", "Gone"));
  const std::string unwritable = Folder() + "Greek.tbl/QEBCDICUS.tbl";  // its folder is a file
  InDialog([&](TTables& t) {
    Select(t.TablesTree, {0});
    EXPECT_FALSE(ShownDuring(t.SaveDialog, [&] { t.DownloadTableBtn->click(); }));
    EXPECT_TRUE(Asked("Error retrieving table data: 0"));
    EXPECT_TRUE(t.DownloadTableBtn->isEnabled());  // the session goes on

    t.RefreshAS400ListBtn->click();
    Select(t.TablesTree, {HostRow(t.TablesTree, "QSYS/QEBCDICUS")});
    AnswerSave(t, unwritable, nullptr);
    t.DownloadTableBtn->click();
    EXPECT_TRUE(Asked("Error creating translation table file: " + unwritable));
  });
  ASSERT_GE(sim->WaitWords(8).size(), 8u);
  EXPECT_EQ(sim->Sim->Sessions().back().Requests.at(7).Bytes, PadText("RtvTable  QGPL/MISSING", 31));
  EXPECT_EQ(testenv::ReadFile(Folder() + "Greek.tbl"), "Greek\r\n");
  std::error_code ec;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder(), ec), {}), 2);  // Default.tbl, Greek.tbl
  EXPECT_TRUE(m.Connected);
}

TEST_F(TranslationTablesTest, AReplyCutShortEndsTheSessionWithinTheDeadline) {
  PutMachineInteger(kPellarGeneralKey, "AS400Timeout", 1);
  TMain& m = SignedOn();
  hostsim::TFault cut;
  cut.Word = "RtvTable";
  cut.CutAfter = 100;
  sim->Sim->InjectFault(cut);
  qint64 elapsed = 0;
  InDialog([&](TTables& t) {
    Select(t.TablesTree, {HostRow(t.TablesTree, "QSYS/QEBCDICUS")});
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(ShownDuring(t.SaveDialog, [&] { t.DownloadTableBtn->click(); }));
    elapsed = timer.elapsed();
    EXPECT_FALSE(t.DownloadTableBtn->isEnabled());
    EXPECT_FALSE(t.RefreshAS400ListBtn->isEnabled());
  });
  EXPECT_LT(elapsed, 10000);
  EXPECT_TRUE(Asked("Error retrieving table data: 7"));
  EXPECT_FALSE(m.Connected);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "QEBCDICUS.tbl"));
  EXPECT_FALSE(m.TranslationTables1->isEnabled());
}

}  // namespace
