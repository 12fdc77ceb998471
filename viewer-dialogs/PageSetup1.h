#pragma once

// TPageSetup: the print margins (inches) and the page orientation of the
// open document, optionally kept as the default for the documents opened
// later. The caller puts the document's margins and the printer's
// orientation in (SetMargins, OrientationBox), tells the form the page the
// margins must fit (SetPage), shows it modally and, after OK, reads
// Margins(), OrientationBox and SetDefault back.
//
// Each margin edit is formatted "#0.00" when the user leaves it (a text
// that is not a number becomes 0.00); "." and the locale's decimal
// separator are both read. OK refuses, with a message and the form left
// open, a margin below 0 or above 1000 inches and margins that leave no
// printed line or column on the page.

#include <QDialog>
#include <QString>

#include "foundation/forms/qvStorage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TPrompts;

// Margins in inches.
struct TPageMargins {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TPageSetup : public QDialog {
  Q_OBJECT

 public:
  explicit TPageSetup(QWidget* Parent = nullptr);

  QGroupBox* MarginsGroup;
  QLineEdit* LeftEdt;
  QLineEdit* TopEdt;
  QLineEdit* RightEdt;
  QLineEdit* BottomEdt;
  QComboBox* OrientationBox;  // 0 "Portrait", 1 "Landscape"
  QCheckBox* SetDefault;
  QPushButton* OK;
  QPushButton* Cancel;
  QPushButton* HelpBtn;
  TqvStorage HelpPointers;

  // Where the form's messages go (DefaultPrompts() unless set).
  void SetPrompts(TPrompts* Prompts) { prompts_ = Prompts; }

  // Text read as a number (a blank-trimmed decimal with "." or the
  // locale's separator, an optional sign); Formatit of it, with the
  // pattern "#" followed by Width - 1 zeros and the locale's separator
  // before the last Decimals places: at least Width - Decimals - 1 whole
  // digits and exactly Decimals places ("#0.00": 0.5 gives "0.50", 3 gives
  // "3.00"). Text that is not a number is formatted as 0.
  static bool ReadNumber(const QString& Text, double& Value);
  static QString Formatit(const QString& Text, int Width, int Decimals);
  // A margin edit's number: 0 when its text is not a number.
  static double MarginOf(const QString& Text);

  // The four edits, formatted "#0.00".
  void SetMargins(const TPageMargins& Margins);
  TPageMargins Margins() const;
  // The printable area of the page in portrait (Width x Height inches;
  // landscape turns it) and the height of a printed line and the width of
  // a printed character there. Zero sizes: the page is unknown and only
  // margins below 0 or above 1000 inches are refused.
  void SetPage(double Width, double Height, double LineHeight, double CharWidth);

  void FormShow();
  void LeftEdtExit();
  void RightEdtExit();
  void TopEdtExit();
  void BottomEdtExit();
  // Formats the four edits, checks them and closes with OK when they fit.
  void OKClick();
  void HelpBtnClick();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void FormatEdit(QLineEdit* Edit);
  // The message of the first fault of the margins (empty when they fit)
  // and the edit to correct.
  QString Refusal(QLineEdit*& Culprit) const;

  TPrompts* prompts_ = nullptr;
  double pageWidth_ = 0, pageHeight_ = 0, lineHeight_ = 0, charWidth_ = 0;
};
