/*
 * Runs the Queues Sublists window: a sorted two-column table of the host's queue sublists, loaded
 * through TMain::LoadQueuesList into TMain's QueueListNames and QueueListDescriptions. Add, Copy
 * and Change hand one list to TMain's shared TQueuesListMaint form through Maintain; Delete
 * removes it on the host directly. Each button handler checks TMain's connection, exchange state
 * and rights again before acting, and UMAfterChangeNode enables the buttons from the same
 * conditions after each selection change. After a form or a delete the rows are reloaded from the
 * host, and once the session has ended SessionEnded closes the window instead.
 */
#include "users/QueuesHList1.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/forms/HelpContexts.h"
#include "foundation/forms/ShowHelp.h"
#include "platform/CodePages.h"
#include "users/Main1.h"
#include "users/QueuesListMaint1.h"

namespace vellusers {

namespace {

constexpr int kHelpContext = 341;
const char* const kDeleteFailedText = "Error occured while deleting queue sublist.  The list will be refreshed.";

// UTF-8 text of a Qt string, used for every name compared or passed on.
std::string Text(const QString& Value) { return Value.toStdString(); }

}  // namespace

TQueuesHList::TQueuesHList(TMain& Main, QWidget* Parent) : QDialog(Parent), main_(Main) {
  setObjectName("QueuesHList");
  setWindowTitle("Queues Sublists");
  // Rows live in QueuesModel; the tree shows them through QueuesSort, so view row numbers are
  // proxy rows and differ from model rows once sorted.
  QueuesModel = new QStandardItemModel(0, 2, this);
  QueuesModel->setHorizontalHeaderLabels({"Queue List", "Description"});
  QueuesSort = new QSortFilterProxyModel(this);
  QueuesSort->setSourceModel(QueuesModel);
  QueuesSort->setSortCaseSensitivity(Qt::CaseInsensitive);
  QueuesTree = new QTreeView(this);
  QueuesTree->setObjectName("QueuesTree");
  QueuesTree->setModel(QueuesSort);
  QueuesTree->setRootIsDecorated(false);
  QueuesTree->setUniformRowHeights(true);
  QueuesTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QueuesTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  QueuesTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QueuesTree->setSortingEnabled(true);
  QueuesTree->sortByColumn(0, Qt::AscendingOrder);
  QueuesTree->header()->resizeSection(0, 110);
  QueuesTree->setMinimumSize(430, 220);

  auto button = [this](const char* Name, const char* Caption) {
    auto* b = new QPushButton(Caption, this);
    b->setObjectName(Name);
    return b;
  };
  AddBtn = button("AddBtn", "Add");
  CopyBtn = button("CopyBtn", "Copy");
  ChangeBtn = button("ChangeBtn", "Change");
  DeleteBtn = button("DeleteBtn", "Delete");
  HlpBtn = button("HlpBtn", "Help");
  Button1 = button("Button1", "Close");
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {AddBtn, CopyBtn, ChangeBtn, DeleteBtn}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(HlpBtn);
  buttons->addWidget(Button1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(QueuesTree, 1);
  layout->addLayout(buttons);

  SetHelpContext(this, kHelpContext);
  InstallHelpKey(this, &main_.HelpPointers);
  connect(AddBtn, &QPushButton::clicked, this, &TQueuesHList::AddBtnClick);
  connect(CopyBtn, &QPushButton::clicked, this, &TQueuesHList::CopyBtnClick);
  connect(ChangeBtn, &QPushButton::clicked, this, &TQueuesHList::ChangeBtnClick);
  connect(DeleteBtn, &QPushButton::clicked, this, &TQueuesHList::DeleteBtnClick);
  connect(HlpBtn, &QPushButton::clicked, this, &TQueuesHList::HlpBtnClick);
  connect(Button1, &QPushButton::clicked, this, &TQueuesHList::Button1Click);
  connect(QueuesTree, &QTreeView::doubleClicked, this, &TQueuesHList::QueuesTreeDblClick);
  // Queued so the buttons are enabled only after Qt has finished updating the selection; both
  // selection signals share this one call.
  auto changed = [this] { QMetaObject::invokeMethod(this, &TQueuesHList::UMAfterChangeNode, Qt::QueuedConnection); };
  connect(QueuesTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, changed);
  connect(QueuesTree->selectionModel(), &QItemSelectionModel::currentChanged, this, changed);
}

int TQueuesHList::ShowModal() {
  FormShow();
  // FormShow may end the session while loading, and then the dialog is not run at all.
  if (!main_.Connected) return QDialog::Rejected;
  return exec();
}

void TQueuesHList::FormShow() {
  ShowQueuesList();
  UMAfterChangeNode();
}

void TQueuesHList::ShowQueuesList() {
  // Cleared first, so a failed load leaves an empty table rather than stale rows.
  QueuesModel->removeRows(0, QueuesModel->rowCount());
  // -1 also comes from a load that failed with the session alive; SessionEnded then returns false
  // and the table simply stays empty.
  if (main_.LoadQueuesList(main_.QueueListNames, main_.QueueListDescriptions) < 0) {
    SessionEnded();
    return;
  }
  // Names and descriptions are pushed together by the loader, so they have the same length and
  // index i pairs them.
  for (std::size_t i = 0; i < main_.QueueListNames.size(); ++i)
    QueuesModel->appendRow({new QStandardItem(QString::fromStdString(main_.QueueListNames[i])),
                            new QStandardItem(QString::fromStdString(main_.QueueListDescriptions[i]))});
  UMAfterChangeNode();
}

bool TQueuesHList::SessionEnded() {
  if (main_.Connected) return false;
  // The window closes once its own events are done.
  if (isVisible()) QTimer::singleShot(0, this, &QDialog::reject);
  return true;
}

std::vector<std::string> TQueuesHList::SelectedLists() const {
  QModelIndexList rows = QueuesTree->selectionModel()->selectedRows(0);
  // selectedRows gives no fixed order, so the proxy rows are sorted to the order shown.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<std::string> out;
  for (const QModelIndex& index : rows) out.push_back(Text(index.data().toString()));
  return out;
}

// Searches proxy rows so the index handed to the selection model is one of the view's; the first
// matching row is selected and made current, and false means the name is not listed.
bool TQueuesHList::SelectList(const std::string& Name) {
  for (int row = 0; row < QueuesSort->rowCount(); ++row) {
    if (Text(QueuesSort->index(row, 0).data().toString()) != Name) continue;
    QueuesTree->selectionModel()->setCurrentIndex(QueuesSort->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                                 QItemSelectionModel::Rows);
    return true;
  }
  return false;
}

int TQueuesHList::ListCount() const { return QueuesModel->rowCount(); }

// Searches the source model, where column 1 of the same row is the description; the first matching
// row wins.
std::string TQueuesHList::DescriptionOf(const std::string& Name) const {
  for (int row = 0; row < QueuesModel->rowCount(); ++row)
    if (Text(QueuesModel->item(row, 0)->text()) == Name) return Text(QueuesModel->item(row, 1)->text());
  return {};
}

bool TQueuesHList::OneListSelected(std::string* Name) const {
  const std::vector<std::string> selected = SelectedLists();
  // More than one selected row, none, or the "(NONE)" row each give false.
  if (selected.size() != 1 || IsNoSublist(selected.front())) return false;
  if (Name) *Name = selected.front();
  return true;
}

void TQueuesHList::UMAfterChangeNode() {
  // Nothing is enabled while signed off, without administrator rights, or during an exchange;
  // Copy, Change and Delete additionally need exactly one real list selected.
  const bool on = main_.Connected && main_.Administrator && !main_.InExchange();
  const bool one = on && OneListSelected();
  AddBtn->setEnabled(on && main_.AllowAdd());
  CopyBtn->setEnabled(one && main_.AllowAdd());
  ChangeBtn->setEnabled(one && main_.AllowChange());
  DeleteBtn->setEnabled(one && main_.AllowDelete());
}

bool TQueuesHList::Maintain(const std::string& Name, const std::string& Mode) {
  // ListName and Mode are set before ShowModal because the form's FormShow reads them.
  TQueuesListMaint& maint = *main_.QueuesListMaint;
  maint.ListName = Name;
  maint.Mode = Mode;
  maint.ShowModal();
  return maint.Saved();
}

void TQueuesHList::Reload(bool Saved) {
  if (SessionEnded()) return;
  // The text of a save stays in the status bar over the reload's count.
  const std::string status = main_.StatusText(0);
  ShowQueuesList();
  if (Saved) main_.SetStatusText(0, status);
}

void TQueuesHList::AddBtnClick() {
  if (main_.InExchange() || !main_.Connected || !main_.AllowAdd()) return;
  Reload(Maintain("", "ADD"));
}

void TQueuesHList::CopyBtnClick() {
  std::string name;
  if (main_.InExchange() || !main_.Connected || !main_.AllowAdd() || !OneListSelected(&name)) return;
  Reload(Maintain(name, "COPY"));
}

void TQueuesHList::ChangeBtnClick() {
  std::string name;
  if (main_.InExchange() || !main_.Connected || !main_.AllowChange() || !OneListSelected(&name)) return;
  // A changed description shows at once.
  if (Maintain(name, "UPDATE")) {
    Reload(true);
    // The reload rebuilt the rows, so the changed list is selected again by name.
    SelectList(name);
  } else if (!SessionEnded() && main_.QueuesListMaint->Gone()) {
    // Deleted by another administrator meanwhile: the window shows the
    // host's lists.
    Reload(false);
  }
}

void TQueuesHList::DeleteBtnClick() {
  std::string name;
  if (main_.InExchange() || !main_.Connected || !main_.AllowDelete() || !OneListSelected(&name)) return;
  if (main_.Message("Are you sure you want to delete the queue sublist " + name + "?", mtConfirmation,
                    mbYes | mbNo | mbDefaultNo) != mrYes)
    return;
  THostReply reply;
  {
    TMain::TExchangeScope exchange(main_);
    // The name is converted to the same host code page that HostBytes uses elsewhere.
    reply = DeleteSublist(main_.Channel(), Utf8ToCodePage(name, 1252));
  }
  if (!reply.Ok()) {
    main_.SetStatusText(0, kDeleteFailedText);
    if (main_.SessionBroken(reply)) {
      SessionEnded();
      return;
    }
    main_.Message(kDeleteFailedText, mtError, mbOK);
  }
  // The reload comes before the success text, since loading writes its own count to the status
  // bar.
  ShowQueuesList();
  if (reply.Ok()) main_.SetStatusText(0, "Ok.  List deleted successfully.");
}

void TQueuesHList::QueuesTreeDblClick(const QModelIndex& Index) {
  // A double-click acts only when Change is enabled, so it needs the same rights and selection.
  if (Index.isValid() && ChangeBtn->isEnabled()) ChangeBtnClick();
}

void TQueuesHList::HlpBtnClick() { ShowHelpTopic(kHelpContext, main_.HelpPointers, kHelpFileName); }

}  // namespace vellusers
