/*
 * Implements a scrolling lines view on a Qt scroll area. The text is measured and drawn through
 * GetLineInfo, ColumnFromPoint and PaintLines, while this code keeps the top line, horizontal
 * pixel offset, caret, selection and margins, and turns Qt key, mouse, wheel, resize and focus
 * events into caret moves, selection changes and scrolls. HorzScrollBar and VertScrollBar own
 * positions and limits and push their view to the window's QScrollBars through callbacks; actions
 * on those bars go back to the models, whose OnScroll ends in ScrollTo or HScrollTo. Keys reach
 * handlers built by GetKeyAction through KeyTable. Long work runs between BeginBusy and EndBusy
 * and calls CheckAbort, which pumps events under AbortFilter and holds back closes, deletions and
 * quits until FlushDeferred.
 */
#include "controls/FileView.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleHints>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "foundation/forms/DialogPrompts.h"

// The macro list is expanded with a definer that emits only each entry's code, so the array holds
// the default codes in the list's order. The constructor binds entries 0 up to
// kViewerKeyActionCount, each to the action of the same index.
const TKeyDefinition kDefaultKeyCodes[kKeyActionCount] = {
#define HGSD_KEY_DEFAULT(name, index, code) code,
    HGSD_LINES_VIEWER_KEYS(HGSD_KEY_DEFAULT)
#undef HGSD_KEY_DEFAULT
};

namespace {

constexpr TKeyDefinition kDefaultQuickKey = 337;  // Ctrl+Q
constexpr int kAutoScrollFirstMs = 100;
constexpr int kAutoScrollMinMs = 10;
constexpr int kWheelStep = 120;  // wheel delta of one notch

// Only Shift, Alt and Control are carried over; Meta and the keypad flag add no bits.
TShiftState ShiftFromModifiers(Qt::KeyboardModifiers m) {
  TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  return s;
}

// Shift, Control, Alt (VK_MENU) and code 91 count as modifiers; a press of one of these alone is
// never dispatched to the key table and never beeps under AbortFilter.
bool IsModifierKey(int vk) { return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == 91; }

// Clamps to ±16,777,216 (1 << 24) before narrowing, so a 64-bit pixel offset such as 5,000,000,000
// becomes 16,777,216 instead of wrapping round to some unrelated int.
int ClampToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, -(1 << 24), 1 << 24));
}

// The key code of a key event: virtual key and modifier bits.
int EventVirtualKey(const QKeyEvent* k) {
  // Only the key and the keypad flag go in; callers that need Shift, Alt or Ctrl add them through
  // ShiftFromModifiers, as the abort filter does when it compares against CancelKey.
  return QtKeyToVirtualKey(k->key(), (k->modifiers() & Qt::KeypadModifier) != 0);
}

}  // namespace

// While CheckAbort lets events run: keys and clicks are refused with a beep
// (the cancel key asks for the abort), shortcuts do not fire, and a close
// or deletion of the viewer or of a widget holding it, or a request to
// quit, waits until the operation has ended.
class TLinesViewer::AbortFilter : public QObject {
 public:
  // Holds the viewer as a plain pointer; it is created once by CheckAbort, installed on qApp only
  // while CheckAbort pumps events, and removed again by the destructor if still present.
  explicit AbortFilter(TLinesViewer* viewer) : v_(viewer) {}

  // Returning true swallows the event for every object in the application. Shortcut overrides are
  // accepted and swallowed, so no window shortcut fires while an operation runs.
  bool eventFilter(QObject* obj, QEvent* e) override {
    switch (e->type()) {
      case QEvent::ShortcutOverride:
        e->accept();
        return true;
      case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        const int vk = EventVirtualKey(k);
        // The full code is the virtual key plus the modifier bits, the form in which CancelKey is
        // stored, so e.g. Shift plus the cancel key does not count as cancel.
        const TKeyDefinition code = static_cast<TKeyDefinition>(vk) | KeyModifierBits(ShiftFromModifiers(k->modifiers()));
        // The cancel key only sets abortRequested_; CheckAbort reads it after processEvents
        // returns and then asks OnAbortRequest. Any other non-modifier key is refused, with a beep
        // when BeepOn is set.
        if (vk != 0 && code == v_->CancelKey())
          v_->abortRequested_ = true;
        else if (!IsModifierKey(vk) && v_->BeepOn)
          v_->Beep(kBeepSimple);
        return true;
      }
      case QEvent::KeyRelease:
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::NonClientAreaMouseButtonDblClick:
        if (v_->BeepOn) v_->Beep(kBeepSimple);
        return true;
      case QEvent::MouseButtonRelease:
      case QEvent::NonClientAreaMouseButtonRelease:
        return true;
      case QEvent::Close:
        // Only the viewer itself or a widget containing it is held back: the close is ignored and
        // the widget is kept in deferredClose_ for FlushDeferred. Closes of unrelated windows pass
        // through.
        if (auto* w = qobject_cast<QWidget*>(obj); w && (w == v_ || w->isAncestorOf(v_))) {
          e->ignore();
          v_->deferredClose_.emplace_back(w);
          return true;
        }
        return false;
      case QEvent::DeferredDelete:
        // Walks from the viewer up its parent chain; deleting the viewer or any ancestor is
        // postponed, since it would destroy the object whose operation is on the stack. Other
        // deletions go ahead.
        for (QObject* o = v_; o; o = o->parent())
          if (o == obj) {
            v_->deferredDelete_.emplace_back(obj);
            return true;
          }
        return false;
      case QEvent::Quit:
        // A quit request also asks the running operation to stop; FlushDeferred posts a fresh Quit
        // once the operation has ended.
        v_->abortRequested_ = true;
        v_->deferredQuit_ = true;
        return true;
      default:
        return false;
    }
  }

 private:
  TLinesViewer* v_;
};

// Both window bars start hidden; the bar models switch them on through OnUpdateBar. The viewport
// is marked opaque because paintEvent fills every rectangle it repaints, and mouse tracking is on
// so MouseMove runs without a button held, keeping the pointer shape current.
TLinesViewer::TLinesViewer(QWidget* Parent) : QAbstractScrollArea(Parent) {
  resize(185, 89);
  setFocusPolicy(Qt::StrongFocus);
  setFrameStyle(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);
  viewport()->setCursor(Cursor);

  // The horizontal thumb scrolls while dragged; the vertical model's Tracking is left as it is.
  HorzScrollBar.Tracking = true;
  ConnectBar(HorzScrollBar, 0);
  ConnectBar(VertScrollBar, 1);

  KeyTable.SetQuickKey(kDefaultQuickKey);
  // Bound in index order; SetKeyDefinition takes a code away from any earlier action holding it,
  // so if two defaults shared a code the later index would own it.
  for (int i = 0; i < kViewerKeyActionCount; ++i) SetKeyDefinition(i, kDefaultKeyCodes[i]);

  const int dbl = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  // A non-positive system interval falls back to 500 ms, which also bounds how long ClickState
  // survives a click.
  DoubleClickTime = dbl > 0 ? dbl : 500;

  autoScrollTimer_.setSingleShot(true);
  // Single-shot: each tick of AutoScrollTimeout restarts it with an interval that depends on how
  // far outside the view the pointer is.
  connect(&autoScrollTimer_, &QTimer::timeout, this, [this] { Guarded([this] { AutoScrollTimeout(); }); });
  clickTimer_.setSingleShot(true);
  // When no further click comes within the double-click time, the click count falls back to 0, so
  // a later click is not taken as a third or fourth.
  connect(&clickTimer_, &QTimer::timeout, this, [this] { ClickState = 0; });
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  // The caret toggles every half flash period, e.g. a 1000 ms flash time gives a 500 ms toggle;
  // each toggle repaints only the caret rectangle.
  caretTimer_.setInterval(flash > 0 ? flash / 2 : 500);
  connect(&caretTimer_, &QTimer::timeout, this, [this] {
    caretBlinkOn_ = !caretBlinkOn_;
    if (!drawnCaret_.isEmpty()) viewport()->update(drawnCaret_);
  });
  // With blinking switched off system-wide the interval becomes 0, and DoEnter starts the timer
  // only for a positive interval, so the caret is then drawn steadily.
  if (flash <= 0) caretTimer_.setInterval(0);

  // LineHeight and CharSpacing must be measured before anything divides by them or sizes rows.
  MeasureFont();
  State = stEmpty;
  CursorState = crsNormal;
}

TLinesViewer::~TLinesViewer() {
  // The filter is normally removed when CheckAbort ends; this covers a viewer destroyed while it
  // was still installed.
  if (abortFilter_) qApp->removeEventFilter(abortFilter_.get());
  // The window's bars are deleted after this; nothing may reach this
  // object through the settings objects' callbacks meanwhile.
  HorzScrollBar.OnUpdateBar = nullptr;
  VertScrollBar.OnUpdateBar = nullptr;
  HorzScrollBar.OnChange = VertScrollBar.OnChange = nullptr;
  HorzScrollBar.OnScroll = VertScrollBar.OnScroll = nullptr;
}

// --- Scroll bars ---------------------------------------------------------------

void TLinesViewer::ConnectBar(TWinScrollBar& Bar, int Kind) {
  // Kind 0 is the horizontal bar and 1 the vertical. Model to window goes through OnUpdateBar;
  // window to model through actionTriggered and sliderReleased. Bar is captured by reference and
  // is a member of this viewer.
  QScrollBar* qbar = Kind == 0 ? horizontalScrollBar() : verticalScrollBar();
  Bar.OnUpdateBar = [this, Kind](const TScrollBarView& v) {
    QScrollBar* b = Kind == 0 ? horizontalScrollBar() : verticalScrollBar();
    {
      // Signals are blocked so that writing range, page step and value from the model does not
      // come back as a change of the window's bar.
      const QSignalBlocker block(b);
      b->setRange(0, v.Maximum);
      b->setPageStep(v.PageStep);
      b->setSingleStep(1);
      b->setValue(v.Value);
    }
    // Visibility is set through the policy; changing it resizes the viewport, which re-enters
    // resizeEvent and is why that handler limits its depth.
    const Qt::ScrollBarPolicy policy = v.Visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (Kind == 0 && horizontalScrollBarPolicy() != policy) setHorizontalScrollBarPolicy(policy);
    if (Kind == 1 && verticalScrollBarPolicy() != policy) setVerticalScrollBarPolicy(policy);
  };
  // OnScroll turns the model's new position into a scroll; OnChange lets BarChanged reset the
  // offset when a bar is hidden.
  Bar.OnScroll = [this, Kind] { Kind == 0 ? HScrolled() : VScrolled(); };
  Bar.OnChange = [this, &Bar, Kind] { BarChanged(Bar, Kind); };
  connect(qbar, &QAbstractSlider::actionTriggered, this,
          [this, &Bar, Kind](int action) { Guarded([&] { BarAction(Bar, Kind, action); }); });
  // On release the final thumb position and the end of the scroll are sent, so a bar that does not
  // track applies the drag only now.
  connect(qbar, &QAbstractSlider::sliderReleased, this, [this, &Bar, qbar] {
    Guarded([&] {
      Bar.HandleScrollMessage(SB_THUMBPOSITION, qbar->sliderPosition());
      Bar.HandleScrollMessage(SB_ENDSCROLL);
    });
  });
}

// Maps Qt slider actions to the SB_ codes the model understands; actions not listed, such as
// SliderNoAction, are dropped.
void TLinesViewer::BarAction(TWinScrollBar& Bar, int Kind, int Action) {
  QScrollBar* b = Kind == 0 ? horizontalScrollBar() : verticalScrollBar();
  int code = SB_ENDSCROLL;
  switch (Action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove:
      // Dragging the thumb tracks it; any other move (a wheel over the bar)
      // is a jump, taken whatever Tracking says.
      code = b->isSliderDown() || Bar.Tracking ? SB_THUMBTRACK : SB_THUMBPOSITION;
      break;
    default: return;
  }
  // A dragged thumb that the bar does not track stays where the mouse is.
  if (code == SB_THUMBTRACK && !Bar.Tracking) return;
  // sliderPosition is the position Qt is moving to, which for a drag may not yet be the bar's
  // value.
  Bar.HandleScrollMessage(code, b->sliderPosition());
  // The window's bar has already moved by its own step; show the model's.
  if (Bar.Active() && Bar.OnUpdateBar) Bar.OnUpdateBar(Bar.View());
}

// When a bar disappears the view returns to its start on that axis, so no content stays scrolled
// away with no bar left to bring it back.
void TLinesViewer::BarChanged(TWinScrollBar& Bar, int Kind) {
  if (Bar.Visible()) return;
  if (Kind == 1 && TopLine != 0) ScrollTo(0);
  if (Kind == 0 && HorzOffset != 0) HScrollTo(0);
}

void TLinesViewer::HScrolled() { HScrollTo(HorzScrollBar.Position()); }

void TLinesViewer::VScrolled() { ScrollTo(VertScrollBar.Position()); }

void TLinesViewer::scrollContentsBy(int, int) {
  // Scrolling is done by ScrollTo and HScrollTo, which drive the bars.
}

// Negative lines are taken as 0; the vertical model's limit is the last line index itself.
void TLinesViewer::SetLastLine(std::int64_t Line) {
  LastLine = std::max<std::int64_t>(Line, 0);
  VertScrollBar.SetLimit(LastLine);
}

// --- Keys ------------------------------------------------------------------------

TKeyDefinition TLinesViewer::GetKeyDefinition(int Index) const {
  // An index out of range reads as 0, meaning no key.
  if (Index < 0 || Index >= static_cast<int>(KeyCodes.size())) return 0;
  return KeyCodes[static_cast<std::size_t>(Index)];
}

// Negative indexes are ignored; larger ones grow KeyCodes with zeros. The old code's table entry
// is dropped first. Example: if action 3 holds a code and action 5 is given the same code, action
// 3's slot becomes 0 and the table entry now runs action 5's handler.
void TLinesViewer::SetKeyDefinition(int Index, TKeyDefinition Key) {
  if (Index < 0) return;
  if (Index >= static_cast<int>(KeyCodes.size())) KeyCodes.resize(static_cast<std::size_t>(Index) + 1, 0);
  const TKeyDefinition old = KeyCodes[static_cast<std::size_t>(Index)];
  if (old != 0) KeyTable.SetKey(old, nullptr);
  // The table holds one entry per key: an action that had Key loses it, so
  // that reassigning that action later does not take the entry away again.
  if (Key != 0)
    for (TKeyDefinition& k : KeyCodes)
      if (k == Key) k = 0;
  KeyCodes[static_cast<std::size_t>(Index)] = Key;
  if (Key != 0) KeyTable.SetKey(Key, GetKeyAction(Index));
}

TKeyHandler TLinesViewer::GetKeyAction(int Index) {
  // Wraps a caret move in CaretAction, so every caret key sets the anchor and then extends, makes
  // column or clears the selection from the shift state recorded by KeyDown.
  auto caret = [this](void (TLinesViewer::*move)()) {
    return [this, move] { CaretAction([this, move] { (this->*move)(); }); };
  };
  switch (Index) {
    case kiAltCopyKey:
    case kiCopyKey:
      return [this] { CopyToClipboard(); };
    case kiCancelKey:
      return [this] { CancelAction(); };
    case kiLeftArrowKey: return caret(&TLinesViewer::LeftArrowAction);
    case kiRightArrowKey: return caret(&TLinesViewer::RightArrowAction);
    case kiWordLeftKey: return caret(&TLinesViewer::WordLeftAction);
    case kiWordRightkey: return caret(&TLinesViewer::WordRightAction);
    case kiLineStartKey: return caret(&TLinesViewer::LineStartAction);
    case kiLineEndKey: return caret(&TLinesViewer::LineEndAction);
    case kiLineUpKey: return caret(&TLinesViewer::LineUpAction);
    case kiLineDownKey: return caret(&TLinesViewer::LineDownAction);
    case kiPageUpKey: return caret(&TLinesViewer::PageUpAction);
    case kiPageDownKey: return caret(&TLinesViewer::PageDownAction);
    case kiTextStartKey: return caret(&TLinesViewer::TextStartAction);
    case kiTextEndKey: return caret(&TLinesViewer::TextEndAction);
    case kiScrollUpKey: return caret(&TLinesViewer::ScrollUpAction);
    case kiScrollDownKey: return caret(&TLinesViewer::ScrollDownAction);
    default:
      // Indexes with no action here get a handler that throws EInternalError when its key is
      // pressed.
      return [this] { UndefinedKey(); };
  }
}

void TLinesViewer::UndefinedKey() { throw EInternalError("Undefined key handler"); }

// The shift state is kept in shift_ because the caret actions read it after dispatch. KeyHandled
// tells keyPressEvent whether the table took the key.
void TLinesViewer::KeyDown(int VirtualKey, TShiftState Shift) {
  shift_ = Shift;
  KeyHandled = KeyTable.Dispatch(static_cast<TKeyDefinition>(VirtualKey), Shift);
}

void TLinesViewer::KeyPress(const QString&) {}

// Order: the key table first; then printable text without Ctrl or Alt goes to KeyPress and is
// accepted; anything else is ignored so it propagates to the parent widget.
void TLinesViewer::keyPressEvent(QKeyEvent* e) {
  Guarded([&] {
    const int vk = EventVirtualKey(e);
    KeyHandled = false;
    // A modifier pressed on its own is no key of the table (and must not
    // use up a pending QuickKey).
    if (vk != 0 && !IsModifierKey(vk)) KeyDown(vk, ShiftFromModifiers(e->modifiers()));
    if (KeyHandled) {
      e->accept();
      return;
    }
    if (!e->text().isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      KeyPress(e->text());
      e->accept();
      return;
    }
    e->ignore();
  });
}

bool TLinesViewer::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    // A key of the table (or the key after the QuickKey) is this control's,
    // not a window shortcut's.
    auto* k = static_cast<QKeyEvent*>(e);
    const int vk = EventVirtualKey(k);
    if (vk != 0 && !IsModifierKey(vk) &&
        (KeyTable.QuickPending ||
         KeyTable.Lookup(static_cast<TKeyDefinition>(vk), ShiftFromModifiers(k->modifiers())))) {
      e->accept();
      return true;
    }
  }
  // QWidget::event would use Tab and Backtab to move focus; with WantTabs set, plain and Shift
  // tabs go to keyPressEvent instead.
  if (e->type() == QEvent::KeyPress && WantTabs) {
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
        !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      keyPressEvent(k);
      return true;
    }
  }
  return QAbstractScrollArea::event(e);
}

// --- State and pointer ------------------------------------------------------------

void TLinesViewer::SetStateFlag(unsigned Flags, bool On) {
  // Listeners are told only when the flags really change; setting a flag already set does nothing.
  const unsigned next = On ? (State | Flags) : (State & ~Flags);
  if (next == State) return;
  State = next;
  StateChanged();
}

void TLinesViewer::StateChanged() {
  // Only the focused viewer reports; DoEnter and DoExit call this so a listener catches up on
  // focus changes.
  if (hasFocus() && OnStateChange) OnStateChange(this);
}

void TLinesViewer::SetCursorFlag(unsigned Flags, bool On) {
  CursorState = On ? (CursorState | Flags) : (CursorState & ~Flags);
  // Priority, highest first: busy, dragging text, on a margin, outside the text or over the
  // selection, and otherwise the Cursor property. The viewport is touched only when the shape
  // differs.
  Qt::CursorShape shape = Cursor;
  if (CursorState & crsBusy)
    shape = Qt::WaitCursor;
  else if (CursorState & crsDraggingText)
    shape = Qt::DragMoveCursor;
  else if (CursorState & crsOnMargin)
    shape = Qt::SplitHCursor;
  else if (CursorState & (crsOutsideText | crsOverSelection))
    shape = Qt::ArrowCursor;
  if (viewport()->cursor().shape() != shape) viewport()->setCursor(shape);
}

void TLinesViewer::Beep(unsigned Kind) {
  // A BeepHook, when set, replaces the system beep for every kind.
  if (BeepHook)
    BeepHook(Kind);
  else
    QApplication::beep();
}

TPrompts& TLinesViewer::Prompts() const { return prompts_ ? *prompts_ : DefaultPrompts(); }

// Never throws. The message is copied into a queued call, so the dialog opens from the event loop
// after the current handler has returned; the prompts object is chosen at that time, not now.
void TLinesViewer::ReportError(const std::string& Message) noexcept {
  try {
    QMetaObject::invokeMethod(
        this,
        [this, Message] {
          TPrompts& prompts = prompts_ ? *prompts_ : DefaultPrompts();
          prompts.MessageDlg(Message, mtError, mbOK, 0);
        },
        Qt::QueuedConnection);
  } catch (...) {
  }
}

// --- Options -----------------------------------------------------------------------

int TLinesViewer::ClientWidth() const { return viewport()->width(); }

int TLinesViewer::ClientHeight() const { return viewport()->height(); }

void TLinesViewer::SetLeftMargin(int Value) {
  // Kept within 0 to width minus 2; e.g. a width of 100 and a value of 150 give 98, and a width
  // below 2 gives 0.
  LeftMargin = std::max(0, std::min(ClientWidth() - 2, Value));
  Resized();
  InvalidateAll();
}

void TLinesViewer::SetRightMargin(int Value) {
  // Kept within 1 to width minus 1, so a right margin always takes at least one pixel.
  RightMargin = std::max(1, std::min(ClientWidth() - 1, Value));
  Resized();
  InvalidateAll();
}

void TLinesViewer::SetLineNumberMode(TLineNumberModes Value) {
  LineNumberMode = Value;
  DoCaretMoved();
}

void TLinesViewer::SetBorderStyle(TBorder_Style Value) {
  Border_Style = Value;
  switch (Value) {
    case bs_none:
      setFrameStyle(QFrame::NoFrame);
      break;
    case bs_thin:
      setFrameStyle(QFrame::Box | QFrame::Plain);
      setLineWidth(1);
      break;
    case bs_thick:
      setFrameStyle(QFrame::Panel | QFrame::Sunken);
      setLineWidth(2);
      break;
  }
}

std::int64_t TLinesViewer::GetCaretLine() const {
  if (LineNumberMode == lnPageRelative) return (CaretLine - CaretSectionStart) % std::max<std::int64_t>(LinesPerPage, 1);
  return CaretLine - CaretFormFeeds;
}

void TLinesViewer::DoCaretMoved() {
  if (OnCaretMoved) OnCaretMoved(this);
}

// --- Geometry ------------------------------------------------------------------------

bool TLinesViewer::LastRowNearlyComplete() const {
  // True when the view is at most a quarter line short of LinesPerScreen full rows; e.g.
  // LineHeight 16 and 10 rows need a height of at least 156.
  return !(ClientHeight() < LinesPerScreen * LineHeight - LineHeight / 4);
}

void TLinesViewer::HeightChanged() {
  // Rounded half to even; a view with no room still shows one line, so that
  // paging and keeping the caret in view go on working.
  LinesPerScreen = std::max(1, static_cast<int>(std::nearbyint(static_cast<double>(ClientHeight()) / LineHeight)));
  // A last row cut by more than a quarter line does not count towards the page; e.g. 10 rows at
  // height 152 give a page of 9.
  const int page = LastRowNearlyComplete() ? LinesPerScreen : LinesPerScreen - 1;
  VertScrollBar.SetPageSize(std::max(page, 1));
  // After the row count changes, the caret's text offset is scrolled back into view and its line
  // kept on screen.
  ScrollToOffset(GetCaretOffset());
  ShowCaretLine();
}

// The horizontal model counts pixels: its page is the client width, while one click moves by
// CharSpacing.
void TLinesViewer::Resized() { HorzScrollBar.SetPageSize(ClientWidth()); }

void TLinesViewer::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // Showing or hiding a bar resizes the view again; that settles within a
  // step or two.
  if (resizeDepth_ > 4) return;
  // The counter allows at most five nested handlings before later resizes only pass to the base
  // class.
  ++resizeDepth_;
  Guarded([this] {
    HeightChanged();
    Resized();
    PlaceCaret();
  });
  --resizeDepth_;
}

void TLinesViewer::showEvent(QShowEvent* e) {
  QAbstractScrollArea::showEvent(e);
  // The latch makes CreateWnd run on the first show only, not on each later show.
  if (!windowCreated_) {
    windowCreated_ = true;
    Guarded([this] { CreateWnd(); });
  }
}

// Runs the full font and palette handling deferred by changeEvent, then sets both bars' visibility
// and places the caret.
void TLinesViewer::CreateWnd() {
  FontChanged();
  BrushChanged();
  HorzScrollBar.UpdateVisibility();
  VertScrollBar.UpdateVisibility();
  PlaceCaret();
}

void TLinesViewer::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (!windowCreated_) {
    // Measured now, so that what is set up before the window shows uses
    // the font's sizes; the full handling follows when it shows.
    if (e->type() == QEvent::FontChange) MeasureFont();
    return;
  }
  if (e->type() == QEvent::FontChange) Guarded([this] { FontChanged(); });
  if (e->type() == QEvent::PaletteChange) Guarded([this] { BrushChanged(); });
}

void TLinesViewer::MeasureFont() {
  // Both sizes are kept at least 1, since rows, pages and column arithmetic divide by them.
  const QFontMetrics fm(font());
  LineHeight = std::max(1, fm.lineSpacing());
  CharSpacing = std::max(1, fm.averageCharWidth());
  HorzScrollBar.ClickSize = CharSpacing;
}

void TLinesViewer::FontChanged() {
  // The caret's text offset is taken before any sizes change, so the same text position can be
  // scrolled back into view afterwards.
  const std::int64_t offset = GetCaretOffset();
  const int before = LineHeight;
  MeasureFont();
  const int height = LineHeight;
  LineHeight = before;
  SetLineHeight(height);
  ScrollToOffset(offset);
  InvalidateAll();
}

void TLinesViewer::BrushChanged() { InvalidateAll(); }

// Clamped to at least 1 pixel; the caret is placed, the row count and page size redone, and the
// whole view repainted.
void TLinesViewer::SetLineHeight(int Height) {
  LineHeight = std::max(1, Height);
  PlaceCaret();
  HeightChanged();
  InvalidateAll();
}

void TLinesViewer::InvalidateAll() { viewport()->update(); }

void TLinesViewer::InvalidateRows(std::int64_t FromLine, std::int64_t ToLine) {
  if (FromLine > ToLine) std::swap(FromLine, ToLine);
  const std::int64_t first = std::max<std::int64_t>(FromLine - TopLine, 0);
  const std::int64_t last = std::min<std::int64_t>(ToLine - TopLine, LinesPerScreen);
  if (last < first) return;
  viewport()->update(0, static_cast<int>(first) * LineHeight, ClientWidth(),
                     static_cast<int>(last - first + 1) * LineHeight);
}

// --- Scrolling -------------------------------------------------------------------------

void TLinesViewer::ScrollTo(std::int64_t Line) {
  const std::int64_t top = std::max<std::int64_t>(LastLine - LinesPerScreen + 2, 0);
  Line = std::clamp<std::int64_t>(Line, 0, top);
  if (Line == TopLine || !paintEnabled_) return;
  const std::int64_t distance = Line - TopLine;
  TopLine = Line;
  // For a distance less than a screen the pixels are moved; the caret's pixels move with them, so
  // its rectangle is moved too and repainted before PlaceCaret sets it right.
  if (std::llabs(distance) < LinesPerScreen) {
    // Move what is shown; only the uncovered rows are painted.
    const int dy = static_cast<int>(-distance) * LineHeight;
    viewport()->scroll(0, dy);
    if (!drawnCaret_.isEmpty()) {
      drawnCaret_.translate(0, dy);
      viewport()->update(drawnCaret_);
    }
  } else {
    InvalidateAll();
  }
  VertScrollBar.SetPosition(Line);
  PlaceCaret();
}

void TLinesViewer::HScrollTo(std::int64_t X) {
  // Kept within 0 and the horizontal model's limit in pixels.
  X = std::clamp<std::int64_t>(X, 0, HorzScrollBar.Limit());
  if (X == HorzOffset) return;
  HorzOffset = X;
  HorzScrollBar.SetPosition(X);
  InvalidateAll();
  PlaceCaret();
}

void TLinesViewer::ShowCaretLine() {
  if (CaretLine < TopLine)
    ScrollTo(CaretLine);
  else if (CaretLine >= TopLine + LinesPerScreen - 1)
    // The caret goes on the last full row; in a view of one cut row, on it.
    ScrollTo(LastRowNearlyComplete() ? CaretLine + 1 - LinesPerScreen
                                     : std::min(CaretLine, CaretLine + 2 - LinesPerScreen));
}

void TLinesViewer::FollowCaretX() {
  // room is the text area's width; a caret past it scrolls so it sits on the last pixel, e.g. room
  // 500 and CaretX 800 give an offset of 301.
  const std::int64_t room = ClientWidth() - LeftMargin;
  if (CaretX == 0)
    HScrollTo(0);
  else if (LeftMargin + CaretX - HorzOffset < 0)
    HScrollTo(CaretX + LeftMargin);
  else if (CaretX - HorzOffset >= room)
    HScrollTo(CaretX - (room - 1));
}

// --- Caret -------------------------------------------------------------------------------

void TLinesViewer::SetCaretPos(TLinePos Point) {
  // Point.Column is a pixel x here, not a character column. The line is clamped and GetLineInfo
  // fills the caret line's width, length, section start, form feeds and page.
  const std::int64_t line = std::clamp<std::int64_t>(Point.Line, 0, LastLine);
  GetLineInfo(CaretLineWidth, CaretLineLength, CaretSectionStart, CaretFormFeeds, CaretPage, line);
  // Measuring may have found the text shorter than LastLine said.
  CaretLine = std::min(line, LastLine);
  ShowCaretLine();
  CaretX = std::max<std::int64_t>(Point.Column, 0);
  const bool columnMode = SelMode == smColumn || (shift_ & ssAlt);
  const bool dragging = (State & (stDragging | stDragMove)) != 0;
  if (WPMode && CaretX > CaretLineWidth && !columnMode && !dragging) {
    // No free cursor: right of the line's end the caret goes to the end, or
    // to the column kept for vertical moves when that lies inside the line.
    CaretColumn = (WantedColumn >= CaretLineLength || leftDown_) ? CaretLineLength : WantedColumn;
    CaretX = ColumnToX(CaretColumn);
  } else {
    // Otherwise CaretColumn is taken from the pixel x through ColumnFromPoint, which lets the
    // caret stand right of the line's end.
    ColumnFromPoint(CaretX, CaretColumn);
  }
  FollowCaretX();
  PlaceCaret();
}

// Keeps the pixel x, so up and down moves hold the horizontal position rather than the character
// count.
void TLinesViewer::SetCaretLine(std::int64_t Line) { SetCaretPos({CaretX, Line}); }

void TLinesViewer::SetCaretPoint(TLinePos P) {
  if (P.Line != CaretLine) SetCaretLine(P.Line);
  SetCaretColumn(P.Column);
}

// Sets WantedColumn as well, so later vertical moves in WPMode aim at this column; the line itself
// is not changed.
void TLinesViewer::SetCaretColumn(std::int64_t Column) {
  ShowCaretLine();
  CaretColumn = WantedColumn = Column;
  CaretX = ColumnToX(Column);
  FollowCaretX();
  PlaceCaret();
}

// Only stores the caret line data; it neither scrolls, repaints nor places the caret.
void TLinesViewer::MoveCaretTo(std::int64_t LineLength, std::int64_t LineWidth, std::int64_t Line) {
  CaretLineLength = LineLength;
  CaretLineWidth = LineWidth;
  CaretLine = Line;
}

QRect TLinesViewer::CaretRect() const {
  // The rectangle is empty without focus, while painting is off, while hidden, or when the caret
  // row lies outside rows 0 to LinesPerScreen.
  if (!caretCreated_ || !paintEnabled_ || !isVisible()) return {};
  const std::int64_t row = CaretLine - TopLine;
  if (row < 0 || row > LinesPerScreen) return {};
  std::int64_t x = CaretX - HorzOffset;
  // At or past the right edge the caret moves one pixel left so it stays visible.
  if (x >= ClientWidth() - LeftMargin) x -= 1;
  const int width =
      CaretBitmap.isNull() ? std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth)) : CaretBitmap.width();
  return QRect(ClampToInt(x + LeftMargin), static_cast<int>(row) * LineHeight, width, LineHeight);
}

// CaretPlaced runs on every call; the old and new rectangles are repainted only when the rectangle
// changes, and the blink restarts in its on phase so a moved caret shows at once.
void TLinesViewer::PlaceCaret() {
  CaretPlaced();
  const QRect r = CaretRect();
  if (r == drawnCaret_) return;
  if (!drawnCaret_.isEmpty()) viewport()->update(drawnCaret_);
  if (!r.isEmpty()) viewport()->update(r);
  drawnCaret_ = r;
  caretBlinkOn_ = true;
}

// The stored rectangle is dropped so PlaceCaret repaints with the new bitmap even at the same
// position.
void TLinesViewer::SetCaretBitmap(const QPixmap& Bitmap) {
  CaretBitmap = Bitmap;
  if (!drawnCaret_.isEmpty()) viewport()->update(drawnCaret_);
  drawnCaret_ = QRect();
  PlaceCaret();
}

// Focus brings the caret into existence and starts blinking only for a positive interval; DoExit
// undoes both.
void TLinesViewer::DoEnter() {
  caretCreated_ = true;
  caretBlinkOn_ = true;
  if (caretTimer_.interval() > 0) caretTimer_.start();
  PlaceCaret();
  StateChanged();
  if (OnEnter) OnEnter(this);
}

void TLinesViewer::DoExit() {
  caretCreated_ = false;
  caretTimer_.stop();
  PlaceCaret();
  StateChanged();
  if (OnExit) OnExit(this);
}

void TLinesViewer::focusInEvent(QFocusEvent*) {
  Guarded([this] { DoEnter(); });
}

void TLinesViewer::focusOutEvent(QFocusEvent*) {
  Guarded([this] { DoExit(); });
}

// --- Selection ---------------------------------------------------------------------------

void TLinesViewer::SetSelection(TLinePos Start, TLinePos End, TSelModes Mode) {
  // The selection flag is set only for a real range; no repaint happens here, callers invalidate
  // what changed.
  SelStart = Start;
  SelEnd = End;
  SelMode = Mode;
  SetStateFlag(stSelection, Mode != smNone && Start != End);
}

// The anchor moves to the given point. A column selection may cover any x on its rows, so the
// whole view is repainted; otherwise only its old rows.
void TLinesViewer::ClearSelection(TLinePos At) {
  const bool had = HasSelection();
  const TLinePos oldStart = SelStart, oldEnd = SelEnd;
  const bool column = SelMode == smColumn;
  Anchor = At;
  SetSelection(At, At, smNone);
  if (!had) return;
  if (column)
    InvalidateAll();
  else
    InvalidateRows(oldStart.Line, oldEnd.Line);
}

// In column mode past the line's end the point gets a virtual column; e.g. width 80, length 10,
// CaretX 104 and CharSpacing 8 give column 13.
TLinePos TLinesViewer::CaretPoint(bool ColumnMode) const {
  if (ColumnMode && CaretX > CaretLineWidth)
    return {CaretLineLength + (CaretX - CaretLineWidth) / CharSpacing, CaretLine};
  return {CaretColumn, CaretLine};
}

bool TLinesViewer::InSelection(TLinePos P) const {
  if (!HasSelection()) return false;
  // A column selection is a rectangle with both ends inclusive; other modes use the ordering of
  // TLinePos.
  if (SelMode == smColumn)
    return P.Line >= SelStart.Line && P.Line <= SelEnd.Line && P.Column >= SelStart.Column &&
           P.Column <= SelEnd.Column;
  return SelStart <= P && P <= SelEnd;
}

void TLinesViewer::ExtendSelection(TSelModes Mode) {
  const TLinePos caret = CaretPoint(Mode == smColumn);
  TLinePos start, end;
  // The rectangle's corners take the smaller and larger column and line separately; e.g. anchor
  // (5,2) and caret (3,7) give start (3,2) and end (5,7).
  if (Mode == smColumn) {
    start = {std::min(Anchor.Column, caret.Column), std::min(Anchor.Line, caret.Line)};
    end = {std::max(Anchor.Column, caret.Column), std::max(Anchor.Line, caret.Line)};
  } else {
    start = std::min(Anchor, caret);
    end = std::max(Anchor, caret);
  }
  const TLinePos oldStart = SelStart, oldEnd = SelEnd;
  const TSelModes oldMode = SelMode;
  SetSelection(start, end, Mode);
  // Any column selection before or after repaints everything; from no selection, the rows both
  // cover; otherwise only the rows between each moved end and its old place.
  if (Mode == smColumn || oldMode == smColumn) {
    InvalidateAll();
  } else if (oldMode == smNone) {
    InvalidateRows(std::min(oldStart.Line, start.Line), std::max(oldEnd.Line, end.Line));
  } else {
    if (oldStart != start) InvalidateRows(oldStart.Line, start.Line);
    if (oldEnd != end) InvalidateRows(oldEnd.Line, end.Line);
  }
}

void TLinesViewer::CaretAction(const std::function<void()>& Move) {
  // The anchor is taken before the move and only when nothing is selected, so repeated Shift moves
  // keep the first anchor. Shift wins over Alt afterwards.
  if (!HasSelection()) Anchor = CaretPoint((shift_ & ssAlt) != 0);
  Move();
  if (shift_ & ssShift)
    ExtendSelection(smExtend);
  else if (shift_ & ssAlt)
    ExtendSelection(smColumn);
  else
    ClearSelection(CaretPoint(false));
}

// The caret goes to the text's end and the selection runs from the origin to it.
void TLinesViewer::SelectAll() {
  SetCaretLine(LastLine);
  SetCaretColumn(CaretLineLength);
  Anchor = {0, 0};
  SetSelection({0, 0}, {CaretLineLength, LastLine}, smExtend);
  InvalidateAll();
}

// --- Caret actions -------------------------------------------------------------------------

void TLinesViewer::LeftArrowAction() {
  // Without Shift or Alt a selection collapses to its start. Right of the line's end the caret
  // steps one character width left in pixels; at column 0 it goes to the previous line's end; at
  // the very start it beeps.
  if (HasSelection() && !(shift_ & (ssAlt | ssShift))) {
    SetCaretPoint(SelStart);
  } else if (CaretLineWidth < CaretX) {
    SetCaretPos({CaretX - CharSpacing, CaretLine});
  } else if (CaretColumn > 0) {
    SetCaretColumn(CaretColumn - 1);
  } else if (CaretLine > 0) {
    SetCaretLine(CaretLine - 1);
    SetCaretColumn(CaretLineLength);
  } else if (BeepOn) {
    Beep(kBeepAsterisk);
  }
}

// At a line's end the caret wraps to the next line in WPMode or when one more character width
// would pass the horizontal limit; otherwise it steps one character width into the space after the
// end. At the end of the last line it beeps.
void TLinesViewer::RightArrowAction() {
  if (HasSelection() && !(shift_ & (ssAlt | ssShift))) {
    SetCaretPoint(SelEnd);
  } else if (CaretColumn < CaretLineLength) {
    SetCaretColumn(CaretColumn + 1);
  } else if (CaretLine < LastLine) {
    const std::int64_t x = CaretX + CharSpacing;
    if (WPMode || x > HorzScrollBar.Limit()) {
      SetCaretPos({0, CaretLine + 1});
      SetCaretColumn(0);
    } else {
      SetCaretPos({x, CaretLine});
    }
  } else if (BeepOn) {
    Beep(kBeepAsterisk);
  }
}

// One step first, so a caret already at a word's start moves to the previous word.
void TLinesViewer::WordLeftAction() {
  LeftArrowAction();
  TLinePos q;
  WordStart(CaretPoint(false), q);
  SetCaretPoint(q);
}

void TLinesViewer::WordRightAction() {
  RightArrowAction();
  TLinePos q;
  NextWordStart(CaretPoint(false), q);
  SetCaretPoint(q);
}

void TLinesViewer::LineStartAction() { SetCaretColumn(0); }

void TLinesViewer::LineEndAction() { SetCaretColumn(CaretLineLength); }

void TLinesViewer::LineUpAction() {
  if (CaretLine <= 0) {
    if (BeepOn) Beep(kBeepAsterisk);
    return;
  }
  SetCaretLine(CaretLine - 1);
}

void TLinesViewer::LineDownAction() {
  if (CaretLine >= LastLine) {
    if (BeepOn) Beep(kBeepAsterisk);
    return;
  }
  SetCaretLine(CaretLine + 1);
}

// The step is one row less than the screen, at least 1; e.g. 25 rows page by 24. In caret-constant
// mode the view scrolls by the same step so the caret stays on its row.
void TLinesViewer::PageUpAction() {
  const int step = std::max(LinesPerScreen - 1, 1);
  if (PagingMode == pmCaretConstant) ScrollTo(TopLine - step);
  SetCaretLine(CaretLine - step);
}

void TLinesViewer::PageDownAction() {
  const int step = std::max(LinesPerScreen - 1, 1);
  if (PagingMode == pmCaretConstant) ScrollTo(TopLine + step);
  SetCaretLine(CaretLine + step);
}

void TLinesViewer::TextStartAction() {
  SetCaretPos({0, 0});
  SetCaretColumn(0);
}

void TLinesViewer::TextEndAction() {
  SetCaretLine(LastLine);
  SetCaretColumn(CaretLineLength);
}

// After scrolling up the caret is pulled up one line if it fell below the last full row.
void TLinesViewer::ScrollUpAction() {
  if (TopLine <= 0) return;
  ScrollTo(TopLine - 1);
  const std::int64_t lastFullRow = TopLine + (LastRowNearlyComplete() ? LinesPerScreen - 1 : LinesPerScreen - 2);
  if (CaretLine > lastFullRow) SetCaretLine(CaretLine - 1);
}

void TLinesViewer::ScrollDownAction() {
  // Stops once the last line is on the last row; a caret scrolled off the top moves to the new top
  // line.
  if (TopLine >= LastLine - LinesPerScreen + 1) return;
  ScrollTo(TopLine + 1);
  if (CaretLine < TopLine) SetCaretLine(TopLine);
}

void TLinesViewer::CancelAction() { ClearSelection(CaretPoint(false)); }

// --- Clearing -------------------------------------------------------------------------------

void TLinesViewer::Clear() {
  if (OnBeforeClear) OnBeforeClear(this);
  ClearText();
  if (OnAfterClear) OnAfterClear(this);
}

void TLinesViewer::ClearText() {
  TopLine = 0;
  HorzOffset = 0;
  CaretLine = CaretColumn = CaretX = WantedColumn = 0;
  CaretLineWidth = CaretLineLength = 0;
  CaretSectionStart = CaretFormFeeds = 0;
  CaretPage = 1;
  Anchor = SelStart = SelEnd = WordSelStart = WordSelEnd = TLinePos{};
  SelMode = smNone;
  ClickState = 0;
  // Only the insert and can-paste flags survive; stEmpty is set only when GetTextSize reports 0,
  // and listeners hear of it only on a change.
  const unsigned keep = State & (stInsertOn | stCanPaste);
  const unsigned next = keep | (GetTextSize() == 0 ? stEmpty : 0u);
  if (next != State) {
    State = next;
    StateChanged();
  }
  PageCount = 1;
  SetLastLine(0);
  HorzScrollBar.SetLimit(0);
  VertScrollBar.SetPosition(0);
  HorzScrollBar.SetPosition(0);
  InvalidateAll();
  PlaceCaret();
}

void TLinesViewer::BeginPrint(bool) {}

void TLinesViewer::EndPrint() {}

// --- Painting -------------------------------------------------------------------------------

void TLinesViewer::paintEvent(QPaintEvent* e) {
  Guarded([&] {
    if (State & stPrinting) return;
    QPainter p(viewport());
    const QRect r = e->rect();
    p.fillRect(r, viewport()->palette().brush(QPalette::Base));
    const int first = r.top() / LineHeight;
    const int last = (r.top() + r.height()) / LineHeight;
    p.save();
    PaintLines(p, first * LineHeight, last - first + 1, TopLine + first);
    p.restore();
    if (!drawnCaret_.isEmpty() && caretBlinkOn_ && r.intersects(drawnCaret_)) {
      // Where the engine supports raster operations the caret is XORed over the text, so the glyph
      // under it stays readable; otherwise it is a solid block in the text colour.
      if (p.paintEngine() && p.paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        if (CaretBitmap.isNull())
          p.fillRect(drawnCaret_, Qt::white);
        else
          p.drawPixmap(drawnCaret_.topLeft(), CaretBitmap);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      } else {
        p.fillRect(drawnCaret_, viewport()->palette().color(QPalette::Text));
      }
    }
    // The dotted line shows where the dragged margin will go.
    if ((State & stDragging) && dragX_ >= 0) {
      p.setPen(QPen(viewport()->palette().color(QPalette::Text), 1, Qt::DotLine));
      p.drawLine(dragX_, 0, dragX_, ClientHeight());
    }
  });
}

// --- Mouse ------------------------------------------------------------------------------------

TLinePos TLinesViewer::ClientToText(int X, int Y) const {
  // Returns the pixel x in text space in Column, not a character column, together with the line
  // under y.
  return {X + HorzOffset - LeftMargin, TopLine + Y / LineHeight};
}

void TLinesViewer::RestartClickTimer() { clickTimer_.start(DoubleClickTime); }

// Only the left button acts. A press on a margin starts a margin drag instead of moving the caret.
void TLinesViewer::MouseDown(Qt::MouseButton Button, TShiftState Shift, int X, int Y, bool DoubleClick) {
  if (Button != Qt::LeftButton) return;
  shift_ = Shift;
  leftDown_ = true;
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  if (State & stDragging) return;
  if (AutoScroll) autoScrollTimer_.start(kAutoScrollFirstMs);
  if (CursorState & crsOnMargin) {
    dragX_ = X;
    SetStateFlag(stDragging, true);
    InvalidateAll();
    return;
  }
  const bool extend = (Shift & (ssShift | ssAlt)) != 0;
  // Shift or Alt extend from the current caret when nothing is selected yet.
  if (extend && !HasSelection()) Anchor = CaretPoint((Shift & ssAlt) != 0);
  SetCaretPos(ClientToText(X, Y));
  const TLinePos point = CaretPoint(false);
  const bool inSelection = InSelection(point);

  // Click counting: a double click, a third click inside the selected word,
  // a fourth (a double click) inside the selection.
  const bool thirdClick = !DoubleClick && ClickState == 1 && inSelection;
  if (DoubleClick) {
    ClickState = (ClickState == 2 && inSelection) ? 3 : 1;
    RestartClickTimer();
  } else if (thirdClick) {
    ClickState = 2;
    RestartClickTimer();
  }

  mouseColumn_ = (Shift & ssAlt) && !(Shift & ssShift);
  if (extend) {
    ExtendSelection((Shift & ssShift) ? smExtend : smColumn);
  } else if (thirdClick) {
    // The word stays selected: releasing the button selects the line.
  } else if (DoubleClick && X < LeftMargin - HorzOffset) {
    SelectAll();
  } else if (DoubleClick) {
    TLinePos start, end;
    WordStart(point, start);
    WordEnd(point, end);
    if (DoubleClickMode == dcWordAndSpaces) {
      TLinePos next;
      NextWordStart(end, next);
      end = next;
    }
    WordSelStart = start;
    WordSelEnd = end;
    Anchor = start;
    const TLinePos oldStart = SelStart, oldEnd = SelEnd;
    SetSelection(start, end, smDouble);
    InvalidateRows(std::min(oldStart.Line, start.Line), std::max(oldEnd.Line, end.Line));
    SetCaretPoint(end);
  } else {
    ClearSelection(point);
  }
  // Set for every press that did not start a margin drag, so moves extend the selection until
  // release.
  SetStateFlag(stMouseSelect, true);
}

void TLinesViewer::MouseMove(TShiftState Shift, int X, int Y) {
  shift_ = Shift;
  if (State & stMouseSelect) {
    const TLinePos to = ClientToText(X, Y);
    const std::int64_t line = std::clamp<std::int64_t>(to.Line, 0, LastLine);
    // Moves of less than one character width on the caret's line are ignored, which keeps a
    // jittery pointer from resizing the selection.
    if (!(line == CaretLine && std::llabs(to.Column - CaretX) < CharSpacing)) {
      SetCaretPos(to);
      if (SelMode == smDouble && !mouseColumn_) {
        // By whole words, keeping the double-clicked word selected.
        const TLinePos p = CaretPoint(false);
        TLinePos start = WordSelStart, end = WordSelEnd;
        if (p < WordSelStart) {
          WordStart(p, start);
        } else {
          WordEnd(p, end);
          if (DoubleClickMode == dcWordAndSpaces) {
            TLinePos next;
            NextWordStart(end, next);
            end = next;
          }
        }
        const TLinePos oldStart = SelStart, oldEnd = SelEnd;
        SetSelection(start, end, smDouble);
        if (oldStart != start) InvalidateRows(oldStart.Line, start.Line);
        if (oldEnd != end) InvalidateRows(oldEnd.Line, end.Line);
      } else {
        ExtendSelection(mouseColumn_ ? smColumn : smExtend);
      }
    }
  } else if (State & stDragging) {
    // The nearer margin follows the pointer.
    if (std::abs(X - LeftMargin) < std::abs(X + RightMargin - ClientWidth()))
      SetLeftMargin(ClampToInt(X + HorzOffset));
    else
      SetRightMargin(ClientWidth() - X);
    ScrollToOffset(GetCaretOffset());
    dragX_ = X;
    InvalidateAll();
  }
  // UpdateMouseZone receives the pixel x and the row index, not a text line.
  UpdateMouseZone(X, Y / LineHeight);
}

void TLinesViewer::MouseUp(Qt::MouseButton Button, TShiftState Shift, int, int) {
  if (Button != Qt::LeftButton) return;
  shift_ = Shift;
  leftDown_ = false;
  // Ending a margin drag stops auto scroll and hides the drag line.
  if (State & stDragging) {
    autoScrollTimer_.stop();
    dragX_ = -1;
    SetStateFlag(stDragging, false);
    InvalidateAll();
    return;
  }
  if (ClickState > 1 || (State & stMouseSelect)) {
    // On a third click the selection becomes the caret's whole line; an empty selection after a
    // plain click is cleared.
    if (ClickState == 2 && SelMode == smDouble) {
      // Third click: the whole display line.
      const TLinePos start{0, CaretLine}, end{CaretLineLength, CaretLine};
      Anchor = start;
      SetSelection(start, end, smExtend);
      InvalidateAll();
    } else if (SelStart == SelEnd && !(Shift & (ssShift | ssAlt))) {
      ClearSelection(CaretPoint(false));
    }
    autoScrollTimer_.stop();
    SetStateFlag(stMouseSelect, false);
  } else if (InSelection(CaretPoint(false))) {
    ClearSelection(CaretPoint(false));
  }
}

void TLinesViewer::AutoScrollTimeout() {
  if (!(State & (stMouseSelect | stDragging))) return;
  // Replays the last pointer position through MouseMove, which scrolls by moving the caret. Speed
  // grows with the distance outside: y 90 below the view gives d = 5 and 20 ms; 300 pixels give d
  // = 16, which the floor raises to 10 ms.
  const int x = lastMouse_.x(), y = lastMouse_.y();
  MouseMove(shift_, x, y);
  int d = 1;
  if (x < 0 || y < 0)
    d = std::abs(std::min(x, y)) / 20 + 1;
  else if (x > ClientWidth() || y > ClientHeight())
    d = std::max(x - ClientWidth(), y - ClientHeight()) / 20 + 1;
  // Far outside the view the steps come fast, but never faster than the
  // floor: a zero interval would spin.
  autoScrollTimer_.start(std::max(kAutoScrollMinMs, kAutoScrollFirstMs / d));
}

int TLinesViewer::AutoScrollInterval() const {
  // 0 when no auto scroll is running.
  return autoScrollTimer_.isActive() ? autoScrollTimer_.interval() : 0;
}

void TLinesViewer::mousePressEvent(QMouseEvent* e) {
  Guarded([&] {
    // The last position is kept for AutoScrollTimeout, which has no event of its own.
    lastMouse_ = e->position().toPoint();
    MouseDown(e->button(), ShiftFromModifiers(e->modifiers()), lastMouse_.x(), lastMouse_.y(), false);
  });
}

void TLinesViewer::mouseDoubleClickEvent(QMouseEvent* e) {
  Guarded([&] {
    lastMouse_ = e->position().toPoint();
    MouseDown(e->button(), ShiftFromModifiers(e->modifiers()), lastMouse_.x(), lastMouse_.y(), true);
  });
}

void TLinesViewer::mouseMoveEvent(QMouseEvent* e) {
  Guarded([&] {
    lastMouse_ = e->position().toPoint();
    MouseMove(ShiftFromModifiers(e->modifiers()), lastMouse_.x(), lastMouse_.y());
  });
}

void TLinesViewer::mouseReleaseEvent(QMouseEvent* e) {
  Guarded([&] {
    lastMouse_ = e->position().toPoint();
    MouseUp(e->button(), ShiftFromModifiers(e->modifiers()), lastMouse_.x(), lastMouse_.y());
  });
}

void TLinesViewer::wheelEvent(QWheelEvent* e) {
  Guarded([&] {
    const int delta = e->angleDelta().y();
    // Fine steps (touchpads, high-resolution wheels) add up to whole lines;
    // a turn the other way starts afresh.
    if ((delta > 0 && wheelRest_ < 0) || (delta < 0 && wheelRest_ > 0)) wheelRest_ = 0;
    // Deltas add up until a whole notch; e.g. three touchpad steps of 40 make one line. A positive
    // delta moves the top line up.
    wheelRest_ += delta;
    const int lines = wheelRest_ / kWheelStep;
    wheelRest_ -= lines * kWheelStep;
    if (lines != 0) {
      const std::int64_t top = std::max<std::int64_t>(LastLine - LinesPerScreen + 1, 0);
      ScrollTo(std::clamp<std::int64_t>(TopLine - lines, 0, top));
    }
  });
  // Accepted outside Guarded, so the wheel never reaches the parent.
  e->accept();
}

// --- Busy mode ----------------------------------------------------------------------------------

void TLinesViewer::BeginBusy(std::int64_t Total) {
  // Busy mode does not nest. A positive total reports progress 0 at the start; a cancel set by
  // that first report is not used.
  if (State & stBusy) throw EInternalError("Entering Busy Mode when already busy");
  SetCursorFlag(crsBusy, true);
  ProgressTotal = Total;
  SetStateFlag(stBusy, true);
  if (Total > 0 && OnProgressEvent) {
    bool cancel = false;
    OnProgressEvent(this, 0, Total, cancel);
  }
}

void TLinesViewer::EndBusy() {
  // Completion is reported as total of total before the deferred closes, deletions and quit are
  // flushed.
  if (!(State & stBusy)) throw EInternalError("Exiting Busy State when not busy");
  SetCursorFlag(crsBusy, false);
  SetStateFlag(stBusy, false);
  const std::int64_t total = ProgressTotal;
  ProgressTotal = 0;
  if (total > 0 && OnProgressEvent) {
    bool cancel = false;
    OnProgressEvent(this, total, total, cancel);
  }
  FlushDeferred();
}

void TLinesViewer::AddProgressTotal(std::int64_t Delta) {
  // Ignored outside busy mode.
  if (State & stBusy) ProgressTotal += Delta;
}

bool TLinesViewer::CheckAbort(std::int64_t Done) {
  static int running = 0;  // events are let run by one CheckAbort at a time
  // Nested calls, made by handlers that run inside processEvents, skip pumping but still check and
  // report. The destructor of remove uninstalls the filter and decrements running even if
  // processEvents throws.
  if (running == 0) {
    ++running;
    if (!abortFilter_) abortFilter_ = std::make_unique<AbortFilter>(this);
    qApp->installEventFilter(abortFilter_.get());
    struct Remove {
      QObject* filter;
      ~Remove() {
        qApp->removeEventFilter(filter);
        --running;
      }
    } remove{abortFilter_.get()};
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  bool abort = false;
  // A request is confirmed only when OnAbortRequest answers kAbortConfirmed; with no handler it
  // aborts at once. The flag is reset either way.
  if (abortRequested_) {
    abortRequested_ = false;
    if (OnAbortRequest) {
      int response = 0;
      OnAbortRequest(this, response);
      abort = response == kAbortConfirmed;
    } else {
      abort = true;
    }
  }
  // The progress handler may cancel too; the result is true to go on and false to stop.
  if (!abort && ProgressTotal > 0 && OnProgressEvent) {
    bool cancel = false;
    OnProgressEvent(this, Done, ProgressTotal, cancel);
    abort = cancel;
  }
  // Outside busy mode there is no EndBusy to come, so anything held back is flushed now.
  if (!(State & stBusy)) FlushDeferred();
  return !abort;
}

void TLinesViewer::FlushDeferred() {
  // The held items move into a zero-delay timer on qApp; widgets and objects are held by QPointer,
  // so ones destroyed meanwhile are skipped. The members are cleared after the move so they start
  // empty.
  if (deferredClose_.empty() && deferredDelete_.empty() && !deferredQuit_) return;
  // Run once the operation has returned to the event loop, never under it.
  QTimer::singleShot(0, qApp, [close = std::move(deferredClose_), del = std::move(deferredDelete_),
                               quit = deferredQuit_] {
    for (const QPointer<QWidget>& w : close)
      if (w) w->close();
    for (const QPointer<QObject>& o : del)
      if (o) o->deleteLater();
    if (quit) QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
  });
  deferredClose_.clear();
  deferredDelete_.clear();
  deferredQuit_ = false;
}

void TLinesViewer::EnableUpdates(bool On) {
  // While off, the bar models are inactive and ScrollTo does nothing; switching on repaints the
  // whole view and places the caret again.
  HorzScrollBar.SetActive(On);
  VertScrollBar.SetActive(On);
  paintEnabled_ = On;
  viewport()->setUpdatesEnabled(On);
  if (On) {
    InvalidateAll();
    PlaceCaret();
  }
}
