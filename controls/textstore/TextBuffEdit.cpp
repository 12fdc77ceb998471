// TEditStream: editing over the piece list, the pending edit in the window,
// undo and redo.
//
// The pending edit: the text seen through the window equals the document
// with pendingDelete_ bytes removed at pendingPos_ and pendingInsert_ bytes
// inserted there. The inserted bytes exist only in the window, which
// therefore always holds pendingPos_ .. pendingPos_ + pendingInsert_. Any
// reload of the window commits the edit first (Flush).

#include <algorithm>
#include <cstring>
#include <string>

#include "controls/textstore/TextBuff.h"

TEditStream::TEditStream() {
  redo_.MaxLevels = 10;
  auto save = [this](TUndoInfo& record, bool& linked) {
    std::int64_t caret = record.Pos, selStart = 0, selEnd = 0;
    TSelModes selMode = smNone;
    linked = false;
    if (OnSaveUndo) OnSaveUndo(caret, selStart, selEnd, selMode, linked);
    record.CaretPos = caret;
    record.SelStart = selStart;
    record.SelEnd = selEnd;
    record.SelMode = selMode;
    record.WasModified = modified_;
  };
  auto restore = [this](const TUndoInfo& record) {
    if (OnUndo) OnUndo(record.CaretPos, record.SelStart, record.SelEnd, record.SelMode);
    SetModified(record.WasModified);
  };
  undo_.OnSave = redo_.OnSave = save;
  undo_.OnRestore = redo_.OnRestore = restore;
}

TEditStream::~TEditStream() = default;

void TEditStream::SetOnUndoChange(std::function<void()> handler) {
  undo_.OnUndoChange = handler;
  redo_.OnUndoChange = std::move(handler);
}

void TEditStream::SetStream(std::unique_ptr<TStream> stream) {
  CheckMaxText(stream.get());
  pendingPos_ = -1;
  pendingInsert_ = pendingDelete_ = 0;
  document_.Clear();
  undo_.Clear();
  redo_.Clear();
  TTextStream::SetStream(std::move(stream));
  SetModified(false);
  if (stream_ && stream_->Size() > 0) document_.Append(new TStreamSegment(stream_.get(), 0, stream_->Size()));
}

const char* TEditStream::PointerAt(std::int64_t pos) {
  // A window that ends at the end of the text and has room left hands out
  // the place after its last byte, so that text is appended in place.
  if (pos == textSize_ && winPos_ >= 0 && winPos_ + winCount_ == textSize_ && winCount_ < winSize_)
    return winBuffer_.data() + winCount_;
  return TTextStream::PointerAt(pos);
}

void TEditStream::ReadWindow(char* buffer, int count, std::int64_t pos) {
  Flush();
  DropWindow();
  document_.Seek(pos);
  const std::int64_t n = document_.Read(buffer, count);
  winPos_ = pos;
  winCount_ = static_cast<int>(n);
}

std::int64_t TEditStream::ReadBlock(char* buffer, std::int64_t count, std::int64_t pos) {
  Flush();
  document_.Seek(pos);
  return document_.Read(buffer, count);
}

void TEditStream::CopyToStream(TStream& stream, std::int64_t count, std::int64_t pos) {
  if (pos < 0 || count < 0 || count > textSize_ - pos) throw EReadError("Stream read error");
  Flush();
  document_.Seek(pos);
  document_.CopyTo(stream, count);
}

bool TEditStream::ForEachRun(std::int64_t pos, std::int64_t count, const TRunVisitor& run) {
  if (pos < 0 || count < 0 || count > textSize_ - pos) throw EReadError("Stream read error");
  Flush();
  document_.Seek(pos);
  return document_.ForEachRun(count, run);
}

bool TEditStream::MayEdit() {
  if (!ReadOnly) return true;
  if (!OnWriteProtect) throw EWriteProtectError("Write protected!");
  OnWriteProtect();
  return false;
}

void TEditStream::Flush() {
  if (pendingDelete_ == 0 && pendingInsert_ == 0) return;
  // The document changes first, the undo list hears of it afterwards: its
  // callbacks may read the text, which must then be whole.
  const std::int64_t pos = pendingPos_;
  const std::int64_t inserted = pendingInsert_;
  document_.Seek(pos);
  std::unique_ptr<TSegmentList> cut;
  if (pendingDelete_ > 0) cut = document_.Cut(pendingDelete_);
  if (inserted > 0) document_.InsertSegment(added_.AllocateAndWrite(winBuffer_.data() + (pos - winPos_), inserted));
  pendingDelete_ = pendingInsert_ = 0;
  pendingPos_ = pos + inserted;
  if (cut) undo_.NoteDeleted(std::move(cut), pos);
  if (inserted > 0) undo_.NoteInserted(inserted, pos);
}

void TEditStream::SourceChanged(std::int64_t SourceSize) {
  Flush();
  bool cut = false;
  for (TStreamSegment* p = document_.Head; p;) {
    TStreamSegment* next = p->Next;
    if (p->Stream == stream_.get() && p->Offset + p->Length > SourceSize) {
      cut = true;
      if (p->Offset >= SourceSize) {
        document_.Unlink(p)->Release(&document_);
      } else {
        document_.Total -= p->Offset + p->Length - SourceSize;
        p->Length = SourceSize - p->Offset;
      }
    }
    p = next;
  }
  if (cut) {
    undo_.Clear();
    redo_.Clear();
  }
  document_.Current = nullptr;
  document_.CurrentStart = document_.CurrentOffset = 0;
  textSize_ = document_.Total;
  pendingPos_ = -1;
  DropWindow();
  ForgetScanCache();
  Changed();
}

std::int64_t TEditStream::Insert(const void* buffer, std::int64_t count, std::int64_t pos) {
  if (!MayEdit()) return 0;
  if (pos < 0 || pos > textSize_) throw EInternalError::Resync("Insert past End of File");
  if (maxTextSize_ > 0) count = std::min(count, maxTextSize_ - textSize_);
  if (count <= 0) return 0;
  // Bytes handed over from the window itself would move under the edit.
  std::string copy;
  const char* source = static_cast<const char*>(buffer);
  if (source >= winBuffer_.data() && source < winBuffer_.data() + winBuffer_.size()) {
    copy.assign(source, static_cast<std::size_t>(count));
    source = copy.data();
  }
  redo_.Clear();
  PointerAt(pos);
  if (!(pendingPos_ >= 0 && pos >= pendingPos_ && pos <= pendingPos_ + pendingInsert_)) {
    Flush();
    undo_.StartRecord(pos);
    pendingPos_ = pos;
  }
  PointerAt(pos);  // the undo callbacks may have moved the window
  char* window = winBuffer_.data();
  const std::int64_t offset = pos - winPos_;
  if (pendingPos_ + pendingInsert_ + count - winPos_ < winSize_) {
    // Room in the window: the bytes after pos move up (those pushed past
    // the end leave the window; they are still in the document).
    const std::int64_t kept = std::min<std::int64_t>(winCount_ - offset, winSize_ - offset - count);
    std::memmove(window + offset + count, window + offset, static_cast<std::size_t>(kept));
    std::memcpy(window + offset, source, static_cast<std::size_t>(count));
    winCount_ = static_cast<int>(std::min<std::int64_t>(winCount_ + count, winSize_));
    pendingInsert_ += count;
  } else if (winPos_ + count < pendingPos_) {
    // The window slides: its first bytes (before the pending edit) drop out.
    std::memmove(window, window + count, static_cast<std::size_t>(offset - count));
    std::memcpy(window + offset - count, source, static_cast<std::size_t>(count));
    winPos_ += count;
    pendingInsert_ += count;
  } else {
    // Too large for the window: committed as a piece of its own.
    Flush();
    winCount_ = static_cast<int>(pos - winPos_);
    document_.Seek(pos);
    document_.InsertSegment(added_.AllocateAndWrite(source, count));
    pendingPos_ = pos + count;
    undo_.NoteInserted(count, pos);
  }
  textSize_ += count;
  ForgetScanCache();
  SetModified(true);
  ShiftBookmarks(count, pos);
  Changed();
  return count;
}

void TEditStream::Delete(std::int64_t count, std::int64_t pos) {
  if (!MayEdit()) return;
  if (pos < 0 || count < 0 || count > textSize_ - pos)
    throw EInternalError::Resync("Internal Error - Deletion passed End of File");
  if (count == 0) return;
  redo_.Clear();
  PointerAt(pos);
  // A deletion that touches the pending one from before (Backspace) or at
  // its place (Delete) joins it.
  const bool joins = pendingPos_ >= 0 && pendingInsert_ == 0 && pos + count >= pendingPos_ && pos <= pendingPos_;
  if (!joins) {
    Flush();
    undo_.StartRecord(pos);
    pendingPos_ = pos;
  } else if (pos != pendingPos_) {
    undo_.StartRecord(pos);
    pendingPos_ = pos;
  }
  PointerAt(pos);
  pendingDelete_ += count;
  textSize_ -= count;
  const std::int64_t offset = pos - winPos_;
  if (pos + count <= winPos_ + winCount_) {
    std::memmove(winBuffer_.data() + offset, winBuffer_.data() + offset + count,
                 static_cast<std::size_t>(winCount_ - offset - count));
    winCount_ -= static_cast<int>(count);
  } else {
    winCount_ = static_cast<int>(offset);
  }
  ForgetScanCache();
  ShiftBookmarks(-count, pos);
  SetModified(true);
  Changed();
}

void TEditStream::OverwriteChar(char ch, std::int64_t pos) {
  if (!MayEdit()) return;
  if (pos < 0 || pos >= textSize_) throw EInternalError::Resync("Internal Error - Deletion passed End of File");
  redo_.Clear();
  PointerAt(pos);
  if (!(pendingPos_ >= 0 && pos == pendingPos_ + pendingInsert_ && pendingDelete_ == pendingInsert_)) {
    Flush();
    undo_.StartRecord(pos);
    pendingPos_ = pos;
  }
  PointerAt(pos);
  ++pendingInsert_;
  ++pendingDelete_;
  winBuffer_[static_cast<std::size_t>(pos - winPos_)] = ch;
  ForgetScanCache();
  SetModified(true);
}

std::int64_t TEditStream::InsertFromMemory(const char* bytes, std::int64_t length, std::int64_t pos) {
  if (!bytes || length <= 0) return 0;
  return Insert(bytes, length, pos);
}

void TEditStream::CloseUndoGroup() { undo_.CloseGroup(); }

std::int64_t TEditStream::Undo() {
  Flush();
  return UndoCount() > 0 ? ApplyStep(undo_, redo_) : 0;
}

std::int64_t TEditStream::Redo() {
  Flush();
  return RedoCount() > 0 ? ApplyStep(redo_, undo_) : 0;
}

std::int64_t TEditStream::ApplyStep(TUndoList& source, TUndoList& target) {
  std::int64_t low = textSize_;
  bool applied = false;
  for (;;) {
    source.DropEmptyTop();
    const TUndoInfo* top = source.Current();
    if (!top) break;
    const std::int64_t pos = top->Pos;
    const std::int64_t inserted = top->InsertCount;
    const std::int64_t deleted = top->Total;
    if (OnBeforeUndo) OnBeforeUndo(pos);
    low = std::min(low, pos);
    target.StartRecord(pos);

    // The text: the bytes the record inserted go out, those it deleted come
    // back.
    std::unique_ptr<TUndoInfo> record = source.Take();
    document_.Seek(pos);
    std::unique_ptr<TSegmentList> removed = document_.Cut(inserted);
    document_.InsertList(*record);
    textSize_ += deleted - inserted;
    pendingPos_ = -1;
    // Window bytes from pos on are stale.
    if (winPos_ >= 0) {
      if (pos <= winPos_)
        DropWindow();
      else if (pos < winPos_ + winCount_)
        winCount_ = static_cast<int>(pos - winPos_);
    }
    ForgetScanCache();
    ShiftBookmarks(deleted - inserted, pos);
    applied = true;

    // The opposite record, open until the whole step is replayed.
    target.NoteDeleted(std::move(removed), pos);
    target.ReopenGroup();
    target.NoteInserted(deleted, pos);
    source.Restore(*record);
    if (OnAfterUndo) OnAfterUndo();
    if (!source.Current() || !source.Current()->Open) break;
  }
  target.CloseGroup();
  Changed();
  return applied ? low : 0;
}
