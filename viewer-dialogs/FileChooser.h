#pragma once

// The open dialog behind the "..." buttons of the viewer's dialogs: a
// dialog may be given a chooser of its own (tests give one); otherwise a
// file-open dialog asks the user.

#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

// The chosen file, or nothing when the user cancelled. Filter: Qt's filter
// text ("Model Files (*.mod *.xmod);;Any file (*)").
using TFileChooser = std::function<std::optional<std::string>(const QString& Filter)>;

// Asks Chooser when it is set, else a file-open dialog over Parent.
std::optional<std::string> ChooseFileToOpen(QWidget* Parent, const QString& Filter, const TFileChooser& Chooser);
