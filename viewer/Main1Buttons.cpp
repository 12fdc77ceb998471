// The spooled-file list's tree view and pop-up menu, its selection (kept
// in the order the user made it, for the operations on several files), and
// the enabling of every action of the main window by the connection, the
// page, the selection, the data-stream type and the user's rights.

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>
#include <unordered_set>

#include "controls/FileEditor.h"
#include "export/OutputFormats.h"
#include "foundation/Helpers1.h"
#include "platform/CodePages.h"
#include "viewer/Main1.h"
#include "viewer/SpoolListModel.h"
#include "foundation/settings/ColumnLayout.h"

// ---------------------------------------------------------------------------
// The tree view

void TMain::BuildSpoolTree() {
  // The model gets the style's folder and file icons through SetIcons before the view is attached
  // to it.
  SpoolModel = new TSpoolListModel(this);
  SpoolModel->setObjectName("SpoolModel");
  SpoolModel->SetIcons(style()->standardIcon(QStyle::SP_DirIcon), style()->standardIcon(QStyle::SP_FileIcon));

  SpoolTree = new QTreeView(SpoolListSheet);
  SpoolTree->setObjectName("SpoolTree");
  SpoolTree->setModel(SpoolModel);
  SpoolTree->setItemDelegate(new TSpoolTreeDelegate(SpoolTree));
  // Extended selection lets Ctrl and Shift clicks pick several rows. Whole-row selection keeps
  // each selection range a block of full rows, which is what TrackSelection and SelectedSpoolFiles
  // walk when they read column 0 of every row in a range.
  SpoolTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  SpoolTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  SpoolTree->setUniformRowHeights(true);
  SpoolTree->setIndentation(14);
  SpoolTree->setRootIsDecorated(false);
  SpoolTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SpoolTree->header()->setSectionsMovable(false);
  SpoolTree->header()->setStretchLastSection(false);
  // Sorting is switched on and the indicator is then set to no column, so no header shows a sort
  // arrow until the user clicks one.
  SpoolTree->setSortingEnabled(true);
  SpoolTree->header()->setSortIndicator(-1, Qt::AscendingOrder);
  // With a custom policy the view emits customContextMenuRequested instead of showing a menu of
  // its own. The event filter lets eventFilter see the list's key presses first.
  SpoolTree->setContextMenuPolicy(Qt::CustomContextMenu);
  SpoolTree->installEventFilter(this);
  auto* layout = new QVBoxLayout(SpoolListSheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(SpoolTree);

  // SpoolTreeChangeNode, SpoolTreeClick: the actions follow the selection
  // once the view has handled it.
  QItemSelectionModel* selection = SpoolTree->selectionModel();
  // A change of the current row and a plain click both post the update. PostSpoolTreeChanged
  // merges several posts made in one pass of the event loop into a single UMSpoolTreeChanged.
  connect(selection, &QItemSelectionModel::currentChanged, this, [this] { PostSpoolTreeChanged(); });
  connect(selection, &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            // The order map is brought up to date before the post, so the queued handler already
            // sees the newest selection order.
            TrackSelection(selected, deselected);
            PostSpoolTreeChanged();
          });
  connect(SpoolTree, &QTreeView::clicked, this, [this] { PostSpoolTreeChanged(); });
  // After a reset, old indexes and row numbers no longer hold, so every order stamp is dropped.
  // selectionCount_ is kept, so later stamps still grow.
  connect(SpoolModel, &QAbstractItemModel::modelReset, this, [this] { selectedAt_.clear(); });
  // A double click views a spooled file; on a group row it opens or closes
  // the group.
  connect(SpoolTree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    // FileOf is negative for rows that are not spooled files, and such rows are left to the view.
    if (SpoolModel->FileOf(index) >= 0) OpenListPopMnuClick();
  });

  BuildListPopup();
  // The request gives a position in viewport coordinates, which popup needs as a screen position.
  connect(SpoolTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(SpoolTree->viewport()->mapToGlobal(at)); });

  // The list selection: the buttons, the menu item and the two boxes.
  for (QAction* a : {GoBtn, ReloadBtn, RefreshList1}) {
    MarkReady(a);
    // All three actions run the same list load.
    connect(a, &QAction::triggered, this, &TMain::GoBtnClick);
  }
  FuncBox->installEventFilter(this);
  ChoiceBox->installEventFilter(this);
  // In an editable combo box the keys go to its line edit, so that edit needs the filter as well;
  // a box that can't be edited has none.
  if (ChoiceBox->lineEdit()) ChoiceBox->lineEdit()->installEventFilter(this);
  // Typing and picking an entry both lead to ChoiceBoxChange.
  connect(ChoiceBox, &QComboBox::editTextChanged, this, [this] { ChoiceBoxChange(); });
  connect(ChoiceBox, &QComboBox::currentIndexChanged, this, [this] { ChoiceBoxChange(); });
}

// A column at its layout width. At the width the built-in layout gives its
// slot (made for a smaller font) it is at least as wide as its caption and
// the widest text it shows at the list's font; a width the user gave stays.
int TMain::ShownColumnWidth(int Column) const {
  // Column must be a valid index into the model's column list.
  const TListColumn& column = SpoolModel->Columns().Columns[static_cast<std::size_t>(Column)];
  // A negative stored width counts as zero.
  const int width = std::max(column.Width, 0);
  const TViewColumns& defaults = DefaultViewColumns();
  const auto slot = std::find_if(defaults.begin(), defaults.end(),
                                 [&](const TColumnSlot& s) { return s.Name == column.SlotName; });
  // With no built-in slot of that name, or with a width that differs from the slot's, the width
  // came from the user and is returned as it is. For example, a slot of 80 with a column width of
  // 120 gives 120.
  if (slot == defaults.end() || slot->Width != column.Width) return width;
  const QFontMetrics metrics(SpoolTree->font());
  // The text margin is the focus frame's horizontal margin plus one, on both sides, plus four
  // pixels. A metric of 2 gives 2*(2+1)+4 = 10.
  const int margin = 2 * (SpoolTree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, SpoolTree) + 1) + 4;
  // The header's size hint covers the caption.
  int fitted = SpoolTree->header()->sectionSizeHint(Column);
  // Each widest sample text for this kind of column, plus the margin, can widen the column. A slot
  // width of 60 with a sample of 70 pixels and a margin of 10 gives 80.
  for (const std::string& text : WidestCellTexts(column.Kind))
    fitted = std::max(fitted, metrics.horizontalAdvance(QString::fromStdString(text)) + margin);
  return std::max(width, fitted);
}

void TMain::BuildListPopup() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  OpenListPopMnu = MakeAction("OpenListPopMnu", "View text");
  ViewTextOptions1 = MakeAction("ViewTextOptions1", "View text with options...");
  PrintList1 = MakeAction("PrintList1", "&Print...");
  EmailList1 = MakeAction("EmailList1", "&Email...");
  QuarnList1 = MakeAction("QuarnList1", "Submit to Quarn EC&M");
  SaveAsList1 = MakeAction("SaveAsList1", "&Save as...");
  // The items show in the menu in this order.
  PopupMenu1->addActions({OpenListPopMnu, ViewTextOptions1, PrintList1, EmailList1, QuarnList1, SaveAsList1});

  QuickView1 = PopupMenu1->addMenu("&Quick view");
  QuickView1->setObjectName("QuickView1");
  QuickReport1 = MakeAction("QuickReport1", "Report");
  QuickText1 = MakeAction("QuickText1", "Text");
  QuickPDF1 = MakeAction("QuickPDF1", "PDF");
  QuickRTF1 = MakeAction("QuickRTF1", "RTF");
  QuickHTML1 = MakeAction("QuickHTML1", "HTML");
  QuickTIF1 = MakeAction("QuickTIF1", "TIF");
  QuickView1->addActions({QuickReport1, QuickText1, QuickPDF1, QuickRTF1, QuickHTML1, QuickTIF1});

  BramwickList1 = MakeAction("BramwickList1", "Bramwick Quick Rule");
  PopupMenu1->addAction(BramwickList1);

  Operations1 = PopupMenu1->addMenu("Operations");
  Operations1->setObjectName("Operations1");
  Hold1 = MakeAction("Hold1", "Hold", QKeySequence("Ctrl+H"));
  Release1 = MakeAction("Release1", "Release", QKeySequence("Ctrl+R"));
  Delete1 = MakeAction("Delete1", "Delete", QKeySequence(QKeySequence::Delete));
  Operations1->addActions({Hold1, Release1, Delete1});
  Attributes1 = Operations1->addMenu("Attributes");
  Attributes1->setObjectName("Attributes1");
  Display1 = MakeAction("Display1", "Display...", QKeySequence("Alt+Return"));
  Change1 = MakeAction("Change1", "Change...", QKeySequence("Ctrl+C"));
  Attributes1->addActions({Display1, Change1});
  // Their keys work while the list has the focus.
  for (QAction* a : {Hold1, Release1, Delete1, Display1, Change1}) {
    // Each action belongs to the tree and fires only while the tree or one of its children has the
    // focus. Ctrl+C, Ctrl+H and the rest therefore keep their usual meaning in the other widgets.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    SpoolTree->addAction(a);
  }

  PopupMenu1->addSeparator();
  // A submenu with Save as and View as is made only for output formats that have a menu title. It
  // is stored under the row's Id, and UMSpoolTreeChanged skips the same rows, so FormatMenu,
  // FormatSaveAs and FormatViewAs line up with it. A row named N gives the objects N1, SaveAsN and
  // ViewAsN.
  for (const TOutputFormatRow& row : OutputFormatRows()) {
    if (!row.MenuTitle) continue;
    const int f = row.Id;
    const std::string name = row.Name;
    FormatMenu[f] = PopupMenu1->addMenu(row.MenuTitle);
    FormatMenu[f]->setObjectName(QString::fromStdString(name + "1"));
    FormatSaveAs[f] = MakeAction(("SaveAs" + name).c_str(), "Save as");
    FormatViewAs[f] = MakeAction(("ViewAs" + name).c_str(), "View as");
    FormatMenu[f]->addActions({FormatSaveAs[f], FormatViewAs[f]});
    // The format submenus start disabled, as do the three below, until a selection enables them.
    EnableMenu(FormatMenu[f], false);
  }
  for (QMenu* m : {QuickView1, Operations1, Attributes1}) EnableMenu(m, false);
}

// SpoolTreeKeyDown (Ctrl+Enter on the list) and ChoiceBoxKeyPress (Enter
// in either box).
bool TMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    // Returning true consumes the key. Any key not handled here goes on to the watched widget.
    if (SpoolTree && Watched == SpoolTree && SpoolTreeKeyDown(key->key(), key->modifiers())) return true;
    // The combo box's line edit counts as the box, since it is the widget that gets the keys while
    // the box is edited.
    const bool box = Watched == FuncBox || Watched == ChoiceBox || (ChoiceBox && Watched == ChoiceBox->lineEdit());
    if (box && ChoiceBoxKeyPress(key->key())) return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

bool TMain::SpoolTreeKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  // Only Ctrl with Return or with the keypad Enter opens the file. Every other key is left to the
  // view.
  if ((Key != Qt::Key_Return && Key != Qt::Key_Enter) || !(Modifiers & Qt::ControlModifier)) return false;
  OpenListPopMnuClick();
  return true;
}

void TMain::LockControl(QWidget* List, bool Lock) {
  if (!List) return;
  // While locked, the widget does not repaint during bulk changes.
  List->setUpdatesEnabled(!Lock);
  if (Lock) return;
  // An item view draws its rows in its viewport, so the viewport is repainted as well as the
  // widget.
  if (auto* view = qobject_cast<QAbstractItemView*>(List)) view->viewport()->update();
  List->update();
}

// ---------------------------------------------------------------------------
// The selection

void TMain::TrackSelection(const QItemSelection& Selected, const QItemSelection& Deselected) {
  // Each row of each range is read at column 0 and mapped through FileOf. Rows that are not
  // spooled files are skipped.
  auto eachFile = [this](const QItemSelection& Ranges, const std::function<void(int)>& Do) {
    for (const QItemSelectionRange& range : Ranges)
      for (int row = range.top(); row <= range.bottom(); ++row)
        if (const int file = SpoolModel->FileOf(SpoolModel->index(row, 0, range.parent())); file >= 0) Do(file);
  };
  // Deselected files lose their stamp first. Newly selected files then get the next number, and
  // try_emplace keeps an existing stamp. Selecting file 5 and then Ctrl-clicking file 2 gives 5→1
  // and 2→2, so file 5 counts as the first.
  eachFile(Deselected, [this](int file) { selectedAt_.erase(file); });
  eachFile(Selected, [this](int file) { selectedAt_.try_emplace(file, ++selectionCount_); });
}

bool TMain::HasSelectedRows() const { return SpoolTree && SpoolTree->selectionModel()->hasSelection(); }

std::vector<TMain::TSelectedSpoolFile> TMain::SelectedSpoolFiles() const {
  struct TFound {
    std::uint64_t At;
    QModelIndex Row;
    int File;
  };
  // seen keeps a file that shows up in more than one range from being listed twice.
  std::vector<TFound> found;
  std::unordered_set<int> seen;
  for (const QItemSelectionRange& range : SpoolTree->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) {
      const QModelIndex index = SpoolModel->index(row, 0, range.parent());
      const int file = SpoolModel->FileOf(index);
      if (file < 0 || !seen.insert(file).second) continue;
      const auto at = selectedAt_.find(file);
      // A selected file without a stamp sorts after all stamped files.
      found.push_back({at == selectedAt_.end() ? UINT64_MAX : at->second, index, file});
    }
  }
  // A stable sort keeps the view's order among files with equal stamps, which are only the
  // unstamped ones.
  std::stable_sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) { return a.At < b.At; });
  std::vector<TSelectedSpoolFile> out;
  out.reserve(found.size());
  for (const TFound& f : found)
    out.push_back({QPersistentModelIndex(f.Row), SpoolModel->Rows().Key(f.File),
                   std::string(TrimBlanks(SpoolModel->Rows().DataStreamType(f.File)))});
  return out;
}

std::vector<std::string> TMain::SelectedKeys() const {
  std::vector<std::string> keys;
  for (const TSelectedSpoolFile& f : SelectedSpoolFiles()) keys.push_back(f.Key);
  return keys;
}

void TMain::UnselectSpoolRow(const QPersistentModelIndex& Row) {
  if (!Row.isValid()) return;
  // Deselecting emits selectionChanged, which removes the file's stamp in TrackSelection and posts
  // an update of the actions.
  SpoolTree->selectionModel()->select(QModelIndex(Row), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void TMain::SetSpoolStatus(const QPersistentModelIndex& Row, const std::string& Status) {
  // A negative StatusColumnIndex means the list has no status column, so nothing is written.
  if (!Row.isValid() || StatusColumnIndex < 0) return;
  // The model keeps its cell text in code page 1252, so the UTF-8 status is converted before it is
  // stored.
  SpoolModel->SetFileCell(QModelIndex(Row), StatusColumnIndex, Utf8ToCodePage(Status, 1252));
}

// ---------------------------------------------------------------------------
// Enabling

void TMain::EnableMenu(QMenu* Menu, bool On) {
  // A submenu opens only when one of its items can work.
  bool anyReady = false;
  // An item that is itself a submenu counts as able to work.
  for (QAction* a : Menu->actions())
    if (a->menu() || std::find(ready_.begin(), ready_.end(), a) != ready_.end()) anyReady = true;
  Menu->menuAction()->setEnabled(On && anyReady);
}

void TMain::SetAllButtonsOff() {
  menuBar()->setEnabled(false);
  PageController->setEnabled(false);
  FuncBox->setEnabled(false);
  ChoiceBox->setEnabled(false);
  // Checkable actions are left as they are.
  for (QAction* a : all_)
    if (!a->isCheckable()) a->setEnabled(false);
}

void TMain::SetButtons(bool ListPage) {
  const bool listActive = IsListPage();
  const bool selected = HasSelectedRows();
  // The list box, the choice box and the list commands need both the list page and a connection.
  const bool listAndConnected = ListPage && Connected;
  menuBar()->setEnabled(true);
  PageController->setEnabled(true);
  for (QAction* a : {Exit1, Configuration1, Communications1, HelpTopics1, About1, FileOpenBtn, Open1, NewFileBtn,
                     NewEmail1, PDFOptions1, RTFOptions1, HTMLOptions1, CustomizeUserToolbar1, LaunchVellicorMonitor1})
    Enable(a, true);
  // A user whose documents are read-only gets no new print area.
  Enable(NewPrintArea1, !Rights.ReadOnlyDocuments);
  FuncBox->setEnabled(listAndConnected);
  ChoiceBox->setEnabled(listAndConnected);
  for (QAction* a : {GoBtn, ReloadBtn, TranslationTables1, Checkforupdate1}) Enable(a, listAndConnected);
  // The refresh item is shown only when it can work.
  RefreshList1->setVisible(listAndConnected);
  Enable(RefreshList1, listAndConnected);
  for (QAction* a : {SaveFileBtn, PDFBtn, RTFBtn, HTMLBtn, PrintBtn, Print1, EmailBtn, GathraBtn, QuarnBtn,
                     QuarnList1, CloseFileBtn, Close1, Save1, SaveAs1, SaveAsEditPopMnu, SaveAll1, PageSetup1})
    Enable(a, !ListPage);
  // The file items are hidden on the list page, and the Edit menu is hidden with them.
  for (QAction* a : {Close1, Save1, SaveAs1, SaveAll1}) a->setVisible(!ListPage);
  EditMenu->menuAction()->setVisible(!ListPage);
  Enable(TIFBtn, !ListPage && Connected && listActive);
  Enable(BramwickBtn, !ListPage && Connected && BramwickAvailable);
  // The right is held as text, and only "Y" allows switching systems.
  const bool maySwitch = Rights.MaySwitchSystems == "Y";
  Enable(ChangeSysBtn, maySwitch);
  Enable(ConnecttoSystem1, maySwitch);
  Enable(BramwickConsoleBtn, BramwickConsoleInstalled);
  // Close all is shown and enabled only with more than one tab.
  CloseAll1->setVisible(PageController->count() > 1);
  Enable(CloseAll1, PageController->count() > 1);
  for (QAction* a : {CutBtn, CopyBtn, PasteBtn, UndoBtn, RedoBtn, FontBtn, FontEditPopMnu, FindBtn})
    Enable(a, !ListPage);
  // On a document tab the document's state decides the edit commands.
  if (!ListPage && !listActive) ViewerStateChange(ActiveEditor());
  // A user button without a command in its data stays disabled.
  for (QAction* a : UserBtn) Enable(a, !ListPage && !a->data().toString().isEmpty());

  // The operations on selected rows: on the list page the selection decides
  // (UMSpoolTreeChanged, posted below).
  const bool onRows = !ListPage && Connected && listActive && selected;
  Enable(ViewBtn, onRows);
  for (auto [button, item, right] : {std::tuple{HoldBtn, Hold1, Rights.HoldRight},
                                     std::tuple{ReleaseBtn, Release1, Rights.ReleaseRight},
                                     std::tuple{DeleteBtn, Delete1, Rights.DeleteRight},
                                     std::tuple{ChangeBtn, Change1, Rights.ChangeRight}}) {
    Enable(button, right && onRows);
    Enable(item, right && onRows);
  }
  Enable(AttributesBtn, onRows);
  Enable(Display1, onRows);
  Enable(PrinterSetup1, PrinterAvailable);
  // The update is posted only when rows are selected.
  if (ListPage && selected) PostSpoolTreeChanged();
}

void TMain::PostSpoolTreeChanged() {
  // One queued call is enough however many times this runs before it is handled.
  if (treeChangePosted_) return;
  treeChangePosted_ = true;
  QMetaObject::invokeMethod(this, &TMain::UMSpoolTreeChanged, Qt::QueuedConnection);
}

// The actions by the data-stream type of the first selected spooled file.
// Nothing changes while a document tab is shown, or while an exchange runs:
// the exchange's end runs it again, since the caller's SetButtons may have
// asked for it while a message of the run was still up.
void TMain::UMSpoolTreeChanged() {
  // The flag is cleared first, so a post made while this runs queues a new call.
  treeChangePosted_ = false;
  // The flag records that the update was skipped during an exchange, so that it can be run once
  // the exchange ends.
  treeChangeDeferred_ = InExchange();
  if (InExchange() || !IsListPage()) return;
  const std::vector<TSelectedSpoolFile> files = SelectedSpoolFiles();
  // Only the earliest-selected file decides. Picking an *AFPDS file and then Ctrl-clicking an *SCS
  // file gives *AFPDS, which makes scs false and either true.
  const std::string type = files.empty() ? std::string() : files.front().DataStreamType;
  // With no selection, or a blank type after trimming, every action below is disabled.
  const bool any = Connected && !type.empty();
  const bool scs = any && type == "*SCS";
  const bool either = scs || (any && type == "*AFPDS");

  for (QAction* a : {OpenListPopMnu, ViewTextOptions1, PrintList1, QuickReport1, QuickText1, QuickPDF1, QuickRTF1,
                     QuickHTML1, PDFBtn, RTFBtn, HTMLBtn, PrintBtn, Print1, GathraBtn, QuarnBtn, QuarnList1, ViewBtn})
    Enable(a, scs);
  for (QAction* a : {EmailList1, SaveAsList1, QuickTIF1, BramwickList1, TIFBtn, EmailBtn, SaveFileBtn, AttributesBtn,
                     Display1})
    Enable(a, either);
  // A format made from the report text wants a text spooled file; the image
  // format takes either kind.
  for (const TOutputFormatRow& row : OutputFormatRows()) {
    if (!row.MenuTitle) continue;
    // The condition reads as (ReportText or Writer) ? scs : either. Formats built from the report
    // text, or those with a writer, need *SCS.
    const bool on = row.ReportText || row.Writer ? scs : either;
    EnableMenu(FormatMenu[row.Id], on);
    Enable(FormatSaveAs[row.Id], on);
    Enable(FormatViewAs[row.Id], on);
  }
  Enable(BramwickBtn, either && BramwickAvailable);
  for (auto [button, item, right] : {std::tuple{HoldBtn, Hold1, Rights.HoldRight},
                                     std::tuple{ReleaseBtn, Release1, Rights.ReleaseRight},
                                     std::tuple{DeleteBtn, Delete1, Rights.DeleteRight},
                                     std::tuple{ChangeBtn, Change1, Rights.ChangeRight}}) {
    Enable(button, any && right);
    Enable(item, any && right);
  }
  for (QAction* a : UserBtn) Enable(a, either && !a->data().toString().isEmpty());
  EnableMenu(QuickView1, scs || either);
  // Each submenu also needs at least one ready item before it opens, as EnableMenu checks.
  EnableMenu(Operations1, any);
  EnableMenu(Attributes1, any);
}
