#pragma once

// Ties a running program to its desktop entry: the desktop file name, so
// that the desktop matches the program's windows to the entry (its name and
// icon in task bars and switchers), and the window icon, the same picture
// the entry shows, compiled into the program at every installed size
// (cmake/HgsdDesktop.cmake). Call once after the application object exists:
//   SetDesktopIdentity(HGSD_DESKTOP_ID);

// DesktopId: the entry's file name without ".desktop" (also the icon name).
void SetDesktopIdentity(const char* DesktopId);
