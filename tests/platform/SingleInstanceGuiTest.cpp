#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QWidget>

#include "platform/SingleInstance.h"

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
