#pragma once

// TFindDialog: the modeless find dialog of the text views: the text to
// find, the direction, Match case and Whole word, Find Next and Cancel. It
// only collects the request; its owner searches (TTextViewer::FindText)
// when FindNextClicked fires and stops a running search on Cancelled.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFindDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TFindDialog(QWidget* Parent = nullptr);

  QString FindWhat() const;
  void SetFindWhat(const QString& Text);
  // The find options: frDown, frMatchCase, frWholeWord.
  unsigned Options() const;
  void SetOptions(unsigned Options);

  QLineEdit* FindEdit = nullptr;
  QRadioButton* UpBtn = nullptr;
  QRadioButton* DownBtn = nullptr;
  QCheckBox* MatchCaseBox = nullptr;
  QCheckBox* WholeWordBox = nullptr;
  QPushButton* FindNextBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

 signals:
  void FindNextClicked();
  // Cancel or Esc: the dialog hides.
  void Cancelled();

 protected:
  void reject() override;
};
