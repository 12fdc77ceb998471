// TTextViewer: searching. A search runs a slice of a few megabytes at a
// time from the event loop, so that the window repaints and takes Esc while
// it reads a large text; the store's search does the reading. A slice ends
// after SearchSliceBytes or 20 ms, whichever comes first.

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <chrono>

#include "controls/textstore/AnsiText.h"
#include "controls/FileView.h"

namespace {

using Clock = std::chrono::steady_clock;

// A slice also ends after this long, whatever it has read.
constexpr auto kSliceTime = std::chrono::milliseconds(20);
// Longest pattern that SearchText and FindNext accept; anything longer throws EFindStringError
// before any reading starts.
constexpr std::size_t kMaxPattern = 256;

}  // namespace

// Turns the caret escapes of a typed search text into the bytes they stand for and copies every
// other byte unchanged. A caret followed by digits gives that byte value (for example "^255"), ^L
// or ^l gives a form feed, ^P or ^p gives CR LF, ^T or ^t gives a tab, and ^^ gives a caret. Any
// other character after a caret throws EUserError.
std::string TTextViewer::DecodeSearchText(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    // A caret at the very end stands for itself.
    if (c != '^' || i + 1 == Text.size()) {
      out += c;
      continue;
    }
    const char d = Text[i + 1];
    if (std::isdigit(static_cast<unsigned char>(d))) {
      // Takes up to three characters after the caret. A non-digit among them throws, so "^12x" is
      // rejected, and a value such as "^256" fails the range check below.
      const std::string_view digits = Text.substr(i + 1, 3);
      int code = 0;
      for (char x : digits) {
        if (!std::isdigit(static_cast<unsigned char>(x)))
          throw EUserError("Code after the ^ must be between 0 and 255 and be three digits long");
        code = code * 10 + (x - '0');
      }
      if (code > 255) throw EUserError("Code after the ^ must be between 0 and 255 and be three digits long");
      out += static_cast<char>(code);
      // This moves i onto the last digit, and the loop's own ++i then steps past it, so the caret
      // and its digits are consumed together.
      i += digits.size();
      continue;
    }
    switch (d) {
      case 'L':
      case 'l':
        out += '\f';
        break;
      case 'P':
      case 'p':
        out += "\r\n";
        break;
      case 'T':
      case 't':
        out += '\t';
        break;
      case '^':
        out += '^';
        break;
      default:
        throw EUserError("Unknown Character in search/replace text");
    }
    // This skips the letter after the caret; the loop's increment then moves past it.
    ++i;
  }
  return out;
}

// Converts Text to Windows-1252 bytes, decodes its escapes and stores the result as SearchString
// with Options, then starts a search through FindNext. The result is FindNext's: true means a
// search was started, not that anything was found.
bool TTextViewer::FindText(QWidget* Dialog, const QString& Text, unsigned Options) {
  std::string bytes;
  QString missing;
  if (!QStringToAnsi(Text, bytes, &missing))
    throw EUserError("The search text cannot hold \"" + missing.toStdString() +
                     "\": only characters of Windows-1252 can be searched for.");
  const std::string decoded = DecodeSearchText(bytes);
  FindOptions = Options;
  SearchString = decoded;
  SetStateFlag(stSearchText, !SearchString.empty());
  setFocus();
  return FindNext(Dialog);
}

std::int64_t TTextViewer::SearchStart(unsigned Options) {
  if (!HasSelection()) return GetCaretOffset();
  // Backwards from one byte before the selection: the selected match is
  // not found again. A selection at the text's start leaves nothing before
  // it (-1).
  if (Options & frDown) return Layout.SelEndOffset;
  return Layout.SelStartOffset - 1;
}

// Runs one slice of the search and returns true when the run is over, false when more slices are
// needed. The run is over on a match, when the store's search ends without being cut, or when the
// next start falls outside the text. The installed OnSearchStatus handler records how far the
// store got and cancels it. Restore puts the previous handler back on every exit, including an
// exception.
bool TTextViewer::SearchSlice(TSearchRun& Run) {
  const std::int64_t m = static_cast<std::int64_t>(Run.Pattern.size());
  const bool down = (Run.Options & frDown) != 0;
  const std::int64_t from = Run.Pos;
  if (!down && from < 0) return true;  // nothing before the start
  const Clock::time_point deadline = Clock::now() + kSliceTime;
  std::int64_t reached = -1;
  bool cut = false;
  struct Restore {
    TLinesBuffer* b;
    std::function<void(std::int64_t, bool&)> saved;
    ~Restore() { b->OnSearchStatus = std::move(saved); }
  } restore{buffer_.get(), std::move(buffer_->OnSearchStatus)};
  buffer_->OnSearchStatus = [&](std::int64_t Done, bool& Cancelled) {
    reached = Done;
    // For example, going down from offset 1000, the store is cancelled once Done reaches 1000 +
    // SearchSliceBytes, or earlier if 20 ms have passed.
    if ((down ? Done - from : from - Done) >= SearchSliceBytes || Clock::now() >= deadline) Cancelled = cut = true;
  };
  std::int64_t pos = from;
  if (buffer_->SearchText(pos, Run.Pattern, static_cast<TFindOptions>(Run.Options))) {
    Run.Found = true;
    Run.Pos = pos;
    return true;
  }
  if (!cut) return true;
  // On from where the slice stopped: every match starting in the blocks
  // read has been looked at.
  Run.Pos = down ? reached - m + 2 : reached + m - 2;
  return down ? Run.Pos >= GetTextSize() : Run.Pos < 0;
}

// Selects the match with the anchor at its first byte and puts the caret after its last byte.
void TTextViewer::SearchFound(std::int64_t At, std::int64_t Length) {
  const TLinePos start = OffsetToPos(At);
  const TLinePos end = OffsetToPos(At + Length);
  Anchor = start;
  SetSelection(start, end, smExtend);
  SetCaretOffset(At + Length);
  ShowCaretLine();
  InvalidateAll();
}

// A blocking search: slices run back to back, and CheckAbort between them is given the distance
// covered. Busy state is begun and ended only when the caller is not already busy, including when
// a slice throws. An abort leaves run.Found false, so the call returns false.
bool TTextViewer::SearchText(const std::string& S, unsigned Options) {
  if (S.empty()) return false;
  if (S.size() > kMaxPattern) throw EFindStringError("Search String exceeds 256 characters");
  TSearchRun run{S, Options, SearchStart(Options), false};
  const std::int64_t first = run.Pos;
  const bool busy = (State & stBusy) != 0;
  if (!busy) BeginBusy(GetTextSize());
  try {
    while (!SearchSlice(run))
      if (!CheckAbort(std::llabs(run.Pos - first))) break;
  } catch (...) {
    if (!busy) EndBusy();
    throw;
  }
  if (!busy) EndBusy();
  if (!run.Found) return false;
  SearchFound(run.Pos, static_cast<std::int64_t>(S.size()));
  return true;
}

// Refuses, with a beep if BeepOn, while a search or other busy work is running. Otherwise it sets
// up search_ and lets searchTimer_ call SearchTick, one slice per shot, so the event loop runs in
// between.
bool TTextViewer::FindNext(QWidget* Dialog) {
  if (State & (stSearching | stBusy)) {
    if (BeepOn) Beep(kBeepSimple);
    return false;
  }
  if (SearchString.empty()) return false;
  if (SearchString.size() > kMaxPattern) throw EFindStringError("Search String exceeds 256 characters");
  search_ = TSearchRun{SearchString, FindOptions, SearchStart(FindOptions), false};
  searchFirst_ = search_.Pos;
  searchDialog_ = Dialog;
  SetStateFlag(stSearching, true);
  BeginBusy(GetTextSize());
  if (!searchTimer_.isActive()) searchTimer_.start(0);
  return true;
}

// One slice per timer shot. After an unfinished slice, OnProgressEvent is told the distance
// covered and may cancel. Errors end the search first, so the state is cleared before SourceFailed
// or ReportError runs.
void TTextViewer::SearchTick() {
  if (!(State & stSearching)) {
    searchTimer_.stop();
    return;
  }
  try {
    if (!SearchSlice(search_)) {
      bool cancel = false;
      if (OnProgressEvent) OnProgressEvent(this, std::llabs(search_.Pos - searchFirst_), ProgressTotal, cancel);
      if (cancel) EndSearch(false);
      return;
    }
    EndSearch(search_.Found);
  } catch (const EStreamError& e) {
    EndSearch(false);
    SourceFailed(e.what());
  } catch (const std::exception& e) {
    EndSearch(false);
    ReportError(e.what());
  }
}

// The timer is stopped even when no search is running, and the rest runs only while stSearching is
// set, so a second call does nothing more. The match is selected before EndBusy, and
// SearchFinished is emitted once per search.
void TTextViewer::EndSearch(bool Found) {
  searchTimer_.stop();
  if (!(State & stSearching)) return;
  if (Found) SearchFound(search_.Pos, static_cast<std::int64_t>(search_.Pattern.size()));
  EndBusy();
  SetStateFlag(stSearching, false);
  QWidget* dialog = searchDialog_.data();
  searchDialog_ = nullptr;
  if (Found && dialog && dialog->isVisible()) {
    // The dialog moves off the match: above the caret's row when there is
    // room, else just below it.
    const QPoint caret = viewport()->mapToGlobal(QPoint(static_cast<int>(LeftMargin - HorzOffset + CaretX),
                                                        static_cast<int>((CaretLine - TopLine) * LineHeight)));
    const QRect frame = dialog->frameGeometry();
    const QRect row(frame.left(), caret.y(), frame.width(), LineHeight);
    if (frame.contains(caret) || frame.intersects(row.intersected(QRect(caret.x(), caret.y(), 1, LineHeight)))) {
      const int height = frame.height();
      // For example, with a frame 300 high and the caret at y 500, the dialog moves to y 200; with
      // the caret at y 200, it moves to 200 + LineHeight.
      const int y = height < caret.y() ? caret.y() - height : caret.y() + LineHeight;
      dialog->move(frame.left(), y);
    }
    dialog->raise();
    dialog->activateWindow();
  }
  emit SearchFinished(Found);
}

void TTextViewer::AbortSearch() { EndSearch(false); }

// When OnAbortRequest is set, only a kAbortConfirmed response cancels. Returns true only when the
// search was aborted.
bool TTextViewer::CancelSearch() {
  if (!(State & stSearching)) return false;
  if (OnAbortRequest) {
    int response = 0;
    OnAbortRequest(this, response);
    if (response != kAbortConfirmed) return false;
  }
  AbortSearch();
  return true;
}

// While a search runs, the key combined with its modifier bits is compared with CancelKey; a match
// cancels the search and is marked handled. All other keys go to the base viewer.
void TTextViewer::KeyDown(int VirtualKey, TShiftState Shift) {
  if ((State & stSearching) &&
      (static_cast<TKeyDefinition>(VirtualKey) | KeyModifierBits(Shift)) == CancelKey()) {
    CancelSearch();
    KeyHandled = true;
    return;
  }
  TLinesViewer::KeyDown(VirtualKey, Shift);
}
