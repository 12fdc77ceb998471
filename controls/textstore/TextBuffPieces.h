#pragma once

// The piece list under the edit stream. A document is a chain of pieces,
// each naming a byte range of a source stream: the loaded file, or the memory
// buffer that holds every inserted text. Deleting cuts pieces out of the
// chain (the undo record keeps them); undo puts them back. No text is copied
// for either.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "controls/textstore/TextBuffStreams.h"
#include "controls/textstore/TextBuffTypes.h"

class TSegmentList;
class TFreeList;

// Visits a run of bytes kept in one stream: the stream, the run's offset in
// it and its length. False stops the walk.
using TRunVisitor = std::function<bool(TStream& stream, std::int64_t offset, std::int64_t length)>;

// A byte range of a stream (not owned).
class TStreamSegment {
 public:
  TStreamSegment(TStream* stream, std::int64_t offset, std::int64_t length)
      : Stream(stream), Offset(offset), Length(length) {}
  virtual ~TStreamSegment() = default;
  TStreamSegment(const TStreamSegment&) = delete;
  TStreamSegment& operator=(const TStreamSegment&) = delete;

  // A new piece with the same stream, offset and length, not linked.
  virtual TStreamSegment* Clone() const;
  // Gives the piece up as it leaves `list` for good (frees it).
  virtual void Release(TSegmentList* list);

  TStream* Stream;
  std::int64_t Offset;
  std::int64_t Length;
  TStreamSegment* Prev = nullptr;
  TStreamSegment* Next = nullptr;
};

// A range of a free list's memory: released, it goes back to that list.
class TAllocatedSegment : public TStreamSegment {
 public:
  TAllocatedSegment(TFreeList* freeList, TStream* stream, std::int64_t offset, std::int64_t length)
      : TStreamSegment(stream, offset, length), FreeList(freeList) {}

  TStreamSegment* Clone() const override;
  void Release(TSegmentList* list) override;

  TFreeList* FreeList;
};

// A doubly linked chain of pieces that owns them.
class TSegmentList {
 public:
  TSegmentList() = default;
  virtual ~TSegmentList();
  TSegmentList(const TSegmentList&) = delete;
  TSegmentList& operator=(const TSegmentList&) = delete;

  // Releases every piece.
  virtual void Clear();

  // When b follows a in one stream, a takes b's bytes and b (which must be
  // a's successor in this list) is unlinked and freed.
  bool TryMerge(TStreamSegment* a, TStreamSegment* b);
  void Append(TStreamSegment* piece);
  void Prepend(TStreamSegment* piece);
  // Links `piece` after `after` (nullptr: at the head) and merges it with its
  // neighbours where contiguous; returns the piece that now holds its bytes.
  TStreamSegment* InsertAfter(TStreamSegment* after, TStreamSegment* piece);
  // at <= 0: the piece itself; at >= its length: the next piece; otherwise
  // the piece keeps its first `at` bytes and a clone holding the rest is
  // linked after it and returned.
  TStreamSegment* Split(TStreamSegment* piece, std::int64_t at);
  TStreamSegment* Unlink(TStreamSegment* piece);
  // Moves every piece of `list`, in order, to follow `after` (nullptr: to
  // the head), merging contiguous neighbours; `list` is left empty. Returns
  // the piece that holds the last moved byte (`after` when `list` was
  // empty).
  TStreamSegment* MoveAllAfter(TStreamSegment* after, TSegmentList& list);
  // Links `piece` after `after` (nullptr: at the head) without merging.
  void LinkAfter(TStreamSegment* after, TStreamSegment* piece);

  TStreamSegment* Head = nullptr;
  TStreamSegment* Tail = nullptr;
  std::int64_t Total = 0;
};

// The free ranges of a memory stream that holds inserted text, sorted by
// offset. HighWater ends the used part of the memory.
class TFreeList : public TSegmentList {
 public:
  TFreeList() = default;
  ~TFreeList() override;

  void Clear() override;
  // First fit; a new range at HighWater when no free range is large enough.
  TAllocatedSegment* Allocate(std::int64_t length);
  // Takes a range back (the piece object is owned from here on).
  void ReleaseRange(TAllocatedSegment* piece);
  TAllocatedSegment* AllocateAndWrite(const void* buffer, std::int64_t length);

  TMemoryStream Memory;
  std::int64_t HighWater = 0;
};

// The memory buffer of an edit stream.
class TMemoryBuffer : public TFreeList {};

// The document: its pieces in text order and a cursor (Current,
// CurrentStart, CurrentOffset) that Seek places and the other operations
// use.
class TVirtualStreamList : public TSegmentList {
 public:
  void Clear() override;

  // EInternalError for a position outside the document.
  void Seek(std::int64_t pos);
  // Reads `count` bytes at the cursor and moves past them; EReadError beyond
  // the end.
  std::int64_t Read(void* buffer, std::int64_t count);
  // Writes `count` bytes from the cursor to `stream` at its position.
  void CopyTo(TStream& stream, std::int64_t count);
  // The `count` bytes from the cursor as runs of their streams, in order;
  // the cursor stays. False when `run` stopped the walk; EReadError beyond
  // the end.
  bool ForEachRun(std::int64_t count, const TRunVisitor& run);
  // Cuts `count` bytes at the cursor out of the document; the cursor stays at
  // the same text position.
  std::unique_ptr<TSegmentList> Cut(std::int64_t count);
  // Inserts the piece at the cursor (a piece of length 0 is released); the
  // cursor ends after it.
  void InsertSegment(TStreamSegment* piece);
  // Inserts every piece of `list` at the cursor, in order; `list` is left
  // empty and the cursor ends after the inserted bytes.
  void InsertList(TSegmentList& list);

  std::int64_t Position() const { return CurrentStart + CurrentOffset; }

  TStreamSegment* Current = nullptr;
  std::int64_t CurrentStart = 0;
  std::int64_t CurrentOffset = 0;

 private:
  // The pieces on either side of the cursor, splitting the current piece
  // when the cursor lies inside it.
  void SplitAtCursor(TStreamSegment*& before, TStreamSegment*& after);
  // Places the cursor at `pos`, given a piece that holds it and its start.
  void SetCursor(TStreamSegment* piece, std::int64_t start, std::int64_t pos);
};

// One undo record: at Pos, the pieces of this list were deleted and
// InsertCount bytes were inserted.
class TUndoInfo : public TSegmentList {
 public:
  void Clear() override;
  bool Empty() const { return Head == nullptr && InsertCount == 0; }

  std::int64_t Pos = 0;
  std::int64_t CaretPos = 0;
  std::int64_t InsertCount = 0;
  std::int64_t SelStart = 0;
  std::int64_t SelEnd = 0;
  TSelModes SelMode = smNone;
  bool WasModified = false;
  // Linked to the record above it: not yet a complete undo step.
  bool Open = true;
};

// Undo records, newest first. A step is a closed record with the open
// records below it.
class TUndoList {
 public:
  TUndoList() = default;
  ~TUndoList();
  TUndoList(const TUndoList&) = delete;
  TUndoList& operator=(const TUndoList&) = delete;

  TUndoInfo* Current() const { return records_.empty() ? nullptr : records_.front().get(); }
  std::size_t Count() const { return records_.size(); }

  // A new record at `pos` (nothing while MaxLevels is 0).
  void StartRecord(std::int64_t pos);
  // `count` bytes were inserted at `pos`.
  void NoteInserted(std::int64_t count, std::int64_t pos);
  // The pieces of `list` were deleted at `pos`; the record takes them.
  void NoteDeleted(std::unique_ptr<TSegmentList> list, std::int64_t pos);
  void CloseGroup();
  void ReopenGroup();
  void Clear();
  // Removes the newest record and hands it back after OnRestore; EUndoError
  // on an empty list.
  std::unique_ptr<TUndoInfo> Pop();
  // Pop in two steps, for a caller that changes the text in between: Take
  // removes the record, Restore fires OnRestore for it.
  std::unique_ptr<TUndoInfo> Take();
  void Restore(const TUndoInfo& record) {
    if (OnRestore) OnRestore(record);
  }
  // Removes empty records from the top.
  void DropEmptyTop();

  int MaxLevels = 10;
  int ClosedCount = 0;
  // Fills a new record's caret, selection and modified flag; sets `linked`
  // to keep the record open.
  std::function<void(TUndoInfo& record, bool& linked)> OnSave;
  std::function<void(const TUndoInfo& record)> OnRestore;
  std::function<void()> OnUndoChange;

 private:
  std::unique_ptr<TUndoInfo> RemoveTop();
  void DropOldestStep();
  void UndoChange() {
    if (OnUndoChange) OnUndoChange();
  }

  std::deque<std::unique_ptr<TUndoInfo>> records_;
};
