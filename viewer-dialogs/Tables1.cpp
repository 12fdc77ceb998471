/*
 * Shows the translation tables found on disk, with a tick on the one the registry names as the
 * default, beside the tables the host lists, and lets the user set the default or download a host
 * table into a file. Both lists get the same setup from PrepareTree: a QStandardItemModel sorted
 * by kSortRole, whole-row extended selection and no editing. The host buttons are enabled only
 * while the owner reports a connection, checked when the form is shown and after each host
 * request. A download is written through the embedded save dialog, and the disk list is then read
 * again so the new file appears.
 */
#include "viewer-dialogs/Tables1.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/host/HostRequests.h"
#include "foundation/forms/ShowHelp.h"
#include "platform/CodePages.h"
#include "platform/Registry.h"
#include "export/TableFiles.h"
#include "writers/TranslationTable.h"

namespace {

constexpr int kHelpContext = 112;
// Rows sort by this text: the name ignoring case, then as it is.
constexpr int kSortRole = Qt::UserRole + 1;
// Report text, table descriptions included, is Windows-1252.
constexpr int kTableCodePage = 1252;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

QStandardItem* TextItem(const QString& Text) {
  auto* item = new QStandardItem(Text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setData(Text.toLower() + QChar(1) + Text, kSortRole);
  return item;
}

// One line of a description for the lists.
QString DescriptionText(const std::string& Utf8) { return Q(TableDescriptionLine(Utf8)); }

// qobject_cast yields null when the tree has no QStandardItemModel; GetTablesFromDisk relies on
// that to rebuild the tree.
QStandardItemModel* ModelOf(const QTreeView* Tree) { return qobject_cast<QStandardItemModel*>(Tree->model()); }

void SortByName(QTreeView* Tree, int Column) {
  // Setting the indicator first makes the header show the arrow on the column the rows are sorted
  // by.
  Tree->header()->setSortIndicator(Column, Qt::AscendingOrder);
  Tree->sortByColumn(Column, Qt::AscendingOrder);
}

// The model is parented to the tree, and its sort role makes every column order by the keys
// TextItem stores rather than by the shown text.
void PrepareTree(QTreeView* Tree, const QStringList& Headers, int NameColumn) {
  auto* model = new QStandardItemModel(0, static_cast<int>(Headers.size()), Tree);
  model->setHorizontalHeaderLabels(Headers);
  model->setSortRole(kSortRole);
  Tree->setModel(model);
  Tree->setRootIsDecorated(false);
  Tree->setUniformRowHeights(true);
  Tree->setAllColumnsShowFocus(true);
  Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  Tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Tree->setSortingEnabled(true);
  Tree->header()->setStretchLastSection(true);
  SortByName(Tree, NameColumn);
}

}  // namespace

TTables::TTables(TTablesOwner* Owner, QWidget* Parent) : QDialog(Parent), owner_(Owner) {
  setObjectName("Tables");
  setWindowTitle("Translation Tables");
  LoadHelpPointers(HelpPointers);

  GroupBox1 = new QGroupBox(" Tables ", this);
  DiskTablesTree1 = new QTreeView(GroupBox1);
  DiskTablesTree1->setObjectName("DiskTablesTree1");
  PrepareDiskTree(DiskTablesTree1);
  RefreshDiskListBtn = new QPushButton("Refresh List", GroupBox1);
  RefreshDiskListBtn->setObjectName("RefreshDiskListBtn");
  SetDefaultBtn = new QPushButton("Set Default", GroupBox1);
  SetDefaultBtn->setObjectName("SetDefaultBtn");

  TablesTree = new QTreeView(GroupBox1);
  TablesTree->setObjectName("TablesTree");
  PrepareTree(TablesTree, {"Table", "Desciption"}, kHostTableColumn);
  TablesTree->setColumnWidth(kHostTableColumn, 140);
  RefreshAS400ListBtn = new QPushButton("Refresh List", GroupBox1);
  RefreshAS400ListBtn->setObjectName("RefreshAS400ListBtn");
  DownloadTableBtn = new QPushButton("Download", GroupBox1);
  DownloadTableBtn->setObjectName("DownloadTableBtn");

  // Builds one side of the form: the caption, the list, and the two buttons pushed to the right
  // beneath it.
  auto column = [this](const QString& Caption, QTreeView* Tree, QPushButton* First, QPushButton* Second) {
    auto* box = new QVBoxLayout;
    box->addWidget(new QLabel(Caption, GroupBox1));
    box->addWidget(Tree);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(First);
    row->addWidget(Second);
    box->addLayout(row);
    return box;
  };
  auto* lists = new QHBoxLayout(GroupBox1);
  lists->addLayout(column("Tables on disk", DiskTablesTree1, RefreshDiskListBtn, SetDefaultBtn));
  lists->addLayout(column("Tables on the AS/400", TablesTree, RefreshAS400ListBtn, DownloadTableBtn));

  TDialogButtons buttons = MakeDialogButtons(this);
  okBtn = buttons.Ok;
  CancelBtn = buttons.Cancel;
  HelpBtn = buttons.Help;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox1);
  layout->addLayout(buttons.Row);
  SetHelpContext(this, kHelpContext);

  // Built once and reused by every download; DownloadTableBtnClick sets its folder and proposed
  // name each time.
  SaveDialog = MakeSaveFileDialog(this, "SaveDialog", "Tables (*.tbl)", "tbl");

  connect(RefreshDiskListBtn, &QPushButton::clicked, this, &TTables::RefreshDiskListBtnClick);
  connect(SetDefaultBtn, &QPushButton::clicked, this, &TTables::SetDefaultBtnClick);
  connect(RefreshAS400ListBtn, &QPushButton::clicked, this, &TTables::RefreshAS400ListBtnClick);
  connect(DownloadTableBtn, &QPushButton::clicked, this, &TTables::DownloadTableBtnClick);
  // OK and Cancel only close the form; the default table and downloads take effect at once through
  // their own buttons.
  connect(okBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TTables::HelpBtnClick);
  InstallHelpKey(this, &HelpPointers);
  resize(940, 380);
}

TPrompts& TTables::Prompts() { return prompts_ ? *prompts_ : DefaultPrompts(); }

void TTables::showEvent(QShowEvent* Event) {
  // Runs before the base showEvent so the host buttons already match the connection when the form
  // appears.
  UpdateHostButtons();
  QDialog::showEvent(Event);
}

void TTables::UpdateHostButtons() {
  // Without an owner both host buttons stay disabled.
  const bool connected = owner_ && owner_->HostConnected();
  RefreshAS400ListBtn->setEnabled(connected);
  DownloadTableBtn->setEnabled(connected);
}

// ---------------------------------------------------------------------------
// The lists

void TTables::PrepareDiskTree(QTreeView* Tree) {
  // Three columns, the tick, the name and the description, with the tick column kept at a fixed
  // width.
  PrepareTree(Tree, {"", "Table", "Desciption"}, kDiskTableColumn);
  Tree->header()->setSectionResizeMode(kTickColumn, QHeaderView::Fixed);
  Tree->setColumnWidth(kTickColumn, 28);
  Tree->setColumnWidth(kDiskTableColumn, 110);
}

void TTables::GetTablesFromDisk(QTreeView* Tree) {
  QStandardItemModel* model = ModelOf(Tree);
  // A tree whose model is missing or lacks three columns is given the disk-list layout first.
  if (!model || model->columnCount() != 3) {
    PrepareDiskTree(Tree);
    model = ModelOf(Tree);
  }
  TRegistry reg;
  const std::vector<TTableFile> files = ListTableFiles(ReadTransTable(reg));
  // An empty listing returns here, so the rows shown before stay as they were.
  if (files.empty()) return;

  model->removeRows(0, model->rowCount());
  for (const TTableFile& file : files) {
    auto* tick = TextItem(QString());
    tick->setData(file.Current ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    // Replaces the empty key TextItem gave the tick cell, so sorting by the tick column orders the
    // rows by name.
    tick->setData(Q(file.Name).toLower() + QChar(1) + Q(file.Name), kSortRole);
    model->appendRow({tick, TextItem(Q(file.Name)),
                      TextItem(DescriptionText(CodePageToUtf8(file.Description, kTableCodePage)))});
  }
  // Sorting by the header's current indicator keeps whatever column and order the user last chose.
  model->sort(Tree->header()->sortIndicatorSection(), Tree->header()->sortIndicatorOrder());

  Tree->clearSelection();
  // Each ticked row replaces the selection (ClearAndSelect), so the last ticked row in sorted
  // order ends up selected, current and scrolled into view.
  for (int row : TickedRows(Tree)) {
    const QModelIndex index = model->index(row, kDiskTableColumn);
    Tree->setCurrentIndex(index);
    Tree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Tree->scrollTo(index);
  }
}

void TTables::FillHostTables(const std::vector<std::string>& Names, const std::vector<std::string>& Descriptions) {
  QStandardItemModel* model = ModelOf(TablesTree);
  model->removeRows(0, model->rowCount());
  for (std::size_t i = 0; i < Names.size(); ++i) {
    // Missing descriptions become empty, so a descriptions list shorter than the names still fills
    // every row.
    const std::string description = i < Descriptions.size() ? Descriptions[i] : std::string();
    model->appendRow({TextItem(Q(Names[i]).trimmed()), TextItem(DescriptionText(description).trimmed())});
  }
  model->sort(TablesTree->header()->sortIndicatorSection(), TablesTree->header()->sortIndicatorOrder());
}

int TTables::FirstSelectedRow(const QTreeView* Tree) {
  const QAbstractItemModel* model = Tree->model();
  // Rows are scanned in model order, which after sorting is the order shown, so this is the
  // topmost selected row; -1 when nothing is selected or there is no model.
  for (int row = 0; model && row < model->rowCount(); ++row)
    if (Tree->selectionModel()->isRowSelected(row, QModelIndex())) return row;
  return -1;
}

QString TTables::CellText(const QTreeView* Tree, int Row, int Column) {
  return Tree->model()->index(Row, Column).data().toString();
}

std::vector<int> TTables::TickedRows(const QTreeView* Tree) {
  std::vector<int> rows;
  const QAbstractItemModel* model = Tree->model();
  for (int row = 0; model && row < model->rowCount(); ++row)
    if (model->index(row, kTickColumn).data(Qt::CheckStateRole).toInt() == Qt::Checked) rows.push_back(row);
  return rows;
}

// ---------------------------------------------------------------------------
// Buttons

void TTables::SetDefaultBtnClick() {
  // Only the topmost selected row is used, even when several are selected.
  const int row = FirstSelectedRow(DiskTablesTree1);
  if (row < 0) return;
  TRegistry reg;
  // The new default is the row's name in the folder of the table the registry names now.
  const std::string path =
      TableFolderOf(ReadTransTable(reg)) + CellText(DiskTablesTree1, row, kDiskTableColumn).toStdString();
  // The ticks are moved only after the registry write succeeds; on failure they still show the old
  // default.
  if (!WriteTransTable(reg, path)) {
    Prompts().MessageDlg("Error saving the default translation table: " + path, mtError, mbOK, 0);
    return;
  }
  QStandardItemModel* model = ModelOf(DiskTablesTree1);
  for (int r = 0; r < model->rowCount(); ++r)
    model->item(r, kTickColumn)->setData(r == row ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void TTables::RefreshDiskListBtnClick() { GetTablesFromDisk(DiskTablesTree1); }

void TTables::RefreshAS400ListBtnClick() {
  if (!owner_) return;
  std::vector<std::string> names, descriptions;
  // A result of 0 is taken as success; any other result keeps the list shown before.
  if (owner_->GetObjList("Table", names, descriptions) == 0) FillHostTables(names, descriptions);
  // The request may have changed the connection, so the buttons are checked again.
  UpdateHostButtons();
}

void TTables::DownloadTableBtnClick() {
  const int row = FirstSelectedRow(TablesTree);
  if (row < 0 || !owner_) return;
  const std::string name = CellText(TablesTree, row, kHostTableColumn).toStdString();
  const std::string description = CellText(TablesTree, row, kHostDescriptionColumn).toStdString();

  std::string reply, table;
  const THostReply result =
      owner_->RunExchange([&](THostChannel& Channel) { return RetrieveTable(Channel, name, reply, table); });
  UpdateHostButtons();
  // A busy host ends the click silently, without a message or a refresh of the disk list.
  if (result.Status == THostStatus::Busy) return;
  if (!result.Ok()) {
    Prompts().MessageDlg("Error retrieving table data: " + std::to_string(result.Transport), mtError, mbOK, 0);
  } else {
    TRegistry reg;
    SaveDialog->setDirectory(Q(TableFolderOf(ReadTransTable(reg))));
    // The proposed file goes into the folder of the current default table; cancelling the save
    // writes nothing.
    SaveDialog->selectFile(Q(ProposedTableFileName(name)));
    if (SaveDialog->exec() == QDialog::Accepted && !SaveDialog->selectedFiles().isEmpty()) {
      const std::string path = SaveDialog->selectedFiles().front().toStdString();
      // The description is held as UTF-8 in the list and goes back to Windows-1252, the code page
      // of table files.
      if (WriteHostTranslationTable(path, Utf8ToCodePage(description, kTableCodePage), table) != tblWritten)
        Prompts().MessageDlg("Error creating translation table file: " + path, mtError, mbOK, 0);
    }
  }
  // After any outcome but a busy host the disk list is read again, so a written file shows up
  // there.
  GetTablesFromDisk(DiskTablesTree1);
}

void TTables::HelpBtnClick() { ShowHelpTopic(HelpContextOf(HelpBtn), HelpPointers, kHelpFileName); }
