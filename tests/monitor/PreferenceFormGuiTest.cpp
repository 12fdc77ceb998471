/*
 * Drives TPreferenceForm through real Qt events and checks both what the form shows and what the
 * user store holds afterwards. Each Show builds a new form, which reads the store afresh. A
 * TScriptedPrompts records every message instead of showing it. StoredText and StoredInt open the
 * store read-only and give nullopt when the key is absent, so "nothing written" can be told apart
 * from a blank or zero value. The tests cover the defaults being shown without a write, OK
 * checking everything before it writes anything, Cancel and Close dropping edits, the host-folder
 * rules, machine-wide settings being migrated, and an unreadable store being left alone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "foundation/forms/HelpContexts.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/ShowHelp.h"
#include "monitor/PreferenceForm1.h"
#include "monitor/WorkerPaths.h"
#include "tests/foundation/ConfigTestSupport.h"
#include "tests/foundation/HelpTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// These are the key paths the form writes. The tests read through them directly rather than
// through the loader, whose clamping could hide a wrong write.
const char* const kComms = "\\Software\\HGSD\\Vellicor\\Monitor\\Comms";
const char* const kGth = "\\Software\\HGSD\\Vellicor\\Shared\\Gth";
// This is the exact message OK shows when the store refuses a write. The form then stays open.
const char* const kWriteFailed =
    "Error:  The preferences could not be written to the settings store; they have not been saved.";

void SaveScreenshot(QWidget* widget, const std::string& name) {
  // HGSD_SCREENSHOT_DIR is used when it is set and not empty; otherwise images go to a screenshots
  // folder under the test binary folder. A grab that cannot be saved fails the test.
  const char* env = std::getenv("HGSD_SCREENSHOT_DIR");
  const fs::path dir = env && *env ? fs::path(env) : testenv::BinaryDir() / "screenshots";
  fs::create_directories(dir);
  EXPECT_TRUE(widget->grab().save(QString::fromStdString((dir / name).string())));
}

// The user store's files as bytes (the database and its write-ahead log).
std::string StoreBytes() {
  const std::string file = TRegistry::StoreFile(HKEY_CURRENT_USER);
  // The -wal bytes are appended so that writes still held in the log count as changes. The "|"
  // keeps two different splits of the same bytes from comparing equal.
  return testenv::ReadFile(file) + "|" + testenv::ReadFile(file + "-wal");
}

class PreferenceFormGuiTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::ResetRegistry(); }
  void TearDown() override {
    // The form is destroyed first. AllowWrites then clears any write refusal a test set through
    // cfgtest, so it does not carry into the next test.
    form.reset();
    cfgtest::AllowWrites();
  }

  TPreferenceForm& Show(bool asMainWindow = false) {
    // Any earlier form is replaced. asMainWindow selects the window type checked in
    // ToolWindowInTheMonitorNormalWindowAsAProgram, and the form's messages go to the fixture's
    // prompts.
    form = std::make_unique<TPreferenceForm>(nullptr, asMainWindow, &prompts);
    form->show();
    return *form;
  }
  // Types into a control as the user would: everything selected, then the text.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    // Backspace over the selection clears the field through key events. A spin box's editor
    // therefore keeps typed text such as "1667" as text, which setValue would have clamped.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  // A QSpinBox keeps its text in a child QLineEdit. Typing there is how an out-of-range value
  // reaches the check on OK.
  static QLineEdit* EditOf(QSpinBox* box) { return box->findChild<QLineEdit*>(); }
  void ClickOk() { QTest::mouseClick(form->OKBtn, Qt::LeftButton); }

  std::optional<std::string> StoredText(const char* key, const char* name) {
    TRegistry r(KEY_READ);
    if (!r.OpenKey(key, false)) return std::nullopt;
    return r.ReadString(name);
  }
  std::optional<int> StoredInt(const char* key, const char* name) {
    TRegistry r(KEY_READ);
    if (!r.OpenKey(key, false)) return std::nullopt;
    return r.ReadInteger(name);
  }
  std::vector<std::string> Asked() const {
    std::vector<std::string> out;
    for (const auto& q : prompts.asked) out.push_back(q.Msg);
    return out;
  }

  // There are no scripted answers and the default answer is mrOk. Every question asked is kept in
  // asked, in order.
  TScriptedPrompts prompts{{}, mrOk};
  std::unique_ptr<TPreferenceForm> form;
  TRegistry reg;
};

TEST_F(PreferenceFormGuiTest, AnEmptyStoreShowsTheDefaultsAndOkWritesThem) {
  TPreferenceForm& f = Show();
  EXPECT_EQ(f.windowTitle(), "Vellicor Monitor Preferences");
  EXPECT_EQ(f.PreferencesGroup->title(), " Preferences ");
  EXPECT_EQ(f.DownloadGroup->title(), " Download Processing ");
  EXPECT_EQ(f.ConnectonStartupBox->text(), "Connect on startup");
  EXPECT_EQ(f.WaitForGthBox->text(), "Wait for Gathra to complete");
  EXPECT_EQ(f.WaitForASBox->text(), "Wait for Runquill to complete");
  QStringList labels;
  for (QLabel* l : f.findChildren<QLabel*>()) labels << l->text();
  for (const char* text : {"Polling Interval", "(minutes)", "PC Name", "Download Priority"})
    EXPECT_TRUE(labels.contains(text)) << text;
  // The combo offers only *USER and is editable, so any other PC name has to be typed.
  ASSERT_EQ(f.PCNameEdt->count(), 1);
  EXPECT_EQ(f.PCNameEdt->itemText(0), "*USER");
  EXPECT_TRUE(f.PCNameEdt->isEditable());
  EXPECT_EQ(f.DownLoadPriorityEdt->minimum(), 1);
  EXPECT_EQ(f.DownLoadPriorityEdt->maximum(), 6);

  EXPECT_TRUE(f.ConnectonStartupBox->isChecked());
  EXPECT_EQ(f.PollIntervalEdt->value(), 1);
  EXPECT_EQ(f.PCNameEdt->currentText(), "*USER");
  EXPECT_EQ(f.DownLoadPriorityEdt->value(), 3);
  EXPECT_FALSE(f.WaitForGthBox->isChecked());
  EXPECT_TRUE(f.WaitForASBox->isChecked());
  EXPECT_TRUE(f.OKBtn->isEnabled());
  EXPECT_TRUE(prompts.asked.empty());
  // Loading the defaults did not even create the store file.
  EXPECT_FALSE(fs::exists(TRegistry::StoreFile(HKEY_CURRENT_USER)));  // showing writes nothing
  SaveScreenshot(&f, "monitor-preferences.png");

  // OK on untouched defaults still writes every value, so each one is checked below as stored.
  ClickOk();
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(StoredText(kComms, "PCName"), "*USER");
  EXPECT_EQ(StoredInt(kComms, "ConnectAtStartup"), 1);
  EXPECT_EQ(StoredInt(kComms, "PollInterval"), 1);
  EXPECT_EQ(StoredInt(kComms, "Priority"), 3);
  EXPECT_EQ(StoredInt(kGth, "WaitForGth"), 0);
  EXPECT_EQ(StoredInt(kGth, "WaitForAS"), 1);
}

// The host folders page as a user fills it: a host folder mapped to a local
// folder that the worker may not file into yet is refused on OK, with the
// page and the table shown; once that folder is allowed, both lists are
// saved and shown again at the next showing.
TEST_F(PreferenceFormGuiTest, TheHostFoldersPageMapsFoldersCheckedWhenSaved) {
  const fs::path local = testenv::MakeDir("prefs-sales");
  TPreferenceForm& f = Show();
  // The form must be the active window for Alt+H and the later key clicks to reach it.
  QApplication::setActiveWindow(&f);
  // Alt+H shows the page.
  QTest::keyClick(&f, Qt::Key_H, Qt::AltModifier);
  ASSERT_EQ(f.Pages->currentWidget(), f.FoldersPage);
  // The allowed-folders label shows the report folder, which is always allowed.
  EXPECT_NE(f.AllowedLbl->text().toStdString().find("Vellicor/Reports"), std::string::npos);
  // Add starts editing the new row's first cell; a click on the next one
  // and F2 edit that.
  auto editCell = [](QTableWidget* Grid, int Row, int Column) {
    // The click makes the cell current and F2 opens its editor, which then holds the focus.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Grid->visualItemRect(Grid->item(Row, Column)).center());
    QTest::keyClick(Grid, Qt::Key_F2);
  };
  QTest::mouseClick(f.AddMapBtn, Qt::LeftButton);
  for (int column : {0, 1}) {
    // Add has already opened the editor of column 0, so only column 1 needs editCell.
    if (column > 0) editCell(f.FolderMapGrid, 0, column);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, column == 0 ? "D:\\Sales" : QString::fromStdString(local.string()));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the editor's text is taken after the key
  }
  ASSERT_EQ(f.FolderMapGrid->rowCount(), 1);
  EXPECT_EQ(f.FolderMapGrid->item(0, 0)->text(), "D:\\Sales");
  EXPECT_EQ(f.FolderMapGrid->item(0, 1)->text().toStdString(), local.string());
  // A blank row is left out.
  QTest::mouseClick(f.AddAllowedBtn, Qt::LeftButton);
  // Escape leaves the new allowed row blank. OK must skip that row rather than store an empty
  // folder or refuse it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QApplication::processEvents();

  // Going back to the first page shows that the refusal brings the folders page forward by itself.
  f.Pages->setCurrentIndex(0);
  ClickOk();
  EXPECT_TRUE(f.isVisible());
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_EQ(Asked().back(), "The local folder \"" + local.string() +
                                "\" of the host folder \"D:\\Sales\" is neither the report folder nor an allowed "
                                "folder, nor inside one: add it to the allowed folders.");
  EXPECT_EQ(f.Pages->currentWidget(), f.FoldersPage);
  EXPECT_TRUE(f.FolderMapGrid->hasFocus());
  // PCName is absent, so the refusal kept back the ordinary preferences as well as the folders.
  EXPECT_FALSE(StoredText(kComms, "PCName"));  // nothing written

  // The blank row left by Escape is still row 0. Filling it with the local folder makes the
  // mapping valid.
  editCell(f.AllowedGrid, 0, 0);
  QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(local.string()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QApplication::processEvents();
  SaveScreenshot(&f, "monitor-preferences-folders.png");
  ClickOk();
  EXPECT_FALSE(f.isVisible());
  // TFolderSettings holds the host-to-local pairs first and the allowed folders second.
  EXPECT_EQ(ReadFolderSettings(reg), (TFolderSettings{{{"D:\\Sales", local.string()}}, {local.string()}}));

  // Shown again: the rows as saved; Remove takes a row out.
  f.show();
  ASSERT_EQ(f.FolderMapGrid->rowCount(), 1);
  ASSERT_EQ(f.AllowedGrid->rowCount(), 1);
  EXPECT_EQ(f.AllowedGrid->item(0, 0)->text().toStdString(), local.string());
  // Remove acts on the current row, so a cell of row 0 is made current first.
  f.FolderMapGrid->setCurrentCell(0, 0);
  QTest::mouseClick(f.RemoveMapBtn, Qt::LeftButton);
  EXPECT_EQ(f.FolderMapGrid->rowCount(), 0);
  ClickOk();
  // With its only mapping removed, the map list is saved empty and the allowed folder is kept.
  EXPECT_EQ(ReadFolderSettings(reg), (TFolderSettings{{}, {local.string()}}));
}

// An allowed folder that is, holds or lies inside the script folder would
// let the host put scripts there: OK refuses it with the reason, on the
// folders page, and writes nothing; a folder beside it is saved.
TEST_F(PreferenceFormGuiTest, AnAllowedFolderOverTheScriptFolderIsRefused) {
  const fs::path home = testenv::MakeDir("prefs-home");
  // scripts/daily exists so that an allowed folder inside the script folder can be tried. The
  // reports folder sits beside the script folder and should pass.
  const fs::path scripts = home / "scripts", reports = home / "reports";
  fs::create_directories(scripts / "daily");
  fs::create_directories(reports);
  // The form reads the script folder from the Gth key of the store.
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kGth, "ScriptFolder", scripts.string()), 0);
  TPreferenceForm& f = Show();
  QApplication::setActiveWindow(&f);
  const std::string before = StoreBytes();
  const struct {
    fs::path Allowed;
    const char* Relation;
  } cases[] = {{home, "lies inside"}, {scripts, "is"}, {scripts / "daily", "holds"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Allowed.string());
    prompts.asked.clear();
    f.Pages->setCurrentWidget(f.FoldersPage);
    // The allowed grid is emptied each round, so only the case's folder is checked.
    f.AllowedGrid->setRowCount(0);
    QTest::mouseClick(f.AddAllowedBtn, Qt::LeftButton);
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(c.Allowed.string()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
    ClickOk();
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(Asked().size(), 1u);
    EXPECT_EQ(Asked().back(), "The script folder \"" + scripts.string() + "\" " + c.Relation + " the allowed folder \"" +
                                  c.Allowed.string() +
                                  "\", where the monitor files what the host sends: the host could put a script "
                                  "there. Leave that folder out of the allowed folders, or choose another script "
                                  "folder in the settings (Gathra page).");
    EXPECT_EQ(f.Pages->currentWidget(), f.FoldersPage);
    EXPECT_TRUE(f.AllowedGrid->hasFocus());
    // The store bytes are compared after every refusal, not only after the last one.
    EXPECT_EQ(StoreBytes(), before);  // nothing written
  }
  SaveScreenshot(&f, "monitor-preferences-script-folder.png");

  // The one remaining row is changed to the sibling reports folder, and the same OK now saves.
  f.AllowedGrid->item(0, 0)->setText(QString::fromStdString(reports.string()));
  prompts.asked.clear();
  ClickOk();
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(ReadFolderSettings(reg).AllowedFolders, std::vector<std::string>{reports.string()});
}

TEST_F(PreferenceFormGuiTest, TabOrderAndHelpContexts) {
  TPreferenceForm& f = Show();
  QApplication::setActiveWindow(&f);
  struct Stop {
    QWidget* control;
    int help;
  };
  // This is the Tab order and the help context of each stop. OK, Cancel and Help share one
  // context.
  const Stop stops[] = {{f.ConnectonStartupBox, 240}, {f.PollIntervalEdt, 242}, {f.PCNameEdt, 241},
                        {f.DownLoadPriorityEdt, 243}, {f.WaitForGthBox, 244},   {f.WaitForASBox, 245},
                        {f.OKBtn, 239},               {f.CancelBtn, 239},       {f.HelpBtn, 239}};
  f.ConnectonStartupBox->setFocus();
  for (const Stop& stop : stops) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    // isAncestorOf lets the focus sit in a child of the expected control, such as the spin box's
    // or the combo's line edit.
    EXPECT_TRUE(focus == stop.control || stop.control->isAncestorOf(focus))
        << stop.control->objectName().toStdString() << " expected, focus on " << focus->objectName().toStdString();
    EXPECT_EQ(HelpContextOf(focus), stop.help) << stop.control->objectName().toStdString();
    QTest::keyClick(focus, Qt::Key_Tab);
  }
}

TEST_F(PreferenceFormGuiTest, ThePcNameIsStoredUpperCasedAndABlankOneBlank) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  // Surrounding blanks are trimmed and letters upper-cased. An empty name and an all-blank name
  // are both stored as "", not as *USER. Each case starts from a reset store and a new form.
  for (const Case& c : {Case{"pc01", "PC01"}, Case{"  lab7  ", "LAB7"}, Case{"", ""}, Case{"   ", ""}}) {
    testenv::ResetRegistry();
    Show();
    Type(form->PCNameEdt->lineEdit(), c.typed);
    ClickOk();
    EXPECT_FALSE(form->isVisible()) << c.typed;
    EXPECT_EQ(StoredText(kComms, "PCName"), c.stored) << "typed '" << c.typed << "'";
  }
  EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(PreferenceFormGuiTest, ValuesTheHostCannotCarryAreRefusedWithTheFormKeptOpen) {
  struct Case {
    const char* interval;
    const char* pcName;
    const char* message;  // nullptr: accepted
  };
  const char* const range = "The polling interval must be from 1 to 1666 minutes.";
  const Case cases[] = {
      {"1", "pc", nullptr},
      {"1666", "abcdefghij", nullptr},
      {"0", "pc", range},
      {"1667", "pc", range},
      {"-1", "pc", range},
      {"5", "abcdefghijk", "The PC name can have at most 10 characters."},
      {"5", "pc 1", "The PC name cannot hold blanks."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.interval) + " / " + c.pcName);
    testenv::ResetRegistry();
    prompts.asked.clear();
    Show();
    QApplication::setActiveWindow(form.get());
    // The interval is typed as text so that 0, 1667 and -1 reach the check instead of being
    // clamped by the spin box.
    Type(EditOf(form->PollIntervalEdt), c.interval);
    Type(form->PCNameEdt->lineEdit(), c.pcName);
    ClickOk();
    if (!c.message) {
      EXPECT_TRUE(prompts.asked.empty());
      EXPECT_FALSE(form->isVisible());
      EXPECT_EQ(StoredInt(kComms, "PollInterval"), std::stoi(c.interval));
      continue;
    }
    EXPECT_EQ(Asked(), std::vector<std::string>{c.message});
    EXPECT_TRUE(form->isVisible());
    // A refused OK does not even create the store file.
    EXPECT_FALSE(fs::exists(TRegistry::StoreFile(HKEY_CURRENT_USER)));  // nothing written
    // What the user typed is still there to be mended.
    EXPECT_EQ(EditOf(form->PollIntervalEdt)->text(), c.interval);
    EXPECT_EQ(form->PCNameEdt->currentText(), c.pcName);
  }
}

TEST_F(PreferenceFormGuiTest, TheArrowsStayWithinTheLimits) {
  Show();
  // For each box, stepping below the low limit or above the high limit leaves the value at that
  // limit. For example, 1 stepped down stays 1 and 6 stepped up stays 6.
  for (auto [box, low, high] : {std::tuple{form->PollIntervalEdt, 1, 1666}, {form->DownLoadPriorityEdt, 1, 6}}) {
    box->setValue(low);
    box->stepDown();
    EXPECT_EQ(box->value(), low);
    box->setValue(high);
    box->stepUp();
    EXPECT_EQ(box->value(), high);
  }
}

TEST_F(PreferenceFormGuiTest, StoredValuesOutOfRangeShowHeldAndAreWrittenOnlyOnOk) {
  // Priority 9 shows as 6 and PollInterval -5 shows as 1, held at the nearer limit.
  WriteRegInteger(reg, HKEY_CURRENT_USER, kComms, "Priority", 9);
  WriteRegInteger(reg, HKEY_CURRENT_USER, kComms, "PollInterval", -5);
  // Values of another type show the defaults.
  WriteRegString(reg, HKEY_CURRENT_USER, kComms, "ConnectAtStartup", "false");
  // An integer where the PC name's text is expected shows *USER.
  WriteRegInteger(reg, HKEY_CURRENT_USER, kComms, "PCName", 42);
  const std::string before = cfgtest::SnapshotUserStore();

  Show();
  EXPECT_EQ(form->DownLoadPriorityEdt->value(), 6);
  EXPECT_EQ(form->PollIntervalEdt->value(), 1);
  EXPECT_TRUE(form->ConnectonStartupBox->isChecked());
  EXPECT_EQ(form->PCNameEdt->currentText(), "*USER");
  // Showing the held values writes nothing, and Cancel writes nothing either.
  EXPECT_EQ(cfgtest::SnapshotUserStore(), before);
  QTest::mouseClick(form->CancelBtn, Qt::LeftButton);
  EXPECT_EQ(cfgtest::SnapshotUserStore(), before);

  form->show();
  // OK writes the held and default values in place of 9, -5 and the wrongly typed entries.
  ClickOk();
  EXPECT_EQ(StoredInt(kComms, "Priority"), 6);
  EXPECT_EQ(StoredInt(kComms, "PollInterval"), 1);
  EXPECT_EQ(StoredInt(kComms, "ConnectAtStartup"), 1);
  EXPECT_EQ(StoredText(kComms, "PCName"), "*USER");
}

TEST_F(PreferenceFormGuiTest, CancelAndClosingKeepNothingAndEachShowingReloads) {
  TMonitorPreferences stored;
  stored.PCName = "KEEP";
  stored.PollInterval = 10;
  // KEEP and 10 are what each later showing must present.
  ASSERT_EQ(SaveMonitorPreferences(reg, stored), 0);
  enum How { CancelButton, Escape, TitleBarClose };
  for (How how : {CancelButton, Escape, TitleBarClose}) {
    for (bool asMainWindow : {false, true}) {
      SCOPED_TRACE(std::to_string(how) + (asMainWindow ? " main window" : " tool window"));
      // The bytes are taken each round, and the form is destroyed before they are compared, so a
      // write made on close or destruction would show up.
      const std::string bytes = StoreBytes();
      TPreferenceForm& f = Show(asMainWindow);
      f.ConnectonStartupBox->setChecked(false);
      f.PollIntervalEdt->setValue(99);
      f.PCNameEdt->setEditText("OTHER");
      f.DownLoadPriorityEdt->setValue(1);
      f.WaitForGthBox->setChecked(true);
      f.WaitForASBox->setChecked(false);
      if (how == CancelButton) QTest::mouseClick(f.CancelBtn, Qt::LeftButton);
      if (how == Escape) QTest::keyClick(&f, Qt::Key_Escape);
      // close() stands for the title-bar close. Like Cancel and Escape, it must end with Rejected.
      if (how == TitleBarClose) f.close();
      EXPECT_FALSE(f.isVisible());
      EXPECT_EQ(f.result(), QDialog::Rejected);
      f.show();  // shown again: the stored values, not the abandoned edits
      EXPECT_EQ(f.PCNameEdt->currentText(), "KEEP");
      EXPECT_EQ(f.PollIntervalEdt->value(), 10);
      EXPECT_TRUE(f.ConnectonStartupBox->isChecked());
      form.reset();
      EXPECT_EQ(StoreBytes(), bytes);
    }
  }
}

TEST_F(PreferenceFormGuiTest, ToolWindowInTheMonitorNormalWindowAsAProgram) {
  Show(false);
  // As a tool window in the monitor it has no close-button hint. In both kinds the form is not
  // modal.
  EXPECT_EQ(form->windowType(), Qt::Tool);
  EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form->isModal());
  Show(true);
  EXPECT_EQ(form->windowType(), Qt::Window);
  EXPECT_FALSE(form->isModal());
}

TEST_F(PreferenceFormGuiTest, AStoreThatRefusesWritesIsNeverTakenAsSaved) {
  ASSERT_EQ(SaveMonitorPreferences(reg, TMonitorPreferences{}), 0);
  // RefuseWrites makes the store refuse writes, so OK must report the failure and keep the user's
  // input.
  cfgtest::RefuseWrites();
  const std::string before = cfgtest::SnapshotUserStore();
  Show();
  Type(form->PCNameEdt->lineEdit(), "newpc");
  form->DownLoadPriorityEdt->setValue(5);
  ClickOk();
  EXPECT_EQ(Asked(), std::vector<std::string>{kWriteFailed});
  EXPECT_TRUE(form->isVisible());
  // The name stays as typed, still lower-case, so it can be saved again without retyping.
  EXPECT_EQ(form->PCNameEdt->currentText(), "newpc");
  EXPECT_EQ(cfgtest::SnapshotUserStore(), before);

  // Once the store takes writes again, the same OK saves.
  cfgtest::AllowWrites();
  // The second OK is pressed without any new input, and the name is stored upper-cased.
  ClickOk();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(StoredText(kComms, "PCName"), "NEWPC");
  EXPECT_EQ(StoredInt(kComms, "Priority"), 5);
}

TEST_F(PreferenceFormGuiTest, MachineWideSettingsAreMigratedFirstAndShown) {
  // The machine store is seeded under several keys, one of them outside the monitor's own. The
  // user-store reads below show they were copied in when the form was shown.
  WriteRegString(reg, HKEY_LOCAL_MACHINE, "\\Software\\HGSD\\Vellicor\\Explorer", "Marker", "x");
  WriteRegString(reg, HKEY_LOCAL_MACHINE, kComms, "PCName", "MACHPC");
  WriteRegInteger(reg, HKEY_LOCAL_MACHINE, kComms, "PollInterval", 15);
  WriteRegBool(reg, HKEY_LOCAL_MACHINE, kGth, "WaitForAS", false);
  WriteRegString(reg, HKEY_LOCAL_MACHINE, "\\Software\\HGSD\\Pellar\\TCP", "DftIp", "10.1.2.3");

  Show();
  EXPECT_EQ(form->PCNameEdt->currentText(), "MACHPC");
  EXPECT_EQ(form->PollIntervalEdt->value(), 15);
  EXPECT_FALSE(form->WaitForASBox->isChecked());
  EXPECT_EQ(StoredText(kComms, "PCName"), "MACHPC");
  EXPECT_EQ(StoredText("\\Software\\HGSD\\Pellar\\TCP", "DftIp"), "10.1.2.3");
  EXPECT_TRUE(RegKeyExists(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Vellicor\\Explorer\\Comms"));

  // The next showing does not copy over what the user has changed.
  WriteRegString(reg, HKEY_CURRENT_USER, kComms, "PCName", "MINE");
  // Closing and showing again reloads from the store, so the directly written MINE is shown.
  form->close();
  form->show();
  EXPECT_EQ(form->PCNameEdt->currentText(), "MINE");
}

TEST_F(PreferenceFormGuiTest, AnUnreadableStoreShowsTheDefaultsSaysSoAndIsLeftAlone) {
  const std::string file = TRegistry::StoreFile(HKEY_CURRENT_USER);
  // A text header followed by 4000 'x' bytes is not a readable store. The machine settings are
  // seeded to show that they are not migrated into this file.
  testenv::WriteFile(file, std::string("this is not a settings store\n") + std::string(4000, 'x'));
  // Machine settings that would otherwise be migrated into it.
  WriteRegString(reg, HKEY_LOCAL_MACHINE, "\\Software\\HGSD\\Vellicor\\Explorer", "Marker", "x");
  WriteRegString(reg, HKEY_LOCAL_MACHINE, kComms, "PCName", "MACHPC");
  const std::string bytes = testenv::ReadFile(file);

  Show();
  ASSERT_EQ(prompts.asked.size(), 1u);
  // Exactly one message is shown. It says the store cannot be read and names the file. The
  // defaults are shown and OK is disabled.
  EXPECT_NE(prompts.asked[0].Msg.find("cannot be read"), std::string::npos) << prompts.asked[0].Msg;
  EXPECT_NE(prompts.asked[0].Msg.find(file), std::string::npos);
  EXPECT_EQ(form->PCNameEdt->currentText(), "*USER");
  EXPECT_EQ(form->PollIntervalEdt->value(), 1);
  EXPECT_FALSE(form->OKBtn->isEnabled());
  // OKBtnClick is called directly, going around the disabled button. The file's bytes must still
  // be unchanged after the form is destroyed.
  form->OKBtnClick();
  form.reset();
  EXPECT_EQ(testenv::ReadFile(file), bytes);
}

TEST_F(PreferenceFormGuiTest, HelpOpensThePreferencesTopicWhenThereIsHelp) {
  UrlRecorder recorder;
  // File URLs go to the recorder instead of the desktop, so pages are recorded, not opened.
  QDesktopServices::setUrlHandler("file", &recorder, "open");
  const fs::path docs = testenv::MakeDir("docs");
  // Until monitor.htm exists in the docs folder's subfolder, Help opens nothing.
  SetDocumentationFolder(docs.string() + "/");

  Show();
  QTest::mouseClick(form->HelpBtn, Qt::LeftButton);
  EXPECT_TRUE(recorder.opened.empty());  // no help folder: no page opens

  testenv::WriteFile(docs / "Vellx" / "monitor.htm", "<!DOCTYPE html>\n");
  QTest::mouseClick(form->HelpBtn, Qt::LeftButton);
  ASSERT_EQ(recorder.opened.size(), 1u);
  EXPECT_EQ(recorder.opened[0].toLocalFile().toStdString(), (docs / "Vellx" / "monitor.htm").string());
  // The topic is passed as the URL fragment of the help page.
  EXPECT_EQ(recorder.opened[0].fragment(), "preferences");

  // F1 shows the topic of the focused control.
  QApplication::setActiveWindow(form.get());
  form->PollIntervalEdt->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
  ASSERT_EQ(recorder.opened.size(), 2u);
  // F1 uses the focused control's topic rather than the form's.
  EXPECT_EQ(recorder.opened[1].fragment(), "polling_interval");

  // Both are reset so that later tests neither record URLs nor find a documentation folder.
  QDesktopServices::unsetUrlHandler("file");
  SetDocumentationFolder("");
}

}  // namespace
