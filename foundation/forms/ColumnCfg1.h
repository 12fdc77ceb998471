#pragma once

// "Extended Properties": edits one column of a list view's layout.

#include <QDialog>
#include <functional>

#include "foundation/forms/qvStorage.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TColumnCfg : public QDialog {
  Q_OBJECT

 public:
  explicit TColumnCfg(QWidget* parent = nullptr);

  QLineEdit* Name;     // the column's internal name; not editable
  QLineEdit* Caption;
  QSpinBox* Width;     // pixels
  QComboBox* Visible;  // "True", "False"
  QSpinBox* Order;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

  // The help-topic table, and what shows a help context's topic (by
  // default the topic of HelpPointers in the suite's help).
  TqvStorage HelpPointers;
  std::function<void(int)> HelpHandler;

  void HelpBtnClick();
};
