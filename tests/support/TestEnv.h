#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace testenv {

// Creates a private temporary root for this test process and points HOME,
// the XDG folders, TMPDIR and HGSD_REGISTRY_DIR into it. Called by the test
// mains before any test runs; safe to call more than once.
void Init();

// Removes the temporary root (called at exit by the test mains).
void Cleanup();

// The private root of this process (Init must have run).
const std::filesystem::path& Root();

// A new, empty folder below the root for one test's files.
std::filesystem::path MakeDir(const std::string& name);

// Empties the settings store folder so that a test starts from no settings.
void ResetRegistry();

// The source tree and the build tree of this test binary.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

// Path of a file below tests/fixtures in the source tree.
std::filesystem::path Fixture(const std::string& relative);

// Writes bytes to a file, creating parent folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// True when an executable of that name is on PATH.
bool HaveTool(const std::string& name);

// Runs a command given as an argument vector (no shell), captures its
// standard output (and standard error when mergeStderr), and returns the
// exit status (-1 when it could not run).
int Run(const std::initializer_list<std::string>& argv, std::string* output = nullptr,
        bool mergeStderr = false);
int RunV(const std::vector<std::string>& argv, std::string* output = nullptr,
         bool mergeStderr = false);

}  // namespace testenv
