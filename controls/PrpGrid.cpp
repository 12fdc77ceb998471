/*
 * Implements an editable name/value grid on QTableView. TCellValueProps owns one TCellValueProp
 * per row and, outside BeginUpdate/EndUpdate, reports each change to the grid, whose
 * PropValuesChanged makes the row count follow the item count. TCustomPrGrid keeps its own widths,
 * heights, fixed rows, fixed columns and options and pushes them into Qt's headers. A thin model
 * exposes sizes and CellText, a selection model keeps the current cell off fixed cells, and a
 * delegate routes painting to PaintCell. UpdateEditor opens, moves and closes a persistent
 * in-place editor. TPropertyGrid rebuilds its cell strings from the items and writes edits back.
 */
#include "controls/PrpGrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <algorithm>
#include <climits>

#include "controls/PrpGridEdit.h"

// ---------------------------------------------------------------------------
// Rows and their collection

bool TypedEditAccepted(const QString& ValidChars, int MaxLength, const QString& Before, const QString& After) {
  // The length limit rejects an edit only when the result is too long and has grown. Example: with
  // MaxLength 5, Before "abcdefg" and After "abcdef" pass, because the text shrank.
  if (MaxLength > 0 && After.size() > MaxLength && After.size() > Before.size()) return false;
  // An empty ValidChars allows any character.
  if (ValidChars.isEmpty()) return true;
  // The inserted part is what lies between the common start and end.
  qsizetype head = 0;
  while (head < Before.size() && head < After.size() && Before[head] == After[head]) ++head;
  // The tail is bounded by what the head left over, so the two never overlap. Example: Before
  // "ab", After "axb" gives head 1 and tail 1, and only After[1] = 'x' is checked. A pure deletion
  // leaves an empty range and passes.
  qsizetype tail = 0;
  while (tail < Before.size() - head && tail < After.size() - head &&
         Before[Before.size() - 1 - tail] == After[After.size() - 1 - tail])
    ++tail;
  for (qsizetype i = head; i < After.size() - tail; ++i)
    if (!ValidChars.contains(After[i])) return false;
  return true;
}

// -1 for an item outside any collection. Otherwise this is a linear search through the collection.
int TCellValueProp::Index() const { return collection_ ? collection_->IndexOf(this) : -1; }

// Every setter funnels through here. The collection suppresses the notification while an update is
// open.
void TCellValueProp::Changed() {
  if (collection_) collection_->Changed();
}

void TCellValueProp::SetPropertyLabel(const QString& Value) {
  label_ = Value;
  Changed();
}

void TCellValueProp::SetPropertyValue(const QString& Value) {
  value_ = Value;
  Changed();
}

void TCellValueProp::SetChecked(bool Value) {
  checked_ = Value;
  Changed();
}

void TCellValueProp::SetReadOnly(bool Value) {
  readOnly_ = Value;
  Changed();
}

// Copies every setting but not the owning collection, then notifies once.
void TCellValueProp::Assign(const TCellValueProp& Source) {
  label_ = Source.label_;
  value_ = Source.value_;
  editMode_ = Source.editMode_;
  pickList_ = Source.pickList_;
  dropDownRows_ = Source.dropDownRows_;
  readOnly_ = Source.readOnly_;
  checked_ = Source.checked_;
  modified_ = Source.modified_;
  tag_ = Source.tag_;
  validChars_ = Source.validChars_;
  maxLength_ = Source.maxLength_;
  Changed();
}

TCellValueProps::TCellValueProps(TCustomPrGrid* Owner, int Count) : owner_(Owner) {
  // The initial items are created without a Changed call, so the owner is not told during its own
  // construction.
  for (int i = 0; i < Count; ++i) items_.push_back(std::make_unique<TCellValueProp>(this));
}

TCellValueProps::~TCellValueProps() = default;

TCellValueProp* TCellValueProps::Items(int Index) const {
  // Throws on an out-of-range index instead of returning null; ItemOfRow is the non-throwing way
  // in.
  if (Index < 0 || Index >= Count()) throw EInvalidGridOperation(kGridIndexOutOfRange);
  return items_[static_cast<size_t>(Index)].get();
}

int TCellValueProps::IndexOf(const TCellValueProp* Item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == Item) return static_cast<int>(i);
  return -1;
}

// Notifies at once, unlike AddItems, which notifies once for the whole batch.
TCellValueProp* TCellValueProps::Add() {
  items_.push_back(std::make_unique<TCellValueProp>(this));
  TCellValueProp* item = items_.back().get();
  Changed();
  return item;
}

void TCellValueProps::AddItems(int Count) {
  // The update bracket turns Count insertions into the single notification sent by EndUpdate.
  BeginUpdate();
  for (int i = 0; i < Count; ++i) items_.push_back(std::make_unique<TCellValueProp>(this));
  EndUpdate();
}

void TCellValueProps::DeleteLast(int Count) {
  // Deleting more items than exist throws. Zero or a negative count is then a no-op.
  if (Count > this->Count()) throw EInvalidGridOperation(kGridTooManyDeleted);
  if (Count <= 0) return;
  BeginUpdate();
  items_.resize(items_.size() - static_cast<size_t>(Count));
  EndUpdate();
}

void TCellValueProps::Delete(int Index) {
  // Called only for its range check, which throws before erase could run out of bounds.
  Items(Index);  // range check
  items_.erase(items_.begin() + Index);
  Changed();
}

void TCellValueProps::Clear() {
  BeginUpdate();
  items_.clear();
  EndUpdate();
}

void TCellValueProps::Assign(const TCellValueProps& Source) {
  // Without this guard, clearing items_ would destroy the source items before they are copied.
  if (&Source == this) return;
  BeginUpdate();
  items_.clear();
  for (const auto& from : Source.items_) {
    items_.push_back(std::make_unique<TCellValueProp>(this));
    // The copy's own Changed is swallowed because the update is open. EndUpdate reports the whole
    // assignment once.
    items_.back()->Assign(*from);
  }
  EndUpdate();
}

void TCellValueProps::EndUpdate() {
  // An unbalanced EndUpdate cannot drive the counter below zero. Changed is called every time but
  // only notifies once the counter is back at zero.
  if (updateCount_ > 0) --updateCount_;
  Changed();
}

void TCellValueProps::Changed() {
  // The owner reacts by resizing its rows to Count, so items and rows stay one to one.
  if (updateCount_ == 0 && owner_) owner_->PropValuesChanged();
}

// ---------------------------------------------------------------------------
// Title row settings

void TPropGridTitle::SetAlignment(TAlignment Value) {
  alignment_ = Value;
  // Alignment only affects painting of the title header, so a repaint suffices.
  grid_->horizontalHeader()->viewport()->update();
}

void TPropGridTitle::SetTitleNameText(const QString& Value) {
  // Unchanged text is a no-op, which avoids a TitleChanged cell refresh.
  if (Value == nameText_) return;
  nameText_ = Value;
  grid_->TitleChanged();
}

void TPropGridTitle::SetTitleValueText(const QString& Value) {
  if (Value == valueText_) return;
  valueText_ = Value;
  grid_->TitleChanged();
}

// An unset colour follows the grid's FixedColor at each call, including later changes to it.
QColor TPropGridTitle::Color() const { return color_.value_or(grid_->FixedColor()); }

void TPropGridTitle::SetColor(const QColor& Value) {
  color_ = Value;
  grid_->horizontalHeader()->viewport()->update();
}

QFont TPropGridTitle::Font() const { return font_.value_or(grid_->font()); }

void TPropGridTitle::SetFont(const QFont& Value) {
  font_ = Value;
  grid_->horizontalHeader()->viewport()->update();
}

void TPropGridTitle::Assign(const TPropGridTitle& Source) {
  if (&Source == this) return;
  alignment_ = Source.alignment_;
  color_ = Source.color_;
  nameText_ = Source.nameText_;
  valueText_ = Source.valueText_;
  // One TitleChanged after all copies, so the title cells are rewritten once.
  grid_->TitleChanged();
  grid_->horizontalHeader()->viewport()->update();
}

// ---------------------------------------------------------------------------
// The view's helpers: the model over the grid's cells, the selection that
// keeps the current cell in the value column, the delegate that paints the
// cells and makes the editor, and the header that draws the title row.

class TPrGridModel : public QAbstractTableModel {
 public:
  explicit TPrGridModel(TCustomPrGrid* Grid)
      : QAbstractTableModel(Grid), grid_(Grid), rows_(Grid->RowCount()), cols_(Grid->ColCount()) {}

  // A flat table: no index has children.
  int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : cols_; }

  QVariant data(const QModelIndex& Index, int Role) const override {
    // Only display and edit text is served, taken from the grid's virtual CellText. Colours and
    // check marks come from PaintCell instead.
    if (!Index.isValid() || (Role != Qt::DisplayRole && Role != Qt::EditRole)) return {};
    return grid_->CellText(Index.column(), Index.row());
  }

  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    // The header shows the texts of row 0, the title row.
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole) return grid_->CellText(Section, 0);
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& Index) const override {
    if (!Index.isValid()) return Qt::NoItemFlags;
    // Fixed cells are enabled but neither selectable nor editable.
    if (Index.column() < grid_->FixedCols() || Index.row() < grid_->FixedRows()) return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TCellValueProp* item = grid_->ItemOfRow(Index.row());
    // Editable only while goEditing is on and the row's item allows editing at all. Read-only
    // items still count as editable here; CanEditModify decides whether edits are kept.
    if (grid_->Options().Contains(goEditing) && item && item->EditMode() != emNoEdit) f |= Qt::ItemIsEditable;
    return f;
  }

  void Resize(int Rows, int Cols) {
    // Rows are settled before columns. Each count changes inside its begin/end pair, so views
    // never see a count that disagrees with the announced range.
    if (Rows > rows_) {
      beginInsertRows({}, rows_, Rows - 1);
      rows_ = Rows;
      endInsertRows();
    } else if (Rows < rows_) {
      beginRemoveRows({}, Rows, rows_ - 1);
      rows_ = Rows;
      endRemoveRows();
    }
    if (Cols > cols_) {
      beginInsertColumns({}, cols_, Cols - 1);
      cols_ = Cols;
      endInsertColumns();
    } else if (Cols < cols_) {
      beginRemoveColumns({}, Cols, cols_ - 1);
      cols_ = Cols;
      endRemoveColumns();
    }
  }

  void Changed(int ACol, int ARow) {
    // An empty table has no valid index to report.
    if (rows_ == 0 || cols_ == 0) return;
    // A negative row means everything: the whole body range plus all header sections.
    if (ARow < 0) {
      emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
      emit headerDataChanged(Qt::Horizontal, 0, cols_ - 1);
      return;
    }
    emit dataChanged(index(ARow, ACol), index(ARow, ACol));
    // Row 0 is also drawn by the header, so its section is refreshed too.
    if (ARow == 0) emit headerDataChanged(Qt::Horizontal, ACol, ACol);
  }

 private:
  TCustomPrGrid* grid_;
  int rows_;
  int cols_;
};

class TPrGridSelection : public QItemSelectionModel {
 public:
  TPrGridSelection(QAbstractItemModel* Model, TCustomPrGrid* Grid) : QItemSelectionModel(Model, Grid), grid_(Grid) {}

  // Fixed cells never become current: a move onto one lands on the value
  // cell of its row. SelectCell may refuse the move.
  void setCurrentIndex(const QModelIndex& Index, QItemSelectionModel::SelectionFlags Command) override {
    QModelIndex target = Index;
    if (Index.isValid()) {
      // Example: with FixedCols 1, a move onto (row 3, col 0) is redirected to (row 3, col 1). A
      // target beyond the grid is dropped.
      const int row = std::max(Index.row(), grid_->FixedRows());
      const int col = std::max(Index.column(), grid_->FixedCols());
      if (row >= grid_->RowCount() || col >= grid_->ColCount()) return;
      target = model()->index(row, col);
      // SelectCell is consulted only for a real move, so re-setting the current cell cannot be
      // vetoed.
      if (target != currentIndex() && !grid_->SelectCell(col, row)) return;
    }
    // An invalid index passes through unchanged, which clears the current cell.
    QItemSelectionModel::setCurrentIndex(target, Command);
  }

 private:
  TCustomPrGrid* grid_;
};

namespace {

class TPrGridDelegate : public QStyledItemDelegate {
 public:
  explicit TPrGridDelegate(TCustomPrGrid* Grid) : QStyledItemDelegate(Grid), grid_(Grid) {}

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // PaintCell changes font, pen and clip, so the painter's state is restored for the next cell.
    Painter->save();
    grid_->PaintCell(*Painter, Index.column(), Index.row(), Option.rect);
    Painter->restore();
  }

  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex& Index) const override {
    // One editor per row. Its content depends on that row's item, not on the column.
    return new TPropertyInplaceEdit(grid_, Index.row(), Parent);
  }

  void setEditorData(QWidget* Editor, const QModelIndex&) const override {
    // A non-matching editor casts to null, which RefreshEditorText ignores.
    grid_->RefreshEditorText(qobject_cast<TPropertyInplaceEdit*>(Editor));
  }

  void setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex& Index) const override {
    if (auto* edit = qobject_cast<TPropertyInplaceEdit*>(Editor))
      grid_->SetEditText(Index.column(), Index.row(), edit->Text());
  }

  void updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option, const QModelIndex&) const override {
    // The editor covers the cell only, not the grid lines at its right and bottom.
    Editor->setGeometry(Option.rect.adjusted(0, 0, -grid_->VertLineWidth(), -grid_->HorzLineWidth()));
  }

  // The editor handles its keys and the grid its focus; none of the item
  // view's own editor handling applies.
  bool eventFilter(QObject*, QEvent*) override { return false; }

 private:
  TCustomPrGrid* grid_;
};

class TPrGridTitleHeader : public QHeaderView {
 public:
  explicit TPrGridTitleHeader(TCustomPrGrid* Grid) : QHeaderView(Qt::Horizontal, Grid), grid_(Grid) {
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setMinimumSectionSize(0);
  }

  QSize sizeHint() const override {
    QSize size = QHeaderView::sizeHint();
    // The header is as tall as row 0 plus its line. With a title, SyncSizes hides row 0 in the
    // body and the header draws it.
    size.setHeight(grid_->RowHeights(0) + grid_->HorzLineWidth());
    return size;
  }

 protected:
  void paintSection(QPainter* Painter, const QRect& Rect, int LogicalIndex) const override {
    Painter->save();
    // Header sections are painted by the same PaintCell, as row 0.
    grid_->PaintCell(*Painter, LogicalIndex, 0, Rect);
    Painter->restore();
  }

 private:
  TCustomPrGrid* grid_;
};

// Pixel width of the check column when TPropertyGrid shows one.
constexpr int kCheckColumnWidth = 17;
// Pixel size of the check-box indicator drawn in that column.
constexpr int kCheckBoxSize = 13;

}  // namespace

// ---------------------------------------------------------------------------
// TCustomPrGrid

TCustomPrGrid::TCustomPrGrid(QWidget* Parent) : QTableView(Parent) {
  // Created with rowCount_ items, so items and rows start one to one.
  propValues_ = std::make_unique<TCellValueProps>(this, rowCount_);
  title_ = std::make_unique<TPropGridTitle>(this);
  fixedColor_ = palette().color(QPalette::Button);
  color_ = palette().color(QPalette::Base);
  colWidths_.assign(static_cast<size_t>(colCount_), defaultColWidth_);
  // -1 marks a row that follows defaultRowHeight_; see RowHeights.
  rowHeights_.assign(static_cast<size_t>(rowCount_), -1);

  setHorizontalHeader(new TPrGridTitleHeader(this));
  model_ = new TPrGridModel(this);
  setModel(model_);
  QItemSelectionModel* standard = selectionModel();
  setSelectionModel(new TPrGridSelection(model_, this));
  // setSelectionModel leaves the previous model alive, so it is deleted here.
  delete standard;
  setItemDelegate(new TPrGridDelegate(this));
  setShowGrid(false);
  setWordWrap(false);
  // No built-in edit triggers: editors open only through UpdateEditor.
  setEditTriggers(NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  verticalHeader()->hide();
  verticalHeader()->setMinimumSectionSize(0);

  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int Col, int, int Size) {
    // A width dragged by the user is stored without its grid line. syncingSizes_ skips the resizes
    // this class makes itself.
    if (syncingSizes_ || Col < 0 || Col >= colCount_) return;
    colWidths_[static_cast<size_t>(Col)] = std::max(0, Size - VertLineWidth());
    ColWidthsChanged();
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { TopLeftChanged(); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { TopLeftChanged(); });
  // Watches focus across the whole application, because leaving the grid must commit the editor's
  // text.
  focusConnection_ = connect(qApp, &QApplication::focusChanged, this, &TCustomPrGrid::FocusLeft);

  // Options go first because the section sizes depend on the line widths they switch on. The
  // current cell is then set to the first value cell.
  ApplyOptions();
  SyncSizes();
  resize(colCount_ * defaultColWidth_, rowCount_ * defaultRowHeight_);
  setCurrentIndex(IndexOf(fixedCols_, fixedRows_));
}

TCustomPrGrid::~TCustomPrGrid() {
  // Cut before the base classes tear down the child widgets, so focus changes from that teardown
  // no longer reach FocusLeft.
  disconnect(focusConnection_);
  // Drops the persistent index before the model it points into goes.
  editorIndex_ = QPersistentModelIndex();
}

QModelIndex TCustomPrGrid::IndexOf(int ACol, int ARow) const { return model_->index(ARow, ACol); }

void TCustomPrGrid::CheckCell(int ACol, int ARow) const {
  if (ACol < 0 || ACol >= colCount_ || ARow < 0 || ARow >= rowCount_)
    throw EInvalidGridOperation(kGridIndexOutOfRange);
}

TCellValueProp* TCustomPrGrid::ItemOfRow(int ARow) const {
  // Returns null past the last item instead of throwing as Items does.
  if (!propValues_ || ARow < 0 || ARow >= propValues_->Count()) return nullptr;
  return propValues_->Items(ARow);
}

// The base grid holds no text; TPropertyGrid overrides this.
QString TCustomPrGrid::CellText(int, int) const { return QString(); }

void TCustomPrGrid::SetOptions(TGridOptions Value) {
  options_ = Value;
  if (options_.Contains(goTitle)) {
    // A title needs at least two rows: the title and one value row.
    if (rowCount_ < 2) SetRowCount(2);
    fixedRows_ = 1;
  } else {
    fixedRows_ = 0;
  }
  ApplyOptions();
  SyncSizes();
  // A current cell that is now under the title row moves to the first value row.
  if (Row() < fixedRows_) setCurrentIndex(IndexOf(ValueCol(), fixedRows_));
  CellsChanged();
  UpdateEditor();
  viewport()->update();
}

// The options that Qt's view has as well.
void TCustomPrGrid::ApplyOptions() {
  horizontalHeader()->setVisible(options_.Contains(goTitle));
  setSelectionMode(options_.Contains(goRangeSelect) ? ExtendedSelection : SingleSelection);
  setSelectionBehavior(options_.Contains(goRowSelect) ? SelectRows : SelectItems);
  horizontalHeader()->setSectionResizeMode(options_.Contains(goColSizing) ? QHeaderView::Interactive
                                                                          : QHeaderView::Fixed);
  verticalHeader()->setSectionResizeMode(options_.Contains(goRowSizing) ? QHeaderView::Interactive
                                                                        : QHeaderView::Fixed);
  setTabKeyNavigation(options_.Contains(goTabs));
  verticalScrollBar()->setTracking(options_.Contains(goThumbTracking));
  horizontalScrollBar()->setTracking(options_.Contains(goThumbTracking));
}

int TCustomPrGrid::VertLineWidth() const {
  // Either line flag gives every section a line of gridLineWidth_ pixels. PaintCell then fills the
  // line strips whose kind is off with the cell's background.
  return options_.Contains(goFixedVertLine) || options_.Contains(goVertLine) ? gridLineWidth_ : 0;
}

int TCustomPrGrid::HorzLineWidth() const {
  return options_.Contains(goFixedHorzLine) || options_.Contains(goHorzLine) ? gridLineWidth_ : 0;
}

// Pushes widths, heights and the title row's visibility to the view. A
// section holds its cell and the grid line after it.
void TCustomPrGrid::SyncSizes() {
  // Set so that the sectionResized handler does not copy these sizes back into colWidths_.
  syncingSizes_ = true;
  QHeaderView* cols = horizontalHeader();
  // Example: a stored width of 64 with 1-pixel lines gives a 65-pixel section.
  for (int c = 0; c < colCount_; ++c) cols->resizeSection(c, colWidths_[static_cast<size_t>(c)] + VertLineWidth());
  QHeaderView* rows = verticalHeader();
  // The default section size covers rows the header adds before they get an explicit size.
  rows->setDefaultSectionSize(std::max(0, defaultRowHeight_) + HorzLineWidth());
  for (int r = 0; r < rowCount_; ++r) rows->resizeSection(r, RowHeights(r) + HorzLineWidth());
  // With a title, row 0 is hidden in the body because the header draws it.
  if (rowCount_ > 0) setRowHidden(0, options_.Contains(goTitle));
  syncingSizes_ = false;
  cols->updateGeometry();
  updateGeometries();
}

void TCustomPrGrid::SetRowCount(int Value) {
  if (Value == rowCount_) return;
  // The count is raised to the minimum after the equality test. With a title, a count of 0 becomes
  // 2, and SyncPropValues then adds two empty items back.
  Value = std::max(Value, options_.Contains(goTitle) ? 2 : 1);
  // At least one row stays non-fixed.
  if (fixedRows_ >= Value) fixedRows_ = Value - 1;
  // Computed in long long so the product cannot overflow before the test. Example: 100,000,000
  // rows of 24 + 1 pixels give 2.5 billion, which exceeds INT_MAX and throws.
  const long long extent = static_cast<long long>(Value) * (std::max(defaultRowHeight_, 1) + gridLineWidth_);
  if (extent > INT_MAX) throw EInvalidGridOperation(kGridTooLarge);
  // An editor on a row that is going away is closed without writing its text back.
  if (Value < rowCount_ && editorIndex_.isValid() && editorIndex_.row() >= Value) HideEditor(false);
  rowCount_ = Value;
  rowHeights_.resize(static_cast<size_t>(Value), -1);
  model_->Resize(rowCount_, colCount_);
  SyncSizes();
  if (!currentIndex().isValid()) setCurrentIndex(IndexOf(ValueCol(), fixedRows_));
  // Items follow the new count. Their notification calls back here with an equal count, which
  // returns at once.
  SyncPropValues();
  PropValuesChanged();
}

void TCustomPrGrid::SyncPropValues() {
  TCellValueProps& values = *propValues_;
  if (values.Count() == rowCount_) return;
  // The outer update keeps the inner AddItems or DeleteLast from notifying. The single
  // notification comes from the outer EndUpdate.
  values.BeginUpdate();
  if (values.Count() < rowCount_)
    values.AddItems(rowCount_ - values.Count());
  else
    values.DeleteLast(values.Count() - rowCount_);
  values.EndUpdate();
}

void TCustomPrGrid::PropValuesChanged() {
  // Row count follows the item count. An equal count makes SetRowCount return at once, which ends
  // the mutual calls.
  if (propValues_) SetRowCount(propValues_->Count());
  if (OnPropValuesChange) OnPropValuesChange();
  viewport()->update();
  horizontalHeader()->viewport()->update();
  // The editor may need rebuilding for a changed item, for example a new edit mode or read-only
  // state.
  UpdateEditor();
}

void TCustomPrGrid::SetColCount(int Value) {
  // At least one column. Shrinking closes an editor in a vanishing column without committing.
  Value = std::max(Value, 1);
  if (Value == colCount_) return;
  if (Value < colCount_ && editorIndex_.isValid() && editorIndex_.column() >= Value) HideEditor(false);
  const int row = Row();
  colCount_ = Value;
  colWidths_.resize(static_cast<size_t>(Value), defaultColWidth_);
  // At least one non-fixed column remains.
  if (fixedCols_ >= Value) fixedCols_ = Value - 1;
  model_->Resize(rowCount_, colCount_);
  SyncSizes();
  // The current cell returns to the value column, keeping its row but never sitting above the
  // fixed rows.
  if (Col() != ValueCol()) setCurrentIndex(IndexOf(ValueCol(), std::max(row, fixedRows_)));
}

void TCustomPrGrid::SetFixedCols(int Value) {
  // Clamped to leave at least one non-fixed column. A current cell now inside the fixed area moves
  // to the value column.
  fixedCols_ = std::clamp(Value, 0, colCount_ - 1);
  if (Col() < fixedCols_) setCurrentIndex(IndexOf(ValueCol(), Row()));
  CellsChanged();
}

int TCustomPrGrid::Col() const {
  const QModelIndex cur = currentIndex();
  // Without a current cell these report the first non-fixed column and row.
  return cur.isValid() ? cur.column() : fixedCols_;
}

int TCustomPrGrid::Row() const {
  const QModelIndex cur = currentIndex();
  return cur.isValid() ? cur.row() : fixedRows_;
}

void TCustomPrGrid::SetCol(int Value) {
  // Fixed columns cannot be made current through this setter; it throws instead.
  if (Value < fixedCols_ || Value >= colCount_) throw EInvalidGridOperation(kGridIndexOutOfRange);
  setCurrentIndex(IndexOf(Value, Row()));
}

void TCustomPrGrid::SetRow(int Value) {
  if (Value < fixedRows_ || Value >= rowCount_) throw EInvalidGridOperation(kGridIndexOutOfRange);
  setCurrentIndex(IndexOf(Col(), Value));
}

int TCustomPrGrid::ColWidths(int ACol) const {
  if (ACol < 0 || ACol >= colCount_) throw EInvalidGridOperation(kGridIndexOutOfRange);
  return colWidths_[static_cast<size_t>(ACol)];
}

void TCustomPrGrid::SetColWidths(int ACol, int Width) {
  if (ACol < 0 || ACol >= colCount_) throw EInvalidGridOperation(kGridIndexOutOfRange);
  Width = std::max(0, Width);
  // An unchanged width is a no-op, so it triggers no relayout.
  if (colWidths_[static_cast<size_t>(ACol)] == Width) return;
  colWidths_[static_cast<size_t>(ACol)] = Width;
  // Guarded so the sectionResized handler does not store the width a second time.
  syncingSizes_ = true;
  horizontalHeader()->resizeSection(ACol, Width + VertLineWidth());
  syncingSizes_ = false;
  ColWidthsChanged();
}

int TCustomPrGrid::RowHeights(int ARow) const {
  if (ARow < 0 || ARow >= rowCount_) throw EInvalidGridOperation(kGridIndexOutOfRange);
  const int height = rowHeights_[static_cast<size_t>(ARow)];
  // A negative stored height means the row uses the default.
  return height >= 0 ? height : defaultRowHeight_;
}

void TCustomPrGrid::SetRowHeights(int ARow, int Height) {
  if (ARow < 0 || ARow >= rowCount_) throw EInvalidGridOperation(kGridIndexOutOfRange);
  // An explicit height, at least 0, that SetDefaultRowHeight later resets to the default.
  rowHeights_[static_cast<size_t>(ARow)] = std::max(0, Height);
  SyncSizes();
}

void TCustomPrGrid::SetDefaultNameColWidth(int Value) {
  defaultColWidth_ = std::max(0, Value);
  // Resets every column, not only the name column.
  std::fill(colWidths_.begin(), colWidths_.end(), defaultColWidth_);
  SyncSizes();
  ColWidthsChanged();
}

void TCustomPrGrid::SetDefaultRowHeight(int Value) {
  defaultRowHeight_ = std::max(0, Value);
  std::fill(rowHeights_.begin(), rowHeights_.end(), -1);
  SyncSizes();
}

void TCustomPrGrid::SetEditFrameStyle(TEditFrameStyle Value) {
  // The editor is closed with commit before the frame changes, and UpdateEditor builds it again
  // afterwards.
  HideEditor(true);
  editFrameStyle_ = Value;
  // Flat adds 0, thin 1, others 2. Example: a 13-pixel font with a thin frame gives 13 + 1 + 6 =
  // 20.
  const int frame = Value == efFlat ? 0 : Value == efThinFramed ? 1 : 2;
  // Rows keep any height of their own; the others follow the new default.
  defaultRowHeight_ = QFontInfo(font()).pixelSize() + frame + 6;
  SyncSizes();
  UpdateEditor();
}

void TCustomPrGrid::SetGridLineWidth(int Value) {
  gridLineWidth_ = std::max(0, Value);
  SyncSizes();
  viewport()->update();
}

void TCustomPrGrid::SetFixedColor(const QColor& Value) {
  fixedColor_ = Value;
  viewport()->update();
  horizontalHeader()->viewport()->update();
}

QColor TCustomPrGrid::Color() const { return color_; }

void TCustomPrGrid::SetColor(const QColor& Value) {
  color_ = Value;
  viewport()->update();
}

void TCustomPrGrid::SetDefaultDrawing(bool Value) {
  defaultDrawing_ = Value;
  viewport()->update();
}

int TCustomPrGrid::VisibleColCount() const {
  int count = 0;
  for (int c = fixedCols_; c < colCount_; ++c) {
    const int left = columnViewportPosition(c);
    // Counts only non-fixed columns that fit entirely in the viewport. A column scrolled off the
    // left has a negative position.
    if (left >= 0 && left + columnWidth(c) <= viewport()->width()) ++count;
  }
  return count;
}

int TCustomPrGrid::VisibleRowCount() const {
  int count = 0;
  for (int r = fixedRows_; r < rowCount_; ++r) {
    const int top = rowViewportPosition(r);
    // Same rule for rows: only fully visible non-fixed rows count.
    if (top >= 0 && top + rowHeight(r) <= viewport()->height()) ++count;
  }
  return count;
}

QRect TCustomPrGrid::CellRect(int ACol, int ARow) const {
  const QRect section = visualRect(IndexOf(ACol, ARow));
  // The section minus the grid lines at its right and bottom.
  return section.adjusted(0, 0, -VertLineWidth(), -HorzLineWidth());
}

void TCustomPrGrid::CellsChanged(int ACol, int ARow) {
  model_->Changed(ACol, ARow);
  // Row 0 is also painted by the header, so a whole-grid or title change repaints it.
  if (ARow == 0 || ARow < 0) horizontalHeader()->viewport()->update();
  if (TPropertyInplaceEdit* editor = InplaceEditor()) {
    // The editor re-reads its text when everything changed or when its own cell changed.
    if (ARow < 0 || (editorIndex_.row() == ARow && editorIndex_.column() == ACol)) RefreshEditorText(editor);
  }
}

// ---------------------------------------------------------------------------
// Editing

bool TCustomPrGrid::SelectCell(int, int) { return true; }
// By default the editor shows the cell's display text.
QString TCustomPrGrid::GetEditText(int ACol, int ARow) { return CellText(ACol, ARow); }
void TCustomPrGrid::SetEditText(int, int, const QString&) {}
QString TCustomPrGrid::GetEditMask(int, int) { return QString(); }

bool TCustomPrGrid::CanEditShow() const {
  const QModelIndex cur = currentIndex();
  // No editor with row selection, without goEditing, while disabled or without a current cell.
  if (!options_.Contains(goEditing) || options_.Contains(goRowSelect) || !isEnabled() || !cur.isValid()) return false;
  if (cur.column() < fixedCols_ || cur.row() < fixedRows_) return false;
  const TCellValueProp* item = ItemOfRow(cur.row());
  // Rows past the last item, and items in emNoEdit mode, get no editor.
  return item && item->EditMode() != emNoEdit;
}

bool TCustomPrGrid::CanEditModify() const {
  const TCellValueProp* item = ItemOfRow(Row());
  // Judged by the current row: read-only items may show an editor, but their edits are not taken.
  return options_.Contains(goEditing) && item && !item->ReadOnly() && item->EditMode() != emNoEdit;
}

void TCustomPrGrid::EditButtonClick() { emit OnEditButtonClick(); }

// goAlwaysShowEditor keeps the editor mode on whatever editorMode_ holds.
bool TCustomPrGrid::EditorMode() const { return editorMode_ || options_.Contains(goAlwaysShowEditor); }

void TCustomPrGrid::SetEditorMode(bool Value) {
  editorMode_ = Value;
  // Switching the mode off closes the editor with commit, unless the option keeps it shown.
  if (!Value && !options_.Contains(goAlwaysShowEditor)) HideEditor(true);
  UpdateEditor();
}

TPropertyInplaceEdit* TCustomPrGrid::InplaceEditor() const {
  if (!editorIndex_.isValid()) return nullptr;
  // The persistent editor is the index widget of its cell.
  return qobject_cast<TPropertyInplaceEdit*>(indexWidget(editorIndex_));
}

void TCustomPrGrid::UpdateText() {
  TPropertyInplaceEdit* editor = InplaceEditor();
  // A cell that has become fixed (the title row) takes no text.
  if (!editor || editorIndex_.row() < fixedRows_ || editorIndex_.column() < fixedCols_) return;
  SetEditText(editorIndex_.column(), editorIndex_.row(), editor->Text());
}

void TCustomPrGrid::RefreshEditorText(TPropertyInplaceEdit* Editor) {
  // Skipped while SetEditText holds updates, so a write caused by typing does not push text back
  // into the editor.
  if (!Editor || HoldsEditorUpdates() || !editorIndex_.isValid()) return;
  const QString text = GetEditText(editorIndex_.column(), editorIndex_.row());
  // Equal text leaves the editor untouched.
  if (Editor->Text() != text) Editor->SetText(text);
}

void TCustomPrGrid::EditorTextEdited(const QString& Text) {
  // Each edit goes straight to SetEditText, but only while the row may be modified.
  if (editorIndex_.isValid() && CanEditModify()) SetEditText(editorIndex_.column(), editorIndex_.row(), Text);
}

void TCustomPrGrid::EditorPicked(const QString& Item) {
  if (editorIndex_.isValid() && CanEditModify()) SetEditText(editorIndex_.column(), editorIndex_.row(), Item);
}

void TCustomPrGrid::HideEditor(bool Commit) {
  TPropertyInplaceEdit* editor = InplaceEditor();
  if (!editor) {
    editorIndex_ = QPersistentModelIndex();
    return;
  }
  const bool nested = updatingEditor_;
  // Set so that the focusInEvent caused by setFocus below does not call UpdateEditor mid-close.
  // The saved value is restored for the case where UpdateEditor itself called this.
  updatingEditor_ = true;
  if (Commit) UpdateText();
  // The focus stays in the grid rather than wander off with the editor.
  if (editor->HasFocusWithin()) setFocus(Qt::OtherFocusReason);
  const QModelIndex index = editorIndex_;
  // Cleared before closing, so anything reached during the close finds no editor.
  editorIndex_ = QPersistentModelIndex();
  if (index.isValid()) closePersistentEditor(index);
  updatingEditor_ = nested;
}

void TCustomPrGrid::UpdateEditor() {
  if (updatingEditor_) return;
  updatingEditor_ = true;
  const QModelIndex cur = currentIndex();
  // An editor is wanted only on a visible grid in editor mode, at a cell CanEditShow accepts.
  const bool wanted = isVisible() && EditorMode() && CanEditShow();
  if (TPropertyInplaceEdit* editor = InplaceEditor()) {
    const TCellValueProp* item = ItemOfRow(editorIndex_.row());
    // An existing editor is replaced when it is no longer wanted, sits elsewhere, has lost its
    // item, or was built for a different item state or modify permission.
    if (!wanted || editorIndex_ != cur || !item || !editor->BuiltFor(*item, CanEditModify())) HideEditor(true);
  }
  if (wanted && !InplaceEditor()) {
    // The new editor takes the text focus only if the grid had it.
    const bool focus = hasFocus();
    editorIndex_ = cur;
    openPersistentEditor(cur);
    if (TPropertyInplaceEdit* editor = InplaceEditor()) {
      if (focus) editor->FocusText();
    } else {
      // Opening produced no usable editor, so the index is dropped again.
      editorIndex_ = QPersistentModelIndex();
    }
  }
  updatingEditor_ = false;
}

// Leaving the grid writes the editor's text back; without
// goAlwaysShowEditor the editor also goes.
void TCustomPrGrid::FocusLeft(QWidget* Old, QWidget* Now) {
  // Reacts only when focus leaves the grid, its editor included. Moves inside the grid, and moves
  // that did not start in it, are ignored.
  if (!Old || !IsInside(Old) || (Now && IsInside(Now))) return;
  UpdateText();
  // A null Now means the application lost focus. The text is committed, but the editor stays.
  if (Now && !options_.Contains(goAlwaysShowEditor)) {
    editorMode_ = false;
    HideEditor(false);
  }
  viewport()->update();
}

bool TCustomPrGrid::IsInside(const QWidget* Widget) const {
  for (const QWidget* w = Widget; w; w = w->parentWidget())
    if (w == this) return true;
  return false;
}

void TCustomPrGrid::FocusNeighbour(bool Next) {
  QWidget* w = this;
  for (;;) {
    // Walks the focus chain from the grid and stops after a full cycle back to it.
    w = Next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == this) return;
    // Skips the grid's own children and widgets of other windows.
    if (IsInside(w) || w->window() != window()) continue;
    // Only a visible, enabled widget that takes Tab focus itself, with no proxy, receives focus.
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
      w->setFocus(Next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

void TCustomPrGrid::EditorKey(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Tab || Event->key() == Qt::Key_Backtab) {
    // Shift+Tab can arrive as Backtab or as Tab with Shift; both step backwards.
    const bool next = Event->key() == Qt::Key_Tab && !(Event->modifiers() & Qt::ShiftModifier);
    if (options_.Contains(goTabs)) {
      // With goTabs, Tab moves between rows through moveCursor, wrapping at either end.
      const QModelIndex target = moveCursor(next ? MoveNext : MovePrevious, Event->modifiers());
      if (target.isValid()) setCurrentIndex(target);
    } else {
      FocusNeighbour(next);
    }
    return;
  }
  // All other keys go through the grid's own handling.
  keyPressEvent(Event);
}

void TCustomPrGrid::DeleteRow(int ARow) {
  if (ARow < 0 || ARow >= rowCount_) throw EInvalidGridOperation(kGridIndexOutOfRange);
  // The row count then follows through the collection's notification.
  propValues_->Delete(ARow);
}

void TCustomPrGrid::MoveColumn(int FromIndex, int ToIndex) {
  if (FromIndex < 0 || FromIndex >= colCount_ || ToIndex < 0 || ToIndex >= colCount_)
    throw EInvalidGridOperation(kGridIndexOutOfRange);
  // The move hooks run only for a real move.
  if (FromIndex != ToIndex) ColumnMoved(FromIndex, ToIndex);
}

void TCustomPrGrid::MoveRow(int FromIndex, int ToIndex) {
  if (FromIndex < 0 || FromIndex >= rowCount_ || ToIndex < 0 || ToIndex >= rowCount_)
    throw EInvalidGridOperation(kGridIndexOutOfRange);
  if (FromIndex != ToIndex) RowMoved(FromIndex, ToIndex);
}

void TCustomPrGrid::ColumnMoved(int, int) {}
void TCustomPrGrid::RowMoved(int, int) {}
void TCustomPrGrid::TopLeftChanged() {}
void TCustomPrGrid::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}

void TCustomPrGrid::ColWidthsChanged() {
  if (layingOut_) return;
  // LayoutColumns calls SetColWidths, which calls back here. The flag stops that recursion.
  layingOut_ = true;
  LayoutColumns();
  layingOut_ = false;
}

// ---------------------------------------------------------------------------
// Painting

void TCustomPrGrid::PaintCell(QPainter& Painter, int ACol, int ARow, const QRect& SectionRect) {
  const int vertLine = VertLineWidth();
  const int horzLine = HorzLineWidth();
  // The drawable cell excludes the line strips at its right and bottom.
  const QRect cell(SectionRect.left(), SectionRect.top(), std::max(0, SectionRect.width() - vertLine),
                   std::max(0, SectionRect.height() - horzLine));
  const bool fixed = ACol < fixedCols_ || ARow < fixedRows_;
  TGridDrawState state;
  if (fixed) {
    state |= gdFixed;
  } else {
    const QModelIndex index = IndexOf(ACol, ARow);
    const bool current = index == currentIndex();
    const TPropertyInplaceEdit* editor = InplaceEditor();
    // The current cell counts as focused when either the grid or its editor has focus.
    if (current && (hasFocus() || (editor && editor->HasFocusWithin()))) state |= gdFocused;
    // The current cell always draws as selected.
    if (current || selectionModel()->isSelected(index)) state |= gdSelected;
  }
  const QPalette& pal = palette();
  QColor background = fixed ? fixedColor_ : color_;
  QColor text = pal.color(fixed ? QPalette::ButtonText : QPalette::Text);
  // A focused current cell keeps normal colours unless goDrawFocusSelected or goRowSelect asks for
  // highlight. Other selected cells are highlighted.
  if ((state & gdSelected) && (!(state & gdFocused) || options_.Contains(goDrawFocusSelected) ||
                               options_.Contains(goRowSelect))) {
    background = pal.color(QPalette::Highlight);
    text = pal.color(QPalette::HighlightedText);
  }
  Painter.setFont(font());
  Painter.setPen(text);
  // With defaultDrawing_ off, the background is left to DrawCell.
  if (defaultDrawing_) Painter.fillRect(cell, background);
  Painter.save();
  // Clipped so DrawCell cannot paint over the grid lines.
  Painter.setClipRect(cell, Qt::IntersectClip);
  DrawCell(Painter, ACol, ARow, cell, state);
  Painter.restore();

  if (!defaultDrawing_) return;
  // Raised edges only when both fixed-line options are on and the cell is more than 1 pixel each
  // way.
  if (fixed && options_.Contains(goFixedVertLine) && options_.Contains(goFixedHorzLine) && cell.width() > 1 &&
      cell.height() > 1) {
    // Raised edges of a fixed cell.
    Painter.setPen(pal.color(QPalette::Light));
    Painter.drawLine(cell.topLeft(), cell.topRight());
    Painter.drawLine(cell.topLeft(), cell.bottomLeft());
    Painter.setPen(pal.color(QPalette::Mid));
    Painter.drawLine(cell.bottomLeft(), cell.bottomRight());
    Painter.drawLine(cell.topRight(), cell.bottomRight());
  }
  const TCellValueProp* item = ItemOfRow(ARow);
  // Rows whose item is in emNoEdit mode get no focus rectangle.
  if ((state & gdFocused) && !(item && item->EditMode() == emNoEdit) && cell.width() > 1 && cell.height() > 1) {
    QPen dotted(pal.color(QPalette::Text));
    dotted.setStyle(Qt::DotLine);
    Painter.setPen(dotted);
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(cell.adjusted(0, 0, -1, -1));
  }
  const QColor line = pal.color(QPalette::Mid);
  if (vertLine > 0) {
    // The vertical line of a fixed column follows goFixedVertLine. Title-row cells in value
    // columns follow goVertLine. A line that is off is filled with the background.
    const bool drawn = options_.Contains(fixed && ACol < fixedCols_ ? goFixedVertLine : goVertLine);
    Painter.fillRect(QRect(cell.right() + 1, SectionRect.top(), vertLine, SectionRect.height()),
                     drawn ? line : background);
  }
  if (horzLine > 0) {
    // Any fixed cell, title row included, follows goFixedHorzLine.
    const bool drawn = options_.Contains(fixed ? goFixedHorzLine : goHorzLine);
    Painter.fillRect(QRect(SectionRect.left(), cell.bottom() + 1, cell.width(), horzLine), drawn ? line : background);
  }
}

// ---------------------------------------------------------------------------
// Qt events

void TCustomPrGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  QTableView::currentChanged(Current, Previous);
  // The editor follows the current cell.
  UpdateEditor();
}

QModelIndex TCustomPrGrid::moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) {
  const int current = currentIndex().isValid() ? currentIndex().row() : fixedRows_;
  int row = current;
  if (Action == MoveNext || Action == MovePrevious) {
    // Tab steps through the rows' values, wrapping at either end.
    const int first = fixedRows_;
    const int count = rowCount_ - first;
    if (count <= 0) return {};
    // Example: FixedRows 1 and RowCount 5 give count 4. MoveNext from row 4 gives 1 + ((3 + 1) %
    // 4) = 1; MovePrevious from row 1 gives 1 + ((0 + 3) % 4) = 4.
    row = first + ((current - first + (Action == MoveNext ? 1 : count - 1)) % count);
  } else {
    const QModelIndex moved = QTableView::moveCursor(Action, Modifiers);
    if (moved.isValid()) row = moved.row();
  }
  // Every move lands in the value column and below the fixed rows.
  return IndexOf(ValueCol(), std::clamp(row, fixedRows_, rowCount_ - 1));
}

void TCustomPrGrid::keyPressEvent(QKeyEvent* Event) {
  const int key = Event->key();
  if (key == Qt::Key_Escape) {
    // Ignored, so Escape goes on to the parent widget.
    Event->ignore();
    return;
  }
  // These keys act only while the editor is not always shown, and only without Ctrl, Alt or Meta.
  if (options_.Contains(goEditing) && !options_.Contains(goAlwaysShowEditor) &&
      !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    if (key == Qt::Key_F2) {
      SetEditorMode(true);
      return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Return and Enter toggle the editor mode.
      SetEditorMode(!editorMode_);
      return;
    }
    const QString typed = Event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint()) {
      // A typed character opens the editor with that character as its text.
      SetEditorMode(true);
      // A read-only editor opens but drops the character. Otherwise the text is emptied and the
      // key is replayed into the line edit.
      if (TPropertyInplaceEdit* editor = InplaceEditor(); editor && !editor->ReadOnly()) {
        editor->FocusText();
        editor->SetText(QString());
        QKeyEvent copy(Event->type(), key, Event->modifiers(), typed);
        QCoreApplication::sendEvent(editor->LineEdit(), &copy);
      }
      return;
    }
  }
  QTableView::keyPressEvent(Event);
}

void TCustomPrGrid::mousePressEvent(QMouseEvent* Event) {
  const QModelIndex index = indexAt(Event->position().toPoint());
  // Fixed cells skip QTableView's handling, so they never become current, but MouseDown still sees
  // the click.
  if (index.isValid() && (index.column() < fixedCols_ || index.row() < fixedRows_)) {
    // Fixed cells never become current.
    MouseDown(Event->button(), Event->modifiers(), index.column(), index.row());
    return;
  }
  // Taken before the base handler moves the current cell. Only a click on the cell that was
  // already current opens the editor.
  const bool onCurrent = index.isValid() && index == currentIndex();
  QTableView::mousePressEvent(Event);
  if (onCurrent && Event->button() == Qt::LeftButton && options_.Contains(goEditing)) SetEditorMode(true);
  if (index.isValid()) MouseDown(Event->button(), Event->modifiers(), index.column(), index.row());
}

void TCustomPrGrid::mouseDoubleClickEvent(QMouseEvent* Event) {
  const QModelIndex index = indexAt(Event->position().toPoint());
  // A double click on a fixed cell is kept from the base view, as the single click was.
  if (!index.isValid() || (index.column() >= fixedCols_ && index.row() >= fixedRows_))
    QTableView::mouseDoubleClickEvent(Event);
  // Each click of a double click counts, as on a check box.
  if (index.isValid()) MouseDown(Event->button(), Event->modifiers(), index.column(), index.row());
}

void TCustomPrGrid::focusInEvent(QFocusEvent* Event) {
  QTableView::focusInEvent(Event);
  viewport()->update();
  // A focus gain caused by UpdateEditor or HideEditor does not start another update.
  if (updatingEditor_) return;
  UpdateEditor();
  // Focus given to the grid moves on into the editor's text.
  if (TPropertyInplaceEdit* editor = InplaceEditor()) editor->FocusText();
}

void TCustomPrGrid::resizeEvent(QResizeEvent* Event) {
  QTableView::resizeEvent(Event);
  // The client width changed, so the columns are laid out again.
  ColWidthsChanged();
}

void TCustomPrGrid::showEvent(QShowEvent* Event) {
  QTableView::showEvent(Event);
  ColWidthsChanged();
  // UpdateEditor needs the grid visible, so the editor can only appear once it is shown.
  UpdateEditor();
}

bool TCustomPrGrid::viewportEvent(QEvent* Event) {
  const bool handled = QTableView::viewportEvent(Event);
  // The client width changes with the vertical scroll bar too.
  if (Event->type() == QEvent::Resize) ColWidthsChanged();
  return handled;
}

// ---------------------------------------------------------------------------
// TPropertyGrid

TPropertyGrid::TPropertyGrid(QWidget* Parent) : TCustomPrGrid(Parent) {
  // Every change to the items rebuilds the cell texts.
  OnPropValuesChange = [this] { LoadCells(); };
  // The base constructor reached only the base versions of LayoutColumns and the other overrides,
  // so columns and cells are set up here.
  LayoutColumns();
  resize(ColCount() * DefaultNameColWidth(), RowCount() * DefaultRowHeight());
  LoadCells();
}

// Cleared so that nothing during the base's teardown calls LoadCells on the already destroyed
// derived part.
TPropertyGrid::~TPropertyGrid() { OnPropValuesChange = nullptr; }

QString TPropertyGrid::Cells(int ACol, int ARow) const {
  // Cells never written read as empty; cells_ only grows as cells are written.
  if (ARow < 0 || ACol < 0 || static_cast<size_t>(ARow) >= cells_.size()) return QString();
  const QStringList& row = cells_[static_cast<size_t>(ARow)];
  return ACol < row.size() ? row[ACol] : QString();
}

void TPropertyGrid::WriteCell(int ACol, int ARow, const QString& Value) {
  // Grows rows, then columns, on demand so any in-range cell can be written.
  if (cells_.size() <= static_cast<size_t>(ARow)) cells_.resize(static_cast<size_t>(ARow) + 1);
  QStringList& row = cells_[static_cast<size_t>(ARow)];
  while (row.size() <= ACol) row.append(QString());
  row[ACol] = Value;
}

void TPropertyGrid::SetCells(int ACol, int ARow, const QString& Value) {
  // Throws on an out-of-range cell before anything is written.
  CheckCell(ACol, ARow);
  WriteCell(ACol, ARow, Value);
  CellsChanged(ACol, ARow);
}

void TPropertyGrid::SetValueColAutoSize(bool Value) {
  valueColAutoSize_ = Value;
  LayoutColumns();
}

void TPropertyGrid::SetNameAlignment(TAlignment Value) {
  nameAlignment_ = Value;
  viewport()->update();
  horizontalHeader()->viewport()->update();
}

void TPropertyGrid::SetShowCheckColumn(bool Value) {
  if (Value == showCheckColumn_) return;
  showCheckColumn_ = Value;
  if (Value) {
    // With the check column the layout is name, check, value. The first two columns are fixed and
    // the value sits in column 2.
    SetColCount(3);
    SetFixedCols(2);
  } else {
    // The value width is read before the third column goes, and is carried over to column 1.
    const int valueWidth = ColWidths(2);
    SetFixedCols(1);
    SetColCount(2);
    SetColWidths(1, valueWidth);
  }
  LayoutColumns();
  LoadCells();
}

void TPropertyGrid::SetOptions(TGridOptions Value) {
  TCustomPrGrid::SetOptions(Value);
  LoadCells();
  viewport()->update();
}

void TPropertyGrid::LoadCells() {
  // With the check column, column 1 stays blank because the box is painted over it.
  const bool check = showCheckColumn_;
  const TCellValueProps& values = PropValues();
  for (int i = 0; i < values.Count(); ++i) {
    const TCellValueProp* item = values.Items(i);
    WriteCell(0, i, item->PropertyLabel());
    if (check) {
      WriteCell(2, i, item->PropertyValue());
      WriteCell(1, i, QString());
    } else {
      WriteCell(1, i, item->PropertyValue());
    }
  }
  // Item 0 shares row 0 with the title, so its label and value written above are replaced by the
  // title texts.
  if (Options().Contains(goTitle)) {
    WriteCell(0, 0, PropGridTitle().TitleNameText());
    if (check) {
      WriteCell(1, 0, QString());
      WriteCell(2, 0, PropGridTitle().TitleValueText());
    } else {
      WriteCell(1, 0, PropGridTitle().TitleValueText());
    }
  }
  CellsChanged();
}

void TPropertyGrid::TitleChanged() {
  if (!Options().Contains(goTitle)) return;
  WriteCell(0, 0, PropGridTitle().TitleNameText());
  // Only the value column's title is written; in check layout the blank column 1 keeps its text.
  WriteCell(ValueCol(), 0, PropGridTitle().TitleValueText());
  CellsChanged();
}

void TPropertyGrid::LayoutColumns() {
  const int name = DefaultNameColWidth();
  // Example: client 300 and name 64 give a value width of 300 - 2 - 64 = 234. With the check
  // column, 17 goes to the check column and 300 - 20 - 64 = 216 to the value column.
  const int client = viewport()->width();
  SetColWidths(0, name);
  if (valueColAutoSize_) {
    if (showCheckColumn_) {
      SetColWidths(1, kCheckColumnWidth);
      SetColWidths(2, client - 20 - name);
    } else {
      SetColWidths(1, client - 2 - name);
    }
  } else if (showCheckColumn_) {
    // Without auto size only the check column's width is forced.
    SetColWidths(1, kCheckColumnWidth);
  }
}

void TPropertyGrid::DrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& ARect, TGridDrawState AState) {
  if (DefaultDrawing()) {
    const QString text = Cells(ACol, ARow);
    const bool titleRow = ARow == 0 && Options().Contains(goTitle);
    if (titleRow) {
      Canvas.fillRect(ARect, PropGridTitle().Color());
      Canvas.setFont(PropGridTitle().Font());
      Canvas.setPen(palette().color(QPalette::ButtonText));
    }
    const QFontMetrics metrics(Canvas.font());
    const int width = metrics.horizontalAdvance(text);
    // Text starts 2 pixels in. Example: a 100-wide rect at 0 with text 40 wide gives x = 57 for
    // right and 50 - 20 = 30 for centre.
    const int right = ARect.left() + ARect.width();
    int x = ARect.left() + 2;
    const auto align = [&](TAlignment Alignment) {
      if (Alignment == taRightJustify)
        x = right - width - 3;
      else if (Alignment == taCenter)
        x = ARect.left() + ARect.width() / 2 - width / 2;
    };
    if (ACol == 0) align(nameAlignment_);
    // In the title row the title's alignment overrides the name alignment in every column.
    if (titleRow) align(PropGridTitle().Alignment());
    Canvas.drawText(QPoint(x, ARect.top() + 2 + metrics.ascent()), text);

    if (ACol == 1 && showCheckColumn_ && !titleRow) {
      // The box sits centred in a strip 13 pixels high, placed 2 or 3 pixels down depending on the
      // frame style.
      const int top = EditFrameStyle() == efFlat ? 2 : 3;
      const QRect area(ARect.left() + 1, ARect.top() + top, std::max(0, ARect.width() - 2), kCheckBoxSize);
      QStyleOptionButton box;
      box.initFrom(this);
      box.rect = QRect(0, 0, kCheckBoxSize, kCheckBoxSize);
      box.rect.moveCenter(area.center());
      const TCellValueProp* item = ItemOfRow(ARow);
      box.state = QStyle::State_Enabled | (item && item->Checked() ? QStyle::State_On : QStyle::State_Off);
      style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &Canvas, this);
    }
  }
  // OnDrawCell is emitted even without default drawing, still clipped to the cell.
  emit OnDrawCell(ACol, ARow, ARect, AState, &Canvas);
}

bool TPropertyGrid::SelectCell(int ACol, int ARow) {
  bool canSelect = true;
  // A handler can set canSelect to false to veto the move. TPrGridSelection then keeps the current
  // cell.
  emit OnSelectCell(ACol, ARow, canSelect);
  return canSelect;
}

QString TPropertyGrid::GetEditText(int ACol, int ARow) {
  QString value = Cells(ACol, ARow);
  // Handlers may rewrite the editor's text through the reference.
  emit OnGetEditText(ACol, ARow, value);
  return value;
}

QString TPropertyGrid::GetEditMask(int ACol, int ARow) {
  QString value;
  emit OnGetEditMask(ACol, ARow, value);
  return value;
}

// Called while the user types and when the editor writes back: a new text
// marks the row modified; in the value column it becomes the row's value.
void TPropertyGrid::SetEditText(int ACol, int ARow, const QString& Value) {
  // Holds editor refreshes so the CellsChanged below does not write the text back into the editor
  // being typed in.
  HoldEditorUpdates(true);
  // An unchanged or out-of-range text writes nothing and leaves the row unmarked.
  if (Value != Cells(ACol, ARow) && ARow >= 0 && ARow < RowCount() && ACol >= 0 && ACol < ColCount()) {
    WriteCell(ACol, ARow, Value);
    CellsChanged(ACol, ARow);
    if (TCellValueProp* item = ItemOfRow(ARow)) item->SetModified(true);
  }
  if (ACol == ValueCol()) {
    // The item's value is set even when the text is unchanged. Its Changed leads to
    // PropValuesChanged and a full LoadCells.
    if (TCellValueProp* item = ItemOfRow(ARow)) item->SetPropertyValue(Value);
  }
  HoldEditorUpdates(false);
  emit OnSetEditText(ACol, ARow, Value);
}

void TPropertyGrid::ColumnMoved(int FromIndex, int ToIndex) {
  for (QStringList& row : cells_) {
    while (row.size() < ColCount()) row.append(QString());
    row.move(FromIndex, ToIndex);
  }
  CellsChanged();
  emit OnColumnMoved(FromIndex, ToIndex);
}

void TPropertyGrid::RowMoved(int FromIndex, int ToIndex) {
  // Rows never written are added first so that both indexes exist.
  if (cells_.size() < static_cast<size_t>(RowCount())) cells_.resize(static_cast<size_t>(RowCount()));
  QStringList moving = std::move(cells_[static_cast<size_t>(FromIndex)]);
  cells_.erase(cells_.begin() + FromIndex);
  cells_.insert(cells_.begin() + ToIndex, std::move(moving));
  CellsChanged();
  emit OnRowMoved(FromIndex, ToIndex);
}

void TPropertyGrid::TopLeftChanged() { emit OnTopLeftChanged(); }

// A left click on the check column toggles the row's check mark.
void TPropertyGrid::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int ACol, int ARow) {
  // With the check column, column 1 is fixed. The click arrives through mousePressEvent's
  // fixed-cell branch without moving the current cell, and each click of a double click toggles
  // again.
  if (Button != Qt::LeftButton || ACol != 1 || !showCheckColumn_) return;
  if (TCellValueProp* item = ItemOfRow(ARow)) item->SetChecked(!item->Checked());
}
