/*
 * The "Change System Connection" logon dialog. On each show the program asks for, it fills the
 * system list from the owner and selects the registry's default. It loads the stored user ID, and
 * the stored password on the day it was kept, and disables the logon fields for anonymous logon.
 * OK checks that the texts can be converted for the host, writes the default system, user ID and
 * password, then closes through Close, which consults FormCloseQuery. OK ends in result 1; Cancel,
 * Esc and the window's close button all end in 2.
 */
#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/Sysname1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/FormOwner.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/host/HostSystems.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/ShowHelp.h"
#include "foundation/host/SignOn.h"
#include "foundation/settings/StoredLogon.h"
#include "foundation/VersionInfo.h"

namespace {

// The dialog's help context, used by F1 on any of its controls and by the Help button.
constexpr int kHelpContext = 68;
const char* const kNoAuthority = "Error:  The current user does not have authority to write configuration values.";

}  // namespace

TSysName::TSysName(TFormOwner* Owner, QWidget* Parent) : QDialog(Parent), owner_(Owner) {
  // Without an owner, a default TFormOwner is made and deleted with the dialog.
  if (!owner_) {
    owner_ = new TFormOwner;
    ownsOwner_ = true;
  }
  setObjectName("SysName");
  setWindowTitle("Change System Connection");
  LoadHelpPointers(HelpPointers);

  ReleaseLbl = new QLabel(QString::fromStdString(ReleaseText(ProgramFileVersion())), this);
  ReleaseLbl->setObjectName("ReleaseLbl");
  SystemLbl = new QLabel("System", this);
  snSystemName = new QComboBox(this);
  snSystemName->setObjectName("snSystemName");
  snSystemName->setEditable(true);
  // A typed system name is used as it stands and is not added to the list.
  snSystemName->setInsertPolicy(QComboBox::NoInsert);
  UserIdLbl = new QLabel("User ID", this);
  UserIdLbl->setObjectName("UserIdLbl");
  UserIDEdt = new QLineEdit(this);
  UserIDEdt->setObjectName("UserIDEdt");
  PasswordLbl = new QLabel("Password", this);
  PasswordLbl->setObjectName("PasswordLbl");
  PasswordEdt = new QLineEdit(this);
  PasswordEdt->setObjectName("PasswordEdt");
  PasswordEdt->setEchoMode(QLineEdit::Password);
  MakeDefault = new QCheckBox("Make Default?", this);
  MakeDefault->setObjectName("MakeDefault");
  ConfigureBtn = new QPushButton("Configure...", this);
  ConfigureBtn->setObjectName("ConfigureBtn");
  TDialogButtons buttons = MakeDialogButtons(this, "sn", true);
  snOkBtn = buttons.Ok;
  snCancelBtn = buttons.Cancel;
  snHelpBtn = buttons.Help;
  SetHelpContext(this, kHelpContext);

  auto* grid = new QGridLayout;
  grid->addWidget(SystemLbl, 0, 0);
  grid->addWidget(snSystemName, 0, 1);
  grid->addWidget(UserIdLbl, 1, 0);
  grid->addWidget(UserIDEdt, 1, 1);
  grid->addWidget(PasswordLbl, 2, 0);
  grid->addWidget(PasswordEdt, 2, 1);
  grid->addWidget(MakeDefault, 3, 1);
  buttons.Row->insertWidget(0, ConfigureBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ReleaseLbl);
  layout->addLayout(grid);
  layout->addLayout(buttons.Row);

  connect(snOkBtn, &QPushButton::clicked, this, &TSysName::snOkBut1Click);
  connect(snCancelBtn, &QPushButton::clicked, this, &TSysName::snCancelBtnClick);
  connect(ConfigureBtn, &QPushButton::clicked, this, &TSysName::ConfigureBtnClick);
  connect(snHelpBtn, &QPushButton::clicked, this, &TSysName::snHelpBtnClick);
  InstallHelpKey(this, &HelpPointers);

  // Read once at construction; true when the value is absent.
  keepPassword_ = ReadRegBool(registry_, HKEY_CURRENT_USER, kLoginKey, "KeepPassword", true);
}

TSysName::~TSysName() {
  if (ownsOwner_) delete owner_;
}

TPrompts& TSysName::Prompts() { return prompts_ ? *prompts_ : DefaultPrompts(); }
TStoredLogon& TSysName::Store() { return store_ ? *store_ : DefaultStoredLogon(); }

void TSysName::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A spontaneous show from the window system, such as a restore, leaves the fields as the user
  // left them.
  if (!Event->spontaneous()) FormShow();
}

void TSysName::FillSystems() {
  snSystemName->clear();
  for (const auto& address : owner_->LoadSystemStrings()) snSystemName->addItem(QString::fromStdString(address));
  auto select = [this](const std::string& name) {
    // MatchFixedString compares without case, so "host1" selects "HOST1".
    int at = snSystemName->findText(QString::fromStdString(name), Qt::MatchFixedString);
    if (at >= 0) snSystemName->setCurrentIndex(at);
    return at >= 0;
  };
  // The order is the registry default first, then the TCP default IP (kLocalSystem when that value
  // is absent), then the first entry; with an empty list nothing is selected.
  if (select(ReadRegString(registry_, HKEY_CURRENT_USER, kCommsKey, "DefaultSys", ""))) return;
  if (select(ReadRegString(registry_, HKEY_CURRENT_USER, kTcpKey, "DftIp", kLocalSystem))) return;
  if (snSystemName->count() > 0) snSystemName->setCurrentIndex(0);
}

void TSysName::OfferStoredPassword() {
  // The password is offered only on the day it was stored; anything that
  // cannot be read leaves the field empty.
  try {
    std::optional<double> stored = Store().ReadPasswordDate();
    double today = today_ ? today_() : TodayDate();
    // Dates are compared by whole day: stored 10.7 and today 10.2 match, while 10.9 and 11.1 do
    // not.
    if (!stored || std::floor(*stored) != std::floor(today)) return;
    std::optional<std::string> password = Store().ReadPassword();
    if (password) PasswordEdt->setText(QString::fromStdString(*password));
  } catch (...) {
    PasswordEdt->clear();
  }
}

void TSysName::FormShow() {
  FillSystems();
  // A user ID already in the field is kept; reloading it from the registry also empties the
  // password field.
  if (UserIDEdt->text().isEmpty()) {
    UserIDEdt->setText(
        QString::fromStdString(ReadRegString(registry_, HKEY_CURRENT_USER, kVellicorKey, "AS400UserID", "")));
    PasswordEdt->clear();
  }
  if (PasswordEdt->text().isEmpty() && !UserIDEdt->text().trimmed().isEmpty() && keepPassword_) OfferStoredPassword();

  bool anonymous = ReadRegBool(registry_, HKEY_CURRENT_USER, kLoginKey, "AnonymousLogin", false);
  // Anonymous logon empties and disables the user and password fields, which also lets
  // FormCloseQuery accept a blank user ID.
  if (anonymous) {
    UserIDEdt->clear();
    PasswordEdt->clear();
  }
  for (QWidget* w : {static_cast<QWidget*>(UserIDEdt), static_cast<QWidget*>(PasswordEdt),
                     static_cast<QWidget*>(UserIdLbl), static_cast<QWidget*>(PasswordLbl)})
    w->setEnabled(!anonymous);

  if (!snSystemName->currentText().isEmpty() && !UserIDEdt->text().isEmpty() && UserIDEdt->isEnabled())
    PasswordEdt->setFocus();
  else
    snSystemName->setFocus();
}

namespace {

// The user ID as the host gets it, before its conversion to bytes.
QString HostUserText(const QLineEdit* Edit) { return Edit->text().trimmed().toUpper(); }

}  // namespace

TLogonValues TSysName::LogonValues() const {
  return {snSystemName->currentText().toStdString(), HostUserText(UserIDEdt).toStdString(),
          PasswordEdt->text().toStdString()};
}

// Empty when LogonBytes cannot convert the text; snOkBut1Click turns such texts away through
// LogonTextsFit.
std::string TSysName::HostUserID() const { return LogonBytes(LogonValues().UserID).value_or(""); }

std::string TSysName::HostPassword() const { return LogonBytes(LogonValues().Password).value_or(""); }

bool TSysName::LogonTextsFit() {
  struct TField {
    const char* Name;
    QString Text;
    QLineEdit* Edit;
  };
  // These are the same texts LogonValues sends: the user ID trimmed and upper-cased, the password
  // as typed.
  const TField fields[] = {{"User ID", HostUserText(UserIDEdt), UserIDEdt},
                           {"Password", PasswordEdt->text(), PasswordEdt}};
  for (const TField& f : fields) {
    char32_t missing = 0;
    // The user ID is checked first; only the first field that fails is reported, and that field
    // gets the focus.
    if (LogonBytes(f.Text.toStdString(), &missing)) continue;
    Prompts().MessageDlg(std::string("The ") + f.Name + " contains the character \"" +
                             QString::fromUcs4(&missing, 1).toStdString() + "\", which cannot be sent to the host.",
                         mtError, mbOK, 0);
    f.Edit->setFocus();
    return false;
  }
  return true;
}

void TSysName::snOkBut1Click() {
  if (!LogonTextsFit()) return;
  // The result is set before Close so that FormCloseQuery applies its user ID check.
  resultCode_ = 1;
  // With only one system in the list, it becomes the default without the box being ticked.
  if (MakeDefault->isChecked() || snSystemName->count() == 1) {
    // A nonzero return is a failed write; the message is shown and OK carries on.
    if (WriteRegString(registry_, HKEY_CURRENT_USER, kCommsKey, "DefaultSys", snSystemName->currentText().toStdString()) !=
        0)
      Prompts().MessageDlg(kNoAuthority, mtError, mbOK, 0);
  }
  // Stored trimmed but as typed, not upper-cased like the text sent to the host.
  std::string user = UserIDEdt->text().trimmed().toStdString();
  if (!user.empty()) WriteRegString(registry_, HKEY_CURRENT_USER, kVellicorKey, "AS400UserID", user);
  // The password is kept with today's date, so OfferStoredPassword offers it again only on the
  // same day.
  if (!PasswordEdt->text().trimmed().isEmpty() && keepPassword_ && !user.empty())
    Store().WritePassword(PasswordEdt->text().toStdString(), today_ ? today_() : TodayDate());
  // The writes above are done even when Close then keeps the dialog open for a blank user ID.
  Close();
}

void TSysName::snCancelBtnClick() {
  resultCode_ = 2;
  Close();
}

void TSysName::reject() {
  // QDialog's reject (Esc) becomes a Cancel; while Close is running done(), it does nothing.
  if (!closing_) snCancelBtnClick();
}

bool TSysName::FormCloseQuery() {
  if (resultCode_ == 2) return true;
  if (UserIDEdt->text().trimmed().isEmpty() && UserIDEdt->isEnabled()) {
    Prompts().MessageDlg("User ID must be specified.", mtInformation, mbOK, 0);
    return false;
  }
  return true;
}

void TSysName::Close() {
  if (!FormCloseQuery()) return;
  // closing_ lets closeEvent and reject, should they arrive during done(), accept instead of
  // turning into a Cancel.
  closing_ = true;
  // exec() returns this value: 1 for OK, 2 for Cancel.
  done(resultCode_);
  closing_ = false;
}

void TSysName::closeEvent(QCloseEvent* Event) {
  if (closing_) {
    Event->accept();
    return;
  }
  // The window's close button: a Cancel, whatever the last result was.
  Event->ignore();
  snCancelBtnClick();
}

void TSysName::ConfigureBtnClick() {
  owner_->ShowCommunicationsSettings();
  // The refill selects by the registry default again, not by the system chosen before.
  FillSystems();
}

// The Help button shows the dialog's own topic, whatever control has the focus.
void TSysName::snHelpBtnClick() { ShowHelpTopic(kHelpContext, HelpPointers, kHelpFileName); }
