/*
 * Builds a modal dialog that edits one list row's three values. Setup loads a TListRowData for a
 * row index, EnabledBoxClick keeps the dependent controls in step with the Enabled box, and Result
 * reads the controls back into a new TListRowData. Setup must run before exec and Result after an
 * accepted exec, because the row_ stored by Setup decides both which controls are usable and what
 * Result reports. done keeps the dialog open while the default value holds a character that
 * HostCanTake rejects.
 */
#include "users/spChangeDta1.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/Prompts.h"
#include "foundation/forms/ShowHelp.h"

namespace vellusers {

namespace {
// The dialog's own help topic: it is set as the dialog's context and opened by the Help button,
// while each control carries its own topic.
constexpr int kHelpContext = 336;
}

TSpChangeDta::TSpChangeDta(TPrompts& Prompts, TqvStorage& HelpPointers, QWidget* Parent)
    : QDialog(Parent), prompts_(Prompts), help_(HelpPointers) {
  setObjectName("SpChangeDta");
  setWindowTitle("Change data");
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  EnabledBox = new QCheckBox("Enabled", GroupBox1);
  EnabledBox->setObjectName("EnabledBox");
  AllowChangesBox = new QCheckBox("Allow changes", GroupBox1);
  AllowChangesBox->setObjectName("AllowChangesBox");
  DefaultValueLbl = new QLabel("Default value", GroupBox1);
  DefaultValueLbl->setObjectName("DefaultValueLbl");
  DefaultValueEdt = new QLineEdit(GroupBox1);
  DefaultValueEdt->setObjectName("DefaultValueEdt");
  DefaultValueEdt->setMinimumWidth(240);
  DefaultValueLbl->setBuddy(DefaultValueEdt);

  auto* inner = new QVBoxLayout(GroupBox1);
  inner->addWidget(EnabledBox);
  inner->addWidget(AllowChangesBox);
  inner->addWidget(DefaultValueLbl);
  inner->addWidget(DefaultValueEdt);

  TDialogButtons buttons = MakeDialogButtons(this);
  OkBtn = buttons.Ok;
  CancelBtn = buttons.Cancel;
  HlpBtn = buttons.Help;
  HlpBtn->setObjectName("HlpBtn");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox1);
  layout->addLayout(buttons.Row);

  SetHelpContext(this, kHelpContext);
  SetHelpContext(EnabledBox, 337);
  SetHelpContext(AllowChangesBox, 338);
  SetHelpContext(DefaultValueEdt, 339);
  InstallHelpKey(this, &help_);
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HlpBtn, &QPushButton::clicked, this, &TSpChangeDta::HlpBtnClick);
  connect(EnabledBox, &QCheckBox::clicked, this, &TSpChangeDta::EnabledBoxClick);
}

void TSpChangeDta::Setup(int Row, const TListRowData& Data) {
  row_ = Row;
  // The group box title names the row being edited.
  GroupBox1->setTitle(QString::fromUtf8(ListRowName(Row).data(), static_cast<int>(ListRowName(Row).size())));
  EnabledBox->setChecked(Data.Enabled == kYes);
  AllowChangesBox->setChecked(Data.AllowChanges == kYes);
  // The edit takes no more characters than the row's width, so the typed default cannot be longer
  // than the row stores.
  DefaultValueEdt->setMaxLength(static_cast<int>(ListRowWidth(Row)));
  DefaultValueEdt->setText(QString::fromStdString(Data.Default));
  if (Row == lrSystem) {
    // The system list is always there: only whether it may change.
    EnabledBox->setChecked(true);
    EnabledBox->setEnabled(false);
  } else {
    EnabledBox->setEnabled(true);
  }
  // Called directly because setChecked does not emit clicked. Without it, the dependent controls
  // would keep their state from the previous row.
  EnabledBoxClick();
}

void TSpChangeDta::EnabledBoxClick() {
  const bool on = EnabledBox->isChecked();
  AllowChangesBox->setEnabled(on);
  // On the System row the default value stays disabled even while enabled; only Allow changes
  // follows the box there.
  DefaultValueEdt->setEnabled(on && row_ != lrSystem);
  DefaultValueLbl->setEnabled(on && row_ != lrSystem);
}

TListRowData TSpChangeDta::Result() const {
  TListRowData r;
  // The System row always reports kNotApplicable, whatever the locked box shows.
  r.Enabled = std::string(row_ == lrSystem ? kNotApplicable : EnabledBox->isChecked() ? kYes : kNo);
  r.AllowChanges = std::string(AllowChangesBox->isChecked() ? kYes : kNo);
  // The typed text passes through RowDefaultValue together with the row index before it is kept.
  r.Default = RowDefaultValue(row_, DefaultValueEdt->text().toStdString());
  return r;
}

void TSpChangeDta::done(int Result) {
  // Only acceptance is checked, so Cancel and closing always pass. Returning without calling
  // QDialog::done keeps the dialog open, and exec does not return.
  if (Result == QDialog::Accepted && !HostCanTake(DefaultValueEdt->text().toStdString())) {
    prompts_.MessageDlg("The default value holds a character that the host cannot store.", mtError, mbOK, 0);
    DefaultValueEdt->setFocus();
    return;
  }
  QDialog::done(Result);
}

void TSpChangeDta::HlpBtnClick() { ShowHelpTopic(kHelpContext, help_, kHelpFileName); }

}  // namespace vellusers
