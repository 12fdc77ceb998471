#pragma once

// Report text laid out in pages for the RTF and HTML writers, while it is
// read: memory holds a few lines, never the report.
//
// A form feed anywhere in a line ends a page; the text before it stays on
// the page it ends and the text after it starts the next. A line without a
// form feed is one output line (also when empty); of a line with form feeds
// only the non-empty parts are output lines. An output line that starts with
// "{'L0'}" takes the place of the output line before it on the same page (it
// keeps the marker text); as the first line of a page it is simply added.

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "writers/BookmarkKeys.h"
#include "writers/ReportMarkers.h"

class TReportLineReader;

// What one output line holds, in order: text, markers and the two ends of a
// bookmark around its key.
struct TItemEvent {
  enum TKind { Text, Marker, BookmarkOpen, BookmarkClose };
  TKind Kind = Text;
  std::string_view Bytes;                              // Text: the text; BookmarkOpen: the bookmark's name
  const ReportMarkers::TMarkerToken* Token = nullptr;  // Marker only
  const ReportMarkers::FontChange* Font = nullptr;     // a FontStart marker's fields
};

// How an output line ends: more lines follow on its page, a form feed ends
// its page after it, or it is the report's last line.
enum class TLineEnd { More, PageBreak, ReportEnd };

// What a writer does with the laid-out report. The first page begins before
// anything else; every page ends, the last one with `lastPage` set.
class TReportSink {
 public:
  virtual ~TReportSink() = default;
  virtual void BeginPage() = 0;
  virtual void Line(const std::vector<TItemEvent>& events, TLineEnd end) = 0;
  virtual void EndPage(bool lastPage) = 0;
  // True when the rest of the report need not be read (the document can no
  // longer be written).
  virtual bool Stopped() const { return false; }
};

// Reads a report and hands its pages and output lines to a sink, finding
// the bookmarks on the way. Bookmark detection runs over every line; a
// match with a blank key, or with its key line outside the report, gives
// none. Each bookmark gets a name from the writer; a name already given to
// an earlier bookmark gives none (its link would lead to the first one
// anyway). The key line is met KeyOffset lines from the anchor line, so up
// to |KeyOffset| + 2 lines are held at a time.
class TReportStream {
 public:
  // `name` makes a bookmark's name from the trimmed anchor text and the key.
  TReportStream(const TBookmarkOptions& options, std::string (*name)(std::string_view anchor, std::string_view key));

  // True when bookmark detection is on (the anchor text is not blank).
  bool FindsBookmarks() const { return Finder.Enabled(); }

  // Reads every line and lays the report out into the sink, or until the
  // sink stops. False when reading failed part way.
  bool Run(TReportLineReader& reader, TReportSink& sink);

  struct TLink {
    std::string Name;
    std::string Text;  // trimmed anchor text followed by the key
  };
  // The bookmarks written into the document, in report order or sorted by
  // name.
  std::vector<TLink> Links(bool sorted) const;

 private:
  struct TBookmark {
    std::string Name;
    std::size_t Begin = 0, End = 0;  // the key's bytes in its line
  };
  struct TSlot {
    long long Index = 0;
    std::string Text;
    ReportMarkers::TScannedLine Scan;
    std::optional<TBookmark> Bookmark;  // whose key stands in this line
  };
  // One output line not yet handed on: bytes [Begin, End) of a held line,
  // whose pieces start at token `FirstToken`.
  struct TItem {
    const TSlot* Slot = nullptr;
    std::size_t Begin = 0, End = 0, FirstToken = 0;
  };

  TSlot& SlotOf(long long index) { return Window[static_cast<std::size_t>(index - Window.front().Index)]; }
  void Detect(long long line);
  void Found(std::optional<TBookmarkMatch> match, long long keyLine);
  void LayOut(TSlot& slot, TReportSink& sink);
  void Add(const TItem& item, TReportSink& sink);
  void Emit(TLineEnd end, TReportSink& sink);

  TBookmarkFinder Finder;
  std::string Anchor;
  long long KeyOffset = 0;
  std::string (*Name)(std::string_view anchor, std::string_view key);

  std::deque<TSlot> Window;        // lines held, oldest first
  long long NextToLayOut = 0;      // index of the next line to lay out
  std::deque<long long> Anchors;   // anchor lines waiting for their key line (positive offsets)
  std::size_t Skip = 0;            // bytes of the next line taken by a marker begun before it
  std::optional<TItem> Pending;    // the last output line of the page so far
  std::vector<TItemEvent> Events;  // reused for each output line

  std::set<std::string> Taken;  // bookmark names given
  std::vector<TLink> Written;   // bookmarks written, in report order
};
