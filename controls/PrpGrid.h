#pragma once

// TPropertyGrid: a name/value grid for editing a list of properties. Each
// row shows a label, an optional check box and a value; the value is typed,
// picked from a list, set through a "..." button that fires an event, or
// not editable at all. Row r shows item r of PropValues; with the title
// option row 0 is the title row (drawn by the column header) and the first
// property is item 1.
//
// TCustomPrGrid is the grid underneath: a table view with the column
// widths, row heights, fixed columns and rows, options and in-place editor
// of a classic string grid. Only the value column can hold the current
// cell, so the editor always edits a value.
//
// Operations called with indexes outside the grid raise
// EInvalidGridOperation; nothing inside the grid's event handling throws.

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QPainter;
class TCellValueProps;
class TCustomPrGrid;
class TPrGridModel;
class TPropertyInplaceEdit;

// How a row's value is edited: typed, typed or picked from the row's
// PickList, typed or set by the owner through the "..." button, or not at
// all.
enum TPropEditMode { emSimple, emPickList, emEllipsis, emNoEdit };

// Frame of the in-place editor; it also decides the row height that
// SetEditFrameStyle gives the grid.
enum TEditFrameStyle { efFlat, efThinFramed, efFramed };

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Member i sits at bit i of the 16-bit option set (construction value 18494).
enum TPropGridOption {
  goTitle,
  goFixedVertLine,
  goFixedHorzLine,
  goVertLine,
  goHorzLine,
  goRangeSelect,
  goDrawFocusSelected,
  goRowSizing,
  goColSizing,
  goRowMoving,
  goColMoving,
  goEditing,
  goTabs,
  goRowSelect,
  goAlwaysShowEditor,
  goThumbTracking
};

class TGridOptions {
 public:
  constexpr TGridOptions() = default;
  constexpr TGridOptions(std::initializer_list<TPropGridOption> Members) {
    for (TPropGridOption m : Members) bits_ = static_cast<std::uint16_t>(bits_ | Bit(m));
  }
  static constexpr TGridOptions FromBits(std::uint16_t Bits) {
    TGridOptions o;
    o.bits_ = Bits;
    return o;
  }
  constexpr std::uint16_t Bits() const { return bits_; }
  constexpr bool Contains(TPropGridOption Member) const { return (bits_ & Bit(Member)) != 0; }
  constexpr TGridOptions operator+(TPropGridOption Member) const {
    return FromBits(static_cast<std::uint16_t>(bits_ | Bit(Member)));
  }
  constexpr TGridOptions operator-(TPropGridOption Member) const {
    return FromBits(static_cast<std::uint16_t>(bits_ & ~Bit(Member)));
  }
  friend constexpr bool operator==(TGridOptions, TGridOptions) = default;

 private:
  static constexpr std::uint16_t Bit(TPropGridOption Member) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(Member));
  }
  std::uint16_t bits_ = 0;
};

// The options of a new grid.
inline constexpr TGridOptions kDefaultGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine,  goHorzLine,
                                                  goRangeSelect,   goEditing,       goAlwaysShowEditor};

enum TGridDrawStateFlag { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

class EInvalidGridOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kGridIndexOutOfRange = "Grid index out of range";
inline constexpr const char* kGridTooManyDeleted = "Too many rows or columns deleted";
inline constexpr const char* kGridTooLarge = "Grid too large for operation";

// One row of the grid. Setting the label, the value or the check mark, and
// setting ReadOnly, reach the grid (its cells are reloaded); the other
// properties are read when the row's editor is bound.
class TCellValueProp {
 public:
  explicit TCellValueProp(TCellValueProps* Collection) : collection_(Collection) {}

  int Index() const;

  const QString& PropertyLabel() const { return label_; }
  void SetPropertyLabel(const QString& Value);
  const QString& PropertyValue() const { return value_; }
  void SetPropertyValue(const QString& Value);
  bool Checked() const { return checked_; }
  void SetChecked(bool Value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool Value);

  TPropEditMode EditMode() const { return editMode_; }
  void SetEditMode(TPropEditMode Value) { editMode_ = Value; }
  QStringList& PickList() { return pickList_; }
  const QStringList& PickList() const { return pickList_; }
  void SetPickList(const QStringList& Value) { pickList_ = Value; }
  // Most items the pick list shows without scrolling.
  unsigned DropDownRows() const { return dropDownRows_; }
  void SetDropDownRows(unsigned Value) { dropDownRows_ = Value; }
  // Set by the grid on the first real change of the value text; only the
  // owner clears it.
  bool Modified() const { return modified_; }
  void SetModified(bool Value) { modified_ = Value; }
  int Tag() const { return tag_; }
  void SetTag(int Value) { tag_ = Value; }

  // The check of typed values: the characters that may be typed (any when
  // empty) and the longest text that typing may make (no limit when 0).
  // Values set by code or picked from the list are not checked.
  const QString& ValidChars() const { return validChars_; }
  void SetValidChars(const QString& Value) { validChars_ = Value; }
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int Value) { maxLength_ = Value; }

  // Copies every property (the grid is told once by the collection).
  void Assign(const TCellValueProp& Source);

 private:
  void Changed();

  TCellValueProps* collection_;
  QString label_;
  QString value_;
  TPropEditMode editMode_ = emSimple;
  QStringList pickList_;
  unsigned dropDownRows_ = 7;
  bool readOnly_ = false;
  bool checked_ = false;
  bool modified_ = false;
  int tag_ = 0;
  QString validChars_;
  int maxLength_ = 0;
};

// The check of typed values: whether an edit that turns Before into After
// inserts only characters of ValidChars (any when empty) and does not grow
// the text beyond MaxLength (no limit when 0). A value that was already too
// long, or held other characters, may still be edited elsewhere and
// shortened.
bool TypedEditAccepted(const QString& ValidChars, int MaxLength, const QString& Before, const QString& After);

// The rows' items, one per grid row. Any change of the collection or of an
// item runs the grid's PropValuesChanged (once, at the outermost EndUpdate).
class TCellValueProps {
 public:
  TCellValueProps(TCustomPrGrid* Owner, int Count);
  ~TCellValueProps();
  TCellValueProps(const TCellValueProps&) = delete;
  TCellValueProps& operator=(const TCellValueProps&) = delete;

  TCustomPrGrid* GetOwner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TCellValueProp* Items(int Index) const;
  TCellValueProp* operator[](int Index) const { return Items(Index); }
  int IndexOf(const TCellValueProp* Item) const;

  TCellValueProp* Add();
  void AddItems(int Count);
  // Frees the last Count items.
  void DeleteLast(int Count);
  // Frees one item; the rows below move up.
  void Delete(int Index);
  void Clear();
  // Copies the items of Source (the grid is told once).
  void Assign(const TCellValueProps& Source);

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();

 private:
  friend class TCellValueProp;
  void Changed();

  TCustomPrGrid* owner_;
  std::vector<std::unique_ptr<TCellValueProp>> items_;
  int updateCount_ = 0;
};

// Settings of the title row: its alignment, captions, colour and font.
class TPropGridTitle {
 public:
  explicit TPropGridTitle(TCustomPrGrid* Grid) : grid_(Grid) {}

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment Value);
  const QString& TitleNameText() const { return nameText_; }
  void SetTitleNameText(const QString& Value);
  const QString& TitleValueText() const { return valueText_; }
  void SetTitleValueText(const QString& Value);
  // The grid's FixedColor and font until set.
  QColor Color() const;
  void SetColor(const QColor& Value);
  QFont Font() const;
  void SetFont(const QFont& Value);

  // Copies the alignment, colour and captions (not the font).
  void Assign(const TPropGridTitle& Source);

 private:
  TCustomPrGrid* grid_;
  TAlignment alignment_ = taLeftJustify;
  QString nameText_;
  QString valueText_;
  std::optional<QColor> color_;
  std::optional<QFont> font_;
};

class TCustomPrGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TCustomPrGrid(QWidget* Parent = nullptr);
  ~TCustomPrGrid() override;

  TCellValueProps& PropValues() { return *propValues_; }
  const TCellValueProps& PropValues() const { return *propValues_; }
  void SetPropValues(const TCellValueProps& Source) { propValues_->Assign(Source); }
  TPropGridTitle& PropGridTitle() { return *title_; }
  const TPropGridTitle& PropGridTitle() const { return *title_; }
  void SetPropGridTitle(const TPropGridTitle& Source) { title_->Assign(Source); }

  TGridOptions Options() const { return options_; }
  virtual void SetOptions(TGridOptions Value);

  int RowCount() const { return rowCount_; }
  // At least 1 row, 2 with the title; PropValues follows with one item per
  // row. Raises EInvalidGridOperation when the rows could not be laid out.
  void SetRowCount(int Value);
  int ColCount() const { return colCount_; }
  int FixedCols() const { return fixedCols_; }
  int FixedRows() const { return fixedRows_; }
  // The one column that holds the current cell.
  int ValueCol() const { return colCount_ - 1; }

  // The current cell.
  int Col() const;
  int Row() const;
  void SetCol(int Value);
  void SetRow(int Value);

  int ColWidths(int ACol) const;
  void SetColWidths(int ACol, int Width);
  int RowHeights(int ARow) const;
  void SetRowHeights(int ARow, int Height);
  // Sets every column to this width.
  int DefaultNameColWidth() const { return defaultColWidth_; }
  void SetDefaultNameColWidth(int Value);
  // Sets every row to this height.
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int Value);
  // Also sets the default row height from the font: |height| + 0, 1 or 2
  // (flat, thin, framed) + 6.
  TEditFrameStyle EditFrameStyle() const { return editFrameStyle_; }
  void SetEditFrameStyle(TEditFrameStyle Value);
  int GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int Value);
  QColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(const QColor& Value);
  // Background of the cells that are not fixed.
  QColor Color() const;
  void SetColor(const QColor& Value);
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool Value);
  // Non-fixed columns and rows wholly in view.
  int VisibleColCount() const;
  int VisibleRowCount() const;

  // Whether the editor is shown (always, with goAlwaysShowEditor).
  bool EditorMode() const;
  void SetEditorMode(bool Value);
  // The editor over the current cell, or null.
  TPropertyInplaceEdit* InplaceEditor() const;
  // Writes the editor's text back into its cell. Typing does so at once
  // and leaving the grid does so again; owners may call it before they
  // read the values.
  void UpdateText();

  // Runs after any change of PropValues: RowCount follows the item count,
  // then OnPropValuesChange, then a repaint.
  void PropValuesChanged();
  std::function<void()> OnPropValuesChange;

  // Sets the column widths; run whenever a width or the client width
  // changes.
  virtual void LayoutColumns() {}
  virtual void DrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& ARect, TGridDrawState AState) = 0;
  virtual bool SelectCell(int ACol, int ARow);
  virtual QString GetEditText(int ACol, int ARow);
  virtual void SetEditText(int ACol, int ARow, const QString& Value);
  virtual QString GetEditMask(int ACol, int ARow);
  virtual bool CanEditShow() const;
  // Whether the current cell's text may be changed.
  virtual bool CanEditModify() const;
  virtual void EditButtonClick();
  // Frees the row's item; the rows below move up.
  virtual void DeleteRow(int ARow);
  void MoveColumn(int FromIndex, int ToIndex);
  void MoveRow(int FromIndex, int ToIndex);

  // The item of a row (no range check; null when there is none).
  TCellValueProp* ItemOfRow(int ARow) const;
  // The cell's rectangle inside the viewport, grid lines excluded.
  QRect CellRect(int ACol, int ARow) const;

  // Used by the delegate, the title header and the editor.
  void PaintCell(QPainter& Painter, int ACol, int ARow, const QRect& SectionRect);
  // Room for the grid lines after each column and below each row.
  int VertLineWidth() const;
  int HorzLineWidth() const;
  void EditorTextEdited(const QString& Text);
  void EditorPicked(const QString& Item);
  // A key the editor leaves to the grid.
  void EditorKey(QKeyEvent* Event);
  // Moves the focus to the next (or previous) control after the grid.
  void FocusNeighbour(bool Next);
  void RefreshEditorText(TPropertyInplaceEdit* Editor);
  virtual QString CellText(int ACol, int ARow) const;

 signals:
  void OnEditButtonClick();

 protected:
  virtual void ColumnMoved(int FromIndex, int ToIndex);
  virtual void RowMoved(int FromIndex, int ToIndex);
  virtual void TopLeftChanged();
  virtual void ColWidthsChanged();
  virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int ACol, int ARow);
  // A caption of PropGridTitle changed.
  virtual void TitleChanged() {}

  void SetColCount(int Value);
  void SetFixedCols(int Value);
  void CheckCell(int ACol, int ARow) const;
  // Opens, closes or re-binds the editor so that it matches the current
  // cell; a closed editor's text goes back into its cell first.
  void UpdateEditor();
  // Tells the view that cells changed (all when ARow < 0).
  void CellsChanged(int ACol = -1, int ARow = -1);
  bool HoldsEditorUpdates() const { return editUpdate_ > 0; }
  void HoldEditorUpdates(bool Hold) { editUpdate_ += Hold ? 1 : -1; }

  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
  QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool viewportEvent(QEvent* Event) override;

 public:
  // Typed characters never jump to rows.
  void keyboardSearch(const QString&) override {}

 private:
  friend class TPropGridTitle;
  void ApplyOptions();
  void SyncSizes();
  void SyncPropValues();
  void HideEditor(bool Commit);
  void FocusLeft(QWidget* Old, QWidget* Now);
  bool IsInside(const QWidget* Widget) const;
  QModelIndex IndexOf(int ACol, int ARow) const;

  TPrGridModel* model_ = nullptr;
  std::unique_ptr<TCellValueProps> propValues_;
  std::unique_ptr<TPropGridTitle> title_;
  TGridOptions options_ = kDefaultGridOptions;
  int rowCount_ = 8;
  int colCount_ = 3;
  int fixedCols_ = 2;
  int fixedRows_ = 0;
  int defaultColWidth_ = 80;
  int defaultRowHeight_ = 19;
  std::vector<int> colWidths_;
  std::vector<int> rowHeights_;  // -1: the default height
  TEditFrameStyle editFrameStyle_ = efFramed;
  int gridLineWidth_ = 1;
  QColor fixedColor_;
  QColor color_;
  bool defaultDrawing_ = true;
  bool editorMode_ = false;
  QPersistentModelIndex editorIndex_;
  int editUpdate_ = 0;
  bool updatingEditor_ = false;
  bool syncingSizes_ = false;
  bool layingOut_ = false;
  QMetaObject::Connection focusConnection_;
};

class TPropertyGrid : public TCustomPrGrid {
  Q_OBJECT

 public:
  explicit TPropertyGrid(QWidget* Parent = nullptr);
  ~TPropertyGrid() override;

  // Cell texts; reading outside the grid gives an empty text.
  QString Cells(int ACol, int ARow) const;
  void SetCells(int ACol, int ARow, const QString& Value);

  // The value column fills the client width.
  bool ValueColAutoSize() const { return valueColAutoSize_; }
  void SetValueColAutoSize(bool Value);
  // Alignment of the label column.
  TAlignment NameAlignment() const { return nameAlignment_; }
  void SetNameAlignment(TAlignment Value);
  // A 17-pixel check box column between labels and values.
  bool ShowCheckColumn() const { return showCheckColumn_; }
  void SetShowCheckColumn(bool Value);

  void SetOptions(TGridOptions Value) override;
  // Copies labels, values and the title captions into the cells.
  void LoadCells();

  void LayoutColumns() override;
  void DrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& ARect, TGridDrawState AState) override;
  bool SelectCell(int ACol, int ARow) override;
  QString GetEditText(int ACol, int ARow) override;
  void SetEditText(int ACol, int ARow, const QString& Value) override;
  QString GetEditMask(int ACol, int ARow) override;
  QString CellText(int ACol, int ARow) const override { return Cells(ACol, ARow); }

 signals:
  void OnColumnMoved(int FromIndex, int ToIndex);
  void OnDrawCell(int ACol, int ARow, const QRect& Rect, TGridDrawState State, QPainter* Canvas);
  void OnGetEditMask(int ACol, int ARow, QString& Value);
  void OnGetEditText(int ACol, int ARow, QString& Value);
  void OnRowMoved(int FromIndex, int ToIndex);
  void OnSelectCell(int ACol, int ARow, bool& CanSelect);
  void OnSetEditText(int ACol, int ARow, const QString& Value);
  void OnTopLeftChanged();

 protected:
  void ColumnMoved(int FromIndex, int ToIndex) override;
  void RowMoved(int FromIndex, int ToIndex) override;
  void TopLeftChanged() override;
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int ACol, int ARow) override;
  void TitleChanged() override;

 private:
  void WriteCell(int ACol, int ARow, const QString& Value);

  std::vector<QStringList> cells_;  // per row
  bool valueColAutoSize_ = false;
  TAlignment nameAlignment_ = taLeftJustify;
  bool showCheckColumn_ = true;
  int loading_ = 0;
};
