#pragma once

// Report text laid out in pages for the RTF and HTML writers.
//
// A form feed anywhere in a line ends a page; the text before it stays on
// the page it ends and the text after it starts the next. A line without a
// form feed is one output line (also when empty); of a line with form feeds
// only the non-empty parts are output lines. An output line that starts with
// "{'L0'}" takes the place of the output line before it on the same page (it
// keeps the marker text); as the first line of a page it is simply added.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "writers/ReportMarkers.h"

// One output line: bytes [Begin, End) of input line `Line`.
struct TReportItem {
  int Line = 0;
  std::size_t Begin = 0;
  std::size_t End = 0;
};

struct TReportPage {
  std::vector<TReportItem> Items;
};

struct TReportLayout {
  std::vector<ReportMarkers::TScannedLine> Scans;  // one per input line
  std::vector<TReportPage> Pages;                  // at least one
};

TReportLayout LayoutReport(const std::vector<std::string>& lines);

// What one output line holds, in order: text, markers and the two ends of a
// bookmark around its key.
struct TItemEvent {
  enum TKind { Text, Marker, BookmarkOpen, BookmarkClose };
  TKind Kind = Text;
  std::string_view Bytes;                             // Text only
  const ReportMarkers::TMarkerToken* Token = nullptr;  // Marker only
  const ReportMarkers::FontChange* Font = nullptr;     // a FontStart marker's fields
};

// A bookmark key placed in a line: bytes [Begin, End) of that line.
struct TKeySpan {
  std::size_t Begin = 0;
  std::size_t End = 0;
};

// The events of one output line. `key`, when given and starting inside the
// item, is wrapped by BookmarkOpen and BookmarkClose: the open goes before
// the piece that holds the key's first byte, the close after the piece that
// holds its last byte or at the end of the item, whichever comes first.
std::vector<TItemEvent> ItemEvents(std::string_view line, const ReportMarkers::TScannedLine& scan,
                                   const TReportItem& item, std::optional<TKeySpan> key);

struct TBookmarkOptions;

// The bookmarks of a report for the RTF and HTML writers. Detection runs
// over every line; a match with a blank key, or with its key line outside
// the report, gives none. Each bookmark gets a name from the writer; a name
// already given to an earlier bookmark gives none (its link would lead to
// the first one anyway), and a key line holds at most one bookmark.
class TReportBookmarks {
 public:
  // `name` makes a bookmark's name from the trimmed anchor text and the key.
  TReportBookmarks(const std::vector<std::string>& lines, const TBookmarkOptions& options,
                   std::string (*name)(std::string_view anchor, std::string_view key));

  // The bookmark whose key stands in the line, or -1.
  int At(int line) const;
  TKeySpan Span(int bookmark) const { return Found[static_cast<std::size_t>(bookmark)].Span; }
  const std::string& Name(int bookmark) const { return Found[static_cast<std::size_t>(bookmark)].Name; }
  // Notes that the bookmark has been written into the document.
  void Placed(int bookmark) { Found[static_cast<std::size_t>(bookmark)].Placed = true; }

  struct TLink {
    std::string Name;
    std::string Text;  // trimmed anchor text followed by the key
  };
  // The bookmarks written, in report order or sorted by name.
  std::vector<TLink> Links(bool sorted) const;

 private:
  struct TFound {
    std::string Key, Name;
    TKeySpan Span;
    bool Placed = false;
  };
  std::string Anchor;
  std::vector<TFound> Found;
  std::vector<int> AtLine;
};
