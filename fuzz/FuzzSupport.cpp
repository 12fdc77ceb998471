/*
 * Implements the shared fuzz helpers. TFuzzInput consumes the fuzzer's bytes from the front, and
 * Require aborts naming the broken promise. FuzzFolder builds one private folder per process on
 * first call, points HOME, the XDG folders, TMPDIR and HGSD_REGISTRY_DIR at its subfolders, and
 * removes it at exit; the file helpers then work inside it. RunProgram runs an external tool under
 * a kill timeout and collects its output, and RealToolsNow decides how often that happens.
 */
#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::uint8_t TFuzzInput::Byte() {
  if (data_.empty()) return 0;
  const auto b = static_cast<std::uint8_t>(data_.front());
  data_.remove_prefix(1);
  return b;
}

unsigned TFuzzInput::Number(unsigned Most) {
  unsigned v = Byte();
  // Past 255, a second byte joins as the low byte. For example, Most 300 with bytes 0x01 0x40
  // gives 320 % 301 = 19.
  if (Most > 255) v = v << 8 | Byte();
  // Taking v modulo Most+1 keeps the result in 0..Most. Bytes past the end read as 0.
  return Most == 0 ? 0 : v % (Most + 1);
}

std::string TFuzzInput::Bytes(std::size_t Count) {
  const std::size_t n = std::min(Count, data_.size());
  std::string out(data_.substr(0, n));
  data_.remove_prefix(n);
  return out;
}

std::string TFuzzInput::TextOf(std::string_view Alphabet, std::size_t Most) {
  std::string out;
  // The length is read first, then one byte per character. Alphabet must not be empty, since its
  // size is the divisor.
  for (unsigned n = Number(static_cast<unsigned>(Most)); n > 0; --n) out += Alphabet[Byte() % Alphabet.size()];
  return out;
}

std::string TFuzzInput::Rest() { return Bytes(data_.size()); }

void Require(bool Ok, const std::string& What) {
  if (Ok) return;
  std::fprintf(stderr, "broken promise: %s\n", What.c_str());
  std::abort();
}

namespace {

std::filesystem::path MakeFolder() {
  // In memory where the machine has it: the readers flush what they write,
  // and a disk would make every run wait for that.
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  // /dev/shm is used only when it is a directory this process may write and enter. Otherwise
  // temp_directory_path decides, still reading the caller's TMPDIR, because it is overwritten only
  // below.
  const std::filesystem::path base =
      std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK | X_OK) == 0
          ? shm
          : std::filesystem::temp_directory_path();
  std::string pattern = (base / "hgsd-fuzz-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so pattern then names the folder it made.
  Require(::mkdtemp(pattern.data()) != nullptr, "a private folder can be made");
  const std::filesystem::path root = pattern;
  struct {
    const char* Name;
    const char* Folder;
  } const vars[] = {{"HOME", "home"},          {"XDG_CONFIG_HOME", "config"}, {"XDG_STATE_HOME", "state"},
                    {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},   {"XDG_RUNTIME_DIR", "runtime"},
                    {"TMPDIR", "tmp"},         {"HGSD_REGISTRY_DIR", "registry"}};
  for (const auto& v : vars) {
    std::filesystem::create_directories(root / v.Folder);
    // owner_all leaves read, write and search to the owner alone.
    std::filesystem::permissions(root / v.Folder, std::filesystem::perms::owner_all);
    ::setenv(v.Name, (root / v.Folder).c_str(), 1);
  }
  // The folder's name outlives the static that holds it.
  static char removeAtExit[4096];
  std::snprintf(removeAtExit, sizeof removeAtExit, "%s", root.c_str());
  // atexit takes a plain function, so the lambda cannot capture root and reads the static buffer
  // instead.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(removeAtExit, ec);
  });
  return root;
}

}  // namespace

const std::filesystem::path& FuzzFolder() {
  static const std::filesystem::path folder = MakeFolder();
  return folder;
}

std::string WriteFuzzFile(const std::string& Name, std::string_view Bytes) {
  const std::string path = (FuzzFolder() / Name).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  return path;
}

std::string ReadFuzzFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> ListTree(const std::filesystem::path& Folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // An error ends the walk quietly with what was gathered so far.
  for (auto it = std::filesystem::recursive_directory_iterator(Folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    out.push_back(it->path().string());
  std::sort(out.begin(), out.end());
  return out;
}

extern char** environ;

int RunProgram(const std::vector<std::string>& Argv, std::string& Output) {
  Output.clear();
  // timeout kills the program with SIGKILL after 60 seconds. Its own failure and kill statuses
  // start at 124, which the return below maps to -1.
  std::vector<std::string> args = {"timeout", "-s", "KILL", "60"};
  args.insert(args.end(), Argv.begin(), Argv.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  // Both stdout and stderr go into one pipe, so Output interleaves them in write order.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return -1;
  }
  // The read loop ends at EOF, which comes only after every write end is closed; that is why the
  // parent closed its copy first.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    Output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) < 124 ? WEXITSTATUS(status) : -1;
}

bool RealToolsNow(unsigned Every) {
  // The environment is read once, at the first call.
  static const bool always = std::getenv("HGSD_FUZZ_TOOLS") != nullptr;
  static unsigned count = 0;
  // The counter is shared by all callers whatever their Every. With Every 3, the third and sixth
  // calls return true, and Every 0 is never true unless the variable is set.
  return always || (Every > 0 && ++count % Every == 0);
}
