#pragma once

// Reading a whole file into memory.

#include <string>

// Reads the regular file `path` whole into `bytes`; false when it cannot be
// read (missing, a folder or other non-regular file, no rights, a read
// error), with `bytes` then empty.
bool ReadWholeFile(const std::string& path, std::string& bytes);
