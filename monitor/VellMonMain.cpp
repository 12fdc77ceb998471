// VellMon: the monitor. It keeps a session with the host in the
// notification area and downloads what the host asks for.

#include <QApplication>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/VersionInfo.h"
#include "foundation/forms/DialogPrompts.h"
#include "monitor/Main1.h"
#include "monitor/MonitorLog.h"
#include "monitor/MyThread.h"
#include "monitor/PendingRequestMap.h"
#include "monitor/SecondMonitor.h"
#include "platform/DesktopIdentity.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/TerminateRequest.h"

int main(int argc, char** argv) {
  CatchTerminateRequests();
  QApplication app(argc, argv);
  SetDesktopIdentity(HGSD_DESKTOP_ID);
  // A monitor that ends here says why; a request to end the program
  // cancels that box too.
  auto endsBecause = [&app](const std::string& Why) {
    TDialogPrompts boxes;
    OnTerminateRequest(&app, [] { EndModalDialogs(); });
    TellWhyMonitorEnds(Why, PersonalFolder(), ShowsWindowsToAUser() ? &boxes : nullptr);
    return 0;
  };
  // One monitor per user: a second start brings the first one's window (if
  // it shows one) to the front and ends.
  TSingleInstance guard("Vellmon");
  if (!guard.Acquire()) {
    const long other = guard.OtherProcess();
    return endsBecause(std::string("Another monitor of this user is running") +
                       (other > 0 ? " (process " + std::to_string(other) + ")" : std::string()) +
                       "; this one ends.");
  }
  // One monitor works the user's request journal. Another one of this user
  // (in another desktop session, or on another machine with this home
  // folder) that runs already holds it: this one says so and ends before it
  // touches anything, or both would file every request.
  TJournalLock journal(TMain::DefaultJournalPath());
  switch (journal.Take()) {
    case TJournalLock::TResult::Held:
      break;
    case TJournalLock::TResult::InUse:
      return endsBecause("Another monitor of this user is running (it holds " + journal.LockPath() +
                         "); this one ends.");
    case TJournalLock::TResult::Failed: {
      // Nothing tells monitors apart here (no locks on this file system):
      // this one runs, as it did before there was a lock.
      const std::string why = std::strerror(errno);
      AppendMonitorLog(PersonalFolder(), "The request journal cannot be locked (" + journal.LockPath() + ": " + why +
                                             "); another monitor of this user could work it too.");
      break;
    }
  }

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
