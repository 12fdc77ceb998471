#pragma once

// One running instance of a program per user: the viewer, the monitor and
// the administration program each run at most once for a user.
//
// The first instance holds a lock file and listens on a local socket, both
// named after the program's title in the user's runtime folder (private to
// the user). A later start finds the lock held by a live process, asks the
// first instance over the socket to come to the front, and ends. A lock
// left behind by an instance that crashed or was killed does not count: the
// lock file names its process, and a lock whose process is gone is taken
// over.

#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <string>

class QLocalServer;
class QLockFile;
#include <QWidget>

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
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  QPointer<QWidget> window_;
};

// Restores a minimised window, otherwise raises and activates it.
void BringWindowToFront(QWidget* Window);
