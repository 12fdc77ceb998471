#pragma once

// Replacing a file whole: the new content is written to a new file in the
// target's folder and renamed over the target, so that a reader sees either
// the old file or the new one, never a part, and a failure leaves the old
// file as it was.

#include <string>

// Writes `bytes` to `path` as above. Returns true when the file was replaced.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

// Moves the finished file `source` to `target`, replacing `target` whole.
// When both lie on one file system this is one rename; otherwise `source` is
// copied into a new file beside `target`, which is then renamed over it, and
// `source` is removed. On failure `target` is left as it was and `source`
// stays where it is. Returns true when `target` was replaced.
bool MoveFileOver(const std::string& source, const std::string& target);

// The folder part of a path with its trailing slash ("./" when the path has
// no folder).
std::string FolderOf(const std::string& path);
