/*
 * Saves a grab of a window as Name.png in HGSD_SCREENSHOT_DIR, or in the build tree's screenshots
 * folder when that variable is unset or empty, and returns the path written, or an empty string on
 * failure.
 */
#include "tests/support/Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

#include "tests/support/TestEnv.h"

namespace testenv {

QString SaveScreenshot(QWidget* Window, const QString& Name) {
  const char* env = std::getenv("HGSD_SCREENSHOT_DIR");
  const QString dir = env && *env ? QString::fromLocal8Bit(env)
                                  : QString::fromStdString((BinaryDir() / "screenshots").string());
  if (!QDir().mkpath(dir)) return {};
  // Runs pending events first so that the grab shows the window as last updated.
  QApplication::processEvents();
  const QString path = dir + "/" + Name + ".png";
  return Window->grab().save(path) ? path : QString();
}

}  // namespace testenv
