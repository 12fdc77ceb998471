#pragma once

// TExcfgSysDesc: the "System Description" dialog in which the settings
// dialog's system list adds and edits one host system (its address and
// port). OK accepts only a description that can be listed.

#include <QDialog>

#include "foundation/forms/qvStorage.h"

class QLineEdit;
class QPushButton;
class QGroupBox;
class TPrompts;

class TExcfgSysDesc : public QDialog {
  Q_OBJECT
 public:
  explicit TExcfgSysDesc(QWidget* Parent = nullptr);

  QGroupBox* GroupBox1;
  QLineEdit* IPAddressEdt;
  QLineEdit* PortNbrEdt;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
  TqvStorage HelpPointers;

  // Where the dialog's messages go (DefaultPrompts() unless set).
  void SetPrompts(TPrompts* Prompts) { prompts_ = Prompts; }

  // OK: closes with OK when the name and port can be listed; otherwise
  // tells the user why and stays open.
  void OkBtnClick();
  void CancelBtnClick();
  void HelpBtnClick();

 private:
  TPrompts* prompts_ = nullptr;
};
