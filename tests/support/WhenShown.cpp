/*
 * Lets a test act on windows that the code under test shows, by polling from timers. Whichever
 * event loop is running keeps these timers firing, a modal dialog's loop included. Each watch is a
 * 5 ms timer tied to an owner object; it stops and deletes itself on its first hit or when the
 * owner is destroyed. AcceptFileName fills a file dialog's name box and accepts it.
 */
#include "tests/support/WhenShown.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace testenv {

namespace {

// A watch that ends with Owner: it never runs once Owner is gone, and it is
// deleted with it.
QTimer* OwnedWatch(QObject* Owner) {
  // The timer has no parent; it is deleted only through deleteLater here or in the callbacks
  // below.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(Owner, &QObject::destroyed, timer, [timer] {
    timer->stop();
    timer->deleteLater();
  });
  return timer;
}

}  // namespace

void WhenShown(QWidget* Window, std::function<void()> Action) {
  QTimer* timer = OwnedWatch(Window);
  QPointer<QWidget> window(Window);
  QObject::connect(timer, &QTimer::timeout, [timer, window, Action] {
    if (!window) {
      timer->stop();
      return;
    }
    // A hidden window keeps the watch polling; the first tick that finds it visible runs Action,
    // once.
    if (!window->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    Action();
  });
  timer->start();
}

void WhenNamedShown(QObject* Owner, const QString& Name, std::function<void(QWidget*)> Action, int TimeoutMs) {
  QTimer* timer = OwnedWatch(Owner);
  QPointer<QObject> owner(Owner);
  QElapsedTimer clock;
  clock.start();
  QObject::connect(timer, &QTimer::timeout, [timer, owner, Name, Action, clock, TimeoutMs] {
    if (!owner) {
      timer->stop();
      return;
    }
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == Name && w->isVisible()) found = w;
    // Polls on while nothing matches and time remains; once TimeoutMs has passed, the watch ends
    // without calling Action.
    if (!found && clock.elapsed() < TimeoutMs) return;
    timer->stop();
    timer->deleteLater();
    if (found) Action(found);
  });
  timer->start();
}

bool AcceptFileName(QFileDialog* Dialog, const QString& Path) {
  auto* edit = Dialog->findChild<QLineEdit*>("fileNameEdit");
  if (edit) edit->setText(Path);
  // The call goes through QDialog to reach QFileDialog's virtual accept, which checks the typed
  // name and may leave the dialog open.
  static_cast<QDialog*>(Dialog)->accept();  // QFileDialog::accept, as the accepting button does
  if (!Dialog->isVisible()) return true;
  Dialog->reject();
  return false;
}

}  // namespace testenv
