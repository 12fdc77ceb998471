// The monitor as a program of its own, for tests that stop it from outside:
// it signs on to the system of the settings store (the logon answered as
// JSMITH), works what the host pushes with the real worker, and ends when
// the monitor closes (a terminate request closes it as the program does).
//
//   monitor-test-child JOURNAL TRACE [STEP NAME]
//
// Each request filed is appended to TRACE as "filed NAME" (NAME: the
// request's target name); each message the monitor would show as
// "asked: TEXT". With STEP and NAME the program kills itself (SIGKILL) at
// that step of the request of that name.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "foundation/Helpers1.h"
#include "foundation/Prompts.h"
#include "foundation/forms/Sysname1.h"
#include "monitor/Main1.h"
#include "monitor/MyThread.h"
#include "monitor/RequestSteps.h"
#include "platform/TerminateRequest.h"

namespace {

std::string g_trace, g_step, g_name;

void Trace(const std::string& Line) {
  const int fd = ::open(g_trace.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = Line + "\n";
  [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
}

void Step(const char* Step, const std::string& Request) {
  const std::string name = Request.size() >= 79 ? std::string(TrimBlanks(Request.substr(47, 32))) : std::string();
  if (std::string(Step) == "filed") Trace("filed " + name);
  if (Step == g_step && name == g_name) ::kill(::getpid(), SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  CatchTerminateRequests();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  if (argc < 3) return 2;
  const std::string journal = argv[1];
  g_trace = argv[2];
  if (argc >= 5) {
    g_step = argv[3];
    g_name = argv[4];
  }
  RequestStepHook = &Step;

  TScriptedPrompts prompts({}, mrOk);
  prompts.onAsk = [](const TScriptedPrompts::Question& Q) { Trace("asked: " + Q.Msg); };
  TMonitorTiming timing;
  timing.PollInterval = std::chrono::milliseconds(10);
  timing.ReceiveWindow = std::chrono::milliseconds(20);
  timing.WorkerRetryDelay = std::chrono::milliseconds(0);
  TMain main({"CHILD"}, &prompts, TMain::TShell::Window, timing, journal);
  main.SetWorkerFactory(TMyThread::Factory());
  main.CreateForms();
  QObject::connect(&main, &TMain::Closed, &app, &QApplication::quit);
  OnTerminateRequest(&main, [&main] { main.EndRequested(); });

  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    TSysName* dlg = main.SysName.get();
    if (dlg && dlg->isVisible()) {
      dlg->UserIDEdt->setText("JSMITH");
      dlg->PasswordEdt->setText("secret1");
      dlg->snOkBtn->click();
    }
  });
  answer.start(5);
  QTimer::singleShot(0, &main, [&] {
    if (main.ConnecttoSys() != 0 || !main.Connected) QApplication::exit(3);
    answer.stop();
  });
  const int rc = app.exec();
  Trace("closed");
  return rc;
}
