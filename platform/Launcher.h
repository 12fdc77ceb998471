#pragma once

// Starting other programs. A program is started from an argument vector:
// never through a shell and never from a joined command line, so an
// argument with blanks, quotes or shell characters reaches the program as
// one argument, unchanged. The working folder is changed in the started
// program only; the caller's own folder never changes.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct TLaunchRequest {
  // A path (absolute, or relative to WorkDir when WorkDir is set, else to
  // the caller's folder), or a bare name searched on PATH.
  std::string Program;
  // The arguments after the program name, one entry each.
  std::vector<std::string> Args;
  // Folder the program starts in; empty: the caller's folder.
  std::string WorkDir;
  // An open file (-1: none) that proves the start to a later reader: the
  // started program's process writes one byte to it and flushes it to disk
  // just before the program image replaces it, and empties it again (also
  // flushed) when that fails. The caller keeps it open with O_CLOEXEC: the
  // process holds it until its image is replaced, or until it ends, so that
  // a lock the caller took on it (flock) is held as long as either of them
  // has it.
  int ProofFd = -1;
  // An open file (-1: none) that the started program keeps open under the
  // same number, and every program it starts in turn unless one closes it:
  // a lock (flock) on it is held as long as any of them has it, also after
  // the caller has ended.
  int KeepFd = -1;
};

// Starts the program and returns 0, or the errno of the failed start (the
// program was not found or could not be run, the folder could not be
// entered, no process could be made). The program inherits the caller's
// environment and its standard input, output and error, but no other open
// file (KeepFd apart).
//
// With `pid` the started program is the caller's child: the caller must
// collect it with WaitForExit. Without `pid` it is started detached: it
// runs on its own and leaves nothing behind for the caller to collect.
int LaunchProgram(const TLaunchRequest& request, pid_t* pid = nullptr);

// The result of WaitForExit.
enum class TWaitResult { Ended, TimedOut, Failed };

// Waits for a child started by LaunchProgram with `pid`. `exitCode` gets
// the program's exit status, or 128 + the signal number when a signal
// ended it. A negative timeout waits until the program ends. `pump`, when
// given, runs between polls (every `pollInterval`), for example to let a
// window process its events; without pump and timeout the wait blocks.
TWaitResult WaitForExit(pid_t pid, int* exitCode, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1),
                        const std::function<void()>& pump = {},
                        std::chrono::milliseconds pollInterval = std::chrono::milliseconds(20));

// Ends a child started by LaunchProgram with `pid` that is still running:
// it is asked to end (SIGTERM), is killed when it has not ended after
// `grace`, and is collected.
void StopChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

// The program path LaunchProgram would run for `program` (a bare name is
// searched on PATH); empty with `error` set to the errno when there is none.
std::string ResolveProgram(const std::string& program, int* error = nullptr);

// Whether LaunchProgram could start `program` as it is now: 0, or the errno
// of why not (ENOENT: no such file, or no such name on PATH; EACCES: a
// folder, or a file that may not be run).
int ProgramProblem(const std::string& program);
