/*
 * Names the desktop entry of the running program and builds its window icon from the PNG pictures
 * compiled in under ":/desktop".
 */
#include "platform/DesktopIdentity.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>

void SetDesktopIdentity(const char* DesktopId) {
  QGuiApplication::setDesktopFileName(QString::fromUtf8(DesktopId));
  // The pictures are named after their size ("16.png", "256.png").
  QIcon icon;
  const QDir dir(QStringLiteral(":/desktop"));
  for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files)) {
    bool ok = false;
    // The text before the first dot is the pixel size, so "256.png" gives 256. A name that does
    // not start with a positive number is skipped.
    const int size = name.section('.', 0, 0).toInt(&ok);
    if (ok && size > 0) icon.addFile(dir.filePath(name), QSize(size, size));
  }
  // With no usable picture, any window icon already set is kept.
  if (!icon.isNull()) QGuiApplication::setWindowIcon(icon);
}
