#pragma once

// The rows of the spooled-file list, without any window: the columns a
// view of the column layout gives, the cell texts of a list entry, grouping
// by the first column, sorting, and the key and data-stream type that every
// operation on a row needs. The main window shows them through
// TSpoolListModel.
//
// Entries are kept as their 143-character records (bytes as the host sent
// them, Windows-1252) in buffers of a fixed number of records, which are
// never moved once filled (the next one is readied on another thread while
// one fills); cells are made from them when asked.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/settings/ColumnLayout.h"
#include "foundation/host/HostRecords.h"

// What a column shows of an entry, by the name of its layout slot.
enum class TCellKind {
  Empty,
  File,
  User,
  UserData,
  Pages,
  Status,
  Copies,
  Priority,
  Date,
  Time,
  Job,
  JobNumber,
  FileNumber,
  FormType,
  Queue,
  QueueLibrary,
  Device,
  JobAndUser,
  JobAndUserAndNumber,
  DataStreamType,
  SplfKey,
};

// The cell kind of a slot name ("File", "User", ... "JobandUserandNumber");
// Empty for a name the list does not know.
TCellKind CellKindOfSlot(std::string_view Name);

// The text of a cell of an entry record (143 characters; a shorter one
// reads as blank-padded). Fields are as received; "Date" is YYYY/MM/DD
// HH:MM:SS with the century from the century character ("0": 19, else 20),
// "Time" the open time HH:MM:SS.
std::string EntryCellText(std::string_view Record, TCellKind Kind);
// The same text, viewed in the record where the cell is one field of it,
// else made in Scratch (a composed cell, or a record cut short).
std::string_view EntryCellView(std::string_view Record, TCellKind Kind, std::string& Scratch);

// The texts of the widest form a cell of this kind takes: the fixed forms of
// dates, times and numbers, and every status the host or the operations
// write. Empty for names, whose width varies with the name.
const std::vector<std::string>& WidestCellTexts(TCellKind Kind);

struct TListColumn {
  std::string SlotName;
  std::string Caption;
  int Width = 0;
  TCellKind Kind = TCellKind::Empty;
};

// The columns of a list: one per slot of the view, in slot order, up to the
// first slot that is not visible or has no name; then the two hidden
// columns, the data-stream type and the SplfKey (the last).
struct TListColumns {
  std::vector<TListColumn> Columns;
  int VisibleCount() const { return static_cast<int>(Columns.size()) - 2; }
  int TypeColumn() const { return VisibleCount(); }
  int KeyColumn() const { return VisibleCount() + 1; }
  // The column of the slot named "Status"; -1 when none is shown.
  int StatusColumn() const;
};
TListColumns ListColumnsOf(const TViewColumns& View);

struct TSortKey {
  int Column = 0;
  bool Descending = false;
  bool operator==(const TSortKey&) const = default;
};

// Compares two cell texts as the list sorts them: as numbers when both are
// decimal digits (blanks around them ignored), otherwise as text without
// regard to case, a number before a text that begins with a digit. A strict
// weak ordering. Negative, zero or positive.
int CompareCellTexts(std::string_view A, std::string_view B);

class TSpoolRows {
 public:
  // A top-level row: a spooled file or a group of them.
  struct TItem {
    bool Group = false;
    int Id = 0;  // file id or group id
  };

  TSpoolRows() = default;
  // An empty list with these columns; Grouped: rows sharing their first
  // cell go under a group row.
  TSpoolRows(TListColumns Columns, bool Grouped);

  const TListColumns& Columns() const { return columns_; }
  bool Grouped() const { return grouped_; }

  // Adds an entry: a top-level row, or (grouped) a row under the group of
  // its first cell, the group made when a second row shares it. One hash
  // look-up per row.
  void Add(const TSplfListEntry& Entry);
  void AddRecord(std::string_view Record);

  std::size_t FileCount() const { return files_; }
  std::size_t TopCount() const { return top_.size(); }
  std::size_t GroupCount() const { return groups_.size(); }
  const TItem& Top(std::size_t Row) const { return top_[Row]; }
  const std::vector<int>& GroupFiles(int Group) const { return groups_[static_cast<std::size_t>(Group)].Files; }
  // The top-level row of a group.
  int GroupRow(int Group) const { return groups_[static_cast<std::size_t>(Group)].Row; }

  // Cell texts (bytes as received). A group row shows its shared value in
  // the first column and "(n)" in the second; with a single visible column
  // the count joins the first cell ("A (3)"). Its hidden cells are empty:
  // a group has no key.
  std::string FileCell(int File, int Column) const;
  std::string GroupCell(int Group, int Column) const;
  std::string ItemCell(const TItem& Item, int Column) const;
  std::string Key(int File) const { return FileCell(File, columns_.KeyColumn()); }
  std::string DataStreamType(int File) const { return FileCell(File, columns_.TypeColumn()); }
  std::string_view Record(int File) const;

  // Replaces a file's cell text (the status after an operation).
  void SetFileCell(int File, int Column, std::string Text);

  // Sorts the top-level rows, and the rows of each group, by the keys in
  // order (stable). Keys naming columns the list does not have are left out.
  void Sort(const std::vector<TSortKey>& Keys);

 private:
  struct TGroup {
    std::string Value;  // the shared first cell
    std::vector<int> Files;
    int Row = 0;
  };
  // Hashes a text and a view of one alike, so that a view finds its key.
  struct TTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view Text) const noexcept { return std::hash<std::string_view>{}(Text); }
  };
  // Records per buffer (about 570 KB).
  static constexpr std::size_t kChunkFiles = 4096;

  // A file's cell: a view of its record, or of Scratch where the text is
  // made (a composed or a changed cell).
  std::string_view FileCellView(int File, int Column, std::string& Scratch) const;
  // A buffer for the next kChunkFiles records.
  std::unique_ptr<char[]> NewChunk();
  void SortIds(std::vector<int>& Ids, bool Groups, const std::vector<TSortKey>& Keys) const;

  TListColumns columns_;
  bool grouped_ = false;
  std::vector<std::unique_ptr<char[]>> chunks_;  // kChunkFiles records each, the last filling
  std::size_t files_ = 0;
  std::future<std::unique_ptr<char[]>> nextChunk_;  // made while the last buffer fills
  std::vector<TItem> top_;
  std::vector<TGroup> groups_;
  // first cell -> top-level row
  std::unordered_map<std::string, std::size_t, TTextHash, std::equal_to<>> byFirstCell_;
  std::unordered_map<std::uint64_t, std::string> changed_;    // file << 8 | column -> text
};
