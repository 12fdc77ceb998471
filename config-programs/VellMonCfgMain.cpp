/*
 * Starts the monitor preferences program: terminate requests are caught before the application is
 * made, then the form runs.
 */
#include <QApplication>

#include "config-programs/ConfigPrograms.h"
#include "platform/DesktopIdentity.h"
#include "platform/TerminateRequest.h"

int main(int argc, char** argv) {
  CatchTerminateRequests();
  QApplication app(argc, argv);
  SetDesktopIdentity(HGSD_DESKTOP_ID);
  return RunVellMonCfg();
}
