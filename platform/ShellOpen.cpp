/*
 * Hands a local file or an address to the desktop services, which open it with its associated
 * application, returning false when refused.
 */
#include "platform/ShellOpen.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

bool OpenDocument(const std::string& path, const std::string& fragment) {
  if (path.empty()) return false;
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
  if (!fragment.empty()) url.setFragment(QString::fromStdString(fragment));
  return QDesktopServices::openUrl(url);
}

bool OpenUrl(const std::string& url) {
  QUrl u(QString::fromStdString(url), QUrl::StrictMode);
  // StrictMode marks malformed addresses invalid, and one without a scheme, such as a bare path,
  // is refused.
  if (!u.isValid() || u.scheme().isEmpty()) return false;
  return QDesktopServices::openUrl(u);
}
