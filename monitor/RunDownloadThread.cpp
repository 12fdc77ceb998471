#include "monitor/RunDownloadThread.h"

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "foundation/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/HostRecords.h"
#include "foundation/HostRequests.h"
#include "foundation/Orvadene1.h"
#include "foundation/OrvadeneChannel.h"
#include "foundation/RegistryUtils.h"
#include "foundation/Runquill.h"
#include "foundation/SignOn.h"
#include "monitor/MonitorLog.h"
#include "monitor/PendingRequestMap.h"
#include "platform/WholeFile.h"
#include "viewer/download/ExportNames.h"
#include "viewer/download/SplfConvert.h"

namespace {

std::string Trimmed(std::string_view Text) { return std::string(TrimBlanks(Text)); }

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

TPreparedRequest PrepareMonitorRequest(THostChannel& Channel, const std::string& Request,
                                       const TWorkerContext& Context) {
  TPreparedRequest prepared;
  prepared.Request = Request;
  TRequestOutcome& out = prepared.Outcome;
  const std::optional<TWorkerRequest> r = TWorkerRequest::Parse(Request);
  if (!r) {
    out.Error = "Not a download request";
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
  TWorkerTarget target = ConfineWorkerFolder(r->TargetFolder, Context.Folders);
  if (!target.Ok()) {
    out.Error = target.Error;
    return prepared;
  }
  if (std::string why = WorkerFileNameProblem(Trimmed(r->TargetName)); !why.empty()) {
    out.Error = why;
    return prepared;
  }

  TExportSettings exportSettings{std::nullopt, TProfileRef::FromName("GLOBAL", ""), TProfileReader::Worker, {}};
  if (format == "PDF") exportSettings.Format = TConvertFormat::Pdf;
  if (format == "RTF") exportSettings.Format = TConvertFormat::Rtf;
  if (format == "HTM") exportSettings.Format = TConvertFormat::Html;
  TDownloadEvents events;
  events.Status = [&](const std::string& Text) {
    if (Text == "Formatting spool file." || Text.rfind("Converting", 0) == 0) hint("Formatting...");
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
    if (out.Error.empty())
      out.Error = run.Failures.empty() ? std::string("No file was downloaded") : run.Failures.front().Reason;
    return prepared;
  }
  const TExportedFile& file = run.Files.front();
  const std::string downloaded = file.Download.File;

  // The name: the target name with its tokens resolved, and the format as
  // its extension (".prn" when blank). An image file is never converted:
  // asked for as a document, it is filed under the image extension the
  // viewer gives it, not under the document's.
  std::string extension = format.empty() ? std::string("prn") : format;
  if (file.Download.Image && exportSettings.Format) extension = OutputExtension(ofTif).substr(1);
  const std::string name = ResolveFileName(Trimmed(r->TargetName), file.Download.Attr) + "." + extension;
  if (std::string why = WorkerFileNameProblem(name); !why.empty()) {
    std::filesystem::remove(downloaded);
    out.Error = why;
    return prepared;
  }
  target.Path = (std::filesystem::path(target.Folder) / name).string();
  prepared.Downloaded = downloaded;
  prepared.Target = std::move(target);
  prepared.ScriptFlag = r->ScriptFlag;
  prepared.ScriptFile = Trimmed(r->ScriptFile);
  return prepared;
}

void FileMonitorRequest(TPreparedRequest& Prepared, const TWorkerContext& Context) {
  TRequestOutcome& out = Prepared.Outcome;
  if (Prepared.Downloaded.empty()) return;
  const TWorkerTarget& target = Prepared.Target;
  std::string error;
  // Opened before the move, so that what is flushed later is this file
  // whatever its script does with its name. A file that cannot be opened is
  // flushed now.
  TOpenFile placed = Context.FlushLater ? TOpenFile::ForReading(Prepared.Downloaded) : TOpenFile();
  if (!PlaceWorkerFile(Prepared.Downloaded, target, Context.Folders, error, !placed.IsOpen())) {
    std::error_code ec;
    std::filesystem::remove(Prepared.Downloaded, ec);
    out.Error = error;
    return;
  }
  Prepared.Placed = std::move(placed);
  out.File = target.Path;
  out.Done = true;

  const std::string& script = Prepared.ScriptFile;
  if (Prepared.ScriptFlag == "1" && script != "*NONE" && !script.empty()) {
    std::string refusal;
    TRunquillStep step;
    step.Script = ConfineWorkerScript(script, Context.Folders, refusal);
    if (!refusal.empty()) {
      out.ScriptError = "Script not run: " + refusal;
    } else if (!step.Script.empty()) {
      if (Context.Hint) Context.Hint("Launching Runquill...");
      std::string text;
      if (ReadWholeFile(step.Script, text)) step.Markers = ParseRunquillMarkers(text);
      step.Wait = Context.WaitForScript;
      step.Deadline = Context.ScriptDeadline;
      const TRunquillResult ran = RunRunquillScript(step, target.Path);
      switch (ran.Status) {
        case rqConverted: break;
        case rqInputFailed:
        case rqStartFailed: out.ScriptError = "Script not run: " + step.Script + ": " + ran.Message; break;
        case rqCancelled: out.ScriptError = "Script stopped: " + step.Script + ": " + ran.Message; break;
        case rqNoOutput:
        case rqOutputFailed: out.ScriptError = "Script " + step.Script + ": " + ran.Message; break;
      }
    }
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

void TMyThread::Fail(const std::string& Text) {
  AppendMonitorLog(Text);
  emit Notice(QString::fromStdString(Text));
}

void TMyThread::FileRequest(TPreparedRequest& Prepared, const TWorkerContext& Context) {
  FileMonitorRequest(Prepared, Context);
  const TRequestOutcome& outcome = Prepared.Outcome;
  if (!outcome.Done)
    Fail("Request failed: " + outcome.Error + " : " + std::string(TrimBlanks(Prepared.Request.substr(0, 47))));
  if (!outcome.ScriptError.empty()) Fail(outcome.ScriptError);
}

void TMyThread::Execute() {
  TRegistry reg;
  const bool logRequests = ReadRegBool(reg, HKEY_CURRENT_USER, MonitorSettingsKey, "LogRequests", false);
  TWorkerContext context;
  context.BaseFolder = Settings.BaseFolder;
  context.Folders = TWorkerFolders::Read(reg, Settings.BaseFolder);
  context.WaitForScript = ReadRegBool(reg, HKEY_CURRENT_USER, cfgkey::Gth, "WaitForAS", true);
  context.ScriptDeadline = ScriptDeadline;
  context.Hint = [this](const QString& Hint) { emit HintChanged(Hint); };
  context.FlushLater = true;

  TWorkerPrompts prompts(Settings.BaseFolder);
  TOrvadene comms(&prompts);
  comms.ConnectionName = "Pellar32";
  // A stop asked for (the monitor closing) ends any wait on the host at
  // once; the request in hand stays queued for the next run.
  comms.SetCancel([this] { return Terminated(); });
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

  // Each request is downloaded and converted here while the one before it
  // is filed on a helper thread. One request at most is being filed; it
  // stays at the head of the queue until it is filed, and the next request
  // is read behind it. The lock keeps that reading apart from the helper's
  // removal, and keeps the log's lines in the order of the requests: a
  // "Started: " line of the next request waits for the "Done: " line of the
  // one being filed.
  //
  // Filed files are flushed to disk together (one flush of the disk for
  // several files, where each flush holds up the disk for the download
  // beside it); their requests stay in the journal until then.
  TFlushBatch unflushed;
  auto flushFiled = [&] {
    if (unflushed.Size() == 0) return;
    std::string error;
    Queue.ForgetFiled(unflushed.Flush(error));
    if (!error.empty())
      AppendMonitorLog("Worker: filed files could not be flushed to disk (their requests are worked again after a "
                       "restart): " + error);
  };
  std::mutex handOver;
  std::size_t beingFiled = 0;
  std::optional<std::string> startedLater;
  std::future<void> filing;
  std::string request;
  auto next = [&] {
    std::lock_guard<std::mutex> lock(handOver);
    return Queue.At(beingFiled, request);
  };
  while (!Terminated() && next()) {
    if (logRequests) {
      std::lock_guard<std::mutex> lock(handOver);
      if (beingFiled > 0)
        startedLater = request;
      else
        AppendMonitorLog("Started: " + request);
    }
    TPreparedRequest prepared = PrepareMonitorRequest(channel, request, context);
    if (filing.valid()) filing.get();
    if (prepared.Outcome.SessionBroken) {
      // The request stays at the head for the next worker.
      std::error_code ec;
      if (!prepared.Downloaded.empty()) std::filesystem::remove(prepared.Downloaded, ec);
      GiveUp();
      Fail("Download stopped: " + prepared.Outcome.Error);
      break;
    }
    {
      std::lock_guard<std::mutex> lock(handOver);
      ++beingFiled;
    }
    auto file = [&, p = std::make_shared<TPreparedRequest>(std::move(prepared))] {
      FileRequest(*p, context);
      {
        std::lock_guard<std::mutex> lock(handOver);
        if (logRequests) {
          AppendMonitorLog("Done: " + p->Request);
          if (startedLater) AppendMonitorLog("Started: " + *std::exchange(startedLater, std::nullopt));
        }
        // A filed file not on disk yet keeps its request in the journal
        // until it is flushed; a request with nothing to flush leaves the
        // journal with its next write.
        if (p->Placed.IsOpen())
          unflushed.Add(std::move(p->Placed), Queue.RemoveHeadFiled());
        else
          Queue.RemoveHeadLater();
        --beingFiled;
      }
      if (unflushed.Size() >= FlushBatch) flushFiled();
    };
    try {
      filing = std::async(std::launch::async, file);
    } catch (const std::system_error&) {
      file();  // no thread to be had: filed here, before the next request
    }
  }
  if (filing.valid()) filing.get();
  flushFiled();
  if (!Queue.SyncJournal()) AppendMonitorLog("Worker: the request journal could not be written");
  if (!comms.PeerClosed()) SendExit(channel);
  comms.Disconnect();
}
