/*
 * Builds the "Extended Properties" dialog, which edits one column of a list view's layout: its
 * name, caption, width in pixels, visibility and order. The caller fills the public fields before
 * running the dialog and reads them back after it is accepted. OK and Cancel only close the dialog
 * with accept or reject, so nothing is checked or stored here. The Help button goes through
 * HelpHandler, which the constructor points at the suite's help and an owner may replace.
 */
#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/ColumnCfg1.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "foundation/forms/HelpContexts.h"
#include "foundation/forms/ShowHelp.h"

namespace {
// The help context of this dialog. The configuration dialog's Views/Columns page passes the same
// number to AddPage.
constexpr int kHelpContext = 98;
}

TColumnCfg::TColumnCfg(QWidget* parent) : QDialog(parent) {
  setObjectName("ColumnCfg");
  setWindowTitle("Extended Properties");
  SetHelpContext(this, kHelpContext);
  LoadHelpPointers(HelpPointers);
  // This is only the default handler. TConfiguration replaces it with a lambda that forwards to
  // its own HelpHandler, read at each call.
  HelpHandler = [this](int context) { ShowHelpTopic(context, HelpPointers, kHelpFileName); };

  auto* group = new QGroupBox(" Column Information ", this);
  auto* form = new QFormLayout(group);
  Name = new QLineEdit(group);
  Name->setObjectName("Name");
  Name->setEnabled(false);
  Caption = new QLineEdit(group);
  Caption->setObjectName("Caption");
  // The spin edits have no bounds of their own.
  Width = new QSpinBox(group);
  Width->setObjectName("Width");
  // The full int range means a value placed here by the caller is shown as it is, not clamped to
  // the QSpinBox default of 0..99.
  Width->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  Visible = new QComboBox(group);
  Visible->setObjectName("Visible");
  // Index 0 is "True" and index 1 is "False". A caller that sets or reads the box by index depends
  // on this order.
  Visible->addItems({"True", "False"});
  Order = new QSpinBox(group);
  Order->setObjectName("Order");
  Order->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());

  auto* widthRow = new QHBoxLayout;
  widthRow->addWidget(Width);
  widthRow->addWidget(new QLabel("(pixels)", group));
  form->addRow("Name", Name);
  form->addRow("Caption", Caption);
  form->addRow("Width", widthRow);
  form->addRow("Visible", Visible);
  form->addRow("Order", Order);

  TDialogButtons buttons = MakeDialogButtons(this);
  OkBtn = buttons.Ok;
  CancelBtn = buttons.Cancel;
  HelpBtn = buttons.Help;
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TColumnCfg::HelpBtnClick);

  auto* top = new QVBoxLayout(this);
  top->addWidget(group);
  top->addLayout(buttons.Row);
  InstallHelpKey(this, &HelpPointers);
}

void TColumnCfg::HelpBtnClick() {
  // An owner may leave HelpHandler empty. Calling an empty std::function throws bad_function_call,
  // so an empty handler is skipped.
  if (HelpHandler) HelpHandler(kHelpContext);
}
