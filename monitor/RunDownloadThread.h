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
// A request that cannot be worked (no file, a refused folder, name or
// script, a failed conversion or move) leaves the queue and the worker goes
// on; only a conversation that is out of step ends the worker with the
// request left in the queue, for the next worker.
//
// While one request is filed (its file moved into its folder, its script
// run, its "Done: " line written and the request removed from the queue) on
// a helper thread, the worker already downloads the next one, so that
// waiting for the disk does not hold up the host. Requests are filed and
// leave the queue one at a time, oldest first. The filed files are flushed
// to disk together, every FlushBatch requests and when the worker ends;
// until its file is on disk a filed request stays in the queue's journal,
// so a crash works it again and never loses it. The log keeps its order: a
// request's "Started: " line follows the "Done: " line of the one before.

#include <chrono>
#include <optional>
#include <string>

#include "monitor/DownloadWorker.h"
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
};

struct TRequestOutcome {
  bool Done = false;           // filed (and its script run)
  bool SessionBroken = false;  // the conversation is out of step
  std::string File;            // where the file went
  std::string Error;           // why not
  std::string ScriptError;     // the file was filed; what went wrong with its script
};

// A request worked in two steps: PrepareMonitorRequest checks its folder
// and name, downloads and converts its file on a signed-on conversation and
// names it; FileMonitorRequest puts the file in its folder (flushed to disk
// first, unless the context's FlushLater leaves that to the caller) and runs
// its script. Outcome holds what went wrong in either.
struct TPreparedRequest {
  std::string Request;
  TRequestOutcome Outcome;
  std::string Downloaded;  // the converted file; empty when there is nothing to file
  TWorkerTarget Target;    // its folder and full path
  std::string ScriptFlag;
  std::string ScriptFile;  // trimmed
  TOpenFile Placed;        // with FlushLater: the filed file, not yet flushed
};
TPreparedRequest PrepareMonitorRequest(THostChannel& Channel, const std::string& Request,
                                       const TWorkerContext& Context);
void FileMonitorRequest(TPreparedRequest& Prepared, const TWorkerContext& Context);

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
  // (and so are worked again after a crash).
  static inline std::size_t FlushBatch = 8;

 protected:
  void Execute() override;

 private:
  void AppendMonitorLog(const std::string& Text);
  void Fail(const std::string& Text);
  // Files a prepared request and tells what went wrong; runs on the helper
  // thread.
  void FileRequest(TPreparedRequest& Prepared, const TWorkerContext& Context);
};
