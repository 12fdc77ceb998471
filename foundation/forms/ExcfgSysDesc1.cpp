/*
 * Builds the "System Description" dialog: an address field of up to 256 characters and a port
 * field of up to 5, in a group box above the standard button row. OK checks the address first,
 * then the port, and shows only the first problem, through the prompts set with SetPrompts or else
 * DefaultPrompts, before focusing the field at fault.
 */
#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/ExcfgSysDesc1.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/host/HostSystems.h"
#include "foundation/forms/ShowHelp.h"

TExcfgSysDesc::TExcfgSysDesc(QWidget* Parent) : QDialog(Parent) {
  setObjectName("ExcfgSysDesc");
  setWindowTitle("System Description");
  LoadHelpPointers(HelpPointers);

  GroupBox1 = new QGroupBox(" System Configuration ", this);
  IPAddressEdt = new QLineEdit(GroupBox1);
  IPAddressEdt->setObjectName("IPAddressEdt");
  IPAddressEdt->setMaxLength(256);
  SetHelpContext(IPAddressEdt, 31);
  PortNbrEdt = new QLineEdit(GroupBox1);
  PortNbrEdt->setObjectName("PortNbrEdt");
  PortNbrEdt->setMaxLength(5);
  SetHelpContext(PortNbrEdt, 32);
  auto* form = new QFormLayout(GroupBox1);
  form->addRow("IP Address", IPAddressEdt);
  form->addRow("Port Number", PortNbrEdt);

  TDialogButtons buttons = MakeDialogButtons(this);
  OkBtn = buttons.Ok;
  CancelBtn = buttons.Cancel;
  HelpBtn = buttons.Help;
  SetHelpContext(HelpBtn, 29);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox1);
  layout->addLayout(buttons.Row);

  connect(OkBtn, &QPushButton::clicked, this, &TExcfgSysDesc::OkBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TExcfgSysDesc::CancelBtnClick);
  connect(HelpBtn, &QPushButton::clicked, this, &TExcfgSysDesc::HelpBtnClick);
  InstallHelpKey(this, &HelpPointers);
}

void TExcfgSysDesc::OkBtnClick() {
  QLineEdit* field = IPAddressEdt;
  // An empty result means the name passed. The port is checked only after that, so `field` always
  // names the control whose message is shown.
  std::string problem = CheckSystemName(IPAddressEdt->text().toStdString());
  if (problem.empty()) {
    field = PortNbrEdt;
    // The port text is trimmed first; the name goes to its check exactly as typed.
    problem = CheckPortText(PortNbrEdt->text().trimmed().toStdString());
  }
  if (!problem.empty()) {
    TPrompts& prompts = prompts_ ? *prompts_ : DefaultPrompts();
    prompts.MessageDlg(problem, mtError, mbOK, 0);
    field->setFocus();
    return;
  }
  // The dialog closes as Accepted only here, once both checks returned empty.
  accept();
}

void TExcfgSysDesc::CancelBtnClick() { reject(); }

void TExcfgSysDesc::HelpBtnClick() { ShowHelpTopic(HelpContextOf(HelpBtn), HelpPointers, kHelpFileName); }
