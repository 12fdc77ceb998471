#pragma once

// What the monitor's worker asks of others for each request: the naming of
// the target file from the spooled file's attributes, and the script step.
// The worker is given both as functions, so that it uses the same naming
// and script rules as the viewer's export.
//
// WorkerResolveName and WorkerRunScript are the worker's own versions of
// the two, used until the shared ones are in place.

#include <chrono>
#include <functional>
#include <string>

#include "foundation/SplfAttributes.h"

struct TWorkerServices {
  // The file name (one name, no folder) with its tokens replaced.
  std::function<std::string(const std::string& Name, const TSplfAttributes& Attr)> ResolveName;
  // Runs Script (a path ConfineWorkerScript accepted) for SavedFile; empty
  // when it ran, else why not.
  std::function<std::string(const std::string& Script, const std::string& SavedFile)> RunScript;
};

// Name template tokens, found in any case: &N spooled-file name, &U job
// user, &J job name, &R job number, &S spooled-file number, &D user data,
// &M today yyyymmdd, &H now hhmmss, &Y file date yyyymmdd, &T file time
// hhmmss. A name that holds a token comes back in upper case. Each value
// has "/", "\" and control characters replaced by "_", and a value "." or
// ".." becomes "_".
std::string WorkerResolveName(const std::string& Name, const TSplfAttributes& Attr);

// The script's input file (":SPLINPUT=" line, the last one counts;
// relative to the script's folder) gets a copy of SavedFile, replaced
// whole; then the script runs from an argument vector in its own folder
// with no parameters. With Wait, the worker waits for it no longer than
// Deadline (then it is killed).
std::string WorkerRunScript(const std::string& Script, const std::string& SavedFile, bool Wait,
                            std::chrono::milliseconds Deadline);

// The services with the worker's own versions; the script waits when
// WaitForAS is set.
TWorkerServices OwnWorkerServices(bool WaitForScript, std::chrono::milliseconds ScriptDeadline);
