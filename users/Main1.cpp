/*
 * Builds the main window: actions, menus, buttons that follow those actions, a sorted two-column
 * user tree and a three-panel status bar. It then runs the session. ConnecttoSys shows the logon
 * dialog, signs on through TOrvadene and reads the rights the host sends. GetListOfUsers then
 * fills the tree. The dialogs are made once, by CreateForms, when the first command needs them.
 * Each host exchange is wrapped in a TExchangeScope: SetAllButtonsOff runs when the first scope
 * opens, and SetButtons runs when the last one closes. SetButtons, closeEvent and the command
 * handlers check InExchange, because events keep being processed while the conversation waits for
 * the host.
 */
#include "users/Main1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstdint>

#include <algorithm>
#include <optional>

#include "foundation/forms/About1.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/ExcfgSysDesc1.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/host/HostSystems.h"
#include "foundation/forms/MainWindowParts.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/forms/ShowHelp.h"
#include "foundation/host/SignOn.h"
#include "foundation/forms/StartupForm1.h"
#include "foundation/forms/Sysname1.h"
#include "platform/CodePages.h"
#include "platform/Paths.h"
#include "users/QueuesHList1.h"
#include "users/QueuesListMaint1.h"
#include "users/spChangeDta1.h"
#include "users/spData1.h"

namespace vellusers {

namespace {

// This is the help context of the main window, also used when Help Topics is chosen.
constexpr int kHelpTopicsContext = 322;
constexpr const char* kNotAuthorisedToViewText = "Not authorized to view User/Group security";

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string Text(const QString& Value) { return Value.toStdString(); }

// The connection picture of status panel 1: the network picture, greyed
// while not connected.
QPixmap ConnectionImage(const QStyle* Style, bool On) {
  // The same 16x16 picture is used in both states; QIcon::Disabled greys it while not connected.
  return Style->standardIcon(QStyle::SP_DriveNetIcon).pixmap(16, 16, On ? QIcon::Normal : QIcon::Disabled);
}

// A button that runs an action and follows its enabling.
void BindButton(QPushButton* Button, QAction* Action) {
  QObject::connect(Button, &QPushButton::clicked, Action, &QAction::trigger);
  // Enabling is set only on the actions; the button copies each later change. The line after this
  // one copies the current state, because changed fires only on later changes.
  QObject::connect(Action, &QAction::changed, Button, [Button, Action] { Button->setEnabled(Action->isEnabled()); });
  Button->setEnabled(Action->isEnabled());
}

}  // namespace

// ---------------------------------------------------------------------------
// FormCreate

TMain::TMain(TPrompts* Prompts, QWidget* Parent) : QMainWindow(Parent), prompts_(Prompts) {
  setObjectName("Main");
  setWindowTitle("Vellicor User Security");
  // With no prompts given, the window makes and owns a TDialogPrompts, so prompts_ is never null
  // after this point.
  if (!prompts_) {
    ownPrompts_ = std::make_unique<TDialogPrompts>(this);
    prompts_ = ownPrompts_.get();
  }
  // The help pointers are loaded before InstallHelpKey receives their address.
  LoadHelpPointers(HelpPointers);
  BuildActions();
  BuildMenus();
  BuildForm();
  BuildStatusBar();
  InstallHelpKey(this, &HelpPointers);
  SetHelpContext(this, kHelpTopicsContext);

  Registry = std::make_unique<TRegistry>();
  // The machine's settings copied for a new user, with the status window.
  MigrateWithStatusWindow(this);
  BaseFolder = GetPersonalPath();
  for (const char* sub : {"Profiles", "Reports", "Tables", "Temp"}) VellicorFolder(sub, true);

  ClientVersion = std::string(kClientVersion);
  // PumpEvents is handed to the conversation so the window keeps repainting while it waits for the
  // host. This is also why handlers can run during an exchange, and why they check InExchange.
  Comms = std::make_unique<TOrvadene>(prompts_, [this] { PumpEvents(); });
  Comms->ConnectionName = "Pellar1";
  channel_ = std::make_unique<TOrvadeneChannel>(*Comms);
  // The sublist lists start with only the no-sublist entry; ClearSession puts them back to this on
  // each new sign-on.
  QueueListNames = {std::string(kNoSublistName)};
  QueueListDescriptions = {std::string(kNoSublistDescription)};
  // Not yet connected, so only Connect and Configuration come on here; Refresh, Add, Queue
  // Sublists, Copy, Change and Delete stay off.
  SetButtons();
}

TMain::~TMain() { CloseStatus(); }

void TMain::CreateForms() {
  // A non-null spData marks the dialogs as made, so later calls from FormShow, ConnecttoSys and
  // the menu handlers do nothing.
  if (spData) return;
  spData = new TspData(*this, this);
  SpChangeDta = new TSpChangeDta(*prompts_, HelpPointers, this);
  QueuesHList = new TQueuesHList(*this, this);
  QueuesListMaint = new TQueuesListMaint(*this, this);
  CreateAboutBox();
  SysName = new TSysName(this, this);
  SysName->SetPrompts(prompts_);
  Configuration = new TConfiguration(this, nullptr, prompts_);
  ExcfgSysDesc = new TExcfgSysDesc(this);
  ExcfgSysDesc->SetPrompts(prompts_);
  // The configuration dialog is given the system description dialog only once both exist.
  Configuration->SetSystemDescription(ExcfgSysDesc);
}

std::string TMain::GetPersonalPath() { return PersonalFolder(); }

int TMain::Message(const std::string& Text, int DlgType, unsigned Buttons) {
  return prompts_->MessageDlg(Text, static_cast<TMsgDlgType>(DlgType), Buttons, 0);
}

// Each call processes pending events for at most 50 ms.
void TMain::PumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

THostChannel& TMain::Channel() { return *channel_; }

// ---------------------------------------------------------------------------
// Actions, menus, the form, the status bar

QAction* TMain::MakeAction(const char* Name, const char* Text) {
  auto* action = new QAction(QString::fromUtf8(Text), this);
  action->setObjectName(Name);
  return action;
}

void TMain::BuildActions() {
  AddMnu = MakeAction("AddMnu", "Add...");
  CopyMnu = MakeAction("CopyMnu", "Copy...");
  ChangeMnu = MakeAction("ChangeMnu", "Change...");
  DeleteMnu = MakeAction("DeleteMnu", "Delete...");
  QListMnu = MakeAction("QListMnu", "Queue Sublists");
  RefreshlistMnu = MakeAction("RefreshlistMnu", "Refresh list");
  RefreshlistMnu->setShortcut(QKeySequence(Qt::Key_F5));
  ChangeSysMnu = MakeAction("ChangeSysMnu", "Connect...");
  Exit1 = MakeAction("Exit1", "E&xit");
  CommunicationsMnu = MakeAction("CommunicationsMnu", "Configuration...");
  HelpTopics1 = MakeAction("HelpTopics1", "Help &Topics");
  About1 = MakeAction("About1", "About...");
  connect(AddMnu, &QAction::triggered, this, &TMain::AddBtnClick);
  connect(CopyMnu, &QAction::triggered, this, &TMain::CopyBtnClick);
  connect(ChangeMnu, &QAction::triggered, this, &TMain::ChangeBtnClick);
  connect(DeleteMnu, &QAction::triggered, this, &TMain::DeleteBtnClick);
  connect(QListMnu, &QAction::triggered, this, &TMain::QListBtnClick);
  connect(RefreshlistMnu, &QAction::triggered, this, &TMain::RefreshListBtnClick);
  connect(ChangeSysMnu, &QAction::triggered, this, &TMain::ChangeSysMnuClick);
  connect(Exit1, &QAction::triggered, this, &TMain::Exit1Click);
  connect(CommunicationsMnu, &QAction::triggered, this, &TMain::CommunicationsMnuClick);
  connect(HelpTopics1, &QAction::triggered, this, &TMain::HelpTopics1Click);
  connect(About1, &QAction::triggered, this, &TMain::About1Click);
}

void TMain::BuildMenus() {
  FileMenu = menuBar()->addMenu("&File");
  FileMenu->addAction(ChangeSysMnu);
  FileMenu->addAction(RefreshlistMnu);
  FileMenu->addSeparator();
  FileMenu->addAction(Exit1);
  UsersMenu = menuBar()->addMenu("&Users");
  UsersMenu->addActions({AddMnu, CopyMnu, ChangeMnu, DeleteMnu});
  UsersMenu->addSeparator();
  UsersMenu->addAction(QListMnu);
  OptionsMenu = menuBar()->addMenu("&Options");
  OptionsMenu->addAction(CommunicationsMnu);
  HelpMenu = menuBar()->addMenu("&Help");
  HelpMenu->addAction(HelpTopics1);
  HelpMenu->addAction(About1);

  ToolBar1 = addToolBar("Users");
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->addActions({AddMnu, CopyMnu, ChangeMnu, DeleteMnu});
  // The toolbar holds the record actions but stays hidden; the same actions are reached through
  // the Users menu and the form's buttons.
  ToolBar1->hide();
}

void TMain::BuildForm() {
  auto* central = new QWidget(this);
  // Column 0 holds the name and column 1 the class. The tree shows the proxy, so its row numbers
  // are sorted rows and not model rows.
  UserModel = new QStandardItemModel(0, 2, this);
  UserModel->setHorizontalHeaderLabels({"Users / Groups", "Class"});
  UserSort = new QSortFilterProxyModel(this);
  UserSort->setSourceModel(UserModel);
  UserSort->setSortCaseSensitivity(Qt::CaseInsensitive);
  UserTree = new QTreeView(central);
  UserTree->setObjectName("UserTree");
  UserTree->setModel(UserSort);
  UserTree->setRootIsDecorated(false);
  UserTree->setUniformRowHeights(true);
  UserTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  UserTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  UserTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  UserTree->setSortingEnabled(true);
  UserTree->sortByColumn(0, Qt::AscendingOrder);
  UserTree->header()->resizeSection(0, 220);
  // A change of the selection and a change of the current row both end in a posted
  // UMAfterChangeNode.
  connect(UserTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TMain::UserTreeSelectedCountChange);
  connect(UserTree->selectionModel(), &QItemSelectionModel::currentChanged, this, &TMain::UserTreeChangeNode);
  connect(UserTree, &QTreeView::doubleClicked, this, &TMain::UserTreeDblClick);

  auto button = [central](const char* Name, const char* Caption, QAction* Action) {
    auto* b = new QPushButton(Caption, central);
    b->setObjectName(Name);
    BindButton(b, Action);
    return b;
  };
  AddBtn = button("AddBtn", "Add", AddMnu);
  CopyBtn = button("CopyBtn", "Copy", CopyMnu);
  ChangeBtn = button("ChangeBtn", "Change", ChangeMnu);
  DeleteBtn = button("DeleteBtn", "Delete", DeleteMnu);
  QListBtn = button("QListBtn", "Queue Sublists", QListMnu);
  RefreshListBtn = button("RefreshListBtn", "Refresh", RefreshlistMnu);
  ChangeSysBtn = button("ChangeSysBtn", "Switch Systems", ChangeSysMnu);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {AddBtn, CopyBtn, ChangeBtn, DeleteBtn}) buttons->addWidget(b);
  buttons->addSpacing(16);
  buttons->addWidget(RefreshListBtn);
  buttons->addStretch();
  buttons->addWidget(QListBtn);
  buttons->addWidget(ChangeSysBtn);
  auto* layout = new QHBoxLayout(central);
  layout->addWidget(UserTree, 1);
  layout->addLayout(buttons);
  setCentralWidget(central);
  resize(520, 400);
}

void TMain::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar");
  // Panel 0 takes messages, panel 1 the connection picture, and panel 2 the user count.
  const std::vector<QLabel*> panels = MakeStatusPanels(bar, {220, 20, 50}, 1);
  std::copy(panels.begin(), panels.end(), StatusPanels);
  StatusBarDrawPanel();
}

void TMain::SetStatusText(int Panel, const std::string& Text) {
  // Panel 1 shows only the picture, so text for it is dropped, as is any panel number outside 0 to
  // 2.
  if (Panel == 1 || Panel < 0 || Panel > 2) return;
  StatusPanels[Panel]->setText(Q(Text));
}

std::string TMain::StatusText(int Panel) const {
  if (Panel < 0 || Panel > 2) return {};
  return Text(StatusPanels[Panel]->text());
}

std::string TMain::StatusHint() const { return Text(statusBar()->toolTip()); }

void TMain::StatusBarDrawPanel() {
  StatusPanels[1]->setPixmap(ConnectionImage(style(), Connected));
  statusBar()->setToolTip(Connected ? Q("Connected to: " + Comms->HostAddress) : QString("Not connected to server"));
}

// ---------------------------------------------------------------------------
// Enabling

void TMain::SetAllButtonsOff() {
  // Exit, Help Topics and About are not in this list and stay usable during an exchange.
  for (QAction* a : {ChangeSysMnu, RefreshlistMnu, AddMnu, CopyMnu, ChangeMnu, DeleteMnu, QListMnu, CommunicationsMnu})
    a->setEnabled(false);
}

void TMain::SetButtons() {
  // During an exchange the actions stay off; the last scope's destructor calls this again once
  // InExchange is false.
  if (InExchange()) return;
  // Connected alone is not enough: the host must also have answered Allow after the sign-on.
  const bool admin = Connected && Administrator;
  ChangeSysMnu->setEnabled(true);
  CommunicationsMnu->setEnabled(true);
  RefreshlistMnu->setEnabled(admin && AllowRead());
  AddMnu->setEnabled(admin && AllowAdd());
  QListMnu->setEnabled(admin);
  TUserListEntry one;
  // Copy, Change and Delete need exactly one selected row, whose class and name go into one. For
  // example, selecting *DEFAULT with all rights on enables Copy and Change but not Delete.
  const bool single = admin && AllowRead() && OneUserSelected(&one);
  CopyMnu->setEnabled(single && AllowAdd());
  ChangeMnu->setEnabled(single && AllowChange());
  DeleteMnu->setEnabled(single && AllowDelete() && one.Name != "*DEFAULT");
}

void TMain::UserTreeChangeNode() {
  // The selection settles before the actions follow it.
  QMetaObject::invokeMethod(this, &TMain::UMAfterChangeNode, Qt::QueuedConnection);
}

void TMain::UserTreeSelectedCountChange() {
  // An empty selection turns Copy, Change and Delete off at once, ahead of the queued SetButtons.
  if (!UserTree->selectionModel()->hasSelection())
    for (QAction* a : {CopyMnu, ChangeMnu, DeleteMnu}) a->setEnabled(false);
  UserTreeChangeNode();
}

void TMain::UMAfterChangeNode() { SetButtons(); }

TMain::TExchangeScope::TExchangeScope(TMain& Main) : main_(Main) {
  // The counter makes scopes nest. The first opening (0 to 1) turns everything off, and inner
  // openings (1 to 2) do nothing.
  if (main_.exchanges_++ == 0) main_.SetAllButtonsOff();
}

TMain::TExchangeScope::~TExchangeScope() {
  // Only the last close (1 to 0) restores the actions. By then InExchange is false, so SetButtons
  // does not return early.
  if (--main_.exchanges_ == 0) main_.SetButtons();
}

// ---------------------------------------------------------------------------
// FormShow and closing

void TMain::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // Only the first show starts the sign-on; the zero-delay timer lets the window appear before the
  // logon dialog. formShown_ skips it if FormShow has already run.
  if (shown_) return;
  shown_ = true;
  // The window is on the screen before the logon dialog comes up.
  QTimer::singleShot(0, this, [this] {
    if (!formShown_) FormShow();
  });
}

void TMain::FormShow() {
  formShown_ = true;
  CreateForms();
  ClientVersion = std::string(kClientVersion);
  Connected = false;
  LoadSystemStrings();
  // A non-zero result means the dialog was cancelled or the sign-on failed; either way the status
  // bar already tells why.
  if (ConnecttoSys() != 0) return;
  // The Read right is missing here also when the host did not answer Allow, because ClearSession
  // reset the rights.
  if (!AllowRead()) {
    Message(kNotAuthorisedToViewText, mtInformation, mbOK);
    return;
  }
  GetListOfUsers();
  if (UserModel->rowCount() > 0) {
    // The first sorted row becomes current, and the enabling is done now instead of waiting for
    // the queued call.
    UserTree->setCurrentIndex(UserSort->index(0, 0));
    UMAfterChangeNode();
    UserTree->setFocus();
  }
}

void TMain::closeEvent(QCloseEvent* Event) {
  // An exchange with the host is running: the window stays until it ends.
  if (InExchange()) {
    // Closing during an exchange is refused, so the conversation is never torn down mid-reply.
    Event->ignore();
    return;
  }
  FormClose();
  Event->accept();
}

void TMain::FormClose() {
  // Disconnecting happens once, whatever the number of close paths.
  if (closed_) return;
  closed_ = true;
  DisconnectFromSys();
}

void TMain::Exit1Click() { close(); }

void TMain::HelpTopics1Click() { ShowHelpTopic(kHelpTopicsContext, HelpPointers, kHelpFileName); }

void TMain::CommunicationsMnuClick() {
  if (InExchange()) return;
  CreateForms();
  // After the settings page, the configuration's columns and the system addresses are read again.
  ShowSettingsPage(*Configuration, "");
  Configuration->LoadColumns();
  LoadSystemStrings();
}

void TMain::QListBtnClick() {
  if (InExchange() || !Connected || !Administrator) return;
  CreateForms();
  QueuesHList->ShowModal();
  // The actions are set again after the sublist window returns.
  SetButtons();
}

// ---------------------------------------------------------------------------
// The session

void TMain::ShowStatus(const std::string& Text) {
  // The status window is made on the first text and kept until CloseStatus. The signal is emitted
  // before the window shows the text.
  if (!StatusForm) StatusForm = new TStartupForm(this, this);
  emit StatusTextShown(Q(Text));
  ShowStatusText(*StatusForm, Text);
}

void TMain::CloseStatus() { CloseStatusWindow(StatusForm); }

std::vector<std::string> TMain::LoadSystemStrings() {
  // Addresses and ports are kept as two parallel lists, which SignOn receives together.
  const TSystemAddresses systems = ReadSystemAddressesAndPorts(*Registry);
  SystemAddresses = systems.Addresses;
  SystemPorts = systems.Ports;
  return SystemAddresses;
}

void TMain::ShowCommunicationsSettings() {
  CreateForms();
  ShowSettingsPage(*Configuration, "Communications");
  LoadSystemStrings();
}

void TMain::ChangeSysMnuClick() {
  if (InExchange()) return;
  if (ConnecttoSys() != 0) return;
  if (AllowRead())
    GetListOfUsers();
  else
    Message(kNotAuthorisedToViewText, mtInformation, mbOK);
}

int TMain::ConnecttoSys() {
  // During an exchange nothing is touched, and kBusy is returned.
  if (InExchange()) return TOrvadene::kBusy;
  CreateForms();
  // Actions go off before the logon dialog; every path below ends in SetButtons.
  SetAllButtonsOff();
  int result = 0;

  // No system configured yet: the settings dialog first.
  if (!CommunicationsConfigured(*Registry)) {
    // With no system configured, the message and the settings page come before the logon dialog.
    Message(kCommsIncompleteText, mtInformation, mbOK);
    ShowCommunicationsSettings();
  }

  SetStatusText(0, "");
  // A sign-on is tried only when the dialog's exec returns 1 and its result code is also 1.
  const bool logon = SysName->exec() == 1 && SysName->ResultCode() == 1;
  if (!logon) {
    // After a cancel, an existing connection and its list are left as they were.
    result = 999;
  } else {
    // This scope covers the disconnect, the sign-on and ReadRights, and restores the actions when
    // the else block ends.
    TExchangeScope exchange(*this);
    ShowStatus("Contacting Host...");
    // The old session is ended and its rights, rows and sublists dropped first, so a failed
    // sign-on leaves nothing of the previous system.
    DisconnectFromSys();
    ClearSession();

    const TLogonValues values{Text(SysName->snSystemName->currentText()), Text(SysName->UserIDEdt->text()),
                              Text(SysName->PasswordEdt->text())};
    std::string refusal;
    const int connect =
        SignOn(*Comms, *Registry, {SystemAddresses, SystemPorts}, values, kServerProgram, ClientVersion, nullptr,
               &refusal);
    if (connect == kSignOnTextRefused) {
      SetStatusText(0, refusal);
      Message(refusal, mtError, mbOK);
      result = connect;
    } else if (static_cast<std::int16_t>(connect) <= 0) {
      Connected = true;
      ReadRights();
    } else {
      // For any other result, the connection is dropped without sending an exit, and the status
      // shows the number.
      ErrorAndDisconnect();
      SetStatusText(0, "Error connecting: " + std::to_string(connect));
      result = connect;
    }
  }

  CloseStatus();
  // The logon dialog may still be showing after exec, so it is hidden here.
  if (SysName->isVisible()) SysName->hide();
  StatusBarDrawPanel();
  SetButtons();
  return result;
}

// The answer the host sends unasked after the sign-on.
void TMain::ReadRights() {
  ShowStatus("Retrieving security information...");
  TAdminAnswer answer = TAdminAnswer::Unknown;
  TAdminRights rights;
  const THostReply reply = ReadAdminRights(Channel(), answer, rights);
  // A broken reply has already disconnected through SessionBroken; Administrator stays false.
  if (SessionBroken(reply)) {
    SetStatusText(0, "Error retrieving security information.");
    return;
  }
  switch (answer) {
    case TAdminAnswer::Allowed:
      Rights = rights;
      Administrator = true;
      // Only this case sets Administrator. The status line lists the operations the rights allow.
      SetStatusText(0, OperationsText(Rights));
      break;
    case TAdminAnswer::NotAuthorised:
      SetStatusText(0, "Not authorized to run Vellicor on: " + Comms->HostAddress);
      break;
    // No answer leaves Administrator false, so after the sign-on only Connect and Configuration
    // come back.
    case TAdminAnswer::Unknown:
      break;
  }
}

void TMain::ClearSession() {
  Rights = TAdminRights();
  Administrator = false;
  ClearUsers();
  QueueListNames = {std::string(kNoSublistName)};
  QueueListDescriptions = {std::string(kNoSublistDescription)};
  // The sublist editor may not exist yet, hence the null check.
  if (QueuesListMaint) QueuesListMaint->ForgetHostQueues();
}

void TMain::DisconnectFromSys() {
  // The exit is sent only while connected; Disconnect is called either way.
  if (Connected) SendExit(Channel());
  Comms->Disconnect();
  Connected = false;
  StatusBarDrawPanel();
}

void TMain::ErrorAndDisconnect() {
  Connected = false;
  CloseStatus();
  // Nothing is sent: the conversation is out of step. The connection closes
  // so that the host's job ends too.
  Comms->Disconnect();
  StatusBarDrawPanel();
}

bool TMain::SessionBroken(const THostReply& Reply) {
  if (!Reply.SessionBroken()) return false;
  // The disconnect happens here, so callers only need to report the failure.
  ErrorAndDisconnect();
  return true;
}

// ---------------------------------------------------------------------------
// The user list

void TMain::ClearUsers() {
  UserModel->removeRows(0, UserModel->rowCount());
  SetStatusText(2, "");
}

void TMain::GetListOfUsers() {
  // Listing needs a live session with the Read right, and no other exchange running.
  if (InExchange() || !Connected || !Administrator || !AllowRead()) return;
  TExchangeScope exchange(*this);
  ClearUsers();
  // A status window that was already open is left to whoever opened it; only one opened here is
  // closed here.
  const bool ownStatus = StatusForm == nullptr;
  ShowStatus("Retrieving list of users...");
  // The cancel object lives in an optional so it can be destroyed explicitly, before the status
  // window it was given is closed.
  std::optional<TStatusCancel> cancel(std::in_place, *Comms, RunFlag, StatusForm);
  const THostReply reply = RetrieveUserList(Channel(), [this](const TUserListEntry& Entry) {
    // Names arrive in code page 1252 and are shown as UTF-8; the class is one character in the
    // second column.
    auto* name = new QStandardItem(Q(CodePageToUtf8(Entry.Name, 1252)));
    auto* cls = new QStandardItem(QString(QChar(Entry.Class)));
    UserModel->appendRow({name, cls});
    // The count panel is updated after each row as it arrives.
    SetStatusText(2, std::to_string(UserModel->rowCount()) + " user(s)");
  });
  cancel.reset();
  if (ownStatus) CloseStatus();
  // A stopped list is checked first, so its text wins over the error text. Its rows stay, and the
  // session is then checked for a break.
  if (ListStopped(reply)) {
    // The users read so far stay; the rest of the reply is unread.
    SetStatusText(0, ListStopText(reply, UserModel->rowCount(), "users"));
    SessionBroken(reply);
  } else if (SessionBroken(reply)) {
    SetStatusText(0, "Error recieving list of users");
  } else if (!reply.Notice.empty()) {
    SetStatusText(0, reply.Notice);
    Message("The list of users from the host had records that could not be read.\r" + reply.Notice, mtWarning,
            mbOK);
  }
}

int TMain::UserCount() const { return UserModel->rowCount(); }

std::vector<TUserListEntry> TMain::SelectedUsers() const {
  std::vector<TUserListEntry> out;
  QModelIndexList rows = UserTree->selectionModel()->selectedRows(0);
  // selectedRows comes in no set order; sorting by proxy row gives the order shown.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& index : rows) {
    const QString cls = UserSort->index(index.row(), 1).data().toString();
    // The class is read from column 1 of the same sorted row; an empty class is taken as 'U'.
    out.push_back({cls.isEmpty() ? 'U' : cls[0].toLatin1(), Text(index.data().toString())});
  }
  return out;
}

bool TMain::OneUserSelected(TUserListEntry* Entry) const {
  const std::vector<TUserListEntry> selected = SelectedUsers();
  // Zero rows or several rows both give false, and Entry is left untouched.
  if (selected.size() != 1) return false;
  if (Entry) *Entry = selected.front();
  return true;
}

bool TMain::SelectUser(const std::string& Name) {
  for (int row = 0; row < UserSort->rowCount(); ++row) {
    // The shown name is compared with Name exactly, and the first matching sorted row wins.
    if (Text(UserSort->index(row, 0).data().toString()) != Name) continue;
    // The old selection is replaced and the row made current, which fires the selection signals
    // and so the re-enabling.
    UserTree->selectionModel()->setCurrentIndex(UserSort->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                             QItemSelectionModel::Rows);
    return true;
  }
  return false;
}

void TMain::DeselectFirst() {
  const QModelIndexList rows = UserTree->selectionModel()->selectedRows(0);
  if (rows.isEmpty()) return;
  QModelIndex first = rows.front();
  // The topmost selected row is found by row number, since selectedRows has no set order; an empty
  // selection is a no-op.
  for (const QModelIndex& index : rows)
    if (index.row() < first.row()) first = index;
  UserTree->selectionModel()->select(first, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void TMain::UserTreeDblClick(const QModelIndex& Index) {
  // A double click runs Change only when its action is on, so the same rights and single-row rule
  // apply.
  if (!Index.isValid() || !ChangeMnu->isEnabled()) return;
  ChangeBtnClick();
}

}  // namespace vellusers
