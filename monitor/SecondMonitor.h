#pragma once

// A monitor that ends at its start because another monitor of the user
// runs says why where the user sees it: in a message box when the program
// has a display to show one on, and always on standard error and in the
// monitor's log (VellMon.log).

#include <string>

class TPrompts;

// Tells Text on standard error and in the log below BaseFolder, and in a
// message box through Prompts when it is given.
void TellWhyMonitorEnds(const std::string& Text, const std::string& BaseFolder, TPrompts* Prompts);

// Whether a message box reaches a user: the program runs on a display, not
// on the offscreen or minimal platform that tests and servers use (a box
// there would wait for ever).
bool ShowsWindowsToAUser();
