#pragma once

// TDownloadOptions: the "Text options" dialog: the text format of a
// download, the page range, the translation table, and whether the dialog
// is shown before every download. OK stores the format, the switch and the
// chosen table under \Software\HGSD\Vellicor\Shared\Download; the caller
// reads the format and the page range from the controls.

#include <QDialog>

#include "foundation/forms/qvStorage.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QTreeView;
class TTables;

class TDownloadOptions : public QDialog {
  Q_OBJECT

 public:
  // Tables lists the table files (the translation tables dialog).
  explicit TDownloadOptions(TTables* Tables, QWidget* Parent = nullptr);

  // The stored switch ShowTextOptions (false when not stored).
  static bool ShowTextOptionsSetting();

  void FormShow();
  void OkButtonClick();
  void tpHelpBtnClick();

  QComboBox* DownloadFormatBox;
  QSpinBox *FromEdit, *ToEdit;
  QTreeView* DiskTablesTree;
  QCheckBox* ShowPromptBox;
  QPushButton *OkButton, *CancelButton, *tpHelpBtn;
  TqvStorage HelpPointers;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TTables* tables_;
};
