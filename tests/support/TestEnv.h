#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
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

// The names of the entries of a folder, sorted (none when it cannot be read).
std::vector<std::string> FileNamesIn(const std::filesystem::path& Folder);

// True when an executable of that name is on PATH.
bool HaveTool(const std::string& name);

// Runs a command given as an argument vector (no shell), captures its
// standard output (and standard error when mergeStderr), and returns the
// exit status (-1 when it could not run).
int Run(const std::initializer_list<std::string>& argv, std::string* output = nullptr,
        bool mergeStderr = false);
int RunV(const std::vector<std::string>& argv, std::string* output = nullptr,
         bool mergeStderr = false);

// Runs Body in a child process as an ordinary user: a test process running
// as root has the child drop to the user "nobody" and its group first; any
// other test process already is an ordinary user. Body returns what went
// wrong (empty when all is well); it comes back to the caller in Failures.
// Ran is false, with Why set, when the child could not drop its privileges
// or did not report; the caller then skips with Why.
struct TUnprivilegedRun {
  bool Ran = false;
  std::string Failures;
  std::string Why;
};
TUnprivilegedRun RunUnprivileged(const std::function<std::string()>& Body);

// A settings store folder that other users may enter (the private root of
// the test process is closed to them), made below /tmp with the given mode.
// While it lives HGSD_REGISTRY_DIR points to it; it is removed with
// everything in it at the end.
class TSharedStoreFolder {
 public:
  explicit TSharedStoreFolder(unsigned Mode);
  ~TSharedStoreFolder();
  TSharedStoreFolder(const TSharedStoreFolder&) = delete;
  TSharedStoreFolder& operator=(const TSharedStoreFolder&) = delete;
  const std::filesystem::path& Dir() const { return dir_; }
  // The names of the files in it, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path dir_;
  std::string saved_;
};

// True when the test process runs as root (file modes then do not stop it).
bool RunningAsRoot();

// While it lives, no file of this process grows beyond Bytes (a write past
// that fails with EFBIG instead of raising SIGXFSZ): a full disk for every
// thread of the test, root or not. Lift ends it early.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(unsigned long long Bytes);
  ~TFileSizeLimit() { Lift(); }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  bool Set() const { return set_; }
  void Lift();

 private:
  unsigned long long was_ = 0;
  void (*signal_)(int) = nullptr;
  bool set_ = false;
};

// While it lives, a file system of its own of Bytes bytes (a tmpfs) is
// mounted on the empty folder Path, so that a write past its room fails
// with ENOSPC as on a full disk. Mounting needs the right to (root in most
// places): Mounted() says whether it worked, Why says why not. Grow gives
// it room (the user freed space); the end of its life takes it away again,
// even with files still open in it.
class TSmallFileSystem {
 public:
  TSmallFileSystem(std::filesystem::path Path, unsigned long long Bytes);
  ~TSmallFileSystem();
  TSmallFileSystem(const TSmallFileSystem&) = delete;
  TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  bool Grow(unsigned long long Bytes);

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_;
};

// Makes a named pipe at Path (a fault for code that should read or replace
// only regular files); false when it cannot.
bool MakeFifo(const std::filesystem::path& Path);

// Runs Body under a TFifoWatchdog of Fifo: true when Body never waited on
// the pipe long enough for the watchdog to let it go.
bool EndsWithoutWaitingOn(const std::filesystem::path& Fifo, const std::function<void()>& Body);

// While it lives, an open of the named pipe Path that waits for the other
// end (on any thread, the window's included) is let go after a few seconds,
// so that a test of code that must never open it fails instead of hanging.
// Fired says whether it had to.
class TFifoWatchdog {
 public:
  explicit TFifoWatchdog(std::filesystem::path Path);
  ~TFifoWatchdog();
  TFifoWatchdog(const TFifoWatchdog&) = delete;
  TFifoWatchdog& operator=(const TFifoWatchdog&) = delete;
  bool Fired() const;

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

}  // namespace testenv
