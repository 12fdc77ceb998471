#pragma once

// One running instance of a program per user: the viewer, the monitor and
// the administration program each run at most once for a user.
//
// The first instance holds a lock on a file and listens on a local socket,
// both named after the program's title in the user's runtime folder
// (private to the user). A later start finds the lock held, asks the first
// instance over the socket to come to the front, and ends. The lock is the
// kernel's (flock) on the open file, so it ends with the process that held
// it, however that process ended: a file left behind by an instance that
// crashed or was killed, whatever it holds (nothing, a part of a line, a
// process number), never stops a start. The file is left in place at the
// end (removing it would let two starts lock two different files); its
// first line names the process that holds it, for the user.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <string>

class QLocalServer;

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(const std::string& Title, QObject* Parent = nullptr);
  ~TSingleInstance() override;

  // True when this process is the first instance: it then holds the lock
  // for as long as this object lives and answers later starts. False when
  // another instance runs; it has been asked to come to the front (within
  // Patience, which allows for a first instance that is still starting).
  bool Acquire(std::chrono::milliseconds Patience = std::chrono::milliseconds(3000));

  // After Acquire returned false: the process number the lock file names
  // (the instance that runs), 0 when it names none.
  long OtherProcess() const { return other_; }

  // The window brought to the front when a later start asks for it:
  // restored when minimised, otherwise raised and activated.
  void SetWindow(QWidget* Window) { window_ = Window; }

  // The lock file and the socket of a title.
  static std::string LockFileName(const std::string& Title);
  static std::string SocketName(const std::string& Title);

 signals:
  // A later start asked this instance to come to the front.
  void ActivationRequested();

 private:
  void Listen();
  void AcceptConnections();
  static bool AskFirstInstance(const std::string& Socket, std::chrono::milliseconds Patience);

  std::string title_;
  int lockFd_ = -1;
  long other_ = 0;
  QLocalServer* server_ = nullptr;
  QPointer<QWidget> window_;
};

// Restores a minimised window, otherwise raises and activates it.
void BringWindowToFront(QWidget* Window);
