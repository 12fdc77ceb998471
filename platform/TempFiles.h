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

// Removes the private folder now (also done at exit).
void RemovePrivateTempFolder();

// Removes the private folders of this user's runs that ended without
// removing theirs (they were killed): those whose run holds its lock no
// more (a folder without the lock file is left alone). Returns the folders
// removed.
std::vector<std::string> RemoveAbandonedTempFolders();
