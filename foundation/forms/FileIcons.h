#pragma once

// The small icon of a file, from the desktop's icon provider and MIME
// database.

#include <string>

class QIcon;

// Puts the icon of FileName into Graphic and answers true; false when no
// icon is found (a desktop without an icon theme, as on the offscreen
// platform, may find none) or anything fails.
bool RetrieveIcon(const std::string& FileName, QIcon& Graphic);
