#include "writers/ReportPages.h"

#include <cstring>

#include "writers/WriterFiles.h"

using ReportMarkers::TMarkerToken;

TReportStream::TReportStream(const TBookmarkOptions& options,
                             std::string (*name)(std::string_view anchor, std::string_view key))
    : Finder(options), Anchor(TrimText(options.AnchorText)), KeyOffset(options.KeyOffset), Name(name) {}

bool TReportStream::Run(TReportLineReader& reader, TReportSink& sink) {
  Window.clear();
  Anchors.clear();
  NextToLayOut = 0;
  Skip = 0;
  Pending.reset();
  // A line is laid out once the line after it is held (a font change may
  // end there) and, with a negative key offset, once the anchor line that
  // may put a bookmark into it has been read.
  const long long lead = FindsBookmarks() && KeyOffset < 0 ? std::max<long long>(1, -KeyOffset) : 1;
  sink.BeginPage();
  long long read = 0;
  std::string text;
  while (!sink.Stopped() && reader.Next(text)) {
    TSlot& slot = Window.emplace_back();
    slot.Index = read;
    slot.Text.swap(text);
    if (FindsBookmarks()) Detect(read);
    while (NextToLayOut + lead <= read) LayOut(SlotOf(NextToLayOut), sink);
    ++read;
  }
  if (reader.Failed()) return false;
  while (NextToLayOut < read) LayOut(SlotOf(NextToLayOut), sink);
  if (Pending) Emit(TLineEnd::ReportEnd, sink);
  sink.EndPage(true);
  Window.clear();
  return true;
}

void TReportStream::Detect(long long line) {
  const std::string& text = SlotOf(line).Text;
  if (KeyOffset >= 0) {
    // The key line comes later: the anchor waits for it.
    if (Finder.IsAnchor(text)) Anchors.push_back(line);
    while (!Anchors.empty() && Anchors.front() + KeyOffset == line) {
      Anchors.pop_front();
      Found(Finder.Take(text), line);
    }
    return;
  }
  if (!Finder.IsAnchor(text)) return;
  const long long keyLine = line + KeyOffset;
  if (keyLine < 0) {
    Finder.Take(std::nullopt);  // still the title taken last
    return;
  }
  Found(Finder.Take(SlotOf(keyLine).Text), keyLine);
}

void TReportStream::Found(std::optional<TBookmarkMatch> match, long long keyLine) {
  if (!match || TrimText(match->Key).empty()) return;
  std::string name = Name(Anchor, match->Key);
  if (!Taken.insert(name).second) return;
  SlotOf(keyLine).Bookmark = TBookmark{std::move(name), match->KeyBegin, match->KeyEnd};
}

void TReportStream::LayOut(TSlot& slot, TReportSink& sink) {
  std::optional<std::string_view> next;
  if (slot.Index < Window.back().Index) next = SlotOf(slot.Index + 1).Text;
  const std::string& line = slot.Text;
  std::size_t begin = std::min(Skip, line.size());
  slot.Scan = ReportMarkers::ScanMarkers(line, Skip, next);
  Skip = slot.Scan.NextLineSkip;
  ++NextToLayOut;

  // Form feeds count only inside text runs (never inside a marker). Each
  // piece of the line knows the first token it holds, so a line cut into
  // many pages is walked once.
  const std::vector<TMarkerToken>& tokens = slot.Scan.Tokens;
  std::size_t first = 0;  // the first token of the piece that starts at `begin`
  bool cut = false;
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    if (tokens[t].Kind != TMarkerToken::Text) continue;
    for (std::size_t p = tokens[t].Begin; p < tokens[t].End;) {
      const void* hit = std::memchr(line.data() + p, '\f', tokens[t].End - p);
      if (!hit) break;
      const std::size_t feed = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
      if (feed > begin) Add({&slot, begin, feed, first}, sink);
      if (Pending) Emit(TLineEnd::PageBreak, sink);
      sink.EndPage(false);
      sink.BeginPage();
      begin = p = feed + 1;
      first = t;
      cut = true;
    }
  }
  if (!cut || begin < line.size()) Add({&slot, begin, line.size(), first}, sink);

  // Lines before this one are done: an output line still pending is this
  // line's own.
  while (Window.front().Index < slot.Index) Window.pop_front();
}

void TReportStream::Add(const TItem& item, TReportSink& sink) {
  std::string_view text(item.Slot->Text);
  text = text.substr(item.Begin, item.End - item.Begin);
  if (Pending && text.starts_with(ReportMarkers::LineReplace)) {
    Pending = item;
    return;
  }
  if (Pending) Emit(TLineEnd::More, sink);
  Pending = item;
}

void TReportStream::Emit(TLineEnd end, TReportSink& sink) {
  const TItem item = *Pending;
  Pending.reset();
  const TSlot& slot = *item.Slot;
  const std::string_view line(slot.Text);
  Events.clear();
  // The key, when it starts inside this output line, is wrapped: the open
  // goes before the piece that holds its first byte, the close after the
  // piece that holds its last byte or at the end of the line, whichever
  // comes first.
  std::optional<TBookmark> key = slot.Bookmark;
  if (key && (key->Begin < item.Begin || key->Begin >= item.End || key->End <= key->Begin)) key.reset();
  bool opened = false, closed = false;
  auto open = [&]() {
    Events.push_back({TItemEvent::BookmarkOpen, key->Name, nullptr, nullptr});
    if (!opened) Written.push_back({key->Name, Anchor + std::string(line.substr(key->Begin, key->End - key->Begin))});
    opened = true;
  };
  auto close = [&]() {
    Events.push_back({TItemEvent::BookmarkClose, key->Name, nullptr, nullptr});
    closed = true;
  };
  auto text = [&](std::size_t b, std::size_t e) {
    if (e > b) Events.push_back({TItemEvent::Text, line.substr(b, e - b), nullptr, nullptr});
  };
  const std::vector<TMarkerToken>& tokens = slot.Scan.Tokens;
  for (std::size_t i = item.FirstToken; i < tokens.size() && tokens[i].Begin < item.End; ++i) {
    const TMarkerToken& t = tokens[i];
    if (t.Kind == TMarkerToken::Text) {
      std::size_t b = std::max(t.Begin, item.Begin);
      const std::size_t e = std::min(t.End, item.End);
      if (b >= e) continue;
      if (key && !opened && key->Begin < e) {
        const std::size_t at = std::max(key->Begin, b);
        text(b, at);
        open();
        b = at;
      }
      if (opened && !closed && key->End <= e) {
        const std::size_t at = std::max(key->End, b);
        text(b, at);
        close();
        b = at;
      }
      text(b, e);
    } else {
      if (t.Begin < item.Begin) continue;
      if (key && !opened && key->Begin < t.End) open();
      const ReportMarkers::FontChange* font = nullptr;
      if (t.Font >= 0 && static_cast<std::size_t>(t.Font) < slot.Scan.Fonts.size())
        font = &slot.Scan.Fonts[static_cast<std::size_t>(t.Font)];
      Events.push_back({TItemEvent::Marker, {}, &t, font});
      if (opened && !closed && key->End <= t.End) close();
    }
  }
  if (opened && !closed) close();
  sink.Line(Events, end);
}

std::vector<TReportStream::TLink> TReportStream::Links(bool sorted) const {
  std::vector<TLink> links = Written;
  if (sorted) SortBookmarks(links, [](const TLink& l) -> std::string_view { return l.Name; });
  return links;
}
