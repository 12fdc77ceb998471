#include "foundation/forms/MainWindowParts.h"

#include <QGuiApplication>
#include <QLabel>
#include <QRect>
#include <QScreen>
#include <QStatusBar>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "foundation/forms/Configuration1.h"

std::vector<QLabel*> MakeStatusPanels(QStatusBar* Bar, const std::vector<int>& Widths, int PicturePanel) {
  std::vector<QLabel*> panels;
  for (int i = 0; i < static_cast<int>(Widths.size()); ++i) {
    auto* panel = new QLabel(Bar);
    panel->setObjectName(QString("StatusPanel%1").arg(i));
    panel->setMinimumWidth(Widths[static_cast<std::size_t>(i)]);
    if (i != PicturePanel) panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Bar->addWidget(panel, i == 0 ? 1 : 0);
    panels.push_back(panel);
  }
  return panels;
}

void ShowSettingsPage(TConfiguration& Configuration, const std::string& Node) {
  Configuration.StartNodeIndex = std::max(0, Configuration.NodeIndex(Node));
  Configuration.ShowModal();
}

void PlaceWindow(QWidget& Window, const QRect& Place) {
  QRect place = Place;
  if (!QGuiApplication::screenAt(place.topLeft())) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      place.setSize(place.size().boundedTo(area.size()));
      place.moveTopLeft(area.topLeft());
    }
  }
  // The client area is sized; the frame is placed. A window that has its
  // native window already (it is being shown) is placed through it, as
  // the frame is not known yet; otherwise move() places the frame once the
  // window is made.
  Window.resize(place.size());
  if (QWindow* handle = Window.windowHandle()) {
    handle->setFramePosition(place.topLeft());
    // Placed: a dialog does not centre itself again when shown.
    Window.setAttribute(Qt::WA_Moved);
  } else {
    Window.move(place.topLeft());
  }
}

void CentreWindowOn(QWidget& Window, const QWidget& Over) {
  // A window never shown takes the size of its contents first.
  if (!Window.testAttribute(Qt::WA_Resized)) Window.adjustSize();
  const QRect over = Over.frameGeometry();
  QRect place(QPoint(0, 0), Window.size());
  place.moveCenter(over.center());
  const QScreen* screen = Over.screen() ? Over.screen() : QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    place.moveLeft(std::max(area.left(), std::min(place.left(), area.right() + 1 - place.width())));
    place.moveTop(std::max(area.top(), std::min(place.top(), area.bottom() + 1 - place.height())));
  }
  PlaceWindow(Window, place);
}

QRect WindowPlace(const QWidget& Window) { return QRect(Window.pos(), Window.size()); }
