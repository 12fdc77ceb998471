#pragma once

// Opening documents and pages with the user's preferred application (the
// desktop's file associations), through the desktop services of the GUI
// library. Needs a running Q(Gui)Application.

#include <string>

// Opens a local file (a document, a folder, a help page) with its
// application. `fragment` is the part after "#" in the page's address (an
// anchor in a help page). False when nothing could be asked to open it.
bool OpenDocument(const std::string& path, const std::string& fragment = std::string());

// Opens an address (http:, https:, mailto:, file:) with its application.
bool OpenUrl(const std::string& url);
