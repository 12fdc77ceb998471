#pragma once

#include <QString>

class QWidget;

namespace testenv {

// Saves a picture of a window as <Name>.png in $HGSD_SCREENSHOT_DIR
// (default: screenshots/ in the build folder). Returns the file's path, or
// an empty text when it could not be written.
QString SaveScreenshot(QWidget* Window, const QString& Name);

}  // namespace testenv
