/*
 * Simulates a host's spooled-file store kept in a folder of plain files. Load reads settings,
 * users, queues, sublists, security records, modules, tables, optional quarn data and one
 * attribute record per .attr file under spool, replacing what it reads. Later requests work on
 * that state under one mutex: SelectRecords filters list-entry records built from the loaded files
 * plus the synthetic records that GenerateFiles appends, and Operate and Change edit a file's
 * attributes and keep the change only once its .attr file is rewritten. Downloads run in two
 * steps: PlanDownload checks the file and fixes the sizes under the lock, then ReadPart reads each
 * part from disk without it. Find, DeviceOf, KnownUser, EntryOf and SaveAttributes take no lock
 * and are only called from code that already holds it.
 */
#include "tools/hostsim/SpoolStore.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "foundation/host/HostProtocol.h"
#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"

namespace hostsim {

namespace {

namespace fs = std::filesystem;
using F = TSplfAttrField;

// Ok, when given, receives ReadWholeFile's success flag, so a caller can tell a failed read from
// an empty file; the result is whatever bytes ended up holding.
std::string ReadAll(const fs::path& Path, bool* Ok = nullptr) {
  std::string bytes;
  const bool read = ReadWholeFile(Path.string(), bytes);
  if (Ok) *Ok = read;
  return bytes;
}

// The lines of a text file without comments, blank lines and line ends.
std::vector<std::string> ReadLines(const fs::path& Path) {
  std::vector<std::string> lines;
  // The whole file is read at once and split here, so one read failure simply yields no lines.
  std::istringstream in(ReadAll(Path));
  std::string line;
  while (std::getline(in, line)) {
    // Drops the carriage return of CRLF line ends, so files edited on either platform parse alike.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A comment line needs '#' in its very first column; an indented '#' line is kept as data.
    if (TrimBlanks(line).empty() || line[0] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

// Always returns at least one part, so callers may index [0] without a check: "" gives {""},
// "A||B" gives {"A", "", "B"}, "A|" gives {"A", ""}. On the last pass at is npos and substr takes
// the rest of the text.
std::vector<std::string> Split(std::string_view Text, char Separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = Text.find(Separator, from);
    parts.emplace_back(Text.substr(from, at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

std::string Trimmed(std::string_view Text) { return std::string(TrimBlanks(Text)); }

// A count in a list entry: its digits right-aligned in Width blanks.
std::string RightAligned(long long Value, std::size_t Width) {
  // Example: 42 in width 8 gives six blanks then "42"; 123456789 in width 8 keeps only the last
  // eight digits, "23456789". A negative value counts its '-' as a digit here.
  const std::string digits = std::to_string(Value);
  return digits.size() >= Width ? digits.substr(digits.size() - Width) : std::string(Width - digits.size(), ' ') + digits;
}

// A selection value against a field: "*ALL", generic "ABC*", or exact.
bool Matches(std::string_view Value, std::string_view Field) {
  // Both sides are trimmed, so a padded fixed-width field compares equal to a short name.
  std::string_view v = TrimBlanks(Value), f = TrimBlanks(Field);
  if (v == "*ALL") return true;
  // A lone "*" or a value starting with '*' is not generic and falls through to the exact test.
  // "INV*" matches any field that starts with "INV", and a field shorter than the prefix never
  // matches.
  if (v.size() > 1 && v.back() == '*' && v.front() != '*')
    return f.substr(0, v.size() - 1) == v.substr(0, v.size() - 1);
  // A blank value matches nothing.
  return !v.empty() && v == f;
}

// True only for a real name, not a blank, "*ALL" or generic value; callers use it to decide
// whether an empty result counts as "not found".
bool Specific(std::string_view Value) {
  std::string_view v = TrimBlanks(Value);
  return !v.empty() && v != "*ALL" && v.back() != '*';
}

// The length of the SCS control or character at Data[At].
std::size_t ScsLength(const std::string& Data, std::size_t At) {
  // Bytes past the end read as 0, so a control cut short at the end of the data still gets a
  // length and cannot index out of range.
  auto byte = [&](std::size_t i) { return i < Data.size() ? static_cast<unsigned char>(Data[i]) : 0u; };
  switch (byte(At)) {
    case 0x34:
      return 3;
    case 0x03:
    case 0x35:
      // For these bytes the following byte counts the bytes after it; a following 5 gives 7.
      return 2 + byte(At + 1);
    case 0x2B:
      switch (byte(At + 1)) {
        case 0xC1:
        case 0xC2:
        case 0xC6:
        case 0xFD:
          return 4;
        case 0xC8:
        case 0xFE:
          return 5;
        default:
          // Other 0x2B controls carry their count in the third byte.
          return 2 + byte(At + 2);
      }
    default:
      return 1;
  }
}

// The SCS data up to and including the end of its Pages-th page.
std::string FirstPages(const std::string& Data, int Pages) {
  // Stepping by whole controls keeps a 0x0C byte inside a control's parameters from being taken
  // for a page end.
  std::size_t at = 0;
  int seen = 0;
  while (at < Data.size()) {
    bool pageEnd = static_cast<unsigned char>(Data[at]) == 0x0C;
    at += ScsLength(Data, at);
    // Counting stops at the Pages-th page end; data with fewer page ends comes back whole.
    if (pageEnd && ++seen == Pages) return Data.substr(0, at);
  }
  return Data;
}

// The header in front of each part of a text download: the file's key in
// EBCDIC-free text and, at offset 92, its own length (0, 0, 0, 128 for the
// usual 128 bytes). Length: 96 to 255.
std::string PartHeader(std::string_view Key, std::size_t Part, std::size_t Length) {
  // Bytes past the tag stay zero, so with Length 128 the bytes from offset 92 on read 0, 0, 0,
  // 128. Length must be at least 96 for index 95 to exist and at most 255 to fit in one char.
  std::string h(Length, '\0');
  // The part number is written in a five-digit field after the key.
  std::string tag = "SPLF" + std::string(Key) + NumberField(static_cast<long long>(Part), 5);
  h.replace(0, tag.size(), tag);
  h[95] = static_cast<char>(Length);
  return h;
}

// A display value such as "1.125" (or "1,125") as the digits of a field
// with five implied decimals.
std::optional<long long> OffsetValue(std::string_view Text) {
  std::string_view t = TrimBlanks(Text);
  // Either '.' or ',' separates the whole and fractional digits.
  std::size_t sep = t.find_first_of(".,");
  std::string_view whole = t.substr(0, sep);
  std::string fraction = sep == std::string_view::npos ? "" : std::string(t.substr(sep + 1));
  // More than five fractional digits cannot be held without rounding and are refused, as is a
  // missing whole part such as ".5".
  if (whole.empty() || fraction.size() > 5) return std::nullopt;
  std::optional<long long> w = CountField(whole, 0);
  // Right-padding with zeros scales the fraction: "125" becomes "12500", so "1.125" yields 1 *
  // 100000 + 12500 = 112500.
  fraction.resize(5, '0');
  std::optional<long long> f = CountField(fraction, 0);
  // Capping the whole part at ten digits keeps the multiplication by 100000 inside long long.
  if (!w || !f || *w > 9999999999LL) return std::nullopt;
  return *w * 100000 + *f;
}

}  // namespace

// Splits text such as "COPIES(2) USRDTA('a)b')" into {COPIES, "2"} and {USRDTA, "'a)b'"}: keywords
// are upper-cased, values stay raw with their quotes. Blank text gives an empty list; duplicates
// are kept in order.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseChangeParameters(std::string_view Text) {
  std::vector<std::pair<std::string, std::string>> items;
  std::size_t i = 0;
  for (;;) {
    while (i < Text.size() && Text[i] == ' ') ++i;
    if (i == Text.size()) return items;
    std::size_t open = Text.find('(', i);
    // A missing '(' or a value with no keyword before it makes the whole text invalid.
    if (open == std::string_view::npos || open == i) return std::nullopt;
    std::string keyword = UpperText(Text.substr(i, open - i));
    // "COPIES (2)" is refused, since blanks may only separate items.
    if (keyword.find(' ') != std::string::npos) return std::nullopt;
    bool quoted = false;
    std::size_t j = open + 1;
    for (; j < Text.size(); ++j) {
      // Quotes toggle, so a ')' inside a quoted value does not close the item.
      if (Text[j] == '\'') quoted = !quoted;
      if (Text[j] == ')' && !quoted) break;
    }
    // Running off the end means a parenthesis was never closed.
    if (j == Text.size()) return std::nullopt;
    items.emplace_back(keyword, std::string(Text.substr(open + 1, j - open - 1)));
    i = j + 1;
  }
}

TSpoolStore::TSpoolStore(std::filesystem::path Folder) : folder_(std::move(Folder)) {}

// Each section is cleared and then refilled, so calling Load again replaces what the files hold;
// generated records, plans, faults and submissions are left as they are.
bool TSpoolStore::Load(std::string* Error) {
  std::lock_guard<std::mutex> lock(mutex_);
  const fs::path spool = folder_ / "spool";
  // The spool folder is the only part required; every other list file may be absent.
  if (!fs::is_directory(spool)) {
    if (Error) *Error = folder_.string() + " holds no spool folder";
    return false;
  }
  settings_.clear();
  for (const std::string& line : ReadLines(folder_ / "host.txt")) {
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) settings_[Trimmed(line.substr(0, eq))] = Trimmed(line.substr(eq + 1));
  }
  users_.clear();
  // Only the first blank-separated word of a users.txt line is taken as the user name.
  for (const std::string& line : ReadLines(folder_ / "users.txt")) users_.push_back(UpperText(Split(line, ' ')[0]));
  denied_.clear();
  for (const std::string& line : ReadLines(folder_ / "denied.txt")) denied_.push_back(UpperText(Trimmed(line)));
  security_.clear();
  // Shorter lines are skipped and longer ones cut to the record length, so every stored record has
  // exactly kLength characters and Security may read rec[0].
  for (const std::string& line : ReadLines(folder_ / "security.txt"))
    if (line.size() >= TUserSecurityRecord::kLength) security_.push_back(line.substr(0, TUserSecurityRecord::kLength));
  queues_.clear();
  for (const std::string& line : ReadLines(folder_ / "queues.txt")) {
    // A line is LIBRARY/NAME|device|description; device and description may be left out, and a
    // line without exactly one '/' in the name is skipped.
    std::vector<std::string> p = Split(line, '|');
    std::vector<std::string> name = Split(p[0], '/');
    if (name.size() != 2) continue;
    queues_.push_back({UpperText(name[0]), UpperText(name[1]), p.size() > 1 ? p[1] : "", p.size() > 2 ? p[2] : ""});
  }
  sublists_.clear();
  for (const std::string& line : ReadLines(folder_ / "sublists.txt")) {
    // A description may hold "|": the entries follow the last one.
    const std::size_t first = line.find('|'), last = line.rfind('|');
    // Layout NAME|description|ENTRY ENTRY. Example: "S1|Night|runs|A B" yields description
    // "Night|runs" and entries A and B; with only one '|' everything after it is description.
    TQueueSublist s{UpperText(Trimmed(line.substr(0, first))), "", {}};
    if (first != std::string::npos) s.Description = line.substr(first + 1, last == first ? std::string::npos : last - first - 1);
    if (last != first)
      for (const std::string& e : Split(line.substr(last + 1), ' '))
        if (!e.empty()) s.Entries.push_back(UpperText(e));
    sublists_.push_back(std::move(s));
  }
  admins_.clear();
  for (const std::string& line : ReadLines(folder_ / "admins.txt")) {
    std::istringstream fields(line);
    std::string user, flags;
    // A line needs both a user and a flags word; a line with only one word is skipped.
    if (fields >> user >> flags) admins_.emplace_back(UpperText(user), flags);
  }
  modules_.clear();
  for (const std::string& line : ReadLines(folder_ / "modules.txt")) {
    std::vector<std::string> p = Split(line, '|');
    // Short lines are padded to seven empty fields, so the record can always be built.
    p.resize(7);
    modules_.push_back(THostModuleRecord{p[0], p[1], p[2], p[3], p[4], p[5], p[6]}.Format());
  }
  tables_.clear();
  std::error_code ec;
  std::vector<fs::path> tableFiles;
  // With the error_code overload, a missing tables folder yields an end iterator and therefore no
  // tables.
  for (const auto& entry : fs::directory_iterator(folder_ / "tables", ec))
    if (entry.path().extension() == ".tbl") tableFiles.push_back(entry.path());
  // Directory order is unspecified; sorting makes table and file order repeatable between runs.
  std::sort(tableFiles.begin(), tableFiles.end());
  for (const fs::path& p : tableFiles) {
    // A table file is named LIB.NAME.tbl; its first non-comment line is the description.
    std::vector<std::string> name = Split(p.stem().string(), '.');
    if (name.size() != 2) continue;
    std::vector<std::string> lines = ReadLines(p);
    tables_.emplace_back(UpperText(name[0] + "/" + name[1]), lines.empty() ? "" : lines[0]);
  }
  quarn_ = fs::is_directory(folder_ / "quarn");
  sites_.clear();
  dataNames_.clear();
  if (quarn_) {
    for (const std::string& line : ReadLines(folder_ / "quarn" / "sites.txt")) {
      std::vector<std::string> p = Split(line, '|');
      sites_.emplace_back(Trimmed(p[0]), p.size() > 1 ? p[1] : "");
    }
    dataNames_ = ReadLines(folder_ / "quarn" / "data.txt");
  }
  files_.clear();
  std::vector<fs::path> attrFiles;
  // The directory iteration and the sorted order here fix the order of files_, which Find relies
  // on when it picks the last matching file.
  for (const auto& entry : fs::directory_iterator(spool, ec))
    if (entry.path().extension() == ".attr") attrFiles.push_back(entry.path());
  std::sort(attrFiles.begin(), attrFiles.end());
  for (const fs::path& p : attrFiles) {
    TFile f;
    f.Id = p.stem().string();
    // One bad attribute record stops the load and is reported through Error.
    if (!f.Attr.Assign(ReadAll(p))) {
      if (Error) *Error = p.string() + " is not an attribute record";
      return false;
    }
    files_.push_back(std::move(f));
  }
  return true;
}

// Takes the lock itself, so it must not be called from code already holding mutex_.
std::string TSpoolStore::Setting(std::string_view Key, std::string_view Default) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = settings_.find(Key);
  return it == settings_.end() ? std::string(Default) : it->second;
}

long long TSpoolStore::NumberSetting(std::string_view Key, long long Default) const {
  // Setting takes the lock; DecimalField then runs unlocked, with Default as its fallback.
  return DecimalField(Setting(Key), Default);
}

std::size_t TSpoolStore::FileCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // generated_ is one string of fixed-length records, so dividing by the record length counts
  // them.
  return files_.size() + generated_.size() / TSplfListEntry::kLength;
}

// Compares the trimmed attribute fields with the stored upper-case names; the first matching queue
// gives the device, and a file on an unknown queue gets a blank device.
std::string TSpoolStore::DeviceOf(const TSplfAttributes& Attr) const {
  for (const TQueue& q : queues_)
    if (q.Name == TrimBlanks(Attr.Field(F::OutputQueue)) && q.Library == TrimBlanks(Attr.Field(F::OutputQueueLibrary)))
      return q.Device;
  return {};
}

// Builds the list entry from the attribute record. Formatting and parsing it again yields the
// exact record layout the list filters read; value() throws if Parse rejects the record.
TSplfListEntry TSpoolStore::EntryOf(const TFile& File) const {
  const TSplfAttributes& a = File.Attr;
  TSplfListEntry e;
  e.FileName = a.Field(F::FileName);
  e.JobName = a.Field(F::JobName);
  e.JobUser = a.Field(F::JobUser);
  e.JobNumber = a.Field(F::JobNumber);
  e.UserData = a.Field(F::UserData);
  e.OutputQueue = a.Field(F::OutputQueue);
  e.OutputQueueLibrary = a.Field(F::OutputQueueLibrary);
  e.TotalPages = RightAligned(a.Number(F::TotalPages), 8);
  e.Status = a.Field(F::Status);
  e.Copies = RightAligned(a.Number(F::TotalCopies), 8);
  e.Priority = a.Field(F::OutputPriority);
  // The first character of the open-date field is taken as the century, and the rest as the date.
  e.Century = std::string(a.Field(F::OpenDate).substr(0, 1));
  e.OpenDate = a.Field(F::OpenDate).substr(1);
  e.OpenTime = a.Field(F::OpenTime);
  e.FileNumber = NumberField(a.Number(F::FileNumber), 6);
  e.Device = PadText(DeviceOf(a), 10);
  e.FormType = a.Field(F::FormType);
  e.DataStreamType = a.Field(F::DataStreamType);
  return TSplfListEntry::Parse(e.Format()).value();
}

// A user counts as known when listed in users.txt, named in a security record, owning a loaded
// file, or one of the generated BULK users.
bool TSpoolStore::KnownUser(std::string_view User) const {
  std::string u(TrimBlanks(User));
  if (std::find(users_.begin(), users_.end(), u) != users_.end()) return true;
  for (const std::string& rec : security_)
    if (TrimBlanks(FieldAt(rec, 2, 10)) == u) return true;
  for (const TFile& f : files_)
    if (TrimBlanks(f.Attr.Field(F::JobUser)) == u) return true;
  return std::find(generatedUsers_.begin(), generatedUsers_.end(), u) != generatedUsers_.end();
}

// Every record SelectRecords returns came from Format, so each slice is expected to parse; on an
// error ErrorId is set and Entries stays empty.
TSpoolStore::TSelection TSpoolStore::SelectFiles(std::string_view Request) const {
  TSelection out;
  std::string records;
  out.ErrorId = SelectRecords(Request, records);
  for (std::size_t at = 0; at < records.size(); at += TSplfListEntry::kLength)
    out.Entries.push_back(*TSplfListEntry::Parse(std::string_view(records).substr(at, TSplfListEntry::kLength)));
  return out;
}

std::string TSpoolStore::SelectRecords(std::string_view Request, std::string& Records) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Records.clear();
  // Fields of a list entry record.
  auto field = [](std::string_view Rec, std::size_t From, std::size_t Width) { return FieldAt(Rec, From, Width); };
  // A request is a ten-character list word followed by its selection value at position 11.
  std::string word = Trimmed(Request.substr(0, 10));
  std::string_view value = FieldAt(Request, 11, 10);
  std::string error;
  std::function<bool(std::string_view)> select;
  if (word == "SPLFLIST") {
    // Only a specific user is checked; "*ALL" or "BULK*" never yields a user-not-found error, even
    // when nothing matches.
    if (Specific(value) && !KnownUser(value)) error = kUserNotFound;
    select = [=](std::string_view r) { return Matches(value, field(r, 21, 10)); };
  } else if (word == "SPLOQLST") {
    std::string_view library = FieldAt(Request, 21, 10);
    // "*LIBL" or a blank library means any library holds the queue.
    bool anyLibrary = TrimBlanks(library) == "*LIBL" || TrimBlanks(library).empty();
    bool found = std::any_of(queues_.begin(), queues_.end(), [&](const TQueue& q) {
      return Matches(value, q.Name) && (anyLibrary || Matches(library, q.Library));
    });
    if (Specific(value) && !found) error = kQueueNotFound;
    select = [=](std::string_view r) {
      return Matches(value, field(r, 47, 10)) && (anyLibrary || Matches(library, field(r, 57, 10)));
    };
  } else if (word == "SPLFRLST") {
    select = [=](std::string_view r) { return Matches(value, field(r, 124, 10)); };
  } else if (word == "SPLUDLST") {
    select = [=](std::string_view r) { return Matches(value, field(r, 37, 10)); };
  } else if (word == "SPLFNLST") {
    select = [=](std::string_view r) { return Matches(value, field(r, 1, 10)); };
  } else if (word == "SPLJBLST") {
    std::string_view user = FieldAt(Request, 21, 10), number = FieldAt(Request, 31, 6), file = FieldAt(Request, 37, 10);
    select = [=](std::string_view r) {
      return Matches(value, field(r, 11, 10)) && Matches(user, field(r, 21, 10)) &&
             Matches(number, field(r, 31, 6)) && Matches(file, field(r, 1, 10));
    };
  } else {
    // An unknown list word is answered with this message id and an empty list.
    return "CPF9898";
  }
  // A not-found error returns before any record is built, so Records stays empty.
  if (!error.empty()) return error;
  // Reserves for the case where every record is selected, avoiding reallocations on large
  // generated sets.
  Records.reserve((files_.size() + generated_.size() / TSplfListEntry::kLength) * TSplfListEntry::kLength);
  for (const TFile& f : files_) {
    const std::string rec = EntryOf(f).Format();
    if (select(rec)) Records += rec;
  }
  for (std::size_t at = 0; at < generated_.size(); at += TSplfListEntry::kLength) {
    const std::string_view rec = std::string_view(generated_).substr(at, TSplfListEntry::kLength);
    if (select(rec)) Records.append(rec);
  }
  // A job with no records is reported only when name, user and number are all specific; a generic
  // file name still allows the error.
  if (word == "SPLJBLST" && Records.empty() && Specific(value) && Specific(FieldAt(Request, 21, 10)) &&
      Specific(FieldAt(Request, 31, 6)))
    return std::string(kJobNotFound);
  return {};
}

// Appends Count synthetic records whose fields all come from the running index n, which starts
// after the records already generated, so repeated calls extend the set with the same values each
// time. Example n = 26: job BULKJ00001, user BULK07, job number 100001, status *HELD, 27 pages, 3
// copies, century "1", date digits 240327, time 022602.
void TSpoolStore::GenerateFiles(std::size_t Count) {
  static constexpr const char* kStatuses[] = {"*READY", "*HELD", "*SAVED", "*READY", "*WRITING"};
  std::lock_guard<std::mutex> lock(mutex_);
  generated_.reserve(generated_.size() + Count * TSplfListEntry::kLength);
  const std::size_t first = generated_.size() / TSplfListEntry::kLength;
  for (std::size_t n = first; n < first + Count; ++n) {
    auto digits = [](std::size_t Value, std::size_t Width) { return NumberField(static_cast<long long>(Value), Width); };
    TSplfListEntry e;
    e.FileName = PadText("INV" + digits(n % kGeneratedNames, 4), 10);
    // Integer division by 25 gives 25 consecutive files the same job name and number.
    e.JobName = PadText("BULKJ" + digits(n / 25 % 100000, 5), 10);
    e.JobUser = PadText("BULK" + digits(n % 20 + 1, 2), 10);
    e.JobNumber = digits(100000 + n / 25 % 900000, 6);
    e.UserData = PadText("Gen " + std::to_string(n % 50), 10);
    e.OutputQueue = PadText("BULKQ", 10);
    e.OutputQueueLibrary = PadText("QGPL", 10);
    e.TotalPages = RightAligned(static_cast<long long>(1 + n % 400), 8);
    e.Status = PadText(kStatuses[n % std::size(kStatuses)], 10);
    e.Copies = RightAligned(static_cast<long long>(1 + n % 3), 8);
    e.Priority = "5 ";
    // Every seventh record gets century "0" with date digits from 990101 on, so lists mixing both
    // centuries can be tested.
    e.Century = n % 7 == 0 ? "0" : "1";
    e.OpenDate = digits(n % 7 == 0 ? 990101 + n % 28 : 240101 + n % 12 * 100 + n % 28, 6);
    e.OpenTime = digits(n % 24 * 10000 + n % 60 * 100 + n * 7 % 60, 6);
    e.FileNumber = digits(n % 999999 + 1, 6);
    e.Device = PadText("PRT01", 10);
    e.FormType = PadText(n % 3 == 0 ? "*STD" : "INVOICE", 10);
    e.DataStreamType = PadText(n % 10 == 0 ? "*AFPDS" : "*SCS", 10);
    generated_ += e.Format();
  }
  // The first non-empty call registers the 20 BULK users and the BULKQ queue, so user and queue
  // checks in SelectRecords accept them; a queue named BULKQ in any library counts as present.
  if (Count > 0 && generatedUsers_.empty()) {
    for (int u = 1; u <= 20; ++u) generatedUsers_.push_back("BULK" + NumberField(u, 2));
    if (std::none_of(queues_.begin(), queues_.end(), [](const TQueue& q) { return q.Name == "BULKQ"; }))
      queues_.push_back({"QGPL", "BULKQ", "PRT01", "Generated files"});
  }
}

void TSpoolStore::PlanNextList(TListPlan Plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  listPlan_ = std::move(Plan);
}

// A plan holds for one list only: taking it resets the stored plan, and with none planned a
// default TListPlan is returned.
TSpoolStore::TListPlan TSpoolStore::TakeListPlan() {
  std::lock_guard<std::mutex> lock(mutex_);
  TListPlan plan = listPlan_.value_or(TListPlan{});
  listPlan_.reset();
  return plan;
}

void TSpoolStore::SetFaults(const TFaults& Faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ = Faults;
}

TSpoolStore::TFaults TSpoolStore::Faults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

// Returns one record per distinct job: name, job user and number joined in their padded field
// widths, in the order the jobs first appear among the loaded files; generated records are not
// searched.
std::vector<std::string> TSpoolStore::SelectJobs(std::string_view Request, std::string* ErrorId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string_view name = FieldAt(Request, 11, 10), user = FieldAt(Request, 21, 10), number = FieldAt(Request, 31, 6);
  std::vector<std::string> jobs;
  for (const TFile& f : files_) {
    const TSplfAttributes& a = f.Attr;
    if (!Matches(name, a.Field(F::JobName)) || !Matches(user, a.Field(F::JobUser)) ||
        !Matches(number, a.Field(F::JobNumber)))
      continue;
    std::string rec =
        std::string(a.Field(F::JobName)) + std::string(a.Field(F::JobUser)) + std::string(a.Field(F::JobNumber));
    if (std::find(jobs.begin(), jobs.end(), rec) == jobs.end()) jobs.push_back(rec);
  }
  if (ErrorId)
    *ErrorId = jobs.empty() && Specific(name) && Specific(user) && Specific(number) ? std::string(kJobNotFound) : "";
  return jobs;
}

std::vector<std::string> TSpoolStore::ObjectRecords(std::string_view Kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> records;
  auto add = [&](std::string_view Name, std::string_view Library, std::string_view Type, std::string_view Text) {
    // Each record is name 10, library 10, type 20 and text 50 characters, padded out to 302; any
    // Kind other than "Queue" or "Table" gives an empty list.
    records.push_back(PadText(PadText(Name, 10) + PadText(Library, 10) + PadText(Type, 20) + PadText(Text, 50), 302));
  };
  if (Kind == "Queue")
    for (const TQueue& q : queues_) add(q.Name, q.Library, "*OUTQ", q.Description);
  if (Kind == "Table")
    for (const auto& [name, text] : tables_) {
      // Table keys were stored as LIB/NAME in Load, so p[0] is the library and p[1] the name.
      std::vector<std::string> p = Split(name, '/');
      add(p[1], p[0], "*TBL", text);
    }
  return records;
}

// Reads the table file on each call without the lock, so a table edited on disk is seen without a
// reload. The name is upper-cased before the path is built, so on a case-sensitive file system the
// file must be named in upper case.
std::optional<std::string> TSpoolStore::TableHex(std::string_view Name) const {
  std::vector<std::string> p = Split(UpperText(TrimBlanks(Name)), '/');
  if (p.size() != 2 || p[0].empty() || p[1].empty()) return std::nullopt;
  // Refusing '.', '/' and '\' in either part means the name can only form a single file name in
  // the tables folder.
  for (const std::string& part : p)
    if (part.find_first_of("./\\") != std::string::npos) return std::nullopt;
  std::vector<std::string> lines = ReadLines(folder_ / "tables" / (p[0] + "." + p[1] + ".tbl"));
  if (lines.size() < 2) return std::nullopt;
  std::string hex = Trimmed(lines[1]);
  // The second line must be exactly 512 hex digits, that is 256 bytes; anything else yields no
  // table.
  if (hex.size() != 512 || hex.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return std::nullopt;
  return hex;
}

std::optional<std::vector<std::string>> TSpoolStore::SublistEntries(std::string_view Name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string name = UpperText(TrimBlanks(Name));
  for (const TQueueSublist& s : sublists_)
    if (s.Name == name) return s.Entries;
  return std::nullopt;
}

TSpoolStore::TSecurityAnswer TSpoolStore::Security(std::string_view UserID) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string user = UpperText(TrimBlanks(UserID));
  // A denied user is refused before any record is looked at, even one with its own security
  // record.
  if (std::find(denied_.begin(), denied_.end(), user) != denied_.end()) return {"SECURITYER", ""};
  for (const std::string& rec : security_)
    if (rec[0] == 'U' && TrimBlanks(FieldAt(rec, 2, 10)) == user) return {"SECURITY", rec};
  for (const std::string& rec : security_)
    if (TrimBlanks(FieldAt(rec, 2, 10)) == "*DEFAULT") return {"SECURITY", rec};
  return {"SECURITYE1", ""};
}

const TSpoolStore::TFile* TSpoolStore::Find(std::string_view Key) const {
  std::optional<TSplfKeyParts> k = SplitSplfKey(Key);
  if (!k) return nullptr;
  // A file number of -1 selects the last matching file in files_ order, which is the sorted order
  // of the .attr names.
  long long number = DecimalField(k->FileNumber, 0);
  const TFile* found = nullptr;
  for (const TFile& f : files_) {
    const TSplfAttributes& a = f.Attr;
    if (TrimBlanks(a.Field(F::FileName)) != TrimBlanks(k->FileName) ||
        TrimBlanks(a.Field(F::JobName)) != TrimBlanks(k->JobName) ||
        TrimBlanks(a.Field(F::JobUser)) != TrimBlanks(k->JobUser) ||
        TrimBlanks(a.Field(F::JobNumber)) != TrimBlanks(k->JobNumber))
      continue;
    // -1: the last file of that name in the job.
    if (number == -1 || a.Number(F::FileNumber) == number) found = &f;
    // A specific number stops at its first match; -1 keeps scanning so later matches replace
    // earlier ones.
    if (found && number != -1) break;
  }
  return found;
}

std::filesystem::path TSpoolStore::DataPath(const TFile& File) const { return folder_ / "spool" / (File.Id + ".data"); }

bool TSpoolStore::SaveAttributes(const TFile& File) {
  // The attribute text is written through WriteFileAtomically; callers keep the old attributes in
  // memory when this fails.
  return WriteFileAtomically((folder_ / "spool" / (File.Id + ".attr")).string(), File.Attr.Text());
}

std::optional<std::string> TSpoolStore::Attributes(std::string_view Key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const TFile* f = Find(Key);
  if (!f) return std::nullopt;
  return f->Attr.Text();
}

TSpoolStore::TOperationAnswer TSpoolStore::Operate(std::string_view Word, std::string_view Key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TFile* found = Find(Key);
  if (!found) return {"", std::string(kFileNotFound)};
  // Find returns a const pointer into files_; its offset from data() gives the index of the same
  // element to modify.
  TFile& f = files_[static_cast<std::size_t>(found - files_.data())];
  std::string status = Trimmed(f.Attr.Field(F::Status));
  std::string word = Trimmed(Word);
  if (word == "SplfDlt") {
    std::error_code ec;
    fs::remove(DataPath(f), ec);
    fs::remove(folder_ / "spool" / (f.Id + ".attr"), ec);
    // The answer words are padded to ten characters, the width the replies use.
    if (ec) return {"DltError  ", ""};
    files_.erase(files_.begin() + (found - files_.data()));
    return {"SplfDltd  ", ""};
  }
  bool hold = word == "SplfHold";
  // Holding a held file or releasing a file that is not held is refused without touching the file.
  if (hold && status == "*HELD") return {"HoldError ", ""};
  if (!hold && status != "*HELD") return {"RlsError  ", ""};
  TSplfAttributes before = f.Attr;
  f.Attr.SetField(F::Status, hold ? "*HELD" : "*READY");
  // On a failed write the old attributes are put back, so memory keeps matching the file on disk.
  if (!SaveAttributes(f)) {
    f.Attr = before;
    return {"RtvError  ", ""};
  }
  return {hold ? "SplfHeld  " : "SplfRlsd  ", ""};
}

bool TSpoolStore::Change(std::string_view Parameters, std::string* Why) {
  auto fail = [&](std::string Text) {
    if (Why) *Why = std::move(Text);
    return false;
  };
  std::optional<std::vector<std::pair<std::string, std::string>>> items = ParseChangeParameters(Parameters);
  if (!items) return fail("the parameters are not KEYWORD(value) items");
  std::map<std::string, std::string> given;
  // Duplicate keywords keep their last value for naming the file, while the loop below still
  // applies each item in order.
  for (const auto& [k, v] : *items) given[k] = v;
  std::vector<std::string> job = Split(given["JOB"], '/');
  // JOB must have three '/'-separated parts; FILE and SPLNBR must be non-empty.
  if (given["FILE"].empty() || job.size() != 3 || given["SPLNBR"].empty())
    return fail("FILE, JOB and SPLNBR name the file");

  // Parsing and checking need no shared state, so the lock is taken only from here on.
  std::lock_guard<std::mutex> lock(mutex_);
  const TFile* found = Find(MakeSplfKey(given["FILE"], given["SPLNBR"], job[2], job[1], job[0]));
  if (!found) return fail("no such spooled file");
  TFile& file = files_[static_cast<std::size_t>(found - files_.data())];
  // All changes go to this copy; any refused value returns before the file's attributes are
  // replaced.
  TSplfAttributes a = file.Attr;
  auto number = [&](F Field, std::string_view Text, long long Low, long long High) {
    std::optional<long long> v = CountField(Text, -1);
    if (!v || *v < Low || *v > High) return false;
    // The number is written in the width the attribute layout gives that field.
    a.SetField(Field, NumberField(*v, SplfAttrPlace(Field).Width));
    return true;
  };
  // Named special values map to negative codes written eight wide. Example: RESTART(*NEXT) stores
  // -3, while RESTART(12) goes through number with range 1 to High.
  auto special = [&](F Field, std::string_view Text,
                     std::initializer_list<std::pair<std::string_view, long long>> Names, long long High) {
    for (const auto& [name, v] : Names)
      if (Text == name) {
        a.SetField(Field, NumberField(v, 8));
        return true;
      }
    return number(Field, Text, 1, High);
  };
  // Takes "*NONE", or three words: overlay name, offset down and offset across. Example "LIB/OVL
  // 1.5 0" sets library LIB, overlay OVL, down 150000 and across 0; "*SAME" keeps the overlay and
  // changes only the offsets.
  auto overlay = [&](std::string_view Text, F Overlay, F Library, F Down, F Across, std::string_view Same) {
    std::vector<std::string> p = Split(Text, ' ');
    if (p.size() == 1 && p[0] == "*NONE") {
      a.SetField(Overlay, "*NONE");
      a.SetField(Library, "");
      return true;
    }
    if (p.size() != 3) return false;
    // The command takes offsets written with "." only.
    if (p[1].find(',') != std::string::npos || p[2].find(',') != std::string::npos) return false;
    std::optional<long long> down = OffsetValue(p[1]), across = OffsetValue(p[2]);
    if (!down || !across) return false;
    if (p[0] != "*SAME") {
      std::vector<std::string> name = Split(p[0], '/');
      if (name.size() == 2) {
        a.SetField(Library, name[0]);
        a.SetField(Overlay, name[1]);
      } else if (p[0] == Same) {
        a.SetField(Overlay, Same);
      } else {
        return false;
      }
    }
    a.SetField(Down, NumberField(*down, 15));
    a.SetField(Across, NumberField(*across, 15));
    return true;
  };
  for (const auto& [keyword, rawValue] : *items) {
    std::string value = Trimmed(rawValue);
    bool ok = true;
    // These keywords are accepted but leave the attributes as they are.
    if (keyword == "FILE" || keyword == "JOB" || keyword == "SPLNBR" || keyword == "DEV" || keyword == "PRTSEQ") {
      // Name the file, or change nothing this host keeps.
    } else if (keyword == "FORMTYPE") {
      a.SetField(F::FormType, value);
    } else if (keyword == "COPIES") {
      // Both the total copies and the copies left are set to the same value.
      ok = number(F::TotalCopies, value, 1, 255) && number(F::CopiesLeft, value, 1, 255);
    } else if (keyword == "RESTART") {
      ok = special(F::RestartPrinting, value, {{"*STRPAGE", -1}, {"*ENDPAGE", -2}, {"*NEXT", -3}}, 99999999);
    } else if (keyword == "OUTQ") {
      std::vector<std::string> q = Split(value, '/');
      // "*DEV" leaves the queue unchanged; any other value must name a loaded queue as
      // LIBRARY/NAME.
      if (value == "*DEV") {
      } else if (q.size() == 2 && std::any_of(queues_.begin(), queues_.end(),
                                              [&](const TQueue& t) { return t.Library == q[0] && t.Name == q[1]; })) {
        a.SetField(F::OutputQueueLibrary, q[0]);
        a.SetField(F::OutputQueue, q[1]);
      } else {
        ok = false;
      }
    } else if (keyword == "FILESEP") {
      ok = number(F::Separators, value, 0, 9);
    } else if (keyword == "PAGERANGE") {
      std::vector<std::string> p = Split(value, ' ');
      // Exactly two words: the start may be *ENDPAGE (-1) and the end *END (0).
      ok = p.size() == 2 && special(F::StartingPage, p[0], {{"*ENDPAGE", -1}}, 99999999) &&
           special(F::EndingPage, p[1], {{"*END", 0}}, 99999999);
    } else if (keyword == "SCHEDULE") {
      a.SetField(F::FileAvailable, value);
    } else if (keyword == "SAVE") {
      a.SetField(F::SaveFile, value);
    } else if (keyword == "OUTPTY") {
      std::optional<long long> v = CountField(value, -1);
      ok = value == "*JOB" || (v && *v >= 1 && *v <= 9);
      // "*JOB" is stored as priority 5.
      if (ok) a.SetField(F::OutputPriority, value == "*JOB" ? "5" : std::to_string(*v));
    } else if (keyword == "USRDTA") {
      // Quoted, a doubled quote inside standing for one; a lone quote
      // inside is refused as the host's command syntax would.
      ok = rawValue.size() >= 2 && rawValue.front() == '\'' && rawValue.back() == '\'';
      std::string data;
      for (std::size_t k = 1; ok && k + 1 < rawValue.size(); ++k) {
        // Example: 'It''s' yields It's. A quote that is the last character inside, or that is not
        // followed by a second one, refuses the value.
        if (rawValue[k] == '\'' && (k + 2 >= rawValue.size() || rawValue[++k] != '\'')) ok = false;
        data += rawValue[k];
      }
      // The unquoted text may hold at most ten characters.
      ok = ok && data.size() <= 10;
      if (ok) a.SetField(F::UserData, data);
    } else if (keyword == "ALIGN") {
      a.SetField(F::AlignPage, value);
    } else if (keyword == "PRTQLTY") {
      a.SetField(F::PrintQuality, value);
    } else if (keyword == "FORMFEED") {
      a.SetField(F::FormFeed, value);
    } else if (keyword == "DRAWER") {
      ok = special(F::SourceDrawer, value, {{"*E1", -1}, {"*FORMDF", -2}}, 255);
    } else if (keyword == "FIDELITY") {
      a.SetField(F::PrintFidelity, value);
    } else if (keyword == "DUPLEX") {
      a.SetField(F::Duplex, value);
    } else if (keyword == "MULTIUP") {
      ok = number(F::PagesPerSide, value, 1, 4);
    } else if (keyword == "FORMDF") {
      std::vector<std::string> p = Split(value, '/');
      if (value == "*NONE") {
        a.SetField(F::FormDefinition, "");
        a.SetField(F::FormDefinitionLibrary, "");
      } else if (value == "*DEVD" || value == "*INLINE" || value == "*INLINED") {
        // Special values stand alone, never with a library.
        a.SetField(F::FormDefinition, value);
        a.SetField(F::FormDefinitionLibrary, "");
      } else if (p.size() == 2 && p[1][0] != '*') {
        a.SetField(F::FormDefinitionLibrary, p[0]);
        a.SetField(F::FormDefinition, p[1]);
      } else {
        ok = false;
      }
    } else if (keyword == "FRONTOVL") {
      ok = overlay(value, F::FrontOverlay, F::FrontOverlayLibrary, F::FrontOffsetDown, F::FrontOffsetAcross, "");
    } else if (keyword == "BACKOVL") {
      ok = overlay(value, F::BackOverlay, F::BackOverlayLibrary, F::BackOffsetDown, F::BackOffsetAcross, "*FRONTOVL");
    } else {
      // An unknown keyword refuses the whole command, and nothing is changed.
      return fail("unknown keyword " + keyword);
    }
    if (!ok) return fail("value not valid for " + keyword + ": " + rawValue);
  }
  TSplfAttributes before = file.Attr;
  file.Attr = a;
  // The file gets the new attributes only while they are written; on failure the old ones come
  // back.
  if (!SaveAttributes(file)) {
    file.Attr = before;
    return fail("the attribute record could not be written");
  }
  return true;
}

TSpoolStore::TDownloadPlan TSpoolStore::PlanDownload(std::string_view Word, std::string_view Key,
                                                     std::string_view Mode) const {
  TDownloadPlan d;
  d.Key = std::string(Key);
  std::lock_guard<std::mutex> lock(mutex_);
  const TFile* f = Find(Key);
  if (!f) {
    // A missing file is answered with its own error code and message id; the plan then holds no
    // source or sizes.
    d.ErrorCode = "SplListErr";
    d.ErrorId = kFileNotFound;
    return d;
  }
  // Only *AFPDS data is sent as an image; everything else is text sent with part headers.
  d.Image = TrimBlanks(f->Attr.Field(F::DataStreamType)) == "*AFPDS";
  d.LinesPerPage = f->Attr.Number(F::PageLength, 66);
  d.PageWidth = f->Attr.Number(F::PageWidth, 132);
  d.Source = DataPath(*f);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(d.Source, ec);
  // The request word has to fit the data type: SplfADown for image data, any other word for text.
  // A mismatch or an unreadable data file is reported as not convertible.
  if (ec || !fs::is_regular_file(d.Source, ec) || d.Image != (TrimBlanks(Word) == "SplfADown")) {
    d.ErrorCode = "SPLFERR";
    d.ErrorId = kCannotConvert;
    return d;
  }
  d.Size = size;
  // Text in mode "16" is limited to its first ten pages. FirstPages returns a prefix of the data,
  // so reducing Size is enough for ReadPart to send only those pages.
  if (!d.Image && Mode == "16") {
    bool read = false;
    d.Size = FirstPages(ReadAll(d.Source, &read), 10).size();
    if (!read) {
      d.ErrorCode = "SPLFERR";
      d.ErrorId = kCannotConvert;
      return d;
    }
  }
  // Reads settings_ directly because the lock is already held; Setting would lock the mutex a
  // second time.
  auto setting = [&](std::string_view key, long long fallback) {
    auto it = settings_.find(key);
    return DecimalField(it == settings_.end() ? "" : it->second, fallback);
  };
  // At least 1, so PartCount never divides by zero.
  d.PartSize = static_cast<std::size_t>(std::max(1LL, setting("PartSize", 65536)));
  // Clamped to the 96 to 255 range that PartHeader needs.
  d.HeaderLength = static_cast<std::size_t>(std::clamp(setting("PartHeaderLength", 128), 96LL, 255LL));
  return d;
}

std::size_t TSpoolStore::TDownloadPlan::PartCount() const {
  // Rounds up, with at least one part so an empty file still sends one empty part. Example: 150000
  // bytes with PartSize 65536 gives 3 parts.
  return std::max<std::size_t>(1, static_cast<std::size_t>((Size + PartSize - 1) / PartSize));
}

std::optional<std::string> TSpoolStore::ReadPart(const TDownloadPlan& Plan, std::size_t Index) {
  const std::uint64_t from = static_cast<std::uint64_t>(Index) * Plan.PartSize;
  // Example: part index 2 of 150000 bytes reads from 131072 and takes 18928 bytes; an index past
  // the end gives a count of 0.
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(Plan.PartSize, Plan.Size - std::min(from, Plan.Size)));
  std::string chunk(count, '\0');
  // The file is reopened for each part, so a data file that shrank after planning makes the read
  // fail and yields nullopt.
  std::ifstream in(Plan.Source, std::ios::binary);
  if (!in || !in.seekg(static_cast<std::streamoff>(from)) || !in.read(chunk.data(), static_cast<std::streamsize>(count)))
    return std::nullopt;
  // Text parts get a header carrying the 1-based part number; image parts are sent raw.
  return Plan.Image ? chunk : PartHeader(Plan.Key, Index + 1, Plan.HeaderLength) + chunk;
}

// Plans and reads every part at once; any part that cannot be read clears the parts gathered so
// far and reports the file as not convertible.
TSpoolStore::TDownload TSpoolStore::Download(std::string_view Word, std::string_view Key, std::string_view Mode) const {
  TDownloadPlan plan = PlanDownload(Word, Key, Mode);
  TDownload d;
  d.ErrorCode = plan.ErrorCode;
  d.ErrorId = plan.ErrorId;
  d.Image = plan.Image;
  d.LinesPerPage = plan.LinesPerPage;
  d.PageWidth = plan.PageWidth;
  if (!d.ErrorCode.empty()) return d;
  for (std::size_t i = 0; i < plan.PartCount(); ++i) {
    std::optional<std::string> part = ReadPart(plan, i);
    if (!part) {
      d.ErrorCode = "SPLFERR";
      d.ErrorId = kCannotConvert;
      d.Parts.clear();
      return d;
    }
    d.Parts.push_back(std::move(*part));
  }
  return d;
}

bool TSpoolStore::QuarnInstalled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return quarn_;
}

std::vector<std::string> TSpoolStore::QuarnSiteRecords() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  // Each site record is the id in 15 characters followed by its text in 50.
  for (const auto& [id, text] : sites_) out.push_back(PadText(id, 15) + PadText(text, 50));
  return out;
}

std::vector<std::string> TSpoolStore::QuarnDataRecords() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const std::string& name : dataNames_) out.push_back(PadText(name, 37));
  return out;
}

// Returns copies taken under the lock, covering the loaded files only and no generated records.
std::vector<TSplfAttributes> TSpoolStore::AllAttributes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TSplfAttributes> out;
  for (const TFile& f : files_) out.push_back(f.Attr);
  return out;
}

// Keeps the text in memory and appends it unchanged to submissions.txt in the quarn folder.
void TSpoolStore::RecordQuarnSubmission(const std::string& Text) {
  std::lock_guard<std::mutex> lock(mutex_);
  submissions_.push_back(Text);
  std::ofstream out(folder_ / "quarn" / "submissions.txt", std::ios::binary | std::ios::app);
  out << Text;
}

std::vector<std::string> TSpoolStore::QuarnSubmissions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return submissions_;
}

// The records were built with THostModuleRecord::Format during Load, so each call returns the same
// formatted lines until the next Load.
std::vector<std::string> TSpoolStore::ModuleRecords() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return modules_;
}

}  // namespace hostsim
