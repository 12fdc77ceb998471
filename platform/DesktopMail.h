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

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;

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
// xdg-email was still running when the wait ended: whether the message
// reached the mail program is not known yet (Pid is the running program).
constexpr int kMailPending = -2;

struct TDesktopMailResult {
  int Code = kMailHandedOver;
  int SystemError = 0;
  pid_t Pid = 0;  // kMailPending: the program still running
};

// The arguments given to xdg-email for a message (after the program name).
// Empty subject and body are left out (xdg-email refuses empty ones).
std::vector<std::string> DesktopMailArguments(const TDesktopMail& Mail);

// Opens the composer with the message. Waits at most `Wait` for xdg-email to
// end, running `Pump` between looks. A program still running after that
// gives kMailPending with its Pid: the caller then watches it
// (WatchDesktopMail, or TMailHandOvers) or lets it go (LetMailProgramGo),
// since only its end tells whether the message reached the mail program.
// The program keeps the lock of the private temporary folder
// (PrivateTempFolderLock), and so do the mail programs it starts: a file of
// that folder they may read stays until they have all ended.
TDesktopMailResult SendDesktopMail(const TDesktopMail& Mail,
                                   std::chrono::milliseconds Wait = std::chrono::seconds(5),
                                   const std::function<void()>& Pump = {});

// The result an ended xdg-email's exit status means.
TDesktopMailResult DesktopMailResultOf(int ExitStatus);

// Watches a program that SendDesktopMail left running, from the event loop
// of the calling thread: every Interval it looks whether the program has
// ended, never waiting for it, so the window stays free meanwhile. Ended
// gets the result once it has (kMailHandedOver or the failure its status
// means). When Context goes first, the watch ends unheard and the program
// is collected in the background.
void WatchDesktopMail(pid_t Pid, QObject* Context, std::function<void(const TDesktopMailResult&)> Ended,
                      std::chrono::milliseconds Interval = std::chrono::milliseconds(200));

// Collects a program left running by SendDesktopMail in the background,
// without hearing how it ended.
void LetMailProgramGo(pid_t Pid);

// The message for a result: empty for kMailHandedOver and kMailPending,
// else "Mapi Mail Error: " followed by what went wrong.
std::string MailErrorText(const TDesktopMailResult& Result);

// The longest "mailto:" address handed to the desktop: longer ones are
// refused rather than cut, since mail programs and the desktop's URL
// handling do not take more reliably.
constexpr std::size_t kMaxMailtoLength = 2000;

// A "mailto:" address (RFC 6068) for the recipients and the body: every
// character outside the unreserved set percent-encoded as UTF-8, every line
// break as %0D%0A. Nothing when the address would be longer than
// kMaxMailtoLength.
std::optional<std::string> MailtoAddress(const std::vector<std::string>& To, const std::string& Body);
