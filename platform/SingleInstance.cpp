#include "platform/SingleInstance.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

namespace {

constexpr char kActivate[] = "activate\n";

// The user's runtime folder (private to the user), or the temporary folder
// when the system has none.
std::string RuntimeFolder() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  QDir().mkpath(dir);
  return dir.toStdString();
}

// The title as part of a file name: letters, digits, '-' and '_' only.
std::string FileTitle(const std::string& Title) {
  std::string out;
  for (char c : Title) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out.push_back(plain ? c : '_');
  }
  return out;
}

std::string BaseName(const std::string& Title) {
  return RuntimeFolder() + "/HGSD-" + std::to_string(::getuid()) + "-" + FileTitle(Title);
}

}  // namespace

TSingleInstance::TSingleInstance(const std::string& Title, QObject* Parent) : QObject(Parent), title_(Title) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();
}

std::string TSingleInstance::LockFileName(const std::string& Title) { return BaseName(Title) + ".lock"; }
std::string TSingleInstance::SocketName(const std::string& Title) { return BaseName(Title) + ".socket"; }

bool TSingleInstance::Acquire(std::chrono::milliseconds Patience) {
  lock_ = std::make_unique<QLockFile>(QString::fromStdString(LockFileName(title_)));
  // A lock counts as long as its process lives, however old it is; the lock
  // of a process that is gone is taken over.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    Listen();
    return true;
  }
  if (lock_->error() != QLockFile::LockFailedError) {
    // The lock cannot be made at all (no runtime folder, no permission):
    // nothing can tell instances apart, so this one runs.
    return true;
  }
  lock_.reset();
  AskFirstInstance(SocketName(title_), Patience);
  return false;
}

void TSingleInstance::Listen() {
  const QString name = QString::fromStdString(SocketName(title_));
  // A socket file left by a crashed instance is ours to replace: we hold
  // the lock.
  QLocalServer::removeServer(name);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) return;
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::AcceptConnections);
}

void TSingleInstance::AcceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      const QByteArray text = socket->readAll();
      if (!text.contains("activate")) return;
      if (window_) BringWindowToFront(window_);
      emit ActivationRequested();
    });
  }
}

bool TSingleInstance::AskFirstInstance(const std::string& Socket, std::chrono::milliseconds Patience) {
  QDeadlineTimer deadline(Patience);
  while (true) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(Socket));
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
      socket.write(kActivate);
      const bool sent = socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
      socket.disconnectFromServer();
      return sent;
    }
    // The first instance may still be starting: it holds the lock but does
    // not listen yet.
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
}

void BringWindowToFront(QWidget* Window) {
  if (!Window) return;
  if (Window->isMinimized()) {
    // Restored to the state it had before (maximised stays maximised).
    Window->setWindowState(Window->windowState() & ~Qt::WindowMinimized);
    Window->show();
  } else {
    Window->show();
    Window->raise();
  }
  Window->activateWindow();
}
