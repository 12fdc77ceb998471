#pragma once

// TSpChangeDta ("Change data"): edits one row of the record editor's list:
// whether the list is enabled, whether its value may be changed, and its
// default value. The System row is always enabled and has no default value
// here.

#include <QDialog>

#include "users/SecurityForm.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TPrompts;
class TqvStorage;

namespace vellusers {

class TSpChangeDta : public QDialog {
  Q_OBJECT
 public:
  TSpChangeDta(TPrompts& Prompts, TqvStorage& HelpPointers, QWidget* Parent = nullptr);

  // Fills the controls for the row Row (TListRow) showing Data.
  void Setup(int Row, const TListRowData& Data);
  // The row as the controls say (the default value as the row keeps it).
  TListRowData Result() const;

  void EnabledBoxClick();
  void HlpBtnClick();

  QGroupBox* GroupBox1;
  QCheckBox* EnabledBox;
  QCheckBox* AllowChangesBox;
  QLabel* DefaultValueLbl;
  QLineEdit* DefaultValueEdt;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* HlpBtn;

 protected:
  // OK refuses a default value that the host cannot take.
  void done(int Result) override;

 private:
  TPrompts& prompts_;
  TqvStorage& help_;
  int row_ = lrSystem;
};

}  // namespace vellusers
