#pragma once

// The administration program against the host simulator: a simulator with
// the sample data serving both the administration's and the viewer's server
// programs, the settings that make it the default system, and helpers that
// answer the program's modal dialogs.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Prompts.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/SpoolStore.h"
#include "users/Main1.h"

class QMessageBox;
class QWidget;

namespace userstest {

// Runs Action once Dialog is the active modal window (looked for every few
// milliseconds from whatever event loop runs; given up after ten seconds).
void WhenModal(QWidget* Dialog, std::function<void()> Action);

// Runs Action on the next message box once it is the active modal window
// (looked for as WhenModal does).
void WhenMessageBox(std::function<void(QMessageBox&)> Action);

// Lets events run until Done holds or the time is up; returns Done().
bool WaitFor(const std::function<bool()>& Done, int Milliseconds = 10000);

// The password of a sample user.
std::string SamplePassword(const std::string& User);

// A simulator on a loopback port serving the sample data (written into a
// new folder named after the running test) to the administration's and
// the viewer's server programs.
struct TSampleHost {
  TSampleHost();
  ~TSampleHost();
  std::filesystem::path Folder;
  std::unique_ptr<hostsim::TSpoolStore> Store;
  std::unique_ptr<hostsim::THostSim> Sim;  // stopped before the store goes
};

class UsersFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The main window with its forms, not shown, not signed on.
  vellusers::TMain& Make();
  // Answers the next logon dialog: User typed with the sample password, OK
  // pressed (Cancel when Ok is false).
  void AnswerLogon(const std::string& User, bool Ok = true);
  // The start of the program as the user sees it: FormShow with the logon
  // answered, then the window shown.
  vellusers::TMain& ShowAs(const std::string& User);
  // The command "Connect..." answered as User.
  void SwitchTo(const std::string& User, bool Ok = true);
  // Whether a message containing Text was shown (since the last Forget).
  bool Asked(const std::string& Text) const;
  void Forget() { prompts.asked.clear(); }
  // The request words of the last conversation, trimmed, the sign-on's
  // answer not counted, once no request is being answered (a request is
  // recorded after its reply went out); WaitWords waits until there are at
  // least Count as well (at most a few seconds).
  std::vector<std::string> Words() const;
  std::vector<std::string> WaitWords(std::size_t Count) const;
  // The record of a name as the host keeps it ("" when there is none).
  std::string Stored(char Class, const std::string& Name) const;
  // The names of the user list in the order shown.
  std::vector<std::string> Rows() const;
  // Selects the rows of these names, nothing else.
  void Select(const std::vector<std::string>& Names);

  std::unique_ptr<TSampleHost> host;
  hostsim::TSpoolStore* store = nullptr;
  hostsim::THostSim* sim = nullptr;
  std::unique_ptr<vellusers::TMain> main;
  TScriptedPrompts prompts{{}, mrOk};
};

}  // namespace userstest
