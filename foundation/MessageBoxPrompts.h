#pragma once

// TPrompts shown as real message boxes, for code that runs on the GUI
// thread of a program with windows.

#include "foundation/Prompts.h"

class QWidget;

class TMessageBoxPrompts : public TPrompts {
 public:
  explicit TMessageBoxPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, unsigned Buttons, int HelpCtx) override;

 private:
  QWidget* parent_;
};
