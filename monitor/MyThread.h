#pragma once

// TMyThread: the monitor's download worker. It signs on to the host's file
// server program on a connection of its own ("Pellar32") with the session's
// logon, checks that the user may run the monitor (RTVSECURTY), and works
// the queue oldest first: for each request the spooled file is downloaded,
// formatted, converted with the global writer profile when the request asks
// for PDF, RTF or HTML, named and put in its folder, handed to its script
// when it names one, and logged; then it leaves the queue. It never asks the
// user anything: what goes wrong is written to the monitor's log and told
// to the session as a notice.
//
// A request that cannot be worked for a reason the user can mend here (no
// space, no permission, a folder missing, or a folder the settings refuse;
// the download, its report text or its document could not be written
// here) stays in the queue's journal as failed, to be worked again when
// the user asks for it ("Retry failed requests") or at the next start; one
// that can never be worked (a format or name the rules refuse, a folder or
// name longer than the file system holds, a file the host does not have)
// leaves the queue; either way the worker goes on, and the log and the
// notice say why. A conversation that is out of step ends the worker: a
// download that could not be written here leaves it that way too, and its
// request is kept as failed while the next worker takes the queue at once;
// otherwise the request stays at the head for the next worker, a while
// later, until its download has broken the conversation kMostAttempts
// times: it is then kept as failed with its reason, and the queue goes on.
//
// While a request is filed (its file converted and moved into its folder,
// its script run, its "Done: " line written and the request removed from
// the queue) on a helper thread, the worker already downloads the next
// one, so that converting, waiting for the disk or for a script does not
// hold up the host: with
// nothing queued it waits for the next request as long as a request is
// being filed, and ends only once none is and none is queued. Files are
// moved into their folders one at a time, oldest first, each as soon as it
// is downloaded, also while the script of a request before it runs;
// scripts run, and requests leave the queue, one at a time, oldest first;
// a file whose target an earlier request still holds waits until that one
// has left. Each request is done exactly once across crashes: the journal
// says where its file is going before it is moved, so that a restart finds
// a file already in place; the filed files are flushed to disk together,
// every FlushBatch requests, when a script is to run on one and when the
// worker ends, and only then does the journal say their requests are done;
// a script runs only once its file is on disk and the journal names the
// proof file that its start marks (a restart starts it only when that file
// says it never started). The log keeps its order: a request's "Started: " line follows
// the "Done: " line of the one before.

#include <chrono>
#include <optional>
#include <string>

#include "export/SplfConvert.h"
#include "monitor/DownloadWorker.h"
#include "monitor/PendingRequestMap.h"
#include "monitor/WorkerPaths.h"
#include "platform/FlushBatch.h"

class THostChannel;

inline constexpr const char* kWorkerServerProgram = "VL_FSRV";

// The fields of a request, by position (blanks kept).
struct TWorkerRequest {
  std::string Job;           // 1-26: name, user, number
  std::string SplfName;      // 27-36
  std::string FileNumber;    // 37-42
  std::string TextFormat;    // 43-47
  std::string TargetName;    // 48-79
  std::string OutputFormat;  // 80-82
  std::string TargetFolder;  // 83-338
  std::string ScriptFlag;    // 339
  std::string ScriptFile;    // 340-595

  // False when Text is shorter than a request.
  static std::optional<TWorkerRequest> Parse(const std::string& Text);
  // The SplfKey: name, number ("*ONLY" 000001, "*LAST" -00001), job.
  std::string SplfKey() const;
  // 1 for "*PRT", else 0.
  int ReportFormat() const;
};

// What the worker needs for one request besides the conversation.
struct TWorkerContext {
  std::string BaseFolder;
  TWorkerFolders Folders;
  // The script step: whether the worker waits for the script, and for how
  // long at most.
  bool WaitForScript = true;
  std::chrono::milliseconds ScriptDeadline{-1};
  // On: the filed file is not flushed to disk when it is moved into its
  // folder but kept open in TPreparedRequest::Placed, for the caller to
  // flush (with others) before its request leaves the journal.
  bool FlushLater = false;
  std::function<void(const QString& Hint)> Hint;
  // True once the worker is stopped at once: a script is then left running
  // instead of waited for, a copy into place is abandoned.
  std::function<bool()> StoppedNow;
};

struct TRequestOutcome {
  bool Done = false;           // filed (and its script run)
  bool SessionBroken = false;  // the conversation is out of step
  bool Mendable = false;       // failed for a reason the user can mend: kept for a retry
  std::string File;            // where the file went
  std::string Error;           // why not
  std::string ScriptError;     // the file was filed; what went wrong with its script
};

// A request worked in steps: PrepareMonitorRequest checks its folder and
// name, downloads its file on a signed-on conversation and names it;
// ConvertMonitorFile converts it into the document the request asks for
// (PDF, RTF or HTML; on any thread, so that the next download need not
// wait for it); PlaceMonitorFile puts the file in its folder (flushed to
// disk first, unless the context's FlushLater leaves that to the caller;
// a move to another file system copies into Partial's file);
// RunMonitorScript runs its script (Starting notes its start, as
// RunRunquillScript's step does). Outcome holds what went wrong.
//
// Host text in names (the request's folder, name and script, the values of
// the name's tokens) is Windows-1252 and becomes UTF-8 here.
struct TPreparedRequest {
  std::uint64_t Ticket = 0;  // the queue's name for it
  std::string Request;
  TRequestOutcome Outcome;
  std::string Downloaded;  // the downloaded file; empty when there is nothing to file
  TWorkerTarget Target;    // its folder and full path
  std::string ScriptFlag;
  std::string ScriptFile;  // trimmed, UTF-8
  // Set while Downloaded is still to be converted: the document's writer
  // and the conversion of the download (ConvertMonitorFile).
  std::optional<TConvertFormat> ConvertTo;
  TConversion Conversion;
  // Filed before the program ended: only its script is left to run
  // (Target.Path is the filed file).
  bool Resumed = false;
  TOpenFile Placed;  // with FlushLater: the filed file, not yet flushed
  // Whether a script is to run on the filed file.
  bool ScriptToRun() const;
};
TPreparedRequest PrepareMonitorRequest(THostChannel& Channel, const TPendingRequestMap::TEntry& Entry,
                                       const TWorkerContext& Context);
// True when the file is the document now (or none was asked for); false
// with Outcome telling why not (Mendable for a reason of this computer),
// the download removed.
bool ConvertMonitorFile(TPreparedRequest& Prepared);
bool PlaceMonitorFile(TPreparedRequest& Prepared, const TWorkerContext& Context, const TPartialFile& Partial = {});
void RunMonitorScript(TPreparedRequest& Prepared, const TWorkerContext& Context,
                      const std::function<bool(int& ProofFd)>& Starting = {});

class TMyThread : public TDownloadWorker {
  Q_OBJECT

 public:
  TMyThread(TPendingRequestMap& Queue, const TWorkerSettings& Settings);
  ~TMyThread() override;

  // The factory the monitor gives its session.
  static TWorkerFactory Factory();
  // How long a script may run when the worker waits for it.
  static inline std::chrono::milliseconds ScriptDeadline{std::chrono::minutes(10)};
  // How many filed requests at most wait for their files' flush to disk
  // before the journal says they are done.
  static inline std::size_t FlushBatch = 8;
  // How many times a request's download may break the conversation before
  // the request is kept as failed.
  static constexpr std::size_t kMostAttempts = 3;

 protected:
  void Execute() override;

 private:
  void AppendMonitorLog(const std::string& Text);
  void Fail(const std::string& Text, const std::string& Request = {});
  // Tells why a request failed, and keeps it in the journal for a retry or
  // lets it go.
  void RequestFailed(const TPreparedRequest& Prepared);
};
