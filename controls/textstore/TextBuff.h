#pragma once

// The text store under the text viewer and the editor. A document of any
// size (positions are signed 64-bit byte offsets) is read through one small
// window that moves on demand; nothing reads the whole text before the first
// page is shown and memory does not grow with the text.
//
//   TTextBuffer   abstract store: size, modified flag, bookmarks, events
//   TLinesBuffer  measuring: display lines (word wrap, tabs, CR LF, form
//                 feeds), pixel widths, drawing, search
//   TTextStream   the window over a stream (a file read in place, or memory)
//   TEditStream   editable: a piece list over the stream with undo and redo;
//                 the file itself is never copied or rewritten
//
// Bytes are measured and kept as they are: NUL, lone CR (an ordinary
// character), bytes the code page leaves undefined. Window-free: fonts and
// drawing come through TTextCanvas, which the control supplies.
//
// Display lines. A line ends at LF (consumed), at CR LF (both consumed), or
// before a form feed; a form feed forms a display line of its own. With a
// wrap width the line breaks after the last space or hyphen that fits, else
// before the first byte that does not fit, but a display line always takes
// at least one byte. A physical line longer than 1 MiB also ends a display
// line at each multiple of 1 MiB that lies at least 1 MiB past the line's
// start, so that no scan reads more than 2 MiB: a text without line breaks
// opens at once.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/textstore/TextBuffPieces.h"
#include "controls/textstore/TextBuffStreams.h"
#include "controls/textstore/TextBuffTypes.h"

using TCharWidths = std::array<int, 256>;

// A font measured on one device: the width in pixels of each byte value.
struct TFontMetrics {
  TCharWidths Widths{};
  int AvgCharWidth = 1;
  int Height = 0;
  int MaxCharWidth = 0;
};

// What the store needs from the control that shows it: the font measured on
// the screen and on the printer, and drawing.
class TTextCanvas {
 public:
  virtual ~TTextCanvas() = default;
  // The display font; false when it cannot be measured.
  virtual bool MeasureScreen(TFontMetrics& metrics) = 0;
  // The same font at the printer's resolution; false without a printer.
  virtual bool MeasurePrinter(TFontMetrics& metrics) = 0;
  // Draws a run of bytes without tabs, left edge at x, top at y; each byte
  // advances by its entry of `widths`.
  virtual void DrawRun(int x, int y, const char* bytes, int count, const TCharWidths& widths,
                       TOutputDevice device) = 0;
  // Fills a rectangle with the background colour.
  virtual void FillBackground(int x, int y, int width, int height, TOutputDevice device) = 0;
};

class TTextBuffer {
 public:
  TTextBuffer() = default;
  virtual ~TTextBuffer() = default;
  TTextBuffer(const TTextBuffer&) = delete;
  TTextBuffer& operator=(const TTextBuffer&) = delete;

  // After every change of the text.
  std::function<void()> OnChange;
  // When the modified flag changes.
  std::function<void()> OnModified;
  // Clear keeps the bookmarks while set (the file editor sets it while it
  // saves).
  bool KeepBookmarks = false;
  // Kept for the controls' interface only: there is no OEM console code page
  // here, so nothing sets it and it has no effect on the text.
  bool OEMConvert = false;

  std::int64_t TextSize() const { return textSize_; }
  bool Modified() const { return modified_; }
  // Changes the flag only when the store is editable.
  void SetModified(bool value);
  // The largest text that may be loaded or grown to; 0 = no limit.
  std::int64_t MaxTextSize() const { return maxTextSize_; }
  void SetMaxTextSize(std::int64_t value) { maxTextSize_ = value < 0 ? 0 : value; }

  // Bookmarks: a handle is an index; freed slots are emptied and empty slots
  // at the end of the list removed.
  int AddBookmark(std::int64_t pos);
  // EBookmarkError "Invalid Bookmark Handle" for a handle outside the list.
  void FreeBookmark(int handle);
  // -1 for an unknown or freed handle.
  std::int64_t GetBookmark(int handle) const;
  void ClearBookmarks() { bookmarks_.clear(); }
  // Every bookmark at or after fromPos moves by delta; for a deletion (delta
  // < 0) one inside the deleted range goes to its start.
  void ShiftBookmarks(std::int64_t delta, std::int64_t fromPos);

  // Copies up to count bytes from pos (only bytes of the text); the number
  // copied.
  std::int64_t ReadText(void* buffer, std::int64_t count, std::int64_t pos);
  // The same into `block`, which ends up holding exactly the bytes copied.
  std::int64_t ReadTextToMemory(std::string& block, std::int64_t count, std::int64_t pos);
  std::int64_t InsertBlanks(std::int64_t count, std::int64_t pos);
  std::int64_t InsertString(std::string_view text, std::int64_t pos);
  // LF at pos, or CR LF.
  bool IsLineEnd(std::int64_t pos);
  bool IsFormFeedAt(std::int64_t pos);
  // For pos >= 2 after an LF or form feed: the position of that byte (of the
  // CR before it when there is one); otherwise pos.
  std::int64_t LineBreakStart(std::int64_t pos);
  // The byte at pos, -1 outside the text.
  int ByteAt(std::int64_t pos);

  virtual void Changed();
  // The address of the byte at pos inside the window, which moves to hold
  // it; for pos = TextSize the address just after the last byte. nullptr for
  // a position outside 0..TextSize.
  virtual const char* PointerAt(std::int64_t pos) = 0;
  virtual void ModifiedChanged();
  virtual void CloseUndoGroup() = 0;
  virtual void CopyToStream(TStream& stream, std::int64_t count, std::int64_t pos) = 0;
  // The bytes pos..pos+count in text order as runs of the streams that hold
  // them (a loaded file, memory); false when `run` stopped the walk.
  // EReadError for a range outside the text. The text must not change
  // during the walk.
  virtual bool ForEachRun(std::int64_t pos, std::int64_t count, const TRunVisitor& run) = 0;
  virtual void Delete(std::int64_t count, std::int64_t pos) = 0;
  // Returns the number of bytes inserted (fewer under MaxTextSize).
  virtual std::int64_t Insert(const void* buffer, std::int64_t count, std::int64_t pos) = 0;
  virtual std::int64_t InsertFromMemory(const char* bytes, std::int64_t length, std::int64_t pos) = 0;
  virtual bool IsEditable() const { return false; }
  virtual void OverwriteChar(char ch, std::int64_t pos) = 0;
  // Clears the bookmarks unless KeepBookmarks.
  virtual void Clear();
  virtual std::int64_t Redo() = 0;
  virtual std::int64_t Undo() = 0;

 protected:
  // Bytes valid in the window from pos, once PointerAt(pos) has placed it.
  virtual std::int64_t Available(std::int64_t pos) const = 0;
  // The text position of the window's first byte.
  virtual std::int64_t WindowStart() const = 0;
  // Reads a block of the text at pos (pos and count inside the text) without
  // going through the window.
  virtual std::int64_t ReadBlock(char* buffer, std::int64_t count, std::int64_t pos);

  std::int64_t textSize_ = 0;
  bool modified_ = false;
  std::int64_t maxTextSize_ = 0;

 private:
  std::vector<std::int64_t> bookmarks_;  // -1 = freed slot
};

class TLinesBuffer : public TTextBuffer {
 public:
  // Bits of MetricFlags and of EnsureMetrics' argument.
  static constexpr std::uint8_t mfCanvas = 1, mfWidths = 2, mfTabs = 4;
  // The span after which a physical line is cut into display lines.
  static constexpr std::int64_t kLongLineSpan = std::int64_t{1} << 20;

  // The canvas whose font is measured (not owned); nullptr: none.
  void SetCanvas(TTextCanvas* canvas);
  TTextCanvas* Canvas() const { return canvas_; }
  // The font changed: measure again when next needed.
  void InvalidateMetrics();
  bool EnsureMetrics(std::uint8_t need);
  std::uint8_t MetricFlags() const { return metricFlags_; }

  // Wrap width in layout pixels for NextLine; only its low 32 bits count; 0 =
  // no wrap.
  std::int64_t MaxWidth() const { return maxWidth_; }
  void SetMaxWidth(std::int64_t value) { maxWidth_ = value; }
  TlbModes Mode() const { return mode_; }
  void SetMode(TlbModes mode);
  TOutputDevice OutputDevice() const { return outputDevice_; }
  void SetOutputDevice(TOutputDevice device);

  const TCharWidths& ScreenWidths() const { return screenWidths_; }
  const TCharWidths& PrinterWidths() const { return printerWidths_; }
  const TCharWidths& LayoutWidths() const { return layoutWidths_; }
  int ScreenDefaultTab() const { return screenDefaultTab_; }
  int PrinterDefaultTab() const { return printerDefaultTab_; }
  int LayoutDefaultTab() const { return layoutDefaultTab_; }
  int CharHeight() const { return charHeight_; }
  int MaxCharWidth() const { return maxCharWidth_; }
  // True while the layout uses the printer's widths.
  bool PrinterLayout() const { return printerLayout_; }

  // EInternalError when the widths cannot be measured.
  int AvgCharWidth();
  int PrinterAvgCharWidth();
  int ActualCharWidth();
  // The screen width of ch, at least 1; 1 without metrics.
  int CharWidth(unsigned char ch);

  // One display line from pos: pos moves to the next line's start, width
  // (screen pixels) and length (bytes, without the line break) describe it.
  // False at the end of the text, also for a last line without a line break.
  // EFontInfoError without a canvas.
  bool NextLine(std::int64_t& pos, int& width, int& length);
  // A display line as NextLine measures it.
  struct TLineRecord {
    std::int64_t Next;
    int Width;
    int Length;
  };
  // Up to `max` display lines from pos at once, each exactly as NextLine
  // gives it, for a fast walk through the text: only lines that end in the
  // window holding pos with a line break, without a wrap width, tabs or
  // bytes of another width than the rest. Returns how many; 0 when the line
  // at pos is none of these (NextLine measures it).
  int NextLines(std::int64_t pos, TLineRecord* out, int max);
  // The start of the line that holds the byte just before pos (lines end at
  // LF, or at the 1 MiB cuts of a long line); looks back at most 2 MiB.
  void LineStart(std::int64_t& pos);
  // Screen width of fromPos .. toPos - 1, measured as a line starting at
  // fromPos; stops at a line break.
  int TextWidth(std::int64_t toPos, std::int64_t fromPos);
  // Moves pos over the bytes of its line while their screen width stays <=
  // x; width receives the width passed.
  bool PosOfX(std::int64_t& pos, int& width, int x);
  // Draws count bytes from pos at (x, y), tabs counted from tabOrigin.
  void DrawText(int x, int y, int tabOrigin, std::int64_t count, std::int64_t pos);
  // Short runs (2000 bytes at most) first clear their background.
  void DrawTextBuffered(int x, int y, int tabOrigin, std::int64_t count, std::int64_t pos);

  // Finds pattern (256 bytes at most, else EFindStringError) from pos
  // forward (frDown) or backward (a match ending at or before pos); pos
  // receives the match's first byte. frMatchCase: without it the ASCII
  // letters match either case. frWholeWord: no word byte on either side.
  // A forward search from the end of the text (or past it) finds nothing.
  bool SearchText(std::int64_t& pos, std::string_view pattern, TFindOptions options);
  // Progress of a search, once per block read; set cancelled to stop it.
  std::function<void(std::int64_t done, bool& cancelled)> OnSearchStatus;
  virtual bool DoSearchStatus(std::int64_t done);

  void Changed() override;

 protected:
  // The text changed: drop what the scanner remembers about it.
  void ForgetScanCache() { forcedBreakAt_ = -1; }

 private:
  struct TScan {
    std::int64_t end;   // after the line's last counted byte
    std::int64_t next;  // where the next display line starts
    std::int64_t width;
    bool complete;  // false when the range ended first
  };
  // classes: widths with -1 for the bytes treated apart; uniform: the
  // width all other bytes above 13 share (0: none), for a faster count
  // without a limit.
  TScan ScanLine(std::int64_t from, std::int64_t to, std::int64_t maxWidth, bool wordWrap, const int* classes,
                 int uniform, const int* widths, int tab, bool atLeastOne);
  // Whether the 1 MiB multiple `cut` ends a display line of a scan that
  // started at `from` and found no LF up to it.
  bool IsLongLineCut(std::int64_t cut, std::int64_t from);
  // The last LF in lo..hi, or -1.
  std::int64_t FindLFBackward(std::int64_t lo, std::int64_t hi);
  void MeasureFont();
  void MeasureTabs();
  void BuildClasses();
  void RequireMetrics();

  TTextCanvas* canvas_ = nullptr;
  TCharWidths screenWidths_{};
  TCharWidths printerWidths_{};
  TCharWidths layoutWidths_{};
  // Width tables with -1 for the bytes the scanner treats apart.
  std::array<int, 256> layoutWrapClasses_{};
  std::array<int, 256> layoutPlainClasses_{};
  std::array<int, 256> screenPlainClasses_{};
  std::int64_t maxWidth_ = 0;
  TlbModes mode_ = lbDisplay;
  TOutputDevice outputDevice_ = odDisplay;
  int screenDefaultTab_ = 8, printerDefaultTab_ = 8, layoutDefaultTab_ = 8;
  int screenAvgCharWidth_ = 1, printerAvgCharWidth_ = 0, layoutAvgCharWidth_ = 1;
  int charHeight_ = 0, maxCharWidth_ = 0;
  int layoutMaxWidth_ = 0;  // widest byte of the layout table
  int layoutUniform_ = 0, screenUniform_ = 0;  // see ScanLine
  bool printerMeasured_ = false;
  bool printerLayout_ = false;
  std::uint8_t metricFlags_ = 0;
  // The last 1 MiB multiple checked and its answer.
  std::int64_t forcedBreakAt_ = -1;
  bool forcedBreak_ = false;
};

class TAtomicFileWriter;

// Appends the bytes pos..pos+count of `text` to `out`. Runs kept in a file
// are copied by the kernel where it can, the file checked before and after
// each block (ESourceChanged when it changed meanwhile); other runs are read
// and written. `progress` (when set) hears the bytes done every few tens of
// MB and stops the copy by returning false; the function then returns
// false. EWriteError when a write fails.
bool CopyTextToFile(TTextBuffer& text, TAtomicFileWriter& out, std::int64_t pos, std::int64_t count,
                    const std::function<bool(std::int64_t done)>& progress = nullptr);

// A read-only text over a stream, read through a window of WinSize bytes.
class TTextStream : public TLinesBuffer {
 public:
  TTextStream();
  ~TTextStream() override;

  // Takes the stream (nullptr: empty text). EMaxText when it is larger than
  // MaxTextSize; the old text then stays.
  virtual void SetStream(std::unique_ptr<TStream> stream);
  TStream* Stream() const { return stream_.get(); }
  // A new window of `size` bytes (16 to 65535); reloaded where it was.
  void SetWindowSize(int size);
  std::int64_t WinPos() const { return winPos_; }
  int WinCount() const { return winCount_; }
  int WinSize() const { return winSize_; }
  int WinMargin() const { return winMargin_; }

  const char* PointerAt(std::int64_t pos) override;
  // EReadError for a range outside the text.
  void CopyToStream(TStream& stream, std::int64_t count, std::int64_t pos) override;
  bool ForEachRun(std::int64_t pos, std::int64_t count, const TRunVisitor& run) override;
  void Clear() override;

  // The text cannot be edited: EWriteProtectError "Write protected!".
  void CloseUndoGroup() override {}
  void Delete(std::int64_t count, std::int64_t pos) override;
  std::int64_t Insert(const void* buffer, std::int64_t count, std::int64_t pos) override;
  std::int64_t InsertFromMemory(const char* bytes, std::int64_t length, std::int64_t pos) override;
  void OverwriteChar(char ch, std::int64_t pos) override;
  std::int64_t Redo() override { return 0; }
  std::int64_t Undo() override { return 0; }

 protected:
  // Fills the window with count bytes from pos.
  virtual void ReadWindow(char* buffer, int count, std::int64_t pos);
  // Called before the window buffer is replaced.
  virtual void CommitWindow() {}
  std::int64_t Available(std::int64_t pos) const override { return winPos_ + winCount_ - pos; }
  std::int64_t WindowStart() const override { return winPos_; }
  std::int64_t ReadBlock(char* buffer, std::int64_t count, std::int64_t pos) override;
  void CheckMaxText(const TStream* stream) const;
  void DropWindow() {
    winPos_ = -1;
    winCount_ = 0;
  }

  std::unique_ptr<TStream> stream_;
  std::vector<char> winBuffer_;  // winSize_ + 1 bytes
  std::int64_t winPos_ = -1;
  int winCount_ = 0;
  int winSize_ = 4096;
  int winMargin_ = 1024;
};

// The editable text. The document is a piece list over the loaded stream and
// a memory buffer of inserted text. A run of typing, of Backspace or Delete,
// or of overwriting is kept pending in the window and committed as one piece
// and one undo record when the run ends or the window moves.
class TEditStream : public TTextStream {
 public:
  TEditStream();
  ~TEditStream() override;

  void SetStream(std::unique_ptr<TStream> stream) override;
  const char* PointerAt(std::int64_t pos) override;
  void CopyToStream(TStream& stream, std::int64_t count, std::int64_t pos) override;
  bool ForEachRun(std::int64_t pos, std::int64_t count, const TRunVisitor& run) override;
  bool IsEditable() const override { return true; }

  // EInternalError "Insert past End of File" beyond the text.
  std::int64_t Insert(const void* buffer, std::int64_t count, std::int64_t pos) override;
  // EInternalError "Internal Error - Deletion passed End of File" beyond it.
  void Delete(std::int64_t count, std::int64_t pos) override;
  // Typing in overwrite mode: the text size and bookmarks stay.
  void OverwriteChar(char ch, std::int64_t pos) override;
  std::int64_t InsertFromMemory(const char* bytes, std::int64_t length, std::int64_t pos) override;
  // One undo step; the lowest position touched, 0 when there was nothing.
  std::int64_t Undo() override;
  std::int64_t Redo() override;
  void CloseUndoGroup() override;
  // Commits the pending edit to the document.
  void Flush();
  // The source was changed by another program and is read as it is now,
  // SourceSize bytes long: the window is read again, and text that came
  // from beyond its end is gone, with the undo and redo records (which may
  // hold such text).
  void SourceChanged(std::int64_t SourceSize);

  int UndoCount() const { return undo_.ClosedCount; }
  int RedoCount() const { return redo_.ClosedCount; }
  // 0 switches recording off; the redo list keeps 10.
  int MaxUndoLevels() const { return undo_.MaxLevels; }
  void SetMaxUndoLevels(int levels) { undo_.MaxLevels = levels < 0 ? 0 : levels; }

  // Edits are refused: OnWriteProtect fires, or EWriteProtectError.
  bool ReadOnly = false;
  std::function<void(std::int64_t& caretPos, std::int64_t& selStart, std::int64_t& selEnd, TSelModes& selMode,
                     bool& linked)>
      OnSaveUndo;
  std::function<void(std::int64_t caretPos, std::int64_t selStart, std::int64_t selEnd, TSelModes selMode)> OnUndo;
  std::function<void()> OnAfterUndo;
  std::function<void(std::int64_t pos)> OnBeforeUndo;
  std::function<void()> OnWriteProtect;
  // Kept in both lists.
  void SetOnUndoChange(std::function<void()> handler);
  const std::function<void()>& OnUndoChange() const { return undo_.OnUndoChange; }

  // The document, for checks.
  const TVirtualStreamList& Document() const { return document_; }

 protected:
  void ReadWindow(char* buffer, int count, std::int64_t pos) override;
  void CommitWindow() override { Flush(); }
  std::int64_t ReadBlock(char* buffer, std::int64_t count, std::int64_t pos) override;

 private:
  // False (after OnWriteProtect) when the text is read-only.
  bool MayEdit();
  std::int64_t ApplyStep(TUndoList& source, TUndoList& target);

  // Declared first: the other lists give their ranges back to it.
  TMemoryBuffer added_;
  TVirtualStreamList document_;
  TUndoList undo_;
  TUndoList redo_;
  std::int64_t pendingPos_ = -1;
  std::int64_t pendingInsert_ = 0;
  std::int64_t pendingDelete_ = 0;
};
