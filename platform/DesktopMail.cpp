/*
 * Sends a mail through the desktop's mail program by running xdg-email with arguments built from a
 * TDesktopMail, after refusing unusable To addresses. It waits a bounded time; exit statuses map
 * to result codes, and a program still running comes back as pending with its pid. That pid must
 * then be either polled by WatchDesktopMail on a Qt timer or reaped by LetMailProgramGo on a
 * detached thread. MailErrorText turns results into messages, and MailtoAddress builds a
 * percent-encoded mailto URL within kMaxMailtoLength.
 */
#include "platform/DesktopMail.h"

#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/Launcher.h"
#include "platform/TempFiles.h"

namespace {

// xdg-email takes a plain argument as an address only when it holds "@";
// one that starts with "-" it reads as an option and one that starts with
// "mailto:" as a whole mail address with fields of its own (attachments
// included). Such a recipient is refused rather than handed on.
bool UsableAddress(const std::string& address) {
  if (address.empty() || address.front() == '-' || address.find('@') == std::string::npos) return false;
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7F) return false;
  static constexpr char kScheme[] = "mailto:";
  // Comparison ignores ASCII case, since | 0x20 lowers letters and leaves ':' as it is, so
  // "MAILTO:x@y" is refused too.
  if (address.size() >= sizeof kScheme - 1) {
    bool scheme = true;
    for (std::size_t i = 0; scheme && i < sizeof kScheme - 1; ++i)
      scheme = (address[i] | 0x20) == kScheme[i];
    if (scheme) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> DesktopMailArguments(const TDesktopMail& Mail) {
  // Options come first and the To recipients last, as plain arguments. An empty subject or body
  // adds no option.
  std::vector<std::string> args{"--utf8"};
  for (const auto& cc : Mail.Cc) args.insert(args.end(), {"--cc", cc});
  for (const auto& bcc : Mail.Bcc) args.insert(args.end(), {"--bcc", bcc});
  if (!Mail.Subject.empty()) args.insert(args.end(), {"--subject", Mail.Subject});
  if (!Mail.Body.empty()) args.insert(args.end(), {"--body", Mail.Body});
  for (const auto& file : Mail.Attachments) args.insert(args.end(), {"--attach", file});
  args.insert(args.end(), Mail.To.begin(), Mail.To.end());
  return args;
}

TDesktopMailResult SendDesktopMail(const TDesktopMail& Mail, std::chrono::milliseconds Wait,
                                   const std::function<void()>& Pump) {
  TDesktopMailResult result;
  // Every To address is checked before anything is launched; a single refused one stops the send.
  for (const auto& address : Mail.To)
    if (!UsableAddress(address)) {
      result.Code = kMailBadRecipient;
      return result;
    }
  pid_t pid = 0;
  TLaunchRequest request{"xdg-email", DesktopMailArguments(Mail), {}};
  request.KeepFd = PrivateTempFolderLock();
  const int error = LaunchProgram(request, &pid);
  if (error != 0) {
    result.Code = kMailNotStarted;
    result.SystemError = error;
    return result;
  }
  int status = 0;
  // Ended maps the exit status. A timeout returns the pid, so that the caller watches the program
  // or lets it go.
  switch (WaitForExit(pid, &status, Wait, Pump)) {
    case TWaitResult::Ended:
      return DesktopMailResultOf(status);
    case TWaitResult::TimedOut:
      // Still running: a mail program open with the message, or xdg-email
      // still looking for one. Only its end will tell.
      result.Code = kMailPending;
      result.Pid = pid;
      return result;
    case TWaitResult::Failed:
      break;
  }
  result.Code = kMailFailed;
  return result;
}

TDesktopMailResult DesktopMailResultOf(int ExitStatus) {
  TDesktopMailResult result;
  // xdg-email's exit codes: 2 a file does not exist, 5 a file may not be
  // read; anything else (syntax, no mail program, its failure) is a failure.
  if (ExitStatus != 0)
    result.Code = ExitStatus == 2   ? kMailAttachmentMissing
                  : ExitStatus == 5 ? kMailAttachmentUnreadable
                                    : kMailFailed;
  return result;
}

void LetMailProgramGo(pid_t Pid) {
  // The detached thread waits for the exit so the child is reaped without blocking the caller; its
  // result is discarded.
  if (Pid > 0) std::thread([Pid] { WaitForExit(Pid, nullptr); }).detach();
}

void WatchDesktopMail(pid_t Pid, QObject* Context, std::function<void(const TDesktopMailResult&)> Ended,
                      std::chrono::milliseconds Interval) {
  if (Pid <= 0) return;
  // The timer is a child of Context, so it is destroyed with Context if the program has not ended
  // by then.
  auto* timer = new QTimer(Context);
  // Set once the program has been collected here; a watch that ends before
  // that (its context gone) leaves the collecting to a background thread.
  auto collected = std::make_shared<bool>(false);
  // Runs both after the deleteLater below and when Context goes. The flag tells the cases apart,
  // so a pid already reaped is never waited on again.
  QObject::connect(timer, &QObject::destroyed, [Pid, collected] {
    if (!*collected) LetMailProgramGo(Pid);
  });
  QObject::connect(timer, &QTimer::timeout, timer, [timer, Pid, collected, Ended = std::move(Ended)] {
    int status = 0;
    // A zero wait only polls the program, so the timer never blocks the event loop.
    const TWaitResult r = WaitForExit(Pid, &status, std::chrono::milliseconds(0));
    if (r == TWaitResult::TimedOut) return;
    *collected = true;
    timer->stop();
    timer->deleteLater();
    TDesktopMailResult result;
    if (r == TWaitResult::Ended) {
      result = DesktopMailResultOf(status);
    } else {
      result.Code = kMailFailed;
    }
    if (Ended) Ended(result);
  });
  // Clamps the interval to at least 1 ms.
  timer->start(static_cast<int>(std::max<long long>(1, Interval.count())));
}

std::string MailErrorText(const TDesktopMailResult& Result) {
  const char* text = nullptr;
  switch (Result.Code) {
    case kMailHandedOver:
    case kMailPending:
      // Handed over and pending are not errors and give an empty text.
      return {};
    case 1:
      text = "The user canceled one of the dialog boxes; no message was sent.";
      break;
    case 2:
      text = "One or more unspecified errors occurred; no message was sent.";
      break;
    case 3:
      text =
          "There was no default logon, and the user failed to log on successfully when the logon dialog box "
          "was displayed. No message was sent.";
      break;
    case 5:
      text = "There was insufficient memory to proceed. No message was sent.";
      break;
    case 9:
      text = "There were too many file attachments; no message was sent.";
      break;
    case 10:
      text = "There were too many recipients; no message was sent.";
      break;
    case 11:
      text = "The specified attachment was not found. No message was sent.";
      break;
    case 12:
      text = "The specified attachment could not be open; no message was sent.";
      break;
    case 14:
      text = "A recipient did not appear in the address list; no message was sent.";
      break;
    case 15:
      text = "The type of a recipient was not MAPI_TO, MAPI_CC, or MAPI_BCC. No message was sent.";
      break;
    case 18:
      text = "The text in the message was too large to sent; the message was not sent.";
      break;
    case 21:
      text =
          "A recipient matched more than one of the recipient descriptor structures and MAPI_DIALOG was not "
          "set. No message was sent.";
      break;
    default:
      break;
  }
  if (text) return std::string("Mapi Mail Error: ") + text;
  // Anything else: what the system says went wrong.
  const int error = Result.SystemError;
  // Codes with no text of their own fall back to SystemError, or "unknown error" when it is 0.
  return std::string("Mapi Mail Error: xdg-email: ") + (error ? std::strerror(error) : "unknown error");
}

namespace {

void PercentEncode(std::string& out, const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // CR, LF and CRLF each become one %0D%0A, so "a\r\nb" gives "a%0D%0Ab".
    if (c == '\r' || c == '\n') {
      out += "%0D%0A";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~' || c == '@') {
      out += static_cast<char>(c);
    } else {
      // High nibble first, so ',' (0x2C) becomes "%2C" and cannot split the recipient list.
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
}

}  // namespace

std::optional<std::string> MailtoAddress(const std::vector<std::string>& To, const std::string& Body) {
  std::string out = "mailto:";
  for (std::size_t i = 0; i < To.size(); ++i) {
    if (i) out += ',';
    PercentEncode(out, To[i]);
  }
  if (!Body.empty()) {
    out += "?body=";
    PercentEncode(out, Body);
  }
  // A URL over the limit gives nothing rather than a shortened address.
  if (out.size() > kMaxMailtoLength) return std::nullopt;
  return out;
}
