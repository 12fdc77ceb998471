/*
 * Drives the system-list page of the settings dialog, with a default-system combo box beside it.
 * The tests seed systems in the registry, click Add, Remove and Properties, and answer the System
 * Description dialog from a queued timer. The page keeps its tree, SystemAddressList and the combo
 * in step, and writes the registry only in WriteSystems. Messages go to scripted prompts, so each
 * test checks their count and text.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/forms/ExcfgSysDesc1.h"
#include "foundation/Prompts.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/SystemListPage1.h"
#include "tests/foundation/DialogTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

using Names = std::vector<std::string>;

// The settings dialog's part of the Communications and Startup pages: the
// system list and the default-system box it keeps in step.
class SystemListGuiTest : public ::testing::Test {
 protected:
  // The page is given the combo to keep in step, and both the page and its description dialog get
  // the scripted prompts.
  void SetUp() override {
    testenv::ResetRegistry();
    auto* layout = new QVBoxLayout(&window);
    defaultBox = new QComboBox(&window);
    page = new TSystemListPage(&window);
    layout->addWidget(defaultBox);
    layout->addWidget(page);
    page->SetDefaultSystemBox(defaultBox);
    page->SetPrompts(&prompts);
    page->SystemDescription()->SetPrompts(&prompts);
  }

  // A system is a numbered value under kTcpKey that names it, plus a subkey of that name holding
  // its address and port.
  void PutSystem(int n, const std::string& name, int port) {
    ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kTcpKey, std::to_string(n), name), 0);
    ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kTcpKey + "\\" + name, "IPAddress", name), 0);
    ASSERT_EQ(WriteRegInteger(reg, HKEY_CURRENT_USER, kTcpKey + "\\" + name, "PellarPort", port), 0);
  }

  // What the settings dialog does when it is shown.
  void Show(const std::string& defaultSys) {
    page->LoadSystemStrings();
    defaultBox->clear();
    for (const auto& a : page->SystemAddressList) defaultBox->addItem(QString::fromStdString(a));
    // findText gives -1 for a name not in the list, such as an empty one, and std::max turns that
    // into the first entry.
    defaultBox->setCurrentIndex(std::max(0, defaultBox->findText(QString::fromStdString(defaultSys))));
    page->LoadSystems();
    window.show();
  }

  void Select(int row) { page->SystemListView->setCurrentItem(page->SystemListView->topLevelItem(row)); }

  // Answers the "System Description" dialog once it is open: types the name
  // and port and presses OK; when OK leaves it open, presses Cancel.
  void AnswerDescription(const QString& name, const QString& port, QString* shownName = nullptr,
                         QString* shownPort = nullptr) {
    // The answer is queued before the click so that it runs once the dialog is open. An
    // ASSERT_TRUE inside only ends the lambda, not the test.
    QTimer::singleShot(0, [=, this] {
      TExcfgSysDesc* dlg = page->SystemDescription();
      ASSERT_TRUE(dlg->isVisible());
      if (shownName) *shownName = dlg->IPAddressEdt->text();
      if (shownPort) *shownPort = dlg->PortNbrEdt->text();
      dlg->IPAddressEdt->setText(name);
      dlg->PortNbrEdt->setText(port);
      QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
      // A Cancel after a refused OK closes the dialog, so each bad entry costs exactly one
      // message.
      if (dlg->isVisible()) QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
    });
  }

  QStringList Row(int row) {
    auto* item = page->SystemListView->topLevelItem(row);
    return {item->text(0), item->text(1)};
  }

  TRegistry reg;
  TScriptedPrompts prompts;
  QWidget window;
  QComboBox* defaultBox;
  TSystemListPage* page;
};

TEST_F(SystemListGuiTest, LoadsTheListAndWritesItBackDensely) {
  PutSystem(1, "alpha", 2015);
  PutSystem(2, "beta", 3001);
  PutSystem(4, "delta", 4004);
  Show("beta");
  // Entries 1 and 2 load, but 4 does not, since 3 is missing.
  ASSERT_EQ(page->SystemListView->topLevelItemCount(), 2);
  EXPECT_EQ(Row(1), (QStringList{"beta", "3001"}));
  EXPECT_EQ(page->SystemListView->headerItem()->text(0), "IP Address");
  EXPECT_EQ(page->SystemListView->columnWidth(0), 160);
  // Remove and Properties stay disabled until a row is selected.
  EXPECT_FALSE(page->RemoveBtn->isEnabled());
  EXPECT_FALSE(page->PropertiesBtn->isEnabled());
  Select(0);
  EXPECT_TRUE(page->RemoveBtn->isEnabled());
  EXPECT_TRUE(page->PropertiesBtn->isEnabled());

  // Nothing is written before WriteSystems.
  AnswerDescription("gamma", "5005");
  QTest::mouseClick(page->AddBtn, Qt::LeftButton);
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kTcpKey, "3", ""), "");

  ASSERT_EQ(page->WriteSystems(), 0);
  EXPECT_FALSE(page->RemoveBtn->isEnabled());
  // gamma, added as the third row, is written as 3. The old value 4 and delta's subkey are gone.
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kTcpKey, "3", ""), "gamma");
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, kTcpKey, "4", "<none>"), "<none>");
  EXPECT_FALSE(RegKeyExists(reg, HKEY_CURRENT_USER, kTcpKey + "\\delta"));
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, kTcpKey + "\\gamma", "PellarPort", 0), 5005);
}

TEST_F(SystemListGuiTest, AddOffersTheDefaultPortAndRefusesDuplicatesAndBadEntries) {
  PutSystem(1, "Alpha", 2015);
  Show("Alpha");
  QString shownName, shownPort;
  AnswerDescription("beta", "3001", &shownName, &shownPort);
  QTest::mouseClick(page->AddBtn, Qt::LeftButton);
  EXPECT_EQ(shownName, "");
  // Add opens the dialog with an empty name and port 2015.
  EXPECT_EQ(shownPort, "2015");
  ASSERT_EQ(page->SystemListView->topLevelItemCount(), 2);
  EXPECT_EQ(Row(1), (QStringList{"beta", "3001"}));
  EXPECT_EQ(ComboItems(defaultBox), (QStringList{"Alpha", "beta"}));
  EXPECT_EQ(page->SystemAddressList, (Names{"Alpha", "beta"}));
  EXPECT_TRUE(prompts.asked.empty());

  // The same name, also in other letters, is already defined.
  AnswerDescription("ALPHA", "2015");
  // ALPHA matches Alpha, so the add is refused, and the message names the letters as typed.
  QTest::mouseClick(page->AddBtn, Qt::LeftButton);
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, "The system name ALPHA is already defined.");

  // A blank name, a backslash or a port outside 1-65535 keeps the
  // description dialog open with a message.
  for (auto [name, port] : {std::pair{"", "2015"}, {"a\\b", "2015"}, {"gamma", "0"}, {"gamma", "65536"}}) {
    AnswerDescription(name, port);
    QTest::mouseClick(page->AddBtn, Qt::LeftButton);
  }
  // One duplicate plus four bad entries make five messages; asked[3] is the one for port 0.
  EXPECT_EQ(prompts.asked.size(), 5u);
  EXPECT_EQ(prompts.asked[3].Msg, "The port number must be a number from 1 to 65535.");
  EXPECT_EQ(page->SystemListView->topLevelItemCount(), 2);
  EXPECT_EQ(defaultBox->count(), 2);
}

TEST_F(SystemListGuiTest, RemovingTheDefaultMakesTheFirstEntryTheDefault) {
  PutSystem(1, "alpha", 2015);
  PutSystem(2, "beta", 2015);
  PutSystem(3, "gamma", 2015);
  Show("beta");
  ASSERT_EQ(defaultBox->currentText(), "beta");

  Select(1);
  QTest::mouseClick(page->RemoveBtn, Qt::LeftButton);
  // Removing beta, the default, asks once and then selects alpha, the first remaining entry.
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg,
            "You have deleted the active system. The first entry in the list will be made active.");
  EXPECT_EQ(ComboItems(defaultBox), (QStringList{"alpha", "gamma"}));  // exactly one entry gone
  EXPECT_EQ(defaultBox->currentText(), "alpha");
  EXPECT_EQ(page->SystemAddressList, (Names{"alpha", "gamma"}));
  EXPECT_EQ(page->SystemListView->topLevelItemCount(), 2);
  EXPECT_FALSE(page->RemoveBtn->isEnabled());

  // Removing another system leaves the chosen default alone.
  defaultBox->setCurrentIndex(1);
  Select(0);
  QTest::mouseClick(page->RemoveBtn, Qt::LeftButton);
  // No new message appears, because the removed alpha was not the default.
  EXPECT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(defaultBox->currentText(), "gamma");

  Select(0);
  QTest::mouseClick(page->RemoveBtn, Qt::LeftButton);
  // With the last system gone, the combo is empty rather than back to 127.0.0.1.
  EXPECT_EQ(defaultBox->count(), 0);
  EXPECT_EQ(defaultBox->currentText(), "");
}

TEST_F(SystemListGuiTest, PropertiesEditTheSelectedSystem) {
  PutSystem(1, "alpha", 2015);
  PutSystem(2, "beta", 3001);
  Show("beta");
  Select(0);
  QString shownName, shownPort;
  AnswerDescription("alpha2", "4000", &shownName, &shownPort);
  QTest::mouseClick(page->PropertiesBtn, Qt::LeftButton);
  EXPECT_EQ(shownName, "alpha");
  // Properties opens with the selected row's own name and port.
  EXPECT_EQ(shownPort, "2015");
  EXPECT_EQ(Row(0), (QStringList{"alpha2", "4000"}));
  EXPECT_EQ(ComboItems(defaultBox), (QStringList{"alpha2", "beta"}));
  EXPECT_EQ(defaultBox->currentText(), "beta");  // the selection stays

  // Renaming onto another system's name (in other letters) is refused.
  Select(0);
  AnswerDescription("BETA", "4000");
  QTest::mouseClick(page->PropertiesBtn, Qt::LeftButton);
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, "The system name BETA is already defined.");
  // The refused rename leaves the row as it was.
  EXPECT_EQ(Row(0), (QStringList{"alpha2", "4000"}));

  // The same system in other letters is its own name, not a duplicate.
  Select(1);
  AnswerDescription("Beta", "3002");
  QTest::mouseClick(page->PropertiesBtn, Qt::LeftButton);
  EXPECT_EQ(Row(1), (QStringList{"Beta", "3002"}));
  // Renaming the default system renames its combo entry and keeps it selected.
  EXPECT_EQ(defaultBox->currentText(), "Beta");
}

// With an empty list the default-system box holds the fallback address
// alone; the first system added takes its place as the default, and
// editing that system changes its own entry.
TEST_F(SystemListGuiTest, TheFirstSystemTakesThePlaceOfTheFallbackAddress) {
  Show("");
  ASSERT_EQ(ComboItems(defaultBox), (QStringList{"127.0.0.1"}));
  AnswerDescription("alpha", "2015");
  QTest::mouseClick(page->AddBtn, Qt::LeftButton);
  EXPECT_EQ(ComboItems(defaultBox), (QStringList{"alpha"}));
  EXPECT_EQ(page->SystemAddressList, std::vector<std::string>{"alpha"});
  EXPECT_EQ(defaultBox->currentText(), "alpha");
  Select(0);
  AnswerDescription("beta", "2015");
  QTest::mouseClick(page->PropertiesBtn, Qt::LeftButton);
  EXPECT_EQ(ComboItems(defaultBox), (QStringList{"beta"}));
  EXPECT_EQ(defaultBox->currentText(), "beta");
}

}  // namespace
