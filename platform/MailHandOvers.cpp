/*
 * Hands each message to the desktop mail program through SendDesktopMail and reports its outcome
 * through the window's TEvents callbacks. A result known within Wait goes straight to Tell. A
 * program still running is recorded in pending_ and watched by WatchDesktopMail, which later calls
 * Ended; Ended removes the entry and then tells the outcome. attached_ only grows, so a file stays
 * listed as attached after its message has been taken.
 */
#include "platform/MailHandOvers.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <algorithm>

namespace {

// Keeps only what follows the last slash: "/docs/PAYREG.pdf" gives "PAYREG.pdf", and a path
// without a slash is returned whole.
std::string BaseName(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// A pending message as the window names it: its files, else its subject.
std::string NameOf(const TMailHandOvers::TPending& Message, bool FullPaths) {
  std::string name;
  for (const std::string& file : Message.Attachments)
    name += (name.empty() ? "" : ", ") + (FullPaths ? file : BaseName(file));
  if (!name.empty()) return name;
  // With neither files nor a subject the message is named "a new message"; a subject is shown in
  // double quotes.
  return Message.Subject.empty() ? std::string("a new message") : "\"" + Message.Subject + "\"";
}

}  // namespace

TMailHandOvers::TMailHandOvers(TEvents Events, QObject* Parent) : QObject(Parent), events_(std::move(Events)) {}

TDesktopMailResult TMailHandOvers::Send(const TDesktopMail& Mail) {
  // The pump excludes user input events, so the window repaints during the wait but no click or
  // key can start another hand-over.
  const TDesktopMailResult result = SendDesktopMail(Mail, Wait, [] {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  // Attachments are kept only while the mail program may still read them (pending or taken) and
  // not after a failed start; Attached keeps each path from being added twice.
  if (result.Code == kMailPending || result.Code == kMailHandedOver)
    for (const std::string& file : Mail.Attachments)
      if (!Attached(file)) attached_.push_back(file);
  if (result.Code != kMailPending) {
    // A message taken within Wait is told only when TellTakenAtOnce is set; any other finished
    // result is a failure and is always told.
    if (result.Code != kMailHandedOver || TellTakenAtOnce) Tell(result);
    return result;
  }
  // Whether the message reached the mail program is not known yet.
  pending_.push_back({result.Pid, Mail.Attachments, Mail.Subject});
  const pid_t pid = result.Pid;
  WatchDesktopMail(
      pid, this, [this, pid](const TDesktopMailResult& Result) { Ended(pid, Result); }, Interval);
  if (events_.Status) events_.Status(kMailWaitingText);
  if (events_.PendingChanged) events_.PendingChanged();
  return result;
}

void TMailHandOvers::Ended(pid_t Pid, const TDesktopMailResult& Result) {
  // A box waits for a run with the host to end first; the message stays
  // told as pending until then.
  if (events_.MayTell && !events_.MayTell()) {
    // While MayTell says no, the same result is tried again after Interval, and the message stays
    // in pending_ and in the window's pending text until then.
    QTimer::singleShot(Interval, this, [this, Pid, Result] { Ended(Pid, Result); });
    return;
  }
  // Every entry with this pid is removed before PendingChanged fires, so the callback already sees
  // the shorter list.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [Pid](const TPending& p) { return p.Pid == Pid; }),
                 pending_.end());
  if (events_.PendingChanged) events_.PendingChanged();
  Tell(Result);
}

void TMailHandOvers::Tell(const TDesktopMailResult& Result) {
  if (Result.Code == kMailHandedOver) {
    if (events_.Status) events_.Status(kMailTakenText);
    return;
  }
  if (events_.Status) events_.Status(kMailNotHandedText);
  if (events_.Failed) events_.Failed(MailErrorText(Result));
}

bool TMailHandOvers::Attached(const std::string& File) const {
  return std::find(attached_.begin(), attached_.end(), File) != attached_.end();
}

std::string TMailHandOvers::PendingNames() const {
  std::string names;
  for (const TPending& p : pending_) names += (names.empty() ? "" : "; ") + NameOf(p, false);
  return names;
}

std::string TMailHandOvers::PendingText() const {
  return pending_.empty() ? std::string() : "Not yet taken by the mail program: " + PendingNames();
}

std::string TMailHandOvers::PendingDetails() const {
  std::string details;
  for (const TPending& p : pending_) details += (details.empty() ? "" : "\n") + NameOf(p, true);
  return details;
}

// The label is hidden when nothing is pending, so its empty text and tooltip are never shown.
void TMailHandOvers::ShowPending(QLabel& Label) const {
  Label.setText(QString::fromStdString(PendingText()));
  Label.setToolTip(QString::fromStdString(PendingDetails()));
  Label.setVisible(!pending_.empty());
}
