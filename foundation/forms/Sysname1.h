#pragma once

// TSysName: the logon dialog "Change System Connection". It offers the host
// systems, remembers the user ID and, for the rest of the day on which it
// was typed, the password (kept only as encrypted values; the password
// field never shows it). The caller shows it modally and reads
// snSystemName, UserIDEdt and PasswordEdt and the result (1 OK, 2 Cancel)
// afterwards.

#include <QDialog>
#include <functional>

#include "foundation/forms/qvStorage.h"
#include "platform/Registry.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFormOwner;
class TPrompts;
class TStoredLogon;
struct TLogonValues;

class TSysName : public QDialog {
  Q_OBJECT
 public:
  // Owner: the program's system lists and settings dialog (a default owner
  // reads the system list itself when none is given).
  explicit TSysName(TFormOwner* Owner = nullptr, QWidget* Parent = nullptr);
  ~TSysName() override;

  QLabel* ReleaseLbl;
  QLabel* SystemLbl;
  QComboBox* snSystemName;
  QLabel* UserIdLbl;
  QLineEdit* UserIDEdt;
  QLabel* PasswordLbl;
  QLineEdit* PasswordEdt;
  QCheckBox* MakeDefault;
  QPushButton* ConfigureBtn;
  QPushButton* snOkBtn;
  QPushButton* snCancelBtn;
  QPushButton* snHelpBtn;
  TqvStorage HelpPointers;

  // Where messages go (DefaultPrompts() unless set), where the password is
  // kept (DefaultStoredLogon() unless set), and what day it is (TodayDate()
  // unless set).
  void SetPrompts(TPrompts* Prompts) { prompts_ = Prompts; }
  void SetStoredLogon(TStoredLogon* Store) { store_ = Store; }
  void SetToday(std::function<double()> Today) { today_ = std::move(Today); }

  // KeepPassword of \Software\HGSD\Pellar\Login, read when the dialog was
  // made.
  bool KeepPassword() const { return keepPassword_; }
  // 1 OK, 2 Cancel.
  int ResultCode() const { return resultCode_; }
  // What the user typed, for SignOn: the system, the user ID (trimmed, upper
  // case) and the password, as text. SignOn turns them into the host's bytes.
  TLogonValues LogonValues() const;
  // The user ID and the password of LogonValues as the host gets them:
  // Windows-1252 bytes (LogonBytes, the conversion SignOn makes). OK
  // refuses, with a message, a text that has a character without a
  // Windows-1252 code.
  std::string HostUserID() const;
  std::string HostPassword() const;

  void FormShow();
  void snOkBut1Click();
  void snCancelBtnClick();
  // False while OK may not close the dialog (no user ID).
  bool FormCloseQuery();
  void ConfigureBtnClick();
  void snHelpBtnClick();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  // Esc and the window's close button count as Cancel.
  void reject() override;

 private:
  void FillSystems();
  // False, after a message, when a logon field cannot be sent to the host.
  bool LogonTextsFit();
  void OfferStoredPassword();
  // Closes with ResultCode when FormCloseQuery allows it.
  void Close();
  TPrompts& Prompts();
  TStoredLogon& Store();

  TFormOwner* owner_;
  bool ownsOwner_ = false;
  TPrompts* prompts_ = nullptr;
  TStoredLogon* store_ = nullptr;
  std::function<double()> today_;
  TRegistry registry_;
  bool keepPassword_ = true;
  int resultCode_ = 2;
  bool closing_ = false;
};
