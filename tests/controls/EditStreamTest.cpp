// The editable store: pending edits, pieces, undo and redo.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "controls/textstore/TextBuff.h"
#include "tests/controls/TextBuffSupport.h"

namespace {

// Tests for TEditStream, an editable store over a source stream that keeps edits pending in a
// window until a commit (Flush, or moving the window with PointerAt) turns them into
// TStreamSegment pieces in Document(). A run of typing, deleting or overwriting at the caret
// becomes one undo record. TCaret plays the editor: it feeds the caret and link flag to each new
// record through OnSaveUndo and catches the caret an undo restores through OnUndo. The other tests
// cover undo levels, the size limit, read-only refusal, error messages for positions outside the
// text, how segment lists join pieces, bookmarks, reuse of freed memory, and a random run checked
// against a plain string. kDigits has 20 distinct bytes, so each offset's byte can be told apart
// in the expected texts.
const std::string kDigits = "0123456789ABCDEFGHIJ";

int PieceCount(const TEditStream& store) {
  int n = 0;
  for (const TStreamSegment* p = store.Document().Head; p; p = p->Next) ++n;
  return n;
}

// Stands in for the editor: the caret it reports to new undo records and the
// caret an undo hands back.
struct TCaret {
  // Both hooks capture this, so the edits that save undo records must happen while this TCaret
  // exists.
  explicit TCaret(TEditStream& store) {
    store.OnSaveUndo = [this](std::int64_t& caretPos, std::int64_t& selStart, std::int64_t& selEnd, TSelModes& mode,
                              bool& linked) {
      // Each record sees an empty selection at Offset with mode smNone, plus the current Linked
      // flag.
      caretPos = Offset;
      selStart = selEnd = Offset;
      mode = smNone;
      linked = Linked;
    };
    // Only the caret position is kept; Restored stays -1 until some undo calls the hook.
    store.OnUndo = [this](std::int64_t caretPos, std::int64_t, std::int64_t, TSelModes) { Restored = caretPos; };
  }
  std::int64_t Offset = 0;
  std::int64_t Restored = -1;
  bool Linked = false;
};

// "abc" typed one byte at a time at 10, with the caret advancing each time, is one run: one
// record, and after Flush three pieces (file 0..9, typed bytes, file 10..19).
TEST(EditStreamTest, TypingARunIsOnePieceAndOneUndoStep) {
  auto store = MakeStore<TEditStream>(kDigits);
  TCaret caret(*store);
  EXPECT_FALSE(store->Modified());
  caret.Offset = 10;
  for (char c : std::string("abc")) {
    store->InsertString(std::string(1, c), caret.Offset);
    ++caret.Offset;
  }
  EXPECT_EQ(WholeText(*store), "0123456789abcABCDEFGHIJ");
  EXPECT_TRUE(store->Modified());
  EXPECT_EQ(store->UndoCount(), 1);
  store->Flush();
  EXPECT_EQ(PieceCount(*store), 3);  // file, typed text, file
  // caret.Offset is 13, the end of the run, so "d" extends the same typed piece and record even
  // though the run was committed.
  store->InsertString("d", caret.Offset);  // the run goes on after a commit
  store->Flush();
  EXPECT_EQ(PieceCount(*store), 3);
  EXPECT_EQ(store->UndoCount(), 1);

  // Undo returns 10, the offset where the record's edit starts.
  EXPECT_EQ(store->Undo(), 10);
  EXPECT_EQ(WholeText(*store), kDigits);
  EXPECT_EQ(caret.Restored, 10);
  EXPECT_FALSE(store->Modified());
  EXPECT_EQ(store->UndoCount(), 0);
  EXPECT_EQ(store->RedoCount(), 1);
  // With the typed piece gone, the two file pieces are contiguous in one stream and join back into
  // one.
  EXPECT_EQ(PieceCount(*store), 1);  // the file's piece is whole again
  EXPECT_EQ(store->Redo(), 10);
  EXPECT_EQ(WholeText(*store), "0123456789abcdABCDEFGHIJ");
  EXPECT_TRUE(store->Modified());
  EXPECT_EQ(store->Undo(), 10);
  // With no record left, Undo returns 0 and the text stays as it is.
  EXPECT_EQ(store->Undo(), 0);  // nothing left
  EXPECT_EQ(WholeText(*store), kDigits);
}

TEST(EditStreamTest, BackspaceRunIsOneDeletionKeepingTheFirstCaret) {
  auto store = MakeStore<TEditStream>(kDigits);
  TCaret caret(*store);
  // Deletes the bytes at 9, 8 and 7, each just left of a caret moving 10 to 8, like Backspace.
  for (caret.Offset = 10; caret.Offset > 7; --caret.Offset) store->Delete(1, caret.Offset - 1);
  EXPECT_EQ(WholeText(*store), "0123456ABCDEFGHIJ");
  EXPECT_EQ(store->UndoCount(), 1);
  // Undo returns 7, the start of the deleted range, while the caret handed back is 10, the one
  // saved when the run began.
  EXPECT_EQ(store->Undo(), 7);
  EXPECT_EQ(WholeText(*store), kDigits);
  EXPECT_EQ(caret.Restored, 10);
  store->Redo();
  EXPECT_EQ(WholeText(*store), "0123456ABCDEFGHIJ");
}

TEST(EditStreamTest, DeleteKeyRunAndAWindowReloadBetween) {
  // The 10000 dots make offset 9000 lie away from the edit at 7, so PointerAt(9000) has to move
  // the window.
  const std::string text = kDigits + std::string(10000, '.');
  auto store = MakeStore<TEditStream>(text);
  for (int i = 0; i < 3; ++i) store->Delete(1, 7);
  EXPECT_EQ(store->UndoCount(), 1);
  // The three deletions at 7 removed '7', '8' and '9', one record.
  EXPECT_EQ(WholeText(*store).substr(0, 10), "0123456ABC");
  store->Undo();
  EXPECT_EQ(WholeText(*store), text);

  store->Delete(1, 7);
  // Committing ends the run, so the next deletion at 7 opens a second record.
  store->PointerAt(9000);  // the window moves: the deletion is committed
  store->Delete(1, 7);
  store->Flush();
  EXPECT_EQ(store->UndoCount(), 2);
  store->Undo();
  // Only the second deletion (of '8') comes back; the '7' removed by the first is still missing.
  EXPECT_EQ(WholeText(*store).substr(0, 10), "012345689A");
  store->Undo();
  EXPECT_EQ(WholeText(*store), text);
}

TEST(EditStreamTest, OverwritingIsOneRecordThatDeletesAndInserts) {
  auto store = MakeStore<TEditStream>(kDigits);
  int changes = 0;
  store->OnChange = [&] { ++changes; };
  store->OverwriteChar('X', 5);
  store->OverwriteChar('Y', 6);
  // Overwrites keep the size at 20, form one record, and the OnChange counter stays 0.
  EXPECT_EQ(WholeText(*store), "01234XY789ABCDEFGHIJ");
  EXPECT_EQ(store->TextSize(), 20);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(store->UndoCount(), 1);
  EXPECT_EQ(store->Undo(), 5);
  EXPECT_EQ(WholeText(*store), kDigits);
  store->Redo();
  EXPECT_EQ(WholeText(*store), "01234XY789ABCDEFGHIJ");
  // A lone CR is overwritten like any byte.
  auto cr = MakeStore<TEditStream>("a\rb");
  cr->OverwriteChar('x', 1);
  EXPECT_EQ(WholeText(*cr), "axb");
  // Offset 3 equals the size of "a\rb": there is no byte to overwrite, so EInternalError is
  // thrown.
  EXPECT_THROW(cr->OverwriteChar('x', 3), EInternalError);
}

TEST(EditStreamTest, UndoLevels) {
  auto store = MakeStore<TEditStream>(kDigits);
  // Only the two newest records are kept; the insert at 0 is dropped and can no longer be undone.
  store->SetMaxUndoLevels(2);
  store->InsertString("a", 0);
  const std::string afterFirst = WholeText(*store);
  store->InsertString("b", 5);
  store->Delete(2, 12);
  EXPECT_EQ(store->UndoCount(), 2);
  store->Undo();
  store->Undo();
  EXPECT_EQ(WholeText(*store), afterFirst);
  // The third Undo finds nothing and returns 0; the text keeps the first insert.
  EXPECT_EQ(store->Undo(), 0);
  EXPECT_EQ(WholeText(*store), afterFirst);
  EXPECT_EQ(store->RedoCount(), 2);

  auto off = MakeStore<TEditStream>(kDigits);
  // Zero levels keeps no records at all, yet the edits still apply: "a" at 0, then offsets 4..6
  // ("345") removed.
  off->SetMaxUndoLevels(0);
  off->InsertString("a", 0);
  off->Delete(3, 4);
  EXPECT_EQ(off->UndoCount(), 0);
  EXPECT_EQ(off->Undo(), 0);
  EXPECT_EQ(WholeText(*off), "a0126789ABCDEFGHIJ");
}

TEST(EditStreamTest, LoadingAStreamLeavesNothingToUndoOrRedo) {
  auto store = MakeStore<TEditStream>(kDigits);
  int undoChanges = 0;
  store->SetOnUndoChange([&] { ++undoChanges; });
  store->InsertString("abc", 3);
  store->Undo();
  EXPECT_EQ(store->RedoCount(), 1);
  // An edit after an undo empties the redo stack.
  store->InsertString("x", 0);
  EXPECT_EQ(store->RedoCount(), 0);  // an edit drops the redo steps
  store->Undo();
  // SetStream replaces the text and resets both stacks and the modified flag, calling OnUndoChange
  // at least once over the test.
  store->SetStream(std::make_unique<TMemoryStream>("new"));
  EXPECT_EQ(store->UndoCount(), 0);
  EXPECT_EQ(store->RedoCount(), 0);
  EXPECT_FALSE(store->Modified());
  EXPECT_EQ(WholeText(*store), "new");
  EXPECT_GT(undoChanges, 0);
}

TEST(EditStreamTest, AppendingAtTheEndWritesInPlace) {
  auto store = MakeStore<TEditStream>("abc");
  // Puts the window at 0 over "abc", so inserts at its end grow the pending window without moving
  // it.
  store->PointerAt(0);
  store->InsertString("d", 3);
  store->InsertString("e", 4);
  EXPECT_EQ(store->WinPos(), 0);
  EXPECT_EQ(store->WinCount(), 5);
  EXPECT_EQ(store->Document().Total, 3);  // still pending in the window
  EXPECT_EQ(WholeText(*store), "abcde");
  store->Flush();
  EXPECT_EQ(store->Document().Total, 5);

  // A full window ending at the end slides instead.
  const std::string text(5000, 'x');
  auto full = MakeStore<TEditStream>(text);
  full->PointerAt(4999);
  const std::int64_t before = full->WinPos();
  full->InsertString("yz", 5000);
  // Inserting two bytes at the end slides the window start forward by those two bytes.
  EXPECT_EQ(full->WinPos(), before + 2);
  EXPECT_EQ(WholeText(*full), text + "yz");
}

TEST(EditStreamTest, MaxTextSizeCutsInserts) {
  auto store = MakeStore<TEditStream>(std::string(95, 'x'));
  store->SetMaxTextSize(100);
  // 95 bytes with a limit of 100 leaves room for 5, so only "01234" goes in and the call returns
  // 5.
  EXPECT_EQ(store->InsertString("0123456789", 0), 5);
  EXPECT_EQ(WholeText(*store).substr(0, 6), "01234x");
  EXPECT_EQ(store->TextSize(), 100);
  EXPECT_EQ(store->InsertString("z", 0), 0);
  EXPECT_EQ(store->InsertBlanks(3, 0), 0);
  // The size 100 is past the new limit 90; every insert returns 0 and the size stays 100.
  store->SetMaxTextSize(90);  // already over the limit: nothing, never a negative count
  EXPECT_EQ(store->InsertString("z", 0), 0);
  EXPECT_EQ(store->TextSize(), 100);
  EXPECT_EQ(store->InsertFromMemory(std::string("ab\0c", 4).data(), 4, 0), 0);
  // A limit of 0 lifts the cap; InsertFromMemory takes all 4 bytes, including the NUL and the byte
  // after it.
  store->SetMaxTextSize(0);
  EXPECT_EQ(store->InsertFromMemory(std::string("ab\0c", 4).data(), 4, 0), 4);
  EXPECT_EQ(WholeText(*store).substr(0, 5), std::string("ab\0c0", 5));
}

TEST(EditStreamTest, ReadOnlyRefusesEveryEdit) {
  auto store = MakeStore<TEditStream>(kDigits);
  store->ReadOnly = true;
  // With no OnWriteProtect hook, a refused edit throws EWriteProtectError.
  try {
    store->InsertString("a", 0);
    FAIL();
  } catch (const EWriteProtectError& e) {
    EXPECT_STREQ(e.what(), "Write protected!");
  }
  int refused = 0;
  // Once the hook is set, each refused edit calls it once instead of throwing, and InsertString
  // returns 0.
  store->OnWriteProtect = [&] { ++refused; };
  EXPECT_EQ(store->InsertString("a", 0), 0);
  store->Delete(1, 0);
  store->OverwriteChar('a', 0);
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(WholeText(*store), kDigits);
  EXPECT_FALSE(store->Modified());
  EXPECT_EQ(store->UndoCount(), 0);
}

TEST(EditStreamTest, PositionsOutsideTheTextLeaveItUnchanged) {
  auto store = MakeStore<TEditStream>(kDigits);
  const struct {
    std::function<void()> edit;
    const char* message;
  } cases[] = {
      {[&] { store->InsertString("a", 21); }, "Insert past End of File - Please save the file to resynchronise editor"},
      {[&] { store->InsertString("a", -1); }, "Insert past End of File - Please save the file to resynchronise editor"},
      {[&] { store->Delete(5, 18); },
       "Internal Error - Deletion passed End of File - Please save the file to resynchronise editor"},
      {[&] { store->Delete(1, -1); },
       "Internal Error - Deletion passed End of File - Please save the file to resynchronise editor"},
  };
  for (const auto& c : cases) {
    try {
      c.edit();
      ADD_FAILURE() << c.message;
    } catch (const EInternalError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // No failing edit changed the text or left an undo record.
  EXPECT_EQ(WholeText(*store), kDigits);
  EXPECT_EQ(store->UndoCount(), 0);

  // An empty list accepts Seek(0) only; a read from it throws EReadError.
  TVirtualStreamList empty;
  EXPECT_NO_THROW(empty.Seek(0));
  EXPECT_THROW(empty.Seek(1), EInternalError);
  char c[8];
  try {
    empty.Read(c, 1);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Attempted read of empty Virtual Stream");
  }
  TMemoryStream source("abcdef");
  TVirtualStreamList document;
  document.Append(new TStreamSegment(&source, 0, 6));
  // From 4, three bytes would run to 7, one past the six-byte piece.
  document.Seek(4);
  try {
    document.Read(c, 3);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Read beyond End of Virtual Stream");
  }
  // Seek past the end (7 of 6) is an internal error, not a read error.
  EXPECT_THROW(document.Seek(7), EInternalError);
}

TEST(EditStreamTest, MovedPiecesKeepTheirOrder) {
  // Moving X Y between A and F, where X would join F in its stream: only
  // the last moved piece may join the one after.
  TMemoryStream file("0123456789ABCDEFGHIJ"), added("xyz");
  TSegmentList list, moved;
  list.Append(new TStreamSegment(&file, 0, 10));   // A
  list.Append(new TStreamSegment(&file, 15, 5));   // F
  // X covers file 12..14 and F starts at 15, so X and F are contiguous in the file stream.
  moved.Append(new TStreamSegment(&file, 12, 3));  // X, which ends where F starts
  moved.Append(new TStreamSegment(&added, 0, 3));  // Y
  // Y from the other stream sits between X and F, so nothing joins F; MoveAllAfter empties moved.
  list.MoveAllAfter(list.Head, moved);
  std::string text;
  for (const TStreamSegment* p = list.Head; p; p = p->Next) {
    std::string part(static_cast<std::size_t>(p->Length), '\0');
    p->Stream->ReadAt(part.data(), p->Length, p->Offset);
    text += part;
  }
  // A, then X ("CDE"), Y ("xyz"), F ("FGHIJ"): 10 + 3 + 3 + 5 = 21 bytes.
  EXPECT_EQ(text, "0123456789CDExyzFGHIJ");
  EXPECT_EQ(list.Total, 21);
  EXPECT_EQ(moved.Head, nullptr);
  // Pieces that follow each other in one stream join.
  TSegmentList more;
  // added 0..0 then added 1..2 are contiguous, so Append merges them into one piece of length 3.
  more.Append(new TStreamSegment(&added, 0, 1));
  more.Append(new TStreamSegment(&added, 1, 2));
  EXPECT_EQ(more.Head, more.Tail);
  EXPECT_EQ(more.Total, 3);
}

TEST(EditStreamTest, LinkedRecordsUndoAsOneStep) {
  auto store = MakeStore<TEditStream>(kDigits);
  TCaret caret(*store);
  int before = 0, after = 0;
  store->OnBeforeUndo = [&](std::int64_t) { ++before; };
  store->OnAfterUndo = [&] { ++after; };
  // Saved with Linked false: a record of its own.
  store->InsertString("first", 0);
  caret.Linked = true;  // as during a column paste
  // Insert, deletion and overwrite are three separate records, each saved with Linked true.
  store->InsertString("A", 12);
  store->Delete(3, 16);
  store->OverwriteChar('#', 2);
  caret.Linked = false;
  store->CloseUndoGroup();
  // The insert of "first" plus the linked group of three count as two steps.
  EXPECT_EQ(store->UndoCount(), 2);
  const std::string edited = WholeText(*store);
  store->Undo();
  EXPECT_EQ(WholeText(*store), "first" + kDigits);
  // One Undo undid the three linked records, calling each hook once per record.
  EXPECT_EQ(before, 3);
  EXPECT_EQ(after, 3);
  EXPECT_EQ(store->RedoCount(), 1);
  store->Redo();
  EXPECT_EQ(WholeText(*store), edited);
  store->Undo();
  store->Undo();
  EXPECT_EQ(WholeText(*store), kDigits);
}

TEST(EditStreamTest, CopyToStreamCopiesTheEditedText) {
  auto store = MakeStore<TEditStream>(kDigits);
  store->InsertString("abc", 4);
  store->Delete(2, 10);
  // The overwrite is not yet committed, yet CopyToStream and WholeText see it.
  store->OverwriteChar('#', 0);  // still pending
  TMemoryStream out;
  out.Position = 1;
  // After the insert and deletion the text is "0123abc4569..."; eight bytes from offset 2 are
  // "23abc456", written from out.Position 1 onward.
  store->CopyToStream(out, 8, 2);
  EXPECT_EQ(std::string(out.Memory(), 9), std::string(1, '\0') + "23abc456");
  // 30 bytes from 0 would pass the 21-byte text, so the copy throws EReadError.
  EXPECT_THROW(store->CopyToStream(out, 30, 0), EReadError);
  EXPECT_EQ(WholeText(*store), "#123abc4569ABCDEFGHIJ");
}

TEST(EditStreamTest, BookmarksFollowEdits) {
  auto store = MakeStore<TEditStream>(kDigits);
  const int mark = store->AddBookmark(12);
  const int early = store->AddBookmark(2);
  // Three bytes inserted at 5 move the mark at 12 to 15; the mark at 2 lies before and stays.
  store->InsertString("abc", 5);
  EXPECT_EQ(store->GetBookmark(mark), 15);
  // Offsets 10..19 go, and a mark inside a deleted range moves to its start, 10.
  store->Delete(10, 10);  // 15 lies inside
  EXPECT_EQ(store->GetBookmark(mark), 10);
  EXPECT_EQ(store->GetBookmark(early), 2);
  // An overwrite does not shift bookmarks.
  store->OverwriteChar('z', 2);
  EXPECT_EQ(store->GetBookmark(early), 2);
}

TEST(EditStreamTest, FreedMemoryIsReused) {
  auto store = MakeStore<TEditStream>(kDigits);
  store->SetMaxUndoLevels(1);
  store->InsertString(std::string(5000, 'a'), 0);  // larger than the window: a piece of its own
  store->Delete(5000, 0);
  // With one level, the new record pushes out the record holding the 5000 bytes, so their memory
  // is free again.
  store->InsertString("x", 3);  // drops the oldest step, whose text was the 5000 bytes
  store->Flush();
  int memoryPieces = 0;
  for (const TStreamSegment* p = store->Document().Head; p; p = p->Next)
    if (dynamic_cast<const TAllocatedSegment*>(p)) {
      ++memoryPieces;
      // The "x" is stored at offset 0 of the allocated memory, where the 5000 bytes were.
      EXPECT_EQ(p->Offset, 0);  // the dropped step's memory is free again
    }
  EXPECT_EQ(memoryPieces, 1);
  EXPECT_EQ(WholeText(*store), "012x3456789ABCDEFGHIJ");
}

// Random edits, undos and redos, checked against a plain string after every
// step; now and then the display lines and a search are checked against a
// fresh store over the expected text. Through a 16-byte window most edits
// commit at once; a window that holds the whole text keeps runs pending
// across many steps (so the whole text is read only now and then). A few
// undo levels make old steps drop, so that their memory is used again.
TEST(EditStreamTest, RandomEditsMatchAPlainString) {
  // 19 bytes from the literal plus a NUL: letters, blanks, tab, two CR LF pairs, a form feed and
  // 0xE9.
  const std::string alphabet = std::string("abcdefgh  -\t\r\n\r\n\f\xe9", 19) + std::string(1, '\0');
  const struct {
    unsigned seed;
    int window;
    int levels;
  } runs[] = {{1, 16, 100000}, {2, 16, 100000}, {3, 64, 100000}, {4, 4096, 100000}, {5, 4096, 100000},
              {6, 16, 3},      {7, 4096, 2}};
  for (auto [seed, window, levels] : runs) {
    std::mt19937 random(seed);
    // pick returns a value from 0 to n inclusive, and 0 when n is 0 or less.
    auto pick = [&](std::int64_t n) { return n <= 0 ? 0 : static_cast<std::int64_t>(random() % (n + 1)); };
    auto bytes = [&](std::int64_t n) {
      std::string s;
      for (std::int64_t i = 0; i < n; ++i) s += alphabet[random() % alphabet.size()];
      return s;
    };
    std::string model = bytes(200);
    TTableCanvas canvas;
    auto store = MakeStore<TEditStream>(model, &canvas, window);
    store->SetMaxWidth(70);
    store->SetMaxUndoLevels(levels);
    std::vector<std::string> history{model};
    std::size_t current = 0;
    // run is the offset just past the last insert or overwrite, or where the last deletion was;
    // half the time the next edit goes there, so runs of pending edits build up.
    std::int64_t run = -1;  // where a run of typing, deleting or overwriting goes on
    for (int step = 0; step < 2500; ++step) {
      const int op = static_cast<int>(random() % 100);
      const auto size = static_cast<std::int64_t>(model.size());
      bool edited = false;
      if (op < 30) {
        const std::int64_t pos = (run >= 0 && run <= size && random() % 2) ? run : pick(size);
        const std::int64_t n = random() % 10 == 0 ? 1 + random() % 40 : 1;
        const std::string text = bytes(n);
        store->InsertString(text, pos);
        model.insert(static_cast<std::size_t>(pos), text);
        run = pos + n;
        edited = true;
      } else if (op < 40 && size > 0) {  // Backspace, or Delete at the same place
        // pos lies in 1..size; Backspace removes pos - 1 and Delete the byte at pos, moved back to
        // size - 1 when pos is the end.
        const std::int64_t pos = (run > 0 && run <= size) ? run : 1 + pick(size - 1);
        const bool back = random() % 2;
        const std::int64_t at = back ? pos - 1 : std::min(pos, size - 1);
        store->Delete(1, at);
        model.erase(static_cast<std::size_t>(at), 1);
        run = at;
        edited = true;
      } else if (op < 48 && size > 0) {
        const std::int64_t at = pick(size - 1);
        // The count is cut so the deleted range ends inside the text.
        const std::int64_t n = std::min<std::int64_t>(1 + random() % 30, size - at);
        store->Delete(n, at);
        model.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
        run = at;
        edited = true;
      } else if (op < 56 && size > 0) {
        const std::int64_t at = (run >= 0 && run < size && random() % 2) ? run : pick(size - 1);
        const char c = alphabet[random() % alphabet.size()];
        store->OverwriteChar(c, at);
        model[static_cast<std::size_t>(at)] = c;
        run = at + 1;
        edited = true;
      } else if (op < 68) {
        const bool had = store->UndoCount() > 0;
        store->Undo();
        const std::string text = WholeText(*store);
        // One undo record may cover several edits of a run, so the undone text is sought backward
        // through history, possibly several entries back, and must be strictly earlier.
        if (had) {
          std::size_t j = current;
          while (j > 0 && history[--j] != text) {
          }
          ASSERT_EQ(history[j], text) << "seed " << seed << " step " << step << ": undo reached no earlier text";
          ASSERT_LT(j, current);
          current = j;
          model = text;
        }
        // After an undo or redo the caret is elsewhere, so no run is continued.
        run = -1;
      } else if (op < 78) {
        const bool had = store->RedoCount() > 0;
        store->Redo();
        const std::string text = WholeText(*store);
        // Likewise a redo must land on a strictly later history entry.
        if (had) {
          std::size_t j = current;
          while (j + 1 < history.size() && history[++j] != text) {
          }
          ASSERT_EQ(history[j], text) << "seed " << seed << " step " << step << ": redo reached no later text";
          ASSERT_GT(j, current);
          current = j;
          model = text;
        }
        run = -1;
      } else if (op < 86 && size > 0) {
        store->PointerAt(pick(size));  // moves the window, committing the pending edit
      } else if (op < 89) {
        store->CloseUndoGroup();
      } else if (op < 92) {
        store->Flush();
      } else if (size > 1) {
        const std::int64_t at = pick(size - 1);
        char c = 0;
        ASSERT_EQ(store->ReadText(&c, 1, at), 1);
        ASSERT_EQ(c, model[static_cast<std::size_t>(at)]);
      }
      if (edited) {
        // A new edit drops the redone history past current, as the store drops its redo steps.
        history.resize(current + 1);
        history.push_back(model);
        ++current;
      }
      ASSERT_EQ(store->TextSize(), static_cast<std::int64_t>(model.size())) << "seed " << seed << " step " << step;
      // With the 4096-byte window the whole text is read only one step in eight, so pending runs
      // can last across many steps.
      if (window < 4096 || random() % 8 == 0) {
        ASSERT_EQ(WholeText(*store), model) << "seed " << seed << " step " << step;
      }
      if (step % 50 == 0) {
        // A fresh TTextStream over the expected text, with the same canvas and width 70, must
        // break it into the same display lines.
        auto fresh = MakeStore<TTextStream>(model, &canvas);
        fresh->SetMaxWidth(70);
        ASSERT_EQ(DisplayLines(*store), DisplayLines(*fresh)) << "seed " << seed << " step " << step;
        if (model.size() > 10) {
          // Three bytes from the middle occur at least once, so a case-sensitive search down from
          // 0 must find the first match, as std::string::find does.
          const std::string pattern = model.substr(model.size() / 2, 3);
          std::int64_t pos = 0;
          ASSERT_TRUE(store->SearchText(pos, pattern, frDown | frMatchCase));
          EXPECT_EQ(pos, static_cast<std::int64_t>(model.find(pattern)));
        }
      }
    }
    // With few levels the oldest steps are gone and the loaded text cannot be reached by undo, so
    // the final check is skipped.
    if (levels < 100000) continue;
    // Every step undone gives the text as loaded, unmodified. Redo keeps
    // the last 10 steps undone: redoing them all retraces the last 10 texts
    // the undo passed.
    std::vector<std::string> passed{WholeText(*store)};
    while (store->UndoCount() > 0) {
      store->Undo();
      passed.push_back(WholeText(*store));
    }
    EXPECT_EQ(passed.back(), history.front()) << "seed " << seed;
    EXPECT_FALSE(store->Modified());
    int redone = 0;
    for (; store->RedoCount() > 0; ++redone) store->Redo();
    // Redo keeps at most the last 10 steps undone: with 25 undone, 10 redos; with 4 undone, 4.
    const int expected = std::min<int>(10, static_cast<int>(passed.size()) - 1);
    EXPECT_EQ(redone, expected);
    // After those redos the text is the one reached that many undos before the end, passed[size -
    // 1 - expected].
    EXPECT_EQ(WholeText(*store), passed[passed.size() - 1 - static_cast<std::size_t>(expected)]) << "seed " << seed;
  }
}

}  // namespace
