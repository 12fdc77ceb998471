#include "viewer-dialogs/FileChooser.h"

#include <QFileDialog>

std::optional<std::string> ChooseFileToOpen(QWidget* Parent, const QString& Filter, const TFileChooser& Chooser) {
  if (Chooser) return Chooser(Filter);
  const QString file = QFileDialog::getOpenFileName(Parent, {}, {}, Filter, nullptr, QFileDialog::DontUseNativeDialog);
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}
