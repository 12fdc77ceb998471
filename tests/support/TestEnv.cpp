#include "tests/support/TestEnv.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace testenv {
namespace {
fs::path g_root;

void SetEnv(const char* name, const fs::path& value) {
  fs::create_directories(value);
  ::setenv(name, value.c_str(), 1);
}
}  // namespace

void Init() {
  if (!g_root.empty()) return;
  std::string base = fs::temp_directory_path() / "hgsd-test-XXXXXX";
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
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
  fs::permissions(g_root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  SetEnv("TMPDIR", g_root / "tmp");
  SetEnv("HGSD_REGISTRY_DIR", g_root / "registry");
}

void Cleanup() {
  if (g_root.empty()) return;
  if (!::getenv("HGSD_KEEP_TEST_FILES")) {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
  g_root.clear();
}

const fs::path& Root() { return g_root; }

fs::path MakeDir(const std::string& name) {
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
    if (dir.empty()) continue;
    if (::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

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
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output) *output = std::move(out);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

int Run(const std::initializer_list<std::string>& argv, std::string* output, bool mergeStderr) {
  return RunV(std::vector<std::string>(argv), output, mergeStderr);
}

}  // namespace testenv
