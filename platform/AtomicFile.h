#pragma once

// Replacing a file atomically: the new content goes into a temporary file
// in the same folder, is flushed to disk, and is then renamed over the
// target, so that readers see the old file or the whole new one.

#include <string>
#include <string_view>
#include <vector>

// Writes the parts one after another as the new content of `path`. false
// when the temporary file cannot be created or written or the rename fails
// (the target is then unchanged and no temporary file is left).
bool WriteFileAtomically(const std::string& path, const std::vector<std::string_view>& parts);
