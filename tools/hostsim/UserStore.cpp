// TSpoolStore's side for the administration program: the administrators,
// the user and group security records and the queue sublists, changed in
// memory and written back to security.txt and sublists.txt whole.

#include <algorithm>

#include "foundation/host/HostProtocol.h"
#include "platform/AtomicFile.h"
#include "tools/hostsim/SpoolStore.h"

namespace hostsim {

namespace {

using TChange = TSpoolStore::TChange;

std::string Trimmed(std::string_view Text) { return std::string(TrimBlanks(Text)); }

// A security record's name: FieldAt from position 2, ten characters, blanks trimmed; position 1
// holds the class.
std::string NameOf(std::string_view Record) { return Trimmed(FieldAt(Record, 2, 10)); }

bool HasControl(std::string_view Text) {
  // True for any byte below 0x20 and for DEL; bytes of 0x80 and above pass.
  return std::any_of(Text.begin(), Text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// LIBRARY/QUEUE with two object names.
bool QueueEntry(std::string_view Entry) {
  // The split is at the first slash: "QGPL/PRT01" passes, while "QGPL/" and "A/B/C" fail, since an
  // empty text or a slash is no object name.
  const std::size_t slash = Entry.find('/');
  return slash != std::string_view::npos && TSpoolStore::ObjectName(Entry.substr(0, slash)) &&
         TSpoolStore::ObjectName(Entry.substr(slash + 1));
}

}  // namespace

bool TSpoolStore::ObjectName(std::string_view Name) {
  // Only upper case passes, so callers upper-case first; "*DEFAULT" counts as a name.
  if (Name.empty() || Name.size() > 10) return false;
  return std::all_of(Name.begin(), Name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::string_view("$#@_.*").find(c) != std::string_view::npos;
  });
}

std::string TSpoolStore::RecordProblem(std::string_view Record) {
  // The length test comes first so that every index below, up to 148, is in range.
  if (Record.size() != TUserSecurityRecord::kLength) return "the record is not 148 characters long";
  if (HasControl(Record)) return "the record holds control characters";
  if (Record[0] != 'U' && Record[0] != 'G') return "the class is neither U nor G";
  if (!ObjectName(NameOf(Record))) return "the name is not a name";
  // Positions are counted from 1, hence at - 1.
  for (std::size_t at : {22, 33, 34, 56, 57, 68, 69, 80, 81, 92, 93, 104, 105})
    if (Record[at - 1] != 'Y' && Record[at - 1] != 'N') return "flag " + std::to_string(at) + " is neither Y nor N";
  // The four rights at 134-137 may also be blank.
  for (std::size_t at = 134; at <= 137; ++at)
    if (std::string_view("YN ").find(Record[at - 1]) == std::string_view::npos)
      return "right " + std::to_string(at) + " is neither Y, N nor blank";
  if (std::string_view("01 ").find(Record[147]) == std::string_view::npos) return "flag 148 is neither 0, 1 nor blank";
  return {};
}

std::optional<std::string> TSpoolStore::AdminRights(std::string_view UserID) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The caller's ID is trimmed and upper-cased, while the stored names are compared as they are.
  // Short flags are blank-padded, so "YY" gives "YY  " and the last two rights count as not
  // granted.
  const std::string user = UpperText(TrimBlanks(UserID));
  for (const auto& [name, flags] : admins_)
    if (name == user) return PadText(flags, 4);
  return std::nullopt;
}

std::vector<std::string> TSpoolStore::SecurityRecords() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return security_;
}

std::optional<std::string> TSpoolStore::SecurityRecord(char Class, std::string_view Name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Class and trimmed name must both match; the name is not upper-cased here.
  for (const std::string& rec : security_)
    if (rec[0] == Class && NameOf(rec) == TrimBlanks(Name)) return rec;
  return std::nullopt;
}

bool TSpoolStore::WriteSecurity() const {
  // Called with mutex_ held; one record per line, and the whole file is rewritten on every change.
  std::string text;
  for (const std::string& rec : security_) text += rec + "\n";
  return WriteFileAtomically((folder_ / "security.txt").string(), text);
}

bool TSpoolStore::WriteSublists() const {
  std::string text;
  for (const TQueueSublist& s : sublists_) {
    // A line starting with "#" is a comment: a name that starts with "#"
    // goes after a blank, which reading trims.
    text += (s.Name.rfind('#', 0) == 0 ? " " : "") + s.Name + "|" + s.Description + "|";
    // Entries are blank-separated after the last "|", for example "PRTQ|Printers|QGPL/PRT01
    // QGPL/PRT02".
    for (std::size_t i = 0; i < s.Entries.size(); ++i) text += (i ? " " : "") + s.Entries[i];
    text += "\n";
  }
  return WriteFileAtomically((folder_ / "sublists.txt").string(), text);
}

TChange TSpoolStore::AddSecurityRecord(std::string_view Record) {
  // Validation needs no shared state, so it runs before the lock is taken.
  if (!RecordProblem(Record).empty()) return TChange::Malformed;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string name = NameOf(Record);
  for (const std::string& rec : security_)
    if (NameOf(rec) == name) return TChange::Exists;
  security_.emplace_back(Record);
  if (WriteSecurity()) return TChange::Done;
  // A failed write takes the record back out, so memory keeps matching the file.
  security_.pop_back();
  return TChange::NotSaved;
}

TChange TSpoolStore::UpdateSecurityRecord(std::string_view Record) {
  if (!RecordProblem(Record).empty()) return TChange::Malformed;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string name = NameOf(Record);
  for (std::string& rec : security_) {
    // Class and name must both match; a group that has the user's name is left alone.
    if (rec[0] != Record[0] || NameOf(rec) != name) continue;
    const std::string before = rec;
    rec = std::string(Record);
    if (WriteSecurity()) return TChange::Done;
    // The old record is restored so memory keeps matching the file.
    rec = before;
    return TChange::NotSaved;
  }
  return TChange::Missing;
}

TChange TSpoolStore::DeleteSecurityRecord(char Class, std::string_view Name) {
  const std::string name = Trimmed(Name);
  // Checked before the lock and for either class.
  if (name == "*DEFAULT") return TChange::Protected;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = security_.begin(); it != security_.end(); ++it) {
    if ((*it)[0] != Class || NameOf(*it) != name) continue;
    const std::string before = *it;
    // erase returns the position of the removed record, so the insert below puts it back where it
    // was.
    const auto at = security_.erase(it);
    if (WriteSecurity()) return TChange::Done;
    security_.insert(at, before);
    return TChange::NotSaved;
  }
  return TChange::Missing;
}

std::vector<TSpoolStore::TQueueSublist> TSpoolStore::Sublists() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sublists_;
}

std::optional<TSpoolStore::TQueueSublist> TSpoolStore::Sublist(std::string_view Name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const TQueueSublist& s : sublists_)
    if (s.Name == TrimBlanks(Name)) return s;
  return std::nullopt;
}

TChange TSpoolStore::SaveSublist(bool Add, const TQueueSublist& List) {
  // Control characters are refused in the description, so a newline cannot split a line of
  // sublists.txt.
  if (!ObjectName(List.Name) || HasControl(List.Description)) return TChange::Malformed;
  if (!std::all_of(List.Entries.begin(), List.Entries.end(), QueueEntry)) return TChange::Malformed;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(sublists_.begin(), sublists_.end(), [&](const TQueueSublist& s) { return s.Name == List.Name; });
  // Add with a found name gives Exists; an update with no name found gives Missing.
  if (Add != (it == sublists_.end())) return Add ? TChange::Exists : TChange::Missing;
  // The whole list is copied so that either change can be undone by one assignment.
  const std::vector<TQueueSublist> before = sublists_;
  if (Add)
    sublists_.push_back(List);
  else
    *it = List;
  if (WriteSublists()) return TChange::Done;
  sublists_ = before;
  return TChange::NotSaved;
}

TChange TSpoolStore::DeleteSublist(std::string_view Name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Matched on the trimmed name as given, without a check of its form.
  auto it = std::find_if(sublists_.begin(), sublists_.end(),
                         [&](const TQueueSublist& s) { return s.Name == TrimBlanks(Name); });
  if (it == sublists_.end()) return TChange::Missing;
  const std::vector<TQueueSublist> before = sublists_;
  sublists_.erase(it);
  if (WriteSublists()) return TChange::Done;
  sublists_ = before;
  return TChange::NotSaved;
}

}  // namespace hostsim
