/*
 * Runs the Queues SubList Maintenance form, which adds, copies or updates one queue sublist on the
 * host according to Mode ("ADD", "COPY" or "UPDATE") and ListName, both set by the caller before
 * ShowModal. FormShow fetches the host's queues into QueueEntries (kept until fetched again),
 * reads the named list's entries and header, and FillList fills DstList with queues still
 * available and SrcList with those chosen, recording what it showed in filled_. The arrow buttons
 * move queues between the two lists and reorder SrcList. Accepting runs FormCloseQuery, for UPDATE
 * a RecheckList against the host, then FormClose's save; saved_ and gone_ tell the caller the
 * outcome.
 */
#include "users/QueuesListMaint1.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/forms/ListMoves.h"
#include "foundation/forms/ShowHelp.h"
#include "foundation/forms/StartupForm1.h"
#include "platform/CodePages.h"
#include "users/Main1.h"
#include "users/SecurityForm.h"
#include "users/UserRequests.h"

namespace vellusers {

namespace {

constexpr int kHelpContext = 342;
constexpr int kHostCodePage = 1252;
const char* const kNotUpdatedText = "Error while adding/updating record. The queue list specified was not updated.";

std::string Text(const QString& Value) { return Value.toStdString(); }
std::string HostBytes(const std::string& Utf8) { return Utf8ToCodePage(Utf8, kHostCodePage); }
std::string Shown(std::string_view Bytes) { return CodePageToUtf8(TrimBlanks(Bytes), kHostCodePage); }

// Item texts in the order the list holds them.
std::vector<std::string> Items(const QListWidget* List) {
  std::vector<std::string> out;
  for (int i = 0; i < List->count(); ++i) out.push_back(Text(List->item(i)->text()));
  return out;
}

}  // namespace

TQueuesListMaint::TQueuesListMaint(TMain& Main, QWidget* Parent) : QDialog(Parent), main_(Main) {
  setObjectName("QueuesListMaint");
  setWindowTitle("Queues SubList Maintenance");

  ListNameTxt = new QLabel("Queue list name:", this);
  ListNameTxt->setObjectName("ListNameTxt");
  ListNameEdt = new QLineEdit(this);
  ListNameEdt->setObjectName("ListNameEdt");
  // The name is limited to the host's field width as the user types.
  ListNameEdt->setMaxLength(static_cast<int>(kNameWidth));
  ListNameTxt->setBuddy(ListNameEdt);
  ListDescLbl = new QLabel("Description", this);
  ListDescEdt = new QLineEdit(this);
  ListDescEdt->setObjectName("ListDescEdt");
  // The host keeps 40 characters of a description.
  ListDescEdt->setMaxLength(static_cast<int>(kDescriptionWidth));
  ListDescLbl->setBuddy(ListDescEdt);

  DstList = new QListWidget(this);
  DstList->setObjectName("DstList");
  // Only the available list sorts itself; the chosen list keeps the order set with Up and Down,
  // and that order is what is saved.
  DstList->setSortingEnabled(true);
  DstList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  SrcList = new QListWidget(this);
  SrcList->setObjectName("SrcList");
  SrcList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (QListWidget* list : {DstList, SrcList}) list->setMinimumSize(190, 220);

  auto tool = [this](const char* Name, const QString& Caption) {
    auto* b = new QToolButton(this);
    b->setObjectName(Name);
    b->setText(Caption);
    b->setMinimumWidth(36);
    return b;
  };
  IncludeBtn = tool("IncludeBtn", ">");
  IncAllBtn = tool("IncAllBtn", ">>");
  ExcludeBtn = tool("ExcludeBtn", "<");
  ExAllBtn = tool("ExAllBtn", "<<");
  UpButton = tool("UpButton", QString());
  UpButton->setArrowType(Qt::UpArrow);
  DownButton = tool("DownButton", QString());
  DownButton->setArrowType(Qt::DownArrow);

  TDialogButtons buttons = MakeDialogButtons(this);
  OKBtn = buttons.Ok;
  CancelBtn = buttons.Cancel;
  HelpBtn = buttons.Help;

  auto* head = new QGridLayout;
  head->addWidget(ListNameTxt, 0, 0);
  head->addWidget(ListNameEdt, 0, 1);
  head->addWidget(ListDescLbl, 1, 0);
  head->addWidget(ListDescEdt, 1, 1, 1, 2);
  head->setColumnStretch(2, 1);
  auto* moves = new QVBoxLayout;
  moves->addStretch();
  for (QToolButton* b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn}) moves->addWidget(b);
  moves->addStretch();
  auto* order = new QVBoxLayout;
  order->addStretch();
  order->addWidget(UpButton);
  order->addWidget(DownButton);
  order->addStretch();
  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel("Available queues", this), 0, 0);
  lists->addWidget(new QLabel("Selected queues", this), 0, 2);
  lists->addWidget(DstList, 1, 0);
  lists->addLayout(moves, 1, 1);
  lists->addWidget(SrcList, 1, 2);
  lists->addLayout(order, 1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addLayout(lists, 1);
  layout->addLayout(buttons.Row);

  SetHelpContext(this, kHelpContext);
  InstallHelpKey(this, &main_.HelpPointers);
  connect(IncludeBtn, &QToolButton::clicked, this, &TQueuesListMaint::IncludeBtnClick);
  connect(IncAllBtn, &QToolButton::clicked, this, &TQueuesListMaint::IncAllBtnClick);
  connect(ExcludeBtn, &QToolButton::clicked, this, &TQueuesListMaint::ExcludeBtnClick);
  connect(ExAllBtn, &QToolButton::clicked, this, &TQueuesListMaint::ExAllBtnClick);
  connect(UpButton, &QToolButton::clicked, this, &TQueuesListMaint::UpButtonClick);
  connect(DownButton, &QToolButton::clicked, this, &TQueuesListMaint::DownButtonClick);
  connect(DstList, &QListWidget::itemDoubleClicked, this, [this] { IncludeBtnClick(); });
  connect(SrcList, &QListWidget::itemDoubleClicked, this, [this] { ExcludeBtnClick(); });
  connect(OKBtn, &QPushButton::clicked, this, &TQueuesListMaint::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TQueuesListMaint::CancelBtnClick);
  connect(HelpBtn, &QPushButton::clicked, this, &TQueuesListMaint::HelpBtnClick);
  SetButtons();
}

// Clearing the flag makes the next FormShow fetch the host's queues again.
void TQueuesListMaint::ForgetHostQueues() {
  QueueEntries.clear();
  QueueDescriptions.clear();
  QueuesFetched = false;
}

int TQueuesListMaint::ShowModal() {
  // Reset for each showing, so Saved reports only this run's FormClose.
  saved_ = false;
  CloseAction.clear();
  FormShow();
  if (!main_.Connected) return QDialog::Rejected;
  return exec();
}

// ---------------------------------------------------------------------------
// Showing

void TQueuesListMaint::FormShow() {
  gone_ = false;
  // 1, 2. The host's queues.
  if (!QueuesFetched) GetObjList("Queue", QueueEntries, QueueDescriptions);
  if (!main_.Connected) return;

  // 3, 4. The list's entries and header (a new list has none).
  std::vector<std::string> entries;
  bool exists = false;
  TSublistHeader header;
  // ADD, or a form without a list name, reads nothing and starts with no entries and no header.
  if (Mode != "ADD" && !ListName.empty()) {
    THostReply reply;
    // An Unreadable list is still shown with whatever was read; only a session that ended stops
    // here.
    if (ReadList(entries, reply, exists, header) == TListRead::Ended) return;
    if (reply.Status == THostStatus::BadRecord)
      main_.Message("The header of the queue sublist " + ListName + " received from the host is incomplete.",
                    mtWarning, mbOK);
  }
  FillList(entries, exists, header);
  // 5.
  ListNameEdt->setEnabled(Mode != "UPDATE");
  ListNameTxt->setEnabled(Mode != "UPDATE");
  SetButtons();
  (Mode == "UPDATE" ? static_cast<QWidget*>(ListDescEdt) : ListNameEdt)->setFocus();
}

TQueuesListMaint::TListRead TQueuesListMaint::ReadList(std::vector<std::string>& Entries, THostReply& HeaderReply,
                                                       bool& Exists, TSublistHeader& Header) {
  const int count = main_.LoadSubsetList(ListName, Entries);
  // A failed entry load with the session alive still goes on to the header; the result is then
  // Unreadable.
  if (count < 0 && !main_.Connected) return TListRead::Ended;
  {
    TMain::TExchangeScope exchange(main_);
    HeaderReply = RetrieveSublistHeader(main_.Channel(), HostBytes(ListName), Exists, Header);
  }
  if (main_.SessionBroken(HeaderReply)) return TListRead::Ended;
  // Read needs both the entry load and the header reply to succeed.
  return count >= 0 && HeaderReply.Ok() ? TListRead::Read : TListRead::Unreadable;
}

// Every host queue goes to DstList, then each list entry goes to SrcList and its exact match
// leaves DstList. Example: host queues {Q1, Q2, Q3} and entries {Q2} give DstList {Q1, Q3} and
// SrcList {Q2}; an entry missing from the host's queues still appears in SrcList.
void TQueuesListMaint::FillList(const std::vector<std::string>& Entries, bool Exists, const TSublistHeader& Header) {
  DstList->clear();
  SrcList->clear();
  for (const std::string& entry : QueueEntries) DstList->addItem(QString::fromStdString(entry));
  for (const std::string& entry : Entries) {
    SrcList->addItem(QString::fromStdString(entry));
    for (QListWidgetItem* item : DstList->findItems(QString::fromStdString(entry), Qt::MatchExactly)) delete item;
  }
  ListNameEdt->clear();
  ListDescEdt->clear();
  // filled_ holds the description and entries as shown, the base RecheckList compares the host's
  // current list against; the description stays empty unless a header exists.
  filled_ = {"", Entries};
  if (Exists) {
    ListNameEdt->setText(QString::fromStdString(Shown(Header.Name)));
    filled_.Description = Shown(Header.Description);
    ListDescEdt->setText(QString::fromStdString(filled_.Description));
  }
}

int TQueuesListMaint::GetObjList(const std::string& Kind, std::vector<std::string>& Names,
                                 std::vector<std::string>& Descriptions) {
  TMain::TExchangeScope exchange(main_);
  main_.SetStatusText(0, "List of " + Kind + "s is being retrieved");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The form is disabled while events are pumped during the fetch, so its buttons cannot start
  // another action.
  setEnabled(false);
  Names.clear();
  Descriptions.clear();
  main_.ShowStatus("Retrieving list of " + Kind + "s...");
  std::optional<TStatusCancel> cancel(std::in_place, *main_.Comms, main_.RunFlag, main_.StatusForm);

  // The fetch waits no longer than QueuesPatience, pumps events while waiting, and stops once
  // RunFlag is cleared.
  TPollControl poll = TPollControl::Within(QueuesPatience);
  poll.Pump = [this] { main_.PumpEvents(); };
  poll.Cancelled = [this] { return !main_.RunFlag; };
  const THostReply reply = RetrieveHostQueues(main_.Channel(), poll, [&](const TObjectListItem& Item) {
    Names.push_back(Shown(Item.Entry()));
    Descriptions.push_back(Shown(Item.Description));
    main_.SetStatusText(0, std::to_string(Names.size()) + " " + Kind + "(s)");
  });
  cancel.reset();
  main_.CloseStatus();
  // 0 only for a complete Ok fetch, 1 for every other outcome, a partial one included.
  int result = 1;
  if (ListStopped(reply)) {
    // The queues read so far stay; the rest of the reply is unread.
    main_.SetStatusText(0, ListStopText(reply, static_cast<long long>(Names.size()), Kind + " entries"));
    main_.SessionBroken(reply);
  } else if (reply.Ok()) {
    main_.SetStatusText(0, "Ok. " + std::to_string(reply.Total) + " " + Kind + " entries retrieved.");
    // Fetched for this sign-on; a failed fetch is tried again next time.
    if (Kind == "Queue") QueuesFetched = true;
    result = 0;
  } else if (reply.Status == THostStatus::HostError) {
    main_.SetStatusText(0, "Error downloading list of " + Kind + "s: " + reply.MessageId);
  } else {
    main_.SetStatusText(0, "Error downloading list of " + Kind + "s.");
    main_.SessionBroken(reply);
  }
  setEnabled(true);
  QApplication::restoreOverrideCursor();
  // Unreadable records are reported only for a reply that was otherwise Ok.
  if (reply.Ok() && !reply.Notice.empty())
    main_.Message("The list of " + Kind + "s from the host had records that could not be read.\r" + reply.Notice,
                  mtWarning, mbOK);
  return result;
}

// ---------------------------------------------------------------------------
// Moving queues between the lists

int TQueuesListMaint::GetFirstSelection(const QListWidget* List) const { return FirstSelectedRow(List); }

void TQueuesListMaint::MoveSelected(QListWidget* From, QListWidget* To) { MoveSelectedItems(From, To); }

void TQueuesListMaint::SetItem(QListWidget* List, int Index) {
  SelectItemAt(List, Index);
  SetButtons();
}

void TQueuesListMaint::SetButtons() {
  // Include needs available queues; Exclude, Up and Down are enabled whenever SrcList has any
  // item, selected or not.
  const bool available = DstList->count() > 0, selected = SrcList->count() > 0;
  IncludeBtn->setEnabled(available);
  IncAllBtn->setEnabled(available);
  for (QToolButton* b : {ExcludeBtn, ExAllBtn, UpButton, DownButton}) b->setEnabled(selected);
}

void TQueuesListMaint::IncludeBtnClick() {
  // The first selected row is taken before the move and reselected afterwards, so the selection
  // stays near where it was in the shrunken list.
  const int first = GetFirstSelection(DstList);
  MoveSelected(DstList, SrcList);
  SetItem(DstList, first);
}

void TQueuesListMaint::ExcludeBtnClick() {
  const int first = GetFirstSelection(SrcList);
  MoveSelected(SrcList, DstList);
  SetItem(SrcList, first);
}

void TQueuesListMaint::IncAllBtnClick() {
  MoveAllItems(DstList, SrcList);
  SetItem(DstList, 0);
}

void TQueuesListMaint::ExAllBtnClick() {
  MoveAllItems(SrcList, DstList);
  SetItem(SrcList, 0);
}

void TQueuesListMaint::UpButtonClick() { MoveOneSelectedItem(SrcList, true); }
void TQueuesListMaint::DownButtonClick() { MoveOneSelectedItem(SrcList, false); }

std::vector<std::string> TQueuesListMaint::Available() const { return Items(DstList); }
std::vector<std::string> TQueuesListMaint::Selected() const { return Items(SrcList); }

// ---------------------------------------------------------------------------
// Closing

void TQueuesListMaint::OKBtnClick() { accept(); }
void TQueuesListMaint::CancelBtnClick() { reject(); }

// deciding_ ignores any close while RecheckList runs, because it talks to the host with events
// running and a second OK or Cancel would re-enter. On OK, Stay keeps the form open, Drop closes
// it as Rejected, and otherwise FormClose saves; a failed save still closes as Accepted, with
// Saved false.
void TQueuesListMaint::done(int Result) {
  if (deciding_) return;
  if (Result == QDialog::Accepted) {
    CloseAction = "Close";
    if (!FormCloseQuery()) return;
    if (Mode == "UPDATE" && main_.Connected) {
      TOkVerdict verdict;
      {
        // The check talks to the host and lets events run meanwhile.
        deciding_ = true;
        const auto decided = qScopeGuard([this] { deciding_ = false; });
        verdict = RecheckList();
      }
      if (verdict == TOkVerdict::Stay) return;
      if (verdict == TOkVerdict::Drop) {
        QDialog::done(QDialog::Rejected);
        return;
      }
    }
    FormClose();
  } else {
    CloseAction = "Cancel";
  }
  QDialog::done(Result);
}

// Always returns false, so a failed check both explains itself and keeps the form open with focus
// on the field at fault.
bool TQueuesListMaint::Refuse(const std::string& Text, QWidget* Control) {
  main_.Message(Text, mtError, mbOK);
  Control->setFocus();
  return false;
}

bool TQueuesListMaint::FormCloseQuery() {
  // Signed off, the form may close; FormClose then sends nothing.
  if (!main_.Connected) return true;
  const std::string name = Text(ListNameEdt->text().trimmed());
  // 1. A name the host can take.
  if (name.empty()) return Refuse("Error.  The name of the list must be specified.", ListNameEdt);
  if (!HostCanTake(name)) return Refuse("Error.  The name holds a character that the host cannot store.", ListNameEdt);
  // NameProblem checks the name as host bytes, after the character check above.
  if (const std::string problem = NameProblem(HostBytes(name)); !problem.empty())
    return Refuse("Error.  " + problem, ListNameEdt);
  if (!HostCanTake(Text(ListDescEdt->text())))
    return Refuse("Error.  The description holds a character that the host cannot store.", ListDescEdt);
  // 2. A new list needs a name that is not taken ("(NONE)" always is).
  if (Mode != "UPDATE") {
    // "(NONE)" counts as taken without asking the host.
    bool exists = IsNoSublist(name);
    if (!exists) {
      TSublistHeader header;
      THostReply reply;
      {
        TMain::TExchangeScope exchange(main_);
        reply = RetrieveSublistHeader(main_.Channel(), HostBytes(name), exists, header);
      }
      // A broken session lets the form close; FormClose then sends nothing since the session is no
      // longer connected.
      if (main_.SessionBroken(reply)) return true;
      // A header that came incomplete still says that the list exists.
      exists = exists || reply.Status == THostStatus::BadRecord;
    }
    if (exists) return Refuse("Error.  The list name specified already exists.", ListNameEdt);
  }
  // 3. At least one queue.
  if (SrcList->count() == 0) return Refuse("Error.  No queues have been selected.", SrcList);
  return true;
}

// Reads the list again before an update: a list gone from the host gives Drop and sets gone_, an
// unreadable one Stay, an unchanged one Send; otherwise the user chooses.
TOkVerdict TQueuesListMaint::RecheckList() {
  const std::string what = "the queue sublist " + ListName;
  std::vector<std::string> entries;
  THostReply reply;
  bool exists = false;
  TSublistHeader header;
  const TListRead read = ReadList(entries, reply, exists, header);
  if (read == TListRead::Ended) return TOkVerdict::Drop;
  if (read == TListRead::Read && !exists) {
    gone_ = true;
    main_.Message(DeletedByAnotherText(what), mtWarning, mbOK);
    return TOkVerdict::Drop;
  }
  if (read != TListRead::Read) {
    main_.Message("The queue sublist " + ListName +
                      " could not be read again to see whether another administrator changed it. Nothing was sent.",
                  mtError, mbOK);
    return TOkVerdict::Stay;
  }
  // Only the description and the entries are compared, both as they would be shown.
  const std::vector<std::string> changes = SublistChanges(filled_, {Shown(header.Description), entries});
  if (changes.empty()) return TOkVerdict::Send;
  switch (main_.Message(ChangedByAnotherText(what, changes), mtWarning, mbYes | mbNo | mbCancel)) {
    case mrYes:
      // Yes reloads the form from the host, which also resets filled_, so the next OK is checked
      // against this state; local edits are replaced.
      FillList(entries, exists, header);
      SetButtons();
      return TOkVerdict::Stay;
    case mrNo: return TOkVerdict::Send;
    default: return TOkVerdict::Stay;
  }
}

void TQueuesListMaint::FormClose() {
  if (!main_.Connected) return;
  const std::string word(Mode == "UPDATE" ? kListUpdateWord : kListAddWord);
  std::vector<std::string> entries;
  // Entries are sent in SrcList order, each converted to host bytes.
  for (const std::string& entry : Selected()) entries.push_back(HostBytes(entry));
  THostReply reply;
  {
    TMain::TExchangeScope exchange(main_);
    // The name is trimmed before sending, as FormCloseQuery checked it; the description is sent as
    // typed.
    reply = SaveSublist(main_.Channel(), word, HostBytes(Text(ListNameEdt->text().trimmed())),
                        HostBytes(Text(ListDescEdt->text())), entries);
  }
  if (reply.Ok()) {
    saved_ = true;
    main_.SetStatusText(0, Mode == "UPDATE" ? "Ok.  List updated successfully." : "Ok.  List added successfully.");
    return;
  }
  main_.SetStatusText(0, kNotUpdatedText);
  // The error always reaches the status bar; the box is skipped when SessionBroken is true for the
  // reply.
  if (!main_.SessionBroken(reply)) main_.Message(kNotUpdatedText, mtError, mbOK);
}

void TQueuesListMaint::HelpBtnClick() { ShowHelpTopic(kHelpContext, main_.HelpPointers, kHelpFileName); }

}  // namespace vellusers
