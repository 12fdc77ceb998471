#include "monitor/MyThread.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/FileNames.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostRecords.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/settings/Runquill.h"
#include "foundation/host/SignOn.h"
#include "monitor/MonitorLog.h"
#include "monitor/PendingRequestMap.h"
#include "monitor/RequestFiler.h"
#include "monitor/RequestSteps.h"
#include "platform/WholeFile.h"
#include "export/ExportNames.h"
#include "export/SplfConvert.h"

namespace {

// The worker icon's hint while a script runs.
constexpr const char* kScriptHint = "Launching Runquill...";

std::string Trimmed(std::string_view Text) { return std::string(TrimBlanks(Text)); }

// A name of a request or of the host's attributes (a folder, a file, a
// script), trimmed, as UTF-8.
std::string HostText(std::string_view Text) { return HostNameToUtf8(TrimBlanks(Text)); }

bool Alphanumeric(const std::string& Text) {
  for (char c : Text)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// The worker's prompts: nothing is asked; each message goes to the log and
// a question is answered No (or Cancel).
class TWorkerPrompts : public TPrompts {
 public:
  explicit TWorkerPrompts(std::string BaseFolder) : base_(std::move(BaseFolder)) {}
  int MessageDlg(const std::string& Msg, TMsgDlgType, unsigned Buttons, int) override {
    ::AppendMonitorLog(base_, "Worker: " + Msg);
    return (Buttons & mbNo) ? mrNo : mrCancel;
  }

 private:
  std::string base_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The request

std::optional<TWorkerRequest> TWorkerRequest::Parse(const std::string& Text) {
  if (Text.size() < 595) return std::nullopt;
  TWorkerRequest r;
  r.Job = Text.substr(0, 26);
  r.SplfName = Text.substr(26, 10);
  r.FileNumber = Text.substr(36, 6);
  r.TextFormat = Text.substr(42, 5);
  r.TargetName = Text.substr(47, 32);
  r.OutputFormat = Text.substr(79, 3);
  r.TargetFolder = Text.substr(82, 256);
  r.ScriptFlag = Text.substr(338, 1);
  r.ScriptFile = Text.substr(339, 256);
  return r;
}

std::string TWorkerRequest::SplfKey() const {
  std::string number = FileNumber;
  const std::string trimmed = Trimmed(number);
  if (trimmed == "*ONLY") number = "000001";
  if (trimmed == "*LAST") number = "-00001";
  return SplfName + number + Job;
}

int TWorkerRequest::ReportFormat() const { return Trimmed(TextFormat) == "*PRT" ? 1 : 0; }

bool TPreparedRequest::ScriptToRun() const {
  return ScriptFlag == "1" && ScriptFile != "*NONE" && !ScriptFile.empty();
}

TPreparedRequest PrepareMonitorRequest(THostChannel& Channel, const TPendingRequestMap::TEntry& Entry,
                                       const TWorkerContext& Context) {
  TPreparedRequest prepared;
  prepared.Ticket = Entry.Ticket;
  prepared.Request = Entry.Request;
  TRequestOutcome& out = prepared.Outcome;
  const std::optional<TWorkerRequest> r = TWorkerRequest::Parse(Entry.Request);
  if (!r) {
    out.Error = "Not a download request";
    return prepared;
  }
  prepared.ScriptFlag = r->ScriptFlag;
  prepared.ScriptFile = HostText(r->ScriptFile);
  if (!Entry.Filed.empty()) {
    // Filed before the program ended; its script is still to run.
    prepared.Resumed = true;
    prepared.Target.Path = Entry.Filed;
    prepared.Target.Folder = std::filesystem::path(Entry.Filed).parent_path().string();
    return prepared;
  }
  auto hint = [&](const char* Text) {
    if (Context.Hint) Context.Hint(Text);
  };

  // The name and the folder are checked before anything is downloaded.
  const std::string format = Trimmed(r->OutputFormat);
  if (!Alphanumeric(format)) {
    out.Error = "Output format refused: " + r->OutputFormat;
    return prepared;
  }
  TWorkerTarget target = ConfineWorkerFolder(HostText(r->TargetFolder), Context.Folders);
  if (!target.Ok()) {
    out.Error = target.Error;
    out.Mendable = target.Mendable;
    return prepared;
  }
  if (std::string why = WorkerFileNameProblem(HostText(r->TargetName)); !why.empty()) {
    out.Error = why;
    return prepared;
  }

  // The download only: its conversion is the filer's first step, beside
  // the next request's download.
  const std::optional<TConvertFormat> writer = WriterOfRequestWord(format);
  TExportSettings exportSettings{{}, TProfileRef::FromName("GLOBAL", ""), TProfileReader::Worker, {}};
  TDownloadEvents events;
  bool arriving = false;
  events.Step = [&](TDownloadStep Step) {
    switch (Step) {
      case TDownloadStep::Downloading:
        if (!std::exchange(arriving, true)) RequestStep("downloading", Entry.Request);
        break;
      case TDownloadStep::Formatting:
      case TDownloadStep::Converting:
        hint("Formatting...");
        break;
    }
  };
  hint("Downloading...");
  TExportRun run = DownloadAndConvert(Channel, {r->SplfKey()}, TDownloadSettings::Worker(Context.BaseFolder,
                                                                                           r->ReportFormat()),
                                      exportSettings, events);
  if (run.End == TRunEnd::SessionBroken) {
    out.SessionBroken = true;
    out.Error = "The host conversation failed: " + run.LastReply.Detail;
  }
  if (run.Files.empty()) {
    if (!run.Failures.empty() && run.Failures.front().Local) {
      // A file of this computer could not be written (a full disk): the
      // user can mend that, whatever it did to the conversation.
      out.Error = run.Failures.front().Reason;
      out.Mendable = true;
    } else if (out.Error.empty()) {
      out.Error = run.Failures.empty() ? std::string("No file was downloaded") : run.Failures.front().Reason;
    }
    return prepared;
  }
  const TExportedFile& file = run.Files.front();
  const std::string downloaded = file.Download.File;

  // The name: the target name with its tokens resolved (both host text),
  // and the format as its extension (".prn" when blank). An image file is
  // never converted: asked for as a document, it is filed under the image
  // extension the viewer gives it, not under the document's.
  std::string extension = format.empty() ? std::string("prn") : format;
  if (file.Download.Image && writer) extension = OutputExtension(ofTif).substr(1);
  const std::string name = HostText(ResolveFileName(Trimmed(r->TargetName), file.Download.Attr)) + "." + extension;
  if (std::string why = WorkerFileNameProblem(name); !why.empty()) {
    std::error_code ec;
    std::filesystem::remove(downloaded, ec);
    out.Error = why;
    return prepared;
  }
  target.Path = (std::filesystem::path(target.Folder) / name).string();
  prepared.Downloaded = downloaded;
  prepared.Target = std::move(target);
  if (writer && !file.Download.Image) {
    prepared.ConvertTo = writer;
    prepared.Conversion = ConversionOf(file.Download, exportSettings.Profile, exportSettings.Reader);
  }
  return prepared;
}

bool ConvertMonitorFile(TPreparedRequest& Prepared) {
  if (!Prepared.ConvertTo || Prepared.Downloaded.empty()) return true;
  // The worker icon's hint keeps telling the worker's own steps.
  const TConvertResult converted = ConvertReport(*std::exchange(Prepared.ConvertTo, std::nullopt), Prepared.Conversion);
  if (converted.Written) return true;
  std::error_code ec;
  std::filesystem::remove(Prepared.Downloaded, ec);
  // A file of this computer that could not be written (a full disk) is a
  // reason the user can mend.
  Prepared.Outcome.Error = converted.Error;
  Prepared.Outcome.Mendable = converted.Local;
  return false;
}

bool PlaceMonitorFile(TPreparedRequest& Prepared, const TWorkerContext& Context, const TPartialFile& Partial) {
  TRequestOutcome& out = Prepared.Outcome;
  if (Prepared.Downloaded.empty()) return false;
  const TWorkerTarget& target = Prepared.Target;
  std::string error;
  // Opened before the move, so that what is flushed later is this file
  // whatever its script does with its name. A file that cannot be opened is
  // flushed now.
  TOpenFile placed = Context.FlushLater ? TOpenFile::ForReading(Prepared.Downloaded) : TOpenFile();
  bool impossible = false;
  if (!PlaceWorkerFile(Prepared.Downloaded, target, Context.Folders, error, !placed.IsOpen(), Partial, &impossible)) {
    std::error_code ec;
    std::filesystem::remove(Prepared.Downloaded, ec);
    out.Error = error;
    // A name the file system cannot hold never will be held.
    out.Mendable = !impossible;
    return false;
  }
  Prepared.Placed = std::move(placed);
  out.File = target.Path;
  out.Done = true;
  return true;
}

void RunMonitorScript(TPreparedRequest& Prepared, const TWorkerContext& Context,
                      const std::function<bool(int& ProofFd)>& Starting) {
  TRequestOutcome& out = Prepared.Outcome;
  if (!Prepared.ScriptToRun()) return;
  const std::string& script = Prepared.ScriptFile;
  std::string refusal;
  TRunquillStep step;
  step.Script = ConfineWorkerScript(script, Context.Folders, refusal);
  if (!refusal.empty()) {
    out.ScriptError = "Script not run: " + refusal;
    return;
  }
  if (step.Script.empty()) return;
  if (Context.Hint) Context.Hint(kScriptHint);
  std::string text;
  if (ReadWholeFile(step.Script, text)) step.Markers = ParseRunquillMarkers(text);
  step.Wait = Context.WaitForScript;
  step.Deadline = Context.ScriptDeadline;
  step.Starting = Starting;
  step.StopWaiting = Context.StoppedNow;
  const TRunquillResult ran = RunRunquillScript(step, Prepared.Target.Path);
  switch (ran.Status) {
    case rqConverted: break;
    case rqInputFailed:
    case rqNotStarted:
    case rqStartFailed: out.ScriptError = "Script not run: " + step.Script + ": " + ran.Message; break;
    case rqCancelled: out.ScriptError = "Script stopped: " + step.Script + ": " + ran.Message; break;
    case rqNoOutput:
    case rqOutputFailed: out.ScriptError = "Script " + step.Script + ": " + ran.Message; break;
  }
}

// ---------------------------------------------------------------------------
// The thread

TMyThread::TMyThread(TPendingRequestMap& Queue, const TWorkerSettings& Settings) : TDownloadWorker(Queue, Settings) {}

TMyThread::~TMyThread() { Stop(); }

TWorkerFactory TMyThread::Factory() {
  return [](TPendingRequestMap& Queue, const TWorkerSettings& Settings) -> std::unique_ptr<TDownloadWorker> {
    return std::make_unique<TMyThread>(Queue, Settings);
  };
}

void TMyThread::AppendMonitorLog(const std::string& Text) { ::AppendMonitorLog(Settings.BaseFolder, Text); }

void TMyThread::Fail(const std::string& Text, const std::string& Request) {
  AppendMonitorLog(Text);
  emit Notice(QString::fromStdString(Text), QString::fromStdString(Request));
}

void TMyThread::RequestFailed(const TPreparedRequest& Prepared) {
  const TRequestOutcome& outcome = Prepared.Outcome;
  const std::string job = std::string(TrimBlanks(Prepared.Request.substr(0, 47)));
  if (outcome.Mendable) {
    Queue.Failed(Prepared.Ticket, outcome.Error);
    Fail("Request failed: " + outcome.Error + " : " + job + " (kept: \"Retry failed requests\" works it again)",
         Prepared.Request);
  } else {
    Queue.Done(Prepared.Ticket);
    Fail("Request failed: " + outcome.Error + " : " + job, Prepared.Request);
  }
}

void TMyThread::Execute() {
  TRegistry reg;
  const bool logRequests = ReadRegBool(reg, HKEY_CURRENT_USER, MonitorSettingsKey, "LogRequests", false);
  TWorkerContext context;
  context.BaseFolder = Settings.BaseFolder;
  context.Folders = TWorkerFolders::Read(reg, Settings.BaseFolder);
  const TWorkerFolders& f = context.Folders;
  if (std::string why = ScriptFolderOverlap(f.ScriptFolder, f.ReportDir, f.AllowedFolders); !why.empty())
    Fail("No script is run: " + why);
  context.WaitForScript = ReadRegBool(reg, HKEY_CURRENT_USER, cfgkey::Gth, "WaitForAS", true);
  context.ScriptDeadline = ScriptDeadline;
  context.Hint = [this](const QString& Hint) { emit HintChanged(Hint); };
  context.FlushLater = true;
  context.StoppedNow = [this] { return StoppedNow(); };

  TWorkerPrompts prompts(Settings.BaseFolder);
  TOrvadene comms(&prompts);
  comms.ConnectionName = "Pellar32";
  // A stop at once (the monitor closing) ends any wait on the host; the
  // request in hand stays queued for the next run. A stop asked for before
  // the next request (a terminate request) lets the download in hand end.
  comms.SetCancel([this] { return StoppedNow(); });
  const TSignOnParams& s = Settings.Session;
  const int connect = comms.Connect(s.Host, s.Port, kWorkerServerProgram, s.Library, s.JobPriority, s.ClientVersion,
                                    s.UserID, s.Password);
  if (connect != 0) {
    GiveUp();
    Fail("Error connecting: " + std::to_string(connect));
    return;
  }
  TOrvadeneChannel channel(comms);
  TUserSecurityRecord record;
  const TRightsAnswer rights = RetrieveUserRights(channel, record);
  if (rights != TRightsAnswer::Granted) {
    GiveUp();
    if (rights == TRightsAnswer::NotAuthorised)
      Fail("Not authorized to run Vellicor Monitor on: " + s.Host);
    else
      AppendMonitorLog("Worker: the user's rights could not be read on " + s.Host);
    if (!comms.PeerClosed()) SendExit(channel);
    comms.Disconnect();
    return;
  }

  // Each request is downloaded and converted here while the filer files
  // the ones before it.
  TFilerHooks hooks;
  hooks.Log = [this](const std::string& Text) { AppendMonitorLog(Text); };
  hooks.Fail = [this](const std::string& Text, const std::string& Request) { Fail(Text, Request); };
  hooks.Failed = [this](const TPreparedRequest& Prepared) { RequestFailed(Prepared); };
  hooks.Filed = [this](const std::string& Request) { emit RequestFiled(QString::fromStdString(Request)); };
  hooks.Terminated = [this] { return Terminated(); };
  hooks.WaitingForScript = [this] { emit HintChanged(kScriptHint); };
  TRequestFiler filer(Queue, context, std::move(hooks), FlushBatch, logRequests);
  TPendingRequestMap::TEntry entry;
  while (filer.Next(entry)) {
    filer.Started(entry.Request);
    TPreparedRequest prepared = PrepareMonitorRequest(channel, entry, context);
    if (prepared.Outcome.SessionBroken) {
      // The conversation is out of step and ends; what is being filed is
      // filed first, so that the log tells it in order.
      filer.WaitForFilings();
      std::error_code ec;
      if (!prepared.Downloaded.empty()) std::filesystem::remove(prepared.Downloaded, ec);
      if (prepared.Outcome.Mendable) {
        // The download could not be written here: the request is kept as
        // failed, and a new worker goes on with the queue at once.
        RequestFailed(prepared);
      } else if (!StoppedNow() && Queue.Attempted(prepared.Ticket) >= kMostAttempts) {
        // Its download broke the conversation each time: it is kept as
        // failed, so that the requests after it are not held up for good.
        prepared.Outcome.Error += " (" + std::to_string(kMostAttempts) + " attempts)";
        prepared.Outcome.Mendable = true;
        RequestFailed(prepared);
      } else {
        // It stays at the head for the next worker, a while later.
        GiveUp();
        Fail("Download stopped: " + prepared.Outcome.Error);
      }
      break;
    }
    if (!filer.Hand(std::move(prepared))) break;
  }
  filer.Finish();
  if (!Queue.SyncJournal()) AppendMonitorLog("Worker: the request journal could not be written");
  if (!comms.PeerClosed()) SendExit(channel);
  comms.Disconnect();
}
