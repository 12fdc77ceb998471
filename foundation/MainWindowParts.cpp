/*
 * Helpers that the main windows share: status-bar panels, the settings dialog, and setting or
 * reading a window's place on screen.
 */
#include "foundation/MainWindowParts.h"

#include <QGuiApplication>
#include <QLabel>
#include <QRect>
#include <QScreen>
#include <QStatusBar>
#include <QWidget>
#include <algorithm>

#include "foundation/Configuration1.h"

std::vector<QLabel*> MakeStatusPanels(QStatusBar* Bar, const std::vector<int>& Widths, int PicturePanel) {
  std::vector<QLabel*> panels;
  for (int i = 0; i < static_cast<int>(Widths.size()); ++i) {
    auto* panel = new QLabel(Bar);
    panel->setObjectName(QString("StatusPanel%1").arg(i));
    panel->setMinimumWidth(Widths[static_cast<std::size_t>(i)]);
    if (i != PicturePanel) panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Only panel 0 gets stretch 1, so it takes whatever width the bar has beyond the other panels'
    // minimums.
    Bar->addWidget(panel, i == 0 ? 1 : 0);
    panels.push_back(panel);
  }
  return panels;
}

void ShowSettingsPage(TConfiguration& Configuration, const std::string& Node) {
  // The index NodeIndex gives for an unknown Node is negative, and max clamps it to 0, the first
  // page.
  Configuration.StartNodeIndex = std::max(0, Configuration.NodeIndex(Node));
  Configuration.ShowModal();
}

void PlaceWindow(QWidget& Window, const QRect& Place) {
  QRect place = Place;
  // A place whose top-left lies on no screen is moved to the primary screen's available area and
  // shrunk to fit inside it.
  if (!QGuiApplication::screenAt(place.topLeft())) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      place.setSize(place.size().boundedTo(area.size()));
      place.moveTopLeft(area.topLeft());
    }
  }
  // move() places the frame; resize() sizes the client area.
  Window.resize(place.size());
  Window.move(place.topLeft());
}

QRect WindowPlace(const QWidget& Window) { return QRect(Window.pos(), Window.size()); }
