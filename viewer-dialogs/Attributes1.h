#pragma once

// TAttributes: the attribute screen of a spooled file. The caller sets the
// caption ("Spool File Attributes" or "Change Spool File Attributes"), fills
// AttrGrid with one row per attribute, shows the form modally and, after OK,
// reads each row's PropertyValue and Modified back.

#include <QDialog>

#include "foundation/forms/qvStorage.h"

class QPushButton;
class TCellValueProp;
class TPropertyGrid;

class TAttributes : public QDialog {
  Q_OBJECT

 public:
  explicit TAttributes(QWidget* Parent = nullptr);

  TPropertyGrid* AttrGrid;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
  TqvStorage HelpPointers;

  // Empties the grid: the title row and one empty row for the first
  // attribute remain.
  void ClearAttributes();
  // The row of the next attribute, labelled and valued: the first row after
  // ClearAttributes, then a new row each time. The caller sets the rest
  // (ReadOnly, EditMode, PickList).
  TCellValueProp* AddAttribute(const QString& Label, const QString& Value);

  // Makes the first attribute row current and puts the focus in the grid;
  // after ShowOnRow, that row instead, for the next showing only.
  void FormShow();
  // The row to make current when the form is next shown (a refused value's
  // row, so the user sees which one to correct).
  void ShowOnRow(int Row);
  // Keeps a value being typed, then closes with OK.
  void OKBtnClick();
  void HelpBtnClick();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  int filled_ = 0;  // attribute rows filled since ClearAttributes
  int showRow_ = 1;  // the row made current on the next showing
};
