#pragma once

// Temporary files of one program run: all inside a private folder (mode
// 0700) created on first use below $TMPDIR (or /tmp) and removed with
// everything in it when the program exits normally. The run holds a lock on
// a file in it (".run") while it lives, so that a folder left behind by a
// run that was killed can be told from one in use.

#include <string>
#include <vector>

// The private folder of this run, with a trailing slash; empty when it
// cannot be created.
std::string PrivateTempFolder();

// Creates a new empty file (mode 0600) whose name starts with `prefix` in
// `folder` (the private folder when empty) and returns its path; empty on
// failure. The name is unique; the file is not removed automatically unless
// it lies in the private folder.
std::string MakeTempFile(const std::string& prefix, const std::string& folder = std::string(),
                         const std::string& suffix = std::string());

// The descriptor of the run's lock on its private folder; -1 while no
// folder was made. A program started keeping it (TLaunchRequest::KeepFd),
// such as a mail program that may read a file of the folder, holds the lock
// with the run and after it: the folder is then removed by no one until
// that program, and every program that kept the lock from it, has ended.
int PrivateTempFolderLock();

// Ends the run's hold on its private folder and removes the folder, unless
// a program started keeping the lock still holds it: then the folder stays
// for RemoveAbandonedTempFolders of a later start. True when it is gone.
// Done at exit.
bool RemovePrivateTempFolder();

// Removes the private folders of this user's runs that ended without
// removing theirs (they were killed, or left files to a program still
// running): those whose lock no one holds any more (a folder without the
// lock file is left alone). Returns the folders removed.
std::vector<std::string> RemoveAbandonedTempFolders();
