#pragma once

// Message boxes and questions asked by code that has no window of its own.
// The owner of such code passes a TPrompts: the GUI supplies one that shows
// real message boxes; tests supply scripted answers; a worker thread may
// supply one that answers without asking.

#include <functional>
#include <string>
#include <vector>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons, combined as a bit set.
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
  mbHelp = 1u << 10,
  // Not a button: No is the default button (a question whose Yes cannot be
  // undone).
  mbDefaultNo = 1u << 11,
};

// The answer: which button was pressed.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
};

class TPrompts {
 public:
  virtual ~TPrompts() = default;
  // Shows Msg with the icon of DlgType and the Buttons; returns the button
  // pressed (an mr value). HelpCtx is the help context of the message.
  virtual int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, unsigned Buttons, int HelpCtx) = 0;
};

// Answers from a script, in order, and records every question; when the
// script runs out it answers `fallback`. For tests and unattended runs.
class TScriptedPrompts : public TPrompts {
 public:
  struct Question {
    std::string Msg;
    TMsgDlgType Type;
    unsigned Buttons;
  };
  explicit TScriptedPrompts(std::vector<int> answers = {}, int fallback = mrCancel)
      : answers_(std::move(answers)), fallback_(fallback) {}
  int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, unsigned Buttons, int) override {
    asked.push_back({Msg, DlgType, Buttons});
    if (onAsk) onAsk(asked.back());
    if (next_ < answers_.size()) return answers_[next_++];
    return fallback_;
  }
  std::vector<Question> asked;
  std::function<void(const Question&)> onAsk;  // runs before the answer is given

 private:
  std::vector<int> answers_;
  size_t next_ = 0;
  int fallback_;
};
