#include "foundation/forms/DialogPrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

namespace {

struct ButtonMap {
  TMsgDlgBtn Bit;
  QMessageBox::StandardButton Button;
  int Result;
};

constexpr ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},         {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},            {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},   {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll}, {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrNone},
};

std::pair<QMessageBox::Icon, const char*> IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return {QMessageBox::Warning, "Warning"};
    case mtError: return {QMessageBox::Critical, "Error"};
    case mtInformation: return {QMessageBox::Information, "Information"};
    case mtConfirmation: return {QMessageBox::Question, "Confirm"};
    case mtCustom: break;
  }
  return {QMessageBox::NoIcon, ""};
}

}  // namespace

int TDialogPrompts::MessageDlg(const std::string& Msg, TMsgDlgType DlgType, unsigned Buttons, int) {
  auto [icon, title] = IconOf(DlgType);
  // The box belongs to the window the user works in, which caused it: a
  // modal dialog, or else the active window. Given the owner's main window
  // instead, it would open behind a dialog that stays on top, which then
  // ignores every click.
  QWidget* parent = QApplication::activeModalWidget();
  if (!parent) parent = QApplication::activeWindow();
  if (!parent) parent = parent_;
  QMessageBox box(icon, QString::fromLatin1(title), QString::fromStdString(Msg), QMessageBox::NoButton, parent);
  QMessageBox::StandardButtons buttons;
  for (const auto& b : kButtons)
    if (Buttons & b.Bit) buttons |= b.Button;
  if (!buttons) buttons = QMessageBox::Ok;
  box.setStandardButtons(buttons);
  if ((Buttons & mbDefaultNo) && (Buttons & mbNo)) box.setDefaultButton(QMessageBox::No);
  auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const auto& b : kButtons)
    if (b.Button == clicked && (Buttons & b.Bit)) return b.Result;
  return clicked == QMessageBox::Ok ? mrOk : mrCancel;
}

TPrompts& DefaultPrompts() {
  static TDialogPrompts prompts;
  return prompts;
}
