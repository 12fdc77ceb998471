/*
 * Shows a TPrompts question as a modal QMessageBox titled with the application's display name. The
 * dialog type picks the icon, each requested bit found in kButtons adds one button, and the result
 * of the clicked button is returned.
 */
#include "foundation/MessageBoxPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <array>
#include <vector>

namespace {

struct ButtonDef {
  unsigned Bit;
  const char* Text;
  QMessageBox::ButtonRole Role;
  int Result;
};

// Buttons are added in this table's order. The roles only tell Qt where to lay them out, while the
// answer comes from Result.
const std::array<ButtonDef, 10> kButtons = {{
    {mbYes, "&Yes", QMessageBox::YesRole, mrYes},
    {mbNo, "&No", QMessageBox::NoRole, mrNo},
    {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "Cancel", QMessageBox::RejectRole, mrCancel},
    {mbAbort, "&Abort", QMessageBox::RejectRole, mrAbort},
    {mbRetry, "&Retry", QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, "&Ignore", QMessageBox::AcceptRole, mrIgnore},
    {mbAll, "&All", QMessageBox::YesRole, mrAll},
    {mbNoToAll, "N&o to All", QMessageBox::NoRole, mrNoToAll},
    {mbYesToAll, "Yes to &All", QMessageBox::YesRole, mrYesToAll},
}};

}  // namespace

int TMessageBoxPrompts::MessageDlg(const std::string& Msg, TMsgDlgType DlgType, unsigned Buttons, int) {
  QMessageBox box(parent_);
  box.setWindowTitle(QApplication::applicationDisplayName());
  box.setText(QString::fromStdString(Msg));
  switch (DlgType) {
    case mtWarning: box.setIcon(QMessageBox::Warning); break;
    case mtError: box.setIcon(QMessageBox::Critical); break;
    case mtInformation: box.setIcon(QMessageBox::Information); break;
    case mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case mtCustom: box.setIcon(QMessageBox::NoIcon); break;
  }
  // A set with no bit other than mbHelp, such as 0 or mbHelp alone, shows a single OK button. Help
  // itself has no entry in kButtons, so it never gets a button.
  if (!(Buttons & ~static_cast<unsigned>(mbHelp))) Buttons = mbOK;
  std::vector<std::pair<QAbstractButton*, int>> added;
  for (const auto& def : kButtons)
    if (Buttons & def.Bit) added.emplace_back(box.addButton(QString::fromUtf8(def.Text), def.Role), def.Result);
  box.exec();
  for (const auto& [button, result] : added)
    if (box.clickedButton() == button) return result;
  // When none of the added buttons is the clicked one, the answer is mrCancel if Cancel was
  // offered, and mrNone otherwise.
  return (Buttons & mbCancel) ? mrCancel : mrNone;
}
