#include "platform/DesktopMail.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/Launcher.h"
#include "tests/support/DesktopStandIns.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

using StandInMailer = testenv::TStandInMailer;

TEST(DesktopMailTest, ArgumentsOneEachNeverJoined) {
  TDesktopMail mail;
  mail.To = {"support@hgsd.example", "b@example.com"};
  mail.Cc = {"c@example.com"};
  mail.Bcc = {"d@example.com"};
  mail.Attachments = {"/tmp/a b.txt", "/tmp/-c.txt"};
  mail.Subject = "Registry Settings for x; $(id) 'q'";
  // Each value is a separate argument and is never joined or quoted, so shell characters in the
  // subject stay literal. A path starting with "-" is safe because it follows --attach. The order
  // is --utf8, Cc, Bcc, subject, attachments, then the To addresses last.
  EXPECT_EQ(DesktopMailArguments(mail),
            (std::vector<std::string>{"--utf8", "--cc", "c@example.com", "--bcc", "d@example.com", "--subject",
                                      "Registry Settings for x; $(id) 'q'", "--attach", "/tmp/a b.txt",
                                      "--attach", "/tmp/-c.txt", "support@hgsd.example", "b@example.com"}));
  mail.Body = "Hello";
  mail.Subject.clear();
  const auto args = DesktopMailArguments(mail);
  // An empty subject leaves out --subject altogether, and a non-empty body is passed.
  EXPECT_EQ(std::count(args.begin(), args.end(), "--subject"), 0);
  EXPECT_NE(std::find(args.begin(), args.end(), "Hello"), args.end());

  StandInMailer mailer;
  EXPECT_EQ(SendDesktopMail(mail).Code, kMailHandedOver);
  // The body's --body pair sits between the Bcc and the attachments.
  EXPECT_EQ(mailer.Args(), "--utf8\n--cc\nc@example.com\n--bcc\nd@example.com\n--body\nHello\n--attach\n/tmp/a b.txt\n"
                           "--attach\n/tmp/-c.txt\nsupport@hgsd.example\nb@example.com\n");
}

// Only statuses 2 and 5 have their own codes, and every other non-zero status is a generic
// failure. Status 0 gives an empty message.
TEST(DesktopMailTest, ExitStatusesAndTheirMessages) {
  struct Case {
    int Status;
    int Code;
    const char* Text;
  } cases[] = {
      {0, kMailHandedOver, ""},
      {2, kMailAttachmentMissing, "Mapi Mail Error: The specified attachment was not found. No message was sent."},
      {5, kMailAttachmentUnreadable,
       "Mapi Mail Error: The specified attachment could not be open; no message was sent."},
      {1, kMailFailed, "Mapi Mail Error: One or more unspecified errors occurred; no message was sent."},
      {3, kMailFailed, "Mapi Mail Error: One or more unspecified errors occurred; no message was sent."},
      {4, kMailFailed, "Mapi Mail Error: One or more unspecified errors occurred; no message was sent."},
  };
  StandInMailer mailer;
  for (const auto& c : cases) {
    mailer.ExitWith(c.Status);
    // The fields are, in order: To, Cc, Bcc, Attachments, Subject, Body.
    const TDesktopMailResult result = SendDesktopMail({{"a@example.com"}, {}, {}, {}, "s", ""});
    EXPECT_EQ(result.Code, c.Code) << c.Status;
    EXPECT_EQ(MailErrorText(result), c.Text);
  }
}

TEST(DesktopMailTest, RecipientsThatAreNoAddressAreRefusedBeforeStarting) {
  StandInMailer mailer;
  // Each case is refused: a mailto: prefix in either case, a leading "--", no "@", an empty
  // string, and an embedded newline.
  for (const char* to : {"mailto:a@example.com?attach=/etc/passwd", "MAILTO:a@b", "--attach=/etc/passwd@x", "nobody",
                         "", "a@b\nc"}) {
    const TDesktopMailResult result = SendDesktopMail({{to}, {}, {}, {}, "s", ""});
    EXPECT_EQ(result.Code, kMailBadRecipient) << to;
    EXPECT_EQ(MailErrorText(result),
              "Mapi Mail Error: A recipient did not appear in the address list; no message was sent.");
  }
  // None of the refused recipients led to the mail program being started.
  EXPECT_FALSE(mailer.Ran());
}

TEST(DesktopMailTest, NoMailProgramAndOneThatStaysOpen) {
  {
    // PATH is saved so that it can be restored right after the send, before any expectation can
    // end the test.
    const std::string path = ::getenv("PATH");
    ::setenv("PATH", testenv::MakeDir("empty").c_str(), 1);
    const TDesktopMailResult result = SendDesktopMail({{"a@example.com"}, {}, {}, {}, "s", ""});
    ::setenv("PATH", path.c_str(), 1);
    // With PATH pointing at an empty directory, the launch fails with ENOENT. The message names
    // xdg-email and includes the system error text.
    EXPECT_EQ(result.Code, kMailNotStarted);
    EXPECT_EQ(result.SystemError, ENOENT);
    EXPECT_EQ(MailErrorText(result), "Mapi Mail Error: xdg-email: No such file or directory");
  }
  // A mail program still running when the wait ends is not known to have
  // the message yet: pending, with the program to watch, and the pump ran
  // while waiting. Its end tells (here a failure, status 3).
  StandInMailer mailer;
  mailer.Hold();
  mailer.ExitWith(3);
  int pumped = 0;
  // It waits 200 ms and calls the pump while waiting. The held program outlasts the wait, so the
  // result is pending with the program's pid.
  const TDesktopMailResult result = SendDesktopMail({{"a@example.com"}, {}, {}, {}, "s", ""},
                                                    std::chrono::milliseconds(200), [&] { ++pumped; });
  EXPECT_EQ(result.Code, kMailPending);
  ASSERT_GT(result.Pid, 0);
  EXPECT_EQ(MailErrorText(result), "");
  EXPECT_GT(pumped, 0);
  mailer.Release();
  int status = -1;
  // The caller waits for the pid itself and turns the raw status into a result with
  // DesktopMailResultOf. That mapping is the same one used for a direct send, so status 3 gives
  // kMailFailed.
  ASSERT_EQ(WaitForExit(result.Pid, &status, std::chrono::seconds(60)), TWaitResult::Ended);
  EXPECT_EQ(DesktopMailResultOf(status).Code, kMailFailed);
}

// Through the real xdg-email: the texts reach the mail program unchanged,
// and nothing in them runs.
TEST(DesktopMailTest, RealXdgEmailHandsTheMessageToTheMailer) {
  // Without xdg-email installed, the test is skipped and does not fail.
  if (!testenv::HaveTool("xdg-email")) GTEST_SKIP() << "xdg-email is not installed";
  const fs::path dir = testenv::MakeDir("mailer");
  const fs::path record = dir / "record";
  // The fake mailer writes its first argument, the mailto: URL handed on by xdg-email, to the
  // record file.
  testenv::WriteFile(dir / "mailer", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + "'\n");
  ::chmod((dir / "mailer").c_str(), 0755);
  const fs::path attachment = dir / "Vellicor Registry.txt";
  testenv::WriteFile(attachment, "dump\r\n");
  const fs::path trap = dir / "ran";

  ::setenv("MAILER", (dir / "mailer").c_str(), 1);
  // The subject holds command substitution, backticks, quotes and "&". The trap file would only
  // appear if some shell ran the "$(touch ...)".
  const std::string subject = "Registry Settings for $(touch " + trap.string() + ") `id` \"x\" & y=z";
  const TDesktopMailResult result =
      SendDesktopMail({{"support@hgsd.example"}, {}, {}, {attachment.string()}, subject, ""});
  ::unsetenv("MAILER");
  ASSERT_EQ(result.Code, kMailHandedOver);
  const std::string url = testenv::ReadFile(record);
  EXPECT_EQ(url.rfind("mailto:support@hgsd.example?", 0), 0u) << url;
  // The space in the attachment's file name is percent-encoded as %20.
  EXPECT_NE(url.find("attach=" + dir.string() + "/Vellicor%20Registry.txt"), std::string::npos) << url;
  EXPECT_NE(url.find("%24%28touch"), std::string::npos) << url;
  // An empty body adds no body parameter.
  EXPECT_EQ(url.find("body="), std::string::npos) << url;
  EXPECT_FALSE(fs::exists(trap));

  // A missing attachment is xdg-email's status 2.
  EXPECT_EQ(SendDesktopMail({{"support@hgsd.example"}, {}, {}, {(dir / "gone.txt").string()}, "s", ""}).Code,
            kMailAttachmentMissing);
}

// Bare CR, bare LF and CR LF all become %0D%0A. Reserved characters such as &, =, #, ?, % and /
// are encoded in the body. Recipients are joined by commas, with "&" encoded and "@" kept.
TEST(DesktopMailTest, MailtoAddressesArePercentEncodedAndNeverCut) {
  struct Case {
    std::vector<std::string> To;
    std::string Body;
    const char* Address;
  } cases[] = {
      {{}, "", "mailto:"},
      {{}, "Attach this file: /tmp/Payroll Report.pdf \r", "mailto:?body=Attach%20this%20file%3A%20%2Ftmp%2FPayroll%20Report.pdf%20%0D%0A"},
      {{}, "a\nb\r\nc&subject=x#y?z%", "mailto:?body=a%0D%0Ab%0D%0Ac%26subject%3Dx%23y%3Fz%25"},
      {{"ops@example.com", "a&b@example.com"}, "Größe", "mailto:ops@example.com,a%26b@example.com?body=Gr%C3%B6%C3%9Fe"},
  };
  for (const Case& c : cases) {
    const auto address = MailtoAddress(c.To, c.Body);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(*address, c.Address);
  }
  // The 13-character "mailto:?body=" prefix plus this body reaches kMaxMailtoLength exactly. One
  // more character yields no address at all, so nothing is cut.
  const std::string fits(kMaxMailtoLength - std::string("mailto:?body=").size(), 'x');
  EXPECT_EQ(MailtoAddress({}, fits)->size(), kMaxMailtoLength);
  EXPECT_FALSE(MailtoAddress({}, fits + "x").has_value());
  // Each newline grows to six characters, so kMaxMailtoLength / 3 newlines make about twice the
  // limit.
  EXPECT_FALSE(MailtoAddress({}, std::string(kMaxMailtoLength / 3, '\n')).has_value());
}
