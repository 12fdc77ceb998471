#pragma once

// TBigEditor: the text viewer turned editor for texts of any size. Typing in
// insert or overwrite mode, the editing actions of the key table (17-30),
// deleting stream and column selections, cut and paste through the
// clipboard (column blocks too), moving or copying the selection by
// dragging it (Ctrl at the drop copies), and undo and redo that restore the
// caret and the selection.
//
// The editor holds no text: every change goes through the edit stream
// installed as the viewer's store, which records undo information and
// refuses changes while it is read-only. After each change the editor
// brings the line cursor and the caret back in step with the text, counts
// the display lines the change added or removed around it, and restarts the
// layout from the line before the change: nothing walks the whole text.
//
// Text typed or pasted arrives as Unicode and is kept as Windows-1252 bytes;
// a character outside that code page (and malformed UTF-8) becomes "?".

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controls/FileView.h"

class TBigEditor;
using TReplaceAllEvent = std::function<void(TLinesViewer* Sender, int Count)>;

class TBigEditor : public TTextViewer {
  Q_OBJECT
 public:
  explicit TBigEditor(QWidget* Parent = nullptr);
  ~TBigEditor() override;

  // The MIME type of column blocks on the clipboard (their bytes as they are).
  static QString ColumnClipMime();

  // --- Fields --------------------------------------------------------------------
  std::string ReplaceText;  // kept for the interface; nothing replaces yet
  bool SelectAfterPaste = true;
  // The caret offset the next undo record stores instead of the caret's own;
  // 0 = none. Also where Undo and Redo put the caret.
  std::int64_t UndoCaretPos = 0;
  std::int64_t UndoSelStart = 0, UndoSelEnd = 0;
  TSelModes UndoSelMode = smNone;
  bool ColumnPasting = false;  // inside a column paste from the clipboard
  // False where the owner forbids copying the document: the copy and cut
  // keys beep, and a drag cannot copy.
  bool CopyAllowed = true;
  TReplaceAllEvent OnReplaceAll;
  // Fired when the store refuses a change (read-only); without a handler a
  // refused change raises EWriteProtectError.
  TNotifyEvent OnWriteProtect;

  // --- Properties -------------------------------------------------------------------
  bool InsertOn() const { return (State & stInsertOn) != 0; }
  void SetInsertOn(bool On) { SetStateFlag(stInsertOn, On); }
  // The store's write protection.
  bool ReadOnly() const;
  virtual void SetReadOnly(bool On);
  std::int64_t MaxTextSize() const;
  void SetMaxTextSize(std::int64_t Value);
  int MaxUndoLevels() const;
  void SetMaxUndoLevels(int Value);
  // The edit stream; EInvalidCast when the store is of another kind.
  TEditStream& EditStream() const;

  // --- The store ---------------------------------------------------------------------
  // Inherited, then the edit stream's events are taken over (a store of
  // another kind: EInvalidCast).
  void SetLinesBuffer(std::unique_ptr<TLinesBuffer> Buffer) override;

  // --- Editing -------------------------------------------------------------------------
  // An empty hook, called first by every editing operation (not by Undo,
  // Redo and SetText).
  virtual void BeforeEdit() {}
  // Types one byte (a character of Windows-1252).
  void InsertChar(char Ch);
  // Types text: each character as Windows-1252 ("?" for one outside it).
  void TypeText(const QString& Text);
  void NewLine();
  void BackSpaceAction();
  void DeleteAction();
  void DeleteWordAction();
  void DeleteLineAction();
  void DelLineEndAction();
  void DelLineStartAction();
  void InsertAction() { SetInsertOn(!InsertOn()); }
  void CutToClipboard();
  void PasteFromClipboard();
  void Undo();
  void Redo();
  void DeleteSelection();
  void DeleteRange(std::int64_t Count, std::int64_t Pos);
  void SetModified(bool Value);
  // Replaces the whole text and selects it; returns 1.
  int SetText(std::string_view Text);
  // Whether the clipboard holds text (stCanPaste follows it).
  void ClipboardChanged();

  // --- Blocks ----------------------------------------------------------------------------
  // Deletes the column selection line by line, inserting Replacement on each
  // line; returns the bytes removed.
  std::int64_t DeleteColumnBlock(std::string_view Replacement, bool KeepUndoOpen);
  // Inserts the lines of Block at the same pixel column of successive lines
  // from Offset, padding short lines and adding lines at the end of the
  // text; returns the offset after the last pasted line.
  std::int64_t PasteColumnBlock(std::string_view Block, std::int64_t Offset);
  void DropStreamBlock(bool Copy, std::int64_t Drop);
  void DropColumnBlock(bool Copy, std::int64_t Drop);

  // --- Overrides of the viewer ----------------------------------------------------------------
  TKeyHandler GetKeyAction(int Index) override;
  void SetSelection(TLinePos Start, TLinePos End, TSelModes Mode) override;
  void UpdateMouseZone(int X, int Row) override;
  void MouseDown(Qt::MouseButton Button, TShiftState Shift, int X, int Y, bool DoubleClick) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(Qt::MouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyPress(const QString& Text) override;

 protected:
  // Where new text goes: a selection is deleted first; a caret in virtual
  // space is joined to its line by blanks.
  std::int64_t PrepareInsert();
  // The caret line measured again after a change on it.
  void ResyncCaretLine();

  // Before a change at [Pos, Pos + Count): the line cursor on the anchor,
  // the first display line of the text line before Pos's line, and the
  // display lines from there to the end of the physical line after the
  // change, counted (see AfterChange).
  struct TChange {
    std::int64_t Pos = 0;
    std::int64_t Start = 0;   // start of the anchor, which no change after it moves
    std::int64_t Lines = -1;  // -1: not counted (too far)
    std::int64_t End = -1;    // after the LF that ends the region; -1: the text's end
    std::int64_t Line = 0;    // number of the line at Start
    std::int64_t Page = 1;
  };
  TChange BeginChange(std::int64_t Pos, std::int64_t Count);
  // After the change (Delta bytes more in the text): LastLine corrected by
  // the lines the change added or removed, the layout restarted before it,
  // the caret put at CaretOffset, the selection cleared there and the
  // window repainted.
  void AfterChange(const TChange& Change, std::int64_t Delta, std::int64_t CaretOffset);
  // Sets the caret to Offset with no selection (anchor there too).
  void PlaceCaretAt(std::int64_t Offset);
  // The caret as a text offset, and the blanks between its line's end and a
  // caret in virtual space.
  std::int64_t CaretInsertOffset(std::int64_t& Blanks);
  bool InVirtualSpace() const { return CaretX > CaretLineWidth; }
  void BeepAsterisk() {
    if (BeepOn) Beep(kBeepAsterisk);
  }
  // The bytes of line Line that a column block between the pixel edges
  // BlockLeftX and BlockRightX covers: [From, To) (both stop at the line's
  // end), as the viewer copies them: copying and deleting a block take the
  // same bytes.
  void ColumnLineRange(std::int64_t Line, std::int64_t& From, std::int64_t& To);

 private:
  void HookStore();
  std::int64_t CountLinesFrom(std::int64_t Start, std::int64_t End);
  std::int64_t FindLineEndAfter(std::int64_t Pos);
  // Inserts Bytes at Pos as one change (the caret after them); the bytes
  // inserted.
  std::int64_t InsertBytes(std::string_view Bytes, std::int64_t Pos);
  // Resets what the layout remembers to the cursor's line after a change.
  void AnchorAtCursor();
  // After a change: the cursor on the change's anchor with its number, and
  // what the layout remembers reset there.
  void ReturnToAnchor(const TChange& Change);
  void UndoStep(bool Back);
  TChange undoAnchor_;      // the anchor of the change of the record being undone
  bool dragArmed_ = false;  // the left button went down over the selection
};
