/*
 * Test scaffolding for the settings dialog: a fixture that builds a TTestConfiguration wired to
 * scripted prompts, a recorded help handler and a fresh program folder, plus helpers that read raw
 * values back from the store and print a whole TConfigValues for comparison. SetUp resets the
 * registry before each test, and TearDown lifts any write refusal a test left on the store. A test
 * builds the dialog with Make and drives it. It then checks prompts.asked, help, the picker start
 * folders and the stored values.
 */
#pragma once

// A settings dialog for tests: scripted prompts, pickers that answer from
// fields, help requests recorded, and a program folder of its own.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/forms/Configuration1.h"
#include "foundation/Prompts.h"
#include "foundation/settings/RegistryUtils.h"
#include "tests/foundation/ConfigTestSupport.h"
#include "tests/support/TestEnv.h"

// The values as "name=value" lines, so that a mismatch shows which field.
inline std::string Describe(const TConfigValues& v) {
  std::string out;
  // Strings are appended as they are. Every other field goes through std::to_string, bools
  // included, so true prints as 1 and FontColor prints as a decimal number.
  auto add = [&](const char* name, const auto& value) {
    out += name;
    out += "=";
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
      out += value;
    else
      out += std::to_string(value);
    out += "\n";
  };
  // Fields not added here take no part when two Describe results are compared.
  add("AS400Timeout", v.AS400Timeout);
  add("ReportWarnings", v.ReportWarnings);
  add("ReportErrors", v.ReportErrors);
  add("LogWarnings", v.LogWarnings);
  add("LogErrors", v.LogErrors);
  add("AnonymousLogin", v.AnonymousLogin);
  add("KeepPassword", v.KeepPassword);
  add("DefaultSys", v.DefaultSys);
  add("InitialList", v.InitialList);
  add("ConnectAtStartup", v.ConnectAtStartup);
  add("DownloadUpdate", v.DownloadUpdate);
  add("LoadQsListWhen", v.LoadQsListWhen);
  add("UseTestLibrary", v.UseTestLibrary);
  add("TestLibrary", v.TestLibrary);
  add("ReportDir", v.ReportDir);
  add("TransTable", v.TransTable);
  add("ProfilesDir", v.ProfilesDir);
  add("FileNameOption", v.FileNameOption);
  add("ReportFormat", v.ReportFormat);
  add("MailService", v.MailService);
  add("SMTPServer", v.SMTPServer);
  add("SMTPPort", v.SMTPPort);
  add("FromName", v.FromName);
  add("FromAddr", v.FromAddr);
  add("UserValidation", v.UserValidation);
  add("EmailUserID", v.EmailUserID);
  // Each button adds a Path line and a Description line in button order, so a value that moves to
  // another button changes the text.
  for (const auto& b : v.Buttons) {
    add("Button.Path", b.Path);
    add("Button.Description", b.Description);
  }
  add("FontName", v.FontName);
  add("FontSize", v.FontSize);
  add("FontStyle", v.FontStyle);
  add("FontColor", v.FontColor);
  add("GroupFirstColumn", v.GroupFirstColumn);
  add("MruAutoSave", v.MruAutoSave);
  add("MruAutoSaveCount", v.MruAutoSaveCount);
  add("UseOle", v.UseOle);
  add("OleString", v.OleString);
  add("GthPath", v.GthPath);
  add("AutoPath", v.AutoPath);
  add("DefaultSite", v.DefaultSite);
  add("HostPathPrefix", v.HostPathPrefix);
  add("LocalFolder", v.LocalFolder);
  return out;
}

// Clicks a check box or radio button on its indicator (a wide button's
// centre may lie beyond its text, where a click does nothing).
inline void ClickBox(QAbstractButton* button) {
  // x = 6 lands on the indicator at the left edge, and y is the vertical middle, e.g. 11 for a box
  // 22 pixels high.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Owner whose site lists are whatever the test puts in Names and Ids. The two lists are paired by
// position: the tests expect the first name to go with the first id.
class TTestOwner : public TConfigurationOwner {
 public:
  std::vector<std::string> Names;
  std::vector<std::string> Ids;
  std::vector<std::string> QuarnSiteNames() override { return Names; }
  std::vector<std::string> QuarnSiteIds() override { return Ids; }
};

// Dialog whose file and folder pickers never open. Each call records the start folder it was given
// and returns the scripted answer. An answer stays until the test changes it, and the tests expect
// an empty optional to act as a cancelled picker.
class TTestConfiguration : public TConfiguration {
 public:
  using TConfiguration::TConfiguration;
  std::optional<std::string> NextFile;
  std::optional<std::string> NextDir;
  std::vector<std::string> FileStarts;
  std::vector<std::string> DirStarts;

 protected:
  std::optional<std::string> AskOpenFileName(const std::string& startDir) override {
    FileStarts.push_back(startDir);
    return NextFile;
  }
  std::optional<std::string> AskDirectory(const std::string& startDir) override {
    DirStarts.push_back(startDir);
    return NextDir;
  }
};

class ConfigGuiTest : public ::testing::Test {
 protected:
  // The program folder gets a trailing slash because tests join file names straight onto it, as in
  // programDir + "VellExt.dat".
  void SetUp() override {
    testenv::ResetRegistry();
    programDir = testenv::MakeDir("program").string() + "/";
  }
  // Runs after every test, so a test that made the store refuse writes cannot leave it locked for
  // the next one. AllowWrites does nothing harmful when nothing was refused.
  void TearDown() override { cfgtest::AllowWrites(); }

  // The dialog has no parent and shares the fixture's prompts. The help handler captures this, so
  // the dialog must not outlive the fixture. startNode sets StartNodeIndex, which picks the page
  // shown first.
  std::unique_ptr<TTestConfiguration> Make(TConfigurationOwner* owner = nullptr, int startNode = 0) {
    auto dlg = std::make_unique<TTestConfiguration>(nullptr, owner, &prompts);
    dlg->ProgramDir = programDir;
    dlg->StartNodeIndex = startNode;
    dlg->HelpHandler = [this](int context) { help.push_back(context); };
    return dlg;
  }

  // Raw stored values (nothing when missing or of another type).
  std::optional<std::string> StoredText(const std::string& key, const std::string& name) {
    // Opens the key read-only and without creating it, so a read never adds keys that a later
    // snapshot would then show.
    TRegistry r(KEY_READ);
    if (!r.OpenKey(key, false)) return std::nullopt;
    return r.ReadString(name);
  }
  bool ValueStored(const std::string& key, const std::string& name) {
    TRegistry r(KEY_READ);
    return r.OpenKey(key, false) && r.ValueExists(name);
  }
  std::optional<int> StoredInt(const std::string& key, const std::string& name) {
    TRegistry r(KEY_READ);
    if (!r.OpenKey(key, false)) return std::nullopt;
    return r.ReadInteger(name);
  }

  // Every message the dialog raises is recorded in asked, which tests inspect and clear between
  // steps.
  TScriptedPrompts prompts{{}, mrOk};
  std::vector<int> help;
  std::string programDir;
  // Default store handle passed to the load, save and write helpers. Tests name the root key on
  // each call or set it first.
  TRegistry reg;
};
