#include "foundation/appexec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/Launcher.h"

namespace {

// General failure: an error the table has no words for (its text is then
// the system's own message).
constexpr int kGeneralFailure = 31;

std::string SystemMessage(int error) { return std::strerror(error); }

// Why a start that the system says "not found" of failed when Program is
// there: the interpreter that its "#!" line names is not. The name is read
// as the system reads it (after blanks, up to the next blank or the line's
// end), so a carriage return of a Windows line end belongs to it. Empty
// when that is not why. A program named without a folder is one of PATH's,
// which the system searched itself.
std::string MissingInterpreter(const std::string& Program, const std::string& WorkDir) {
  if (Program.find('/') == std::string::npos) return {};
  auto at = [&](const std::string& Name) {
    return Name.front() == '/' || WorkDir.empty() ? Name : WorkDir + "/" + Name;
  };
  const int fd = ::open(at(Program).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st {};
  char head[256] = {};
  const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, head, sizeof head - 1) : -1;
  ::close(fd);
  if (n < 3 || head[0] != '#' || head[1] != '!') return {};
  std::string_view line(head + 2, static_cast<std::size_t>(n - 2));
  line = line.substr(0, line.find('\n'));
  const std::size_t from = line.find_first_not_of(" \t");
  if (from == std::string_view::npos) return {};
  line.remove_prefix(from);
  const std::string interpreter(line.substr(0, line.find_first_of(" \t")));
  // A relative one is looked for where the program starts, as the system does.
  if (::access(at(interpreter).c_str(), F_OK) == 0) return {};
  const std::string what = "The interpreter ";
  const std::string named = " that the first line (#!) of " + Program + " names was not found";
  if (interpreter.size() > 1 && interpreter.back() == '\r') {
    const std::string bare = interpreter.substr(0, interpreter.size() - 1);
    if (::access(at(bare).c_str(), F_OK) == 0)
      return what + bare + named + ": the line ends with a carriage return (a Windows line end), which is read as "
                                    "part of the name";
    return what + bare + named;
  }
  return what + interpreter + named;
}

}  // namespace

void TAppExec::SetExePath(const std::string& Path) {
  exePath_ = Path;
  if (exePath_.size() > 1 && exePath_.back() == '/') exePath_.pop_back();
}

void TAppExec::SetWindowState(TWindowState State) {
  windowState_ = State;
  switch (State) {
    case wsNormal: showCommand_ = 1; break;
    case wsMinimized: showCommand_ = 2; break;
    case wsMaximized: showCommand_ = 3; break;
  }
}

int TAppExec::ErrNoFromErrno(int Errno) {
  switch (Errno) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return 5;
    case ENOMEM:
    case EAGAIN: return 8;
    case ENOEXEC: return 11;
    case ELIBBAD: return 20;
    default: return kGeneralFailure;
  }
}

std::string TAppExec::GetErrorText() const {
  switch (ErrNo) {
    case -1: return "No execution";
    case 0: return "System was out of memory, executable file was corrupt, or relocations were invalid";
    case 2: return "File was not found";
    case 3: return "Path was not found";
    case 5:
      return "Attempt was made to dynamically link to a task, or there was a sharing or network-protection error";
    case 6: return "Library required separate data segments for each task";
    case 8: return "There was insufficient memory to start the application";
    case 10: return "Windows version was incorrect";
    case 11:
      return "Executable file was invalid. Either it was not a Windows application or there was an error in the .EXE "
             "image";
    case 12: return "Application was designed for a different operating system";
    case 13: return "Application was designed for MS-DOS 4.0";
    case 14: return "Type of executable file was unknown";
    case 15: return "Attempt was made to load a real-mode application (developed for an earlier version of Windows)";
    case 16:
      return "Attempt to load second instance of an executable containing multiple data segments not marked "
             "read-only";
    case 19:
      return "Attempt was made to load a compressed executable file. The file must be decompressed before it can be "
             "loaded";
    case 20:
      return "Dynamic-link library (DLL) file was invalid. One of the DLLs required to run this application was "
             "corrupt";
    case 21: return "Application requires 32-bit extensions";
    default: return ErrNo >= 32 ? "No error" : std::string();
  }
}

int TAppExec::Execute() {
  message_.clear();
  ExitCode = -1;
  // The proof file goes with the start, whatever comes of it.
  struct TCloseProof {
    int& Fd;
    void operator()() {
      if (Fd >= 0) ::close(Fd);
      Fd = -1;
    }
    ~TCloseProof() { (*this)(); }
  } closeProof{ProofFd};
  TLaunchRequest request;
  request.Program = ExeName;
  request.Args = ExeParams;
  request.ProofFd = ProofFd;
  if (ChangeDir && !exePath_.empty()) {
    // The folder is checked here so that a folder that cannot be entered is
    // told apart from a program that cannot be started.
    struct stat st {};
    int error = 0;
    if (::stat(exePath_.c_str(), &st) != 0) error = errno;
    else if (!S_ISDIR(st.st_mode)) error = ENOTDIR;
    else if (::access(exePath_.c_str(), X_OK) != 0) error = errno;
    if (error) {
      message_ = SystemMessage(error);
      return aeChDirFailed;
    }
    request.WorkDir = exePath_;
  }

  pid_t pid = -1;
  int error = LaunchProgram(request, Wait ? &pid : nullptr);
  closeProof();
  if (error) {
    ErrNo = ErrNoFromErrno(error);
    message_ = GetErrorText();
    if (message_.empty()) message_ = SystemMessage(error);
    if (error == ENOENT) {
      if (std::string why = MissingInterpreter(ExeName, request.WorkDir); !why.empty()) message_ = std::move(why);
    }
    return aeStartFailed;
  }
  if (Wait) {
    ErrNo = 0;
    int code = -1;
    if (!Pump && !Cancelled && !StopWaiting && Deadline.count() < 0) {
      if (WaitForExit(pid, &code) == TWaitResult::Ended) ExitCode = code;
      return aeOk;
    }
    // Short waits, so that Cancelled is asked between them.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      const TWaitResult r = WaitForExit(pid, &code, std::chrono::milliseconds(50), Pump);
      if (r == TWaitResult::Ended) {
        ExitCode = code;
        return aeOk;
      }
      if (r == TWaitResult::Failed) return aeOk;
      if (StopWaiting && StopWaiting()) return aeOk;
      const bool late = Deadline.count() >= 0 && std::chrono::steady_clock::now() - start >= Deadline;
      if (late || (Cancelled && Cancelled())) {
        StopChild(pid);
        message_ = late ? "The program did not end in time" : "The program was stopped";
        return aeCancelled;
      }
    }
  }
  return aeOk;
}
