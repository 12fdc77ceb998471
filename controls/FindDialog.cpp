/*
 * Builds a modeless find window and converts between its widgets and a bit set of find options.
 * The constructor lays out the text field, the two check boxes, the Up/Down group and the buttons.
 * It wires Find Next so that the button is enabled, and FindNextClicked is emitted, only while the
 * text field holds something. FindWhat/SetFindWhat and Options/SetOptions read and write the
 * widgets directly. Cancel and Esc both pass through reject, which emits Cancelled before the
 * dialog hides.
 */
#include "controls/FindDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "controls/textstore/TextBuffTypes.h"

TFindDialog::TFindDialog(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FindDialog"));
  setWindowTitle(QStringLiteral("Find"));
  // Modeless: the window behind keeps taking input while the dialog stays open.
  setModal(false);

  auto* label = new QLabel(QStringLiteral("Fi&nd what:"), this);
  FindEdit = new QLineEdit(this);
  FindEdit->setObjectName(QStringLiteral("FindEdit"));
  // The buddy makes Alt+N move the focus into the text field.
  label->setBuddy(FindEdit);
  MatchCaseBox = new QCheckBox(QStringLiteral("Match &case"), this);
  MatchCaseBox->setObjectName(QStringLiteral("MatchCaseBox"));
  WholeWordBox = new QCheckBox(QStringLiteral("Match &whole word only"), this);
  WholeWordBox->setObjectName(QStringLiteral("WholeWordBox"));
  auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
  UpBtn = new QRadioButton(QStringLiteral("&Up"), direction);
  UpBtn->setObjectName(QStringLiteral("UpBtn"));
  DownBtn = new QRadioButton(QStringLiteral("&Down"), direction);
  DownBtn->setObjectName(QStringLiteral("DownBtn"));
  // Down starts checked, so Options carries frDown until the user picks Up.
  DownBtn->setChecked(true);
  auto* directionRow = new QHBoxLayout(direction);
  directionRow->addWidget(UpBtn);
  directionRow->addWidget(DownBtn);

  FindNextBtn = new QPushButton(QStringLiteral("&Find Next"), this);
  FindNextBtn->setObjectName(QStringLiteral("FindNextBtn"));
  // As the default button it takes Return. It starts disabled because the text field starts empty.
  FindNextBtn->setDefault(true);
  FindNextBtn->setEnabled(false);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

  auto* grid = new QGridLayout(this);
  grid->addWidget(label, 0, 0);
  grid->addWidget(FindEdit, 0, 1, 1, 2);
  auto* boxes = new QVBoxLayout;
  boxes->addWidget(WholeWordBox);
  boxes->addWidget(MatchCaseBox);
  boxes->addStretch();
  grid->addLayout(boxes, 1, 0, 1, 2);
  grid->addWidget(direction, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(FindNextBtn);
  buttons->addWidget(CancelBtn);
  buttons->addStretch();
  grid->addLayout(buttons, 0, 3, 2, 1);

  // Keeps the button's enabled state in step with every edit, including text set through
  // SetFindWhat.
  connect(FindEdit, &QLineEdit::textChanged, this, [this](const QString& t) { FindNextBtn->setEnabled(!t.isEmpty()); });
  connect(FindNextBtn, &QPushButton::clicked, this, [this] {
    // The text is tested again, so FindNextClicked is only emitted with a nonempty search.
    if (!FindEdit->text().isEmpty()) emit FindNextClicked();
  });
  // QDialog sends Esc to reject as well, so both ways out emit Cancelled.
  connect(CancelBtn, &QPushButton::clicked, this, &TFindDialog::reject);
}

QString TFindDialog::FindWhat() const { return FindEdit->text(); }

void TFindDialog::SetFindWhat(const QString& Text) {
  FindEdit->setText(Text);
  // Selecting the preset text lets the first typed character replace it.
  FindEdit->selectAll();
}

unsigned TFindDialog::Options() const {
  unsigned options = 0;
  // Up has no bit of its own: an option value without frDown means Up.
  if (DownBtn->isChecked()) options |= frDown;
  if (MatchCaseBox->isChecked()) options |= frMatchCase;
  if (WholeWordBox->isChecked()) options |= frWholeWord;
  return options;
}

void TFindDialog::SetOptions(unsigned Options) {
  (Options & frDown ? DownBtn : UpBtn)->setChecked(true);
  MatchCaseBox->setChecked((Options & frMatchCase) != 0);
  WholeWordBox->setChecked((Options & frWholeWord) != 0);
}

void TFindDialog::reject() {
  // Cancelled goes out before QDialog::reject hides the dialog.
  emit Cancelled();
  QDialog::reject();
}
