// The companion programs over the spooled-file list against the simulator:
// the distribution command for the selected rows (what the host recorded,
// the rows unselected, a refusal and a broken reply), the user programs and
// the data-extraction program fed from the download, and a script run as a
// step of a save-form export.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostRecords.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/Paths.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "tools/hostsim/DistributionHandlers.h"
#include "viewer-dialogs/ModelPrompt1.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "viewer-dialogs/ZKVNSPLF1.h"
#include "viewer/SpoolListModel.h"
#include "export/ExportNames.h"

namespace {

namespace fs = std::filesystem;
using namespace viewertest;
using Strings = std::vector<std::string>;

Strings Lines(const std::string& Text) {
  Strings lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A program that appends its arguments, one a line, to Log.
fs::path Appender(const fs::path& Dir, const std::string& Name, const fs::path& Log) {
  const fs::path p = Dir / Name;
  testenv::WriteFile(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + Log.string() + "'\n");
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// The lines of Log once it has Count of them (waits a few seconds).
Strings WaitLines(const fs::path& Log, std::size_t Count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Strings lines;
  while ((lines = Lines(testenv::ReadFile(Log))).size() < Count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return lines;
}

class DistributionGuiTest : public ViewerFixture {
 protected:
  // Signed on, with the list of MBROWN's files (invoices and one image).
  TMain& Listed() {
    Show();
    EXPECT_EQ(SignOn("JSMITH", "secret1"), 0);
    main->LoadList("User", "MBROWN");
    return *main;
  }
  int RowOf(const std::string& File, const std::string& Number) const {
    for (int r = 0; r < main->SpoolModel->rowCount(); ++r) {
      const std::string key = Key(r);
      if (TrimText(key.substr(0, 10)) == File && key.substr(10, 6) == Number) return r;
    }
    ADD_FAILURE() << File << " " << Number << " is not listed";
    return -1;
  }
  std::string Key(int Row) const {
    return main->SpoolModel->Rows().Key(main->SpoolModel->FileOf(main->SpoolModel->index(Row, 0)));
  }
  void Select(const std::vector<int>& Rows) {
    main->SpoolTree->clearSelection();
    for (int r : Rows)
      main->SpoolTree->selectionModel()->select(main->SpoolModel->index(r, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
  }
  bool Selected(int Row) const { return main->SpoolTree->selectionModel()->isRowSelected(Row, QModelIndex()); }
  // Answers the distribution prompt: Fill sets its fields, then OK.
  void AnswerPrompt(const std::function<void(TZKvnSplf&)>& Fill = {}) {
    TZKvnSplf* p = main->ZKvnSplf;
    WhenShown(p, [p, Fill] {
      if (Fill) Fill(*p);
      p->OKBtn->click();
    });
  }
  Strings Recorded() const { return Lines(testenv::ReadFile(hostsim::DistributionLogPath(*sim->Store))); }
};

TEST_F(DistributionGuiTest, ThreeRowsAreSentInTurnAndUnselected) {
  TMain& m = Listed();
  const std::vector<int> rows{RowOf("INVOICE", "000001"), RowOf("INVIMG", "000009"), RowOf("INVOICE", "000002")};
  Select(rows);
  ASSERT_TRUE(m.BramwickAvailable);
  ASSERT_TRUE(m.BramwickBtn->isEnabled());
  AnswerPrompt([](TZKvnSplf& p) {
    p.EmailSubjectEdt->setText("it's (Q1) totals");
    p.PathNameBox->setEditText("/srv/out dir/it's (1)");
  });
  m.BramwickBtn->trigger();

  const Strings sent = Recorded();
  ASSERT_EQ(sent.size(), 3u);
  // The image row alone is named as an image; the prompt keeps what was
  // typed.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(sent[i].find(i == 1 ? "PCFILE('&N.tif')" : "PCFILE('&N')"), std::string::npos) << sent[i];
    EXPECT_NE(sent[i].find(" SUBJECT('it''s (Q1) totals') "), std::string::npos) << sent[i];
    EXPECT_NE(sent[i].find(" PCPATH('/srv/out dir/it''s (1)') "), std::string::npos) << sent[i];
  }
  EXPECT_EQ(sent[0].rfind("QZ_BRAMWCK/ZKVNSPLF FILE(INVOICE) JOB(123460/MBROWN/INVOICING) SPLNBR(000001) ", 0), 0u)
      << sent[0];
  EXPECT_NE(sent[1].find("FILE(INVIMG) "), std::string::npos);
  EXPECT_EQ(m.ZKvnSplf->FileNameBox->currentText(), "*SPLF");
  for (int r : rows) EXPECT_FALSE(Selected(r)) << r;
  EXPECT_EQ(m.StatusText(0), "Ok. 3 Spool file(s) Bramwick'ed");
  EXPECT_EQ(m.StatusText(3), "");
  EXPECT_TRUE(m.Connected);

  // Cancel in the prompt sends nothing.
  Select(rows);
  WhenShown(m.ZKvnSplf, [&] { m.ZKvnSplf->CancelBtn->click(); });
  m.BramwickBtnClick();
  EXPECT_EQ(Recorded().size(), 3u);
  for (int r : rows) EXPECT_TRUE(Selected(r)) << r;
}

TEST_F(DistributionGuiTest, ARefusalStopsAndABrokenReplyEndsTheSession) {
  TMain& m = Listed();
  const std::vector<int> rows{RowOf("INVOICE", "000004"), RowOf("INVOICE", "000005"), RowOf("INVOICE", "000006")};
  // The second file is gone from the host: it answers ZKVNERR.
  ASSERT_TRUE(sim->Store->Operate("SplfDlt   ", Key(rows[1])).Code.rfind("SplfDltd", 0) == 0);
  Select(rows);
  AnswerPrompt();
  m.BramwickBtnClick();
  EXPECT_EQ(Recorded().size(), 1u);
  EXPECT_EQ(m.StatusText(0), "Error while Bramwick'ing spool file(s)");
  EXPECT_EQ(m.StatusText(3), "");
  EXPECT_FALSE(Selected(rows[0]));
  EXPECT_TRUE(Selected(rows[1]) && Selected(rows[2]));
  EXPECT_TRUE(m.Connected);

  // A reply cut off: the conversation is out of step and the session ends.
  Select({rows[2]});
  hostsim::TFault cut;
  cut.Word = "ZKVNSPLF";
  cut.CloseAfter = 6;
  sim->Sim->InjectFault(cut);
  AnswerPrompt();
  m.BramwickBtnClick();
  EXPECT_FALSE(m.Connected);
  EXPECT_EQ(m.StatusText(0), "Error while Bramwick'ing spool file(s)");
  EXPECT_EQ(m.StatusHint(), "Not connected to server");
  EXPECT_TRUE(sim->WaitForEnd());
}

// The user programs and the extraction program get the downloaded files.
class CompanionRoutesTest : public ViewerFixture {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    dir = testenv::MakeDir("programs");
  }
  TSelectingMain& ShowSigned(const Strings& Selection) {
    auto* m = new TSelectingMain(&prompts);
    Show(std::unique_ptr<TMain>(m));
    EXPECT_EQ(SignOn("JSMITH", "secret1"), 0);
    m->Selected = Selection;
    return *m;
  }
  fs::path dir;
};

const std::string kPayReg = MakeSplfKey("PAYREG", "000001", "PAYROLL", "JSMITH", "123456");
const std::string kCheques = MakeSplfKey("CHEQUES", "000002", "PAYROLL", "JSMITH", "123456");

TEST_F(CompanionRoutesTest, UserProgramsGetEachDownloadInTheirOwnFolder) {
  const std::string key = std::string(cfgkey::UserButtons) + "\\Button";
  PutString(key + "3", "Path", Appender(dir, "three", dir / "three.log").string());
  TSelectingMain& m = ShowSigned({kPayReg, kCheques});
  Strings deselected;
  m.OnDeselect = [&](const std::string& k) { deselected.push_back(k); };
  // Another file of the name is there already: it stays.
  const std::string temp = PersonalFolder() + "Vellicor/Temp/";
  testenv::WriteFile(temp + "PAYREG.txt", "older");
  EXPECT_EQ(m.RunUserBtn(1), 0);

  const Strings got = WaitLines(dir / "three.log", 2);
  EXPECT_EQ(got, (Strings{temp + "PAYREG(1).txt", temp + "CHEQUES.txt"}));
  EXPECT_EQ(testenv::ReadFile(temp + "PAYREG.txt"), "older");
  for (const std::string& f : got) EXPECT_GT(fs::file_size(f), 100u) << f;
  EXPECT_EQ(deselected, (Strings{kPayReg, kCheques}));
  EXPECT_TRUE(m.Exit1->isEnabled());

  // The files stay for the program after the viewer closes.
  main->close();
  for (const std::string& f : got) EXPECT_TRUE(fs::exists(f)) << f;
}

TEST_F(CompanionRoutesTest, TheExtractionProgramGetsTheReportAndTheModelChosen) {
  PutString(cfgkey::Gth, "Path", Appender(dir, "gathra", dir / "gth.log").string());
  WriteModelList({"/srv/models/pay roll.mod"});
  TSelectingMain& m = ShowSigned({kPayReg});
  WhenShown(m.ModelPrompt, [&] {
    m.ModelPrompt->ModelEdt->setCurrentIndex(1);
    m.ModelPrompt->OKBtn->click();
  });
  m.GthBtnClick();
  const Strings got = WaitLines(dir / "gth.log", 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(ExtractFileName(got[0]), "PAYREG.prn");
  EXPECT_TRUE(fs::exists(got[0]));
  EXPECT_EQ(got[1], "/srv/models/pay roll.mod");

  // A missing program fails the view step, and the user is told.
  PutString(cfgkey::Gth, "Path", (dir / "missing").string());
  m.Selected = {kPayReg};
  WhenShown(m.ModelPrompt, [&] {
    m.ModelPrompt->ModelEdt->setCurrentIndex(1);
    m.ModelPrompt->OKBtn->click();
  });
  m.GthBtnClick();
  EXPECT_TRUE(Asked("Path to Gathra is not valid."));
}

TEST_F(CompanionRoutesTest, TheScriptRunsAsAStepOfASavedExport) {
  const fs::path scripts = testenv::MakeDir("scripts");
  fs::permissions(scripts, fs::perms::owner_all);
  PutString(cfgkey::Gth, "ScriptFolder", scripts.string());
  const fs::path out = testenv::MakeDir("out");
  const fs::path script = scripts / "upper.sh";
  testenv::WriteFile(script, "#!/bin/sh\n:SPLINPUT=" + (out / "in.txt").string() + "\n:SPLOUTPUT=" +
                                 (out / "result.txt").string() + "\ntr a-z A-Z < '" + (out / "in.txt").string() +
                                 "' > '" + (out / "result.txt").string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);

  TSelectingMain& m = ShowSigned({kPayReg});
  std::vector<TExportedFiles> zipped;
  m.ExportSteps.Zip = [&](TExportedFiles& Files) {
    zipped.push_back(Files);
    return 0;
  };
  auto answer = [&](const std::string& Script) {
    WhenShown(m.SaveDlg, [&m, &out, Script] {
      m.SaveDlg->SetFolder(out.string());
      m.SaveDlg->SelectOutputFormat(ofTxt, true);
      m.SaveDlg->SetFileName("&N");
      m.SaveDlg->RunquillEdt->setText(QString::fromStdString(Script));
      m.SaveDlg->CompressBox->setChecked(true);
      m.SaveDlg->ZipFileName->setText(QString::fromStdString((out / "reports.zip").string()));
      QMetaObject::invokeMethod(m.SaveDlg->SaveDialog, "accept");
    });
  };
  answer(script.string());
  EXPECT_EQ(m.DownloadandSave({TExportRequest::TWhat::Save}), 0);
  // The zip step sees the script's output in place of the saved file.
  ASSERT_EQ(zipped.size(), 1u);
  ASSERT_EQ(zipped[0].SavedNames.size(), 1u);
  const std::string result = zipped[0].SavedNames[0];
  // The output takes the saved file's name with its own extension, made
  // unique beside the saved file.
  EXPECT_EQ(result, (out / "PAYREG(1).txt").string());
  const std::string text = testenv::ReadFile(result);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text, QString::fromStdString(text).toUpper().toStdString());
  EXPECT_TRUE(fs::exists(out / "PAYREG.txt"));

  // A script outside the folder is refused: the steps after it do not run.
  const fs::path other = testenv::MakeDir("other");
  fs::copy_file(script, other / "upper.sh");
  m.Selected = {kPayReg};
  answer((other / "upper.sh").string());
  EXPECT_NE(m.DownloadandSave({TExportRequest::TWhat::Save}), 0);
  EXPECT_TRUE(Asked("is not in the script folder"));
  EXPECT_EQ(zipped.size(), 1u);
}

}  // namespace
