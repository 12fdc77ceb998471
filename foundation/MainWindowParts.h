#pragma once

// Parts that the programs' main windows share: the panels of the status
// bar, and the settings dialog opened on one of its pages.

#include <string>
#include <vector>

class QLabel;
class QStatusBar;
class TConfiguration;

// One panel for each width of Widths (its minimum width), named
// "StatusPanel<n>", added to Bar: sunken text panels, the first stretching
// with the window, except PicturePanel, which is plain (the connection
// picture).
std::vector<QLabel*> MakeStatusPanels(QStatusBar* Bar, const std::vector<int>& Widths, int PicturePanel);

// Shows the settings dialog modally on the page of the tree node named
// Node (the first page when there is none).
void ShowSettingsPage(TConfiguration& Configuration, const std::string& Node);
