// The main window's hand-over of spooled files to the companion programs:
// the distribution command for the selected files, the distribution
// console, the data-extraction program, scripts over saved files, the user
// toolbar's programs, the monitor, and the About box.
//
// Every program is started from an argument vector (one argument each,
// whole paths), never through a shell. The data-extraction program is
// always started as a program: this system has no automation interface to
// hand a file to a running one, so UseOle starts the program too.

#include <QAction>
#include <QIcon>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>

#include "foundation/About1.h"
#include "foundation/Configuration1.h"
#include "foundation/ConfigSettings.h"
#include "foundation/FileNames.h"
#include "foundation/FileIcons.h"
#include "foundation/OrvadeneChannel.h"
#include "foundation/RegistryUtils.h"
#include "foundation/Runquill.h"
#include "foundation/StartupForm1.h"
#include "foundation/appexec.h"
#include "platform/Paths.h"
#include "platform/WholeFile.h"
#include "viewer/Companions.h"
#include "viewer/Main1.h"

namespace {

// Starts Program with Params, not waited for, in a normal window.
int StartProgram(const std::string& Program, const std::vector<std::string>& Params) {
  TAppExec exec;
  exec.ExeName = Program;
  exec.ExeParams = Params;
  exec.SetWindowState(wsNormal);
  return exec.Execute();
}

bool IsFile(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(Path, ec);
}

}  // namespace

// The About box's way to the session.
class TMain::TAboutLink final : public TAboutOwner {
 public:
  explicit TAboutLink(TMain& Main) : main_(Main) {}
  bool AboutConnected() const override { return main_.Connected && main_.Comms; }
  THostChannel* AboutChannel() override {
    if (!main_.Comms) return nullptr;
    channel_ = std::make_unique<TOrvadeneChannel>(*main_.Comms);
    return channel_.get();
  }
  void ErrorAndDisconnect() override { main_.ErrorAndDisconnect(); }

 private:
  TMain& main_;
  std::unique_ptr<TOrvadeneChannel> channel_;
};

void TMain::CreateAboutBox() {
  aboutLink_ = std::make_unique<TAboutLink>(*this);
  AboutBox = new TAboutBox(aboutLink_.get(), true, this);
}

void TMain::ConnectCompanions() {
  for (QAction* a : {BramwickConsoleBtn, GathraBtn, CustomizeUserToolbar1, LaunchVellicorMonitor1, About1}) MarkReady(a);
  for (QAction* a : UserBtn) MarkReady(a);
  connect(BramwickConsoleBtn, &QAction::triggered, this, &TMain::BramwickConsoleBtnClick);
  connect(GathraBtn, &QAction::triggered, this, &TMain::GthBtnClick);
  connect(CustomizeUserToolbar1, &QAction::triggered, this, &TMain::CustomizeUserToolbar1Click);
  connect(LaunchVellicorMonitor1, &QAction::triggered, this, &TMain::LaunchPolCmd1Click);
  connect(About1, &QAction::triggered, this, &TMain::About1Click);
  connect(UserBtn[0], &QAction::triggered, this, &TMain::UserBtn1Click);
  connect(UserBtn[1], &QAction::triggered, this, &TMain::UserBtn2Click);
  connect(UserBtn[2], &QAction::triggered, this, &TMain::UserBtn3Click);
  connect(UserBtn[3], &QAction::triggered, this, &TMain::UserBtn4Click);
}

void TMain::About1Click() {
  CreateForms();
  AboutBox->exec();
}

// ---------------------------------------------------------------------------
// Programs

void TMain::BramwickConsoleBtnClick() {
  const std::string program = BramwickConsoleProgram(*Registry);
  if (program.empty() || StartProgram(program, {}) != aeOk)
    Message("Error executing Bramwick Console.  Check the path and executable name, and try your request again.",
            mtConfirmation, mbYes);
}

void TMain::LaunchPolCmd1Click() {
  if (StartProgram(MonitorProgram(ProgramFolder()), {}) != aeOk)
    Message("Error executing Vellicor Monitor  Check the path and executable name, and try your request again.",
            mtConfirmation, mbYes);
}

void TMain::LaunchGth(const std::string& FileName, const std::string& Model) {
  const std::string program = GathraProgram(*Registry);
  if (!IsFile(program)) {
    Message("Path to Gathra is not valid.  Please check your configuration under Options|Configuration,Gathra..",
            mtError, mbOK);
    return;
  }
  std::vector<std::string> params{FileName};
  if (UpperText(TrimText(Model)) != "*NONE") params.push_back(Model);
  if (StartProgram(program, params) != aeOk)
    Message("Error launching Gathra.  Check your  configuration under Options|Configuration,Gathra.", mtError,
            mbOK);
}

void TMain::GthBtnClick() {
  // A document tab: its file, when it has one of its own.
  const int tab = PageController->currentIndex() - 1;
  if (tab < 0 || tab >= static_cast<int>(TabFiles.size())) return;
  const std::string& file = TabFiles[static_cast<std::size_t>(tab)];
  if (IsFile(file)) LaunchGth(file, "*NONE");
}

// ---------------------------------------------------------------------------
// Scripts

void TMain::RunRunquill(std::vector<std::string>& SavedNames, const std::string& ScriptFile, int FilterIndex) {
  // Only over report and text output.
  if (FilterIndex != 1 && FilterIndex != 2) return;
  std::string script;
  const std::string why = CheckRunquillScript(ScriptFile, ReadScriptFolder(*Registry), script);
  if (!why.empty()) {
    Message(why, mtError, mbOK);
    return;
  }
  if (script.empty()) return;  // no script file: nothing to run
  SetStatusText(0, "Converting spool file using Runquill.");
  std::string text;
  TRunquillStep step;
  step.Script = script;
  if (ReadWholeFile(script, text)) step.Markers = ParseRunquillMarkers(text);
  // The wait lets the window repaint; the status window's Cancel stops the
  // script. No other action runs meanwhile.
  TExchangeScope busy(*this);
  if (!StatusForm) StatusForm = new TStartupForm(this, this);
  StatusForm->ShowCancelButton();
  RunFlag = true;
  step.Pump = [this] { PumpEvents(); };
  step.Cancelled = [this] { return !RunFlag; };
  std::string notice;
  for (std::string& name : SavedNames) {
    ShowStatus("Running " + ExtractFileName(script) + " on " + ExtractFileName(name) + "...");
    const TRunquillResult r = RunRunquillScript(step, name);
    if (r.Status == rqStartFailed) {
      CloseStatus();
      Message("Error launching Gathra Runquill.  Check your  configuration under Options|Configuration,Gathra.",
              mtError, mbOK);
      break;
    }
    if (r.Status == rqCancelled || r.Status == rqInputFailed) {
      notice = r.Status == rqCancelled ? "Runquill script cancelled." : r.Message;
      break;
    }
    if (r.Status == rqNoOutput || r.Status == rqOutputFailed) notice = r.Message;
    name = r.Name;
  }
  CloseStatus();
  RunFlag = false;
  SetStatusText(0, notice.empty() ? "Converted spool file using Runquill." : notice);
  SetButtons(IsListPage());
}

// ---------------------------------------------------------------------------
// The user toolbar

void TMain::RefreshUserButtons() {
  UserButtonPaths.clear();
  for (QAction* b : UserBtn) {
    b->setEnabled(false);
    b->setToolTip({});
    b->setData({});
    b->setIcon({});
  }
  std::size_t count = 0;
  for (int i = 1; i <= 4; ++i) {
    const std::string key = std::string(cfgkey::UserButtons) + "\\Button" + std::to_string(i);
    const std::string path = ReadRegString(*Registry, HKEY_CURRENT_USER, key, "Path", "");
    if (TrimText(path).empty()) continue;
    QIcon icon;
    RetrieveIcon(path, icon);
    QAction* b = UserBtn[count++];
    b->setIcon(icon.isNull() ? QIcon::fromTheme("application-x-executable") : icon);
    const std::string hint = ReadRegString(*Registry, HKEY_CURRENT_USER, key, "Description", "");
    b->setToolTip(QString::fromStdString(hint.empty() ? path : hint));
    b->setText(b->toolTip());
    b->setData(1);
    b->setVisible(true);
    UserButtonPaths.push_back(path);
  }
  for (std::size_t i = count; i < 4; ++i) {
    UserBtn[i]->setEnabled(false);
    UserBtn[i]->setVisible(false);
  }
  UserBar->setFixedWidth(static_cast<int>(count) * 23 + 4);
}

void TMain::StartUserProgram(int N, const std::string& FileName) {
  const std::string& program = UserButtonPaths.at(static_cast<std::size_t>(N - 1));
  if (StartProgram(program, {FileName}) != aeOk)
    Message("Error executing " + program + "  Check the path and executable name, and try your request again.",
            mtConfirmation, mbYes);
}

std::string TMain::UserProgramFileName(const std::string& SpoolFileName) {
  return CreateUniqueName(VellicorFolder("Temp") + CleanHostFileName(SpoolFileName) + ".txt");
}

int TMain::RunUserBtn(int N) {
  if (N < 1 || N > static_cast<int>(UserButtonPaths.size())) return 0;
  // A document tab: the program gets the tab's file.
  const int tab = PageController->currentIndex() - 1;
  if (tab >= 0 && tab < static_cast<int>(TabFiles.size()) && IsFile(TabFiles[static_cast<std::size_t>(tab)]))
    StartUserProgram(N, TabFiles[static_cast<std::size_t>(tab)]);
  return 0;
}

void TMain::UserBtn1Click() { RunUserBtn(1); }
void TMain::UserBtn2Click() { RunUserBtn(2); }
void TMain::UserBtn3Click() { RunUserBtn(3); }
void TMain::UserBtn4Click() { RunUserBtn(4); }

void TMain::CustomizeUserToolbar1Click() {
  CreateForms();
  int index = -1;
  for (int i = 0; i < Configuration->TreeView1->topLevelItemCount(); ++i)
    if (Configuration->TreeView1->topLevelItem(i)->text(0) == "User Toolbar") index = i;
  Configuration->StartNodeIndex = index >= 0 ? index : Configuration->TreeView1->topLevelItemCount();
  Configuration->ShowModal();
  Configuration->LoadColumns();
  RefreshUserButtons();
  SetButtons(IsListPage());
}
