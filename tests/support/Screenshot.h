#pragma once

// Pictures of the windows that the form tests show, for a person to look
// at: $HGSD_SCREENSHOT_DIR/<name>.png (screenshots/ in the build folder by
// default).

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdlib>

#include "tests/support/TestEnv.h"

namespace testenv {

// Saves a picture of the widget; false when it could not be written.
inline bool SaveScreenshot(QWidget* Widget, const QString& Name) {
  const char* env = std::getenv("HGSD_SCREENSHOT_DIR");
  const QString dir = (env && *env) ? QString::fromLocal8Bit(env)
                                    : QString::fromStdString((BinaryDir() / "screenshots").string());
  if (!QDir().mkpath(dir)) return false;
  return Widget->grab().save(dir + "/" + Name + ".png");
}

}  // namespace testenv
