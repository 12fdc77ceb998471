/*
 * Starts xdg-open detached with the path as its one argument; an empty path is refused.
 */
#include "platform/DesktopOpen.h"

#include <QProcess>
#include <QString>
#include <QStringList>

bool OpenWithDesktop(const std::string& path) {
  if (path.empty()) return false;
  return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{QString::fromStdString(path)});
}
