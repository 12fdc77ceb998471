#include "platform/Launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace {

bool IsExecutableFile(const std::string& path, int* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    *error = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = EACCES;
    return false;
  }
  if (::access(path.c_str(), X_OK) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

// Everything the child needs, prepared before fork: after fork in a program
// with threads the child may only make async-signal-safe calls.
struct ChildPlan {
  std::string path;
  std::vector<std::string> args;
  std::vector<char*> argv;
  std::string workDir;
  int errorPipe = -1;  // write end, close-on-exec
  int proof = -1;      // TLaunchRequest::ProofFd
  int keep = -1;       // TLaunchRequest::KeepFd

  void Build(const TLaunchRequest& request, std::string resolved) {
    path = std::move(resolved);
    args.clear();
    args.push_back(request.Program);
    args.insert(args.end(), request.Args.begin(), request.Args.end());
    argv.clear();
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    workDir = request.WorkDir;
    proof = request.ProofFd;
    keep = request.KeepFd;
  }
};

void MarkDescriptorsCloseOnExec(int keep) {
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  long max = ::sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) {
    if (fd == keep) continue;
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

void ReportAndExit(int pipeFd, int error) {
  ssize_t ignored = ::write(pipeFd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// The proof of the start, in the child (async-signal-safe calls only):
// marked just before the image is replaced, emptied again when that fails.
bool MarkProof(int fd) {
  if (fd < 0) return true;
  const char mark = '1';
  ssize_t n;
  do {
    n = ::pwrite(fd, &mark, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n == 1 && ::fsync(fd) == 0;
}

void ClearProof(int fd) {
  if (fd < 0) return;
  if (::ftruncate(fd, 0) == 0) ::fsync(fd);
}

// Runs in the child: enter the folder, give the program default signal
// handling and no inherited descriptors, replace the process image.
[[noreturn]] void ExecChild(const ChildPlan& plan) {
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  if (!plan.workDir.empty() && ::chdir(plan.workDir.c_str()) != 0) ReportAndExit(plan.errorPipe, errno);
  MarkDescriptorsCloseOnExec(plan.errorPipe);
  if (plan.keep >= 0 && ::fcntl(plan.keep, F_SETFD, 0) != 0) ReportAndExit(plan.errorPipe, errno);
  // A proof that cannot be marked would tell a later reader that the
  // program never started: it is not started.
  if (!MarkProof(plan.proof)) {
    const int error = errno ? errno : EIO;
    ClearProof(plan.proof);
    ReportAndExit(plan.errorPipe, error);
  }
  ::execve(plan.path.c_str(), plan.argv.data(), environ);
  const int error = errno;
  ClearProof(plan.proof);
  ReportAndExit(plan.errorPipe, error);
  ::_exit(127);
}

// Reads the child's start report: nothing (end of file) when the program
// image was replaced, else the errno of the failure.
int ReadStartReport(int fd) {
  int error = 0;
  std::size_t got = 0;
  char* p = reinterpret_cast<char*>(&error);
  while (got < sizeof error) {
    ssize_t n = ::read(fd, p + got, sizeof error - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof error ? (error ? error : ECHILD) : 0;
}

void ReapChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string ResolveProgram(const std::string& program, int* error) {
  int err = ENOENT;
  if (program.empty()) {
    if (error) *error = ENOENT;
    return {};
  }
  if (program.find('/') != std::string::npos) {
    if (error) *error = 0;
    return program;  // checked by execve, after the folder change
  }
  const char* env = std::getenv("PATH");
  std::string path = (env && *env) ? env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = end > start ? path.substr(start, end - start) : std::string(".");
    std::error_code ec;
    std::string candidate = std::filesystem::absolute(std::filesystem::path(dir) / program, ec).string();
    int e = 0;
    if (!ec && IsExecutableFile(candidate, &e)) {
      if (error) *error = 0;
      return candidate;
    }
    if (e == EACCES) err = EACCES;  // found but not runnable: say so rather than "not found"
    start = end + 1;
  }
  if (error) *error = err;
  return {};
}

int ProgramProblem(const std::string& program) {
  int error = 0;
  const std::string resolved = ResolveProgram(program, &error);
  if (resolved.empty()) return error ? error : ENOENT;
  return IsExecutableFile(resolved, &error) ? 0 : error;
}

int LaunchProgram(const TLaunchRequest& request, pid_t* pid) {
  int error = 0;
  std::string resolved = ResolveProgram(request.Program, &error);
  if (resolved.empty()) return error ? error : ENOENT;

  ChildPlan plan;
  plan.Build(request, std::move(resolved));

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  plan.errorPipe = fds[1];

  pid_t child = ::fork();
  if (child < 0) {
    int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return e;
  }
  if (child == 0) {
    ::close(fds[0]);
    if (pid) ExecChild(plan);
    // Detached: a short-lived middle process starts the program and ends at
    // once, so the program is adopted by init and never left for the caller
    // to collect.
    pid_t grandchild = ::fork();
    if (grandchild < 0) ReportAndExit(fds[1], errno);
    if (grandchild == 0) ExecChild(plan);
    ::_exit(0);
  }

  ::close(fds[1]);
  int startError = ReadStartReport(fds[0]);
  ::close(fds[0]);
  if (!pid) {
    ReapChild(child);  // the middle process
    return startError;
  }
  if (startError) {
    ReapChild(child);
    return startError;
  }
  *pid = child;
  return 0;
}

TWaitResult WaitForExit(pid_t pid, int* exitCode, std::chrono::milliseconds timeout,
                        const std::function<void()>& pump, std::chrono::milliseconds pollInterval) {
  auto decode = [exitCode](int status) {
    if (!exitCode) return;
    if (WIFEXITED(status)) *exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) *exitCode = 128 + WTERMSIG(status);
    else *exitCode = -1;
  };
  int status = 0;
  if (timeout.count() < 0 && !pump) {
    for (;;) {
      pid_t r = ::waitpid(pid, &status, 0);
      if (r == pid) {
        decode(status);
        return TWaitResult::Ended;
      }
      if (r < 0 && errno != EINTR) return TWaitResult::Failed;
    }
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  if (pollInterval.count() <= 0) pollInterval = std::chrono::milliseconds(1);
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      decode(status);
      return TWaitResult::Ended;
    }
    if (r < 0 && errno != EINTR) return TWaitResult::Failed;
    if (timeout.count() >= 0 && std::chrono::steady_clock::now() >= deadline) return TWaitResult::TimedOut;
    if (pump) pump();
    std::this_thread::sleep_for(pollInterval);
  }
}

void StopChild(pid_t pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (WaitForExit(pid, nullptr, grace) == TWaitResult::TimedOut) {
    ::kill(pid, SIGKILL);
    WaitForExit(pid, nullptr);
  }
}
