#include "controls/PrpGridEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QValidator>
#include <algorithm>

namespace {

// The drop-down of a pick-list row. On a read-only row the list does not
// open.
class TPickListBox : public QComboBox {
 public:
  TPickListBox(bool ReadOnly, QWidget* Parent) : QComboBox(Parent), readOnly_(ReadOnly) {}
  void showPopup() override {
    if (!readOnly_) QComboBox::showPopup();
  }

 private:
  bool readOnly_;
};

// Refuses typing that inserts characters outside the row's valid set or
// grows the text beyond its length. It judges each edit against the text
// before it, which it follows through the line edit's changes; items of
// the pick list always pass.
class TTypedValueValidator : public QValidator {
 public:
  TTypedValueValidator(const TCellValueProp& Item, QLineEdit* Edit)
      : QValidator(Edit),
        validChars_(Item.ValidChars()),
        maxLength_(Item.MaxLength()),
        pickList_(Item.PickList()),
        before_(Edit->text()) {
    connect(Edit, &QLineEdit::textChanged, this, [this](const QString& Text) { before_ = Text; });
  }
  State validate(QString& Input, int&) const override {
    if (pickList_.contains(Input)) return Acceptable;
    return TypedEditAccepted(validChars_, maxLength_, before_, Input) ? Acceptable : Invalid;
  }

 private:
  QString validChars_;
  int maxLength_;
  QStringList pickList_;
  QString before_;
};

bool IsEnter(int Key) { return Key == Qt::Key_Return || Key == Qt::Key_Enter; }

}  // namespace

TPropertyInplaceEdit::TPropertyInplaceEdit(TCustomPrGrid* Grid, int ARow, QWidget* Parent)
    : QFrame(Parent), grid_(Grid) {
  setObjectName("InplaceEdit");
  const TCellValueProp* item = Grid->ItemOfRow(ARow);
  style_ = item ? item->EditMode() : emSimple;
  readOnly_ = !Grid->CanEditModify();
  if (item) {
    builtPickList_ = item->PickList();
    builtRows_ = item->DropDownRows();
    builtValidChars_ = item->ValidChars();
    builtMaxLength_ = item->MaxLength();
  } else {
    builtRows_ = 7;
    builtMaxLength_ = 0;
  }

  switch (Grid->EditFrameStyle()) {
    case efFlat:
      setFrameStyle(QFrame::NoFrame);
      break;
    case efThinFramed:
      setFrameStyle(QFrame::Panel | QFrame::Sunken);
      setLineWidth(1);
      break;
    case efFramed:
      setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
      break;
  }
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  setPalette(pal);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  if (style_ == emPickList) {
    pickList_ = new TPickListBox(readOnly_, this);
    pickList_->setObjectName("PickList");
    pickList_->setEditable(true);
    pickList_->setFrame(false);
    pickList_->setCompleter(nullptr);
    pickList_->setInsertPolicy(QComboBox::NoInsert);
    pickList_->setMaxVisibleItems(static_cast<int>(std::max(1u, std::min(builtRows_, 1000u))));
    pickList_->setFont(Grid->font());
    pickList_->addItems(builtPickList_);
    // The combo box holds the focus for its line edit and passes it the
    // keys it does not use itself, so the editor's keys are taken here.
    pickList_->installEventFilter(this);
    edit_ = pickList_->lineEdit();
    row->addWidget(pickList_);
    connect(pickList_, &QComboBox::activated, this, [this](int Index) {
      if (!readOnly_) grid_->EditorPicked(pickList_->itemText(Index));
    });
  } else {
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    row->addWidget(edit_);
    if (style_ == emEllipsis) {
      button_ = new QToolButton(this);
      button_->setObjectName("EditButton");
      button_->setText("...");
      button_->setFocusPolicy(Qt::NoFocus);
      button_->setFixedWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent));
      button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
      row->addWidget(button_);
      connect(button_, &QToolButton::clicked, grid_, &TCustomPrGrid::EditButtonClick);
    }
  }
  edit_->setObjectName("InplaceText");
  edit_->setFont(Grid->font());
  edit_->setReadOnly(readOnly_);
  const QString mask = Grid->GetEditMask(Grid->ValueCol(), ARow);
  if (!mask.isEmpty()) edit_->setInputMask(mask);
  if (!builtValidChars_.isEmpty() || builtMaxLength_ > 0) edit_->setValidator(new TTypedValueValidator(*item, edit_));
  setFocusProxy(edit_);
  SetText(Grid->GetEditText(Grid->ValueCol(), ARow));
  edit_->installEventFilter(this);
  connect(edit_, &QLineEdit::textEdited, grid_, &TCustomPrGrid::EditorTextEdited);
}

QString TPropertyInplaceEdit::Text() const { return edit_->text(); }

void TPropertyInplaceEdit::SetText(const QString& Value) {
  // The check judges typing only; the validator follows the new text.
  const QValidator* check = edit_->validator();
  edit_->setValidator(nullptr);
  if (pickList_) pickList_->setCurrentIndex(pickList_->findText(Value, Qt::MatchExactly));
  edit_->setText(Value);
  edit_->setValidator(check);
}

bool TPropertyInplaceEdit::BuiltFor(const TCellValueProp& Item, bool CanModify) const {
  return style_ == Item.EditMode() && readOnly_ == !CanModify && builtPickList_ == Item.PickList() &&
         builtRows_ == Item.DropDownRows() && builtValidChars_ == Item.ValidChars() &&
         builtMaxLength_ == Item.MaxLength();
}

void TPropertyInplaceEdit::Deselect() {
  edit_->deselect();
  edit_->setCursorPosition(static_cast<int>(edit_->text().size()));
}

void TPropertyInplaceEdit::FocusText() { edit_->setFocus(Qt::OtherFocusReason); }

bool TPropertyInplaceEdit::HasFocusWithin() const {
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == this || isAncestorOf(focus));
}

bool TPropertyInplaceEdit::eventFilter(QObject* Watched, QEvent* Event) {
  if ((Watched == edit_ || Watched == pickList_) && Event->type() == QEvent::KeyPress)
    return HandleKey(static_cast<QKeyEvent*>(Event));
  // The wheel scrolls the grid instead of stepping through the pick list.
  if (Watched == pickList_ && Event->type() == QEvent::Wheel) {
    QCoreApplication::sendEvent(grid_->viewport(), Event);
    return true;
  }
  return QFrame::eventFilter(Watched, Event);
}

// Keys the editor gives to the grid: rows up and down, pages, Tab, and at
// the ends of the text (or with Ctrl) Left, Right, Home and End when the
// editor is always shown. Enter switches between all selected and the
// caret at the end; Ctrl+Enter presses the "..." button.
bool TPropertyInplaceEdit::HandleKey(QKeyEvent* Event) {
  const int key = Event->key();
  const Qt::KeyboardModifiers mods = Event->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool alt = mods & Qt::AltModifier;
  const int length = static_cast<int>(edit_->text().size());
  const int selLength = static_cast<int>(edit_->selectedText().size());
  const int selStart = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
  const bool wholeOrEmpty = selLength == 0 || selLength == length;
  const bool always = grid_->Options().Contains(goAlwaysShowEditor);

  if (IsEnter(key)) {
    if (ctrl) {
      if (style_ == emEllipsis) grid_->EditButtonClick();
    } else if (selStart == 0 && selLength == length) {
      Deselect();
    } else {
      edit_->selectAll();
    }
    return true;
  }
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (alt && pickList_) {
        if (key == Qt::Key_Down)
          pickList_->showPopup();
        else
          pickList_->hidePopup();
        return true;
      }
      grid_->EditorKey(Event);
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      grid_->EditorKey(Event);
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (alt) return false;
      grid_->EditorKey(Event);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Home:
      if (always && (ctrl || (selStart == 0 && wholeOrEmpty))) {
        grid_->EditorKey(Event);
        return true;
      }
      return false;
    case Qt::Key_Right:
    case Qt::Key_End:
      if (always && (ctrl || (selStart + selLength == length && wholeOrEmpty))) {
        grid_->EditorKey(Event);
        return true;
      }
      return false;
    case Qt::Key_Insert:
      if (mods & Qt::ShiftModifier) return false;
      grid_->EditorKey(Event);
      return true;
    case Qt::Key_F2:
      Deselect();
      return true;
    default:
      return false;
  }
}
