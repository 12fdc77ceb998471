// The save form, the text options and the model prompt: the file-type
// change and the enabling handlers, the archive site, the stored text
// options and the model list.

#include "viewer-dialogs/SaveDlg1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QSignalSpy>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>

#include "foundation/Prompts.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/Helpers1.h"
#include "foundation/forms/ShowHelp.h"
#include "tests/support/FileOpens.h"
#include "tests/support/HelpCheck.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WhenShown.h"
#include "tests/viewer-dialogs/SaveFormDriver.h"
#include "viewer-dialogs/DownloadOptions1.h"
#include "viewer-dialogs/ModelPrompt1.h"
#include "viewer-dialogs/Tables1.h"
#include "export/ExportNames.h"

inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace {

using namespace savedriver;

QStringList Items(const QComboBox* Box) {
  QStringList items;
  for (int i = 0; i < Box->count(); ++i) items << Box->itemText(i);
  return items;
}

TEST(SaveDlgGuiTest, TypeChangeFollowsTheFormat) {
  testenv::ResetRegistry();
  TSaveDlg dlg;
  const auto reports = testenv::MakeDir("reports");
  dlg.SetFolder(reports.string());
  dlg.show();
  ChooseType(dlg, ofPrn);
  EXPECT_EQ(dlg.OutputFormat(), ofPrn);
  EXPECT_EQ(Items(dlg.NameOptionBox),
            QStringList({"Overwrite existing files", "Assign unique sequence number", "Append to existing file"}));
  EXPECT_FALSE(dlg.FormatOptionBox->isEnabled());
  EXPECT_TRUE(dlg.RunquillEdt->isEnabled());
  EXPECT_TRUE(dlg.DownloadOptionBtn->isEnabled());
  dlg.NameOptionBox->setCurrentIndex(2);
  dlg.SetFileName("REPORT1.prn");

  // To PDF: no appending (the option falls back to the one that never
  // destroys a file), the profile controls on, the name's extension
  // follows.
  ChooseType(dlg, ofPdf);
  EXPECT_EQ(dlg.OutputFormat(), ofPdf);
  EXPECT_EQ(dlg.NameOptionBox->count(), 2);
  EXPECT_EQ(dlg.NameOptionBox->currentText(), "Assign unique sequence number");
  EXPECT_EQ(dlg.TypedFileName(), "REPORT1.pdf");
  EXPECT_EQ(dlg.SaveDialog->defaultSuffix(), "pdf");
  EXPECT_TRUE(dlg.FormatOptionBox->isEnabled());
  EXPECT_FALSE(dlg.FormatOptionBtn->isEnabled());  // no profile editor to open
  EXPECT_FALSE(dlg.RunquillEdt->isEnabled());
  ChooseType(dlg, ofHtml);
  EXPECT_EQ(dlg.TypedFileName(), "REPORT1.htm");
  ChooseType(dlg, ofTxt);
  EXPECT_EQ(dlg.NameOptionBox->currentIndex(), 1);  // back again: stays
  EXPECT_EQ(dlg.NameOptionBox->count(), 3);
  testenv::SaveScreenshot(&dlg, "SaveDlg");

  // The OK button of the embedded dialog ends the form with the file.
  dlg.SetFileName("&N");
  QMetaObject::invokeMethod(dlg.SaveDialog, "accept", Qt::QueuedConnection);
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.FileName(), (reports / "&N.txt").string());
  EXPECT_EQ(dlg.Choices().OutputFormat, ofTxt);
}

// The form lists its folder by the names of the files: it reads none of
// them to learn their types (a file whose read waits, such as /proc/kmsg,
// would hold the program for good). The types shown come from the names.
TEST(SaveDlgGuiTest, TheFolderIsListedWithoutReadingItsFiles) {
  const auto folder = testenv::MakeDir("listed");
  testenv::WriteFile(folder / "kmsg", "<6>a file without an extension\n");
  testenv::WriteFile(folder / "README", "#!/bin/sh\n");
  testenv::WriteFile(folder / "REPORT1.prn", "REPORT\r\n");
  testenv::WriteFile(folder / "REPORT1.pdf", "%PDF-1.4\n");
  testenv::TFileOpens opens(folder);
  ASSERT_TRUE(opens.Watching());

  TSaveDlg dlg;
  auto* model = dlg.SaveDialog->findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
  dlg.SetFolder(folder.string());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (const QList<QVariant>& signal : loaded)
      if (QDir(signal.at(0).toString()) == QDir(QString::fromStdString(folder.string()))) return true;
    return false;
  }));
  const QModelIndex pdf = model->index(QString::fromStdString((folder / "REPORT1.pdf").string()));
  EXPECT_EQ(model->type(pdf), "PDF document");
  testenv::SaveScreenshot(&dlg, "SaveDlgListedByName");
  const std::vector<std::string> read = opens.Opened();
  EXPECT_TRUE(read.empty()) << read.front();
  dlg.reject();
}

// The form saves, and its accept button says so.
TEST(SaveDlgGuiTest, TheAcceptButtonSaysSave) {
  testenv::ResetRegistry();
  TSaveDlg dlg;
  dlg.SetFolder(testenv::MakeDir("caption").string());
  dlg.show();
  auto* buttons = dlg.SaveDialog->findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(buttons, nullptr);
  QStringList accepting;
  for (QAbstractButton* b : buttons->buttons())
    if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole && b->isVisible()) accepting << b->text();
  EXPECT_EQ(accepting, QStringList{"&Save"});
  testenv::SaveScreenshot(&dlg, "SaveDlgCaption");
  dlg.reject();
}

// F1 in the save form opens its own topic, the save form's section of the
// help, not that of the document tabs.
TEST(SaveDlgGuiTest, HelpOpensTheSaveFormsOwnTopic) {
  TSaveDlg dlg;
  for (QWidget* w : {static_cast<QWidget*>(&dlg), static_cast<QWidget*>(dlg.NameOptionBox)}) {
    EXPECT_EQ(TrimText(HelpTopicFor(HelpContextOf(w), dlg.HelpPointers)), "download.htm#save");
    EXPECT_EQ(HelpTopicProblem(HelpContextOf(w)), "");
  }
}

TEST(SaveDlgGuiTest, TifOnlyFilter) {
  TSaveDlg dlg;
  dlg.NameOptionBox->setCurrentIndex(1);
  dlg.SetFormats({ofTif});
  dlg.SaveDialogTypeChange();
  EXPECT_EQ(dlg.SaveDialog->nameFilters(), QStringList{"TIF Image (*.tif)"});
  EXPECT_EQ(dlg.OutputFormat(), ofTif);
  EXPECT_EQ(dlg.FormatFilterIndex(ofTif), 1);
  for (int f : {ofPrn, ofTxt, ofPdf, ofRtf, ofHtml}) EXPECT_EQ(dlg.FormatFilterIndex(f), 0);
  EXPECT_FALSE(dlg.FormatOptionBox->isEnabled());
  EXPECT_FALSE(dlg.RunquillBtn->isEnabled());
  EXPECT_FALSE(dlg.DownloadOptionBtn->isEnabled());
  EXPECT_EQ(dlg.NameOptionBox->count(), 2);
  EXPECT_EQ(dlg.NameOptionBox->currentIndex(), 1);
  // The full filter again keeps TIF chosen.
  dlg.SetFormats(TSaveDlg::AllFormats());
  EXPECT_EQ(dlg.OutputFormat(), ofTif);
  EXPECT_EQ(dlg.FormatFilterIndex(ofTif), 6);
}

TEST(SaveDlgGuiTest, ArchiveAndCompressionControls) {
  testenv::ResetRegistry();
  TRegistry reg;
  WriteRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Quarn, "DefaultSite", 7);
  TSaveDlg dlg;
  dlg.QuarnSiteNames = {"Head office", "Branch"};
  dlg.QuarnSiteIds = {"00003", "00007"};
  dlg.QuarnDataNames = {"00003INVOICE", "00007CUSTOMER", "00007ACCOUNT"};
  dlg.FormShow();
  EXPECT_EQ(dlg.QuarnSiteCombo->currentIndex(), 1);
  EXPECT_EQ(dlg.SiteDataNames, (std::vector<std::string>{"CUSTOMER", "ACCOUNT"}));
  EXPECT_FALSE(dlg.QuarnSiteCombo->isEnabled());
  dlg.QuarnBox->click();
  EXPECT_TRUE(dlg.QuarnSiteCombo->isEnabled());
  EXPECT_TRUE(dlg.QuarnDescEdt->isEnabled());
  EXPECT_FALSE(dlg.QuarnOptionsBtn->isEnabled());  // no data-value editor yet

  // A site the host did not list.
  WriteRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Quarn, "DefaultSite", 9);
  dlg.FormShow();
  EXPECT_EQ(dlg.QuarnSiteCombo->currentIndex(), -1);
  EXPECT_TRUE(dlg.SiteDataNames.empty());

  // Compression: the zip name from the typed name.
  const auto folder = testenv::MakeDir("zips");
  dlg.SetFolder(folder.string());
  dlg.SetFileName("A.pdf");
  EXPECT_FALSE(dlg.EncryptBox->isEnabled());
  dlg.CompressBox->click();
  EXPECT_EQ(dlg.ZipFileName->text().toStdString(), (folder / "A.zip").string());
  EXPECT_TRUE(dlg.EncryptBox->isEnabled());
  EXPECT_FALSE(dlg.PasswordEdt->isEnabled());
  dlg.SFXBox->click();
  EXPECT_EQ(dlg.ZipFileName->text().toStdString(), (folder / "A.exe").string());
  dlg.EncryptBox->click();
  EXPECT_TRUE(dlg.PasswordEdt->isEnabled());
  dlg.CompressBox->click();
  EXPECT_FALSE(dlg.PasswordEdt->isEnabled());
  EXPECT_FALSE(dlg.SFXBox->isEnabled());
  // With the SFX box ticked, an empty name is filled with ".exe".
  dlg.ZipFileName->clear();
  dlg.CompressBox->click();
  EXPECT_EQ(dlg.ZipFileName->text().toStdString(), (folder / "A.exe").string());

  dlg.PasswordEdt->setText("s3cret");
  const TSaveChoices c = dlg.Choices();
  EXPECT_TRUE(c.Zip.Compress && c.Zip.Encrypt && c.Zip.SelfExtracting);
  EXPECT_EQ(c.Zip.Password, "s3cret");
  EXPECT_TRUE(c.Archive.Submit);
}

TEST(SaveDlgGuiTest, TextOptionsStoreTheirValues) {
  testenv::ResetRegistry();
  const auto tables = testenv::MakeDir("tables");
  testenv::WriteFile(tables / "Default.tbl", "Default\r\n");
  testenv::WriteFile(tables / "Greek.tbl", "Greek\r\n");
  TRegistry reg;
  WriteRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportFormat", 2);
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "TransTable", (tables / "Default.tbl").string());

  TTables tablesDlg(nullptr);
  TDownloadOptions dlg(&tablesDlg);
  dlg.show();
  EXPECT_EQ(dlg.DownloadFormatBox->currentText(), "Rich Format (Print format + support for Rich Format Tags)");
  QStringList groups;
  for (const QGroupBox* g : dlg.findChildren<QGroupBox*>()) groups << g->title();
  EXPECT_TRUE(groups.contains(" Format As ")) << groups.join('|').toStdString();
  EXPECT_FALSE(dlg.ShowPromptBox->isChecked());  // one default: false
  EXPECT_EQ(dlg.FromEdit->value(), 1);
  EXPECT_EQ(dlg.ToEdit->value(), 999999999);
  ASSERT_EQ(dlg.DiskTablesTree->model()->rowCount(), 2);
  testenv::SaveScreenshot(&dlg, "DownloadOptions");

  // OK stores the format, the switch and the table chosen, also when the
  // Download key is gone.
  DeleteRegKey(reg, HKEY_CURRENT_USER, cfgkey::Download);
  dlg.DownloadFormatBox->setCurrentIndex(0);
  dlg.ShowPromptBox->setChecked(true);
  dlg.DiskTablesTree->selectionModel()->select(dlg.DiskTablesTree->model()->index(1, 1),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  dlg.OkButton->click();
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportFormat", -1), 0);
  EXPECT_TRUE(TDownloadOptions::ShowTextOptionsSetting());
  // The key was gone, so the folder is the default table folder's.
  const std::string table = ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "TransTable", "");
  EXPECT_TRUE(table.ends_with("/Vellicor/Tables/Greek.tbl")) << table;
  EXPECT_TRUE(RegKeyExists(reg, HKEY_CURRENT_USER, cfgkey::Download));
}

TEST(SaveDlgGuiTest, ModelListRoundTrip) {
  testenv::ResetRegistry();
  TRegistry reg;
  WriteRegInteger(reg, HKEY_CURRENT_USER, kModelsKey, "ModelCount", 3);
  WriteRegString(reg, HKEY_CURRENT_USER, kModelsKey, "Model1", "/models/a.mod");
  WriteRegString(reg, HKEY_CURRENT_USER, kModelsKey, "Model2", "");
  WriteRegString(reg, HKEY_CURRENT_USER, kModelsKey, "Model3", "/models/c.xmod");

  TModelPrompt prompt;
  prompt.ChooseFile = [](const QString&) { return std::optional<std::string>("/models/new.mod"); };
  prompt.show();
  EXPECT_EQ(Items(prompt.ModelEdt), QStringList({"*NONE", "/models/a.mod", "/models/c.xmod"}));
  EXPECT_EQ(prompt.ModelEdt->currentIndex(), 0);
  EXPECT_TRUE(prompt.ShowModelNextTimeBox->isChecked());
  testenv::SaveScreenshot(&prompt, "ModelPrompt");

  // Added and cancelled: nothing stored, no model chosen.
  prompt.ModelBtn->click();
  EXPECT_EQ(prompt.ModelEdt->currentText(), "/models/new.mod");
  prompt.CancelBtn->click();
  EXPECT_EQ(prompt.ResultCode, 2);
  bool chosen = true;
  EXPECT_EQ(prompt.Model(&chosen), "");
  EXPECT_FALSE(chosen);
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, kModelsKey, "ModelCount", 0), 3);

  // Added and OK: the list is rewritten without gaps.
  prompt.show();
  prompt.ModelBtn->click();
  prompt.ShowModelNextTimeBox->setChecked(false);
  prompt.OKBtn->click();
  EXPECT_EQ(prompt.ResultCode, 1);
  EXPECT_EQ(prompt.Model(), "/models/new.mod");
  EXPECT_EQ(ReadModelList(), (std::vector<std::string>{"/models/a.mod", "/models/c.xmod", "/models/new.mod"}));
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, kModelsKey, "ModelCount", 0), 3);
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kModelsKey, "Model3", ""), "/models/new.mod");
  EXPECT_FALSE(ModelPromptSetting());
}

// The naming option the user chose holds: a typed extension whose type
// cannot append ("summary.pdf" while Text and "Append to existing file"
// are chosen) keeps the form open, showing the new type and the option it
// falls back to, the one that never destroys a file; a second Save takes
// what the form now shows.
TEST(SaveDlgGuiTest, ATypedTypeThatCannotKeepTheNamingOptionKeepsTheFormOpen) {
  testenv::ResetRegistry();
  const auto folder = testenv::MakeDir("typed-append");
  testenv::WriteFile(folder / "summary.pdf", "%PDF old");
  TScriptedPrompts prompts({}, mrOk);
  TSaveDlg dlg;
  dlg.SetPrompts(&prompts);
  dlg.SetFolder(folder.string());
  dlg.SetFileName("PAYREG");
  testenv::WhenShown(&dlg, [&] {
    ChooseType(dlg, ofTxt);
    dlg.NameOptionBox->setFocus();
    QTest::keyClick(dlg.NameOptionBox, Qt::Key_End);
    ASSERT_EQ(dlg.NameOptionBox->currentText(), "Append to existing file");
    TypeName(dlg, "summary.pdf");
    PressSave(dlg);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.SaveDialog->isVisible());
    EXPECT_EQ(dlg.OutputFormat(), ofPdf);
    EXPECT_EQ(dlg.NameOptionBox->currentText(), "Assign unique sequence number");
    EXPECT_EQ(dlg.TypedFileName(), "summary.pdf");
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].Msg,
              "The name summary.pdf saves a PDF file, which cannot take the naming option \"Append to existing "
              "file\": it is now \"Assign unique sequence number\". Check the naming option and press Save again.");
    testenv::SaveScreenshot(&dlg, "SaveDlgTypedTypeKeepsOption");
    PressSave(dlg);
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.FileName(), (folder / "summary.pdf").string());
  EXPECT_EQ(dlg.Choices().OutputFormat, ofPdf);
  EXPECT_EQ(dlg.Choices().NameOption, 1);
  EXPECT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(testenv::ReadFile(folder / "summary.pdf"), "%PDF old");

  // A typed type that keeps the option saves at once.
  prompts.asked.clear();
  testenv::WhenShown(&dlg, [&] {
    ChooseType(dlg, ofPdf);
    TypeName(dlg, "summary.rtf");
    PressSave(dlg);
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Choices().OutputFormat, ofRtf);
  EXPECT_EQ(dlg.Choices().NameOption, 1);
  EXPECT_TRUE(prompts.asked.empty());
}

// Names the form cannot save under are refused at once, the form staying
// open with a message that names the fault: a control character pasted
// into the name or typed into the zip name, a named pipe at the name, and
// the archive ticked without a site.
TEST(SaveDlgGuiTest, NamesThatCannotBeSavedAreRefusedWithTheFormOpen) {
  testenv::ResetRegistry();
  const auto folder = testenv::MakeDir("refused-names");
  ASSERT_EQ(::mkfifo((folder / "pipe.prn").c_str(), 0600), 0);
  struct Case {
    const char* Name;
    std::function<void(TSaveDlg&)> Do;
    std::string Message;
  } cases[] = {
      {"a line break pasted into the name",
       [](TSaveDlg& d) {
         TypeName(d, "sum");
         QApplication::clipboard()->setText("\r\nmary.pdf");
         QTest::keyClick(NameBox(d), Qt::Key_V, Qt::ControlModifier);
       },
       "The file name holds a control character (carriage return, 0x0D) at position 4. Type the name without it."},
      {"a tab in the zip name",
       [](TSaveDlg& d) {
         TypeName(d, "summary.pdf");
         Toggle(d.CompressBox);
         d.ZipFileName->setFocus();
         d.ZipFileName->selectAll();
         QApplication::clipboard()->setText("all\tzips.zip");
         QTest::keyClick(d.ZipFileName, Qt::Key_V, Qt::ControlModifier);
       },
       "The zip file name holds a control character (tab, 0x09) at position 4. Type the name without it."},
      {"a named pipe at the name",
       [](TSaveDlg& d) {
         ChooseType(d, ofPrn);
         TypeName(d, "pipe.prn");
       },
       (folder / "pipe.prn").string() + " is not a regular file (a named pipe). Choose another name."},
      {"the archive without a site",
       [](TSaveDlg& d) {
         TypeName(d, "summary.pdf");
         Toggle(d.QuarnBox);
       },
       "No Quarn site is chosen: nothing was saved or sent. Choose a site in the Site box, or set the default site "
       "under Options > Configuration, Quarn."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptedPrompts prompts({}, mrOk);
    TSaveDlg dlg;
    dlg.SetPrompts(&prompts);
    dlg.SetFolder(folder.string());
    bool open = false;
    testenv::WhenShown(&dlg, [&] {
      c.Do(dlg);
      PressSave(dlg);
      open = dlg.isVisible() && dlg.SaveDialog->isVisible();
      if (std::string(c.Name) == "a named pipe at the name") testenv::SaveScreenshot(&dlg, "SaveDlgPipeRefused");
      dlg.reject();
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_TRUE(open);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].Msg, c.Message);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(folder / "pipe.prn"));
}

// The zip name the form fills follows the name the form returns, not the
// name it started with; a zip name the user typed stays.
TEST(SaveDlgGuiTest, TheZipNameFollowsTheChosenName) {
  testenv::ResetRegistry();
  const auto folder = testenv::MakeDir("zip-follows");
  TSaveDlg dlg;
  dlg.SetFolder(folder.string());
  dlg.CompressBox->click();  // ticked in an earlier export, and it stays
  dlg.SetFileName("PAYREG");
  dlg.SelectOutputFormat(ofPdf, true);
  dlg.StartExport("PAYREG", TSaveDlg::TArchiveStart::Clear);
  EXPECT_EQ(dlg.ZipFileName->text().toStdString(), (folder / "PAYREG.zip").string());
  testenv::WhenShown(&dlg, [&] {
    TypeName(dlg, "mail.pdf");
    PressSave(dlg);
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Choices().Zip.FileName, (folder / "mail.zip").string());

  // Typed by the user: kept whatever the file's name.
  dlg.StartExport("PAYREG", TSaveDlg::TArchiveStart::Clear);
  testenv::WhenShown(&dlg, [&] {
    dlg.ZipFileName->setFocus();
    dlg.ZipFileName->selectAll();
    QTest::keyClicks(dlg.ZipFileName, QString::fromStdString((folder / "all.zip").string()));
    TypeName(dlg, "june.pdf");
    PressSave(dlg);
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Choices().Zip.FileName, (folder / "all.zip").string());
}

}  // namespace
