#pragma once

// Handing a message to the user's mail program: xdg-email opens the
// desktop's mail composer with the recipients, subject, body and attached
// files filled in; the user sends it from there. xdg-email is started from
// an argument vector through the launcher, never through a shell, so no
// text of the message can change what runs.
//
// Results are numbered like the mail results the suite reports (0 handed
// over, 2 failed, 11 an attachment missing, 12 an attachment unreadable,
// 14 a recipient that is no address); MailErrorText gives the message the
// user is shown for each.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TDesktopMail {
  std::vector<std::string> To;
  std::vector<std::string> Cc;
  std::vector<std::string> Bcc;
  std::vector<std::string> Attachments;  // paths of files
  std::string Subject;
  std::string Body;
};

constexpr int kMailHandedOver = 0;
constexpr int kMailFailed = 2;
constexpr int kMailAttachmentMissing = 11;
constexpr int kMailAttachmentUnreadable = 12;
constexpr int kMailBadRecipient = 14;
// xdg-email could not be started; SystemError holds the errno.
constexpr int kMailNotStarted = -1;

struct TDesktopMailResult {
  int Code = kMailHandedOver;
  int SystemError = 0;
};

// The arguments given to xdg-email for a message (after the program name).
// Empty subject and body are left out (xdg-email refuses empty ones).
std::vector<std::string> DesktopMailArguments(const TDesktopMail& Mail);

// Opens the composer with the message. Waits at most `Wait` for xdg-email to
// end, running `Pump` between looks; a mail program still open after that
// counts as handed over (the program is then collected in the background).
TDesktopMailResult SendDesktopMail(const TDesktopMail& Mail,
                                   std::chrono::milliseconds Wait = std::chrono::seconds(5),
                                   const std::function<void()>& Pump = {});

// The message for a result: empty for kMailHandedOver, else
// "Mapi Mail Error: " followed by what went wrong.
std::string MailErrorText(const TDesktopMailResult& Result);

// The suite's mail hand-over (the viewer's and the registry browser's): the
// message goes to the composer through SendDesktopMail, waiting a few
// seconds at most while the program's window keeps repainting.
TDesktopMailResult MailTo(const std::vector<std::string>& To, const std::vector<std::string>& Cc,
                          const std::vector<std::string>& Bcc, const std::vector<std::string>& Attachments,
                          const std::string& Subject, const std::string& Body);

// The longest "mailto:" address handed to the desktop: longer ones are
// refused rather than cut, since mail programs and the desktop's URL
// handling do not take more reliably.
constexpr std::size_t kMaxMailtoLength = 2000;

// A "mailto:" address (RFC 6068) for the recipients and the body: every
// character outside the unreserved set percent-encoded as UTF-8, every line
// break as %0D%0A. Nothing when the address would be longer than
// kMaxMailtoLength.
std::optional<std::string> MailtoAddress(const std::vector<std::string>& To, const std::string& Body);
