/*
 * Runs a Python SMTP server script as a child process for tests, learns its port from a "PORT <n>"
 * line on the child's stdout, and counts and reads the message files it writes into a fresh
 * per-server folder. A self-signed certificate for localhost is made once per process with openssl
 * and shared by TLS servers and TestCaFile. ReadMail runs a second Python script on a mail file
 * and gathers its key lines, body and numbered attachments. The destructor terminates and reaps
 * the child.
 */
#include "tests/export/SmtpServerSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <sstream>

#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

const char* kPython = "/usr/bin/python3";

fs::path Script(const char* name) { return testenv::SourceDir() / "tests/export" / name; }

struct TestCertificate {
  std::string Cert, Key;
};

const TestCertificate& Certificate() {
  // Built at most once even across threads; if openssl fails, both paths stay empty, which the
  // constructor checks before passing --cert.
  static TestCertificate made;
  static std::once_flag once;
  std::call_once(once, [] {
    const fs::path dir = testenv::MakeDir("smtp-cert");
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    std::string out;
    if (testenv::Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                      "-days", "2", "-subj", "/CN=localhost", "-addext",
                      "subjectAltName=DNS:localhost,IP:127.0.0.1"},
                     &out, true) == 0)
      made = {cert, key};
  });
  return made;
}

}  // namespace

std::string TestCaFile() { return Certificate().Cert; }

// Any early return leaves port_ at 0 and why_ set, so Running() reports false.
TTestSmtpServer::TTestSmtpServer(const TTestSmtpOptions& Options) : dir_(testenv::MakeDir("smtp")) {
  std::vector<std::string> argv{kPython, Script("smtp_server.py").string(), "--mode", Options.Mode, "--outdir",
                                dir_.string()};
  if (Options.Tls) {
    if (Certificate().Cert.empty()) {
      why_ = "openssl could not make a certificate";
      return;
    }
    argv.insert(argv.end(), {"--cert", Certificate().Cert, "--key", Certificate().Key});
  }
  if (!Options.User.empty()) argv.insert(argv.end(), {"--user", Options.User, "--password", Options.Password});
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    why_ = "no pipe";
    return;
  }
  pid_ = ::fork();
  // Only the child's stdout keeps the pipe's write end after exec, because dup2 clears
  // close-on-exec on fd 1, so the parent sees end of file once the server exits.
  if (pid_ == 0) {
    ::dup2(fds[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(kPython, args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // "PORT <n>" within a generous deadline (the interpreter starts slowly on
  // a busy machine).
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A 200 ms poll timeout only rechecks the 30 s deadline; reading stops at the first newline.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[64];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // For "PORT 2525\n", atoi reads from offset 5 and stops at the newline, giving 2525.
  if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
  if (port_ <= 0) why_ = "the SMTP test server did not start (python3-aiosmtpd missing?)";
}

TTestSmtpServer::~TTestSmtpServer() {
  // pid_ stays -1 when the constructor returned before forking, so nothing is killed then.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

int TTestSmtpServer::Received() const {
  int n = 0;
  while (fs::exists(dir_ / ("msg-" + std::to_string(n + 1) + ".env"))) ++n;
  return n;
}

std::string TTestSmtpServer::Envelope(int N) const {
  return testenv::ReadFile(dir_ / ("msg-" + std::to_string(N) + ".env"));
}

std::string TReadMail::Get(const std::string& Key) const {
  const auto it = Fields.find(Key);
  // With duplicate keys, find returns one of the values.
  return it == Fields.end() ? std::string("<none>") : it->second;
}

TReadMail ReadMail(const fs::path& Eml) {
  TReadMail mail;
  const fs::path out = testenv::MakeDir("read-mail");
  std::string text;
  testenv::Run({kPython, Script("read_mail.py").string(), Eml.string(), out.string()}, &text, true);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first space: "SUBJECT Hello world" gives key SUBJECT and value "Hello world";
    // a line without a space gets an empty value.
    const auto blank = line.find(' ');
    mail.Fields.emplace(line.substr(0, blank), blank == std::string::npos ? std::string() : line.substr(blank + 1));
  }
  mail.Body = testenv::ReadFile(out / "body");
  for (int i = 1; fs::exists(out / ("att-" + std::to_string(i))); ++i)
    mail.Attachments.push_back(testenv::ReadFile(out / ("att-" + std::to_string(i))));
  return mail;
}
