#include "monitor/RunDownloadThread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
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
#include "monitor/RequestSteps.h"
#include "platform/WholeFile.h"
#include "export/ExportNames.h"
#include "export/SplfConvert.h"

namespace {

// How many requests at most are downloaded ahead of the oldest one being
// filed (while its script runs, say).
constexpr std::size_t kFiledAhead = 8;
// How soon a worker waiting for the next request sees a stop request.
constexpr std::chrono::seconds kStopLook{1};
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

  TExportSettings exportSettings{WriterOfRequestWord(format), TProfileRef::FromName("GLOBAL", ""),
                                 TProfileReader::Worker, {}};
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
  if (file.Download.Image && exportSettings.Format) extension = OutputExtension(ofTif).substr(1);
  const std::string name = HostText(ResolveFileName(Trimmed(r->TargetName), file.Download.Attr)) + "." + extension;
  if (std::string why = WorkerFileNameProblem(name); !why.empty()) {
    std::filesystem::remove(downloaded);
    out.Error = why;
    return prepared;
  }
  target.Path = (std::filesystem::path(target.Folder) / name).string();
  prepared.Downloaded = downloaded;
  prepared.Target = std::move(target);
  return prepared;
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

void RunMonitorScript(TPreparedRequest& Prepared, const TWorkerContext& Context, const std::function<void()>& Starting) {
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
  const TRunquillResult ran = RunRunquillScript(step, Prepared.Target.Path);
  switch (ran.Status) {
    case rqConverted: break;
    case rqInputFailed:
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
  context.WaitForScript = ReadRegBool(reg, HKEY_CURRENT_USER, cfgkey::Gth, "WaitForAS", true);
  context.ScriptDeadline = ScriptDeadline;
  context.Hint = [this](const QString& Hint) { emit HintChanged(Hint); };
  context.FlushLater = true;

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

  // Each request is downloaded and converted here while the ones before it
  // are filed, each on a helper thread of its own, in two stages:
  //  - placing: its file is moved into its folder (and flushed to disk when
  //    a script is to run on it). One request is placed at a time, oldest
  //    first: the worker hands the next one over once the one before is in
  //    place. A file whose target a request before it still holds (its
  //    script may yet read it) waits until that request has left the queue.
  //  - leaving: its script is run, its "Done: " line written and it leaves
  //    the queue, one request at a time, oldest first: each waits for its
  //    turn. So a script holds up the scripts and the leaving of the
  //    requests after it, not their downloads and placing.
  // A request being filed stays at the head of the queue until it leaves,
  // and the next request is read behind those. One lock orders the threads:
  // the worker's reading of the next request against a helper's removal of
  // its own (so that none is skipped or read twice), the turns, and the
  // log's lines: the "Started: " line of a request read while others are
  // being filed waits for the "Done: " line of the one before it.
  //
  // Filed files are flushed to disk together (one flush of the disk for
  // several files, where each flush holds up the disk for the download
  // beside it); the journal says their requests are done only then. A file
  // joins the batch as its request leaves the queue, and a full batch is
  // taken out then, so that a batch holds the files of requests in turn;
  // batches are flushed one at a time.
  struct TBatch {
    TFlushBatch Files;
    std::vector<std::pair<std::uint64_t, std::string>> Requests;  // tickets and requests, oldest first
  };
  std::mutex batchLock, flushing;
  TBatch unflushed;
  auto takeBatch = [&] {
    std::lock_guard<std::mutex> lock(batchLock);
    return std::exchange(unflushed, TBatch());
  };
  // Flushes Batch and Own, the file of a request whose script is to run
  // (Ticket and Request name it). A file that could not be flushed keeps
  // its request as failed, for a retry; Own's request is left to the
  // caller (false when its file could not be flushed).
  auto flushFiled = [&](TBatch Batch, TOpenFile Own = {}, std::uint64_t Ticket = 0, const std::string& Request = {}) {
    if (Own.IsOpen()) {
      Batch.Files.Add(std::move(Own), Ticket);
      Batch.Requests.emplace_back(Ticket, Request);
    }
    if (Batch.Files.Size() == 0) return true;
    std::lock_guard<std::mutex> one(flushing);
    std::string error;
    const std::vector<std::uint64_t> onDisk = Batch.Files.Flush(error);
    Queue.Filed(onDisk);
    bool flushed = true;
    for (const auto& [ticket, request] : Batch.Requests) {
      if (std::find(onDisk.begin(), onDisk.end(), ticket) != onDisk.end()) {
        // A request with a script is done once its script has run.
        if (ticket != Ticket) RequestStep("journal written", request);
      } else if (ticket == Ticket) {
        flushed = false;
      } else {
        Queue.Failed(ticket, "the filed file could not be flushed to disk: " + error);
      }
    }
    if (!error.empty())
      Fail("Worker: filed files could not be flushed to disk (\"Retry failed requests\" works their requests "
           "again): " + error);
    return flushed;
  };

  std::mutex handOver;
  // Told when a request was placed or left the queue, and when one joins
  // the queue.
  std::condition_variable handedOver;
  std::size_t beingFiled = 0;         // handed to a helper and still in the queue
  std::size_t handed = 0, left = 0;   // requests handed over, and those of them that left the queue
  bool placing = false;               // a helper is placing its request's file
  bool scriptRunning = false;         // a helper runs its request's script
  std::vector<std::pair<std::size_t, std::string>> targets;  // of those being filed: turn, target
  std::deque<std::string> startedLater;                     // "Started: " lines held back, in order
  std::deque<std::future<void>> filings;
  TPendingRequestMap::TEntry entry;
  // A request that joins the queue while the worker waits for the next one
  // wakes it. The lock is taken first so that the call cannot fall between
  // the worker's look at the queue and its wait.
  Queue.SetAppendListener([&] {
    { std::lock_guard<std::mutex> lock(handOver); }
    handedOver.notify_all();
  });
  struct TListening {
    TPendingRequestMap& Queue;
    ~TListening() { Queue.SetAppendListener({}); }
  } listening{Queue};

  // The next request to download, read behind those being filed. With
  // nothing queued the worker ends, unless a request is still being filed:
  // it then waits until one joins the queue or the last one has left.
  auto next = [&] {
    std::unique_lock<std::mutex> lock(handOver);
    bool waited = false;
    for (;;) {
      if (Terminated()) return false;
      if (beingFiled < kFiledAhead && Queue.At(beingFiled, entry)) return true;
      if (beingFiled == 0) return false;
      // The icon's hint tells what holds the worker up, not its own last
      // step.
      if (!std::exchange(waited, true) && scriptRunning) emit HintChanged(kScriptHint);
      // Woken by the queue or a helper; a stop asked for meanwhile tells
      // nothing, and is seen at the latest after kStopLook.
      handedOver.wait_for(lock, kStopLook);
    }
  };
  auto waitForFilings = [&] {
    for (std::future<void>& f : filings) f.get();
    filings.clear();
  };
  while (next()) {
    if (logRequests) {
      std::lock_guard<std::mutex> lock(handOver);
      if (beingFiled > 0)
        startedLater.push_back(entry.Request);
      else
        AppendMonitorLog("Started: " + entry.Request);
    }
    TPreparedRequest prepared = PrepareMonitorRequest(channel, entry, context);
    if (prepared.Outcome.SessionBroken) {
      // The conversation is out of step and ends; what is being filed is
      // filed first, so that the log tells it in order.
      waitForFilings();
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
    std::size_t turn = 0;
    {
      // One file is placed at a time: the one before is in place first
      // (moved, and flushed when a script is to run on it).
      std::unique_lock<std::mutex> lock(handOver);
      handedOver.wait(lock, [&] { return !placing; });
      ++beingFiled;
      placing = true;
      turn = handed++;
      if (!prepared.Target.Path.empty()) targets.emplace_back(turn, prepared.Target.Path);
    }
    // Runs on the helper thread: the request's steps after its download,
    // each told to the queue in turn.
    auto file = [&, turn, p = std::make_shared<TPreparedRequest>(std::move(prepared))] {
      // The file is in place: the worker may hand over the next one.
      auto placed = [&] {
        {
          std::lock_guard<std::mutex> lock(handOver);
          placing = false;
        }
        handedOver.notify_all();
      };
      // Every request handed over before this one has left the queue. The
      // waits below end as the steps of the requests before end (a script
      // has its deadline).
      auto myTurn = [&] { return left == turn; };
      // The request leaves the queue (Leave tells the queue how) in its
      // turn, under the lock that the worker's reading of the next request
      // takes, so that none is skipped or read twice; its log lines go with
      // it.
      auto leaveQueue = [&](bool Filed, const std::function<void()>& Leave) {
        {
          std::unique_lock<std::mutex> lock(handOver);
          handedOver.wait(lock, myTurn);
          Leave();
          if (logRequests) {
            if (Filed) AppendMonitorLog("Done: " + p->Request);
            if (!startedLater.empty()) {
              AppendMonitorLog("Started: " + startedLater.front());
              startedLater.pop_front();
            }
          }
          --beingFiled;
          ++left;
          scriptRunning = false;
          std::erase_if(targets, [&](const auto& t) { return t.first == turn; });
        }
        handedOver.notify_all();
      };
      if (!p->Resumed) {
        if (!p->Downloaded.empty()) {
          std::unique_lock<std::mutex> lock(handOver);
          handedOver.wait(lock, [&] {
            return std::none_of(targets.begin(), targets.end(),
                                [&](const auto& t) { return t.first < turn && t.second == p->Target.Path; });
          });
        }
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        const bool digest = !p->Downloaded.empty() && TPendingRequestMap::FileDigest(p->Downloaded, size, crc);
        if (digest) Queue.Placing(p->Ticket, p->Target.Path, size, crc, p->ScriptToRun());
        // A move to another file system copies into a new file beside the
        // target, whose name the journal holds before it is made, so that
        // a restart removes that file, and only it, should the copy not
        // finish.
        TPartialFile partial;
        if (digest) {
          partial.Name = NewPartialName(p->Target.Path);
          partial.Announce = [&, ticket = p->Ticket, name = partial.Name] {
            if (!Queue.PartialFile(ticket, name)) return false;
            RequestStep("copying", p->Request);
            return true;
          };
        }
        if (!digest || !PlaceMonitorFile(*p, context, partial)) {
          if (!p->Downloaded.empty() && !digest) {
            std::error_code ec;
            std::filesystem::remove(p->Downloaded, ec);
            p->Outcome.Error = "The downloaded file could not be read: " + p->Downloaded;
            p->Outcome.Mendable = true;
          }
          placed();
          leaveQueue(false, [&] { RequestFailed(*p); });
          return;
        }
        RequestStep("filed", p->Request);
        emit RequestFiled(QString::fromStdString(p->Request));
        // A filed file not on disk yet keeps its request in the journal
        // until it is flushed; one flushed as it was moved (it could not be
        // kept open) is on disk already.
        const bool onDisk = !p->Placed.IsOpen();
        if (!p->ScriptToRun()) {
          placed();
          // It joins the files flushed together as it leaves the queue (a
          // flush tells the journal that its request is done, which must
          // not take it out of the queue before its turn).
          std::optional<TBatch> full;
          leaveQueue(true, [&] {
            Queue.Placed(p->Ticket);
            if (onDisk) return;
            std::lock_guard<std::mutex> lock(batchLock);
            unflushed.Files.Add(std::move(p->Placed), p->Ticket);
            unflushed.Requests.emplace_back(p->Ticket, p->Request);
            if (unflushed.Files.Size() >= FlushBatch) full = std::exchange(unflushed, TBatch());
          });
          if (onDisk) {
            Queue.Filed({p->Ticket});
            RequestStep("journal written", p->Request);
          } else if (full) {
            flushFiled(std::move(*full));
          }
          return;
        }
        // A script runs only on a file on disk.
        bool flushed = true;
        if (onDisk)
          Queue.Filed({p->Ticket});
        else
          flushed = flushFiled(takeBatch(), std::move(p->Placed), p->Ticket, p->Request);
        placed();
        if (!flushed) {
          p->Outcome.Error = "the filed file could not be flushed to disk";
          p->Outcome.Mendable = true;
          leaveQueue(false, [&] { RequestFailed(*p); });
          return;
        }
      } else {
        placed();
      }
      // Scripts run one at a time, in the order of their requests. The
      // request stays at the head of the queue while its script runs, so
      // that the next one's "Started: " line follows its "Done: " line.
      {
        std::unique_lock<std::mutex> lock(handOver);
        handedOver.wait(lock, myTurn);
        scriptRunning = p->ScriptToRun();
      }
      // The start is noted just before the script starts, once nothing is
      // left between the two but the launch.
      RunMonitorScript(*p, context, [&] {
        RequestStep("script starting", p->Request);
        Queue.ScriptStarting(p->Ticket);
      });
      RequestStep("script run", p->Request);
      if (!p->Outcome.ScriptError.empty()) Fail(p->Outcome.ScriptError, p->Request);
      leaveQueue(true, [&] { Queue.Done(p->Ticket); });
      RequestStep("journal written", p->Request);
    };
    // Helpers done by now are let go.
    while (!filings.empty() && filings.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      filings.front().get();
      filings.pop_front();
    }
    try {
      filings.push_back(std::async(std::launch::async, file));
    } catch (const std::system_error&) {
      file();  // no thread to be had: filed here, before the next request
    }
  }
  waitForFilings();
  flushFiled(takeBatch());
  if (!Queue.SyncJournal()) AppendMonitorLog("Worker: the request journal could not be written");
  if (!comms.PeerClosed()) SendExit(channel);
  comms.Disconnect();
}
