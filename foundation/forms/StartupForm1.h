#pragma once

// TStartupForm: the small borderless status window shown while a program
// contacts the host, migrates its settings or runs a multi-file operation.
// Callers set StatusLbl, show it modelessly, let events run while they
// work, and close it. The Cancel button is hidden and disabled until a
// caller shows it; pressing it asks the owner to stop the running operation.
// It is never the default button: Return does not press it, and neither
// does a key held down since before the window came (its repeats).

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class TFormOwner;
class TOrvadene;

class TStartupForm : public QDialog {
  Q_OBJECT
 public:
  explicit TStartupForm(TFormOwner* Owner = nullptr, QWidget* Parent = nullptr);

  QLabel* Image1;
  QLabel* ReleaseLbl;
  QLabel* StatusLbl;
  QPushButton* CancelBtn;

  // Shows and enables the Cancel button.
  void ShowCancelButton();
  void CancelBtn1Click();

 protected:
  // Esc: the Cancel button while it is offered, otherwise nothing (and a
  // repeated Esc nothing); the window is its caller's to close.
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  TFormOwner* owner_;
};

// A long exchange that the status window's Cancel stops. While the
// outermost of nested ones lives, RunFlag is set and every wait of Comms
// ends within a step of its pump once Cancel has cleared RunFlag; Status
// (when there is one) offers Cancel. After a cancel the rest of the host's
// reply is unread: the caller ends the session.
class TStatusCancel {
 public:
  TStatusCancel(TOrvadene& Comms, bool& RunFlag, TStartupForm* Status);
  ~TStatusCancel();
  TStatusCancel(const TStatusCancel&) = delete;
  TStatusCancel& operator=(const TStatusCancel&) = delete;

 private:
  TOrvadene& comms_;
  bool outer_;
};

// Shows Text in a status window (showing the window when it is hidden) and
// lets it paint.
void ShowStatusText(TStartupForm& Form, const std::string& Text);
// Hides a status window and frees it once its events are done; Form
// becomes null (nothing happens when it is null already).
void CloseStatusWindow(TStartupForm*& Form);

// Runs the first-start migration of the machine-wide settings
// (MigrateMachineSettings), showing each step's text in a status window
// over Parent while its tree is copied. Returns how many trees were copied.
int MigrateWithStatusWindow(QWidget* Parent);
