// The spooled-file list: the list-kind and value boxes with their value
// lists, the host's job and object lists (queues, translation tables), and
// filling the list from the host.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <optional>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/StartupForm1.h"
#include "platform/CodePages.h"
#include "viewer/Main1.h"
#include "viewer/SpoolListModel.h"

namespace {

// How often a running count is drawn, and how often the window's events
// run while a list arrives (milliseconds).
constexpr qint64 kProgressInterval = 200;
constexpr qint64 kListPumpInterval = 20;

// A typed value as the host reads it (Windows-1252).
std::string HostValue(const QString& Text) { return Utf8ToCodePage(Text.toStdString(), 1252); }

}  // namespace

// ---------------------------------------------------------------------------
// The spooled-file list

void TMain::LoadList(const std::string& Kind, const std::string& Value) {
  if (Value.empty()) return;
  const std::optional<TListKind> kind = ListKindFromName(Kind);
  if (!kind || !Connected || InExchange()) return;
  if (CurrentListKind != Kind && CurrentListKind != "NoList") StoreColumnWidths(CurrentListKind);
  RetrieveList(Kind, SplfListRequest(*kind, HostValue(QString::fromStdString(Value))));
  CurrentListKind = Kind;
}

// The widths of the shown columns go to their slots (found by name, so a
// layout changed meanwhile gets each width at the right slot).
void TMain::StoreColumnWidths(const std::string& Kind) {
  const std::optional<TListKind> kind = ListKindFromName(Kind);
  if (!kind || !Configuration) return;
  const TListColumns& columns = SpoolModel->Columns();
  for (int i = 0; i < columns.VisibleCount(); ++i)
    Configuration->SetColumnWidth(static_cast<int>(*kind), columns.Columns[static_cast<std::size_t>(i)].SlotName,
                                  std::max(0, SpoolTree->header()->sectionSize(i) - (i == 0 ? FirstColumnRoom() : 0)));
}

// The first column also holds the row's picture and, in a grouped list,
// the indentation of the rows of a group: it is that much wider than its
// slot says.
int TMain::FirstColumnRoom() const {
  return style()->pixelMetric(QStyle::PM_SmallIconSize) + 6 + (SpoolTree->rootIsDecorated() ? SpoolTree->indentation() : 0);
}

// The columns of the model at their layout widths; the type and key
// columns hidden.
void TMain::ShowColumns() {
  const TListColumns& columns = SpoolModel->Columns();
  for (int i = 0; i < static_cast<int>(columns.Columns.size()); ++i) {
    const bool hidden = i >= columns.VisibleCount();
    SpoolTree->setColumnHidden(i, hidden);
    if (!hidden) SpoolTree->header()->resizeSection(i, ShownColumnWidth(i) + (i == 0 ? FirstColumnRoom() : 0));
  }
}

void TMain::RetrieveList(const std::string& Kind, const std::string& Request) {
  const std::optional<TListKind> kind = ListKindFromName(Kind);
  if (!kind || !Connected || InExchange() || !Configuration) return;
  const bool ownStatus = StatusForm == nullptr;
  std::vector<TSortKey> sorting = SpoolModel->SortKeys();
  bool grouped = false;
  {
    TExchangeScope exchange(*this);
    // 1, 2. The list is drawn again only once it is filled.
    SetStatusText(0, "Spool file list is being retrieved...");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    grouped = ReadRegBool(*Registry, HKEY_CURRENT_USER, cfgkey::SplDisplay, "GroupFirstColumn", false);
    SpoolTree->setRootIsDecorated(grouped);
    if (ownStatus) StatusForm = new TStartupForm(this, this);
    ShowStatus("Retrieving list of spoolfiles...");
    TStatusCancel cancel(*Comms, RunFlag, StatusForm);
    LockControl(SpoolTree, true);

    // 3, 4. The rows and columns go; the kind's columns come.
    TListColumns columns = ListColumnsOf(Configuration->ColumnLayout()[static_cast<std::size_t>(*kind)]);
    StatusColumnIndex = columns.StatusColumn();
    SpoolModel->SetStatusColumn(StatusColumnIndex);
    SpoolModel->SetColumns(columns);
    ShowColumns();
    std::erase_if(sorting, [&](const TSortKey& k) { return k.Column >= columns.VisibleCount(); });

    // 5-9. The rows are gathered and shown together at the end.
    TSpoolRows rows(columns, grouped);
    struct TPumpCalmer {
      qint64& Interval;
      ~TPumpCalmer() { Interval = 0; }
    } calm{PumpInterval};
    PumpInterval = kListPumpInterval;
    TOrvadeneChannel channel(*Comms);
    TPollControl poll;
    poll.Pump = [this] { PumpEvents(); };
    const std::string request = *kind == TListKind::UserData ? Request : UpperText(Request);
    // The running count is shown for the first block and then a few times
    // a second (drawing it for each of thousands of blocks would cost more
    // than the list), and once more at the end.
    std::size_t shownCount = 0;
    QElapsedTimer sinceShown;
    auto showCount = [&] {
      shownCount = rows.FileCount();
      const std::string count = std::to_string(shownCount);
      SetStatusText(3, count + " Spool file(s)");
      ShowStatus("Retrieving list of spoolfiles...(" + count + ")");
      sinceShown.start();
    };
    auto keep = [&](const std::vector<std::string_view>& Records) {
      for (std::string_view record : Records) rows.AddRecord(record);
      if (!sinceShown.isValid() || sinceShown.elapsed() >= kProgressInterval) showCount();
    };
    const THostReply reply = RetrieveSplfRecords(channel, request, poll, keep);
    if (Connected && shownCount != rows.FileCount()) showCount();
    SetStatusText(3, "");
    // Cancelled, or cut at its bound: the rows read so far stay.
    const bool stopped = ListStopped(reply);
    if (reply.Ok()) {
      SetStatusText(0, "Ok. " + std::to_string(reply.Total) + " spool file entries retrieved.");
    } else if (reply.Status == THostStatus::HostError) {
      SetStatusText(0, "Error retrieving list of spool files: " + reply.MessageId);
    } else if (stopped) {
      SetStatusText(0, ListStopText(reply, static_cast<long long>(rows.FileCount()), "spool file entries"));
    } else if (reply.Status != THostStatus::Busy) {
      // The list broke off (or a block could not be read): the session ends
      // unless the reply was read whole.
      const std::string code(TrimBlanks(reply.Code));
      const bool why = code.empty() || reply.Status == THostStatus::BadRecord;
      SetStatusText(0, "Error downloading list of spoolfiles: " + (why ? reply.Detail : ShownCode(reply.Code)));
      SessionBroken(reply.SessionBroken());
    }
    // An ended session has removed the rows; the rows of a list refused
    // after some blocks stay, as do those of a list that stopped short.
    if (Connected || stopped) {
      rows.Sort(sorting);
      SpoolModel->SetRows(std::move(rows));
      SpoolModel->SetSortKeys(sorting);
    }
    if (stopped) EndInterruptedSession();
  }

  // 10.
  QApplication::restoreOverrideCursor();
  PageController->setCurrentWidget(SpoolListSheet);
  SetButtons(true);
  if (grouped) SpoolTree->collapseAll();
  {
    // The header shows the order the rows were sorted in (without sorting
    // them again).
    const QSignalBlocker block(SpoolTree->header());
    if (sorting.empty())
      SpoolTree->header()->setSortIndicator(-1, Qt::AscendingOrder);
    else
      SpoolTree->header()->setSortIndicator(sorting.front().Column,
                                            sorting.front().Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
  LockControl(SpoolTree, false);
  SpoolTree->setFocus();
  if (ownStatus) CloseStatus();
}

// ---------------------------------------------------------------------------
// The host's object lists

int TMain::GetObjList(const std::string& Kind, std::vector<std::string>& Names,
                      std::vector<std::string>& Descriptions) {
  if (!Connected) return 1;
  TExchangeScope exchange(*this);
  SetStatusText(0, "List of " + Kind + "s is being retrieved");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ownStatus = StatusForm == nullptr;
  if (ownStatus) StatusForm = new TStartupForm(this, this);
  ShowStatus("Retrieving list of " + Kind + "s...");
  std::optional<TStatusCancel> cancel(std::in_place, *Comms, RunFlag, StatusForm);

  Names.clear();
  Descriptions.clear();
  TOrvadeneChannel channel(*Comms);
  TPollControl poll;
  poll.Pump = [this] { PumpEvents(); };
  const THostReply reply =
      RetrieveObjectList(channel, Kind, poll, [&](const std::vector<TObjectListItem>& Items) {
        for (const TObjectListItem& item : Items) {
          Names.push_back(HostFieldText(item.Entry()));
          Descriptions.push_back(HostFieldText(item.Description));
        }
        const std::string count = std::to_string(Names.size());
        SetStatusText(3, count + " " + Kind + "(s)");
        ShowStatus("Retrieving list of " + Kind + "s...(" + count + ")");
      });
  cancel.reset();
  SetStatusText(3, "");
  int result = 0;
  if (reply.Ok()) {
    SetStatusText(0, "Ok. " + std::to_string(reply.Total) + " " + Kind + " entries retrieved.");
  } else if (ListStopped(reply)) {
    // The entries read so far stay.
    SetStatusText(0, ListStopText(reply, static_cast<long long>(Names.size()), Kind + " entries"));
    result = 1;
    EndInterruptedSession();
  } else {
    SetStatusText(0, "Error downloading list of " + Kind + "s.");
    result = 1;
    SessionBroken(reply.SessionBroken());
  }
  // A request refused unsent (another exchange runs) fetched nothing: the
  // list is asked for again next time.
  const bool asked = reply.Status != THostStatus::Busy;
  if (Kind == "Queue" && asked) QueueListLoaded = true;
  if (Kind == "Table" && asked) TableListLoaded = true;
  QApplication::restoreOverrideCursor();
  if (ownStatus) CloseStatus();
  return result;
}

// ---------------------------------------------------------------------------
// The kind and value boxes

// The value box's items (no change of the value is reported). KeepText:
// the value shown stays as it is; otherwise the first item is shown.
void TMain::SetChoiceItems(const std::vector<std::string>& Items, bool KeepText) {
  const bool outer = fillingChoiceBox_;
  fillingChoiceBox_ = true;
  const QString text = ChoiceBox->currentText();
  ChoiceBox->clear();
  for (const std::string& value : Items) ChoiceBox->addItem(QString::fromStdString(value));
  if (KeepText) {
    const int at = ChoiceBox->findText(text, Qt::MatchExactly);
    if (at >= 0 || !ChoiceBox->isEditable())
      ChoiceBox->setCurrentIndex(at);
    else
      ChoiceBox->setEditText(text);
  } else if (ChoiceBox->count() > 0) {
    ChoiceBox->setCurrentIndex(0);
  }
  fillingChoiceBox_ = outer;
}

void TMain::FuncBoxChange() {
  // Filling the box is no change of its value.
  struct TFilling {
    bool& Flag;
    explicit TFilling(bool& F) : Flag(F) { Flag = true; }
    ~TFilling() { Flag = false; }
  } filling(fillingChoiceBox_);
  ChoiceBox->clear();
  const std::optional<TListKind> kind = ListKindFromName(FuncBox->currentText().toStdString());
  if (!kind) return;
  // 1. Typing is allowed where the user may choose other values.
  const bool mayChange = Rights.MayChange(*kind);
  ChoiceBox->setEditable(mayChange);
  if (mayChange) {
    ChoiceBox->setInsertPolicy(QComboBox::NoInsert);
    ChoiceBox->lineEdit()->installEventFilter(this);
  }
  // 2. The host's queues on entry to the list.
  if (*kind == TListKind::Queue && mayChange && !QueueListLoaded && LoadQsListWhen == 1 && Connected) {
    const bool outer = InExchange();
    GetObjList("Queue", Values.Queue, Values.QueueDescriptions);
    if (!outer) SetButtons(true);
  }
  // 3.
  SetChoiceItems(Values.Of(*kind), false);
}

void TMain::GoBtnClick() {
  if (InExchange() || !Connected) return;
  const std::string kindName = FuncBox->currentText().toStdString();
  const std::optional<TListKind> kind = ListKindFromName(kindName);
  if (!kind) return;
  const std::string value = ChoiceBox->currentText().toStdString();
  if (!value.empty())
    MoveToTop(Values.Of(*kind), value, *kind == TListKind::Queue ? &Values.QueueDescriptions : nullptr);
  LoadList(kindName, value);
  FuncBoxChange();
}

bool TMain::ChoiceBoxKeyPress(int Key) {
  if (Key != Qt::Key_Return && Key != Qt::Key_Enter) return false;
  GoBtnClick();
  return true;
}

void TMain::ChoiceBoxChange() {
  if (fillingChoiceBox_) return;
  JobValueChanged = FuncBox->currentText() == "Job";
}

void TMain::ChoiceBoxDropDown() {
  const std::optional<TListKind> kind = ListKindFromName(FuncBox->currentText().toStdString());
  if (!kind || !Connected || InExchange()) return;

  if (*kind == TListKind::Job && (Values.Job.empty() || JobValueChanged)) {
    {
      TExchangeScope exchange(*this);
      SetStatusText(0, "List of jobs is being retrieved");
      QApplication::setOverrideCursor(Qt::WaitCursor);
      const bool ownStatus = StatusForm == nullptr;
      if (ownStatus) StatusForm = new TStartupForm(this, this);
      ShowStatus("Retrieving list of jobs...");
      std::optional<TStatusCancel> cancel(std::in_place, *Comms, RunFlag, StatusForm);
      Values.Job.clear();
      TOrvadeneChannel channel(*Comms);
      TPollControl poll;
      poll.Pump = [this] { PumpEvents(); };
      const THostReply reply = RetrieveJobList(channel, JobListRequest(HostValue(ChoiceBox->currentText())), poll,
                                               [this](const std::vector<TJobListItem>& Jobs) {
                                                 for (const TJobListItem& job : Jobs)
                                                   Values.Job.push_back(HostFieldText(job.Entry()));
                                                 SetStatusText(3, std::to_string(Values.Job.size()) + " Job(s)");
                                               });
      cancel.reset();
      SetStatusText(3, "");
      if (reply.Ok()) {
        SetStatusText(0, "Ok. " + std::to_string(reply.Total) + " job entries retrieved.");
        SetChoiceItems(Values.Job, true);
      } else if (ListStopped(reply)) {
        // The jobs read so far stay.
        SetStatusText(0, ListStopText(reply, static_cast<long long>(Values.Job.size()), "job entries"));
        SetChoiceItems(Values.Job, true);
        EndInterruptedSession();
      } else if (reply.Status == THostStatus::HostError) {
        SetStatusText(0, "Error retrieving list of jobs: " + reply.MessageId);
      } else if (reply.Status != THostStatus::Busy) {
        SetStatusText(0, "Error downloading list of jobs.");
        SessionBroken(reply.SessionBroken());
      }
      if (ownStatus) CloseStatus();
      QApplication::restoreOverrideCursor();
      JobValueChanged = false;
    }
    SetButtons(true);
    return;
  }

  if (*kind == TListKind::Queue && Rights.MayChange(*kind) && !QueueListLoaded && LoadQsListWhen != 4) {
    {
      TExchangeScope exchange(*this);
      GetObjList("Queue", Values.Queue, Values.QueueDescriptions);
    }
    if (Connected) SetChoiceItems(Values.Queue, true);
    SetButtons(true);
  }
}
