#include "writers/ReportPages.h"

#include <set>

#include "writers/BookmarkKeys.h"

using ReportMarkers::TMarkerToken;

TReportLayout LayoutReport(const std::vector<std::string>& lines) {
  TReportLayout layout;
  layout.Scans.reserve(lines.size());
  layout.Pages.emplace_back();
  std::size_t skip = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::string_view> next;
    if (i + 1 < lines.size()) next = lines[i + 1];
    layout.Scans.push_back(ReportMarkers::ScanMarkers(lines[i], skip, next));
    const std::string& line = lines[i];
    const ReportMarkers::TScannedLine& scan = layout.Scans.back();

    // Form feeds count only inside text runs (never inside a marker).
    std::vector<std::size_t> feeds;
    for (const TMarkerToken& t : scan.Tokens) {
      if (t.Kind != TMarkerToken::Text) continue;
      for (std::size_t p = t.Begin; p < t.End; ++p) {
        if (line[p] == '\f') feeds.push_back(p);
      }
    }

    auto addItem = [&](std::size_t begin, std::size_t end) {
      std::vector<TReportItem>& items = layout.Pages.back().Items;
      TReportItem item{static_cast<int>(i), begin, end};
      if (std::string_view(line).substr(begin, end - begin).starts_with(ReportMarkers::LineReplace) &&
          !items.empty()) {
        items.back() = item;
      } else {
        items.push_back(item);
      }
    };

    std::size_t begin = skip;
    if (feeds.empty()) {
      addItem(begin, line.size());
    } else {
      for (std::size_t feed : feeds) {
        if (feed > begin) addItem(begin, feed);
        layout.Pages.emplace_back();
        begin = feed + 1;
      }
      if (begin < line.size()) addItem(begin, line.size());
    }
    skip = scan.NextLineSkip;
  }
  return layout;
}

std::vector<TItemEvent> ItemEvents(std::string_view line, const ReportMarkers::TScannedLine& scan,
                                   const TReportItem& item, std::optional<TKeySpan> key) {
  std::vector<TItemEvent> events;
  if (key && (key->Begin < item.Begin || key->Begin >= item.End || key->End <= key->Begin)) key.reset();
  bool opened = false, closed = false;
  auto text = [&](std::size_t b, std::size_t e) {
    if (e > b) events.push_back({TItemEvent::Text, line.substr(b, e - b), nullptr, nullptr});
  };
  for (const TMarkerToken& t : scan.Tokens) {
    if (t.Kind == TMarkerToken::Text) {
      std::size_t b = std::max(t.Begin, item.Begin);
      std::size_t e = std::min(t.End, item.End);
      if (b >= e) continue;
      if (key && !opened && key->Begin < e) {
        std::size_t at = std::max(key->Begin, b);
        text(b, at);
        events.push_back({TItemEvent::BookmarkOpen, {}, nullptr, nullptr});
        opened = true;
        b = at;
      }
      if (opened && !closed && key->End <= e) {
        std::size_t at = std::max(key->End, b);
        text(b, at);
        events.push_back({TItemEvent::BookmarkClose, {}, nullptr, nullptr});
        closed = true;
        b = at;
      }
      text(b, e);
    } else {
      if (t.Begin < item.Begin || t.Begin >= item.End) continue;
      if (key && !opened && key->Begin < t.End) {
        events.push_back({TItemEvent::BookmarkOpen, {}, nullptr, nullptr});
        opened = true;
      }
      const ReportMarkers::FontChange* font = nullptr;
      if (t.Font >= 0 && static_cast<std::size_t>(t.Font) < scan.Fonts.size())
        font = &scan.Fonts[static_cast<std::size_t>(t.Font)];
      events.push_back({TItemEvent::Marker, {}, &t, font});
      if (opened && !closed && key->End <= t.End) {
        events.push_back({TItemEvent::BookmarkClose, {}, nullptr, nullptr});
        closed = true;
      }
    }
  }
  if (opened && !closed) events.push_back({TItemEvent::BookmarkClose, {}, nullptr, nullptr});
  return events;
}

TReportBookmarks::TReportBookmarks(const std::vector<std::string>& lines, const TBookmarkOptions& options,
                                   std::string (*name)(std::string_view anchor, std::string_view key))
    : Anchor(TrimText(options.AnchorText)), AtLine(lines.size(), -1) {
  TBookmarkFinder finder(options);
  if (!finder.Enabled()) return;
  std::set<std::string> taken;
  const long long count = static_cast<long long>(lines.size());
  for (long long i = 0; i < count; ++i) {
    const long long keyLine = i + options.KeyOffset;
    const bool inside = keyLine >= 0 && keyLine < count;
    std::optional<std::string_view> key;
    if (inside) key = lines[static_cast<std::size_t>(keyLine)];
    auto match = finder.Find(lines[static_cast<std::size_t>(i)], key);
    if (!match || !inside || TrimText(match->Key).empty()) continue;
    std::string given = name(Anchor, match->Key);
    int& at = AtLine[static_cast<std::size_t>(keyLine)];
    if (at >= 0 || !taken.insert(given).second) continue;
    at = static_cast<int>(Found.size());
    Found.push_back({match->Key, std::move(given), {match->KeyBegin, match->KeyEnd}, false});
  }
}

int TReportBookmarks::At(int line) const {
  return line >= 0 && static_cast<std::size_t>(line) < AtLine.size() ? AtLine[static_cast<std::size_t>(line)] : -1;
}

std::vector<TReportBookmarks::TLink> TReportBookmarks::Links(bool sorted) const {
  std::vector<TLink> links;
  for (const TFound& f : Found) {
    if (f.Placed) links.push_back({f.Name, Anchor + f.Key});
  }
  if (sorted) SortBookmarks(links, [](const TLink& l) -> std::string_view { return l.Name; });
  return links;
}
