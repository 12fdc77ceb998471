#pragma once

// TAppExec: starts another program with a parameter list and an optional
// working folder, and can wait for it to end. The program is started from
// an argument vector (ExeName, then each of ExeParams as one argument),
// never through a shell, so a parameter with blanks or quotes arrives as it
// is. The working folder is that of the started program only.
//
// Execute returns a result code instead of raising: 0 started (and, with
// Wait, ended), aeChDirFailed when the working folder cannot be entered
// (ErrorMessage: the system's message), aeStartFailed when the program
// could not be started (ErrNo: the error number of the table below,
// ErrorMessage: its text; for a script whose "#!" line names an
// interpreter that is not there, a text that names the interpreter),
// aeCancelled when a waited run was ended by Cancelled or ran past Deadline
// (the program is stopped and collected).

#include <chrono>
#include <functional>
#include <string>
#include <vector>

enum TWindowState { wsNormal, wsMinimized, wsMaximized };

constexpr int aeOk = 0;
constexpr int aeChDirFailed = 1;
constexpr int aeStartFailed = 2;
constexpr int aeCancelled = 3;

class TAppExec {
 public:
  // The program: a path, or a name found by the search along PATH.
  std::string ExeName;
  // The parameters, one per entry.
  std::vector<std::string> ExeParams;
  // Enter ExePath (when not empty) before the start.
  bool ChangeDir = true;
  // Wait until the started program ends.
  bool Wait = false;
  // The last error number; -1 before any start, 0 after a waited run.
  int ErrNo = -1;
  // With Wait: runs between polls while the program runs (for example to
  // let a window process its events).
  std::function<void()> Pump;
  // With Wait: asked between polls; true stops the program.
  std::function<bool()> Cancelled;
  // With Wait: the longest run; negative: no limit.
  std::chrono::milliseconds Deadline{-1};
  // With Wait: asked between polls; true ends the wait and leaves the
  // program running, as a start without Wait does (ExitCode stays -1).
  std::function<bool()> StopWaiting;
  // An open file that proves the start (TLaunchRequest::ProofFd); -1: none.
  // Execute closes it (and sets -1) as soon as the program has started or
  // failed to, so that the caller's lock on it ends with the start.
  int ProofFd = -1;
  // The exit status of the last waited run (128 + the signal number when a
  // signal ended it); -1 when the last run was not waited for.
  int ExitCode = -1;

  // Folder to start the program in. A trailing "/" is dropped, except from
  // "/" itself.
  void SetExePath(const std::string& Path);
  const std::string& ExePath() const { return exePath_; }

  // The first window state asked of the started program; ShowCommand is
  // 1, 2 or 3 (normal, minimised, maximised). Programs on this desktop
  // choose their own first window state, so it is kept for the callers
  // but does not reach the program.
  void SetWindowState(TWindowState State);
  TWindowState WindowState() const { return windowState_; }
  int ShowCommand() const { return showCommand_; }

  int Execute();

  // The text for ErrNo.
  std::string GetErrorText() const;
  // Why the last Execute failed (empty after a success).
  const std::string& ErrorMessage() const { return message_; }

  // The error number kept in ErrNo for an errno of a failed start.
  static int ErrNoFromErrno(int Errno);

 private:
  std::string exePath_;
  TWindowState windowState_ = wsNormal;
  int showCommand_ = 1;
  std::string message_;
};
