#pragma once

// Scripts of the scripting product run over saved report files, by the
// viewer after an export and by the monitor's worker after a download.
//
// A script runs only from the one folder the user names for scripts (the
// setting ScriptFolder); with none set, no script runs. A script outside
// that folder, or one that others may change, is refused. The script file
// is started itself, from an argument vector (its "#!" line names the
// interpreter), in its own folder, with no parameters.
//
// A script may name its input and output files in marker lines:
// ":SPLINPUT=name" (the saved file is copied there before the script runs)
// and ":SPLOUTPUT=name" (the file the script writes, which then stands for
// the saved file); the last such line counts. Relative names are taken in
// the script's folder.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

// \Software\HGSD\Vellicor\Shared\Gth, shared by the viewer and the monitor.
inline constexpr const char* kScriptFolderValue = "ScriptFolder";

// The script folder setting (trimmed; empty when unset).
std::string ReadScriptFolder(TRegistry& Reg);

// Why Folder cannot be the script folder: it is, lies inside or holds a
// folder into which the monitor files what the host sends (ReportDir, or
// one of AllowedFolders, the monitor's AllowedFolders list under
// \Software\HGSD\Vellicor\Monitor), so that the host could put a script
// there. Empty when it can, and for an empty Folder (no scripts run).
// Links and ".." are resolved as far as the folders exist; blank and
// relative folders are left out, as the monitor leaves them out.
std::string ScriptFolderOverlap(const std::string& Folder, const std::string& ReportDir,
                                const std::vector<std::string>& AllowedFolders);

struct TRunquillMarkers {
  std::string Input;   // empty: none
  std::string Output;  // empty: none

  bool operator==(const TRunquillMarkers&) const = default;
};

// The marker lines of a script's text (a line ends at LF, CR or CR LF).
TRunquillMarkers ParseRunquillMarkers(std::string_view Text);

// Why Script may not run, naming the folder; empty when it may, with
// Resolved set to its full path. A script that does not exist gives an
// empty reason and an empty Resolved (the step is then skipped).
std::string CheckRunquillScript(const std::string& Script, const std::string& Folder, std::string& Resolved);

struct TRunquillStep {
  std::string Script;  // a script CheckRunquillScript accepted
  TRunquillMarkers Markers;
  std::function<void()> Pump;       // runs while the script runs
  std::function<bool()> Cancelled;  // true stops the script
  // Called once its input file is written, just before the script is
  // started (a caller notes the start then, as late as it can). False: the
  // start could not be noted and the script is not started (rqNotStarted).
  // ProofFd (-1 when the caller leaves it) is an open file that the
  // started process marks as it starts (TLaunchRequest::ProofFd); the
  // caller closes it once RunRunquillScript returns.
  std::function<bool(int& ProofFd)> Starting;
  std::chrono::milliseconds Deadline{-1};
  // False: the script is started and left to run; its output marker is
  // then not looked at.
  bool Wait = true;
  // With Wait: asked while the script runs; true ends the wait and leaves
  // the script running, as without Wait.
  std::function<bool()> StopWaiting;
};

enum TRunquillStatus {
  rqConverted,    // ran; Name is the file that stands for the saved file
  rqNoOutput,     // ran, but the output it names was not written; Name is the saved file
  rqInputFailed,  // the input file could not be written; nothing ran
  rqStartFailed,  // the script could not be started
  rqCancelled,    // stopped by Cancelled or the deadline
  rqOutputFailed, // the output could not be given its own name; Name is the saved file
  rqNotStarted    // Starting refused: nothing ran
};

struct TRunquillResult {
  TRunquillStatus Status = rqConverted;
  std::string Name;
  std::string Message;  // why, for the failures
};

// Runs the step's script once for the saved file. The input file is
// replaced whole (never removed first, never the saved file itself). The
// output is moved to a name of its own beside it (the saved file's name
// with the output's extension, made unique), so that several saved files
// each keep their own result.
TRunquillResult RunRunquillScript(const TRunquillStep& Step, const std::string& SavedFile);
