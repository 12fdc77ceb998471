#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "foundation/Prompts.h"
#include "platform/Paths.h"
#include "regscope/Reader1.h"
#include "tests/regscope/RegscopeTestSupport.h"
#include "tests/support/DesktopStandIns.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace regscope_test;

namespace {

// The tree's items as dump lines (one tab per level, no line ends), to
// compare the window with the file.
void TreeLines(QTreeWidgetItem* Item, int Level, std::vector<std::string>& Out) {
  Out.push_back(std::string(static_cast<std::size_t>(Level), '\t') + Item->text(0).toStdString());
  for (int i = 0; i < Item->childCount(); ++i) TreeLines(Item->child(i), Level + 1, Out);
}

std::vector<std::string> TreeLines(QTreeWidget* Tree) {
  std::vector<std::string> out;
  for (int i = 0; i < Tree->topLevelItemCount(); ++i) TreeLines(Tree->topLevelItem(i), 0, out);
  return out;
}

std::string TreeText(QTreeWidget* Tree) {
  std::string out;
  for (const auto& line : TreeLines(Tree)) out += line + "\r\n";
  return out;
}

void SaveScreenshot(QWidget* Widget, const std::string& Name) {
  const char* env = std::getenv("HGSD_SCREENSHOT_DIR");
  const fs::path dir = env && *env ? fs::path(env) : testenv::BinaryDir() / "screenshots";
  fs::create_directories(dir);
  EXPECT_TRUE(Widget->grab().save(QString::fromStdString((dir / Name).string())));
}

class RegscopeGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    secrets = PlantStores();
    before = StoreDatabases();
    form = std::make_unique<TForm1>();
    form->SetPrompts(&prompts);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  void TearDown() override {
    form.reset();
    // The browser never writes to a store.
    EXPECT_EQ(StoreDatabases(), before);
  }

  void Load(const QString& Text) {
    form->ComboBox->setEditText(Text);
    QTest::mouseClick(form->LoadBtn, Qt::LeftButton);
  }

  // Mails the dump with MAILER set to a recorder; returns what it got.
  std::map<std::string, std::string> Mail() {
    const TMailRecorder recorder = TMailRecorder::Make(testenv::MakeDir("mailer"));
    ::setenv("MAILER", recorder.Program.c_str(), 1);
    QTest::mouseClick(form->EmailBtn, Qt::LeftButton);
    // The mail program is watched from the event loop: its outcome comes
    // when it has ended.
    if (auto* status = form->findChild<QLabel*>("StatusLbl"))
      EXPECT_TRUE(QTest::qWaitFor(
          [status] { return status->text() != "Waiting for the mail program to take the message..."; }, 20000));
    ::unsetenv("MAILER");
    auto url = recorder.Record();
    EXPECT_TRUE(url.has_value()) << "the mail program was not started";
    return url ? MailtoFields(*url) : std::map<std::string, std::string>{};
  }

  std::vector<TPlantedSecret> secrets;
  TStoreFiles before;
  TScriptedPrompts prompts;
  std::unique_ptr<TForm1> form;
};

}  // namespace

TEST_F(RegscopeGuiTest, ShowsPresetsAndRoots) {
  EXPECT_EQ(form->windowTitle(), "Registry Browser");
  EXPECT_EQ(form->minimumSize(), QSize(403, 352));
  ASSERT_EQ(form->ComboBox->count(), 4);
  EXPECT_EQ(form->ComboBox->itemText(0), "\\Software\\HGSD\\Bramwick");
  EXPECT_EQ(form->ComboBox->itemText(3), "\\Software\\HGSD\\Pellar");
  EXPECT_EQ(form->ComboBox->currentText(), "\\Software\\HGSD\\Bramwick");
  EXPECT_FALSE(form->HKeyClassesRootBox->isChecked());
  EXPECT_TRUE(form->HKeyCurrentUserBox->isChecked());
  EXPECT_TRUE(form->HKeyLocalMachineBox->isChecked());
  EXPECT_TRUE(form->LoadBtn->isDefault());
  EXPECT_EQ(form->LoadBtn->text(), "&Load");
  EXPECT_EQ(form->Button2->text(), "&Close");
  EXPECT_EQ(form->EmailBtn->text(), "Email");
  EXPECT_EQ(form->Tree->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// The Vellicor preset in both roots, shown and saved byte for byte as the
// fixture has it; secrets show only their size.
TEST_F(RegscopeGuiTest, VellicorPresetTreeAndDump) {
  form->ComboBox->setCurrentIndex(2);
  QTest::mouseClick(form->LoadBtn, Qt::LeftButton);
  const std::string expected = testenv::ReadFile(testenv::Fixture("regscope/vellicor-dump.txt"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(TreeText(form->Tree), expected);
  EXPECT_TRUE(form->Tree->topLevelItem(0)->isExpanded());
  EXPECT_FALSE(form->Tree->topLevelItem(0)->child(0)->isExpanded());
  SaveScreenshot(form.get(), "regscope.png");

  const auto mail = Mail();
  const std::string file = VellicorFolder("", false) + "Vellicor Registry.txt";
  EXPECT_EQ(testenv::ReadFile(file), expected);
  EXPECT_EQ(mail.at("to"), kSupportRecipient);
  EXPECT_EQ(mail.at("subject"), "Registry Settings for Vellicor");
  EXPECT_EQ(mail.at("attach"), file);
  EXPECT_EQ(mail.count("body"), 0u);
  EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(RegscopeGuiTest, TrailingBackslashesAndTheWholeRoot) {
  struct Case {
    QString Typed;
    QString Shown;
    std::vector<std::string> UserChildren;  // under HKey_Current_User
  } cases[] = {
      {"\\Software\\HGSD\\Vellicor\\", "\\Software\\HGSD\\Vellicor", {"Vellicor", "Shared"}},
      // Two backslashes lose one: the key node has an empty caption and the
      // sibling "Shared" is the key's own subkey.
      {"\\Software\\HGSD\\Vellicor\\\\", "\\Software\\HGSD\\Vellicor\\", {"", "Shared"}},
      {"/Software/HGSD/Pellar", "\\Software\\HGSD\\Pellar", {"Pellar", "Shared"}},
      {"", "", {""}},
      {"\\", "", {""}},
      {"\\Software\\HGSD\\Nothing", "\\Software\\HGSD\\Nothing", {}},
  };
  for (const auto& c : cases) {
    Load(c.Typed);
    EXPECT_EQ(form->ComboBox->currentText(), c.Shown) << c.Typed.toStdString();
    ASSERT_EQ(form->Tree->topLevelItemCount(), 2);
    QTreeWidgetItem* user = form->Tree->topLevelItem(0);
    EXPECT_EQ(user->text(0), "HKey_Current_User");
    std::vector<std::string> children;
    for (int i = 0; i < user->childCount(); ++i) children.push_back(user->child(i)->text(0).toStdString());
    EXPECT_EQ(children, c.UserChildren) << c.Typed.toStdString();
  }
  // The whole root: every key from the top.
  Load("");
  EXPECT_EQ(form->Tree->topLevelItem(0)->child(0)->child(0)->text(0), "Software");
  EXPECT_EQ(form->Tree->topLevelItem(1)->text(0), "HKey_Local_Machine");
  EXPECT_EQ(form->Tree->topLevelItem(1)->child(0)->child(0)->text(0), "Software");
}

TEST_F(RegscopeGuiTest, RootsFollowTheBoxesInOrder) {
  form->HKeyClassesRootBox->setChecked(true);
  form->HKeyLocalMachineBox->setChecked(false);
  Load("\\Software\\HGSD\\Vellicor");
  ASSERT_EQ(form->Tree->topLevelItemCount(), 2);
  EXPECT_EQ(form->Tree->topLevelItem(0)->text(0), "HKey_Classes_Root");
  EXPECT_EQ(form->Tree->topLevelItem(0)->childCount(), 0);
  EXPECT_EQ(form->Tree->topLevelItem(1)->text(0), "HKey_Current_User");
}

TEST_F(RegscopeGuiTest, EnterInThePathBoxLoadsOnce) {
  form->ComboBox->setFocus();
  form->ComboBox->setEditText("\\Software\\HGSD\\Pellar\\");
  QTest::keyClick(form->ComboBox->lineEdit(), Qt::Key_Return);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->ComboBox->currentText(), "\\Software\\HGSD\\Pellar");
  EXPECT_EQ(form->ComboBox->count(), 4);  // the typed path is not added to the list
  ASSERT_EQ(form->Tree->topLevelItemCount(), 2);
  EXPECT_EQ(form->Tree->topLevelItem(0)->child(0)->text(0), "Pellar");
  EXPECT_TRUE(form->Tree->hasFocus());
  // Esc does not close the program's window.
  QTest::keyClick(form->Tree, Qt::Key_Escape);
  EXPECT_TRUE(form->isVisible());
}

// Secrets never show: not in the window, not in the file, not in the mail.
TEST_F(RegscopeGuiTest, SecretsStayHiddenInTreeFileAndMail) {
  Load("");
  const std::string tree = TreeText(form->Tree);
  for (const char* name : {"AS400Password", "EmailPassword", "OwnerPass", "LogonKey", "ProfileKey"})
    EXPECT_NE(tree.find(std::string(name) + "=<not shown: "), std::string::npos) << name;
  EXPECT_EQ(FindGiveaway(secrets, tree), "");

  const auto mail = Mail();
  std::string all;
  for (const auto& [field, value] : mail) all += value + "\n";
  EXPECT_EQ(FindGiveaway(secrets, all), "");
  ASSERT_EQ(mail.count("attach"), 1u);
  const std::string file = testenv::ReadFile(mail.at("attach"));
  EXPECT_EQ(file, tree);
  EXPECT_EQ(FindGiveaway(secrets, file), "");
}

// The file lands in the Vellicor folder whatever the typed path says, and
// replaces an older file of its name.
TEST_F(RegscopeGuiTest, DumpFileStaysInTheVellicorFolder) {
  const fs::path folder = VellicorFolder("", true);
  struct Case {
    QString Typed;
    std::string File;
  } cases[] = {
      {"\\Software\\HGSD/../../x", "x Registry.txt"},
      {"\\Software\\..", ".. Registry.txt"},
      {"\\Software\\HGSD\\Vellicor", "Vellicor Registry.txt"},
  };
  for (const auto& c : cases) {
    testenv::WriteFile(folder / c.File, "an older file\r\n");
    Load(c.Typed);
    const auto mail = Mail();
    EXPECT_EQ(mail.at("attach"), (folder / c.File).string());
    const std::string saved = testenv::ReadFile(folder / c.File);
    EXPECT_EQ(saved, TreeText(form->Tree)) << c.Typed.toStdString();
  }
  // Nothing was written beside the Vellicor folder, nor left half-written in it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".. Registry.txt", "Vellicor Registry.txt", "x Registry.txt"}));
  for (const auto& entry : fs::directory_iterator(PersonalFolder()))
    EXPECT_EQ(entry.path().filename(), "Vellicor");
}

TEST_F(RegscopeGuiTest, MailFailuresAreShown) {
  // No mail program: xdg-email cannot be found.
  const std::string path = ::getenv("PATH");
  const fs::path empty = testenv::MakeDir("empty-path");
  ::setenv("PATH", empty.c_str(), 1);
  Load("\\Software\\HGSD\\Vellicor");
  QTest::mouseClick(form->EmailBtn, Qt::LeftButton);
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, "Mapi Mail Error: xdg-email: No such file or directory");
  EXPECT_EQ(prompts.asked[0].Type, mtError);

  // A dump that cannot be written is said so, and nothing is mailed.
  const fs::path file = form->DumpFilePath();
  fs::remove(file);
  fs::create_directories(file / "in-the-way");
  const TMailRecorder recorder = TMailRecorder::Make(testenv::MakeDir("mailer"));
  ::setenv("MAILER", recorder.Program.c_str(), 1);
  QTest::mouseClick(form->EmailBtn, Qt::LeftButton);
  ::unsetenv("MAILER");
  ASSERT_EQ(prompts.asked.size(), 2u);
  EXPECT_EQ(prompts.asked[1].Msg, "The registry settings could not be saved as " + file.string() + ".");
  EXPECT_FALSE(recorder.Record().has_value());
}

// A line of megabytes shows cut in the window and whole in the file; a
// deep tree loads whole.
TEST_F(RegscopeGuiTest, LongLinesAndDeepTrees) {
  const std::string big(1 << 20, '\x7e');
  {
    TRegistry reg;
    std::string path = "\\Software\\HGSD\\Bramwick";
    ASSERT_TRUE(reg.OpenKey(path, true));
    ASSERT_TRUE(reg.WriteBinaryData("Big", big));
    for (int i = 0; i < 200; ++i) path += "\\k" + std::to_string(i);
    ASSERT_TRUE(reg.OpenKey(path, true));
    ASSERT_TRUE(reg.WriteString("End", "here"));
  }
  before = StoreDatabases();
  form->HKeyLocalMachineBox->setChecked(false);
  form->ComboBox->setCurrentIndex(0);
  QTest::mouseClick(form->LoadBtn, Qt::LeftButton);
  QTreeWidgetItem* key = form->Tree->topLevelItem(0)->child(0);
  ASSERT_NE(key, nullptr);
  const QString shown = key->child(0)->text(0);
  EXPECT_EQ(shown.size(), 1025);
  EXPECT_TRUE(shown.startsWith("Big=7e 7e "));
  EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
  QTreeWidgetItem* deepest = key->child(1);
  for (int i = 1; i < 200; ++i) deepest = deepest->child(0);
  EXPECT_EQ(deepest->text(0), "k199");
  ASSERT_EQ(deepest->childCount(), 1);
  EXPECT_EQ(deepest->child(0)->text(0), "End=here");

  const auto mail = Mail();
  const std::string file = testenv::ReadFile(mail.at("attach"));
  EXPECT_NE(file.find("\t\tBig=7e 7e "), std::string::npos);
  EXPECT_NE(file.find(" 7e\r\n"), std::string::npos);
  EXPECT_GT(file.size(), big.size() * 3);
}

// The mail program's outcome is told when it comes, the window answering
// meanwhile: a failure after the program ran a while in the error box, a
// message taken in the status line; a message not yet taken stays named
// there until then.
TEST_F(RegscopeGuiTest, TheMailProgramsOutcomeIsToldAndTheWindowAnswersMeanwhile) {
  testenv::TStandInMailer mailer;
  mailer.Hold();
  mailer.ExitWith(3);
  Load("\\Software\\HGSD\\Vellicor");
  const std::string file = form->DumpFilePath();
  QTest::mouseClick(form->EmailBtn, Qt::LeftButton);
  auto* status = form->findChild<QLabel*>("StatusLbl");
  auto* pending = form->findChild<QLabel*>("MailLbl");
  ASSERT_NE(status, nullptr);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(status->text().toStdString(), "Waiting for the mail program to take the message...");
  EXPECT_TRUE(pending->isVisible());
  EXPECT_EQ(pending->text().toStdString(), "Not yet taken by the mail program: " + fs::path(file).filename().string());
  EXPECT_TRUE(prompts.asked.empty());
  // The window answers while the mail program runs.
  Load("\\Software\\HGSD\\Pellar");
  EXPECT_EQ(form->Tree->topLevelItem(0)->child(0)->text(0), "Pellar");
  mailer.Release();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !prompts.asked.empty(); }, 20000));
  EXPECT_EQ(prompts.asked[0].Msg, "Mapi Mail Error: One or more unspecified errors occurred; no message was sent.");
  EXPECT_EQ(prompts.asked[0].Type, mtError);
  EXPECT_EQ(status->text().toStdString(), "The message was not handed to the mail program.");
  EXPECT_FALSE(pending->isVisible());
  EXPECT_EQ(mailer.Args(), "--utf8\n--subject\nRegistry Settings for Vellicor\n--attach\n" + file + "\n" +
                               kSupportRecipient + "\n");

  mailer.ExitWith(0);
  QTest::mouseClick(form->EmailBtn, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor(
      [status] { return status->text().toStdString() == "The mail program has taken the message."; }, 20000));
  EXPECT_EQ(prompts.asked.size(), 1u);
  SaveScreenshot(form.get(), "regscope-mail-taken.png");
}

TEST_F(RegscopeGuiTest, CloseEndsTheWindow) {
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
}
