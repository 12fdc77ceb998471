/*
 * Keeps help context numbers in a "helpContext" property on widgets and finds a control's number
 * by walking up its parents; F1 in a window shows the topic for that number.
 */
#include "foundation/forms/HelpContexts.h"

#include <QApplication>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

#include "foundation/forms/ShowHelp.h"

namespace {
constexpr const char* kProperty = "helpContext";
}

void SetHelpContext(QWidget* Control, int HelpContext) {
  if (Control) Control->setProperty(kProperty, HelpContext);
}

int OwnHelpContext(const QWidget* Control) {
  if (!Control) return 0;
  QVariant v = Control->property(kProperty);
  return v.isValid() ? v.toInt() : 0;
}

int HelpContextOf(const QWidget* Control) {
  for (const QWidget* w = Control; w; w = w->parentWidget())
    if (int context = OwnHelpContext(w)) return context;
  return 0;
}

void InstallHelpKey(QWidget* Window, TqvStorage* Storage) {
  auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), Window);
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, Window, [Window, Storage] {
    QWidget* focus = QApplication::focusWidget();
    // If the focus is in another window, or nowhere, Window's own context is used; Storage is
    // dereferenced on each F1, so it must outlive Window.
    if (!focus || focus->window() != Window) focus = Window;
    ShowHelpTopic(HelpContextOf(focus), *Storage, kHelpFileName, Window);
  });
}
