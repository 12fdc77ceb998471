/*
 * Keeps a document as a chain of pieces, each naming a byte range of a stream, so edits move
 * pieces instead of copying text. TSegmentList links, splits and merges pieces and keeps Total
 * equal to the sum of their lengths. TFreeList hands out and takes back ranges of its memory
 * stream, and a TAllocatedSegment returns there on Release. TVirtualStreamList keeps a cursor that
 * Seek sets, and Cut and InsertList reset it through SetCursor. Pieces that Cut removes go to
 * TUndoList::NoteDeleted, which moves them into the newest TUndoInfo; ClosedCount tracks closed
 * records and fires OnUndoChange when it moves between 0 and 1.
 */
#include "controls/textstore/TextBuffPieces.h"

#include <algorithm>
#include <vector>

// Pieces

TStreamSegment* TStreamSegment::Clone() const { return new TStreamSegment(Stream, Offset, Length); }

void TStreamSegment::Release(TSegmentList*) { delete this; }

TStreamSegment* TAllocatedSegment::Clone() const { return new TAllocatedSegment(FreeList, Stream, Offset, Length); }

void TAllocatedSegment::Release(TSegmentList* list) {
  // TFreeList::Clear releases its own pieces with itself as `list`, so those are deleted; handing
  // them back would relink them into the list being cleared.
  if (list == FreeList)
    delete this;
  else
    FreeList->ReleaseRange(this);
}

// Piece lists

TSegmentList::~TSegmentList() { TSegmentList::Clear(); }

void TSegmentList::Clear() {
  TStreamSegment* p = Head;
  Head = Tail = nullptr;
  Total = 0;
  while (p) {
    TStreamSegment* next = p->Next;
    // Links are cleared first because ReleaseRange relinks the piece into a free list.
    p->Prev = p->Next = nullptr;
    p->Release(this);
    p = next;
  }
}

void TSegmentList::LinkAfter(TStreamSegment* after, TStreamSegment* piece) {
  TStreamSegment* next = after ? after->Next : Head;
  piece->Prev = after;
  piece->Next = next;
  if (after)
    after->Next = piece;
  else
    Head = piece;
  if (next)
    next->Prev = piece;
  else
    Tail = piece;
  // Every link adds the piece's length, so Split subtracts it again for bytes that were already
  // counted.
  Total += piece->Length;
}

bool TSegmentList::TryMerge(TStreamSegment* a, TStreamSegment* b) {
  // Example: a at offset 10 with length 5, b at offset 15 with length 3 in the same stream; a
  // grows to length 8. Total is unchanged because both were already counted.
  if (!a || !b || a->Next != b || a->Stream != b->Stream || a->Offset + a->Length != b->Offset) return false;
  a->Length += b->Length;
  a->Next = b->Next;
  if (b->Next)
    b->Next->Prev = a;
  else
    Tail = a;
  delete b;  // its bytes now belong to a
  return true;
}

TStreamSegment* TSegmentList::InsertAfter(TStreamSegment* after, TStreamSegment* piece) {
  LinkAfter(after, piece);
  TStreamSegment* holder = piece;
  // The piece first joins its predecessor, then whichever piece holds its bytes joins the
  // successor.
  if (after && TryMerge(after, piece)) holder = after;
  TryMerge(holder, holder->Next);
  return holder;
}

void TSegmentList::Append(TStreamSegment* piece) { InsertAfter(Tail, piece); }

void TSegmentList::Prepend(TStreamSegment* piece) { InsertAfter(nullptr, piece); }

TStreamSegment* TSegmentList::Split(TStreamSegment* piece, std::int64_t at) {
  if (at <= 0) return piece;
  if (at >= piece->Length) return piece->Next;
  // Clone keeps the dynamic type, so the tail of an allocated piece still goes back to its free
  // list. Example: offset 100, length 10, at 4 gives 100/4 and 104/6.
  TStreamSegment* rest = piece->Clone();
  rest->Offset += at;
  rest->Length -= at;
  piece->Length = at;
  LinkAfter(piece, rest);
  Total -= rest->Length;  // the bytes were counted already
  return rest;
}

TStreamSegment* TSegmentList::Unlink(TStreamSegment* piece) {
  if (piece->Prev)
    piece->Prev->Next = piece->Next;
  else
    Head = piece->Next;
  if (piece->Next)
    piece->Next->Prev = piece->Prev;
  else
    Tail = piece->Prev;
  piece->Prev = piece->Next = nullptr;
  // The caller owns the returned piece.
  Total -= piece->Length;
  return piece;
}

TStreamSegment* TSegmentList::MoveAllAfter(TStreamSegment* after, TSegmentList& list) {
  TStreamSegment* last = after;
  bool moved = false;
  while (list.Head) {
    TStreamSegment* piece = list.Unlink(list.Head);
    LinkAfter(last, piece);
    // `last` stays on the piece that holds the newest byte, so each next piece follows it.
    if (!(last && TryMerge(last, piece))) last = piece;
    moved = true;
  }
  // Only the last moved piece may join the piece that followed `after`:
  // joining an earlier one would put the later pieces behind it.
  if (moved) TryMerge(last, last->Next);
  return last;
}

// Free list

TFreeList::~TFreeList() { TFreeList::Clear(); }

void TFreeList::Clear() { TSegmentList::Clear(); }

TAllocatedSegment* TFreeList::Allocate(std::int64_t length) {
  // First fit: a free range at offset 40 with length 10 and a request for 4 returns 40/4, and the
  // free range keeps 44/6.
  for (TStreamSegment* p = Head; p; p = p->Next) {
    if (p->Length < length) continue;
    Split(p, length);
    // The cast relies on this list holding only allocated pieces; ReleaseRange takes only those,
    // and Split clones keep their type.
    return static_cast<TAllocatedSegment*>(Unlink(p));
  }
  // No free range fits, so the used part of the memory grows by `length`.
  auto* piece = new TAllocatedSegment(this, &Memory, HighWater, length);
  HighWater += length;
  return piece;
}

void TFreeList::ReleaseRange(TAllocatedSegment* piece) {
  piece->Prev = piece->Next = nullptr;
  TStreamSegment* after = nullptr;
  TStreamSegment* p = Head;
  // Finds the first free range at or after the piece, which keeps the list sorted by offset.
  while (p && p->Offset < piece->Offset) {
    after = p;
    p = p->Next;
  }
  // Example: HighWater 100, a free range at 80 with length 10, releasing 90/10 lowers HighWater to
  // 90. The loop then lowers it to 80 and deletes that free range.
  if (!p && piece->Offset + piece->Length == HighWater) {
    // The end of the used memory comes back: lower the mark, also over a
    // free range that now reaches it.
    HighWater = piece->Offset;
    delete piece;
    while (Tail && Tail->Offset + Tail->Length == HighWater) {
      HighWater = Tail->Offset;
      delete Unlink(Tail);
    }
  } else {
    // InsertAfter merges the range with adjacent free ranges.
    InsertAfter(after, piece);
  }
  // When nothing is in use, the memory stream is emptied.
  if (HighWater == 0) Memory.Clear();
}

TAllocatedSegment* TFreeList::AllocateAndWrite(const void* buffer, std::int64_t length) {
  TAllocatedSegment* piece = Allocate(length);
  Memory.WriteAt(buffer, length, piece->Offset);
  return piece;
}

// Document

void TVirtualStreamList::Clear() {
  TSegmentList::Clear();
  Current = nullptr;
  CurrentStart = CurrentOffset = 0;
}

void TVirtualStreamList::Seek(std::int64_t pos) {
  if (!Head) {
    // An empty document only has position 0.
    if (pos != 0) throw EInternalError::Resync("Non-zero seek on empty list");
    Current = nullptr;
    CurrentStart = CurrentOffset = 0;
    return;
  }
  if (pos < 0 || pos > Total) throw EInternalError::Resync("Internal Seek Error");
  // With no cursor yet, the walk starts at the head at position 0.
  if (!Current) {
    Current = Head;
    CurrentStart = 0;
  }
  // The walk starts from the current piece in either direction, so a nearby seek visits few
  // pieces.
  while (pos < CurrentStart) {
    Current = Current->Prev;
    CurrentStart -= Current->Length;
  }
  // With `>`, a position at a piece's end stays in that piece with CurrentOffset equal to its
  // Length. Read and SplitAtCursor handle that case.
  while (pos > CurrentStart + Current->Length) {
    CurrentStart += Current->Length;
    Current = Current->Next;
  }
  CurrentOffset = pos - CurrentStart;
}

std::int64_t TVirtualStreamList::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (!Head) throw EReadError("Attempted read of empty Virtual Stream");
  if (!Current) Seek(0);
  // The whole count is checked before anything is read, so a read never stops partway at the end.
  if (count > Total - Position()) throw EReadError("Read beyond End of Virtual Stream");
  char* out = static_cast<char*>(buffer);
  std::int64_t remaining = count;
  while (remaining > 0) {
    std::int64_t available = Current->Length - CurrentOffset;
    // The cursor sits at a piece's end and steps to the next piece.
    if (available == 0) {
      CurrentStart += Current->Length;
      Current = Current->Next;
      CurrentOffset = 0;
      continue;
    }
    std::int64_t n = std::min(available, remaining);
    if (Current->Stream->ReadAt(out, n, Current->Offset + CurrentOffset) != n) throw EReadError("Stream read error");
    out += n;
    remaining -= n;
    CurrentOffset += n;
  }
  return count;
}

void TVirtualStreamList::CopyTo(TStream& stream, std::int64_t count) {
  // The buffer is capped at 1 MiB and is smaller for small counts: a count of 3000 uses 3000 bytes
  // in one pass. A count of zero or less gives an empty buffer and no loop.
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(count, 0), 1 << 20)));
  while (count > 0) {
    std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size()));
    Read(buffer.data(), n);
    stream.Write(buffer.data(), n);
    count -= n;
  }
}

bool TVirtualStreamList::ForEachRun(std::int64_t count, const TRunVisitor& run) {
  if (count <= 0) return true;
  if (!Head) throw EReadError("Attempted read of empty Virtual Stream");
  if (!Current) Seek(0);
  if (count > Total - Position()) throw EReadError("Read beyond End of Virtual Stream");
  TStreamSegment* piece = Current;
  std::int64_t skip = CurrentOffset;
  // Local copies of the piece and skip leave the cursor unchanged. The skip applies to the first
  // piece only.
  for (; count > 0; piece = piece->Next, skip = 0) {
    const std::int64_t n = std::min(piece->Length - skip, count);
    // n is 0 when the cursor sits at the end of its piece.
    if (n > 0 && !run(*piece->Stream, piece->Offset + skip, n)) return false;
    count -= n;
  }
  return true;
}

void TVirtualStreamList::SetCursor(TStreamSegment* piece, std::int64_t start, std::int64_t pos) {
  Current = piece;
  // A null piece occurs when the document is empty, where the position is 0.
  CurrentStart = piece ? start : 0;
  CurrentOffset = piece ? pos - start : 0;
}

void TVirtualStreamList::SplitAtCursor(TStreamSegment*& before, TStreamSegment*& after) {
  before = after = nullptr;
  if (!Head) return;
  if (!Current) Seek(0);
  if (CurrentOffset == 0) {
    after = Current;
    before = Current->Prev;
  } else if (CurrentOffset >= Current->Length) {
    before = Current;
    after = Current->Next;
  } else {
    after = Split(Current, CurrentOffset);
    before = Current;
  }
}

std::unique_ptr<TSegmentList> TVirtualStreamList::Cut(std::int64_t count) {
  auto cut = std::make_unique<TSegmentList>();
  if (count <= 0) return cut;
  const std::int64_t pos = Position();
  if (count > Total - pos) throw EInternalError::Resync("Internal Error - Deletion passed End of File");
  TStreamSegment *before, *after;
  SplitAtCursor(before, after);
  // After SplitAtCursor, `before` ends exactly at pos, so it starts at pos minus its length.
  const std::int64_t beforeStart = before ? pos - before->Length : 0;
  std::int64_t remaining = count;
  TStreamSegment* p = after;
  while (remaining > 0) {
    Split(p, remaining);  // p keeps at most the bytes still to cut
    TStreamSegment* next = p->Next;
    remaining -= p->Length;
    // Cut pieces are appended in text order without merging.
    cut->LinkAfter(cut->Tail, Unlink(p));
    p = next;
  }
  // The pieces on both sides of the gap are joined where contiguous. The cursor goes to the piece
  // that now holds pos, or to the end of `before`.
  if (before && p && TryMerge(before, p))
    SetCursor(before, beforeStart, pos);
  else if (p)
    SetCursor(p, pos, pos);
  else
    SetCursor(before, beforeStart, pos);
  return cut;
}

void TVirtualStreamList::InsertSegment(TStreamSegment* piece) {
  if (piece->Length <= 0) {
    piece->Release(this);
    return;
  }
  // A one-piece list lets InsertList do the linking, merging and cursor placement.
  TSegmentList single;
  single.LinkAfter(nullptr, piece);
  InsertList(single);
}

void TVirtualStreamList::InsertList(TSegmentList& list) {
  if (!list.Head) return;
  const std::int64_t pos = Position();
  const std::int64_t total = list.Total;
  TStreamSegment *before, *after;
  SplitAtCursor(before, after);
  TStreamSegment* holder = before;
  std::int64_t holderStart = before ? pos - before->Length : 0;
  std::int64_t at = pos;
  while (list.Head) {
    TStreamSegment* piece = list.Unlink(list.Head);
    const std::int64_t length = piece->Length;
    if (length <= 0) {
      piece->Release(this);
      continue;
    }
    // `holder` is the piece that holds the latest inserted byte; holderStart is its text position.
    LinkAfter(holder, piece);
    if (!(holder && TryMerge(holder, piece))) {
      holder = piece;
      holderStart = at;
    }
    at += length;
  }
  // Only the last holder may join `after`, so the inserted order stays intact.
  if (after) TryMerge(holder, after);
  SetCursor(holder, holderStart, pos + total);
}

// Undo records

void TUndoInfo::Clear() {
  TSegmentList::Clear();
  Pos = 0;
  InsertCount = 0;
}

TUndoList::~TUndoList() { records_.clear(); }

std::unique_ptr<TUndoInfo> TUndoList::RemoveTop() {
  std::unique_ptr<TUndoInfo> top = std::move(records_.front());
  records_.pop_front();
  // A closed record leaving lowers ClosedCount; reaching 0 reports the change.
  if (!top->Open && --ClosedCount == 0) UndoChange();
  return top;
}

void TUndoList::DropOldestStep() {
  while (!records_.empty() && records_.back()->Open) records_.pop_back();
  if (records_.empty()) return;
  records_.pop_back();
  if (--ClosedCount == 0) UndoChange();
}

void TUndoList::StartRecord(std::int64_t pos) {
  if (MaxLevels <= 0) return;
  bool remembered = false;
  std::int64_t rememberedCaret = 0;
  if (!records_.empty() && records_.front()->Empty()) {
    // The record of an edit still pending (a run of Backspace growing
    // backwards) makes room for its successor but keeps the caret from
    // where the run began.
    remembered = true;
    rememberedCaret = records_.front()->CaretPos;
    RemoveTop();
  }
  // Keeps the number of closed records below MaxLevels.
  if (ClosedCount > 0 && ClosedCount >= MaxLevels) DropOldestStep();
  auto record = std::make_unique<TUndoInfo>();
  record->Pos = pos;
  bool linked = false;
  if (OnSave) {
    OnSave(*record, linked);
    if (remembered) record->CaretPos = std::max(record->CaretPos, rememberedCaret);
  } else {
    record->CaretPos = pos;
    record->WasModified = true;
  }
  record->Open = true;
  records_.push_front(std::move(record));
  // An unlinked record is closed at once and forms a step by itself.
  if (!linked) CloseGroup();
}

void TUndoList::NoteInserted(std::int64_t count, std::int64_t pos) {
  if (MaxLevels <= 0) return;
  TUndoInfo* top = Current();
  // Typing continues the record while pos lies in its inserted range: Pos 10 with InsertCount 3
  // accepts pos 10 to 13, and 14 starts a new record.
  if (!top || pos < top->Pos || pos > top->Pos + top->InsertCount) {
    StartRecord(pos);
    top = Current();
  }
  top->InsertCount += count;
}

void TUndoList::NoteDeleted(std::unique_ptr<TSegmentList> list, std::int64_t pos) {
  if (MaxLevels <= 0) return;  // the pieces are released with `list`
  TUndoInfo* top = Current();
  if (!top || top->InsertCount > 0) {
    StartRecord(pos);
    top = Current();
  }
  // Backspace: the deleted bytes end where the record starts, so they go in front and Pos moves
  // back. Pos 20 and one byte at 19 give Pos 19.
  if (pos + list->Total == top->Pos) {
    top->Pos = pos;
    top->MoveAllAfter(nullptr, *list);
    return;
  }
  // Forward delete continues at the end of the deleted bytes; any other position starts a new
  // record, whose Total of 0 then takes the append path.
  if (pos != top->Pos + top->Total) {
    StartRecord(pos);
    top = Current();
  }
  top->MoveAllAfter(top->Tail, *list);
}

void TUndoList::CloseGroup() {
  TUndoInfo* top = Current();
  if (!top || !top->Open) return;
  top->Open = false;
  // The first closed record means there is something to undo.
  if (++ClosedCount == 1) UndoChange();
}

void TUndoList::ReopenGroup() {
  TUndoInfo* top = Current();
  if (!top || top->Open) return;
  top->Open = true;
  if (--ClosedCount == 0) UndoChange();
}

void TUndoList::Clear() {
  records_.clear();
  ClosedCount = 0;
  UndoChange();
}

std::unique_ptr<TUndoInfo> TUndoList::Take() {
  if (records_.empty()) throw EUndoError("Nothing to Undo!");
  // Reopening first lowers ClosedCount once, so RemoveTop sees an open record and does not lower
  // it again.
  ReopenGroup();
  return RemoveTop();
}

std::unique_ptr<TUndoInfo> TUndoList::Pop() {
  std::unique_ptr<TUndoInfo> top = Take();
  Restore(*top);
  return top;
}

// Going through RemoveTop keeps ClosedCount in step with the records removed.
void TUndoList::DropEmptyTop() {
  while (!records_.empty() && records_.front()->Empty()) RemoveTop();
}
