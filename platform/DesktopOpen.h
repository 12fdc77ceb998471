#pragma once

#include <string>

// Hands a file to the desktop's program for its type (xdg-open, started
// detached, never through a shell). false when it cannot be started.
bool OpenWithDesktop(const std::string& path);
