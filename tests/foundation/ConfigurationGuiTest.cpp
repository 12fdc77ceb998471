/*
 * Drives the settings dialog the way a user does, with QTest clicks and key presses, and checks it
 * in both directions. The controls must show what the store holds, and OK must write the controls
 * back under the right names and with the right types. Each test gets a reset store and a dialog
 * from the fixture's Make. prompts.asked, help and the picker start folders record what the dialog
 * did, and SnapshotUserStore shows that refusals, Cancel and failed writes leave the store
 * unchanged. Values are seeded with the same load and save helpers the dialog uses, so a round
 * trip through OK can be compared field by field with Describe.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "foundation/settings/EncryptedRegistry.h"
#include "foundation/forms/ExcfgSysDesc1.h"
#include "foundation/forms/FileIcons.h"
#include "foundation/host/HostSystems.h"
#include "foundation/forms/StartupForm1.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/forms/SystemListPage1.h"
#include "platform/FontInfo.h"
#include "platform/Paths.h"
#include "tests/foundation/DialogTestSupport.h"
#include "tests/support/Screenshot.h"
#include "tests/foundation/ConfigGuiSupport.h"

namespace {

namespace fs = std::filesystem;

// Compared as a whole string, so any change to its wording fails the tests that refuse writes.
const std::string kAuthority = "Error:  The current user does not have authority to write configuration values.";

// A set of values unlike the defaults in every field.
TConfigValues OddValues() {
  TConfigValues v;
  v.AS400Timeout = 45;
  v.ReportWarnings = true;
  v.ReportErrors = true;
  v.LogWarnings = false;
  v.LogErrors = false;
  v.AnonymousLogin = true;
  v.KeepPassword = false;
  v.InitialList = "Job";
  v.ConnectAtStartup = false;
  v.DownloadUpdate = false;
  v.LoadQsListWhen = 2;
  v.UseTestLibrary = true;
  v.TestLibrary = "TESTLIB";
  v.ReportDir = "/r/reports";
  // Shown on the Download page as the folder /t/. The file name X.tbl is kept when that folder
  // changes.
  v.TransTable = "/t/X.tbl";
  // Created on disk because OK refuses a profiles path that is not an existing folder.
  v.ProfilesDir = testenv::MakeDir("odd-profiles").string();
  v.FileNameOption = 2;
  v.ReportFormat = 0;
  v.MailService = 2;
  v.SMTPServer = "smtp.example.com";
  v.SMTPPort = 2525;
  v.SMTPSecurity = 2;
  v.FromName = "Ann";
  v.FromAddr = "ann@example.com";
  v.UserValidation = true;
  v.EmailUserID = "annid";
  // The empty second button checks that an empty path and an empty description read back as empty.
  v.Buttons = {{{"/bin/sh", "one"}, {"", ""}, {"/bin/true", "three"}, {"/bin/false", "four"}}};
  // Taken from the installed faces so the font box can select it. at() throws when no face is
  // installed.
  v.FontName = InstalledFontFamilies().at(0);
  v.FontSize = 14;
  v.FontStyle = fsBoldBit | fsUnderlineBit;
  v.FontColor = 0x0000FF;  // Red
  v.GroupFirstColumn = true;
  v.MruAutoSave = false;
  v.MruAutoSaveCount = 7;
  v.UseOle = true;
  v.OleString = "Gth.App";
  v.GthPath = "/g/gathra";
  v.AutoPath = "/g/Runquill.exe";
  v.ScriptFolder = "/srv/rq scripts";
  // Matches the owner id "00012" in the round-trip test, which therefore selects Site twelve.
  v.DefaultSite = 12;
  v.HostPathPrefix = "\\\\QUARN\\IMPORT\\";
  v.LocalFolder = "/mnt/quarn";
  return v;
}

TEST_F(ConfigGuiTest, EmptyTreeShowsAndWritesTheDefaults) {
  // No owner is given, so the Quarn site box has nothing to offer.
  auto dlg = Make();
  dlg->show();
  const std::string base = PersonalFolder();

  EXPECT_EQ(dlg->StartupEdt->text(), "30");
  EXPECT_FALSE(dlg->DisplayWarnings->isChecked());
  EXPECT_FALSE(dlg->DisplayErrors->isChecked());
  EXPECT_TRUE(dlg->LogWarnings->isChecked());
  EXPECT_TRUE(dlg->LogErrors->isChecked());
  EXPECT_FALSE(dlg->AnonymousLoginChkBox->isChecked());
  EXPECT_TRUE(dlg->SessionPassWordChkBox->isChecked());
  EXPECT_EQ(dlg->InitialListBox->currentText(), "User");
  EXPECT_EQ(dlg->snSystemName->count(), 1);  // the fallback system alone
  EXPECT_EQ(dlg->snSystemName->currentText(), "127.0.0.1");
  EXPECT_EQ(dlg->SystemListView->topLevelItemCount(), 0);
  EXPECT_TRUE(dlg->ConnectBox->isChecked());
  EXPECT_TRUE(dlg->DownloadBox->isChecked());
  EXPECT_FALSE(dlg->EnvEnableBox->isChecked());
  EXPECT_FALSE(dlg->EnvLibEdt->isEnabled());
  EXPECT_EQ(dlg->QueuesListWhenBox->currentText(), "on Entry to the list");
  EXPECT_TRUE(dlg->QueuesListWhenBox->isEnabled());
  // The defaults sit under PersonalFolder() with no separator added. The reports path has no
  // trailing slash, while the tables path has one.
  EXPECT_EQ(dlg->RptsDir->text().toStdString(), base + "Vellicor/Reports");
  EXPECT_EQ(dlg->TablesDir->text().toStdString(), base + "Vellicor/Tables/");
  EXPECT_EQ(dlg->ProfilesPathEdt->text().toStdString(), base + "Vellicor/Profiles");
  EXPECT_TRUE(dlg->NameOptionGroup[0]->isChecked());
  EXPECT_EQ(dlg->DownloadFormatBox->currentIndex(), 1);
  EXPECT_TRUE(dlg->MapiBtn->isChecked());
  EXPECT_TRUE(dlg->MailMemo->toPlainText().startsWith("Recommended default."));
  EXPECT_FALSE(dlg->ServerGroup->isEnabled());
  EXPECT_EQ(dlg->SMTPPortEdt->text(), "25");
  EXPECT_EQ(dlg->PasswordEdt->text(), "*SAME");
  EXPECT_TRUE(dlg->LaunchBtn->isChecked());
  EXPECT_EQ(dlg->GTOle->text(), "Gathra32");
  EXPECT_FALSE(dlg->GTOle->isEnabled());
  EXPECT_EQ(dlg->AutoPath->text(), "Runquill.exe");
  EXPECT_EQ(dlg->ScriptFolderEdt->text(), "");
  EXPECT_EQ(dlg->FontStyleBox->currentText(), "Regular");
  EXPECT_EQ(dlg->FontSizeBox->currentText(), "10");
  EXPECT_EQ(dlg->FontColorBox->currentText(), "Black");
  EXPECT_TRUE(dlg->TrackMRUCheckBox->isChecked());
  EXPECT_EQ(dlg->MRUFilesCountEdt->value(), 4);
  EXPECT_FALSE(dlg->GroupListChkBox->isChecked());
  EXPECT_FALSE(dlg->QnSitesCombo->isEnabled());
  EXPECT_EQ(dlg->SrcList->count(), 9);
  EXPECT_EQ(dlg->DstList->count(), 9);
  // No toolbar button has a path, so none of them shows an image.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dlg->AppPath[static_cast<size_t>(i)]->currentText(), "");
    EXPECT_TRUE(dlg->AppImageLbl[static_cast<size_t>(i)]->isHidden());
  }

  // OK with nothing changed writes every default and raises no prompt.
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(prompts.asked.empty());

  // Every value is stored, with its type, as the defaults say.
  const std::string general = cfgkey::PellarGeneral, login = cfgkey::PellarLogin;
  // Each entry is a key, a value name and the integer stored there. Booleans are stored as 0 or 1.
  const std::vector<std::tuple<std::string, std::string, int>> ints = {
      {general, "AS400Timeout", 30},       {general, "ReportWarnings", 0},     {general, "LogWarnings", 1},
      {general, "ReportErrors", 0},        {general, "LogErrors", 1},          {login, "AnonymousLogin", 0},
      {login, "KeepPassword", 1},          {cfgkey::Comms, "ConnectAtStartup", 1},
      {cfgkey::Comms, "DownloadUpdate", 1}, {cfgkey::Comms, "LoadQsListWhen", 1},
      {cfgkey::Environment, "UseTestLibrary", 0}, {cfgkey::Download, "FileNameOption", 0},
      {cfgkey::Download, "ReportFormat", 1}, {cfgkey::Email, "MailService", 0},
      {cfgkey::Email, "SMTPPort", 25},     {cfgkey::Email, "UserValidation", 0},
      {cfgkey::Email, "SMTPSecurity", 1},
      {cfgkey::SplDisplay, "FontSize", 10}, {cfgkey::SplDisplay, "FontStyle", 0},
      {cfgkey::SplDisplay, "FontColor", clWindowText}, {cfgkey::SplDisplay, "GroupFirstColumn", 0},
      {cfgkey::Mru, "AutoSave", 1},        {cfgkey::Mru, "AutoSaveCount", 4},  {cfgkey::Gth, "UseOle", 0},
  };
  // StoredInt returns nothing for a value stored as text, so this also checks that each value is
  // stored as an integer.
  for (const auto& [key, name, value] : ints) EXPECT_EQ(StoredInt(key, name), value) << key << " " << name;
  // TransTable is the tables folder shown in the dialog plus the file name Default.tbl.
  const std::vector<std::tuple<std::string, std::string, std::string>> texts = {
      {cfgkey::Comms, "DefaultSys", "127.0.0.1"},
      {cfgkey::Comms, "InitialList", "User"},
      {cfgkey::Environment, "TestLibrary", ""},
      {cfgkey::Download, "ReportDir", base + "Vellicor/Reports"},
      {cfgkey::Download, "TransTable", base + "Vellicor/Tables/Default.tbl"},
      {cfgkey::Download, "ProfilesDir", base + "Vellicor/Profiles"},
      {cfgkey::Email, "SMTPServer", ""},
      {cfgkey::Email, "FromName", ""},
      {cfgkey::Email, "FromAddr", ""},
      {cfgkey::Email, "EmailUserID", ""},
      {std::string(cfgkey::UserButtons) + "\\Button1", "Path", ""},
      {std::string(cfgkey::UserButtons) + "\\Button4", "Description", ""},
      {cfgkey::SplDisplay, "FontName", "Courier New"},
      {cfgkey::Gth, "OleString", "Gathra32"},
      {cfgkey::Gth, "Path", ""},
      {cfgkey::Gth, "AutoPath", "Runquill.exe"},
      {cfgkey::Gth, "ScriptFolder", ""},
  };
  for (const auto& [key, name, value] : texts) EXPECT_EQ(StoredText(key, name), value) << key << " " << name;
  EXPECT_FALSE(StoredInt(cfgkey::Quarn, "DefaultSite"));  // not the viewer
  // Without an owner, neither the site nor the local folder is written.
  EXPECT_FALSE(ValueStored(cfgkey::Quarn, "LocalFolder"));
  // The mail password, left at its placeholder, is not written.
  EXPECT_FALSE(ValueStored(cfgkey::Email, "EmailPassword"));

  // OK also stores the default column layout and creates the column defaults key.
  TColumnLayout stored;
  LoadColumnLayout(reg, stored);
  EXPECT_EQ(stored, DefaultColumnLayout());
  EXPECT_TRUE(RegKeyExists(reg, HKEY_CURRENT_USER, kColumnDefaultsKey));
}

TEST_F(ConfigGuiTest, EveryPageRoundTripsThroughOk) {
  TConfigValues a = OddValues();
  // DefaultSys must name one of the host systems written next, so that the box can select it.
  a.DefaultSys = "beta";
  SaveConfigValues(reg, a, true, true);
  // WriteHostSystems returns 0 on success. The list fills both the systems view and the
  // default-system box.
  ASSERT_EQ(WriteHostSystems(reg, {{"alpha", "2015"}, {"beta", "3000"}}), 0);
  TTestOwner owner;
  owner.Names = {"Site seven", "Site twelve"};
  owner.Ids = {"00007", "00012"};
  // The owner supplies the Quarn sites, pairing Site seven with id 00007 and Site twelve with id
  // 00012.
  auto dlg = Make(&owner);
  dlg->show();

  // The controls show what is stored.
  EXPECT_EQ(dlg->StartupEdt->text(), "45");
  ASSERT_EQ(dlg->SystemListView->topLevelItemCount(), 2);
  EXPECT_EQ(dlg->SystemListView->topLevelItem(1)->text(1), "3000");
  EXPECT_EQ(dlg->snSystemName->count(), 2);
  EXPECT_EQ(dlg->snSystemName->currentText(), "beta");
  EXPECT_TRUE(dlg->DisplayWarnings->isChecked());
  EXPECT_FALSE(dlg->LogErrors->isChecked());
  EXPECT_TRUE(dlg->AnonymousLoginChkBox->isChecked());
  EXPECT_FALSE(dlg->SessionPassWordChkBox->isChecked());
  EXPECT_EQ(dlg->InitialListBox->currentText(), "Job");
  EXPECT_FALSE(dlg->ConnectBox->isChecked());
  EXPECT_EQ(dlg->QueuesListWhenBox->currentIndex(), 2);
  EXPECT_TRUE(dlg->EnvLibEdt->isEnabled());
  EXPECT_EQ(dlg->EnvLibEdt->text(), "TESTLIB");
  EXPECT_EQ(dlg->RptsDir->text(), "/r/reports");
  // The TransTable value /t/X.tbl shows only its folder.
  EXPECT_EQ(dlg->TablesDir->text(), "/t/");
  EXPECT_EQ(dlg->ProfilesPathEdt->text().toStdString(), a.ProfilesDir);
  EXPECT_TRUE(dlg->NameOptionGroup[2]->isChecked());
  EXPECT_EQ(dlg->DownloadFormatBox->currentIndex(), 0);
  EXPECT_TRUE(dlg->InternalBtn->isChecked());
  EXPECT_TRUE(dlg->MailMemo->toPlainText().startsWith("Vellicor mail client."));
  EXPECT_TRUE(dlg->ServerGroup->isEnabled());
  EXPECT_TRUE(dlg->PasswordEdt->isEnabled());
  EXPECT_EQ(dlg->SMTPEdt->text(), "smtp.example.com");
  EXPECT_EQ(dlg->SMTPPortEdt->text(), "2525");
  EXPECT_EQ(dlg->SMTPSecurityBox->currentText(), "TLS");
  EXPECT_EQ(dlg->FromAddressEdt->text(), "ann@example.com");
  EXPECT_EQ(dlg->UserIDEdt->text(), "annid");
  EXPECT_EQ(dlg->AppPath[3]->currentText(), "/bin/false");  // each button reads its own key
  EXPECT_EQ(dlg->AppPath[1]->currentText(), "");
  EXPECT_EQ(dlg->AppDesc[2]->text(), "three");
  EXPECT_EQ(dlg->FontBox->currentText().toStdString(), a.FontName);
  EXPECT_EQ(dlg->FontStyleBox->currentText(), "Bold");
  EXPECT_EQ(dlg->FontSizeBox->currentText(), "14");
  EXPECT_TRUE(dlg->FontUnderlineChk->isChecked());
  EXPECT_FALSE(dlg->FontStrikeoutChk->isChecked());
  EXPECT_EQ(dlg->FontColorBox->currentText(), "Red");
  EXPECT_TRUE(dlg->ExampleFontPnl->font().bold());
  EXPECT_EQ(dlg->ExampleFontPnl->font().pointSize(), 14);
  EXPECT_FALSE(dlg->TrackMRUCheckBox->isChecked());
  EXPECT_EQ(dlg->MRUFilesCountEdt->value(), 7);
  EXPECT_FALSE(dlg->MRUFilesCountEdt->isEnabled());
  EXPECT_TRUE(dlg->GroupListChkBox->isChecked());
  EXPECT_TRUE(dlg->OleBtn->isChecked());
  EXPECT_TRUE(dlg->GTOle->isEnabled());
  EXPECT_FALSE(dlg->GTPath->isEnabled());
  EXPECT_EQ(dlg->GTPath->text(), "/g/gathra");
  EXPECT_EQ(dlg->QnSitesCombo->currentText(), "Site twelve");

  // OK without changes stores exactly what was read.
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  // Every field that Describe lists must come back exactly as it went in.
  EXPECT_EQ(Describe(LoadConfigValues(reg, PersonalFolder(), true)), Describe(a));

  // Changes on every page reach the store.
  dlg->show();
  EXPECT_EQ(owner.Names.size(), static_cast<size_t>(dlg->QnSitesCombo->count()));  // each site once
  // Second round on the same dialog, shown again: every page is changed before a single OK.
  dlg->StartupEdt->clear();
  // Typed after clear so the edit holds 75 alone.
  QTest::keyClicks(dlg->StartupEdt, "75");
  // DisplayWarnings was checked, so this click turns ReportWarnings off.
  ClickBox(dlg->DisplayWarnings);
  ClickBox(dlg->SessionPassWordChkBox);
  dlg->InitialListBox->setCurrentIndex(1);
  // The box index is the stored number, so index 4 is stored as LoadQsListWhen 4, just as the
  // stored 2 showed as index 2.
  dlg->QueuesListWhenBox->setCurrentIndex(4);
  // Unchecking disables the library edit, but the text TESTLIB is still stored.
  ClickBox(dlg->EnvEnableBox);
  EXPECT_FALSE(dlg->EnvLibEdt->isEnabled());
  // OK joins the new folder and the stored file name with a slash, so /new and X.tbl become
  // /new/X.tbl.
  dlg->TablesDir->setText("/new");
  ClickBox(dlg->NameOptionGroup[1]);
  dlg->DownloadFormatBox->setCurrentIndex(2);
  // The desktop mail program is service 0 and disables the server group. The server values stay
  // stored.
  ClickBox(dlg->MapiBtn);
  EXPECT_FALSE(dlg->ServerGroup->isEnabled());
  // This port text is expected back as 25, not as the earlier 2525.
  dlg->SMTPPortEdt->setText("x25");
  dlg->AppDesc[0]->setText("uno");
  dlg->AppPath[1]->setEditText("cat");  // a program on the PATH
  // Index 1, together with the underline box that is still checked, gives italic plus underline in
  // b.
  dlg->FontStyleBox->setCurrentIndex(1);
  dlg->FontSizeBox->setEditText("20");
  // The test calls FontBoxChange itself after editing the size text, which applies the size and
  // style to the sample.
  dlg->FontBoxChange();
  dlg->FontColorBox->setCurrentIndex(dlg->FontColorBox->findText("Blue"));
  // Auto-save was off. Checking it enables the count, which is then set to 3.
  ClickBox(dlg->TrackMRUCheckBox);
  EXPECT_TRUE(dlg->MRUFilesCountEdt->isEnabled());
  dlg->MRUFilesCountEdt->setValue(3);
  // Launch mode stores UseOle as false and enables the path edit.
  ClickBox(dlg->LaunchBtn);
  EXPECT_TRUE(dlg->GTPath->isEnabled());
  ClickBox(dlg->GroupListChkBox);
  // Index 0 is Site seven, stored as DefaultSite 7 from the id 00007.
  dlg->QnSitesCombo->setCurrentIndex(0);
  // The host path prefix keeps its stored text across the site change.
  EXPECT_EQ(dlg->QnHostPathEdt->text(), "\\\\QUARN\\IMPORT\\");
  dlg->QnLocalFolderEdt->setText("/srv/import");
  // A system added on the Communications page joins the default-system box.
  QTimer::singleShot(0, dlg.get(), [&dlg] {
    // Runs from the timer inside the system form's modal event loop. It fills in the form and
    // confirms it.
    auto* desc = dlg->findChild<TExcfgSysDesc*>();
    ASSERT_NE(desc, nullptr);
    desc->IPAddressEdt->setText("gamma");
    desc->PortNbrEdt->setText("4000");
    QTest::mouseClick(desc->OkBtn, Qt::LeftButton);
  });
  // The click returns only when the modal form closes. That is why the timer was queued before the
  // click.
  QTest::mouseClick(dlg->AddBtn, Qt::LeftButton);
  // Two stored systems plus gamma.
  EXPECT_EQ(dlg->snSystemName->count(), 3);
  dlg->snSystemName->setCurrentIndex(dlg->snSystemName->findText("gamma"));
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);

  // b is a with only the changes made above. Every other field must survive the second OK
  // unchanged.
  TConfigValues b = a;
  b.AS400Timeout = 75;
  b.ReportWarnings = false;
  b.KeepPassword = true;
  b.InitialList = "Queue";
  b.LoadQsListWhen = 4;
  b.UseTestLibrary = false;
  b.TransTable = "/new/X.tbl";
  b.FileNameOption = 1;
  b.ReportFormat = 2;
  b.MailService = 0;
  b.SMTPPort = 25;
  b.Buttons[0].Description = "uno";
  b.Buttons[1].Path = "cat";
  b.FontStyle = fsItalicBit | fsUnderlineBit;
  b.FontSize = 20;
  b.FontColor = 0xFF0000;  // Blue
  b.MruAutoSave = true;
  b.MruAutoSaveCount = 3;
  b.UseOle = false;
  b.GroupFirstColumn = false;
  b.DefaultSite = 7;
  b.LocalFolder = "/srv/import";
  b.DefaultSys = "gamma";
  EXPECT_EQ(Describe(LoadConfigValues(reg, PersonalFolder(), true)), Describe(b));
  // New systems are appended after the stored ones.
  EXPECT_EQ(ReadHostSystems(reg),
            (std::vector<THostSystemItem>{{"alpha", "2015"}, {"beta", "3000"}, {"gamma", "4000"}}));
  // The password was left at "*SAME": nothing is stored for it.
  EXPECT_FALSE(ValueStored(cfgkey::Email, "EmailPassword"));
}

// Types into an edit as the user does: all of it selected and deleted, then
// the text.
void TypeInto(QLineEdit* Edit, const std::string& Text) {
  // Select-all followed by Delete goes through the edit's own key handling, unlike setText. An
  // empty Text leaves the edit empty.
  Edit->selectAll();
  QTest::keyClick(Edit, Qt::Key_Delete);
  QTest::keyClicks(Edit, QString::fromStdString(Text));
}

// A value its setting cannot take is refused on OK with a message naming
// the field and what it takes; the dialog stays open on that field and
// nothing is written. Good values then go through.
TEST_F(ConfigGuiTest, ValuesASettingCannotTakeAreRefusedByName) {
  // An existing folder: valid as a profiles path, but it cannot be run.
  const fs::path folder = testenv::MakeDir("profiles-here");
  // An existing plain file: neither a folder nor a program.
  const fs::path plain = folder / "notes.txt";
  testenv::WriteFile(plain, "no program\n");
  auto dlg = Make();
  dlg->show();
  // Taken before any OK. Each refusal must leave the store equal to this snapshot.
  const std::string before = cfgtest::SnapshotUserStore();
  // Each case breaks exactly one field. An empty string leaves that field empty, which counts as
  // no value and passes.
  struct Case {
    std::string Timeout, Profiles, Program;
    QWidget* Page;
    QWidget* Field;
    std::string Says;
  };
  // The bounds are 1 and 86400. The cases try 0, a negative number, text, a number beyond int
  // range, 86401 and an empty field.
  const std::string timeoutSays = "Conversation timeout: \"%\" is not allowed. Enter a whole number of seconds from 1 to 86400.";
  const std::string profilesSays = "Profiles Location Path: \"%\" is not an existing folder.";
  // This text has no closing full stop, because the message is checked only as a prefix.
  const std::string programSays = "User Toolbar, Application 2 Path: \"%\" cannot be run";
  const Case cases[] = {
      {"0", "", "", dlg->CommsPage, dlg->StartupEdt, timeoutSays},
      {"-5", "", "", dlg->CommsPage, dlg->StartupEdt, timeoutSays},
      {"abc", "", "", dlg->CommsPage, dlg->StartupEdt, timeoutSays},
      {"99999999999", "", "", dlg->CommsPage, dlg->StartupEdt, timeoutSays},
      {"86401", "", "", dlg->CommsPage, dlg->StartupEdt, timeoutSays},
      {"", "", "", dlg->CommsPage, dlg->StartupEdt, timeoutSays},
      {"60", "/nonexistent/profiles", "", dlg->ProfilesPage, dlg->ProfilesPathEdt, profilesSays},
      {"60", plain.string(), "", dlg->ProfilesPage, dlg->ProfilesPathEdt, profilesSays},
      {"60", "", "/nonexistent/prog", dlg->ExtensionsPage, dlg->AppPath[1], programSays},
      {"60", "", folder.string(), dlg->ExtensionsPage, dlg->AppPath[1], programSays},
      {"60", "", plain.string(), dlg->ExtensionsPage, dlg->AppPath[1], programSays},
      {"60", "", "no-such-program-anywhere", dlg->ExtensionsPage, dlg->AppPath[1], programSays},
  };
  for (const Case& c : cases) {
    // The text quoted in the message is the field the case breaks: the program if set, otherwise
    // the profiles path, otherwise the timeout.
    const std::string bad = !c.Program.empty() ? c.Program : !c.Profiles.empty() ? c.Profiles : c.Timeout;
    SCOPED_TRACE(bad);
    // The Quarn node is selected first, so any move to the field's page is done by the dialog.
    dlg->TreeView1->setCurrentItem(dlg->TreeView1->topLevelItem(dlg->NodeIndex("Quarn")));
    TypeInto(dlg->StartupEdt, c.Timeout);
    TypeInto(dlg->ProfilesPathEdt, c.Profiles);
    dlg->AppPath[1]->setEditText(QString::fromStdString(c.Program));
    prompts.asked.clear();
    QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
    // Exactly one message per OK, even though all three fields are retyped each time.
    ASSERT_EQ(prompts.asked.size(), 1u);
    std::string says = c.Says;
    // The first % is replaced. For the 86401 case the expected text begins: Conversation timeout:
    // "86401" is not allowed.
    says.replace(says.find('%'), 1, bad);
    // rfind at position 0 returns 0 only when the message starts with says.
    EXPECT_EQ(prompts.asked[0].Msg.rfind(says, 0), 0u) << prompts.asked[0].Msg;
    EXPECT_EQ(prompts.asked[0].Type, mtError);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->TabbedDlg->currentWidget(), c.Page);
    // The dialog's focus is on the field (a window that is not active keeps
    // it for when it is).
    EXPECT_TRUE(dlg->focusWidget() == c.Field || c.Field->isAncestorOf(dlg->focusWidget()));
    // Nothing is written after a refusal.
    EXPECT_EQ(cfgtest::SnapshotUserStore(), before);
  }
  testenv::SaveScreenshot(dlg.get(), "ConfigurationRefusesAProgram");

  // What the settings take: a folder that exists, a program by its path or
  // by a name on the PATH, a timeout in range; empty fields are no value.
  TypeInto(dlg->StartupEdt, "86400");
  TypeInto(dlg->ProfilesPathEdt, folder.string());
  dlg->AppPath[1]->setEditText("sh");
  dlg->AppPath[2]->setEditText("/bin/true");
  prompts.asked.clear();
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_FALSE(dlg->isVisible());
  // 86400 is the upper bound and is accepted, and the bare name sh, found on the PATH, is stored
  // as typed.
  EXPECT_EQ(StoredInt(cfgkey::PellarGeneral, "AS400Timeout"), 86400);
  EXPECT_EQ(StoredText(cfgkey::Download, "ProfilesDir"), folder.string());
  EXPECT_EQ(StoredText(std::string(cfgkey::UserButtons) + "\\Button2", "Path"), "sh");
  dlg->show();
  TypeInto(dlg->StartupEdt, "1");
  // An empty profiles path passes, just like the empty program typed next.
  TypeInto(dlg->ProfilesPathEdt, "");
  dlg->AppPath[1]->setEditText("");
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  EXPECT_TRUE(prompts.asked.empty());
  // 1 is the lower bound and is accepted.
  EXPECT_EQ(StoredInt(cfgkey::PellarGeneral, "AS400Timeout"), 1);
}

// A script folder that is, lies inside or holds the report folder or one
// of the monitor's allowed folders (where the host's reports land) is
// refused on OK with the reason, on the Gathra page; nothing is written.
// One outside them is saved.
TEST_F(ConfigGuiTest, AScriptFolderWhereTheHostFilesReportsIsRefused) {
  const fs::path home = testenv::MakeDir("config-home");
  // reports and shared lie inside home, so home holds both of them. elsewhere is a separate
  // folder.
  const fs::path reports = home / "reports", shared = home / "shared", elsewhere = testenv::MakeDir("config-scripts");
  fs::create_directories(reports / "scripts");
  fs::create_directories(shared / "scripts");
  // Writes the monitor's allowed folders through a raw store handle opened with full access.
  reg.SetRootKey(HKEY_CURRENT_USER);
  reg.SetAccess(KEY_ALL_ACCESS);
  ASSERT_TRUE(reg.OpenKey(cfgkey::Monitor, true));
  ASSERT_TRUE(reg.WriteMultiString("AllowedFolders", {shared.string()}));
  reg.CloseKey();
  auto dlg = Make();
  dlg->show();
  const std::string before = cfgtest::SnapshotUserStore();
  // One case for each relation: equal to the report folder, inside it, inside an allowed folder,
  // and holding the report folder.
  const struct {
    fs::path Scripts;
    std::string Says;
  } cases[] = {
      {reports, "The script folder \"" + reports.string() + "\" is the report folder \"" + reports.string() + "\""},
      {reports / "scripts", "The script folder \"" + (reports / "scripts").string() +
                                "\" lies inside the report folder \"" + reports.string() + "\""},
      {shared / "scripts", "The script folder \"" + (shared / "scripts").string() +
                               "\" lies inside the allowed folder \"" + shared.string() + "\""},
      {home, "The script folder \"" + home.string() + "\" holds the report folder \"" + reports.string() + "\""},
  };
  // The report folder is typed once. Every refusal keeps it out of the store until the last OK.
  TypeInto(dlg->RptsDir, reports.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Scripts.string());
    dlg->TreeView1->setCurrentItem(dlg->TreeView1->topLevelItem(dlg->NodeIndex("Quarn")));
    TypeInto(dlg->ScriptFolderEdt, c.Scripts.string());
    prompts.asked.clear();
    QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
    ASSERT_EQ(prompts.asked.size(), 1u);
    // The whole text is compared: the case's reason followed by a fixed explanation.
    EXPECT_EQ(prompts.asked[0].Msg,
              c.Says + ", where the monitor files what the host sends: the host could put a script there. Choose a "
                       "script folder outside the report folder and the monitor's allowed folders.");
    EXPECT_EQ(prompts.asked[0].Type, mtError);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->TabbedDlg->currentWidget(), dlg->GthPage);
    EXPECT_TRUE(dlg->focusWidget() == dlg->ScriptFolderEdt);
    EXPECT_EQ(cfgtest::SnapshotUserStore(), before);
  }
  testenv::SaveScreenshot(dlg.get(), "ConfigurationRefusesAScriptFolder");

  // A folder outside both is saved, together with the report folder typed earlier.
  TypeInto(dlg->ScriptFolderEdt, elsewhere.string());
  prompts.asked.clear();
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(StoredText(cfgkey::Gth, "ScriptFolder"), elsewhere.string());
  EXPECT_EQ(StoredText(cfgkey::Download, "ReportDir"), reports.string());
}

TEST_F(ConfigGuiTest, TheMailPasswordIsStoredEncipheredOnlyWhenChanged) {
  auto dlg = Make();
  dlg->show();
  EXPECT_EQ(dlg->PasswordEdt->text(), "*SAME");
  // The password edit stays disabled until both the internal client and user validation are
  // chosen.
  EXPECT_FALSE(dlg->PasswordEdt->isEnabled());
  ClickBox(dlg->InternalBtn);
  ClickBox(dlg->UserVAlidationBox);
  ASSERT_TRUE(dlg->PasswordEdt->isEnabled());
  // Cleared first so the placeholder text does not stay in front of the typed password.
  dlg->PasswordEdt->clear();
  QTest::keyClicks(dlg->PasswordEdt, "s3cret pass");
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);

  TRegistry r(KEY_READ);
  ASSERT_TRUE(r.OpenKey(cfgkey::Email, false));
  // Read as raw bytes, to see what the store holds rather than the decoded text.
  auto raw = r.ReadBinaryData("EmailPassword");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->find("s3cret"), std::string::npos);  // never in the clear
  EXPECT_EQ(raw->size(), 8u + 16u);                    // header and two blocks
  // Decoding the stored bytes gives back the typed text.
  EXPECT_EQ(ReadEncryptedString(HKEY_CURRENT_USER, cfgkey::Email, "EmailPassword"), "s3cret pass");

  // Shown again as "*SAME", and OK leaves the stored password alone.
  dlg->show();
  EXPECT_EQ(dlg->PasswordEdt->text(), "*SAME");
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  // r is still open on the Email key. The bytes are unchanged, so the second OK left the password
  // alone.
  EXPECT_EQ(r.ReadBinaryData("EmailPassword"), raw);
}

TEST_F(ConfigGuiTest, CancelWritesNothingButTheMigration) {
  // Older settings under the machine root, in the trees the dialog migrates from.
  TRegistry machine;
  machine.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(machine.OpenKey("\\Software\\HGSD\\Vellicor\\Explorer\\Comms", true));
  ASSERT_TRUE(machine.WriteString("InitialList", "Queue"));
  ASSERT_TRUE(machine.OpenKey("\\Software\\HGSD\\Pellar\\TCP", true));
  ASSERT_TRUE(machine.WriteString("DftIp", "10.0.0.9"));
  machine.CloseKey();

  // Creating the dialog alone, before any show, runs the migration.
  auto dlg = Make();
  // Creating the dialog migrated both trees (the status window is gone
  // again) and made the working folders.
  EXPECT_TRUE(dlg->findChildren<TStartupForm*>().isEmpty());
  EXPECT_EQ(StoredText(cfgkey::Comms, "InitialList"), "Queue");
  EXPECT_EQ(StoredText("\\Software\\HGSD\\Pellar\\TCP", "DftIp"), "10.0.0.9");
  for (const char* sub : {"Profiles", "Reports", "Tables", "Temp"})
    EXPECT_TRUE(fs::is_directory(PersonalFolder() + "Vellicor/" + sub)) << sub;
  // Taken after the migration, so only what happens from here on must leave the store alone.
  const std::string before = cfgtest::SnapshotUserStore();

  dlg->show();
  EXPECT_EQ(dlg->InitialListBox->currentText(), "Queue");
  ClickBox(dlg->ConnectBox);
  dlg->SMTPEdt->setText("changed");
  // Reset is also pressed before Cancel. None of these changes may reach the store.
  dlg->ResetButtonClick();
  QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(cfgtest::SnapshotUserStore(), before);

  // Showing again shows the stored values, not the cancelled ones.
  dlg->show();
  // The stored ConnectAtStartup is on, so the cancelled uncheck is gone.
  EXPECT_TRUE(dlg->ConnectBox->isChecked());
  EXPECT_EQ(dlg->SMTPEdt->text(), "");
  dlg->reject();
}

TEST_F(ConfigGuiTest, AStoreWithoutWriteAccessGivesTheAuthorityMessage) {
  // A value other than the default shows that the dialog can still read the store after writes are
  // refused.
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Comms, "InitialList", "Job");
  const std::string before = cfgtest::SnapshotUserStore();
  cfgtest::RefuseWrites();
  auto dlg = Make();
  dlg->show();
  EXPECT_EQ(dlg->InitialListBox->currentText(), "Job");  // still readable
  // A change, so that OK has something to write.
  dlg->InitialListBox->setCurrentIndex(0);
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);

  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, kAuthority);
  EXPECT_EQ(prompts.asked[0].Type, mtError);
  EXPECT_EQ(prompts.asked[0].Buttons, static_cast<unsigned>(mbOK));
  // After the message, OK is disabled and the dialog has closed.
  EXPECT_FALSE(dlg->OkBtn->isEnabled());
  EXPECT_FALSE(dlg->isVisible());
  cfgtest::AllowWrites();
  // The store matches the snapshot taken before writes were refused, so nothing was written.
  EXPECT_EQ(cfgtest::SnapshotUserStore(), before);
}

TEST_F(ConfigGuiTest, ValuesTheControlsCannotShowAreWrittenBackUnchanged) {
  // Each of these values lies outside what its control lists.
  TConfigValues odd;
  odd.FontColor = 0x123456;
  // Adds a bit that the style boxes do not show. It must still be written back.
  odd.FontStyle = fsBoldBit | 0x40;
  odd.InitialList = "Bogus";
  odd.MailService = 7;
  odd.LoadQsListWhen = 9;
  odd.FileNameOption = 5;
  odd.ReportFormat = -1;
  odd.MruAutoSaveCount = 15;
  SaveConfigValues(reg, odd, false);
  const std::string base = PersonalFolder();
  // The expectation is what the store returns after the save, not odd itself.
  TConfigValues stored = LoadConfigValues(reg, base, false);
  stored.DefaultSys = "127.0.0.1";  // the one system offered

  auto dlg = Make();
  dlg->show();
  // An unknown colour shows as Black, but Black is not written unless the user chooses it.
  EXPECT_EQ(dlg->FontColorBox->currentText(), "Black");
  EXPECT_EQ(dlg->InitialListBox->currentIndex(), -1);
  EXPECT_FALSE(dlg->MapiBtn->isChecked() || dlg->WindowsBtn->isChecked() || dlg->InternalBtn->isChecked());
  EXPECT_EQ(dlg->QueuesListWhenBox->currentIndex(), -1);
  // Changing another font box keeps the stored colour.
  dlg->FontSizeBox->setEditText("12");
  // Only the size changes. Every other value, the odd ones included, must be written back as
  // loaded.
  dlg->FontBoxChange();
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  TConfigValues expected = stored;
  expected.FontSize = 12;
  EXPECT_EQ(Describe(LoadConfigValues(reg, base, false)), Describe(expected));

  // A colour chosen from the list replaces it, even the Black shown.
  dlg->show();
  // Emitting activated, as a choice from the list would, with the Black already shown replaces
  // 0x123456 with clBlack.
  dlg->FontColorBox->activated(dlg->FontColorBox->currentIndex());
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  EXPECT_EQ(StoredInt(cfgkey::SplDisplay, "FontColor"), clBlack);
}

TEST_F(ConfigGuiTest, ClearingRecentFilesThenCancelKeepsTheOtherSettings) {
  // Run with auto-save off and then on, with the store reset for each round.
  for (bool autoSave : {false, true}) {
    testenv::ResetRegistry();
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(cfgkey::Mru, true));
    // Entries with a gap in their numbering; all three must go.
    for (const char* v : {"MRU1", "MRU2", "MRU4"}) ASSERT_TRUE(r.WriteString(v, std::string("/f/") + v));
    ASSERT_TRUE(r.WriteBool("AutoSave", autoSave));
    ASSERT_TRUE(r.WriteInteger("AutoSaveCount", 7));
    r.CloseKey();
    {
      auto dlg = Make();
      dlg->show();
      // Clearing takes effect at once, and the Cancel that follows does not bring the entries
      // back.
      QTest::mouseClick(dlg->ClearMRUEntriesBtn, Qt::LeftButton);
      QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
      for (const char* v : {"MRU1", "MRU2", "MRU4"}) EXPECT_FALSE(ValueStored(cfgkey::Mru, v)) << v;
      // Only the MRU entries go. AutoSave and AutoSaveCount keep their values.
      EXPECT_EQ(StoredInt(cfgkey::Mru, "AutoSave"), autoSave ? 1 : 0);
      EXPECT_EQ(StoredInt(cfgkey::Mru, "AutoSaveCount"), 7);
      // A file remembered afterwards (by the viewer) outlives the dialog.
      TRegistry viewer;
      // Written while the dialog still exists. The entry must survive the dialog's destruction at
      // the end of the block.
      WriteRegString(viewer, HKEY_CURRENT_USER, cfgkey::Mru, "MRU1", "/later");
    }
    EXPECT_EQ(StoredText(cfgkey::Mru, "MRU1"), "/later") << autoSave;
  }
}

TEST_F(ConfigGuiTest, ToolbarPathsComeFromTheProgramListAndTheBrowser) {
  // The program list, one path per line with CRLF endings, offered in every AppPath box.
  testenv::WriteFile(programDir + "VellExt.dat", "/bin/true\r\n");
  TConfigValues v;
  v.Buttons[1].Path = "/bin/true";
  v.Buttons[3].Path = "/bin/false";
  SaveConfigValues(reg, v, false);

  auto dlg = Make();
  dlg->show();
  // Button 1 has no path: the list is offered, but nothing is selected.
  EXPECT_EQ(dlg->AppPath[0]->count(), 1);
  EXPECT_EQ(dlg->AppPath[0]->itemText(0), "/bin/true");
  EXPECT_EQ(dlg->AppPath[0]->currentText(), "");
  EXPECT_EQ(dlg->AppPath[1]->count(), 1);  // already listed: not added twice
  EXPECT_EQ(dlg->AppPath[1]->currentText(), "/bin/true");
  // A stored path that is not in the list is inserted first and selected.
  EXPECT_EQ(dlg->AppPath[3]->count(), 2);
  EXPECT_EQ(dlg->AppPath[3]->itemText(0), "/bin/false");
  EXPECT_EQ(dlg->AppPath[3]->currentIndex(), 0);

  // Browsing starts in the path's folder; a choice goes first, Cancel keeps.
  dlg->NextFile = "/bin/sh";
  // The picker starts in the folder of the current path, with a trailing slash.
  QTest::mouseClick(dlg->AppBrowseBtn[3], Qt::LeftButton);
  EXPECT_EQ(dlg->FileStarts.back(), "/bin/");
  // The chosen file goes to the top of the list and becomes the box's text.
  EXPECT_EQ(dlg->AppPath[3]->itemText(0), "/bin/sh");
  EXPECT_EQ(dlg->AppPath[3]->currentText(), "/bin/sh");
  dlg->NextFile.reset();
  // With no answer the picker acts as cancelled: the text stays and no item is added.
  QTest::mouseClick(dlg->AppBrowseBtn[3], Qt::LeftButton);
  EXPECT_EQ(dlg->AppPath[3]->currentText(), "/bin/sh");
  // /bin/sh, /bin/false and the listed /bin/true.
  EXPECT_EQ(dlg->AppPath[3]->count(), 3);

  dlg->NextFile = "/g/newgathra";
  // Launch mode enables the Gathra path, and the file answer set above also serves that browse
  // button.
  ClickBox(dlg->LaunchBtn);
  QTest::mouseClick(dlg->GTPathBtn, Qt::LeftButton);
  EXPECT_EQ(dlg->GTPath->text(), "/g/newgathra");
  dlg->NextDir = "/d/reports";
  QTest::mouseClick(dlg->BrowseBtn, Qt::LeftButton);
  EXPECT_EQ(dlg->RptsDir->text(), "/d/reports");
  dlg->NextDir.reset();
  // With no folder answer, the profiles picker starts at the current path and leaves it unchanged.
  QTest::mouseClick(dlg->ProfilesPathBtn, Qt::LeftButton);
  EXPECT_EQ(dlg->DirStarts.back(), PersonalFolder() + "Vellicor/Profiles");
  EXPECT_EQ(dlg->ProfilesPathEdt->text().toStdString(), PersonalFolder() + "Vellicor/Profiles");

  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  // The path browsed in the fourth box is stored under Button4.
  EXPECT_EQ(StoredText(std::string(cfgkey::UserButtons) + "\\Button4", "Path"), "/bin/sh");
  EXPECT_EQ(StoredText(cfgkey::Download, "ReportDir"), "/d/reports");
}

TEST_F(ConfigGuiTest, TheImageLabelFollowsTheIconOfThePath) {
  const fs::path dir = testenv::MakeDir("icons");
  // A script that exists on disk and a path that does not exist.
  std::vector<std::string> paths = {(dir / "tool.sh").string(), "/nowhere/file.unknownext"};
  testenv::WriteFile(paths[0], "#!/bin/sh\n");
  // The .ico case runs only where Qt can write that format.
  if (QImageWriter::supportedImageFormats().contains("ico")) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString((dir / "pic.ico").string()), "ico"));
    QIcon icon;
    EXPECT_TRUE(RetrieveIcon((dir / "pic.ico").string(), icon));  // an icon file is its own icon
    paths.push_back((dir / "pic.ico").string());
  }
  auto dlg = Make();
  dlg->show();
  for (const auto& path : paths) {
    QIcon icon;
    // The expected result comes from RetrieveIcon itself, so the test does not depend on which
    // icons this system has.
    const bool found = RetrieveIcon(path, icon);
    // Setting the edit text alone updates the image.
    dlg->AppPath[0]->setEditText(QString::fromStdString(path));
    EXPECT_EQ(!dlg->AppImageLbl[0]->isHidden(), found) << path;
    EXPECT_EQ(dlg->AppImage[0]->pixmap().isNull(), !found) << path;
  }
  // An empty path hides the image label.
  dlg->AppPath[0]->setEditText("");
  EXPECT_TRUE(dlg->AppImageLbl[0]->isHidden());
  dlg->reject();
}

TEST_F(ConfigGuiTest, AFontSizeThatIsNoNumberLeavesTheSample) {
  auto dlg = Make();
  dlg->show();
  dlg->FontSizeBox->setEditText("1x");
  dlg->FontBoxChange();
  // One message for a size that is not a number.
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, "'1x' is not a valid integer value");
  // The sample keeps the default size of 10.
  EXPECT_EQ(dlg->SampleFont().Size, 10);
  ClickBox(dlg->FontStrikeoutChk);  // still "1x": the sample stays
  EXPECT_EQ(dlg->SampleFont().Style, 0);
  // A valid size chosen from the list and applied with FontBoxChange brings the sample up to date,
  // including the strikeout checked earlier.
  dlg->FontSizeBox->setCurrentIndex(dlg->FontSizeBox->findText("72"));
  dlg->FontBoxChange();
  EXPECT_EQ(dlg->SampleFont().Size, 72);
  EXPECT_EQ(dlg->SampleFont().Style, fsStrikeOutBit);
  EXPECT_EQ(dlg->ExampleFontPnl->font().pointSize(), 72);
  EXPECT_TRUE(dlg->ExampleFontPnl->font().strikeOut());
  dlg->reject();
}

TEST_F(ConfigGuiTest, TheTreeSelectsPagesAndHelpFollowsThePage) {
  auto dlg = Make();
  // Nodes in tree order, each with the page it selects.
  const std::vector<std::pair<std::string, QWidget*>> nodes = {
      {"Communications", dlg->CommsPage},   {"Startup", dlg->AS400Page},   {"Download", dlg->DownloadPage},
      {"Email", dlg->EmailPage},            {"Format Profiles", dlg->ProfilesPage},
      {"User Toolbar", dlg->ExtensionsPage}, {"Views/Columns", dlg->ViewsPage},
      {"Spool File Display", dlg->DisplayPage}, {"MRU Menu", dlg->MRUPage}, {"Gathra", dlg->GthPage},
      {"Quarn", dlg->QuarnPage}};
  // Help contexts in the same order as the nodes.
  const std::vector<int> contexts = {28, 28, 85, 90, 97, 73, 98, 100, 101, 105, 110};
  ASSERT_EQ(dlg->TreeView1->topLevelItemCount(), static_cast<int>(nodes.size()));
  EXPECT_EQ(dlg->AS400Page->windowTitle(), "AS400");

  // Set before show, it picks the page shown first.
  dlg->StartNodeIndex = dlg->NodeIndex("Communications");
  dlg->show();
  EXPECT_EQ(dlg->TabbedDlg->currentWidget(), dlg->CommsPage);
  for (size_t i = 0; i < nodes.size(); ++i) {
    QTreeWidgetItem* item = dlg->TreeView1->topLevelItem(static_cast<int>(i));
    EXPECT_EQ(item->text(0).toStdString(), nodes[i].first);
    // Clicks the middle of the item's rectangle in the viewport, as a user would.
    QTest::mouseClick(dlg->TreeView1->viewport(), Qt::LeftButton, {},
                      dlg->TreeView1->visualItemRect(item).center());
    EXPECT_EQ(dlg->TabbedDlg->currentWidget(), nodes[i].second) << nodes[i].first;
    // The help button passes the current page's context to the handler.
    QTest::mouseClick(dlg->HelpBtn, Qt::LeftButton);
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.back(), contexts[i]) << nodes[i].first;
  }
  dlg->reject();

  // F1 gives the help of the focused control's page.
  dlg->StartNodeIndex = 2;
  // StartNodeIndex 2, set just before this, is the Download node.
  dlg->show();
  EXPECT_EQ(dlg->TabbedDlg->currentWidget(), dlg->DownloadPage);
  QStringList headings;
  for (const QGroupBox* g : dlg->DownloadPage->findChildren<QGroupBox*>()) headings << g->title();
  EXPECT_TRUE(headings.contains(" Format As ")) << headings.join('|').toStdString();
  // Waits for the window to become active before focusing the edit and pressing F1.
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  dlg->RptsDir->setFocus();
  help.clear();
  QTest::keyClick(dlg->RptsDir, Qt::Key_F1);
  // F1 gives exactly one context: the Download page's, the same one the help button gives.
  EXPECT_EQ(help, std::vector<int>{85});
  dlg->reject();
}

TEST_F(ConfigGuiTest, ArchiveSitesAreOfferedOnlyByTheirOwner) {
  // The stored default site is 12.
  WriteRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Quarn, "DefaultSite", 12);
  TTestOwner owner;
  owner.Names = {"North", "South"};
  owner.Ids = {"12", "00099"};  // a site id compares as a number
  {
    auto dlg = Make(&owner);
    dlg->show();
    // Shown, rejected and shown again: the sites must not be listed twice.
    dlg->reject();
    dlg->show();
    EXPECT_EQ(dlg->QnSitesCombo->count(), 2);
    // The stored 12 matches the id "12", so North is selected.
    EXPECT_EQ(dlg->QnSitesCombo->currentText(), "North");
    EXPECT_TRUE(dlg->QnSitesCombo->isEnabled());
    dlg->QnSitesCombo->setCurrentIndex(1);
    QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
    // The id "00099" is stored as the number 99.
    EXPECT_EQ(StoredInt(cfgkey::Quarn, "DefaultSite"), 99);
  }
  {
    TTestOwner none;
    // An owner with no sites disables the box, and OK leaves the stored 99 in place.
    auto dlg = Make(&none);
    dlg->show();
    EXPECT_FALSE(dlg->QnSitesCombo->isEnabled());
    QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
    EXPECT_EQ(StoredInt(cfgkey::Quarn, "DefaultSite"), 99);
  }
  {
    WriteRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Quarn, "DefaultSite", 5);
    // With no owner the box is empty and disabled, and OK keeps the stored 5.
    auto dlg = Make();
    dlg->show();
    EXPECT_FALSE(dlg->QnSitesCombo->isEnabled());
    EXPECT_EQ(dlg->QnSitesCombo->count(), 0);
    QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
    EXPECT_EQ(StoredInt(cfgkey::Quarn, "DefaultSite"), 5);
  }
}

TEST_F(ConfigGuiTest, QueuesFromASubsetListShowInADisabledBox) {
  // Value 3 is shown in a disabled box and written back unchanged on OK.
  WriteRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Comms, "LoadQsListWhen", 3);
  auto dlg = Make();
  dlg->show();
  EXPECT_EQ(dlg->QueuesListWhenBox->currentText(), "from subset List");
  EXPECT_FALSE(dlg->QueuesListWhenBox->isEnabled());
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  EXPECT_EQ(StoredInt(cfgkey::Comms, "LoadQsListWhen"), 3);
}

TEST_F(ConfigGuiTest, CategoryNamesAreShownWhole) {
  auto dlg = Make();
  dlg->show();
  // Lets pending layout run before the item rectangles are measured.
  QTest::qWait(0);
  const QFontMetrics fm(dlg->TreeView1->font());
  for (int i = 0; i < dlg->TreeView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = dlg->TreeView1->topLevelItem(i);
    // Only the part of the item inside the viewport counts, so text cut off at the edge fails the
    // check.
    const QRect shown = dlg->TreeView1->visualItemRect(item) & dlg->TreeView1->viewport()->rect();
    // The visible width must cover the text plus 4 pixels.
    EXPECT_GE(shown.width(), fm.horizontalAdvance(item->text(0)) + 4) << item->text(0).toStdString();
  }
  EXPECT_FALSE(testenv::SaveScreenshot(dlg.get(), "Configuration").isEmpty());
  dlg->StartNodeIndex = dlg->NodeIndex("Spool File Display");
  // Hidden and shown again so that the new start node takes effect.
  dlg->hide();
  dlg->show();
  EXPECT_FALSE(testenv::SaveScreenshot(dlg.get(), "Configuration-SpoolFileDisplay").isEmpty());
  dlg->reject();
}

// The mail services say what each does here: no choice or explanation
// names a mail interface or a desktop this system does not have.
TEST_F(ConfigGuiTest, MailServicesSayWhatHappensHere) {
  auto dlg = Make();
  dlg->StartNodeIndex = dlg->NodeIndex("Email");
  dlg->show();
  EXPECT_EQ(dlg->MapiBtn->text(), "Use the desktop mail program (xdg-email)");
  EXPECT_EQ(dlg->WindowsBtn->text(), "Use a mailto: link (files attached by hand)");
  EXPECT_EQ(dlg->InternalBtn->text(), "Use Vellicor mail client");
  // Each choice updates the memo. Neither the choice's label nor the memo may name MAPI or
  // Windows.
  for (QRadioButton* button : {dlg->MapiBtn, dlg->WindowsBtn, dlg->InternalBtn}) {
    ClickBox(button);
    for (const QString& text : {button->text(), dlg->MailMemo->toPlainText()}) {
      EXPECT_FALSE(text.contains("MAPI")) << text.toStdString();
      EXPECT_FALSE(text.contains("Windows")) << text.toStdString();
    }
  }
  // The desktop choice names xdg-email in its memo.
  ClickBox(dlg->MapiBtn);
  EXPECT_TRUE(dlg->MailMemo->toPlainText().contains("xdg-email"));
  EXPECT_FALSE(testenv::SaveScreenshot(dlg.get(), "Configuration-Email").isEmpty());
  dlg->reject();
}

TEST_F(ConfigGuiTest, OkTestsTheStoreAgainEachTimeTheDialogIsShown) {
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Comms, "InitialList", "Job");
  cfgtest::RefuseWrites();
  auto dlg = Make();
  dlg->show();
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  ASSERT_EQ(prompts.asked.size(), 1u);
  // A refused write disables OK.
  EXPECT_FALSE(dlg->OkBtn->isEnabled());
  EXPECT_FALSE(dlg->isVisible());

  // The store takes writes again: the next showing offers OK, and OK writes.
  cfgtest::AllowWrites();
  // Writes are allowed again, and this showing tests the store anew and enables OK.
  dlg->show();
  EXPECT_TRUE(dlg->OkBtn->isEnabled());
  dlg->InitialListBox->setCurrentIndex(dlg->InitialListBox->findText("Queue"));
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  // Still one message: the second OK raised none.
  EXPECT_EQ(prompts.asked.size(), 1u);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(StoredText(cfgkey::Comms, "InitialList"), "Queue");
}

TEST_F(ConfigGuiTest, TheFirstSystemAddedBecomesTheDefault) {
  auto dlg = Make(nullptr, 0);
  dlg->show();
  ASSERT_EQ(dlg->snSystemName->currentText(), "127.0.0.1");  // the built-in fallback alone
  auto add = [&](const QString& name) {
    // name is copied into the timer's lambda. The callback runs inside the modal loop of the
    // system form that AddBtn opens.
    QTimer::singleShot(0, [&, name] {
      TExcfgSysDesc* desc = dlg->SystemsGroup->SystemDescription();
      desc->IPAddressEdt->setText(name);
      desc->PortNbrEdt->setText("2015");
      QTest::mouseClick(desc->OkBtn, Qt::LeftButton);
    });
    QTest::mouseClick(dlg->AddBtn, Qt::LeftButton);
  };
  add("host1.example.com");
  // The fallback system is gone once a real one exists, and the first system added is selected.
  EXPECT_EQ(ComboItems(dlg->snSystemName), (QStringList{"host1.example.com"}));
  EXPECT_EQ(dlg->snSystemName->currentText(), "host1.example.com");
  // A second system leaves the default as it is.
  add("host2.example.com");
  EXPECT_EQ(ComboItems(dlg->snSystemName), (QStringList{"host1.example.com", "host2.example.com"}));
  EXPECT_EQ(dlg->snSystemName->currentText(), "host1.example.com");
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  EXPECT_EQ(StoredText(cfgkey::Comms, "DefaultSys"), "host1.example.com");

  dlg->show();
  // Showing the dialog again selects the stored default.
  EXPECT_EQ(dlg->snSystemName->currentText(), "host1.example.com");
  dlg->reject();
}

TEST_F(ConfigGuiTest, TheCommunicationSwitchesAreWhatTheConversationUses) {
  // The machine says otherwise; the user's choice in the dialog counts.
  for (const char* name : {"ReportErrors", "LogWarnings"})
    ASSERT_EQ(WriteRegBool(reg, HKEY_LOCAL_MACHINE, cfgkey::PellarGeneral, name, true), 0);
  // Machine-level values that differ from what the dialog sets: errors reported, warnings logged,
  // a 90-second timeout.
  ASSERT_EQ(WriteRegInteger(reg, HKEY_LOCAL_MACHINE, cfgkey::PellarGeneral, "AS400Timeout", 90), 0);
  auto dlg = Make();
  dlg->show();
  dlg->StartupEdt->setText("12");
  dlg->DisplayWarnings->setChecked(true);
  dlg->DisplayErrors->setChecked(false);
  dlg->LogWarnings->setChecked(false);
  dlg->LogErrors->setChecked(true);
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  // Built after OK, the conversation is expected to carry the dialog's choices rather than the
  // machine's.
  TOrvadene comms;
  EXPECT_EQ(comms.TimeoutSeconds, 12);
  EXPECT_TRUE(comms.ReportWarnings);
  EXPECT_FALSE(comms.ReportErrors);
  EXPECT_FALSE(comms.LogWarnings);
  EXPECT_TRUE(comms.LogErrors);
}

TEST_F(ConfigGuiTest, AFaceKnownByItsWindowsNameIsShownAndKept) {
  if (!FontFaceInstalled("Courier New")) GTEST_SKIP() << "no face stands in for Courier New on this machine";
  const std::vector<std::string> installed = InstalledFontFamilies();
  // Start node 7 is Spool File Display.
  auto dlg = Make(nullptr, 7);
  dlg->show();
  // The default face, offered by its own name among the installed ones.
  EXPECT_EQ(dlg->FontBox->currentText(), "Courier New");
  QStringList expected;
  for (const auto& f : installed) expected << QString::fromStdString(f);
  // When the installed faces lack Courier New, it is expected to be inserted where a
  // case-insensitive scan first meets a name not before it. For example, Arial and DejaVu Sans
  // become Arial, Courier New, DejaVu Sans.
  if (!expected.contains("Courier New", Qt::CaseInsensitive)) {
    int at = 0;
    while (at < expected.size() && expected[at].compare("Courier New", Qt::CaseInsensitive) < 0) ++at;
    expected.insert(at, "Courier New");
  }
  EXPECT_EQ(ComboItems(dlg->FontBox), expected);
  EXPECT_FALSE(testenv::SaveScreenshot(dlg.get(), "Configuration-Fonts").isEmpty());
  dlg->FontSizeBox->setCurrentIndex(dlg->FontSizeBox->findText("12"));
  dlg->FontBoxChange();
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  EXPECT_EQ(StoredText(cfgkey::SplDisplay, "FontName"), "Courier New");
  EXPECT_EQ(StoredInt(cfgkey::SplDisplay, "FontSize"), 12);

  // A face that nothing stands in for is not offered, but kept as stored.
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontName", "No Such Face At All");
  // The face was written behind the dialog's back between showings.
  dlg->show();
  // That face is not offered, so nothing is selected.
  EXPECT_EQ(dlg->FontBox->currentIndex(), -1);
  QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
  // The face is kept as stored even though the box showed no choice.
  EXPECT_EQ(StoredText(cfgkey::SplDisplay, "FontName"), "No Such Face At All");
}

TEST_F(ConfigGuiTest, TheProgramBrowserOffersExecutableFiles) {
  const fs::path dir = testenv::MakeDir("programs");
  testenv::WriteFile(dir / "report-tool", "#!/bin/sh\n");
  // report-tool is made executable.
  fs::permissions(dir / "report-tool", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  testenv::WriteFile(dir / "notes.txt", "text");
  fs::create_directories(dir / "bin");
  std::unique_ptr<QFileDialog> dialog = TConfiguration::MakeProgramDialog(nullptr, dir.string());
  // Both filters use *, so the Programs filter has to select executables by file mode, not by
  // name.
  EXPECT_EQ(dialog->nameFilters(), (QStringList{"Programs (*)", "All files (*)"}));
  EXPECT_EQ(dialog->selectedNameFilter(), "Programs (*)");
  dialog->show();
  // The dialog's own file model, whose folder index is mapped through the proxy the view shows.
  auto* files = dialog->findChild<QFileSystemModel*>();
  ASSERT_NE(files, nullptr);
  QAbstractProxyModel* shown = dialog->proxyModel();
  ASSERT_NE(shown, nullptr);
  auto names = [&] {
    QStringList out;
    // The folder's index mapped through the proxy, whose rows are what the user sees.
    const QModelIndex folder = shown->mapFromSource(files->index(QString::fromStdString(dir.string())));
    for (int r = 0; r < shown->rowCount(folder); ++r) out << shown->index(r, 0, folder).data().toString();
    out.sort();
    return out;
  };
  // QTRY_COMPARE polls, because the file model fills in the folder in the background.
  QTRY_COMPARE(names(), (QStringList{"bin", "report-tool"}));
  EXPECT_FALSE(testenv::SaveScreenshot(dialog.get(), "ProgramBrowser").isEmpty());
  dialog->selectNameFilter("All files (*)");
  // selectNameFilter alone does not emit filterSelected, so the signal is emitted here as a user's
  // choice would emit it.
  emit dialog->filterSelected("All files (*)");
  QTRY_COMPARE(names(), (QStringList{"bin", "notes.txt", "report-tool"}));
  dialog->reject();
}

}  // namespace
