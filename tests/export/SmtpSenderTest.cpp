// The SMTP sender against a real SMTP server on loopback; what arrives is
// read by Python's email package.

#include "export/SmtpSender.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <chrono>
#include <filesystem>

#include "tests/support/TestEnv.h"
#include "tests/export/SmtpServerSupport.h"

namespace fs = std::filesystem;

namespace {

// Points at the loopback test server and takes CaFile from TestCaFile, so TLS modes can check the
// test certificate; the 5 s connect and low-speed limits stop a failing case from hanging.
TSmtpServer ServerAt(const TTestSmtpServer& s, int security = kSmtpNoTls) {
  TSmtpServer server;
  server.Host = "127.0.0.1";
  server.Port = s.Port();
  server.Security = security;
  server.CaFile = TestCaFile();
  server.ConnectTimeoutMs = 5000;
  server.LowSpeedSeconds = 5;
  return server;
}

// A minimal message for tests that only vary the server; its single recipient is the address that
// error texts name.
TSmtpMessage SimpleMessage() {
  TSmtpMessage m;
  m.FromName = "Vellicor Email Distribution";
  m.FromAddr = "vellicor@localhost.localdomain";
  m.To = "ops@example.com";
  m.Subject = "Report";
  m.Body = "See the report.\n";
  return m;
}

// Skips instead of failing when the server cannot start. As a macro, GTEST_SKIP returns from the
// enclosing test, so inside a loop it ends the whole test.
#define START_SERVER(name, ...)                            \
  TTestSmtpServer name(__VA_ARGS__);                       \
  if (!name.Running()) GTEST_SKIP() << name.Why();

TEST(SmtpSenderTest, FullMessageArrivesAsWritten) {
  START_SERVER(smtp, SmtpMode("plain"));
  const fs::path dir = testenv::MakeDir("attach");
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // The PDF attachment holds all 256 byte values, so base64 must carry every one of them through.
  for (int b = 0; b < 256; ++b) pdf += static_cast<char>(b);
  pdf += "\n%%EOF\n";
  const std::string text = "Zeile 1\r\nZeile 2 mit Ümlaut\r\n";
  testenv::WriteFile(dir / "PAYROLL.pdf", pdf);
  testenv::WriteFile(dir / "Größe Bericht März.txt", text);

  TSmtpMessage m;
  m.FromName = "Büro Müller";
  m.FromAddr = "vellicor@localhost.localdomain";
  // Semicolons separate recipients, and the comma inside the quoted Cc name must not split it.
  m.To = "ops@example.com; Jörg Weiß <joerg@example.org>";
  m.Cc = "\"Audit, Team\" <audit@example.net>";
  m.Subject = "Monatsbericht für März – Übersicht of a subject long enough to need two encoded words";
  // The lone dot line would end SMTP DATA unless dot-stuffed, and the long line with "=" must
  // survive quoted-printable line wrapping; the body has to come back equal.
  m.Body = "Guten Tag,\nanbei der Bericht für März.\n\n.\nA line that is rather long and goes on past the seventy-six "
           "characters a quoted-printable line may hold = and an equals sign.\n";
  // SplitAttachments trims blanks and drops the empty pieces between ";;" and after the last ";".
  m.Attachments = SplitAttachments(" " + (dir / "PAYROLL.pdf").string() + " ;; " +
                                   (dir / "Größe Bericht März.txt").string() + ";");
  const TSmtpResult r = SendSmtpMail(ServerAt(smtp), m);
  ASSERT_EQ(r.Code, kSmtpSent) << r.Text;
  ASSERT_EQ(smtp.Received(), 1);
  // There is one RCPT per address, To before Cc, each a bare address without its display name.
  EXPECT_EQ(smtp.Envelope(1),
            "FROM vellicor@localhost.localdomain\nRCPT ops@example.com\nRCPT joerg@example.org\nRCPT audit@example.net\n");

  const TReadMail mail = ReadMail(smtp.Message(1));
  EXPECT_EQ(mail.Get("CRLF"), "yes");
  EXPECT_EQ(mail.Get("MIME-VERSION"), "1.0 1");
  EXPECT_EQ(mail.Get("CONTENT-TYPE"), "multipart/mixed");
  EXPECT_EQ(mail.Get("SUBJECT"), m.Subject);
  EXPECT_EQ(mail.Get("FROM-NAME"), "Büro Müller");
  EXPECT_EQ(mail.Get("FROM-ADDR"), "vellicor@localhost.localdomain");
  // Header recipients come back as bare addresses joined by ", ".
  EXPECT_EQ(mail.Get("TO"), "ops@example.com, joerg@example.org");
  EXPECT_EQ(mail.Get("CC"), "audit@example.net");
  EXPECT_EQ(mail.Get("DATE"), "valid");
  EXPECT_EQ(mail.Get("MESSAGE-ID"), "valid");
  EXPECT_EQ(mail.Get("BODY-TYPE"), "text/plain utf-8 quoted-printable");
  EXPECT_EQ(mail.Body, m.Body);
  // ATTACH is stored once per attachment in the multimap, in the order the attachments were given.
  const auto attach = mail.Fields.equal_range("ATTACH");
  ASSERT_EQ(std::distance(attach.first, attach.second), 2);
  EXPECT_EQ(attach.first->second, "PAYROLL.pdf application/pdf base64");
  EXPECT_EQ(std::next(attach.first)->second, "Größe Bericht März.txt text/plain base64");
  ASSERT_EQ(mail.Attachments.size(), 2u);
  EXPECT_EQ(mail.Attachments[0], pdf);
  EXPECT_EQ(mail.Attachments[1], text);
}

TEST(SmtpSenderTest, TlsLinksWithLoginAndCheckedCertificates) {
  struct Case {
    const char* Mode;
    int Security;
  } cases[] = {{"starttls", kSmtpStartTls}, {"tls", kSmtpTls}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    // This server demands a login with the given user and password.
    START_SERVER(smtp, SmtpMode(c.Mode, true, "mailer", "s3cr3t pass"));
    TSmtpServer server = ServerAt(smtp, c.Security);
    server.Authenticate = true;
    server.User = "mailer";
    server.Password = "s3cr3t pass";
    TSmtpResult r = SendSmtpMail(server, SimpleMessage());
    EXPECT_EQ(r.Code, kSmtpSent) << r.Text;
    // The first send used the IP address; this one uses the host name, and both must pass the
    // certificate check, so two messages arrive.
    server.Host = "localhost";  // the name the certificate carries
    r = SendSmtpMail(server, SimpleMessage());
    EXPECT_EQ(r.Code, kSmtpSent) << r.Text;
    EXPECT_EQ(smtp.Received(), 2);

    // A wrong password: refused, and the password shows nowhere.
    server.Password = "wrong-Pa55";
    r = SendSmtpMail(server, SimpleMessage());
    EXPECT_EQ(r.Code, kSmtpSendFailed);
    EXPECT_EQ(r.Text.rfind("Error sending email to: ops@example.com\n SMTP:localhost Port:" +
                               std::to_string(smtp.Port()) + "\nText from mail server: ",
                           0),
              0u)
        << r.Text;
    // The reply text begins with recipient, host and port, and the rejected password appears
    // nowhere in it.
    EXPECT_EQ(r.Text.find("wrong-Pa55"), std::string::npos);
    // A certificate that no trusted authority signed: no connection.
    server.Password = "s3cr3t pass";
    // With no CA file the test authority is not trusted, the handshake fails, and the count stays
    // at 2.
    server.CaFile.clear();
    r = SendSmtpMail(server, SimpleMessage());
    EXPECT_EQ(r.Code, kSmtpConnectFailed) << r.Text;
    EXPECT_EQ(smtp.Received(), 2);
  }
  // STARTTLS demanded of a server that offers none: nothing goes in clear.
  START_SERVER(plain, SmtpMode("plain", false, "mailer", "s3cr3t pass"));
  TSmtpServer server = ServerAt(plain, kSmtpStartTls);
  server.Authenticate = true;
  server.User = "mailer";
  server.Password = "s3cr3t pass";
  // A client that demands STARTTLS from a server that does not offer it must stop, and nothing is
  // received.
  EXPECT_NE(SendSmtpMail(server, SimpleMessage()).Code, kSmtpSent);
  EXPECT_EQ(plain.Received(), 0);
}

TEST(SmtpSenderTest, BrokenServersEndInTimeWithTheirMessage) {
  // No server: the port of a server that has ended.
  int closedPort = 0;
  {
    // The server ends with this block, so its port is known to be closed.
    START_SERVER(gone, SmtpMode("plain"));
    closedPort = gone.Port();
  }
  TSmtpServer server;
  server.Port = closedPort;
  server.Security = kSmtpNoTls;
  server.ConnectTimeoutMs = 3000;
  TSmtpResult r = SendSmtpMail(server, SimpleMessage());
  EXPECT_EQ(r.Code, kSmtpConnectFailed);
  EXPECT_EQ(r.Text.rfind("Error connecting to mail server.\nText from mail server: ", 0), 0u) << r.Text;

  // A server that accepts and never speaks.
  {
    START_SERVER(silent, SmtpMode("silent"));
    server.Port = silent.Port();
    server.ConnectTimeoutMs = 1500;
    // Short limits against a server that never answers; the 30 s bound only checks that the send
    // ends in time.
    server.LowSpeedSeconds = 2;
    const auto start = std::chrono::steady_clock::now();
    r = SendSmtpMail(server, SimpleMessage());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(r.Code, kSmtpConnectFailed) << r.Text;
  }
  // A server that closes the connection in the middle of the message.
  {
    START_SERVER(closing, SmtpMode("close-in-data"));
    server.Port = closing.Port();
    r = SendSmtpMail(server, SimpleMessage());
    EXPECT_EQ(r.Code, kSmtpSendFailed) << r.Text;
    EXPECT_EQ(r.Text.rfind("Error sending email to: ops@example.com\n", 0), 0u) << r.Text;
    // The server counts no message because the data was cut off before it ended.
    EXPECT_EQ(closing.Received(), 0);
  }
}

TEST(SmtpSenderTest, RefusedBeforeConnecting) {
  START_SERVER(smtp, SmtpMode("plain"));
  const fs::path dir = testenv::MakeDir("refused");
  testenv::WriteFile(dir / "a.txt", "a");
  struct Case {
    const char* What;
    std::function<void(TSmtpMessage&, TSmtpServer&)> Change;
    int Code;
    const char* Text;
  } cases[] = {
      {"subject injection", [](TSmtpMessage& m, TSmtpServer&) { m.Subject = "Hi\r\nBcc: spy@example.com"; },
       kSmtpBadField, "The Subject field holds a line break; no message was sent."},
      {"to injection", [](TSmtpMessage& m, TSmtpServer&) { m.To = "ops@example.com\nBcc: spy@example.com"; },
       kSmtpBadField, "The To field holds a line break; no message was sent."},
      {"cc nul", [](TSmtpMessage& m, TSmtpServer&) { m.Cc = std::string("a@example.com\0b", 15); }, kSmtpBadField,
       "The Cc field holds a line break; no message was sent."},
      {"name injection", [](TSmtpMessage& m, TSmtpServer&) { m.FromName = "X\rY"; }, kSmtpBadField,
       "The sender name field holds a line break; no message was sent."},
      {"from injection", [](TSmtpMessage& m, TSmtpServer&) { m.FromAddr = "a@b\n"; }, kSmtpBadField,
       "The sender address field holds a line break; no message was sent."},
      {"bad address", [](TSmtpMessage& m, TSmtpServer&) { m.To = "ops@example.com, not an address"; },
       kSmtpBadAddress, "To: \"not an address\" is not an e-mail address; no message was sent."},
      {"smuggled rcpt", [](TSmtpMessage& m, TSmtpServer&) { m.Cc = "<a@example.com> NOTIFY=NEVER"; },
       kSmtpBadAddress, "Cc: \"<a@example.com> NOTIFY=NEVER\" is not an e-mail address; no message was sent."},
      {"no recipient", [](TSmtpMessage& m, TSmtpServer&) { m.To = " ; "; }, kSmtpNoRecipient,
       "There is no recipient; no message was sent."},
      {"missing attachment",
       [&](TSmtpMessage& m, TSmtpServer&) { m.Attachments = {(dir / "a.txt").string(), (dir / "gone.pdf").string()}; },
       kSmtpBadAttachment, nullptr},
      {"password in clear",
       [](TSmtpMessage&, TSmtpServer& s) {
         s.Host = "mail.invalid";
         s.Authenticate = true;
         s.Password = "pw";
       },
       kSmtpInsecure, nullptr},
  };
  for (const Case& c : cases) {
    TSmtpMessage m = SimpleMessage();
    TSmtpServer s = ServerAt(smtp);
    // Each case changes one field of an otherwise good message or server setting.
    c.Change(m, s);
    const TSmtpResult r = SendSmtpMail(s, m);
    EXPECT_EQ(r.Code, c.Code) << c.What << ": " << r.Text;
    if (c.Text) {
      EXPECT_EQ(r.Text, c.Text) << c.What;
    }
  }
  // No case reached the server, so every refusal came before connecting.
  EXPECT_EQ(smtp.Received(), 0);
  // The missing attachment is named.
  TSmtpMessage m = SimpleMessage();
  m.Attachments = {(dir / "gone.pdf").string()};
  // With the missing file alone, the text names that path.
  EXPECT_EQ(SendSmtpMail(ServerAt(smtp), m).Text,
            "The attachment " + (dir / "gone.pdf").string() + " cannot be read; no message was sent.");
  // A password over plain SMTP to this computer is allowed.
  TTestSmtpServer login(SmtpMode("plain", false, "u", "p"));
  if (login.Running()) {
    TSmtpServer s = ServerAt(login);
    s.Authenticate = true;
    s.User = "u";
    s.Password = "p";
    EXPECT_EQ(SendSmtpMail(s, SimpleMessage()).Code, kSmtpSent);
  }
}

TEST(SmtpSenderTest, AddressListsAndHelpers) {
  std::vector<TMailAddress> list;
  std::string bad;
  // Commas and semicolons both separate entries, a quoted comma stays in the name, and empty
  // entries are dropped.
  ASSERT_TRUE(ParseAddressList(" a@x.org ;\"Doe, John\" <j@y.com>, Jörg <jw@z.de>;; ", list, bad));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].Name, "Doe, John");
  EXPECT_EQ(list[1].Addr, "j@y.com");
  EXPECT_EQ(list[2].Name, "Jörg");
  for (const char* wrong : {"a", "a@", "@b", "a b@c", "a@b@c", "a@b..c", "<a@b", "a@b>"})
    EXPECT_FALSE(ValidMailAddress(wrong)) << wrong;
  EXPECT_TRUE(ValidMailAddress("first.last+tag@sub.example.co.uk"));
  EXPECT_EQ(SplitAttachments(" /a b/c.pdf ;;/d.txt; ;"), (std::vector<std::string>{"/a b/c.pdf", "/d.txt"}));
  // All of 127/8, bracketed or bare IPv6 loopback and any letter case of localhost count as
  // loopback.
  for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]", "LocalHost"})
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  // A name that merely begins with localhost is not loopback.
  for (const char* host : {"mail.example.com", "10.0.0.1", "128.0.0.1", "localhost.example.com"})
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  EXPECT_EQ(EncodeHeaderWord("Plain"), "Plain");
  // ASCII text is returned as it is; other text becomes a B-encoded UTF-8 word.
  EXPECT_EQ(EncodeHeaderWord("Größe"), "=?UTF-8?B?R3LDtsOfZQ==?=");
}

// A header text is cut into encoded words of at most 75 characters between
// characters; bytes that are not UTF-8 are encoded one by one, so the cut
// always moves on. (A lead byte followed by 45 continuation bytes once gave
// empty words for ever.)
TEST(SmtpSenderTest, HeaderWordsOfAnyBytesEndAndDecodeToTheText) {
  // The cases mix byte runs that are not UTF-8 with valid multi-byte characters, so both
  // byte-by-byte encoding and cuts between whole characters are exercised.
  const std::string cases[] = {
      "\xC3" + std::string(45, '\x80') + "x",
      std::string(100, '\x80'),
      "Gr\xC3\xB6\xC3\x9F" + std::string(60, 'e') + "\xF0\x9F\x93\x84 \xE2\x82",
      "\xF0\x9F\x93\x84\xF0\x9F\x93\x84\xF0\x9F\x93\x84\xF0\x9F\x93\x84\xF0\x9F\x93\x84\xF0\x9F\x93\x84"
      "\xF0\x9F\x93\x84\xF0\x9F\x93\x84\xF0\x9F\x93\x84\xF0\x9F\x93\x84\xF0\x9F\x93\x84\xF0\x9F\x93\x84",
  };
  for (const std::string& text : cases) {
    const std::string encoded = EncodeHeaderWord(text);
    std::string decoded;
    std::size_t words = 0;
    for (std::size_t from = 0; from < encoded.size(); ++words) {
      // Words are folded with CRLF and a space; each word's base64 lies between the 10-character
      // prefix and the 2-character suffix.
      std::size_t end = encoded.find("\r\n ", from);
      if (end == std::string::npos) end = encoded.size();
      const std::string word = encoded.substr(from, end - from);
      EXPECT_LE(word.size(), 75u) << word;
      ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
      ASSERT_EQ(word.substr(word.size() - 2), "?=") << word;
      const QByteArray piece = QByteArray::fromBase64(QByteArray::fromStdString(word.substr(10, word.size() - 12)));
      // A non-empty piece shows that every word moves the cut forward.
      EXPECT_FALSE(piece.isEmpty()) << word;
      // A character that is whole in the text is whole in one word.
      if (QByteArray::fromStdString(text).isValidUtf8()) {
        EXPECT_TRUE(piece.isValidUtf8()) << word;
      }
      decoded += piece.toStdString();
      // Skips the 3 bytes of the fold.
      from = end == encoded.size() ? end : end + 3;
    }
    EXPECT_EQ(decoded, text);
    // 45 bytes encode to 60 base64 characters, plus 12 for the prefix and suffix makes 72, while
    // 46 bytes already need 76, so one word carries at most 45 bytes; 100 bytes need at least 2
    // words.
    EXPECT_GE(words, text.size() / 45);
  }
}

}  // namespace
