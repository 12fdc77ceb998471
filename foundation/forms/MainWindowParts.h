#pragma once

// Parts that the programs' main windows share: the panels of the status
// bar, the settings dialog opened on one of its pages, and the place of a
// window kept between runs.

#include <string>
#include <vector>

class QLabel;
class QRect;
class QStatusBar;
class QWidget;
class TConfiguration;

// One panel for each width of Widths (its minimum width), named
// "StatusPanel<n>", added to Bar: sunken text panels, the first stretching
// with the window, except PicturePanel, which is plain (the connection
// picture).
std::vector<QLabel*> MakeStatusPanels(QStatusBar* Bar, const std::vector<int>& Widths, int PicturePanel);

// Shows the settings dialog modally on the page of the tree node named
// Node (the first page when there is none).
void ShowSettingsPage(TConfiguration& Configuration, const std::string& Node);

// Places a window by its frame: the frame's top-left corner (title bar
// included) at Place's top-left, the client area of Place's size. A place
// whose corner lies on no screen (a screen that is gone) comes back onto the
// primary screen's work area, shrunk to fit it where it is larger.
void PlaceWindow(QWidget& Window, const QRect& Place);
// Places a window (by its frame, as PlaceWindow does) centred on Over and
// inside the work area of Over's screen.
void CentreWindowOn(QWidget& Window, const QWidget& Over);
// The place to keep for PlaceWindow: the frame's top-left corner with the
// client area's size.
QRect WindowPlace(const QWidget& Window);
