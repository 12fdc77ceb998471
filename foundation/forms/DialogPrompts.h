#pragma once

// TPrompts shown as real message boxes, for code that runs on the GUI
// thread. Every box opens above the window the user works in (the modal
// dialog, or the active window); the parent given is for when there is
// none.

#include <QPointer>
#include <QWidget>

#include "foundation/Prompts.h"

class TDialogPrompts : public TPrompts {
 public:
  explicit TDialogPrompts(QWidget* Parent = nullptr) : parent_(Parent) {}
  int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, unsigned Buttons, int HelpCtx) override;

 private:
  QPointer<QWidget> parent_;
};

// Message boxes without a parent window, for forms that were given no
// prompts of their own.
TPrompts& DefaultPrompts();
