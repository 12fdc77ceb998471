/*
 * Finds bookmark anchors in report lines and reads their keys, with CopyText giving 1-based
 * substrings that clip at the text's end. Find is IsAnchor followed by Take. Take keeps the last
 * title in LastTitle, so anchors must be passed in report order for repeats to be dropped.
 */
#include "writers/BookmarkKeys.h"

namespace {

std::size_t LeadingFeeds(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == '\f') ++n;
  return n;
}

}  // namespace

std::string_view CopyText(std::string_view text, int index, int count) {
  if (index < 1) index = 1;
  // A count running past the end is clipped by substr: CopyText("ABCDE", 4, 5) gives "DE".
  if (count <= 0 || static_cast<std::size_t>(index) > text.size()) return {};
  return text.substr(static_cast<std::size_t>(index) - 1, static_cast<std::size_t>(count));
}

bool TBookmarkFinder::Enabled() const { return !TrimText(Options.AnchorText).empty(); }

std::optional<TBookmarkMatch> TBookmarkFinder::Find(std::string_view line, std::optional<std::string_view> keyLine) {
  if (!IsAnchor(line)) return std::nullopt;
  return Take(keyLine);
}

bool TBookmarkFinder::IsAnchor(std::string_view line) const {
  line.remove_prefix(LeadingFeeds(line));
  std::string_view wanted = CopyText(Options.AnchorText, 1, Options.AnchorLength);
  return CopyText(line, Options.AnchorColumn, Options.AnchorLength) == wanted;
}

std::optional<TBookmarkMatch> TBookmarkFinder::Take(std::optional<std::string_view> keyLine) {
  TBookmarkMatch match;
  if (keyLine) {
    std::size_t feeds = LeadingFeeds(*keyLine);
    std::string_view body = keyLine->substr(feeds);
    std::string_view key = CopyText(body, Options.KeyColumn, Options.KeyLength);
    match.Key = std::string(key);
    if (!key.empty()) {
      // The key's position is counted in the key line as given, so the skipped form feeds are
      // added back. For "\f\fABCD" with KeyColumn 3, the key starts at 2 in the body, giving
      // KeyBegin 4. A blank key leaves both offsets 0.
      match.KeyBegin = feeds + static_cast<std::size_t>(key.data() - body.data());
      match.KeyEnd = match.KeyBegin + key.size();
    }
  }
  match.Title = std::string(CopyText(Options.AnchorText, 1, 20)) + " " + match.Key;
  // The title holds only the first 20 characters of AnchorText, so anchors that differ further on
  // compare as repeats.
  if (match.Title == LastTitle) return std::nullopt;
  LastTitle = match.Title;
  return match;
}
