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
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>

#include "foundation/forms/About1.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/FileNames.h"
#include "foundation/forms/FileIcons.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/settings/Runquill.h"
#include "foundation/forms/StartupForm1.h"
#include "foundation/appexec.h"
#include "platform/AtomicFile.h"
#include "platform/CodePages.h"
#include "platform/Paths.h"
#include "platform/WholeFile.h"
#include "viewer-dialogs/ZKVNSPLF1.h"
#include "viewer/Companions.h"
#include "export/ExportNames.h"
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

// More selected files than this show the status window with Cancel.
constexpr std::size_t kStatusWindowFiles = 10;

std::string HostText(const QString& Text) { return Utf8ToCodePage(Text.toStdString(), 1252); }

// What the distribution prompt holds after OK, in the host's text.
TDistributionPrompt ReadDistributionPrompt(const TZKvnSplf& Form) {
  TDistributionPrompt p;
  p.FormatIndex = Form.DownloadFormatBox->currentIndex();
  p.FromPage = Form.FromEdt->value();
  p.ToPage = Form.ToEdt->value();
  p.FileName = HostText(Form.FileNameBox->currentText());
  p.PathName = HostText(Form.PathNameBox->currentText());
  p.EmailAddress = HostText(Form.EmailAddressBox->currentText());
  p.EmailGroup = HostText(Form.EmailGroupBox->currentText());
  p.EmailSubject = HostText(Form.EmailSubjectEdt->text());
  p.Attach = HostText(Form.AttachBox->currentText());
  p.CreateUnique = Form.CreateUnqBox->isChecked();
  p.Runquill = HostText(Form.RunquillEdt->text());
  p.InputFile = HostText(Form.InputFileBox->currentText());
  p.OutputFile = HostText(Form.OutputFileBox->currentText());
  p.ZipFile = HostText(Form.ZipFileBox->currentText());
  p.ZipPassword = HostText(Form.ZipPasswordBox->currentText());
  p.PostOption = HostText(Form.PostOptionBox->currentText());
  p.UserData = HostText(Form.UserDataBox->currentText());
  return p;
}

}  // namespace

void TMain::CreateAboutBox() {
  aboutLink_ = std::make_unique<TCommsAboutOwner>([this] { return Connected; }, [this] { return Comms.get(); },
                                                  [this] { ErrorAndDisconnect(); });
  AboutBox = new TAboutBox(aboutLink_.get(), true, this);
}

void TMain::ConnectCompanions() {
  for (QAction* a : {BramwickBtn, BramwickList1, BramwickConsoleBtn, GathraBtn, CustomizeUserToolbar1,
                     LaunchVellicorMonitor1, About1})
    MarkReady(a);
  for (QAction* a : UserBtn) MarkReady(a);
  connect(BramwickBtn, &QAction::triggered, this, &TMain::BramwickBtnClick);
  connect(BramwickList1, &QAction::triggered, this, &TMain::BramwickBtnClick);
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

void TMain::SetCompanionSteps() {
  ExportSteps.RunScript = [this](TExportedFiles& Files) {
    return RunRunquill(Files.SavedNames, Files.Choices.Script, Files.Choices.OutputFormat);
  };
  ExportSteps.ViewReport = [this](const std::string& File, const std::string& Model) {
    return LaunchGth(File, Model);
  };
}

// ---------------------------------------------------------------------------
// The distribution command

// The prompt's values go to the host once for each selected file, always for
// the first row still selected; a file the host took is unselected, so that
// a refusal leaves the files not sent selected. A reply that leaves the
// conversation out of step ends the session.
void TMain::BramwickBtnClick() {
  if (!Connected || !Comms || InExchange()) return;
  if (SelectedSpoolFiles().empty()) return;
  CreateForms();
  ZKvnSplf->DeleteRight = Rights.DeleteRight;
  ZKvnSplf->HoldRight = Rights.HoldRight;
  if (ZKvnSplf->exec() != QDialog::Accepted) return;
  const TDistributionPrompt prompt = ReadDistributionPrompt(*ZKvnSplf);
  const std::size_t total = SelectedSpoolFiles().size();
  int count = 0;
  bool failed = false;
  const bool ownStatus = StatusForm == nullptr;
  {
    TExchangeScope exchange(*this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RunFlag = true;
    if (ownStatus && total > kStatusWindowFiles) {
      StatusForm = new TStartupForm(this, this);
      StatusForm->ShowCancelButton();
      ShowStatus("Sending the Bramwick command...");
    }
    for (std::size_t i = 0; i < total && RunFlag && Connected; ++i) {
      const std::vector<TSelectedSpoolFile> files = SelectedSpoolFiles();
      if (files.empty()) break;
      const TSelectedSpoolFile& file = files.front();
      TOrvadeneChannel channel(*Comms);
      const THostReply reply =
          SendDistributionCommand(channel, DistributionCommand(file.Key, prompt, file.DataStreamType));
      if (!reply.Ok()) {
        failed = true;
        if (reply.Status != THostStatus::Busy) SetStatusText(0, "Error while Bramwick'ing spool file(s)");
        SessionBroken(reply.SessionBroken());
        break;
      }
      ++count;
      SetStatusText(3, "Bramwick'ed " + std::to_string(count) + " Spool file(s)");
      UnselectSpoolRow(file.Row);
      PumpEvents();  // the status window's Cancel
    }
  }
  SetStatusText(3, "");
  if (!failed) SetStatusText(0, "Ok. " + std::to_string(count) + " Spool file(s) Bramwick'ed");
  QApplication::restoreOverrideCursor();
  if (ownStatus) CloseStatus();
  RunFlag = false;
  SetButtons(true);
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

int TMain::LaunchGth(const std::string& FileName, const std::string& Model) {
  const std::string program = GathraProgram(*Registry);
  if (!IsFile(program)) {
    Message("Path to Gathra is not valid.  Please check your configuration under Options|Configuration,Gathra..",
            mtError, mbOK);
    return 1;
  }
  std::vector<std::string> params{FileName};
  if (UpperText(TrimText(Model)) != "*NONE") params.push_back(Model);
  if (StartProgram(program, params) != aeOk) {
    Message("Error launching Gathra.  Check your  configuration under Options|Configuration,Gathra.", mtError,
            mbOK);
    return 1;
  }
  return 0;
}

void TMain::GthBtnClick() {
  // The list: the selected files as reports, each handed over with the
  // model chosen in the model prompt (the export's view step).
  if (IsListPage()) {
    if (!HasSelectedSplf() || !Connected) return;
    DownloadandSave({TExportRequest::TWhat::View, ofPrn});
    return;
  }
  // A document tab: the text as it stands in the editor (edits included,
  // and whether or not the tab has a file of its own) as a report file.
  const std::string file = ActiveTabToTempFile(".prn");
  if (!file.empty()) LaunchGth(file, "*NONE");
}

// ---------------------------------------------------------------------------
// Scripts

int TMain::RunRunquill(std::vector<std::string>& SavedNames, const std::string& ScriptFile, int Format) {
  // Only over report and text output.
  if (!IsTextFormat(Format)) return 0;
  std::string script;
  const std::string why = CheckRunquillScript(ScriptFile, ReadScriptFolder(*Registry), script);
  if (!why.empty()) {
    Message(why, mtError, mbOK);
    return 1;
  }
  if (script.empty()) return 0;  // no script file: nothing to run
  SetStatusText(0, "Converting spool file using Runquill.");
  std::string text;
  TRunquillStep step;
  step.Script = script;
  if (ReadWholeFile(script, text)) step.Markers = ParseRunquillMarkers(text);
  // The wait lets the window repaint; the status window's Cancel stops the
  // script. No other action runs meanwhile.
  // Inside an export the script is one of its steps: the export's run flag
  // comes back for the steps after it, and the export enables the actions
  // when it ends.
  const bool nested = InExchange();
  const bool wasRunning = RunFlag;
  std::string notice;
  int result = 0;
  {
    TExchangeScope busy(*this);
    if (!StatusForm) StatusForm = new TStartupForm(this, this);
    StatusForm->ShowCancelButton();
    RunFlag = true;
    step.Pump = [this] { PumpEvents(); };
    step.Cancelled = [this] { return !RunFlag; };
    for (std::string& name : SavedNames) {
      ShowStatus("Running " + ExtractFileName(script) + " on " + ExtractFileName(name) + "...");
      const TRunquillResult r = RunRunquillScript(step, name);
      if (r.Status == rqStartFailed) {
        CloseStatus();
        Message("Error launching Gathra Runquill.  Check your  configuration under Options|Configuration,Gathra.",
                mtError, mbOK);
        result = 1;
        break;
      }
      if (r.Status == rqCancelled || r.Status == rqInputFailed) {
        notice = r.Status == rqCancelled ? "Runquill script cancelled." : r.Message;
        result = 1;
        break;
      }
      if (r.Status == rqNoOutput || r.Status == rqOutputFailed) notice = r.Message;
      name = r.Name;
    }
    CloseStatus();
  }
  RunFlag = result == 0 && nested && wasRunning;
  SetStatusText(0, notice.empty() ? "Converted spool file using Runquill." : notice);
  if (!nested) SetButtons(IsListPage());
  return result;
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
  // The list: each selected file is downloaded as text, moved to a file of
  // its own in Vellicor/Temp (kept after the viewer closes, for the
  // program) and handed to the program; a row is unselected when its file
  // is downloaded.
  if (IsListPage()) {
    if (!Connected || !Comms || InExchange()) return 0;
    std::vector<std::string> keys;
    BuildRequests(keys);
    if (keys.empty()) return 0;
    std::vector<std::string> names;
    {
      TExchangeScope exchange(*this);
      TDownloadSettings settings = TDownloadSettings::Viewer(BaseFolder);
      settings.Mode = 1;
      const TDownloadRun run = DoMultiDownload(keys, settings, true, true, *Comms);
      TellDownloadFailures(keys, run);
      for (const TDownloadedFile& f : run.Files) {
        const std::string name = UserProgramFileName(TrimText(f.SplfName));
        if (MoveFileOver(f.File, name, false))
          names.push_back(name);
        else
          SetStatusText(0, "Could not move " + f.File + " to " + name + ".");
      }
    }
    for (const std::string& name : names) StartUserProgram(N, name);
    SetButtons(true);
    return 0;
  }
  // A document tab: the program gets the text as it stands in the editor,
  // whether or not the tab has a file of its own.
  const std::string file = ActiveTabToTempFile(".txt");
  if (!file.empty()) StartUserProgram(N, file);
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
