#pragma once

// Bookmark detection shared by the writers: an anchor text standing at a
// fixed column of a report line marks a bookmark, whose key is taken from a
// line at a fixed offset from it. A key title equal to the one taken last is
// a repeat and gives no bookmark.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Helpers1.h"

struct TBookmarkOptions {
  std::string AnchorText;  // blank: no bookmark detection
  int AnchorColumn = 0;    // column (from 1) where the anchor text stands
  int AnchorLength = 0;    // characters compared
  int KeyColumn = 0;       // column (from 1) of the key text
  int KeyLength = 0;       // characters of the key text
  int KeyOffset = 0;       // line offset of the key line from the anchor line
  bool KeySort = false;    // bookmarks listed in title order
};

// One anchor found, with its key.
struct TBookmarkMatch {
  std::string Key;             // the key text (may be blank)
  std::string Title;           // first 20 characters of AnchorText, a blank, the key
  std::size_t KeyBegin = 0;    // byte offset of the key in the key line
  std::size_t KeyEnd = 0;      // just past the key
};

class TBookmarkFinder {
 public:
  explicit TBookmarkFinder(TBookmarkOptions options) : Options(std::move(options)) {}

  // True when detection is switched on (AnchorText not blank).
  bool Enabled() const;

  // Checks one line for the anchor. `keyLine` is the line at KeyOffset from
  // it (nullopt when that lies outside the report). Leading form feeds of
  // both lines are passed over. Returns a match when the anchor stands there
  // and the title differs from the one taken last (it then becomes the last
  // one), else nullopt.
  std::optional<TBookmarkMatch> Find(std::string_view line, std::optional<std::string_view> keyLine);

  // Find in two steps, for a reader that meets the key line after the
  // anchor line: IsAnchor checks the anchor line alone; Take then reads the
  // key of an anchor found, in the order the anchors stand in the report.
  bool IsAnchor(std::string_view line) const;
  std::optional<TBookmarkMatch> Take(std::optional<std::string_view> keyLine);

  const TBookmarkOptions& Settings() const { return Options; }

 private:
  TBookmarkOptions Options;
  std::string LastTitle;
};

// The part of `text` that a 1-based Copy(text, index, count) gives: an index
// below 1 counts as 1, a count running past the end stops there.
std::string_view CopyText(std::string_view text, int index, int count);

// Sorts in place by case-insensitive comparison of the texts `key` gives;
// entries that compare equal keep their order.
template <typename T, typename KeyFn>
void SortBookmarks(std::vector<T>& items, KeyFn key);

#include <algorithm>

template <typename T, typename KeyFn>
void SortBookmarks(std::vector<T>& items, KeyFn key) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return LessIgnoringCase(key(a), key(b)); });
}
