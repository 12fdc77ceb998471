#include "viewer/ViewerApplication.h"

#include <exception>

TViewerApplication::TViewerApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TViewerApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception& e) {
    if (!RoadFailed) throw;
    Tell(e.what());
  } catch (...) {
    if (!RoadFailed) throw;
    Tell("an unknown error");
  }
  return false;
}

void TViewerApplication::Tell(const std::string& What) {
  // Told from the event loop, after the unwinding has given back what the
  // command held (its guards' destructors ran).
  QMetaObject::invokeMethod(
      this,
      [this, What] {
        if (RoadFailed) RoadFailed(What);
      },
      Qt::QueuedConnection);
}
