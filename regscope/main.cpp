// Regscope: the registry browser.

#include <QApplication>

#include "platform/DesktopIdentity.h"
#include "regscope/Reader1.h"

// Sets the application names before the window is built, so they are already in place when the
// form is constructed.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Regscope");
  QApplication::setApplicationDisplayName("Registry Browser");
  SetDesktopIdentity(HGSD_DESKTOP_ID);
  TForm1 form;
  form.show();
  return QApplication::exec();
}
