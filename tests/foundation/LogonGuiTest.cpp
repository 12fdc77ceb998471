/*
 * Drives the logon dialog TSysName through Qt test events. The dialog offers the host systems from
 * the settings, preselects the default system, and fills in the user ID and a password stored
 * today. On OK it stores the user, the password and, when asked or when there is only one system,
 * the default system. Make injects scripted prompts, an in-memory password store and a fixed
 * clock, so messages, stored values and the day can all be observed. Later tests check enciphered
 * storage, the bytes handed to the host simulator, and the refusal of characters the host cannot
 * take.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "foundation/settings/EncryptedRegistry.h"
#include "foundation/forms/FormOwner.h"
#include "foundation/host/HostSystems.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/Prompts.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/settings/StoredLogon.h"
#include "foundation/forms/Sysname1.h"
#include "tests/foundation/DialogTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/HostSim.h"

namespace {

// The stored date is compared by whole day, so kToday + 0.75 counts as the same day and kToday + 1
// as the next.
constexpr double kToday = 45000;  // a fixed day for the dialog's clock

// Stored logon values in memory.
class MemoryLogon : public TStoredLogon {
 public:
  // Counting reads lets a test prove that the store is never consulted when KeepPassword is off.
  std::optional<double> ReadPasswordDate() override {
    ++reads;
    return date;
  }
  std::optional<std::string> ReadPassword() override {
    ++reads;
    return password;
  }
  // Records the pair as given and counts the write, so a test can tell whether OK stored anything.
  bool WritePassword(const std::string& Password, double Date) override {
    password = Password;
    date = Date;
    ++writes;
    return true;
  }
  std::optional<double> date;
  std::optional<std::string> password;
  int reads = 0;
  int writes = 0;
};

// An owner whose settings dialog adds a system.
class TestOwner : public TFormOwner {
 public:
  // Counts the call and rewrites the list as alpha plus added, so a test can see whether the
  // dialog refills its combo box afterwards.
  void ShowCommunicationsSettings() override {
    ++configured;
    TRegistry reg;
    WriteHostSystems(reg, {{"alpha", "2015"}, {"added", "2015"}});
  }
  int configured = 0;
};

class LogonGuiTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::ResetRegistry(); }

  // Every dialog built here uses the scripted prompts, the memory store and the fixed clock. Tests
  // that need the real enciphered store construct TSysName directly instead.
  std::unique_ptr<TSysName> Make() {
    auto dlg = std::make_unique<TSysName>(&owner);
    dlg->SetPrompts(&prompts);
    dlg->SetStoredLogon(&store);
    dlg->SetToday([] { return kToday; });
    return dlg;
  }
  // Gives every system port 2015, since these tests depend only on the names.
  void Systems(std::initializer_list<const char*> names) {
    std::vector<THostSystemItem> items;
    for (const char* n : names) items.push_back({n, "2015"});
    ASSERT_EQ(WriteHostSystems(reg, items), 0);
  }
  void Put(const std::string& key, const std::string& name, const std::string& value) {
    ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, key, name, value), 0);
  }
  std::string Get(const std::string& key, const std::string& name) {
    return ReadRegString(reg, HKEY_CURRENT_USER, key, name, "<none>");
  }

  TRegistry reg;
  TScriptedPrompts prompts;
  MemoryLogon store;
  TestOwner owner;
};

TEST_F(LogonGuiTest, OffersTheSystemsAndSelectsTheDefault) {
  auto dlg = Make();
  EXPECT_EQ(dlg->windowTitle(), "Change System Connection");
  dlg->show();
  EXPECT_EQ(ComboItems(dlg->snSystemName), (QStringList{"127.0.0.1"}));  // an empty list: the fallback only
  dlg->hide();

  Systems({"alpha", "beta", "gamma"});
  // An existing DefaultSys is selected. An unknown one falls back to DftIp when DftIp names a
  // listed system. Otherwise the first system is selected.
  struct Case {
    const char* defaultSys;
    const char* dftIp;
    const char* selected;
  } cases[] = {{"beta", nullptr, "beta"}, {"gone", "gamma", "gamma"}, {"gone", "none", "alpha"}, {"", nullptr, "alpha"}};
  for (const auto& c : cases) {
    Put(kCommsKey, "DefaultSys", c.defaultSys);
    Put(kTcpKey, "DftIp", c.dftIp ? c.dftIp : "");
    // Showing the dialog again re-reads the settings, so one dialog serves every case.
    dlg->show();
    EXPECT_EQ(ComboItems(dlg->snSystemName), (QStringList{"alpha", "beta", "gamma"}));
    EXPECT_EQ(dlg->snSystemName->currentText(), c.selected) << c.defaultSys;
    dlg->hide();
  }
}

TEST_F(LogonGuiTest, TheStoredPasswordIsOfferedOnlyOnTheDayItWasStored) {
  Put(kVellicorKey, "AS400UserID", "JOE");
  store.password = "secret";
  struct Case {
    double stored;
    const char* shown;
  } cases[] = {{kToday, "secret"}, {kToday + 0.75, "secret"}, {kToday - 1, ""}, {kToday + 1, ""}};
  for (const auto& c : cases) {
    store.date = c.stored;
    auto dlg = Make();
    dlg->show();
    EXPECT_EQ(dlg->UserIDEdt->text(), "JOE");
    EXPECT_EQ(dlg->PasswordEdt->text(), c.shown) << c.stored;
    EXPECT_EQ(dlg->PasswordEdt->echoMode(), QLineEdit::Password);  // never shown in clear
  }

  // Without a stored date nothing is offered.
  store.date.reset();
  auto dlg = Make();
  dlg->show();
  EXPECT_EQ(dlg->PasswordEdt->text(), "");
}

TEST_F(LogonGuiTest, OkStoresTheUserAndTodaysPassword) {
  Systems({"alpha", "beta"});
  Put(kCommsKey, "DefaultSys", "alpha");
  auto dlg = Make();
  dlg->show();
  dlg->snSystemName->setCurrentIndex(1);
  // The typed user ID has spaces around it; it is stored trimmed, as joe.
  QTest::keyClicks(dlg->UserIDEdt, " joe ");
  QTest::keyClicks(dlg->PasswordEdt, "pw1");
  QTest::mouseClick(dlg->snOkBtn, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  // ResultCode and Qt's result both give 1 for OK; Cancel and a close give 2.
  EXPECT_EQ(dlg->ResultCode(), 1);
  EXPECT_EQ(dlg->result(), 1);
  EXPECT_EQ(Get(kVellicorKey, "AS400UserID"), "joe");
  EXPECT_EQ(store.password, "pw1");
  EXPECT_EQ(store.date, kToday);
  // Without "Make Default?" and with more than one system the default stays.
  EXPECT_EQ(Get(kCommsKey, "DefaultSys"), "alpha");

  // Showing the same dialog again keeps the typed password. Ticking Make Default then stores the
  // chosen system, beta.
  dlg->show();
  EXPECT_EQ(dlg->PasswordEdt->text(), "pw1");  // the caller's fields keep their values
  dlg->snSystemName->setCurrentIndex(1);
  dlg->MakeDefault->setChecked(true);
  QTest::mouseClick(dlg->snOkBtn, Qt::LeftButton);
  EXPECT_EQ(Get(kCommsKey, "DefaultSys"), "beta");
}

TEST_F(LogonGuiTest, ASingleSystemBecomesTheDefault) {
  // With exactly one system, OK stores it as DefaultSys even though Make Default is not ticked.
  Systems({"only"});
  auto dlg = Make();
  dlg->show();
  dlg->UserIDEdt->setText("joe");
  QTest::mouseClick(dlg->snOkBtn, Qt::LeftButton);
  EXPECT_EQ(Get(kCommsKey, "DefaultSys"), "only");
  EXPECT_EQ(store.writes, 0);  // no password typed: none stored
}

TEST_F(LogonGuiTest, WithKeepPasswordOffNothingIsStoredOrOffered) {
  // KeepPassword set to false both hides the stored password, without any read of the store, and
  // stops OK from writing the typed one, so the earlier secret stays.
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kLoginKey, "KeepPassword", false), 0);
  Put(kVellicorKey, "AS400UserID", "JOE");
  store.date = kToday;
  store.password = "secret";
  auto dlg = Make();
  EXPECT_FALSE(dlg->KeepPassword());
  dlg->show();
  EXPECT_EQ(dlg->PasswordEdt->text(), "");
  EXPECT_EQ(store.reads, 0);
  dlg->PasswordEdt->setText("typed");
  QTest::mouseClick(dlg->snOkBtn, Qt::LeftButton);
  EXPECT_EQ(dlg->ResultCode(), 1);
  EXPECT_EQ(store.writes, 0);
  EXPECT_EQ(store.password, "secret");
}

TEST_F(LogonGuiTest, AUserIdIsNeededUnlessTheLoginIsAnonymous) {
  auto dlg = Make();
  dlg->show();
  // OK with an empty user ID shows one information prompt and leaves the dialog open.
  QTest::mouseClick(dlg->snOkBtn, Qt::LeftButton);
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, "User ID must be specified.");
  EXPECT_EQ(prompts.asked[0].Type, mtInformation);
  EXPECT_TRUE(dlg->isVisible());
  QTest::mouseClick(dlg->snCancelBtn, Qt::LeftButton);  // Cancel always closes
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->ResultCode(), 2);

  // With AnonymousLogin on, showing the dialog disables and clears both fields and their labels.
  // OK then closes without asking for a user ID.
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kLoginKey, "AnonymousLogin", true), 0);
  Put(kVellicorKey, "AS400UserID", "JOE");
  dlg->UserIDEdt->setText("JOE");
  dlg->PasswordEdt->setText("pw");
  dlg->show();
  EXPECT_FALSE(dlg->UserIDEdt->isEnabled());
  EXPECT_FALSE(dlg->PasswordEdt->isEnabled());
  EXPECT_FALSE(dlg->UserIdLbl->isEnabled());
  EXPECT_FALSE(dlg->PasswordLbl->isEnabled());
  EXPECT_EQ(dlg->UserIDEdt->text(), "");
  EXPECT_EQ(dlg->PasswordEdt->text(), "");
  QTest::mouseClick(dlg->snOkBtn, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->ResultCode(), 1);
  EXPECT_EQ(prompts.asked.size(), 1u);

  // Once the login is no longer anonymous the fields are back.
  ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, kLoginKey, "AnonymousLogin", false), 0);
  // When the fields return, the stored AS400UserID JOE is filled in again.
  dlg->show();
  EXPECT_TRUE(dlg->UserIDEdt->isEnabled());
  EXPECT_EQ(dlg->UserIDEdt->text(), "JOE");
}

// Shown modally as the callers show it; a close through the window or Esc
// after an earlier OK is a Cancel.
TEST_F(LogonGuiTest, ModalResults) {
  Systems({"alpha"});
  auto dlg = Make();
  // exec runs its own event loop, so the clicks are queued with a zero timer and run once the
  // dialog is showing.
  QTimer::singleShot(0, [&] {
    dlg->UserIDEdt->setText("joe");
    QTest::mouseClick(dlg->snOkBtn, Qt::LeftButton);
  });
  EXPECT_EQ(dlg->exec(), 1);
  EXPECT_EQ(dlg->snSystemName->currentText(), "alpha");
  EXPECT_EQ(dlg->UserIDEdt->text(), "joe");

  QTimer::singleShot(0, [&] { dlg->close(); });
  EXPECT_EQ(dlg->exec(), 2);
  EXPECT_EQ(dlg->ResultCode(), 2);

  QTimer::singleShot(0, [&] { QTest::keyClick(dlg.get(), Qt::Key_Escape); });
  EXPECT_EQ(dlg->exec(), 2);
}

TEST_F(LogonGuiTest, ConfigureRefillsTheSystems) {
  Systems({"alpha"});
  auto dlg = Make();
  dlg->show();
  // The configure button calls the owner's settings hook once, then refills the combo box while
  // keeping alpha selected.
  QTest::mouseClick(dlg->ConfigureBtn, Qt::LeftButton);
  EXPECT_EQ(owner.configured, 1);
  EXPECT_EQ(ComboItems(dlg->snSystemName), (QStringList{"alpha", "added"}));
  EXPECT_EQ(dlg->snSystemName->currentText(), "alpha");
}

TEST_F(LogonGuiTest, AFailedDefaultWriteIsReported) {
  auto dlg = Make();
  dlg->show();
  dlg->UserIDEdt->setText("joe");
  // Filling the HKEY_CURRENT_USER store file with 5000 x characters makes the next settings write
  // fail. The dialog reports an error and still closes.
  testenv::WriteFile(TRegistry::StoreFile(HKEY_CURRENT_USER), std::string(5000, 'x'));
  QTest::mouseClick(dlg->snOkBtn, Qt::LeftButton);
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg,
            "Error:  The current user does not have authority to write configuration values.");
  EXPECT_EQ(prompts.asked[0].Type, mtError);
  EXPECT_FALSE(dlg->isVisible());
}

// The password reaches the settings only enciphered, and comes back from
// there on the day it was stored.
TEST_F(LogonGuiTest, ThePasswordIsStoredEnciphered) {
  Systems({"alpha"});
  double today = kToday;
  {
    // Built without SetStoredLogon, so the password goes to the settings under kVellicorKey. The
    // enclosing block destroys the dialog before the raw values are read.
    TSysName dlg(&owner);
    dlg.SetPrompts(&prompts);
    dlg.SetToday([&] { return today; });
    dlg.show();
    dlg.UserIDEdt->setText("joe");
    dlg.PasswordEdt->setText("S3cret-pw");
    QTest::mouseClick(dlg.snOkBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.ResultCode(), 1);
  }
  reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kVellicorKey));
  // The password and its date are both kept as binary values, and the password's clear text does
  // not appear in the stored data.
  for (const char* name : {"AS400Password", "AS400Date"}) {
    auto raw = reg.ReadRaw(name);
    ASSERT_TRUE(raw) << name;
    EXPECT_EQ(raw->Type, REG_BINARY) << name;
  }
  EXPECT_EQ(reg.ReadRaw("AS400Password")->Data.find("S3cret"), std::string::npos);
  reg.CloseKey();
  // ReadEncryptedDate deciphers the stored date back to the day of the OK.
  EXPECT_EQ(ReadEncryptedDate(HKEY_CURRENT_USER, kVellicorKey, "AS400Date"), kToday);

  for (double day : {kToday, kToday + 1}) {
    today = day;
    TSysName dlg(&owner);
    dlg.SetToday([&] { return today; });
    dlg.show();
    EXPECT_EQ(dlg.UserIDEdt->text(), "joe");
    EXPECT_EQ(dlg.PasswordEdt->text(), day == kToday ? "S3cret-pw" : "") << day;
  }

  // A stored value that cannot be deciphered offers nothing.
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, kVellicorKey, "AS400Password", "clear text"), 0);
  today = kToday;
  TSysName dlg(&owner);
  dlg.SetToday([&] { return today; });
  dlg.show();
  EXPECT_EQ(dlg.PasswordEdt->text(), "");
}

TEST_F(LogonGuiTest, LogonTextsGoToTheHostAsWindows1252Bytes) {
  hostsim::THostSim sim;
  // The simulator's user and password are given directly as the host's single-byte values.
  sim.AddUser("JOS\xC9", "p\xE4ssw\xF6rd\x80");  // the host's own bytes
  ASSERT_TRUE(sim.Start());
  Systems({"127.0.0.1"});
  auto dlg = Make();
  dlg->show();
  // The dialog trims and upper-cases the user ID and turns every character of both fields into one
  // byte, as HostUserID and HostPassword show.
  dlg->UserIDEdt->setText(QString::fromUtf8(" jos\u00e9 "));
  dlg->PasswordEdt->setText(QString::fromUtf8("p\u00e4ssw\u00f6rd\u20ac"));
  QTest::mouseClick(dlg->snOkBtn, Qt::LeftButton);
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_EQ(dlg->result(), 1);
  EXPECT_EQ(dlg->HostUserID(), "JOS\xC9");
  EXPECT_EQ(dlg->HostPassword(), "p\xE4ssw\xF6rd\x80");

  // The conversation signs on with those bytes, one for each character.
  TOrvadene comms;
  // Connect returns 0 only if the simulator accepts these bytes as a valid sign-on.
  ASSERT_EQ(comms.Connect("127.0.0.1", sim.Port(), "VL_FSRV", "QZ_PCVLX4", "*SAME", std::string(kClientVersion),
                          dlg->HostUserID(), dlg->HostPassword()),
            0);
  const auto sessions = sim.Sessions();
  ASSERT_FALSE(sessions.empty());
  EXPECT_EQ(sessions.back().UserID, "JOS\xC9");
  EXPECT_EQ(sessions.back().Password, "p\xE4ssw\xF6rd\x80");
}

TEST_F(LogonGuiTest, OkRefusesCharactersOutsideWindows1252) {
  Systems({"alpha"});
  // Each message names the offending character and the field it appears in.
  struct Case {
    const char* user;
    const char* password;
    std::string message;
  } cases[] = {
      {"\u0141ukasz", "pw", "The User ID contains the character \"\u0141\", which cannot be sent to the host."},
      {"anna", "\u043f\u0430\u0440\u043e\u043b\u044c",
       "The Password contains the character \"\u043f\", which cannot be sent to the host."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    prompts.asked.clear();
    auto dlg = Make();
    dlg->show();
    dlg->UserIDEdt->setText(QString::fromUtf8(c.user));
    dlg->PasswordEdt->setText(QString::fromUtf8(c.password));
    QTest::mouseClick(dlg->snOkBtn, Qt::LeftButton);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].Msg, c.message);
    EXPECT_EQ(prompts.asked[0].Type, mtError);
    EXPECT_TRUE(dlg->isVisible());  // the dialog stays open for a correction
    EXPECT_EQ(dlg->ResultCode(), 2);
    EXPECT_EQ(Get(kVellicorKey, "AS400UserID"), "<none>");  // nothing was stored
    EXPECT_EQ(store.writes, 0);
    // Cancel through the slot closes this dialog before the next case builds a new one.
    dlg->snCancelBtnClick();
  }
}

}  // namespace
