// The e-mail of selected spooled files through the export: the save form
// answered (with or without "Compress"), the files saved, zipped when asked,
// and handed to a stand-in desktop mail program; a zip step that fails stops
// the mailing and fails the export. Archives are judged by unzip.

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>

#include <filesystem>
#include <optional>

#include "foundation/settings/ConfigSettings.h"
#include "tests/support/DesktopStandIns.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "export/ExportNames.h"

namespace {

namespace fs = std::filesystem;
using namespace viewertest;
using Strings = std::vector<std::string>;

using testenv::FileNamesIn;

class ExportMailGuiTest : public ViewerFixture {
 protected:
  TSelectingMain& ShowSigned(const Strings& Selection) {
    auto* m = new TSelectingMain(&prompts);
    Show(std::unique_ptr<TMain>(m));
    EXPECT_EQ(SignOn("jsmith", "secret1"), 0);
    m->Selected = Selection;
    PutInteger(cfgkey::Email, "MailService", 0);
    return *m;
  }

  // Answers the save form: text output into Folder under the spooled
  // files' names; with Zip set, "Compress" ticked and the archive named Zip
  // (empty: the name the form proposes).
  static void AnswerSave(TSelectingMain& m, const fs::path& Folder, std::optional<std::string> Zip) {
    WhenShown(m.SaveDlg, [&m, Folder, Zip] {
      m.SaveDlg->SetFolder(Folder.string());
      m.SaveDlg->SetFileName("&N");
      m.SaveDlg->SelectOutputFormat(ofTxt, true);
      if (m.SaveDlg->CompressBox->isChecked() != Zip.has_value()) m.SaveDlg->CompressBox->click();
      if (Zip && !Zip->empty()) m.SaveDlg->ZipFileName->setText(QString::fromStdString(*Zip));
      QMetaObject::invokeMethod(m.SaveDlg->SaveDialog, "accept");
    });
  }
};

TEST_F(ExportMailGuiTest, SavedFilesOrTheirArchiveGoToTheMailProgram) {
  if (!testenv::HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  TSelectingMain& m = ShowSigned({kPayRegKey, kChequesKey});
  testenv::TStandInMailer mailer;

  // Without "Compress": each saved file is attached.
  const fs::path plain = testenv::MakeDir("mailplain");
  AnswerSave(m, plain, std::nullopt);
  m.EmailBtnClick();
  EXPECT_EQ(FileNamesIn(plain), (Strings{"CHEQUES.txt", "PAYREG.txt"}));
  EXPECT_EQ(mailer.Args(), "--utf8\n--attach\n" + (plain / "PAYREG.txt").string() + "\n--attach\n" +
                               (plain / "CHEQUES.txt").string() + "\n");
  EXPECT_TRUE(m.Selected.empty());

  // With "Compress" and the name the form proposes ("&N.zip" beside the
  // files): one archive named after the first file replaces the files, and
  // it alone is mailed.
  const fs::path zipped = testenv::MakeDir("mailzipped");
  m.Selected = {kPayRegKey, kChequesKey};
  AnswerSave(m, zipped, "");
  m.EmailBtnClick();
  ASSERT_EQ(FileNamesIn(zipped), Strings{"PAYREG.ZIP"});
  const std::string archive = (zipped / "PAYREG.ZIP").string();
  EXPECT_EQ(mailer.Args(), "--utf8\n--attach\n" + archive + "\n");
  std::string out;
  EXPECT_EQ(testenv::Run({"unzip", "-tq", archive}, &out, true), 0) << out;
  testenv::Run({"unzip", "-Z1", archive}, &out);
  EXPECT_EQ(out, "PAYREG.txt\nCHEQUES.txt\n");
  testenv::Run({"unzip", "-p", archive, "PAYREG.txt"}, &out);
  EXPECT_NE(out.find("PAYROLL REGISTER"), std::string::npos);
  EXPECT_EQ(m.StatusText(0), "Compressed spool file.");
}

TEST_F(ExportMailGuiTest, AFailedZipKeepsTheFilesMailsNothingAndFailsTheExport) {
  TSelectingMain& m = ShowSigned({kPayRegKey, kChequesKey});
  testenv::TStandInMailer mailer;
  const fs::path out = testenv::MakeDir("mailzipfails");
  // The archive's folder is there when the form judges the name, and gone
  // once the files are saved.
  fs::create_directories(out / "gone");
  m.OnDeselect = [&out](const std::string&) {
    std::error_code ec;
    fs::remove(out / "gone", ec);
  };
  AnswerSave(m, out, (out / "gone" / "all.zip").string());
  EXPECT_NE(m.DownloadandSave({TExportRequest::TWhat::Mail}), 0);
  m.OnDeselect = nullptr;
  EXPECT_TRUE(Asked("The saved files were kept."));
  EXPECT_EQ(FileNamesIn(out), (Strings{"CHEQUES.txt", "PAYREG.txt"}));
  EXPECT_FALSE(mailer.Ran());
  EXPECT_NE(m.StatusText(0), "Compressed spool file.");
  EXPECT_TRUE(m.Exit1->isEnabled());

  // A mail program that fails: told, and the export fails; the files stay.
  mailer.ExitWith(2);
  AnswerSave(m, out, std::nullopt);
  m.Selected = {kPayRegKey};
  EXPECT_NE(m.DownloadandSave({TExportRequest::TWhat::Mail}), 0);
  EXPECT_TRUE(mailer.Ran());
  EXPECT_TRUE(Asked("Mapi Mail Error: The specified attachment was not found."));
  EXPECT_EQ(FileNamesIn(out), (Strings{"CHEQUES.txt", "PAYREG.txt"}));
}

}  // namespace
