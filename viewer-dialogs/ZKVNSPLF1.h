#pragma once

// TZKvnSplf: the "Bramwick ZKVNSPLF" prompt for the parameters of the
// report-distribution product's host command. The main window shows it
// modally and, after OK, reads every field to build the command for each
// selected spooled file. Showing it resets every field except the page
// range, which is kept between uses.

#include <QDialog>

#include "foundation/forms/qvStorage.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TPrompts;

class TZKvnSplf : public QDialog {
  Q_OBJECT

 public:
  explicit TZKvnSplf(QWidget* Parent = nullptr);

  // Where the dialog's messages go (DefaultPrompts() unless set).
  void SetPrompts(TPrompts* Prompts) { prompts_ = Prompts; }

  // The user's delete and hold rights, set by the caller before showing:
  // the post download actions "*DELETE" and "*HOLD" are offered only with
  // them.
  bool DeleteRight = false;
  bool HoldRight = false;

  QGroupBox* FormatGroup;
  QComboBox* DownloadFormatBox;
  QGroupBox* OptionsGroup;
  QSpinBox* FromEdt;
  QSpinBox* ToEdt;
  QComboBox* FileNameBox;
  QGroupBox* ActionsGroup;
  QComboBox* PathNameBox;
  QPushButton* PathBtn;
  QComboBox* EmailAddressBox;
  QComboBox* EmailGroupBox;
  QLineEdit* EmailSubjectEdt;
  QComboBox* AttachBox;
  QGroupBox* AdditionalGroup;
  QCheckBox* CreateUnqBox;
  QLineEdit* RunquillEdt;
  QPushButton* RunquillBtn;
  QComboBox* InputFileBox;
  QComboBox* OutputFileBox;
  QComboBox* ZipFileBox;
  QComboBox* ZipPasswordBox;
  QComboBox* PostOptionBox;
  QComboBox* UserDataBox;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
  // The folder picker of PathBtn and the file picker of RunquillBtn.
  QFileDialog* BrowseDirDlg;
  QFileDialog* OpenDialog;
  TqvStorage HelpPointers;

  // Every field back to its initial content, except the page range.
  void FormShow();
  // Closes with OK when the page range is in order; otherwise says why and
  // stays open.
  void OKBtnClick();
  // The script file chosen in OpenDialog into RunquillEdt.
  void RunquillBtnClick();
  // The folder chosen in BrowseDirDlg into PathNameBox.
  void PathBtnClick();
  void HelpBtnClick();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TPrompts* prompts_ = nullptr;
};
