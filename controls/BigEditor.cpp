// TBigEditor: typing, the delete actions, paste, undo and redo, and how a
// change is brought back into the line bookkeeping.

#include "controls/BigEditor.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cstring>

#include "platform/CodePages.h"

namespace {

// A change whose physical line runs on further than this is not counted:
// the layout finds its lines as it passes.
constexpr std::int64_t kCountLimit = std::int64_t{4} << 20;

// Display lines a change looks back for the start of its text line.
constexpr int kAnchorLines = 256;

constexpr int kWindows1252 = 1252;

bool IsWordByte(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 192 && c <= 255 && c != 215 && c != 247);
}

}  // namespace

TBigEditor::TBigEditor(QWidget* Parent) : TTextViewer(Parent) {
  // The viewer's constructor entered its own handlers; the editor's take
  // their place, and the editing keys get their defaults.
  for (int i = 0; i < kKeyActionCount; ++i)
    SetKeyDefinition(i, i < kViewerKeyActionCount ? GetKeyDefinition(i) : kDefaultKeyCodes[i]);
  SetInsertOn(true);
  SelectAfterPaste = true;
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ClipboardChanged(); });
  ClipboardChanged();
}

TBigEditor::~TBigEditor() {
  if (auto* store = dynamic_cast<TEditStream*>(Buffer())) {
    store->OnSaveUndo = nullptr;
    store->OnUndo = nullptr;
    store->OnBeforeUndo = nullptr;
    store->OnAfterUndo = nullptr;
    store->OnWriteProtect = nullptr;
    store->OnModified = nullptr;
    store->SetOnUndoChange(nullptr);
  }
}

QString TBigEditor::ColumnClipMime() { return QString::fromLatin1(ColumnClipMimeType); }

// --- Properties and the store ----------------------------------------------------------

TEditStream& TBigEditor::EditStream() const {
  auto* store = dynamic_cast<TEditStream*>(Buffer());
  if (!store) throw EInvalidCast();
  return *store;
}

bool TBigEditor::ReadOnly() const {
  auto* store = dynamic_cast<TEditStream*>(Buffer());
  return store && store->ReadOnly;
}

void TBigEditor::SetReadOnly(bool On) { EditStream().ReadOnly = On; }

std::int64_t TBigEditor::MaxTextSize() const { return Buffer()->MaxTextSize(); }

void TBigEditor::SetMaxTextSize(std::int64_t Value) { Buffer()->SetMaxTextSize(Value); }

int TBigEditor::MaxUndoLevels() const { return EditStream().MaxUndoLevels(); }

void TBigEditor::SetMaxUndoLevels(int Value) { EditStream().SetMaxUndoLevels(Value); }

void TBigEditor::SetModified(bool Value) { EditStream().SetModified(Value); }

void TBigEditor::SetLinesBuffer(std::unique_ptr<TLinesBuffer> Buffer) {
  if (Buffer && !dynamic_cast<TEditStream*>(Buffer.get())) throw EInvalidCast();
  TTextViewer::SetLinesBuffer(std::move(Buffer));
  if (dynamic_cast<TEditStream*>(this->Buffer())) HookStore();
}

void TBigEditor::HookStore() {
  TEditStream& store = EditStream();
  store.OnSaveUndo = [this](std::int64_t& CaretPos, std::int64_t& SelStartPos, std::int64_t& SelEndPos,
                            TSelModes& Mode, bool& Linked) {
    const bool selected = HasSelection();
    SelStartPos = selected ? Layout.SelStartOffset : 0;
    SelEndPos = selected ? Layout.SelEndOffset : 0;
    Mode = selected ? SelMode : smNone;
    CaretPos = UndoCaretPos > 0 ? UndoCaretPos : GetCaretOffset();
    Linked = ColumnPasting || (State & (stDragMove | stSearching)) != 0 || SelMode == smColumn;
    UndoCaretPos = 0;
  };
  store.OnUndo = [this](std::int64_t CaretPos, std::int64_t SelStartPos, std::int64_t SelEndPos, TSelModes Mode) {
    UndoCaretPos = CaretPos;
    UndoSelStart = SelStartPos;
    UndoSelEnd = SelEndPos;
    UndoSelMode = Mode;
  };
  // Each record of a step: the cursor goes to the line before its change,
  // whose number the change does not alter, and everything the layout
  // remembers is anchored there afterwards.
  store.OnBeforeUndo = [this](std::int64_t Pos) {
    undoAnchor_ = BeginChange(std::min(Pos, GetTextSize()), -1);
  };
  store.OnAfterUndo = [this] { ReturnToAnchor(undoAnchor_); };
  store.OnModified = [this] {
    SetStateFlag(stModified, EditStream().Modified());
    SetStateFlag(stEmpty, GetTextSize() == 0);
  };
  store.SetOnUndoChange([this] {
    SetStateFlag(stCanUndo, EditStream().UndoCount() > 0);
    SetStateFlag(stCanRedo, EditStream().RedoCount() > 0);
  });
  store.OnWriteProtect = [this] {
    if (!OnWriteProtect) throw EWriteProtectError("Write protected!");
    OnWriteProtect(this);
  };
  SetStateFlag(stModified, store.Modified());
  SetStateFlag(stCanUndo, store.UndoCount() > 0);
  SetStateFlag(stCanRedo, store.RedoCount() > 0);
}

void TBigEditor::ClipboardChanged() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  SetStateFlag(stCanPaste, data && (data->hasText() || data->hasFormat(ColumnClipMime())));
}

// --- Keys ----------------------------------------------------------------------------------

TKeyHandler TBigEditor::GetKeyAction(int Index) {
  switch (Index) {
    case kiAltCopyKey:
    case kiCopyKey:
      return [this] {
        if (CopyAllowed)
          CopyToClipboard();
        else
          BeepAsterisk();
      };
    case kiBackSpaceKey: return [this] { BackSpaceAction(); };
    case kiInsertKey: return [this] { InsertAction(); };
    case kiNewLineKey: return [this] { NewLine(); };
    case kiDeleteLineKey: return [this] { DeleteLineAction(); };
    case kiDeleteKey: return [this] { DeleteAction(); };
    case kiDeleteWordKey: return [this] { DeleteWordAction(); };
    case kiCutKey:
    case kiAltCutKey:
      return [this] { CutToClipboard(); };
    case kiPasteKey:
    case kiAltPasteKey:
      return [this] { PasteFromClipboard(); };
    case kiDelLineEndKey: return [this] { DelLineEndAction(); };
    case kiDelLineStartKey: return [this] { DelLineStartAction(); };
    case kiUndoKey: return [this] { Undo(); };
    case kiRedoKey: return [this] { Redo(); };
    default: return TTextViewer::GetKeyAction(Index);
  }
}

void TBigEditor::KeyPress(const QString& Text) { TypeText(Text); }

void TBigEditor::TypeText(const QString& Text) {
  const std::string bytes = Utf8ToCodePage(Text.toUtf8().toStdString(), kWindows1252);
  for (char ch : bytes) InsertChar(ch);
}

// --- Changes and the line bookkeeping ----------------------------------------------------------

std::int64_t TBigEditor::FindLineEndAfter(std::int64_t Pos) {
  const std::int64_t size = GetTextSize();
  char chunk[4096];
  for (std::int64_t at = Pos; at < size;) {
    if (at - Pos > kCountLimit) return -2;
    const std::int64_t n = Buffer()->ReadText(chunk, std::min<std::int64_t>(sizeof chunk, size - at), at);
    if (n <= 0) break;
    if (const void* lf = std::memchr(chunk, '\n', static_cast<std::size_t>(n)))
      return at + (static_cast<const char*>(lf) - chunk) + 1;
    at += n;
  }
  return -1;
}

std::int64_t TBigEditor::CountLinesFrom(std::int64_t Start, std::int64_t End) {
  std::int64_t lines = 0;
  for (std::int64_t pos = Start;;) {
    if (End >= 0 && pos >= End) break;
    ++lines;
    int width = 0, length = 0;
    if (!Buffer()->NextLine(pos, width, length)) break;
  }
  return lines;
}

TBigEditor::TChange TBigEditor::BeginChange(std::int64_t Pos, std::int64_t Count) {
  TChange c;
  c.Pos = Pos;
  Layout.SeekOffset(Pos);
  // Wrapped lines above the change may take text up from it: the anchor is
  // the first display line of the text line before the change's line, whose
  // start and number nothing after it changes.
  if (Layout.Cur.Line > 0) Layout.PrevLineWalk();
  for (int n = 0; n < kAnchorLines && Layout.Cur.Line > 0 && !Layout.StartsTextLine(Layout.Cur); ++n)
    Layout.PrevLineWalk();
  c.Start = Layout.Cur.Start;
  c.Line = Layout.Cur.Line;
  c.Page = Layout.Cur.Page;
  if (Count < 0) return c;  // not counted
  c.End = FindLineEndAfter(Pos + Count);
  c.Lines = c.End == -2 ? -1 : CountLinesFrom(c.Start, c.End);
  return c;
}

void TBigEditor::AnchorAtCursor() {
  const TLineWalker& cur = Layout.Cur;
  Layout.CaretLineStart = cur.Start;
  Layout.CaretLinePage = cur.Page;
  CaretLine = cur.Line;
  Layout.SelStartOffset = Layout.SelEndOffset = cur.Start;
  Layout.SelStartPage = Layout.SelEndPage = cur.Page;
  Layout.SelStartOnRow = Layout.SelEndOnRow = TTextLayout::OnFormFeedRow(cur, cur.Start);
  SelStart = SelEnd = Anchor = WordSelStart = WordSelEnd = TLinePos{0, cur.Line};
  SelMode = smNone;
  BlockLeftX = BlockRightX = 0;
  SetStateFlag(stSelection, false);
  if (Layout.TopLineStart > cur.Start) Layout.TopLineStart = -1;
}

void TBigEditor::ReturnToAnchor(const TChange& Change) {
  Layout.TextChanged();
  Layout.SeekLineAt(Layout.Cur, std::min(Change.Start, GetTextSize()));
  Layout.Renumber(Layout.Cur, Change.Line, Change.Page);
  // A wrapped line longer than the look back took text up across the
  // anchor: its number is a guess that the layout, run from the start,
  // corrects.
  if (Layout.Cur.Start != Change.Start) Layout.Estimated = true;
  AnchorAtCursor();
}

void TBigEditor::AfterChange(const TChange& Change, std::int64_t Delta, std::int64_t CaretOffset) {
  ReturnToAnchor(Change);
  // Only the rows of the change are painted again while it keeps its line
  // count; otherwise everything from the line before it down.
  std::int64_t lastRow = TopLine + LinesPerScreen;
  if (Change.Lines >= 0) {
    const std::int64_t after = CountLinesFrom(Change.Start, Change.End < 0 ? -1 : Change.End + Delta);
    SetLastLine(std::max(LastLine + after - Change.Lines, Change.Line));
    if (after == Change.Lines) lastRow = Change.Line + after;
  }
  Layout.RestartLayout(Change.Start);
  PlaceCaretAt(std::clamp<std::int64_t>(CaretOffset, 0, GetTextSize()));
  ResyncCaretLine();
  InvalidateRows(Change.Line, std::max(lastRow, CaretLine));
}

void TBigEditor::PlaceCaretAt(std::int64_t Offset) {
  SetCaretOffset(Offset);
  ClearSelection(CaretPoint(false));
}

void TBigEditor::ResyncCaretLine() {
  GetLineInfo(CaretLineWidth, CaretLineLength, CaretSectionStart, CaretFormFeeds, CaretPage, CaretLine);
  if (CaretLine != Layout.Cur.Line) throw EInternalError("Synchronisation error in editing text");
  MoveCaretTo(CaretLineLength, CaretLineWidth, CaretLine);
  if (WrapMode() != opWrapScreenWidth) {
    const std::int64_t limit = LeftMargin + CaretLineWidth + CharSpacing;
    if (limit > HorzScrollBar.Limit()) HorzScrollBar.SetLimit(limit);
  }
}

std::int64_t TBigEditor::InsertBytes(std::string_view Bytes, std::int64_t Pos) {
  const TChange c = BeginChange(Pos, 0);
  const std::int64_t n = EditStream().Insert(Bytes.data(), static_cast<std::int64_t>(Bytes.size()), Pos);
  AfterChange(c, n, Pos + n);
  return n;
}

std::int64_t TBigEditor::CaretInsertOffset(std::int64_t& Blanks) {
  return PointToOffset({CaretX, CaretLine}, Blanks);
}

std::int64_t TBigEditor::PrepareInsert() {
  if (HasSelection()) {
    const std::int64_t offset = Layout.SelStartOffset;
    DeleteSelection();
    return offset;
  }
  ClearSelection(CaretPoint(false));
  std::int64_t blanks = 0;
  std::int64_t offset = CaretInsertOffset(blanks);
  if (!InVirtualSpace()) {
    blanks = 0;
    offset = GetCaretOffset();
  }
  if (blanks > 0) offset += InsertBytes(std::string(static_cast<std::size_t>(blanks), ' '), offset);
  return offset;
}

// --- Typing ----------------------------------------------------------------------------------

void TBigEditor::InsertChar(char Ch) {
  BeforeEdit();
  const std::int64_t offset = PrepareInsert();
  TEditStream& store = EditStream();
  if (!InsertOn() && offset < GetTextSize() && !store.IsLineEnd(offset)) {
    const TChange c = BeginChange(offset, 1);
    const bool refused = store.ReadOnly;
    store.OverwriteChar(Ch, offset);
    AfterChange(c, 0, refused ? offset : offset + 1);
    return;
  }
  InsertBytes(std::string_view(&Ch, 1), offset);
}

void TBigEditor::NewLine() {
  BeforeEdit();
  const std::int64_t offset = PrepareInsert();
  InsertBytes("\r\n", offset);
}

// --- Deleting ------------------------------------------------------------------------------------

void TBigEditor::DeleteRange(std::int64_t Count, std::int64_t Pos) {
  BeforeEdit();
  const TChange c = BeginChange(Pos, Count);
  const std::int64_t before = GetTextSize();
  EditStream().Delete(Count, Pos);
  AfterChange(c, GetTextSize() - before, Pos);
}

void TBigEditor::DeleteSelection() {
  BeforeEdit();
  if (!HasSelection() || SelMode == smNone) return;
  if (SelMode == smColumn) {
    DeleteColumnBlock("", false);
    return;
  }
  DeleteRange(Layout.SelEndOffset - Layout.SelStartOffset, Layout.SelStartOffset);
}

void TBigEditor::BackSpaceAction() {
  BeforeEdit();
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  const std::int64_t offset = GetCaretOffset();
  if (offset <= 0 || InVirtualSpace()) {
    BeepAsterisk();
    return;
  }
  // A line end before the caret goes as one unit (CR LF two bytes); at the
  // start of a wrapped continuation line the byte before is the last one of
  // the display line above.
  TTextBuffer& text = *Buffer();
  std::int64_t from = offset - 1;
  if (text.ByteAt(from) == '\n' && from > 0 && text.ByteAt(from - 1) == '\r') --from;
  UndoCaretPos = offset;
  DeleteRange(offset - from, from);
}

void TBigEditor::DeleteAction() {
  BeforeEdit();
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  // A caret in virtual space stands at its line's end: no blanks are added.
  const std::int64_t offset = PositionToOffset({CaretColumn, CaretLine});
  if (offset >= GetTextSize()) {
    BeepAsterisk();
    return;
  }
  TTextBuffer& text = *Buffer();
  const std::int64_t count = text.IsLineEnd(offset) && text.ByteAt(offset) == '\r' ? 2 : 1;
  DeleteRange(count, offset);
}

void TBigEditor::DeleteWordAction() {
  BeforeEdit();
  const std::int64_t offset = GetCaretOffset();
  TTextBuffer& text = *Buffer();
  if (offset >= GetTextSize() || InVirtualSpace() || !IsWordByte(text.ByteAt(offset))) {
    BeepAsterisk();
    return;
  }
  std::int64_t from = offset, to = offset;
  while (from > 0 && IsWordByte(text.ByteAt(from - 1))) --from;
  while (IsWordByte(text.ByteAt(to))) ++to;
  const TLinePos start = OffsetToPos(from), end = OffsetToPos(to);
  Anchor = start;
  SetSelection(start, end, smExtend);
  DeleteSelection();
}

void TBigEditor::DeleteLineAction() {
  BeforeEdit();
  Layout.GotoLineCursor(CaretLine, false);
  const TLineWalker& line = Layout.Cur;
  const std::int64_t from = line.Start;
  // On the last line its text goes, not the line end before it.
  const std::int64_t to = line.HasNext ? line.Next : line.Start + line.Length;
  if (to > from) DeleteRange(to - from, from);
}

void TBigEditor::DelLineEndAction() {
  BeforeEdit();
  const std::int64_t from = HasSelection() ? Layout.SelStartOffset : GetCaretOffset();
  Layout.GotoLineCursor(CaretLine, false);
  const std::int64_t to = Layout.Cur.Start + Layout.Cur.Length;
  if (to > from) DeleteRange(to - from, from);
}

void TBigEditor::DelLineStartAction() {
  BeforeEdit();
  const std::int64_t to = HasSelection() ? Layout.SelEndOffset : GetCaretOffset();
  Layout.GotoLineCursor(CaretLine, false);
  const std::int64_t from = Layout.Cur.Start;
  if (to > from) DeleteRange(to - from, from);
}

// --- Clipboard -------------------------------------------------------------------------------------

void TBigEditor::CutToClipboard() {
  if (!CopyAllowed) {
    BeepAsterisk();
    return;
  }
  if (!HasSelection() || SelMode == smNone) return;
  // The selection goes only once it is on the clipboard.
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* before = clipboard->mimeData();
  CopyToClipboard();
  if (clipboard->mimeData() == before) {
    BeepAsterisk();
    return;
  }
  DeleteSelection();
}

void TBigEditor::PasteFromClipboard() {
  BeforeEdit();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  const bool column = data && data->hasFormat(ColumnClipMime());
  // A column paste is one undo step with the selection it replaces and the
  // blanks that bring the caret to its column.
  ColumnPasting = column;
  std::int64_t offset = 0;
  std::string bytes;
  std::int64_t end = 0;
  try {
    offset = PrepareInsert();
    if (!column && !(data && data->hasText())) throw std::runtime_error("Clipboard is empty");
    // A column block keeps its length (NULs included); text is turned into
    // Windows-1252.
    bytes = column ? data->data(ColumnClipMime()).toStdString()
                   : Utf8ToCodePage(data->text().toUtf8().toStdString(), kWindows1252);
    end = column ? PasteColumnBlock(bytes, offset) : offset;
  } catch (...) {
    ColumnPasting = false;
    if (column) EditStream().CloseUndoGroup();
    throw;
  }
  if (column) {
    ColumnPasting = false;
    EditStream().CloseUndoGroup();
  } else {
    end = offset + InsertBytes(bytes, offset);
  }
  if (end == offset) {
    BeepAsterisk();
    return;
  }
  if (SelectAfterPaste && !column) {
    const TLinePos start = OffsetToPos(offset), stop = OffsetToPos(end);
    Anchor = start;
    SetSelection(start, stop, smExtend);
    SetCaretOffset(end);
  } else {
    PlaceCaretAt(end);
  }
  InvalidateAll();
}

// --- Undo ------------------------------------------------------------------------------------------------

void TBigEditor::Undo() { UndoStep(true); }

void TBigEditor::Redo() { UndoStep(false); }

void TBigEditor::UndoStep(bool Back) {
  TEditStream& store = EditStream();
  if ((Back ? store.UndoCount() : store.RedoCount()) == 0) return;
  BeginBusy(GetTextSize());
  EnableUpdates(false);
  try {
    if (Back)
      store.Undo();
    else
      store.Redo();
    Layout.RestartLayout(Layout.Cur.Start);
    if (UndoSelMode != smNone && UndoSelEnd > UndoSelStart) {
      const TLinePos start = OffsetToPos(UndoSelStart), end = OffsetToPos(UndoSelEnd);
      SetSelection(start, end, UndoSelMode);
      Anchor = SelStart;
      SetCaretOffset(std::clamp<std::int64_t>(UndoCaretPos, 0, GetTextSize()));
    } else {
      PlaceCaretAt(std::clamp<std::int64_t>(UndoCaretPos, 0, GetTextSize()));
    }
    UndoCaretPos = 0;
    ResyncCaretLine();
  } catch (...) {
    UndoCaretPos = 0;
    EnableUpdates(true);
    EndBusy();
    throw;
  }
  EnableUpdates(true);
  ShowCaretLine();
  EndBusy();
}

// --- Setting the whole text ----------------------------------------------------------------------------

int TBigEditor::SetText(std::string_view Text) {
  Clear();
  // A clear that was refused (the owner kept a modified text) leaves the
  // text alone: the new text never goes in front of it.
  if (GetTextSize() != 0) return 0;
  EditStream().Insert(Text.data(), static_cast<std::int64_t>(Text.size()), 0);
  Layout.Clear();
  if (WindowCreated())
    ApplyWrapWidth();
  else
    Layout.ResetLayout();
  Layout.UpdateLayoutEstimate();
  SetStateFlag(stEmpty, GetTextSize() == 0);
  SetCaretPos({0, 0});
  SelectAll();
  return 1;
}
