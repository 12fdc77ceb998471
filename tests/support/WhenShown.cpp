#include "tests/support/WhenShown.h"

#include <QTimer>
#include <QWidget>

namespace testenv {

void WhenShown(QWidget* Window, std::function<void()> Action) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, Window, Action] {
    if (!Window->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    Action();
  });
  timer->start();
}

}  // namespace testenv
