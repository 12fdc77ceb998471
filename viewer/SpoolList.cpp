#include "viewer/SpoolList.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <numeric>
#include <system_error>

#include "foundation/Helpers1.h"
#include "foundation/host/HostProtocol.h"

namespace {

constexpr std::size_t kEntryLength = TSplfListEntry::kLength;

// Where each field of an entry record lies (1-based, width).
struct TFieldPlace {
  std::size_t From, Width;
};
constexpr TFieldPlace kFileName{1, 10}, kJobName{11, 10}, kJobUser{21, 10}, kJobNumber{31, 6}, kUserData{37, 10},
    kQueue{47, 10}, kQueueLibrary{57, 10}, kPages{67, 8}, kStatus{75, 10}, kCopies{85, 8}, kPriority{93, 2},
    kCentury{95, 1}, kOpenDate{96, 6}, kOpenTime{102, 6}, kFileNumber{108, 6}, kDevice{114, 10}, kFormType{124, 10},
    kDataStreamType{134, 10};

std::string Field(std::string_view Record, TFieldPlace Place) {
  return PadText(FieldAt(Record, Place.From, Place.Width), Place.Width);
}

// Where a cell that is one field of the record lies; nothing for the cells
// that are made from several fields or from none.
const TFieldPlace* PlaceOf(TCellKind Kind) {
  switch (Kind) {
    case TCellKind::File: return &kFileName;
    case TCellKind::User: return &kJobUser;
    case TCellKind::UserData: return &kUserData;
    case TCellKind::Pages: return &kPages;
    case TCellKind::Status: return &kStatus;
    case TCellKind::Copies: return &kCopies;
    case TCellKind::Priority: return &kPriority;
    case TCellKind::Job: return &kJobName;
    case TCellKind::JobNumber: return &kJobNumber;
    case TCellKind::FileNumber: return &kFileNumber;
    case TCellKind::FormType: return &kFormType;
    case TCellKind::Queue: return &kQueue;
    case TCellKind::QueueLibrary: return &kQueueLibrary;
    case TCellKind::Device: return &kDevice;
    case TCellKind::DataStreamType: return &kDataStreamType;
    default: return nullptr;
  }
}

std::string Trimmed(std::string_view Record, TFieldPlace Place) {
  return std::string(TrimBlanks(FieldAt(Record, Place.From, Place.Width)));
}

// HHMMSS as HH:MM:SS.
std::string TimeText(const std::string& Time) {
  return Time.substr(0, 2) + ":" + Time.substr(2, 2) + ":" + Time.substr(4, 2);
}

std::uint64_t ChangeKey(int File, int Column) {
  return static_cast<std::uint64_t>(File) << 8 | static_cast<std::uint64_t>(Column & 0xFF);
}

char Lower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

bool AllDigits(std::string_view Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A cell text as the list compares it: without the blanks around it and,
// when it is all digits, where its digits start without leading zeros. Its
// first eight characters, lowered, are kept beside it as one number that
// orders as they do (zeros fill a shorter text), so that most comparisons
// in a sort of many rows are settled without reading the records.
class TSortText {
 public:
  explicit TSortText(std::string_view Cell) {
    const std::string_view text = TrimBlanks(Cell);
    data_ = text.data();
    size_ = static_cast<std::uint32_t>(text.size());
    if (AllDigits(text)) digitsFrom_ = static_cast<std::uint32_t>(std::min(text.find_first_not_of('0'), text.size()));
    for (std::size_t i = 0; i < kPrefixLength; ++i)
      prefix_ = prefix_ << 8 | (i < text.size() ? static_cast<unsigned char>(Lower(text[i])) : 0u);
  }
  static constexpr std::size_t kPrefixLength = 8;
  std::string_view Text() const { return {data_, size_}; }
  bool Number() const { return digitsFrom_ != kNoNumber; }
  std::string_view Digits() const { return Text().substr(digitsFrom_); }
  std::uint32_t DigitsFrom() const { return digitsFrom_; }
  std::uint64_t Prefix() const { return prefix_; }

 private:
  static constexpr std::uint32_t kNoNumber = UINT32_MAX;
  const char* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t digitsFrom_ = kNoNumber;
  std::uint64_t prefix_ = 0;
};

// As numbers when both are all digits, otherwise as text without regard to
// case, then by length, then with regard to case; but a number comes before
// a text that begins with a digit. Numbers and the texts that start as
// they do would otherwise order in a circle ("9" < "10" as numbers, "10" <
// "1a" and "1a" < "9" as text), which no sort can follow. A text that
// begins otherwise orders against a number as text (blank and "*ALL"
// before it, letters after it), so the texts keep their order among
// themselves and the numbers theirs.
int CompareSortTexts(const TSortText& A, const TSortText& B) {
  if (A.Number() != B.Number()) {
    const std::string_view text = (A.Number() ? B : A).Text();
    if (!text.empty() && text.front() >= '0' && text.front() <= '9') return A.Number() ? -1 : 1;
  }
  if (A.Number() && B.Number()) {
    const std::string_view x = A.Digits(), y = B.Digits();
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    // As many leading zeros: the texts order as their digits do.
    if (A.DigitsFrom() == B.DigitsFrom()) {
      if (A.Prefix() != B.Prefix()) return A.Prefix() < B.Prefix() ? -1 : 1;
      if (A.Text().size() <= TSortText::kPrefixLength) return 0;
    }
    return x.compare(y);
  }
  // The lowered first characters decide unless they are alike.
  if (A.Prefix() != B.Prefix()) return A.Prefix() < B.Prefix() ? -1 : 1;
  const std::string_view a = A.Text(), b = B.Text();
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char p = Lower(a[i]), q = Lower(b[i]);
    if (p != q) return static_cast<unsigned char>(p) < static_cast<unsigned char>(q) ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

}  // namespace

TCellKind CellKindOfSlot(std::string_view Name) {
  struct TNamed {
    std::string_view Name;
    TCellKind Kind;
  };
  static constexpr TNamed kinds[] = {
      {"File", TCellKind::File},
      {"User", TCellKind::User},
      {"User data", TCellKind::UserData},
      {"Pages", TCellKind::Pages},
      {"Status", TCellKind::Status},
      {"Copies", TCellKind::Copies},
      {"Prty", TCellKind::Priority},
      {"Date", TCellKind::Date},
      {"Time", TCellKind::Time},
      {"Job", TCellKind::Job},
      {"Job number", TCellKind::JobNumber},
      {"File numb", TCellKind::FileNumber},
      {"Form type", TCellKind::FormType},
      {"Queue", TCellKind::Queue},
      {"Queue lib", TCellKind::QueueLibrary},
      {"Device", TCellKind::Device},
      {"JobandUser", TCellKind::JobAndUser},
      {"JobandUserandNumber", TCellKind::JobAndUserAndNumber},
  };
  for (const TNamed& k : kinds)
    if (k.Name == Name) return k.Kind;
  return TCellKind::Empty;
}

std::string EntryCellText(std::string_view Record, TCellKind Kind) {
  if (const TFieldPlace* place = PlaceOf(Kind)) return Field(Record, *place);
  switch (Kind) {
    case TCellKind::Date: {
      const std::string date = Field(Record, kOpenDate);
      return std::string(Field(Record, kCentury) == "0" ? "19" : "20") + date.substr(0, 2) + "/" + date.substr(2, 2) +
             "/" + date.substr(4, 2) + " " + TimeText(Field(Record, kOpenTime));
    }
    case TCellKind::Time: return TimeText(Field(Record, kOpenTime));
    case TCellKind::JobAndUser: return Trimmed(Record, kJobName) + "/" + Trimmed(Record, kJobUser);
    case TCellKind::JobAndUserAndNumber:
      return Trimmed(Record, kJobName) + "/" + Trimmed(Record, kJobUser) + "/" + Trimmed(Record, kJobNumber);
    case TCellKind::SplfKey:
      return MakeSplfKey(Field(Record, kFileName), Field(Record, kFileNumber), Field(Record, kJobName),
                         Field(Record, kJobUser), Field(Record, kJobNumber));
    default: return {};
  }
}

std::string_view EntryCellView(std::string_view Record, TCellKind Kind, std::string& Scratch) {
  if (const TFieldPlace* place = PlaceOf(Kind); place && Record.size() >= place->From - 1 + place->Width)
    return Record.substr(place->From - 1, place->Width);
  Scratch = EntryCellText(Record, Kind);
  return Scratch;
}

const std::vector<std::string>& WidestCellTexts(TCellKind Kind) {
  static const std::vector<std::string> none;
  static const std::vector<std::string> date{"0000/00/00 00:00:00"};
  static const std::vector<std::string> time{"00:00:00"};
  static const std::vector<std::string> pages{"00000"}, copies{"000"}, priority{"00"}, number{"000000"};
  static const std::vector<std::string> status{"*READY", "*HELD", "*SAVED", "*OPEN", "*CLOSED", "*WRITING",
                                               "*PENDING", "*PRINTER", "*MESSAGE", "*FINISHED", "*DEFERRED",
                                               "*RELEASED", "*DELETED", "*CHANGED"};
  switch (Kind) {
    case TCellKind::Date: return date;
    case TCellKind::Time: return time;
    case TCellKind::Status: return status;
    case TCellKind::Pages: return pages;
    case TCellKind::Copies: return copies;
    case TCellKind::Priority: return priority;
    case TCellKind::JobNumber:
    case TCellKind::FileNumber: return number;
    default: return none;
  }
}

int TListColumns::StatusColumn() const {
  for (int i = 0; i < VisibleCount(); ++i)
    if (Columns[static_cast<std::size_t>(i)].SlotName == "Status") return i;
  return -1;
}

TListColumns ListColumnsOf(const TViewColumns& View) {
  TListColumns out;
  for (const TColumnSlot& slot : View) {
    if (!slot.Visible || slot.Name.empty()) break;
    out.Columns.push_back({slot.Name, slot.Caption, slot.Width, CellKindOfSlot(slot.Name)});
  }
  out.Columns.push_back({"", "", 0, TCellKind::DataStreamType});
  out.Columns.push_back({"", "", 0, TCellKind::SplfKey});
  return out;
}

int CompareCellTexts(std::string_view A, std::string_view B) { return CompareSortTexts(TSortText(A), TSortText(B)); }

// ---------------------------------------------------------------------------
// TSpoolRows

TSpoolRows::TSpoolRows(TListColumns Columns, bool Grouped) : columns_(std::move(Columns)), grouped_(Grouped) {}

void TSpoolRows::Add(const TSplfListEntry& Entry) { AddRecord(Entry.Format()); }

void TSpoolRows::AddRecord(std::string_view Record) {
  const int file = static_cast<int>(files_);
  // A full buffer stays where it is; the next record starts a new one.
  const std::size_t place = files_ % kChunkFiles;
  if (place == 0) chunks_.push_back(NewChunk());
  char* const slot = chunks_.back().get() + place * kEntryLength;
  const std::size_t kept = std::min(Record.size(), kEntryLength);
  std::memcpy(slot, Record.data(), kept);
  std::memset(slot + kept, ' ', kEntryLength - kept);
  ++files_;
  if (!grouped_ || columns_.VisibleCount() == 0) {
    top_.push_back({false, file});
    return;
  }
  std::string scratch;
  const std::string_view first = FileCellView(file, 0, scratch);
  auto at = byFirstCell_.find(first);
  if (at == byFirstCell_.end()) {
    byFirstCell_.emplace(std::string(first), top_.size());
    top_.push_back({false, file});
    return;
  }
  TItem& found = top_[at->second];
  if (!found.Group) {
    // The row that had this value becomes the first row of a new group,
    // which takes its place.
    groups_.push_back({at->first, {found.Id}, static_cast<int>(at->second)});
    found = {true, static_cast<int>(groups_.size() - 1)};
  }
  groups_[static_cast<std::size_t>(found.Id)].Files.push_back(file);
}

std::string_view TSpoolRows::Record(int File) const {
  if (File < 0 || static_cast<std::size_t>(File) >= files_) return {};
  const std::size_t file = static_cast<std::size_t>(File);
  return {chunks_[file / kChunkFiles].get() + file % kChunkFiles * kEntryLength, kEntryLength};
}

namespace {

// A buffer of Bytes whose pages have each been written once.
std::unique_ptr<char[]> TouchedBuffer(std::size_t Bytes) {
  auto buffer = std::make_unique_for_overwrite<char[]>(Bytes);
  std::memset(buffer.get(), ' ', Bytes);
  return buffer;
}

}  // namespace

// The first touch of a page of new memory costs far more than filling it
// (tens of microseconds in a virtual machine, and a million rows take 35,000
// pages). From the second buffer of a list on, the next one is made and
// touched on another thread while the last one fills; it is taken when it
// is ready, else a buffer is made here. The rows keep at most one buffer
// made ahead that no record needed.
std::unique_ptr<char[]> TSpoolRows::NewChunk() {
  constexpr std::size_t bytes = kChunkFiles * kEntryLength;
  std::unique_ptr<char[]> chunk;
  if (nextChunk_.valid() && nextChunk_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    chunk = nextChunk_.get();
  else
    chunk = std::make_unique_for_overwrite<char[]>(bytes);
  if (!chunks_.empty() && !nextChunk_.valid()) {
    try {
      nextChunk_ = std::async(std::launch::async, TouchedBuffer, bytes);
    } catch (const std::system_error&) {
      // No thread to spare: the buffers are made here.
    }
  }
  return chunk;
}

std::string_view TSpoolRows::FileCellView(int File, int Column, std::string& Scratch) const {
  if (Column < 0 || Column >= static_cast<int>(columns_.Columns.size())) return {};
  if (!changed_.empty())
    if (auto it = changed_.find(ChangeKey(File, Column)); it != changed_.end()) return it->second;
  return EntryCellView(Record(File), columns_.Columns[static_cast<std::size_t>(Column)].Kind, Scratch);
}

std::string TSpoolRows::FileCell(int File, int Column) const {
  std::string scratch;
  return std::string(FileCellView(File, Column, scratch));
}

std::string TSpoolRows::GroupCell(int Group, int Column) const {
  const TGroup& g = groups_[static_cast<std::size_t>(Group)];
  const std::string count = "(" + std::to_string(g.Files.size()) + ")";
  if (Column == 0)
    return columns_.VisibleCount() == 1 ? std::string(TrimBlanks(g.Value)) + " " + count : g.Value;
  if (Column == 1 && columns_.VisibleCount() > 1) return count;
  return {};
}

std::string TSpoolRows::ItemCell(const TItem& Item, int Column) const {
  return Item.Group ? GroupCell(Item.Id, Column) : FileCell(Item.Id, Column);
}

void TSpoolRows::SetFileCell(int File, int Column, std::string Text) {
  if (File < 0 || File >= static_cast<int>(FileCount())) return;
  if (Column < 0 || Column >= static_cast<int>(columns_.Columns.size())) return;
  changed_[ChangeKey(File, Column)] = std::move(Text);
}

void TSpoolRows::SortIds(std::vector<int>& Ids, bool Groups, const std::vector<TSortKey>& Keys) const {
  // The texts of every sort column are looked at once, in their records
  // where they are one field; those that have to be made (a group's cells,
  // a composed cell) are kept here until the sort is done. The sort moves
  // positions.
  std::deque<std::string> made;
  std::string scratch;
  std::vector<std::vector<TSortText>> texts(Keys.size());
  for (std::size_t k = 0; k < Keys.size(); ++k) {
    texts[k].reserve(Ids.size());
    for (int id : Ids) {
      const TItem item = Groups ? top_[static_cast<std::size_t>(id)] : TItem{false, id};
      std::string_view cell;
      if (item.Group) {
        cell = made.emplace_back(GroupCell(item.Id, Keys[k].Column));
      } else {
        cell = FileCellView(item.Id, Keys[k].Column, scratch);
        if (cell.data() == scratch.data()) cell = made.emplace_back(std::move(scratch));
      }
      texts[k].emplace_back(cell);
    }
  }
  std::vector<std::size_t> order(Ids.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < Keys.size(); ++k) {
      const int c = CompareSortTexts(texts[k][a], texts[k][b]);
      if (c != 0) return Keys[k].Descending ? c > 0 : c < 0;
    }
    return false;
  });
  std::vector<int> sorted;
  sorted.reserve(Ids.size());
  for (std::size_t i : order) sorted.push_back(Ids[i]);
  Ids.swap(sorted);
}

void TSpoolRows::Sort(const std::vector<TSortKey>& Keys) {
  std::vector<TSortKey> keys;
  for (const TSortKey& k : Keys)
    if (k.Column >= 0 && k.Column < static_cast<int>(columns_.Columns.size())) keys.push_back(k);
  if (keys.empty()) return;

  std::vector<int> rows(top_.size());
  std::iota(rows.begin(), rows.end(), 0);
  SortIds(rows, true, keys);
  std::vector<TItem> top;
  top.reserve(top_.size());
  for (int r : rows) top.push_back(top_[static_cast<std::size_t>(r)]);
  top_.swap(top);
  for (std::size_t r = 0; r < top_.size(); ++r)
    if (top_[r].Group) groups_[static_cast<std::size_t>(top_[r].Id)].Row = static_cast<int>(r);
  for (TGroup& g : groups_) SortIds(g.Files, false, keys);
  // Rows added later still find their group.
  byFirstCell_.clear();
  if (grouped_)
    for (std::size_t r = 0; r < top_.size(); ++r)
      byFirstCell_[top_[r].Group ? groups_[static_cast<std::size_t>(top_[r].Id)].Value : FileCell(top_[r].Id, 0)] = r;
}
