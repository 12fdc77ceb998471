// VellMon: the monitor. It keeps a session with the host in the
// notification area and downloads what the host asks for.

#include <QApplication>
#include <QTimer>

#include "foundation/VersionInfo.h"
#include "monitor/Main1.h"
#include "monitor/RunDownloadThread.h"
#include "platform/DesktopIdentity.h"
#include "platform/SingleInstance.h"
#include "platform/TerminateRequest.h"

int main(int argc, char** argv) {
  CatchTerminateRequests();
  QApplication app(argc, argv);
  SetDesktopIdentity(HGSD_DESKTOP_ID);
  // One monitor per user: a second start brings the first one's window (if
  // it shows one) to the front and ends.
  TSingleInstance guard("Vellmon");
  if (!guard.Acquire()) return 0;

  QApplication::setApplicationVersion(kSuiteFileVersion);
  // The monitor lives in the notification area: closing a dialog does not
  // end it.
  QApplication::setQuitOnLastWindowClosed(false);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  TMain main(arguments);
  guard.SetWindow(main.Window());
  main.SetWorkerFactory(TMyThread::Factory());
  main.CreateForms();
  QObject::connect(&main, &TMain::Closed, &app, &QApplication::quit);
  // A request to end the program cancels an open dialog and is the menu's
  // Exit.
  OnTerminateRequest(&main, [&main] { main.EndRequested(); });
  if (main.ConnectAtStartup) QTimer::singleShot(0, &main, [&main] { main.ConnectToSystem1Click(); });
  return app.exec();
}
