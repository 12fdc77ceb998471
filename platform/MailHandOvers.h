#pragma once

// The messages one window hands to the desktop's mail program, followed
// until the mail program's outcome is known. A message whose program is
// still running when the wait ends stays pending: it is watched from the
// event loop (WatchDesktopMail), so the window answers meanwhile, and the
// window hears how it ended when it ends. The viewer and the registry
// browser hand their messages over through this one watcher.

#include <sys/types.h>

#include <QObject>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/DesktopMail.h"

class QLabel;

// The status texts of a hand-over.
inline constexpr char kMailWaitingText[] = "Waiting for the mail program to take the message...";
inline constexpr char kMailTakenText[] = "The mail program has taken the message.";
inline constexpr char kMailNotHandedText[] = "The message was not handed to the mail program.";

class TMailHandOvers : public QObject {
 public:
  struct TEvents {
    // The window's status text: kMailWaitingText when a message is left
    // pending, kMailTakenText or kMailNotHandedText when one's outcome is
    // known.
    std::function<void(const std::string& Text)> Status;
    // A failure, for an error box (MailErrorText of the result); the status
    // text has been set first.
    std::function<void(const std::string& Text)> Failed;
    // The pending messages changed (PendingText).
    std::function<void()> PendingChanged;
    // Whether an outcome may be told now; while not (a run with the host
    // holds the window), it is told as soon as it may.
    std::function<bool()> MayTell;
  };
  // A message whose outcome is not known yet.
  struct TPending {
    pid_t Pid = 0;
    std::vector<std::string> Attachments;
    std::string Subject;
  };

  explicit TMailHandOvers(TEvents Events, QObject* Parent = nullptr);

  // How long Send waits for the mail program, repainting the window but
  // taking no input, before it leaves the message pending (0: at once, the
  // window answering all along).
  std::chrono::milliseconds Wait{std::chrono::seconds(5)};
  // How often a pending message's program is looked at.
  std::chrono::milliseconds Interval{200};
  // Whether a hand-over known within Wait is told as taken (kMailTakenText);
  // off where the caller's own text follows at once. A failure is always
  // told.
  bool TellTakenAtOnce = true;

  // Hands the message to the mail program (SendDesktopMail). An outcome
  // known within Wait is told at once; a program still running after Wait
  // gives kMailPending, and the message stays pending until it ends.
  TDesktopMailResult Send(const TDesktopMail& Mail);

  const std::vector<TPending>& Pending() const { return pending_; }
  // Whether File was attached to a message handed over here (pending or
  // taken): a mail program may still read it, for instance when it sends.
  bool Attached(const std::string& File) const;
  // What the window shows while messages are pending, each named by its
  // attached files (or its subject): "Not yet taken by the mail program:
  // PAYREG.pdf; SALES.pdf". Empty when none is pending.
  std::string PendingText() const;
  // The pending messages one a line, each with the full paths of its files.
  std::string PendingDetails() const;
  // The pending messages' names joined by "; " (as PendingText names them).
  std::string PendingNames() const;
  // Shows PendingText in Label (PendingDetails as its hint), hidden while
  // none is pending.
  void ShowPending(QLabel& Label) const;

 private:
  void Ended(pid_t Pid, const TDesktopMailResult& Result);
  void Tell(const TDesktopMailResult& Result);

  TEvents events_;
  std::vector<TPending> pending_;
  std::vector<std::string> attached_;
};
