// Vellx32: the viewer of the host's spooled files.

#include <QPointer>

#include "foundation/VersionInfo.h"
#include "platform/DesktopIdentity.h"
#include "platform/SingleInstance.h"
#include "viewer/Main1.h"
#include "viewer/ViewerApplication.h"

int main(int argc, char** argv) {
  TViewerApplication app(argc, argv);
  SetDesktopIdentity(HGSD_DESKTOP_ID);
  // One viewer per user: a second start brings the first one's window to
  // the front and ends.
  TSingleInstance guard("Vellx32");
  if (!guard.Acquire()) return 0;

  QApplication::setApplicationVersion(kSuiteFileVersion);
  TMain main;
  // A command that still lets an exception out ends alone, with a message.
  app.RoadFailed = [window = QPointer<TMain>(&main)](const std::string& What) {
    if (window) window->RoadFailed(What);
  };
  guard.SetWindow(&main);
  main.CreateForms();
  main.show();
  return app.exec();
}
