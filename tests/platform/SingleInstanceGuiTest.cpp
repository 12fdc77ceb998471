#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QLockFile>
#include <QProcess>
#include <QWidget>
#include <filesystem>

#include "platform/SingleInstance.h"
#include "tests/support/TestEnv.h"

// The guard across real processes: the probe program takes the guard of a
// title and prints "first" or "second" (and "activated" when asked to come
// to the front).

namespace {

class Probe {
 public:
  explicit Probe(const QString& title) {
    proc_.setProgram(SINGLE_INSTANCE_PROBE);
    proc_.setArguments({title});
    proc_.start();
  }
  ~Probe() {
    if (proc_.state() != QProcess::NotRunning) {
      proc_.kill();
      proc_.waitForFinished(5000);
    }
  }
  // Waits until the output holds `text`.
  bool Says(const QByteArray& text, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!out_.contains(text)) {
      if (deadline.hasExpired()) return false;
      proc_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
      out_ += proc_.readAllStandardOutput();
      if (proc_.state() == QProcess::NotRunning) {
        out_ += proc_.readAllStandardOutput();
        return out_.contains(text);
      }
    }
    return true;
  }
  // Runs to its end; the exit status (-1 when it did not end).
  int Finish(int ms = 10000) {
    if (!proc_.waitForFinished(ms)) return -1;
    out_ += proc_.readAllStandardOutput();
    return proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -1;
  }
  void Kill() {
    proc_.kill();
    proc_.waitForFinished(5000);
  }
  const QByteArray& Output() const { return out_; }
  qint64 Pid() const { return proc_.processId(); }

 private:
  QProcess proc_;
  QByteArray out_;
};

TEST(SingleInstanceTest, ASecondStartActivatesTheFirstAndEnds) {
  const QString title = "Vellx32";
  Probe first(title);
  ASSERT_TRUE(first.Says("first")) << first.Output().toStdString();

  Probe second(title);
  EXPECT_EQ(second.Finish(), 0);
  EXPECT_EQ(second.Output(), "second\n");
  EXPECT_TRUE(first.Says("activated"));

  // Another title is another program.
  Probe other("VellMon");
  EXPECT_TRUE(other.Says("first"));

  // A killed first instance leaves its lock file and socket behind; the
  // next start takes over and answers later starts itself.
  first.Kill();
  Probe third(title);
  ASSERT_TRUE(third.Says("first")) << third.Output().toStdString();
  Probe fourth(title);
  EXPECT_EQ(fourth.Finish(), 0);
  EXPECT_EQ(fourth.Output(), "second\n");
  EXPECT_TRUE(third.Says("activated"));
}

// A lock file that no live process holds never stops a start, whatever
// it holds: an instance killed just after making it leaves it empty, one
// killed while writing it a part of a line. A file that a live process
// holds a lock on keeps a start out, whatever it holds too, and so does a
// lock of an earlier build of the suite (QLockFile holds the same kernel
// lock).
TEST(SingleInstanceTest, OnlyALockHeldByALiveProcessKeepsAStartOut) {
  const std::string title = "LeftBehind";
  const std::string lock = TSingleInstance::LockFileName(title);
  QProcess dead;
  dead.start("/bin/true", {});
  ASSERT_TRUE(dead.waitForFinished(10000));
  const struct {
    const char* Name;
    std::string Content;
  } leftBehind[] = {{"empty", ""},
                    {"one byte", "4"},
                    {"part of a line", "12"},
                    {"a process that is gone", std::to_string(dead.processId()) + "\n"},
                    {"not a number", "\x01\xff\n"}};
  for (const auto& c : leftBehind) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(lock);
    testenv::WriteFile(lock, c.Content);
    Probe start(QString::fromStdString(title));
    ASSERT_TRUE(start.Says("first")) << start.Output().toStdString();
    // It now names itself, for a later start to tell.
    TSingleInstance later(title);
    EXPECT_FALSE(later.Acquire(std::chrono::milliseconds(3000)));
    EXPECT_EQ(later.OtherProcess(), start.Pid());
    EXPECT_TRUE(start.Says("activated"));
    start.Kill();
  }

  // Held by a live process (this one, on a file description of its own),
  // with nothing in the file; then let go.
  const auto patience = std::chrono::milliseconds(100);
  std::filesystem::remove(lock);
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(TSingleInstance(title).Acquire(patience));
  ::close(fd);
  EXPECT_TRUE(TSingleInstance(title).Acquire(patience));

  // An earlier build's lock.
  std::filesystem::remove(lock);
  QLockFile earlier(QString::fromStdString(lock));
  ASSERT_TRUE(earlier.tryLock(0));
  EXPECT_FALSE(TSingleInstance(title).Acquire(patience));
  earlier.unlock();
}

TEST(SingleInstanceTest, ActivationRestoresAMinimisedWindow) {
  QWidget window;
  window.showMinimized();
  ASSERT_TRUE(window.isMinimized());
  BringWindowToFront(&window);
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(window.isVisible());

  // A window minimised from its maximised state comes back maximised.
  QWidget big;
  big.showMaximized();
  big.setWindowState(big.windowState() | Qt::WindowMinimized);
  ASSERT_TRUE(big.isMinimized());
  BringWindowToFront(&big);
  EXPECT_FALSE(big.isMinimized());
  EXPECT_TRUE(big.isMaximized());
  EXPECT_TRUE(big.isVisible());
}

}  // namespace
