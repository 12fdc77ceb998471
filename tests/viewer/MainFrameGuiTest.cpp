#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/host/HostSystems.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/rlkMRU.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer-dialogs/PDFProfileOptions1.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "viewer/MainSettings.h"
#include "viewer/SpoolListModel.h"
#include "export/ExportNames.h"

// The main window's frame: what a restart brings back, the toolbar toggles,
// the menus and the highlighting of the focused edit box.

namespace {

using namespace viewertest;
using Strings = std::vector<std::string>;

class MainFrameTest : public ViewerFixture {};

TEST_F(MainFrameTest, ARestartRestoresToolbarsWindowAndHistories) {
  PutInteger(kCommsKey, "LoadQsListWhen", 2);
  {
    TMain& m = Show();
    // The defaults of a first start.
    EXPECT_TRUE(m.SystemBar->isVisible());
    EXPECT_FALSE(m.UserBar->isVisible());
    EXPECT_FALSE(m.User1->isChecked());
    EXPECT_FALSE(m.User2->isChecked());
    EXPECT_TRUE(m.ListSelection1->isChecked());

    m.SwitchSystem1Click();  // hidden through the Options menu
    m.User2->trigger();      // shown through the toolbar menu
    EXPECT_FALSE(m.SystemBar->isVisible());
    EXPECT_FALSE(m.SwitchSystem2->isChecked());
    EXPECT_TRUE(m.UserBar->isVisible());
    EXPECT_TRUE(m.User1->isChecked());

    m.setGeometry(40, 50, 900, 520);
    m.Values.User = {"U1", "U2"};
    m.Values.FormType = {"F1", "F2", "F3", "F4", "F5", "F6"};
    m.Values.Queue = {"QGPL/PRT01", "QGPL/PRT02"};
    // A longer history from before must not survive a shorter one.
    TRegistry reg;
    WriteHistory(reg, kUserHistory, {"OLD1", "OLD2", "OLD3"});
    m.close();
    main.reset();
  }
  TMain& m = Show();
  EXPECT_FALSE(m.SystemBar->isVisible());
  EXPECT_FALSE(m.SwitchSystem1->isChecked());
  EXPECT_FALSE(m.SwitchSystem2->isChecked());
  EXPECT_TRUE(m.UserBar->isVisible());
  EXPECT_TRUE(m.User2->isChecked());
  EXPECT_EQ(m.geometry(), QRect(40, 50, 900, 520));
  EXPECT_EQ(m.Values.User, (Strings{"U1", "U2"}));
  EXPECT_EQ(m.Values.FormType, (Strings{"F1", "F2", "F3", "F4", "F5"}));
  // Queue-list mode 2 keeps only the last queue used.
  EXPECT_EQ(m.Values.Queue, (Strings{"QGPL/PRT01"}));
}

// The window is placed by its frame, so that its title bar is on the
// screen; a place on a screen that is gone comes back onto one that exists.
TEST_F(MainFrameTest, TheWindowIsPlacedByItsFrameOnAScreenThatExists) {
  {
    TMain& m = Show();
    EXPECT_EQ(m.frameGeometry().topLeft(), QPoint(1, 1));
    EXPECT_EQ(m.size(), QSize(800, 460));
    testenv::SaveScreenshot(&m, "MainFirstStart");
    main->close();
    main.reset();
  }
  // The place kept is the frame's: the window comes back where it was.
  TRegistry reg;
  EXPECT_EQ(ReadWindowPlace(reg).Left, 1);
  EXPECT_EQ(ReadWindowPlace(reg).Top, 1);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct {
    const char* Name;
    TWindowPlace Stored;  // Top, Width, Height, Left
    QSize Size;
  } cases[] = {
      {"a screen left of the only one", {100, 800, 460, -3000}, {800, 460}},
      {"below the screen", {area.bottom() + 500, 800, 460, 10}, {800, 460}},
      {"larger than the screen, off it", {-5000, area.width() + 900, area.height() + 900, 10}, area.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteWindowPlace(reg, c.Stored);
    TMain& m = Show();
    EXPECT_NE(QGuiApplication::screenAt(m.frameGeometry().topLeft()), nullptr);
    EXPECT_TRUE(area.contains(m.frameGeometry().topLeft()));
    EXPECT_EQ(m.size(), c.Size);
    main->close();
    main.reset();
  }
}

TEST_F(MainFrameTest, ToolbarsKeepTheirRows) {
  // The export bar stored at the end of the second row.
  PutInteger(kMainFormKey + "\\ToolBars\\ActionsBar", "Top", 28);
  PutInteger(kMainFormKey + "\\ToolBars\\ActionsBar", "Left", 700);
  TMain& m = Show();
  EXPECT_EQ(m.ActionsBar->y(), m.FileFunctionBar->y());
  EXPECT_GT(m.ActionsBar->x(), m.EditBar->x());
  EXPECT_EQ(m.SystemBar->y(), m.FunctionBar->y());
  EXPECT_LT(m.FunctionBar->y(), m.FileFunctionBar->y());
  m.close();
  main.reset();
  // Stored where they were shown, they come back the same way.
  TMain& again = Show();
  EXPECT_EQ(again.ActionsBar->y(), again.FileFunctionBar->y());
  EXPECT_GT(again.ActionsBar->x(), again.EditBar->x());
}

TEST_F(MainFrameTest, MenusOfLaterOperationsStayOff) {
  TMain& m = Show();
  EXPECT_EQ(m.windowTitle(), "Vellicor IV");
  EXPECT_FALSE(m.EditMenu->menuAction()->isVisible());
  EXPECT_FALSE(m.Save1->isVisible());
  EXPECT_FALSE(m.RefreshList1->isVisible());
  for (QAction* a : {m.GoBtn, m.HoldBtn, m.PDFBtn})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  for (QAction* a : {m.ConnecttoSystem1, m.ChangeSysBtn, m.Configuration1, m.Communications1, m.Exit1, m.About1,
                     m.LaunchVellicorMonitor1, m.Open1, m.NewPrintArea1})
    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_EQ(m.NewPrintArea1->shortcut(), QKeySequence("Ctrl+N"));
  EXPECT_EQ(m.Redo1->shortcut(), QKeySequence("Shift+Ctrl+Z"));
  EXPECT_EQ(m.StatusHint(), "Not connected to server");
  // The font names end with the three standard PDF fonts.
  ASSERT_GE(m.FontNames.size(), 3u);
  EXPECT_EQ(Strings(m.FontNames.end() - 3, m.FontNames.end()), (Strings{"Courier", "Helvetica", "Times-Roman"}));
}

// The export buttons of the toolbar and the items of the Options menu's
// formatting submenu open the save form or the profile editor of their
// format, on the list and on a document tab.
TEST_F(MainFrameTest, ExportButtonsAndFormattingItemsOpenTheirForms) {
  TMain& m = Show();
  ASSERT_EQ(SignOn("JSMITH", "secret1"), 0);
  m.LoadList("User", "JSMITH");
  ASSERT_GT(m.SpoolModel->rowCount(), 0);
  // The first row (PAYREG) is a text file.
  m.SpoolTree->selectionModel()->select(m.SpoolModel->index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QCoreApplication::processEvents();
  m.ViewBtn->trigger();
  ASSERT_EQ(m.PageController->count(), 2);

  struct {
    const char* Name;
    QAction* Action;
    bool OnTab;
    int Format;  // the save form's format, or the profile editor's writer
    bool Editor;
  } cases[] = {
      {"PDF on the list", m.PDFBtn, false, ofPdf, false},
      {"RTF on the list", m.RTFBtn, false, ofRtf, false},
      {"HTML on the list", m.HTMLBtn, false, ofHtml, false},
      {"TIF on the list", m.TIFBtn, false, ofTif, false},
      {"PDF on a tab", m.PDFBtn, true, ofPdf, false},
      {"RTF on a tab", m.RTFBtn, true, ofRtf, false},
      {"HTML on a tab", m.HTMLBtn, true, ofHtml, false},
      {"PDF Options...", m.PDFOptions1, false, ofPdf, true},
      {"RTF Options...", m.RTFOptions1, true, ofRtf, true},
      {"HTML Options...", m.HTMLOptions1, false, ofHtml, true},
  };
  for (const auto& c : cases) {
    m.PageController->setCurrentIndex(c.OnTab ? 1 : 0);
    if (!c.OnTab) {
      m.SpoolTree->selectionModel()->select(m.SpoolModel->index(0, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
      m.SetButtons(true);
    }
    QCoreApplication::processEvents();
    ASSERT_TRUE(c.Action->isEnabled()) << c.Name;
    int shown = 0;
    if (c.Editor) {
      WhenShown(m.PDFProfileOptions, [&] {
        shown = m.SaveDlg->OutputFormat();
        m.PDFProfileOptions->CancelBtnClick();
      });
    } else {
      WhenShown(m.SaveDlg, [&] {
        shown = m.SaveDlg->OutputFormat();
        m.SaveDlg->reject();
      });
    }
    c.Action->trigger();
    EXPECT_EQ(shown, c.Format) << c.Name;
  }
}

// The files opened since the start stay in the recent-files menu when the
// settings dialog is closed, unless the dialog cleared the entries.
TEST_F(MainFrameTest, RecentFilesSurviveTheSettingsDialogUnlessCleared) {
  TMain& m = Show();
  m.rlkMRU1->AddItem("/data/first.prn");
  m.rlkMRU1->AddItem("/data/second.prn");
  for (bool ok : {false, true}) {
    WhenShown(m.Configuration, [&] { ok ? m.Configuration->OkBtnClick() : m.Configuration->reject(); });
    m.Configuration1Click();
    EXPECT_EQ(m.rlkMRU1->Items(), (Strings{"/data/second.prn", "/data/first.prn"})) << ok;
    EXPECT_EQ(m.RecentFiles1->actions().size(), 2) << ok;
  }
  WhenShown(m.Configuration, [&] {
    m.Configuration->ClearMRUEntriesBtnClick();
    m.Configuration->OkBtnClick();
  });
  m.Configuration1Click();
  EXPECT_TRUE(m.rlkMRU1->Items().empty());
}

TEST_F(MainFrameTest, TheFocusedEditBoxIsHighlighted) {
  TMain& m = Show();
  QWidget form;
  auto* first = new QLineEdit(&form);
  auto* second = new QLineEdit(&form);
  auto* layout = new QVBoxLayout(&form);
  layout->addWidget(first);
  layout->addWidget(second);
  const QColor normal = first->palette().color(QPalette::Base);
  const QColor highlight = first->palette().color(QPalette::Window);
  ASSERT_NE(normal, highlight);

  m.ActiveControlChanged(nullptr, first);
  EXPECT_EQ(first->palette().color(QPalette::Base), highlight);
  m.ActiveControlChanged(first, second);
  EXPECT_EQ(first->palette().color(QPalette::Base), normal);
  EXPECT_EQ(second->palette().color(QPalette::Base), highlight);
  m.ActiveControlChanged(second, nullptr);
  EXPECT_EQ(second->palette().color(QPalette::Base), normal);
}

}  // namespace
