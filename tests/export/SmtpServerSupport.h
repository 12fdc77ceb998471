#pragma once

// A real SMTP server on loopback (tests/viewer-dialogs/smtp_server.py under
// the system Python) for the mail tests, and the reading of what it got
// through Python's email package.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct TTestSmtpOptions {
  std::string Mode = "plain";  // plain, starttls, tls, silent, close-in-data
  bool Tls = false;            // give the server the test certificate
  std::string User, Password;  // require this login when User is set
};

inline TTestSmtpOptions SmtpMode(std::string Mode, bool Tls = false, std::string User = {},
                                 std::string Password = {}) {
  TTestSmtpOptions o;
  o.Mode = std::move(Mode);
  o.Tls = Tls;
  o.User = std::move(User);
  o.Password = std::move(Password);
  return o;
}

class TTestSmtpServer {
 public:
  explicit TTestSmtpServer(const TTestSmtpOptions& Options = {});
  ~TTestSmtpServer();
  TTestSmtpServer(const TTestSmtpServer&) = delete;
  TTestSmtpServer& operator=(const TTestSmtpServer&) = delete;

  // False (with Why) when the server could not be started.
  bool Running() const { return port_ > 0; }
  const std::string& Why() const { return why_; }
  int Port() const { return port_; }
  // The stored messages msg-1.eml, msg-2.eml, ... received so far.
  int Received() const;
  std::filesystem::path Message(int N) const { return dir_ / ("msg-" + std::to_string(N) + ".eml"); }
  std::string Envelope(int N) const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string why_;
};

// The CA file that the test server's certificate (CN localhost, names
// localhost and 127.0.0.1) is checked against; made once per process.
std::string TestCaFile();

// A message read by Python's email package: "KEY value" lines (CRLF,
// CONTENT-TYPE, SUBJECT, FROM-NAME, FROM-ADDR, TO, CC, DATE, MESSAGE-ID,
// BODY-TYPE, ATTACH ...), the decoded body text and attachments.
struct TReadMail {
  std::multimap<std::string, std::string> Fields;
  std::string Body;
  std::vector<std::string> Attachments;
  std::string Get(const std::string& Key) const;
};
TReadMail ReadMail(const std::filesystem::path& Eml);
