/*
 * Sets up the test process's private environment and offers helpers for running programs and for
 * making conditions such as a full disk or a stuck named pipe. Init makes one temporary root and
 * points HOME, the XDG folders, TMPDIR and the settings store into it. MakeDir and ResetRegistry
 * build on that root, so Init must come first. Commands run through fork and exec with their
 * output read from a pipe, and RunUnprivileged uses such a pipe to send back a status byte
 * followed by Body's failures. The classes set their condition in the constructor and undo it in
 * the destructor.
 */
#include "tests/support/TestEnv.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace testenv {
namespace {
// Empty until Init and again after Cleanup; that emptiness is what lets both calls be repeated
// harmlessly.
fs::path g_root;

// Reads a child's pipe to its end, then reaps the child.
std::string ReadUntilExit(int fd, pid_t pid, int& status) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  ::waitpid(pid, &status, 0);
  return out;
}

void SetEnv(const char* name, const fs::path& value) {
  // Creates the folder before exporting it, so every variable names an existing directory.
  fs::create_directories(value);
  ::setenv(name, value.c_str(), 1);
}
}  // namespace

void Init() {
  if (!g_root.empty()) return;
  std::string base = fs::temp_directory_path() / "hgsd-test-XXXXXX";
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  // mkdtemp replaces the six X's in place, hence the writable copy; on failure the process exits
  // with status 2 before any variable has been changed.
  if (!::mkdtemp(buf.data())) {
    perror("mkdtemp");
    ::exit(2);
  }
  g_root = buf.data();
  SetEnv("HOME", g_root / "home");
  SetEnv("XDG_CONFIG_HOME", g_root / "home/.config");
  SetEnv("XDG_STATE_HOME", g_root / "home/.local/state");
  SetEnv("XDG_DATA_HOME", g_root / "home/.local/share");
  SetEnv("XDG_CACHE_HOME", g_root / "home/.cache");
  SetEnv("XDG_RUNTIME_DIR", g_root / "runtime");
  // Replaces the mode with owner-only rights (0700), as the XDG runtime folder requires.
  fs::permissions(g_root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  SetEnv("TMPDIR", g_root / "tmp");
  SetEnv("HGSD_REGISTRY_DIR", g_root / "registry");
}

void Cleanup() {
  if (g_root.empty()) return;
  // Any value of HGSD_KEEP_TEST_FILES, even an empty one, keeps the files; the root is forgotten
  // either way, so a later Init makes a new one.
  if (!::getenv("HGSD_KEEP_TEST_FILES")) {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
  g_root.clear();
}

const fs::path& Root() { return g_root; }

fs::path MakeDir(const std::string& name) {
  // Removing first means a name used twice in one process still starts empty; the error code
  // swallows a missing folder.
  fs::path dir = g_root / "work" / name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

void ResetRegistry() {
  fs::path dir = g_root / "registry";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
}

// Both paths are fixed at compile time by the HGSD_SOURCE_DIR and HGSD_BINARY_DIR definitions.
fs::path SourceDir() { return fs::path(HGSD_SOURCE_DIR); }
fs::path BinaryDir() { return fs::path(HGSD_BINARY_DIR); }

fs::path Fixture(const std::string& relative) {
  return SourceDir() / "tests/fixtures" / relative;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool HaveTool(const std::string& name) {
  const char* path = ::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    // Empty PATH entries are skipped rather than taken as the current folder.
    if (dir.empty()) continue;
    if (::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The child's standard output, and its standard error when merged, go into the pipe; otherwise
// standard error goes to /dev/null. A failed exec makes the child exit with 127, which comes back
// as that status. -1 means an empty argv, no pipe, no fork, or a child ended by a signal.
int RunV(const std::vector<std::string>& argv, std::string* output, bool mergeStderr) {
  if (argv.empty()) return -1;
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    ::dup2(fds[1], 1);
    if (mergeStderr) {
      ::dup2(fds[1], 2);
    } else {
      int devnull = ::open("/dev/null", O_WRONLY);
      if (devnull >= 0) ::dup2(devnull, 2);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> args;
    // The pointers stay valid through execvp because argv outlives the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  // The parent's write end was closed just above; without that, the read would never reach end of
  // file.
  std::string out = ReadUntilExit(fds[0], pid, status);
  if (output) *output = std::move(out);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

int Run(const std::initializer_list<std::string>& argv, std::string* output, bool mergeStderr) {
  return RunV(std::vector<std::string>(argv), output, mergeStderr);
}

TSharedStoreFolder::TSharedStoreFolder(unsigned Mode) {
  char name[] = "/tmp/hgsd-shared-XXXXXX";
  if (::mkdtemp(name)) dir_ = name;
  ::chmod(dir_.c_str(), static_cast<mode_t>(Mode));
  // The previous HGSD_REGISTRY_DIR is kept for the destructor; when it was unset, saved_ stays
  // empty.
  if (const char* old = ::getenv("HGSD_REGISTRY_DIR")) saved_ = old;
  ::setenv("HGSD_REGISTRY_DIR", dir_.c_str(), 1);
}

TSharedStoreFolder::~TSharedStoreFolder() {
  ::setenv("HGSD_REGISTRY_DIR", saved_.c_str(), 1);
  if (dir_.empty()) return;
  ::chmod(dir_.c_str(), 0700);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::vector<std::string> TSharedStoreFolder::Names() const { return FileNamesIn(dir_); }

std::vector<std::string> FileNamesIn(const fs::path& Folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened sets ec and yields no names.
  for (const auto& e : fs::directory_iterator(Folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

// SIGXFSZ is ignored before the limit is lowered, so a write past it fails with EFBIG instead of
// ending the process. Only the soft limit changes. If setting it fails, the old handler is put
// back and Set stays false.
TFileSizeLimit::TFileSizeLimit(unsigned long long Bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  was_ = limit.rlim_cur;
  signal_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = static_cast<rlim_t>(Bytes);
  set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  if (!set_) std::signal(SIGXFSZ, signal_);
}

void TFileSizeLimit::Lift() {
  if (!set_) return;
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(was_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, signal_);
  set_ = false;
}

TSmallFileSystem::TSmallFileSystem(std::filesystem::path Path, unsigned long long Bytes) : path_(std::move(Path)) {
  // For Bytes 65536 the options read "size=65536,mode=0755"; on failure the errno text goes into
  // why_ for the caller to skip with.
  const std::string options = "size=" + std::to_string(Bytes) + ",mode=0755";
  mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  if (!mounted_) why_ = "no tmpfs could be mounted on " + path_.string() + ": " + std::strerror(errno);
}

TSmallFileSystem::~TSmallFileSystem() {
  // MNT_DETACH detaches lazily, so files still open inside do not stop the unmount.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

bool TSmallFileSystem::Grow(unsigned long long Bytes) {
  if (!mounted_) return false;
  // A remount changes only the size limit; a size below what is already stored is refused and
  // returns false.
  const std::string options = "size=" + std::to_string(Bytes);
  return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

TUnprivilegedRun RunUnprivileged(const std::function<std::string()>& Body) {
  TUnprivilegedRun run;
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  // Only root needs to switch to nobody's ids; any other user keeps its own, and the child skips
  // the drop.
  if (RunningAsRoot()) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
      run.Why = "there is no user \"nobody\" to run as";
      return run;
    }
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  int fds[2];
  if (::pipe(fds) != 0) {
    run.Why = std::string("no pipe: ") + std::strerror(errno);
    return run;
  }
  // Flushes stdio buffers so that output pending in the parent is not written a second time by the
  // child.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    run.Why = std::string("no child process: ") + std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // The first byte says whether the privileges were dropped ('+') or not
    // ('-', followed by the reason); the failures of Body follow.
    auto say = [&](const std::string& text) {
      std::size_t done = 0;
      while (done < text.size()) {
        ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    };
    if (::geteuid() == 0) {
      // Supplementary groups go first, and setgid must precede setuid, because after setuid the
      // process could no longer change its group.
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        say(std::string("-cannot drop privileges to nobody: ") + std::strerror(errno));
        ::_exit(0);
      }
      // Checks that the drop cannot be undone: if setuid(0) succeeds, root was regained, and this
      // is reported instead of running Body.
      if (::geteuid() == 0 || ::setuid(0) == 0) {
        say("-privileges were not dropped");
        ::_exit(0);
      }
    }
    say("+");
    std::string failures;
    try {
      // Exceptions are turned into text so that a throwing Body still reports; _exit then skips
      // the destructors and atexit handlers of the copied test process.
      failures = Body();
    } catch (const std::exception& e) {
      failures = std::string("exception: ") + e.what();
    } catch (...) {
      failures = "unknown exception";
    }
    say(failures);
    ::_exit(0);
  }
  ::close(fds[1]);
  int status = 0;
  std::string out = ReadUntilExit(fds[0], pid, status);
  // An empty report means the child ended before writing its first byte; status is the raw waitpid
  // value.
  if (out.empty()) {
    run.Why = "the unprivileged child did not report (status " + std::to_string(status) + ")";
    return run;
  }
  if (out[0] == '-') {
    run.Why = out.substr(1);
    return run;
  }
  run.Ran = true;
  run.Failures = out.substr(1);
  // A child that reported '+' but then crashed still counts as run, with the abnormal end appended
  // so that the test fails.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    run.Failures += "\nthe unprivileged child ended abnormally (status " + std::to_string(status) + ")";
  return run;
}

bool MakeFifo(const std::filesystem::path& Path) { return ::mkfifo(Path.c_str(), 0600) == 0; }

struct TFifoWatchdog::TState {
  std::filesystem::path Path;
  std::mutex Lock;
  std::condition_variable Wake;
  bool Stop = false;
  bool Fired = false;
  std::thread Thread;
};

TFifoWatchdog::TFifoWatchdog(std::filesystem::path Path) : state_(std::make_shared<TState>()) {
  state_->Path = std::move(Path);
  // The thread holds its own reference to the shared state, so the state outlives the object until
  // the thread has ended.
  state_->Thread = std::thread([state = state_] {
    std::unique_lock<std::mutex> lock(state->Lock);
    // A true result means Stop came within ten seconds: the body finished in time and the watchdog
    // never fires.
    if (state->Wake.wait_for(lock, std::chrono::seconds(10), [&] { return state->Stop; })) return;
    state->Fired = true;
    // Stuck: the other end of the pipe lets the waiting open go on (each
    // open here returns at once; the one that finds the waiting end
    // succeeds).
    while (!state->Stop) {
      lock.unlock();
      // A non-blocking write-only open succeeds only when a reader is waiting, which releases that
      // reader, and a read-only open always succeeds, which releases a waiting writer; the
      // descriptors are closed at once.
      for (const int mode : {O_WRONLY, O_RDONLY}) {
        const int fd = ::open(state->Path.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
      lock.lock();
      // Keeps releasing every 10 ms until the destructor sets Stop, so a body that opens the pipe
      // again and again is let go each time.
      state->Wake.wait_for(lock, std::chrono::milliseconds(10), [&] { return state->Stop; });
    }
  });
}

TFifoWatchdog::~TFifoWatchdog() {
  {
    std::lock_guard<std::mutex> lock(state_->Lock);
    // Stop is set under the lock, so the thread cannot miss it between testing the predicate and
    // going to sleep.
    state_->Stop = true;
  }
  state_->Wake.notify_all();
  state_->Thread.join();
}

bool TFifoWatchdog::Fired() const {
  std::lock_guard<std::mutex> lock(state_->Lock);
  return state_->Fired;
}

bool EndsWithoutWaitingOn(const std::filesystem::path& Fifo, const std::function<void()>& Body) {
  TFifoWatchdog watchdog(Fifo);
  Body();
  // Fired is read before the watchdog's destructor stops and joins the thread.
  return !watchdog.Fired();
}


}  // namespace testenv
