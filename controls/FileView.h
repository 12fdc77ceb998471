#pragma once

// TLinesViewer: a scrolling control that shows a document as numbered
// display lines of equal height, with a caret, a stream or column
// selection, keyboard actions from a key table, mouse selection with
// auto-scroll, draggable margins and 64-bit scroll positions on the
// window's int scroll bars. It knows its lines only through virtual
// operations; the text viewer binds them to a text store, and printing,
// selection services and the editor build on it.
//
// Painting goes through Qt's backing store (drawn off-screen and shown
// at once). Long operations run on the window thread and call CheckAbort
// between steps, which lets painting and timers run, refuses keys and
// clicks with a beep, and turns Esc into an abort request. No exception
// leaves an event handler: one raised inside is shown as an error message.

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controls/FileViewLayout.h"
#include "controls/KeyManager.h"
#include "controls/textstore/TextBuffTypes.h"
#include "controls/WinScrollBar.h"

class QIODevice;
class QPrinter;
class TAtomicFileWriter;
class TPrintPdf;
class TPrompts;

enum TDoubleClickModes { dcWordOnly, dcWordAndSpaces };
enum TPagingModes { pmMoveToLine, pmCaretConstant };
enum TLineNumberModes { lnFileRelative, lnPageRelative };
enum TBorder_Style { bs_none, bs_thin, bs_thick };
enum TPrintRange { prAllPages, prSelection, prPageNums };

// State flags.
constexpr unsigned stEmpty = 0x0001;        // no text
constexpr unsigned stSelection = 0x0002;    // a non-empty selection
constexpr unsigned stSearchText = 0x0004;   // a search string is set
constexpr unsigned stInsertOn = 0x0008;     // editor: insert mode
constexpr unsigned stMouseSelect = 0x0010;  // selecting with the mouse
constexpr unsigned stDragging = 0x0020;     // dragging a margin (text in the editor)
constexpr unsigned stBusy = 0x0040;         // between BeginBusy and EndBusy
constexpr unsigned stDragMove = 0x0080;     // editor
constexpr unsigned stModified = 0x0100;
constexpr unsigned stCanUndo = 0x0200;
constexpr unsigned stCanRedo = 0x0400;
constexpr unsigned stCanPaste = 0x0800;  // editor
constexpr unsigned stPrinting = 0x2000;
constexpr unsigned stGotoLine = 0x4000;
constexpr unsigned stSearching = 0x8000;

// CursorState flags; the highest one set chooses the mouse pointer.
constexpr unsigned crsNormal = 1u << 0;         // the control's own pointer
constexpr unsigned crsOverSelection = 1u << 1;  // arrow (editor)
constexpr unsigned crsOutsideText = 1u << 2;    // arrow
constexpr unsigned crsOnMargin = 1u << 3;       // split pointer
constexpr unsigned crsDraggingText = 1u << 4;   // drag pointer (editor)
constexpr unsigned crsBusy = 1u << 5;           // hourglass

// Beeps, as the kinds of message beep.
constexpr unsigned kBeepDefault = 0;           // a bookmark that is gone
constexpr unsigned kBeepAsterisk = 0x40;       // the caret at an edge of the text
constexpr unsigned kBeepSimple = 0xFFFFFFFFu;  // input refused while busy

// The answer of OnAbortRequest that confirms an abort.
constexpr int kAbortConfirmed = 6;

// Indexes of the 31 key actions (0-16 the viewer's, 17-30 the editor's).
#define HGSD_LINES_VIEWER_KEYS(X)       \
  X(AltCopyKey, 0, 301)                 \
  X(CancelKey, 1, 27)                   \
  X(CopyKey, 2, 323)                    \
  X(LeftArrowKey, 3, 37)                \
  X(RightArrowKey, 4, 39)               \
  X(WordLeftKey, 5, 293)                \
  X(WordRightkey, 6, 295)               \
  X(LineStartKey, 7, 36)                \
  X(LineEndKey, 8, 35)                  \
  X(LineUpKey, 9, 38)                   \
  X(LineDownKey, 10, 40)                \
  X(PageUpKey, 11, 33)                  \
  X(PageDownKey, 12, 34)                \
  X(TextStartKey, 13, 292)              \
  X(TextEndKey, 14, 291)                \
  X(ScrollUpKey, 15, 294)               \
  X(ScrollDownKey, 16, 296)             \
  X(BackSpaceKey, 17, 8)                \
  X(InsertKey, 18, 45)                  \
  X(NewLineKey, 19, 13)                 \
  X(DeleteLineKey, 20, 345)             \
  X(DeleteKey, 21, 46)                  \
  X(DeleteWordKey, 22, 340)             \
  X(CutKey, 23, 344)                    \
  X(AltCutKey, 24, 558)                 \
  X(PasteKey, 25, 342)                  \
  X(AltPasteKey, 26, 557)               \
  X(DelLineEndKey, 27, 1092)            \
  X(DelLineStartKey, 28, 1107)          \
  X(UndoKey, 29, 2056)                  \
  X(RedoKey, 30, 338)

enum TKeyIndex {
#define HGSD_KEY_INDEX(name, index, code) ki##name = index,
  HGSD_LINES_VIEWER_KEYS(HGSD_KEY_INDEX)
#undef HGSD_KEY_INDEX
  kKeyActionCount = 31,
  kViewerKeyActionCount = 17,
};

// The default key code of each action.
extern const TKeyDefinition kDefaultKeyCodes[kKeyActionCount];

class TLinesViewer;
using TNotifyEvent = std::function<void(TLinesViewer* Sender)>;
using TProgressEvent =
    std::function<void(TLinesViewer* Sender, std::int64_t Done, std::int64_t Total, bool& Cancel)>;
using TAbortEvent = std::function<void(TLinesViewer* Sender, int& Response)>;
using TPrintEvent = std::function<void(TLinesViewer* Sender, std::int64_t PageNum, std::int64_t TotalPages)>;

class TLinesViewer : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TLinesViewer(QWidget* Parent = nullptr);
  ~TLinesViewer() override;

  // The clipboard format of column blocks.
  static constexpr const char* ColumnClipFormat = "VOLPEN_COLUMN_TEXT";
  // The MIME type that carries a column block's bytes on the clipboard.
  static constexpr const char* ColumnClipMimeType = "application/x-volpen-column-text";

  // --- Scroll state -------------------------------------------------------
  TWinScrollBar HorzScrollBar{0};  // pixels
  TWinScrollBar VertScrollBar{1};  // display lines
  std::int64_t TopLine = 0;        // display line on the first row
  std::int64_t HorzOffset = 0;     // pixels scrolled to the left
  std::int64_t LastLine = 0;       // index of the last display line (SetLastLine)
  int LinesPerScreen = 1;          // rows that fit, the last maybe cut
  int LineHeight = 1;              // pixels of a row (1 until a font is set)
  int CharSpacing = 1;             // the font's average character width

  // --- Caret ---------------------------------------------------------------
  std::int64_t CaretLine = 0;
  std::int64_t CaretColumn = 0;
  std::int64_t CaretX = 0;             // pixels from the text's left edge
  std::int64_t WantedColumn = 0;       // kept for vertical moves (WPMode)
  std::int64_t CaretLineWidth = 0;     // pixels of the caret line's text
  std::int64_t CaretLineLength = 0;    // characters of the caret line
  std::int64_t CaretSectionStart = 0;  // first line after the last form-feed line before the caret
  std::int64_t CaretFormFeeds = 0;     // form-feed lines up to the caret's section
  std::int64_t CaretPage = 1;
  QPixmap CaretBitmap;  // the caret's shape; null = a solid bar

  // --- Selection -------------------------------------------------------------
  TLinePos Anchor;
  TLinePos SelStart, SelEnd;  // SelStart <= SelEnd
  TSelModes SelMode = smNone;
  TLinePos WordSelStart, WordSelEnd;  // the double-clicked word
  // 0; 1 after a double click; 2 after a third click in the selection;
  // 3 after a fourth. Back to 0 when DoubleClickTime passes without a click.
  int ClickState = 0;

  // --- Search ----------------------------------------------------------------
  std::string SearchString;
  unsigned FindOptions = 0;

  // --- Keys ------------------------------------------------------------------
  TKeyManager KeyTable;
  std::vector<TKeyDefinition> KeyCodes;  // key of each action by index; 0 = none
  bool KeyHandled = false;               // the last key press ran a table action
  TKeyDefinition QuickKey() const { return KeyTable.QuickKey; }
  void SetQuickKey(TKeyDefinition Key) { KeyTable.SetQuickKey(Key); }
  TKeyDefinition GetKeyDefinition(int Index) const;
  // Gives action Index the key: the action's old key is freed, an action
  // that had the same key loses it, and the handler of GetKeyAction(Index)
  // is entered for Key (0 = the action has no key).
  void SetKeyDefinition(int Index, TKeyDefinition Key);
#define HGSD_KEY_PROPERTY(name, index, code)                      \
  TKeyDefinition name() const { return GetKeyDefinition(index); } \
  void Set##name(TKeyDefinition Key) { SetKeyDefinition(index, Key); }
  HGSD_LINES_VIEWER_KEYS(HGSD_KEY_PROPERTY)
#undef HGSD_KEY_PROPERTY

  // --- State -----------------------------------------------------------------
  unsigned State = stEmpty;
  unsigned CursorState = crsNormal;
  // Changes State flags; OnStateChange fires (while focused).
  void SetStateFlag(unsigned Flags, bool On);
  // Changes CursorState flags and sets the mouse pointer from the highest.
  void SetCursorFlag(unsigned Flags, bool On);
  Qt::CursorShape Cursor = Qt::IBeamCursor;  // the control's own pointer

  // --- Published options -------------------------------------------------------
  int LeftMargin = 0;   // pixels left of the text
  int RightMargin = 0;  // pixels right of the wrap width
  bool DragMargin = true;
  bool WPMode = false;  // the caret never stands right of a line's end
  bool WantTabs = true;
  bool BeepOn = true;
  bool AutoScroll = false;  // scroll while the mouse selects outside the view
  TDoubleClickModes DoubleClickMode = dcWordOnly;
  TPagingModes PagingMode = pmMoveToLine;
  TLineNumberModes LineNumberMode = lnFileRelative;
  TBorder_Style Border_Style = bs_none;
  // Clamped to 0 .. ClientWidth - 2.
  void SetLeftMargin(int Value);
  // Clamped to 1 .. ClientWidth - 1.
  void SetRightMargin(int Value);
  void SetLineNumberMode(TLineNumberModes Value);
  void SetBorderStyle(TBorder_Style Value);

  std::int64_t PageCount = 1;
  std::int64_t LinesPerPage = 66;  // lines of a printed page; printing sets the printer's
  std::int64_t ProgressTotal = 0;
  int DoubleClickTime = 500;  // ms, from the desktop's settings

  // --- Events ------------------------------------------------------------------
  TNotifyEvent OnAfterClear, OnBeforeClear, OnStateChange, OnCaretMoved, OnEnter, OnExit, OnChange;
  TProgressEvent OnProgressEvent;
  TAbortEvent OnAbortRequest;
  TPrintEvent OnPagePrint;

  // Beeps (kBeep... kinds); by default the desktop's beep. Callers check
  // BeepOn first.
  std::function<void(unsigned Kind)> BeepHook;
  void Beep(unsigned Kind);
  // Where errors of event handlers are shown; nullptr = message boxes.
  void SetPrompts(TPrompts* Prompts) { prompts_ = Prompts; }
  // Where questions and messages go: the prompts set, else message boxes.
  TPrompts& Prompts() const;

  // --- Operations ----------------------------------------------------------------
  int ClientWidth() const;
  int ClientHeight() const;
  // OnBeforeClear, ClearText, OnAfterClear.
  void Clear();
  void SelectAll();
  // The caret's line number as shown: without form-feed lines, or within
  // its printed page (LineNumberMode); from 0.
  std::int64_t GetCaretLine() const;
  // Whether the caret stands on a page-break row (a form feed's own row,
  // the last row before its section): typing there starts a new line
  // before the break, on the page before it.
  bool CaretOnPageBreakRow() const { return CaretSectionStart == CaretLine + 1; }
  void SetCaretPos(TLinePos Point);  // Point = {X pixels, Line}
  void SetCaretLine(std::int64_t Line);
  void SetCaretColumn(std::int64_t Column);
  // Caret to a character position {Column, Line}.
  void SetCaretPoint(TLinePos P);
  void ClearSelection(TLinePos At);
  void ScrollTo(std::int64_t Line);
  void HScrollTo(std::int64_t X);
  void ShowCaretLine();
  void InvalidateAll();
  void InvalidateRows(std::int64_t FromLine, std::int64_t ToLine);
  void SetLineHeight(int Height);
  // LastLine and the vertical bar's Limit.
  void SetLastLine(std::int64_t Line);
  void SetCaretBitmap(const QPixmap& Bitmap);

  // Long operations: BeginBusy(Total) ... CheckAbort(Done) ... EndBusy.
  // Busy mode does not nest (EInternalError).
  void BeginBusy(std::int64_t Total);
  void EndBusy();
  void AddProgressTotal(std::int64_t Delta);
  // Runs waiting events; True = go on, False = the user aborted (Esc or
  // a request to quit, confirmed by OnAbortRequest when set, or Cancel of
  // OnProgressEvent). While it runs, a close or deletion of this control or
  // a window holding it waits until the operation has ended.
  bool CheckAbort(std::int64_t Done);
  // Off: painting and scroll-bar updates stop; on: they resume, with a
  // repaint.
  void EnableUpdates(bool On);
  bool PaintEnabled() const { return paintEnabled_; }

  // The interval of the running auto-scroll timer in ms; 0 when stopped.
  int AutoScrollInterval() const;

  // --- Operations of the text (overridden by the text viewer) ---------------------
  // Raises EInternalError: an action index without a handler.
  virtual void UndefinedKey();
  // Stores the caret line and its metrics as measured by the caller.
  virtual void MoveCaretTo(std::int64_t LineLength, std::int64_t LineWidth, std::int64_t Line);
  virtual void BeginPrint(bool WrapToPrinter);
  virtual void EndPrint();
  // Pixel x of a column of the caret line.
  virtual std::int64_t ColumnToX(std::int64_t Column) = 0;
  // The selected bytes into Block (sized by the caller to GetSelSize + 1).
  virtual void CopySelToMem(std::string& Block) = 0;
  // The column block's lines, each with CR LF; returns the bytes written.
  virtual std::int64_t CopyColSelToMem(std::string& Block) = 0;
  virtual void SaveToStream(QIODevice& Stream) = 0;
  virtual void DoCaretMoved();
  virtual void NextWordStart(TLinePos P, TLinePos& Q) = 0;
  virtual void WordStart(TLinePos P, TLinePos& Q) = 0;
  virtual void WordEnd(TLinePos P, TLinePos& Q) = 0;
  virtual std::int64_t GetSelSize() = 0;
  virtual std::int64_t GetTextSize() = 0;
  // Caret to Offset, the view scrolled so that the caret keeps its row.
  virtual void ScrollToOffset(std::int64_t Offset) = 0;
  // Width and length of display line Line, the first line of its section
  // (after the last form-feed line), the form-feed lines before that and
  // its page.
  virtual void GetLineInfo(std::int64_t& Width, std::int64_t& Length, std::int64_t& SectionStart,
                           std::int64_t& FormFeeds, std::int64_t& Page, std::int64_t Line) = 0;
  virtual std::int64_t GetPageStart(std::int64_t Page) = 0;
  virtual std::int64_t GetPageOfLine(std::int64_t Line) = 0;
  virtual void BrushChanged();
  virtual void FontChanged();
  virtual void HScrolled();
  virtual void VScrolled();
  // The handler of action Index (UndefinedKey for indexes without one).
  virtual TKeyHandler GetKeyAction(int Index);
  // Draws Count rows from y = Y, the first showing display line FirstLine,
  // with their selection. The rows' background is already filled.
  virtual void PaintLines(QPainter& Canvas, int Y, int Count, std::int64_t FirstLine) = 0;
  virtual void PrintLine(QPainter& Canvas, int X, int Y, bool& NextIsPageBreak, TPrintRange Range,
                         std::int64_t Line) = 0;
  virtual void ClearText();
  virtual std::int64_t GetCaretOffset() = 0;
  virtual void SetSelection(TLinePos Start, TLinePos End, TSelModes Mode);
  virtual bool SearchText(const std::string& S, unsigned Options) = 0;
  // Snaps X (pixels in the caret line) to a character boundary and gives
  // its column; right of the line's end X stays and Column is the length.
  virtual void ColumnFromPoint(std::int64_t& X, std::int64_t& Column) = 0;
  virtual void HeightChanged();
  virtual void Resized();
  // Sets CursorState for the mouse at client x X on row Row.
  virtual void UpdateMouseZone(int X, int Row) = 0;
  virtual int AddBookmark() = 0;
  virtual void CopyToClipboard() = 0;
  virtual void FreeBookmark(int Handle) = 0;
  virtual void GetWordAtCaret(std::string& S) = 0;
  virtual void GetSelText(std::string& S) = 0;
  virtual void GetLineText(std::int64_t Count, std::string& S, std::int64_t Column, std::int64_t Line) = 0;
  virtual void GotoBookmark(int Handle) = 0;
  virtual std::int64_t PositionToOffset(TLinePos Pos) = 0;
  virtual void StateChanged();
  virtual void DoEnter();
  virtual void DoExit();
  virtual void ZoomChanged() {}

  // Mouse handling in client (viewport) pixels; the editor extends it.
  virtual void MouseDown(Qt::MouseButton Button, TShiftState Shift, int X, int Y, bool DoubleClick);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(Qt::MouseButton Button, TShiftState Shift, int X, int Y);
  // A key press: KeyDown runs the key table; characters of presses the
  // table did not handle go to KeyPress (typing in the editor).
  virtual void KeyDown(int VirtualKey, TShiftState Shift);
  virtual void KeyPress(const QString& Text);

  // The modifiers held during the event being handled.
  TShiftState ShiftState() const { return shift_; }
  // True once the window has been shown (its size and font are known).
  bool WindowCreated() const { return windowCreated_; }

 protected:
  // Caret actions of the key table.
  void LeftArrowAction();
  void RightArrowAction();
  void WordLeftAction();
  void WordRightAction();
  void LineStartAction();
  void LineEndAction();
  void LineUpAction();
  void LineDownAction();
  void PageUpAction();
  void PageDownAction();
  void TextStartAction();
  void TextEndAction();
  void ScrollUpAction();
  void ScrollDownAction();
  void CancelAction();

  // Runs a caret move with the selection rule of the keys: an absent
  // selection is anchored at the caret first; afterwards Shift extends it,
  // Alt makes a column block, neither clears it at the caret.
  void CaretAction(const std::function<void()>& Move);
  // The selection from Anchor to the caret in Mode, repainting what changed.
  void ExtendSelection(TSelModes Mode);
  // The caret as a selection end; in column mode a caret right of its
  // line's end counts the blank columns it stands in.
  TLinePos CaretPoint(bool ColumnMode) const;
  bool HasSelection() const { return (State & stSelection) != 0; }
  bool InSelection(TLinePos P) const;
  // True when the last row is cut by no more than a quarter of a row.
  bool LastRowNearlyComplete() const;
  // Keeps the caret in the horizontal view.
  void FollowCaretX();
  // Moves the drawn caret to the caret's place.
  void PlaceCaret();
  // The caret was placed (it may have moved).
  virtual void CaretPlaced() {}
  // Text position of a client point: {x in text pixels, line}.
  TLinePos ClientToText(int X, int Y) const;

  // Runs f; an exception is shown to the user instead of leaving the event
  // handler.
  template <class F>
  void Guarded(F&& f) noexcept {
    try {
      f();
    } catch (const std::exception& e) {
      HandleError(e);
    } catch (...) {
      ReportError("Unknown error");
    }
  }
  // An exception caught in an event handler; by default shown to the user.
  virtual void HandleError(const std::exception& Error) noexcept { ReportError(Error.what()); }
  void ReportError(const std::string& Message) noexcept;

  // Qt events.
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  class AbortFilter;
  friend class AbortFilter;

  void CreateWnd();
  void MeasureFont();
  void ConnectBar(TWinScrollBar& Bar, int Kind);
  void BarAction(TWinScrollBar& Bar, int Kind, int Action);
  void BarChanged(TWinScrollBar& Bar, int Kind);
  void AutoScrollTimeout();
  void RestartClickTimer();
  QRect CaretRect() const;
  void FlushDeferred();

  bool windowCreated_ = false;
  bool paintEnabled_ = true;
  bool caretCreated_ = false;  // while focused
  bool caretBlinkOn_ = true;
  QRect drawnCaret_;  // where the caret is drawn (empty when not)
  TShiftState shift_ = 0;
  int wheelRest_ = 0;     // wheel delta not yet turned into lines
  int dragX_ = -1;        // x of the dotted line while a margin is dragged
  QPoint lastMouse_;      // last mouse position seen (client pixels)
  bool mouseColumn_ = false;  // the mouse selection makes a column block
  bool leftDown_ = false;     // the left button is held
  int resizeDepth_ = 0;
  QTimer autoScrollTimer_;
  QTimer clickTimer_;
  QTimer caretTimer_;
  TPrompts* prompts_ = nullptr;

  // CheckAbort's state.
  bool abortRequested_ = false;
  std::unique_ptr<AbortFilter> abortFilter_;
  std::vector<QPointer<QWidget>> deferredClose_;
  std::vector<QPointer<QObject>> deferredDelete_;
  bool deferredQuit_ = false;
};

// --- The text viewer ----------------------------------------------------------------

enum TWrapModes { opNone, opWrapScreenWidth, opAbsoluteWrap, opPrinter };
enum TPageBreakDisplayModes { pbNever, pbAlways, pbWYSIWYG };

// A store of another kind where a stream store is needed.
class EInvalidCast : public std::runtime_error {
 public:
  EInvalidCast() : std::runtime_error("Invalid class typecast") {}
};

class TQtTextCanvas;

// TTextViewer: the line viewer over a text store. A byte stream of any
// length shows as numbered display lines and pages at once; the layout
// runs a slice at a time while the window is idle and corrects the
// estimated line numbers of far jumps (see FileViewLayout.h). Display lines
// wrap at nothing, the window's width, a number of average characters, or
// the printer's page width.
class TTextViewer : public TLinesViewer {
  Q_OBJECT
  class TViewLink;
  std::unique_ptr<TViewLink> link_;  // before Layout, which uses it

 public:
  explicit TTextViewer(QWidget* Parent = nullptr);
  ~TTextViewer() override;

  // The line cursor and the layout.
  TTextLayout Layout;

  // --- The store ---------------------------------------------------------------
  TLinesBuffer* Buffer() const { return buffer_.get(); }
  // Takes the store (the previous one is freed) and shows its text.
  virtual void SetLinesBuffer(std::unique_ptr<TLinesBuffer> Buffer);
  // Shows the text of Stream, read in place as it is needed (a file is
  // never copied; a file deleted after this stays readable through its open
  // descriptor). EInvalidCast when the store is not a stream store.
  void LoadFromStream(std::unique_ptr<TStream> Stream);
  // The first BufferSize - 1 bytes of the text at most, zero-terminated;
  // the number of bytes copied.
  std::int64_t GetText(char* Buffer, std::int64_t BufferSize);
  std::int64_t GetTextLength() { return GetTextSize(); }

  // --- Options -------------------------------------------------------------------
  TWrapModes WrapMode() const { return wrapMode_; }
  void SetWrapMode(TWrapModes Mode);
  // The wrap column of opAbsoluteWrap, in average character widths.
  int MaxLineLength() const { return maxLineLength_; }
  void SetMaxLineLength(int Value);
  bool ShowLineBreaks() const { return showLineBreaks_; }
  void SetShowLineBreaks(bool On);
  TPageBreakDisplayModes ShowPageBreaks() const { return showPageBreaks_; }
  void SetShowPageBreaks(TPageBreakDisplayModes Mode);
  Qt::PenStyle HardPageBreakStyle = Qt::SolidLine;
  Qt::PenStyle SoftPageBreakStyle = Qt::DotLine;
  // Lays the text out while the window has the focus and the event loop is
  // idle.
  bool AutoIdle() const { return autoIdle_; }
  void SetAutoIdle(bool On);
  bool OEMConvert() const { return buffer_->OEMConvert; }
  void SetOEMConvert(bool On) { buffer_->OEMConvert = On; }
  QFont PageBreakFont;
  TNotifyEvent OnWrapModeChange;

  // --- Layout ------------------------------------------------------------------
  // One slice of the layout (about 5 ms); true when it is finished (line
  // and page counts exact). Callers that need the whole layout call it
  // until it says so.
  bool AppIdle();
  // One layout step; true when finished.
  bool PaginateStep();
  void RestartLayout(std::int64_t FromPos) { Layout.RestartLayout(FromPos); }
  bool Estimated() const { return Layout.Estimated; }
  bool LayoutComplete() const { return Layout.LayoutComplete; }
  // The wrap width of the mode, then the layout from the start.
  void ApplyWrapWidth();
  void GotoLineCursor(std::int64_t Line, bool MayEstimate) { Layout.GotoLineCursor(Line, MayEstimate); }
  void SeekOffset(std::int64_t Offset) { Layout.SeekOffset(Offset); }
  TLinePos OffsetToPos(std::int64_t Offset) { return Layout.OffsetToPos(Offset); }
  // The caret to Offset; UpdateNow repaints at once.
  void SetCaretOffset(std::int64_t Offset, bool UpdateNow = false);
  // Width and length of display line Line.
  void GetLineMetrics(std::int64_t Line, std::int64_t& Width, std::int64_t& Length);
  // The offset of a point {x pixels, line}; right of the line's text, the
  // line's end and the spaces (whole space widths) up to x.
  std::int64_t PointToOffset(TLinePos Point, std::int64_t& ExtraSpaces);
  // The column at which typed text lands: the caret's column, or right of
  // its line's end the line's length and the blanks typing adds first.
  std::int64_t CaretTextColumn();
  // The width of the blanks that fill the room right of a line's end.
  std::int64_t BlankWidth();
  // The cursor to the last line.
  void GotoEnd() { Layout.GotoEnd(); }

  // --- Operations of the line viewer ------------------------------------------------
  void MoveCaretTo(std::int64_t LineLength, std::int64_t LineWidth, std::int64_t Line) override;
  std::int64_t ColumnToX(std::int64_t Column) override;
  void ColumnFromPoint(std::int64_t& X, std::int64_t& Column) override;
  void GetLineInfo(std::int64_t& Width, std::int64_t& Length, std::int64_t& SectionStart, std::int64_t& FormFeeds,
                   std::int64_t& Page, std::int64_t Line) override;
  std::int64_t PositionToOffset(TLinePos Pos) override;
  std::int64_t GetCaretOffset() override;
  std::int64_t GetTextSize() override { return buffer_ ? buffer_->TextSize() : 0; }
  void ScrollToOffset(std::int64_t Offset) override;
  std::int64_t GetPageStart(std::int64_t Page) override;
  std::int64_t GetPageOfLine(std::int64_t Line) override;
  void PaintLines(QPainter& Canvas, int Y, int Count, std::int64_t FirstLine) override;
  void ClearText() override;
  void FontChanged() override;
  void Resized() override;
  void DoEnter() override;
  void DoExit() override;
  void UpdateMouseZone(int X, int Row) override;
  void SetSelection(TLinePos Start, TLinePos End, TSelModes Mode) override;
  // Word bounds: word bytes are 0-9, A-Z, a-z, underscore and the letters
  // of Windows-1252 (192-255 but 215 and 247).
  void WordStart(TLinePos P, TLinePos& Q) override;
  void WordEnd(TLinePos P, TLinePos& Q) override;
  void NextWordStart(TLinePos P, TLinePos& Q) override;

  // The selection as bytes and pages, and a column block's edges (pixels
  // from the line start; 0 outside column mode).
  std::int64_t BlockLeftX = 0, BlockRightX = 0;
  std::int64_t SelStartOffset() const { return Layout.SelStartOffset; }
  std::int64_t SelEndOffset() const { return Layout.SelEndOffset; }
  std::int64_t SelStartPage() const { return Layout.SelStartPage; }
  std::int64_t SelEndPage() const { return Layout.SelEndPage; }

  // --- Selection, clipboard and words (FileViewSelect.cpp) ----------------------------
  // A stream selection's byte count; for a column block the bytes that
  // CopyColSelToMem gives (each line's bytes between the block's edges and
  // CR LF).
  std::int64_t GetSelSize() override;
  // The selected bytes into Block.
  void CopySelToMem(std::string& Block) override;
  // The column block's lines into Block, each the bytes between the block's
  // edges followed by CR LF; the bytes written. EInternalError outside
  // column mode.
  std::int64_t CopyColSelToMem(std::string& Block) override;
  // The selection on the clipboard: text/plain (the bytes read as
  // Windows-1252); a column block also as its bytes under ColumnClipMimeType.
  // EUserError for a selection larger than ClipboardLimit.
  void CopyToClipboard() override;
  std::int64_t ClipboardLimit = std::int64_t{64} << 20;
  // Empty without a selection; a column block's lines end with CR LF.
  void GetSelText(std::string& S) override;
  // Count bytes from Column (cut to the line's length) of display line Line.
  void GetLineText(std::int64_t Count, std::string& S, std::int64_t Column, std::int64_t Line) override;
  // The word at the caret (255 bytes at most); without one the search
  // string.
  void GetWordAtCaret(std::string& S) override;
  // Bookmarks at the caret's offset; GotoBookmark beeps for a freed handle.
  int AddBookmark() override;
  void FreeBookmark(int Handle) override;
  void GotoBookmark(int Handle) override;
  // The caret to text line Line (from 1, form-feed lines not counted).
  void GotoLine(std::int64_t Line);

  // --- Search (FileViewSearch.cpp) ----------------------------------------------------
  // Takes Text (refused with EUserError when it holds a character outside
  // Windows-1252) with its ^ escapes as the search string and starts
  // FindNext.
  bool FindText(QWidget* Dialog, const QString& Text, unsigned Options);
  // Starts a search for the search string from the selection or the caret;
  // it runs a slice at a time from the event loop and ends in
  // SearchFinished. False (a beep) while a search runs, or when there is
  // nothing to search for. Dialog, when visible, is moved off a found match.
  virtual bool FindNext(QWidget* Dialog);
  // Searches at once (events run between slices); true when found, with
  // the match selected.
  bool SearchText(const std::string& S, unsigned Options) override;
  // Ends a running search as not found.
  void AbortSearch();
  // Esc or Cancel during a search: asks OnAbortRequest (when set) and ends
  // the search when it confirms; true when it ended.
  bool CancelSearch();
  // Esc ends a running search.
  void KeyDown(int VirtualKey, TShiftState Shift) override;
  // The text of a search string: ^nnn a byte code (0-255, up to three
  // digits), ^L form feed, ^P CR LF, ^T tab, ^^ a caret; EUserError for
  // anything else after a caret.
  static std::string DecodeSearchText(std::string_view Text);
  // Bytes a search slice covers before the event loop runs again.
  std::int64_t SearchSliceBytes = std::int64_t{64} << 20;

  // --- Saving (FileViewSave.cpp) ---------------------------------------------------------
  enum TSaveMode { smParagraph, smLineBreaks, smPrompt };
  using TSavePromptEvent = std::function<void(TTextViewer* Sender, TSaveMode& Mode)>;
  TSaveMode SaveMode = smPrompt;
  TSavePromptEvent OnSaveModePrompt;
  bool SaveInPlace = false;
  // Writes the text to FileName, replacing it whole: smParagraph the bytes
  // as they are, smLineBreaks the display lines each ended by CR LF. A
  // failure or an abort raises ESaveFailed (or the source's error) and
  // leaves FileName as it was.
  virtual void SaveToFile(const std::string& FileName);
  // The selection's bytes to FileName; EUserError "no text selected".
  void SaveSelToFile(const std::string& FileName);
  void SaveToStream(QIODevice& Stream) override;

  // --- Printing (FileViewPrint.cpp) -------------------------------------------------------
  // The printer used for printing and for the printer layout (not owned);
  // nullptr: none (66 lines a page, no margins).
  void SetPrinter(QPrinter* Printer);
  QPrinter* Printer() const { return printer_; }
  // A printer that makes a PDF file gets the file written here, each run
  // of text one operator, when that shows what the printer's own engine
  // would (a fixed-pitch face, every byte with its glyph, a header in
  // Windows-1252); false: always through the printer's own engine.
  bool PrintPdfDirect = true;
  // Metrics in inches: 1 left, 2 right, 3 top, 4 bottom margin, 5 header
  // position from the top, 6 page number position from the bottom.
  float GetPrinterMetric(int Index) const;
  void SetPrinterMetric(int Index, float Value);
  void UpdatePrintLayout();
  // The printer changed: its layout, the wrap width and a repaint.
  void PrinterChanged();
  // True when printing (not wrapped to the printer) would cut lines at the
  // page's right edge: the widest line, in the printer's pixels, is wider
  // than the page between its margins. The text is laid out to its end
  // first.
  bool LinesWiderThanPage();
  TPrintLayout PrintLayout;
  int PrintLineHeight() const { return PrintLayout.LineHeight; }
  // Prints all pages, the selection or pages FromPage..ToPage; Header
  // centred at the top of each page, "Page N" at the bottom with
  // PageNumbers (N counts this job's pages from 1). EPrinterError without a
  // printer.
  void Print(const QString& Header, const QString& Title, std::int64_t ToPage, std::int64_t FromPage,
             TPrintRange Range, bool WrapToPrinter, bool PageNumbers);
  void BeginPrint(bool WrapToPrinter) override;
  void EndPrint() override;
  void PrintLine(QPainter& Canvas, int X, int Y, bool& NextIsPageBreak, TPrintRange Range,
                 std::int64_t Line) override;
  void MouseUp(Qt::MouseButton Button, TShiftState Shift, int X, int Y) override;

 signals:
  // A search started by FindNext ended: found (the match is selected) or
  // not (also when aborted).
  void SearchFinished(bool Found);

 protected:
  // Pixel x of Column in the cursor's line (columns past its end count a
  // CharSpacing each).
  std::int64_t XOfColumn(std::int64_t Column);
  // The text's source failed (changed or gone): said once; the view stops
  // reading it.
  virtual void SourceFailed(const std::string& Message);
  bool SourceFailed() const { return sourceFailed_; }
  // The text changed as a whole: the view reads it again and lays it out
  // from the start, the caret at Caret (or the text's end).
  void ResetText(std::int64_t Caret = 0);
  // A failing source is reported once.
  void HandleError(const std::exception& Error) noexcept override;
  void changeEvent(QEvent* e) override;
  // A caret move is reported (OnCaretMoved) when the event loop next runs.
  void CaretPlaced() override;

 private:
  void KickIdle();
  void IdleTick();
  // OnCaretMoved when the caret's line or column changed since last said.
  void ReportCaret();
  void EstimateLastLine();
  void DrawRowText(int Y, std::int64_t X0);
  void DrawPageBreakRow(QPainter& Canvas, int Y, const QColor& Color);
  void SyncBarsLater();
  struct TKeptSelection;
  TKeptSelection KeepSelection();
  void RestoreSelection(const TKeptSelection& Kept);

  // Search: one slice from Run.Pos; true when the search has ended.
  struct TSearchRun {
    std::string Pattern;
    unsigned Options = 0;
    std::int64_t Pos = 0;
    bool Found = false;
  };
  bool SearchSlice(TSearchRun& Run);
  void SearchTick();
  void SearchFound(std::int64_t At, std::int64_t Length);
  void EndSearch(bool Found);
  std::int64_t SearchStart(unsigned Options);
  // Saving: the whole text (by mode) or the selection into Write, with
  // CheckAbort between steps; false when aborted.
  bool WriteText(TSaveMode Mode, const std::function<void(std::string_view)>& Write,
                 std::vector<std::pair<std::int64_t*, std::int64_t>>* Moved);
  bool WriteBytes(std::int64_t From, std::int64_t To, const std::function<void(std::string_view)>& Write);
  // The bytes From..To into a replacing file, unchanged stretches of the
  // loaded file copied by the kernel; false when aborted.
  bool CopyBytes(TAtomicFileWriter& Out, std::int64_t From, std::int64_t To);
  // Fill writes into Out, directly or through Write; false when aborted.
  using TSaveFill =
      std::function<bool(TAtomicFileWriter& Out, const std::function<void(std::string_view)>& Write)>;
  void SaveThrough(const std::string& FileName, std::int64_t Total, const TSaveFill& Fill);
  // The column block's lines: each line's bytes between the edges.
  void ForEachBlockLine(const std::function<bool(std::int64_t From, std::int64_t To)>& Line);
  void PrintPages(const QString& Header, TPrintRange Range, std::int64_t FromPage, std::int64_t ToPage,
                  bool PageNumbers);
  void FourthClick();
  // The wrap width of opPrinter (printer pixels); 0 without a printer.
  std::int64_t PrinterWrapWidth();
  // For a printer that makes a PDF file, the document written here when it
  // shows what the printer's painter would draw; nullptr otherwise.
  std::unique_ptr<TPrintPdf> OpenPrintPdf();
  // Draws line Line of the print at (X, Y) through the canvas, at most
  // Room bytes of it.
  void DrawPrintedLine(int X, int Y, bool& NextIsPageBreak, TPrintRange Range, std::int64_t Line,
                       std::int64_t Room);
  // The most bytes of a printed line from X that can show on the page.
  std::int64_t PrintRoom(int X);

  std::unique_ptr<TQtTextCanvas> canvas_;
  std::unique_ptr<TLinesBuffer> buffer_;
  QPrinter* printer_ = nullptr;
  std::array<float, 6> printerMetrics_{0.5f, 0.5f, 0.75f, 1.0f, 0.25f, 0.25f};
  std::unique_ptr<QPainter> printPainter_;
  std::unique_ptr<TPrintPdf> printPdf_;
  QString printHeader_;
  bool printing_ = false;
  bool printPdfWritten_ = true;
  TWrapModes printWrapMode_ = opNone;
  std::int64_t printCaret_ = 0;
  QTimer searchTimer_;
  TSearchRun search_;
  std::int64_t searchFirst_ = 0;
  QPointer<QWidget> searchDialog_;
  TWrapModes wrapMode_ = opWrapScreenWidth;
  int maxLineLength_ = 0;
  bool showLineBreaks_ = false;
  TPageBreakDisplayModes showPageBreaks_ = pbAlways;
  bool autoIdle_ = false;
  bool entered_ = false;
  bool painting_ = false;
  bool barsPending_ = false;
  bool sourceFailed_ = false;
  std::int64_t appliedWrapWidth_ = -1;
  TLinePos idleCaret_{-1, -1};
  QTimer idleTimer_;
  QTimer caretReport_;
};
