// VellUsers: the administration of the host's user security records and
// queue sublists.

#include <QApplication>

#include "foundation/VersionInfo.h"
#include "platform/DesktopIdentity.h"
#include "platform/SingleInstance.h"
#include "platform/TerminateRequest.h"
#include "users/Main1.h"

int main(int argc, char** argv) {
  CatchTerminateRequests();
  QApplication app(argc, argv);
  SetDesktopIdentity(HGSD_DESKTOP_ID);
  // One administration program per user: a second start brings the first
  // one's window to the front and ends. The guard is named after the
  // program's file.
  TSingleInstance guard("VellUsers");
  if (!guard.Acquire()) return 0;

  QApplication::setApplicationName(vellusers::kProgramTitle);
  QApplication::setApplicationVersion(kSuiteFileVersion);
  vellusers::TMain main;
  guard.SetWindow(&main);
  OnTerminateRequest(&main, [&main] { main.close(); });
  main.CreateForms();
  main.show();
  return app.exec();
}
