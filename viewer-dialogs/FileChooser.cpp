/*
 * Returns the chooser's answer when one is set; otherwise a cancelled file-open dialog (empty
 * path) gives nothing.
 */
#include "viewer-dialogs/FileChooser.h"

#include "foundation/forms/FileIcons.h"

std::optional<std::string> ChooseFileToOpen(QWidget* Parent, const QString& Filter, const TFileChooser& Chooser) {
  if (Chooser) return Chooser(Filter);
  const QString file = AskFileToOpen(Parent, {}, {}, Filter);
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}
