#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <filesystem>

#include "platform/SingleInstance.h"
#include "tests/support/TestEnv.h"

// scripts/demo as a new user runs it (without the package install and the
// build): the simulator listens while the viewer runs, a second viewer
// start ends at once, and the simulator is gone once the viewer ends.

namespace {

bool Listening(int port) {
  QTcpSocket socket;
  socket.connectToHost("127.0.0.1", static_cast<quint16>(port));
  const bool up = socket.waitForConnected(2000);
  socket.abort();
  return up;
}

bool Running(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

TEST(DemoTest, SimulatorLivesAsLongAsTheViewer) {
  const auto folder = testenv::MakeDir("demo");
  QProcess demo;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HGSD_DEMO_NO_SETUP", "1");
  env.insert("HGSD_BUILD_DIR", HGSD_BUILD_DIR);
  env.insert("HGSD_DEMO_DIR", QString::fromStdString(folder.string()));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  demo.setProcessEnvironment(env);
  demo.setProcessChannelMode(QProcess::MergedChannels);
  demo.start(QString::fromStdString((testenv::SourceDir() / "scripts/demo").string()), {});
  ASSERT_TRUE(demo.waitForStarted());
  // Whatever happens, the script is stopped the way a user stops it, so
  // that it stops the simulator and the viewer.
  struct TStopDemo {
    QProcess& Script;
    ~TStopDemo() {
      if (Script.state() == QProcess::NotRunning) return;
      Script.terminate();
      Script.waitForFinished(10000);
    }
  } stopDemo{demo};

  QByteArray out;
  int port = 0;
  qint64 viewer = 0;
  const QRegularExpression portLine("listening on 127\\.0\\.0\\.1 port (\\d+)");
  const QRegularExpression viewerLine("Vellx32 started \\(pid (\\d+)\\)");
  QDeadlineTimer deadline(30000);
  while ((port == 0 || viewer == 0) && !deadline.hasExpired() && demo.state() == QProcess::Running) {
    demo.waitForReadyRead(200);
    out += demo.readAll();
    if (auto m = portLine.match(QString::fromUtf8(out)); m.hasMatch()) port = m.captured(1).toInt();
    if (auto m = viewerLine.match(QString::fromUtf8(out)); m.hasMatch()) viewer = m.captured(1).toLongLong();
  }
  ASSERT_GT(port, 0) << out.toStdString();
  ASSERT_GT(viewer, 0) << out.toStdString();

  EXPECT_TRUE(Listening(port));
  EXPECT_TRUE(Running(viewer));
  // The demo's settings name the simulator as the default system.
  EXPECT_TRUE(std::filesystem::exists(folder / "registry/user.db"));

  // A second viewer of the same user ends at once (once the first one
  // answers on its socket).
  QDeadlineTimer started(20000);
  while (!std::filesystem::exists(TSingleInstance::SocketName("Vellx32")) && !started.hasExpired())
    QThread::msleep(50);
  ASSERT_TRUE(std::filesystem::exists(TSingleInstance::SocketName("Vellx32")));
  QProcess second;
  QProcessEnvironment secondEnv = env;
  secondEnv.insert("HGSD_REGISTRY_DIR", QString::fromStdString((folder / "registry").string()));
  second.setProcessEnvironment(secondEnv);
  second.start(VELLX32_PROGRAM, {});
  if (!second.waitForFinished(10000)) {
    second.kill();
    second.waitForFinished();
    FAIL() << "the second viewer did not end";
  }
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(Running(viewer));

  // The viewer ends: so does the simulator, and the script.
  ::kill(static_cast<pid_t>(viewer), SIGTERM);
  ASSERT_TRUE(demo.waitForFinished(15000)) << out.toStdString();
  out += demo.readAll();
  EXPECT_NE(out.indexOf("stopping the host simulator"), -1) << out.toStdString();
  EXPECT_FALSE(Listening(port));
}

}  // namespace
