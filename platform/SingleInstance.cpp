#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>
#include <cstdlib>

#include "platform/FileLocks.h"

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
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string TSingleInstance::LockFileName(const std::string& Title) { return BaseName(Title) + ".lock"; }
std::string TSingleInstance::SocketName(const std::string& Title) { return BaseName(Title) + ".socket"; }

bool TSingleInstance::Acquire(std::chrono::milliseconds Patience) {
  const std::string path = LockFileName(title_);
  // Never through a link put at its name; private to the user.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
  // The lock cannot be taken at all (no runtime folder, no permission, no
  // locks on this file system): nothing can tell instances apart, so this
  // one runs.
  if (fd < 0) return true;
  switch (LockOpenFile(fd, true)) {
    case lrLocked: {
      lockFd_ = fd;
      // The holder's number for a later start to tell; what the file held
      // before (from a process that is gone) does not count.
      const std::string line = std::to_string(::getpid()) + "\n";
      [[maybe_unused]] const bool written = ::pwrite(fd, line.data(), line.size(), 0) ==
                                                    static_cast<ssize_t>(line.size()) &&
                                                ::ftruncate(fd, static_cast<off_t>(line.size())) == 0;
      Listen();
      return true;
    }
    case lrInUse: {
      char text[32] = {};
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      ::close(fd);
      char* end = nullptr;
      const long pid = n > 0 ? std::strtol(text, &end, 10) : 0;
      other_ = pid > 0 && end && *end == '\n' ? pid : 0;
      AskFirstInstance(SocketName(title_), Patience);
      return false;
    }
    case lrFailed: break;
  }
  ::close(fd);
  return true;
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
