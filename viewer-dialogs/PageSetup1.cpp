/*
 * Builds and runs the page-setup form. The constructor lays out the four margin edits, the
 * orientation list and the Save as default box, and connects each edit's editingFinished to a
 * reformat and OK to a check. ReadNumber accepts "." or the locale's separator. Formatit and
 * MarginOf build on it, so a text that is not a number is shown and read as 0. SetPage has to be
 * called before OK for the page-size checks to apply; without it Refusal checks only the 0 to 1000
 * inch range.
 */
#include "viewer-dialogs/PageSetup1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/forms/ShowHelp.h"

namespace {

constexpr int kHelpContext = 157;
// With 2 decimals a width of 4 leaves at least one whole digit, matching "#0.00".
constexpr int kMarginWidth = 4;     // "#0.00"
constexpr int kMarginDecimals = 2;
// Margins are kept as single-precision inches: a margin that only fails by
// that rounding still fits.
constexpr double kSlack = 1e-4;
// More than any page: a margin beyond it is a typing slip (and would not
// survive the conversion to single precision).
constexpr double kMostInches = 1000;

// Read from the current default locale on each call, so a locale change takes effect the next time
// a margin is read or formatted.
QString DecimalPoint() { return QLocale().decimalPoint(); }

QLineEdit* MarginEdit(QWidget* Parent, const char* Name) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(Name);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

}  // namespace

TPageSetup::TPageSetup(QWidget* Parent) : QDialog(Parent) {
  setObjectName("PageSetup");
  setWindowTitle("Page Setup");
  LoadHelpPointers(HelpPointers);

  MarginsGroup = new QGroupBox(" Margins (inches) and Orientation ", this);
  MarginsGroup->setObjectName("MarginsGroup");
  LeftEdt = MarginEdit(MarginsGroup, "LeftEdt");
  TopEdt = MarginEdit(MarginsGroup, "TopEdt");
  RightEdt = MarginEdit(MarginsGroup, "RightEdt");
  BottomEdt = MarginEdit(MarginsGroup, "BottomEdt");
  OrientationBox = new QComboBox(MarginsGroup);
  OrientationBox->setObjectName("OrientationBox");
  OrientationBox->addItems({"Portrait", "Landscape"});
  SetDefault = new QCheckBox("Save as default", MarginsGroup);
  SetDefault->setObjectName("SetDefault");

  auto* grid = new QGridLayout(MarginsGroup);
  auto label = [this](const char* Caption, QWidget* Buddy) {
    auto* l = new QLabel(Caption, MarginsGroup);
    l->setBuddy(Buddy);
    return l;
  };
  grid->addWidget(label("Left:", LeftEdt), 0, 0);
  grid->addWidget(LeftEdt, 0, 1);
  grid->addWidget(label("Top:", TopEdt), 0, 2);
  grid->addWidget(TopEdt, 0, 3);
  grid->addWidget(label("Right:", RightEdt), 1, 0);
  grid->addWidget(RightEdt, 1, 1);
  grid->addWidget(label("Bottom:", BottomEdt), 1, 2);
  grid->addWidget(BottomEdt, 1, 3);
  grid->addWidget(label("Page orientation:", OrientationBox), 2, 0, 1, 2);
  grid->addWidget(OrientationBox, 2, 2, 1, 2);
  grid->addWidget(SetDefault, 3, 0, 1, 4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  TDialogButtons buttons = MakeDialogButtons(this);
  OK = buttons.Ok;
  Cancel = buttons.Cancel;
  HelpBtn = buttons.Help;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MarginsGroup);
  layout->addLayout(buttons.Row);
  SetHelpContext(this, kHelpContext);

  connect(LeftEdt, &QLineEdit::editingFinished, this, &TPageSetup::LeftEdtExit);
  connect(RightEdt, &QLineEdit::editingFinished, this, &TPageSetup::RightEdtExit);
  connect(TopEdt, &QLineEdit::editingFinished, this, &TPageSetup::TopEdtExit);
  connect(BottomEdt, &QLineEdit::editingFinished, this, &TPageSetup::BottomEdtExit);
  connect(OK, &QPushButton::clicked, this, &TPageSetup::OKClick);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TPageSetup::HelpBtnClick);
  InstallHelpKey(this, &HelpPointers);
  // Starts the edits at "0.00" rather than blank until the caller sets the document's margins.
  SetMargins({});
}

// ---------------------------------------------------------------------------
// Numbers

bool TPageSetup::ReadNumber(const QString& Text, double& Value) {
  QString t = Text.trimmed();
  const QString point = DecimalPoint();
  if (point != ".") t.replace(point, ".");
  // Needs a digit before or after the point, so ".", "+", "" or "inf" fail; an exponent such as
  // "1e2" passes.
  static const QRegularExpression number(R"(^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$)");
  if (!number.match(t).hasMatch()) return false;
  bool ok = false;
  const double v = t.toDouble(&ok);
  // An exponent too large for a double, such as "1e999", is refused here instead of becoming a
  // margin.
  if (!ok || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

QString TPageSetup::Formatit(const QString& Text, int Width, int Decimals) {
  double value = 0;
  if (!ReadNumber(Text, value)) value = 0;
  Decimals = std::max(Decimals, 0);
  // For Width 4 and Decimals 2 this is 1 whole digit; a negative result is held at 0.
  const int wholeDigits = std::max(Width - Decimals - 1, 0);
  QString digits = QString::number(std::fabs(value), 'f', Decimals);
  QString whole = digits.section('.', 0, 0);
  const QString fraction = digits.section('.', 1, 1);
  // True when the rounded digits are all zero, so -0.001 gives "0.00" rather than "-0.00".
  const bool zero = !digits.contains(QRegularExpression("[1-9]"));
  // With no whole digits required, 0.5 formatted to two places becomes ".50".
  if (whole == "0" && wholeDigits == 0) whole.clear();
  // Pads on the left with zeros: Width 6 and Decimals 2 need 3 whole digits, so 5 becomes
  // "005.00".
  if (whole.size() < wholeDigits) whole = QString(wholeDigits - whole.size(), '0') + whole;
  QString out = (value < 0 && !zero ? "-" : "") + whole;
  // The shown separator is the locale's, which ReadNumber reads back, so a formatted text survives
  // a second pass unchanged.
  if (Decimals > 0) out += DecimalPoint() + fraction;
  return out;
}

double TPageSetup::MarginOf(const QString& Text) {
  double value = 0;
  return ReadNumber(Text, value) ? value : 0;
}

// ---------------------------------------------------------------------------
// Values

void TPageSetup::SetMargins(const TPageMargins& Margins) {
  // Six decimals first, then Formatit rounds to two: 0.256 is passed as "0.256000" and shown as
  // "0.26".
  for (auto [edit, value] : {std::pair{LeftEdt, Margins.Left}, {TopEdt, Margins.Top}, {RightEdt, Margins.Right},
                             {BottomEdt, Margins.Bottom}})
    edit->setText(Formatit(QString::number(value, 'f', 6), kMarginWidth, kMarginDecimals));
}

TPageMargins TPageSetup::Margins() const {
  return {MarginOf(LeftEdt->text()), MarginOf(TopEdt->text()), MarginOf(RightEdt->text()),
          MarginOf(BottomEdt->text())};
}

void TPageSetup::SetPage(double Width, double Height, double LineHeight, double CharWidth) {
  pageWidth_ = Width;
  pageHeight_ = Height;
  lineHeight_ = LineHeight;
  charWidth_ = CharWidth;
}

// ---------------------------------------------------------------------------
// Handlers

void TPageSetup::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

// Cleared on each showing, so the margins are kept as default only when the user ticks the box
// that time.
void TPageSetup::FormShow() { SetDefault->setChecked(false); }

void TPageSetup::FormatEdit(QLineEdit* Edit) { Edit->setText(Formatit(Edit->text(), kMarginWidth, kMarginDecimals)); }

void TPageSetup::LeftEdtExit() { FormatEdit(LeftEdt); }
void TPageSetup::RightEdtExit() { FormatEdit(RightEdt); }
void TPageSetup::TopEdtExit() { FormatEdit(TopEdt); }
void TPageSetup::BottomEdtExit() { FormatEdit(BottomEdt); }

QString TPageSetup::Refusal(QLineEdit*& Culprit) const {
  const TPageMargins m = Margins();
  // The edits are checked in the order left, top, right, bottom, and the first margin out of range
  // is the one reported.
  for (auto [edit, value] : {std::pair{LeftEdt, m.Left}, {TopEdt, m.Top}, {RightEdt, m.Right},
                             {BottomEdt, m.Bottom}}) {
    if (value < 0) {
      Culprit = edit;
      return "A margin cannot be less than 0.";
    }
    if (value > kMostInches) {
      Culprit = edit;
      return "A margin cannot be more than 1000 inches.";
    }
  }
  // With an unknown page size only the range checks above apply.
  if (pageWidth_ <= 0 || pageHeight_ <= 0) return {};
  // Index 1 is "Landscape", which swaps the page's width and height.
  const bool landscape = OrientationBox->currentIndex() == 1;
  const double width = landscape ? pageHeight_ : pageWidth_;
  const double height = landscape ? pageWidth_ : pageHeight_;
  // Keeps room for at least one character plus the rounding slack. On a page 8 wide with a
  // character 0.1 wide, 4 + 3.9 fits, while 4 + 4 = 8 exceeds 7.9001 and is refused with the focus
  // on the left edit.
  if (m.Left + m.Right > width - charWidth_ + kSlack) {
    Culprit = LeftEdt;
    return "The left and right margins leave no room to print on the page.";
  }
  if (m.Top + m.Bottom > height - lineHeight_ + kSlack) {
    Culprit = TopEdt;
    return "The top and bottom margins leave no room for a line on the page.";
  }
  return {};
}

void TPageSetup::OKClick() {
  // Reformats all four edits before Refusal reads them, so the values checked are the ones shown.
  for (QLineEdit* edit : {LeftEdt, TopEdt, RightEdt, BottomEdt}) FormatEdit(edit);
  QLineEdit* culprit = nullptr;
  const QString refusal = Refusal(culprit);
  if (!refusal.isEmpty()) {
    (prompts_ ? *prompts_ : DefaultPrompts()).MessageDlg(refusal.toStdString(), mtError, mbOK, 0);
    // Refusal sets Culprit on every non-empty message, so the focus always has an edit to go to.
    culprit->setFocus();
    culprit->selectAll();
    return;
  }
  accept();
}

void TPageSetup::HelpBtnClick() { ShowHelpTopic(HelpContextOf(HelpBtn), HelpPointers, kHelpFileName); }
