// TTextViewer: saving the text or the selection. Every save writes a new
// file beside the target and renames it over the target only when all of it
// is written, so that a failed or stopped save leaves the old file as it was.

#include <QIODevice>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "controls/FileView.h"
#include "platform/AtomicFile.h"

namespace {

// Bytes read and written at a time.
constexpr std::int64_t kSaveChunk = std::int64_t{4} << 20;
// Lines between two looks at the event queue.
constexpr int kLinesPerCheck = 100;

std::string Reason(int Error) { return Error != 0 ? std::strerror(Error) : "write error"; }

}  // namespace

void TTextViewer::SaveThrough(const std::string& FileName, std::int64_t Total, const TSaveFill& Fill) {
  TAtomicFileWriter out;
  errno = 0;
  if (!out.Open(FileName)) throw ESaveFailed("Unable to create \"" + FileName + "\": " + Reason(errno));
  const auto writeFailed = [&](const std::string& Why) {
    return ESaveFailed("Unable to write \"" + FileName + "\": " + Why + "; the file was not changed");
  };
  const bool busy = (State & stBusy) != 0;
  if (!busy) BeginBusy(Total);
  try {
    bool complete = false;
    try {
      complete = Fill(out, [&](std::string_view Bytes) {
        errno = 0;
        if (!out.Write(Bytes)) throw EWriteError(Reason(errno));
      });
    } catch (const EWriteError& e) {
      throw writeFailed(e.what());
    }
    if (!complete) throw ESaveFailed("The save was stopped; \"" + FileName + "\" was not changed");
    errno = 0;
    if (!out.Commit()) throw writeFailed(Reason(errno));
  } catch (...) {
    out.Abandon();
    if (!busy) EndBusy();
    throw;
  }
  if (!busy) EndBusy();
}

bool TTextViewer::WriteText(TSaveMode Mode, const std::function<void(std::string_view)>& Write,
                            std::vector<std::pair<std::int64_t*, std::int64_t>>* Moved) {
  if (Mode != smLineBreaks) return WriteBytes(0, GetTextSize(), Write);
  std::string chunk;
  // The display lines, each ended by CR LF but the last; a form-feed line
  // is its form feed alone. Places the view remembers move with their
  // lines when the file is to be shown in place of the text.
  std::vector<std::int64_t*> places;
  if (Moved)
    places = {&Layout.CaretLineStart, &Layout.TopLineStart, &Layout.SelStartOffset, &Layout.SelEndOffset,
              &Layout.Cur.PrevStart,  &Layout.Cur.Start,    &Layout.Cur.Next,       &Layout.Lay.PrevStart,
              &Layout.Lay.Start,      &Layout.Lay.Next};
  std::vector<bool> placed(places.size(), false);
  TLineWalker w;
  Layout.ResetWalker(w);
  std::int64_t written = 0;
  for (int n = 1;; ++n) {
    const bool formFeed = w.Length == 0 && buffer_->IsFormFeedAt(w.Start);
    const std::int64_t length = formFeed ? 1 : w.Length;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const std::int64_t at = *places[i];
      if (placed[i] || at < w.Start || (w.HasNext && at >= w.Next)) continue;
      placed[i] = true;
      Moved->emplace_back(places[i], written + std::min(at - w.Start, length));
    }
    if (formFeed) {
      Write("\f");
    } else {
      buffer_->ReadTextToMemory(chunk, w.Length, w.Start);
      if (w.HasNext) chunk += "\r\n";
      Write(chunk);
    }
    written += formFeed ? 1 : static_cast<std::int64_t>(chunk.size());
    if (n % kLinesPerCheck == 0 && !CheckAbort(w.Start)) return false;
    if (!Layout.StepForward(w)) break;
  }
  return true;
}

void TTextViewer::SaveToFile(const std::string& FileName) {
  TSaveMode mode = SaveMode;
  if (OnSaveModePrompt) OnSaveModePrompt(this, mode);
  // Without a choice the bytes are saved as they are.
  if (mode == smPrompt) mode = smParagraph;
  std::vector<std::pair<std::int64_t*, std::int64_t>> moved;
  const bool keepView = SaveInPlace && mode == smLineBreaks;
  SaveThrough(FileName, GetTextSize(), [&](TAtomicFileWriter& Out, const std::function<void(std::string_view)>& Write) {
    // The bytes as they are go over from the loaded file unread.
    if (mode != smLineBreaks) return CopyBytes(Out, 0, GetTextSize());
    return WriteText(mode, Write, keepView ? &moved : nullptr);
  });
  for (const auto& [place, offset] : moved) *place = offset;
}

bool TTextViewer::WriteBytes(std::int64_t From, std::int64_t To, const std::function<void(std::string_view)>& Write) {
  std::string chunk;
  for (std::int64_t pos = From; pos < To;) {
    buffer_->ReadTextToMemory(chunk, std::min(kSaveChunk, To - pos), pos);
    if (chunk.empty()) throw ESaveFailed("The text could not be read");
    Write(chunk);
    pos += static_cast<std::int64_t>(chunk.size());
    if (!CheckAbort(pos)) return false;
  }
  return true;
}

bool TTextViewer::CopyBytes(TAtomicFileWriter& Out, std::int64_t From, std::int64_t To) {
  return CopyTextToFile(*buffer_, Out, From, To - From, [&](std::int64_t Done) { return CheckAbort(From + Done); });
}

void TTextViewer::SaveSelToFile(const std::string& FileName) {
  if (!HasSelection()) throw EUserError("no text selected");
  SaveThrough(FileName, GetSelSize(), [&](TAtomicFileWriter& Out, const std::function<void(std::string_view)>& Write) {
    if (SelMode != smColumn) return CopyBytes(Out, Layout.SelStartOffset, Layout.SelStartOffset + GetSelSize());
    // A column block: each line's bytes between the edges, ended by CR LF.
    std::string chunk;
    int n = 0;
    bool complete = true;
    ForEachBlockLine([&](std::int64_t From, std::int64_t To) {
      buffer_->ReadTextToMemory(chunk, To - From, From);
      chunk += "\r\n";
      Write(chunk);
      if (++n % kLinesPerCheck == 0 && !CheckAbort(From)) complete = false;
      return complete;
    });
    return complete;
  });
}

void TTextViewer::SaveToStream(QIODevice& Stream) {
  const bool complete = WriteText(
      smParagraph,
      [&](std::string_view Bytes) {
        if (Stream.write(Bytes.data(), static_cast<qint64>(Bytes.size())) != static_cast<qint64>(Bytes.size()))
          throw ESaveFailed("Unable to write the text: " + Stream.errorString().toStdString());
      },
      nullptr);
  if (!complete) throw ESaveFailed("The save was stopped");
}
