#pragma once

// TspData ("User Data"): one user or group security record for editing:
// the name and class, the list the user starts with, per list whether it
// is enabled, whether its value may change and its default, the spooled-file
// rights, the queue sublist and whether downloaded text may be changed. The
// main window fills it from a TSecurityFormData and reads it back.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "users/EditConflicts.h"
#include "users/SecurityForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace vellusers {

class TMain;

class TspData : public QDialog {
  Q_OBJECT
 public:
  TspData(TMain& Main, QWidget* Parent = nullptr);

  // Fills the form. The sublist box offers each of Names (trimmed name,
  // " - ", description) and, when the record names a sublist that is not
  // among them, that name too; the start box likewise keeps a start word
  // it does not know. The name and class can be edited when NameEditable.
  void SetData(const TSecurityFormData& Data, const std::vector<std::string>& Names,
               const std::vector<std::string>& Descriptions, bool NameEditable);
  TSecurityFormData Data() const;

  void FormShow();
  void ItemsListSelectItem();
  // Edits the selected row in TSpChangeDta (nothing without one).
  void ModifyBtnClick();
  void ItemsListDblClick() { ModifyBtnClick(); }
  // OK: the name must be one the host can take, and the list the user
  // starts with must be enabled.
  bool FormCloseQuery();
  void HlpBtnClick();

  // Asked by OK once the form's own checks pass (EditConflicts.h). Change
  // sets it to read the record again before it is sent; without it OK
  // sends.
  std::function<TOkVerdict()> BeforeSend;

  QLabel* NameLbl;
  QLineEdit* NameEdt;
  QLabel* UserGroupLbl;
  QComboBox* UserGroupBox;
  QLabel* StartWithLbl;
  QComboBox* StartWithBox;
  QTreeWidget* ItemsList;
  QPushButton* ModifyBtn;
  QCheckBox* ChgSplfAttrBox;
  QCheckBox* SplfDeleteBox;
  QCheckBox* SplfHoldBox;
  QCheckBox* SplfReleaseBox;
  QCheckBox* SplfChangeBox;
  QLabel* QueueListLbl;
  QComboBox* QueueListBox;
  QPushButton* Button1;  // OK
  QPushButton* Button2;  // Cancel
  QPushButton* HlpBtn;

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  TMain& main_;
  std::vector<std::string> sublists_;  // the sublist name of each item of QueueListBox
  bool deciding_ = false;              // BeforeSend runs: a second OK waits for it
};

}  // namespace vellusers
