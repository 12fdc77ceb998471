#include "foundation/forms/FileIcons.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

bool RetrieveIcon(const std::string& FileName, QIcon& Graphic) {
  try {
    if (FileName.empty()) return false;
    const QString name = QString::fromStdString(FileName);
    QFileInfo info(name);
    QIcon icon;
    if (info.isFile()) {
      // An icon file is its own picture; any other existing file gets the
      // icon the desktop shows for it.
      if (info.suffix().compare("ico", Qt::CaseInsensitive) == 0) icon = QIcon(name);
      if (icon.isNull()) icon = QFileIconProvider().icon(info);
    }
    if (icon.isNull()) {
      // A file that does not exist: the icon of its type, found by its name.
      QMimeType mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
      icon = QIcon::fromTheme(mime.iconName());
      if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
    }
    if (icon.isNull() || icon.pixmap(16, 16).isNull()) return false;
    Graphic = icon;
    return true;
  } catch (...) {
    return false;
  }
}
