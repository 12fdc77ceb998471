#pragma once

// Temporary files of one program run: all inside a private folder (mode
// 0700) created on first use below $TMPDIR (or /tmp) and removed with
// everything in it when the program exits normally.

#include <string>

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
