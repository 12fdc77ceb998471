#pragma once

// TPropertyInplaceEdit: the property grid's in-place editor over the
// current value cell. Its edit style is the row's EditMode: a line edit
// (emSimple), an editable combo box over the row's PickList (emPickList:
// pick or type), or a line edit with a "..." button that fires the grid's
// OnEditButtonClick, as Ctrl+Enter does (emEllipsis). It is read-only when
// the row is ReadOnly or the grid may not modify, checks typed text
// against the row's ValidChars and MaxLength, and gives the navigation
// keys to the grid.

#include <QFrame>
#include <QStringList>

#include "controls/PrpGrid.h"

class QComboBox;
class QLineEdit;
class QToolButton;

class TPropertyInplaceEdit : public QFrame {
  Q_OBJECT

 public:
  // Built for the value cell of row ARow (the current cell), with the
  // grid's EditFrameStyle.
  TPropertyInplaceEdit(TCustomPrGrid* Grid, int ARow, QWidget* Parent);

  TPropEditMode EditStyle() const { return style_; }
  bool ReadOnly() const { return readOnly_; }
  QString Text() const;
  // Sets the text without passing it through the typed-value check.
  void SetText(const QString& Value);

  QLineEdit* LineEdit() const { return edit_; }
  // The drop-down of an emPickList row, else null.
  QComboBox* PickListBox() const { return pickList_; }
  // The "..." button of an emEllipsis row, else null.
  QToolButton* EditButton() const { return button_; }

  // Whether the editor was built for what the row now asks for.
  bool BuiltFor(const TCellValueProp& Item, bool CanModify) const;
  // Caret to the end, nothing selected.
  void Deselect();
  void FocusText();
  bool HasFocusWithin() const;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  bool HandleKey(QKeyEvent* Event);

  TCustomPrGrid* grid_;
  TPropEditMode style_;
  bool readOnly_;
  QStringList builtPickList_;
  unsigned builtRows_;
  QString builtValidChars_;
  int builtMaxLength_;
  QLineEdit* edit_ = nullptr;
  QComboBox* pickList_ = nullptr;
  QToolButton* button_ = nullptr;
};
