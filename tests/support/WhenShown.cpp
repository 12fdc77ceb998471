#include "tests/support/WhenShown.h"

#include <QFileDialog>
#include <QLineEdit>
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

bool AcceptFileName(QFileDialog* Dialog, const QString& Path) {
  auto* edit = Dialog->findChild<QLineEdit*>("fileNameEdit");
  if (edit) edit->setText(Path);
  static_cast<QDialog*>(Dialog)->accept();  // QFileDialog::accept, as the accepting button does
  if (!Dialog->isVisible()) return true;
  Dialog->reject();
  return false;
}

}  // namespace testenv
