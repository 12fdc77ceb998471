#pragma once

// What the shared dialogs (logon, status window) need from the program that
// owns them. Each program passes its own; the defaults serve a program that
// keeps no system lists of its own and runs no multi-file operations.

#include <string>
#include <vector>

class TFormOwner {
 public:
  virtual ~TFormOwner() = default;
  // Refills the program's host system lists from the settings and returns
  // the system addresses to offer.
  virtual std::vector<std::string> LoadSystemStrings();
  // Shows the settings dialog modally on its Communications page.
  virtual void ShowCommunicationsSettings() {}
  // The status window's Cancel: stops the running multi-file operation at
  // its next test (clears the program's run flag).
  virtual void ClearRunFlag() {}
};
