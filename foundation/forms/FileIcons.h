#pragma once

// The icons and type names of files, found by their names alone, and the
// file dialogs that show them.
//
// A file's content is never read for its icon or type: a folder may hold a
// file whose read waits (/proc/kmsg, a file of a hung network share), and a
// dialog that read it would hold the window for as long. Qt's own file
// dialogs read a file without a known extension to learn its type; every
// file dialog of the suite is therefore given NameOnlyFileIcons()
// (ListByNameOnly, or made by the helpers below).

#include <QString>
#include <string>

class QAbstractFileIconProvider;
class QFileDialog;
class QIcon;
class QWidget;

// Puts the icon of FileName into Graphic and answers true; false when no
// icon is found (a desktop without an icon theme, as on the offscreen
// platform, may find none) or anything fails. An icon file (.ico) that can
// be read at once is its own icon.
bool RetrieveIcon(const std::string& FileName, QIcon& Graphic);

// Icons and type names by file name only; one for the whole program.
QAbstractFileIconProvider* NameOnlyFileIcons();

// Gives Dialog those icons and types (before it is shown); it is made
// Qt's own dialog, since a desktop's dialog lists by its own rules.
void ListByNameOnly(QFileDialog& Dialog);

// Gives every file dialog the program shows from now on those icons and
// types as it is first shown, the file dialogs that Qt opens by itself
// included (the print dialog's file chooser). Installed once, on the
// application.
void ListEveryFileDialogByNameOnly();

// Qt's own dialogs, listing by name only: an existing file of Filter
// ("Text (*.txt);;All files (*)"; named "OpenFileDialog"), or a folder
// ("FolderDialog"). Empty when cancelled.
QString AskFileToOpen(QWidget* Parent, const QString& Caption, const QString& Folder, const QString& Filter);
QString AskFolder(QWidget* Parent, const QString& Caption, const QString& Folder);
