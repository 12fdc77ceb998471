// The editable text store against a string model: inserts, deletions and
// overwrites at any place, read back through windows of any size, and a
// search either way, in either case, of whole words or not, that finds
// what std::string finds. The text loaded is now and then repeated past
// the size of a search block, and a search may start a block's length
// away from its place, so that a match stands across the end of a block.
// Undo follows the store's own grouping (adjacent edits join one step), so the model checks what holds
// whatever the grouping: a redo takes back an undo and an undo a redo;
// with levels enough for every edit, undoing all gives the text loaded,
// and redoing all (ten steps at most) the text edited; with no levels
// nothing is undone.

#include <algorithm>
#include <memory>
#include <string>

#include "controls/textstore/TextBuff.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::string Whole(TEditStream& Store) {
  std::string text(static_cast<std::size_t>(Store.TextSize()), '\0');
  text.resize(static_cast<std::size_t>(Store.ReadText(text.data(), Store.TextSize(), 0)));
  return text;
}

// The size of the store's search block: a search reads the text in blocks
// of this size (and the pattern's length less one).
constexpr std::size_t kSearchBlock = 256 * 1024;

std::string Lower(std::string Text) {
  for (char& c : Text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Text;
}

// Digits, ASCII letters, "_" and the accented letters of the Latin code
// page (192 to 255 but 215 and 247).
bool WordByte(char Byte) {
  const auto c = static_cast<unsigned char>(Byte);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 192 && c != 215 && c != 247);
}

// Where a search from Pos finds Pattern in Text: forward the first place
// at or after Pos, backward the last one whose last byte lies at or before
// Pos (the last byte of the text when Pos lies past it); a whole word has
// no word byte on either side.
std::size_t ModelSearch(const std::string& Text, const std::string& Pattern, std::size_t Pos, bool Down,
                        bool MatchCase, bool WholeWord) {
  const std::string text = MatchCase ? Text : Lower(Text), pattern = MatchCase ? Pattern : Lower(Pattern);
  const std::size_t m = pattern.size();
  auto alone = [&](std::size_t At) {
    return (At == 0 || !WordByte(text[At - 1])) && (At + m >= text.size() || !WordByte(text[At + m]));
  };
  if (text.empty()) return std::string::npos;
  if (Down) {
    for (std::size_t at = text.find(pattern, Pos); at != std::string::npos; at = text.find(pattern, at + 1))
      if (!WholeWord || alone(at)) return at;
    return std::string::npos;
  }
  const std::size_t last = std::min(Pos, text.size() - 1);
  if (last + 1 < m) return std::string::npos;
  for (std::size_t at = text.rfind(pattern, last + 1 - m); at != std::string::npos;
       at = at == 0 ? std::string::npos : text.rfind(pattern, at - 1))
    if (!WholeWord || alone(at)) return at;
  return std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TFuzzInput in(Data, Size);
  std::string model = in.Text(3000);
  const int window = 16 + static_cast<int>(in.Number(2000));
  const std::size_t levels = in.Number(12);
  // Copies of the text, up to 256 of them.
  const std::string once = model;
  for (unsigned n = in.Number(255); n > 0; --n) model += once;
  auto store = std::make_unique<TEditStream>();
  store->SetStream(std::make_unique<TMemoryStream>(model));
  store->SetWindowSize(window);
  store->SetMaxUndoLevels(static_cast<int>(levels));
  const std::string loaded = model;
  std::size_t edits = 0;

  for (unsigned n = in.Number(40); n > 0 && !in.Empty(); --n) {
    const std::size_t size = model.size();
    const unsigned op = in.Byte() % 6;
    // Any place of a short text; a long one in steps.
    const std::size_t pick = in.Number(65535);
    const std::size_t pos = size == 0 ? 0 : size <= 65535 ? pick % (size + 1) : pick * (size + 1) / 65536;
    switch (op) {
      case 0: {  // insert
        const std::string text = in.Text(300);
        if (text.empty()) break;
        store->Insert(text.data(), static_cast<std::int64_t>(text.size()), static_cast<std::int64_t>(pos));
        model.insert(pos, text);
        ++edits;
        break;
      }
      case 1: {  // delete
        const std::size_t count = std::min<std::size_t>(in.Number(500), size - pos);
        if (count == 0) break;
        store->Delete(static_cast<std::int64_t>(count), static_cast<std::int64_t>(pos));
        model.erase(pos, count);
        ++edits;
        break;
      }
      case 2: {  // overwrite one byte
        if (pos >= size) break;
        const char c = static_cast<char>(in.Byte());
        store->OverwriteChar(c, static_cast<std::int64_t>(pos));
        model[pos] = c;
        ++edits;
        break;
      }
      case 3: {  // undo and redo, or redo and undo: the text as it was
        const bool undoFirst = in.Flag();
        if (undoFirst ? store->UndoCount() == 0 : store->RedoCount() == 0) break;
        if (undoFirst) store->Undo(); else store->Redo();
        if (undoFirst) store->Redo(); else store->Undo();
        Require(Whole(*store) == model, undoFirst ? "a redo takes back an undo" : "an undo takes back a redo");
        break;
      }
      case 4: {  // read a piece through the window
        const std::size_t count = in.Number(4000);
        std::string piece(count, '\0');
        piece.resize(static_cast<std::size_t>(
            store->ReadText(piece.data(), static_cast<std::int64_t>(count), static_cast<std::int64_t>(pos))));
        Require(piece == model.substr(pos, count), "a piece reads as the model holds it");
        break;
      }
      default: {  // search: 1 match case, 2 backward, 4 whole words, 8 a block away
        const std::uint8_t how = in.Byte();
        const bool matchCase = how & 1, down = !(how & 2), wholeWord = how & 4;
        const std::string pattern = in.Text(8);
        if (pattern.empty()) break;
        // A block away: the search starts so far before the place (after
        // it, backward) that a match at the place ends just past the first
        // block read, or starts just before it.
        std::size_t from = pos;
        if (how & 8) {
          const std::size_t step = kSearchBlock + in.Number(7);
          from = down ? (pos > step ? pos - step : 0) : pos + step + pattern.size() - 1;
        }
        std::int64_t at = static_cast<std::int64_t>(from);
        const bool found = store->SearchText(at, pattern, static_cast<TFindOptions>(
                                                              (down ? frDown : 0) | (matchCase ? frMatchCase : 0) |
                                                              (wholeWord ? frWholeWord : 0)));
        const std::size_t expected = ModelSearch(model, pattern, from, down, matchCase, wholeWord);
        Require(found == (expected != std::string::npos), "a search finds what is there");
        if (found) Require(static_cast<std::size_t>(at) == expected, "a search finds the first place");
        break;
      }
    }
    Require(store->TextSize() == static_cast<std::int64_t>(model.size()), "the size is the model's");
  }
  Require(Whole(*store) == model, "the text is the model's");

  // Undo everything, then redo it.
  const int steps = store->UndoCount();
  for (int i = 0; i < 100 && store->UndoCount() > 0; ++i) store->Undo();
  if (levels == 0) Require(Whole(*store) == model, "with no levels nothing is undone");
  if (levels > 0 && edits <= levels) Require(Whole(*store) == loaded, "undoing every edit gives the text loaded");
  for (int i = 0; i < 100 && store->RedoCount() > 0; ++i) store->Redo();
  if (steps <= 10) Require(Whole(*store) == model, "redoing every step gives the text edited");
  return 0;
}
