/*
 * Converts a user or group security record between the form's UTF-8 view and the host's code page
 * 1252 bytes. RecordToForm turns stored flags into "Yes"/"No" and known start words into the
 * form's items. FormToRecord goes the other way, trimming, cutting to field widths and
 * upper-casing. Both loop over the list rows from lrQueue on, with KindOf picking the record's
 * rights field for each row, while the System row is handled apart because it has no enabled flag.
 * NewRecordForm gives the Add defaults; StartWithEnabled and HostCanTake check a form before it is
 * saved.
 */
#include "users/SecurityForm.h"

#include <algorithm>

#include "foundation/Helpers1.h"
#include "platform/CodePages.h"
#include "users/UserRequests.h"

namespace vellusers {

namespace {

constexpr int kHostCodePage = 1252;

struct TRowInfo {
  std::string_view Name;
  std::size_t Width;
};
// Indexed by row number, so the order must follow TListRow; at() throws std::out_of_range for a
// row outside 0..6.
constexpr std::array<TRowInfo, kListRowCount> kRows = {{
    {"System", 10},
    {"Queue", 21},
    {"User", 10},
    {"FormType", 10},
    {"UserData", 10},
    {"FileName", 10},
    {"Job", 28},
}};

// The record's start words at the positions of StartWithItems().
constexpr std::array<std::string_view, 8> kStartWords = {"QUEUE",    "USER", "FORMTYPE", "USERDATA",
                                                         "FILENAME", "JOB",  "(NONE)",   "(LCL USER)"};

std::string Shown(std::string_view HostBytes) { return CodePageToUtf8(TrimBlanks(HostBytes), kHostCodePage); }

std::string HostBytes(std::string_view Utf8) { return Utf8ToCodePage(TrimBlanks(Utf8), kHostCodePage); }

// A row's value as the record holds it: trimmed host bytes cut to the
// row's width, upper-cased except for UserData.
std::string HostRowValue(int Row, std::string_view Utf8) {
  // The cut is made after conversion, so the width counts host bytes. The second trim removes
  // blanks the cut can leave: "ABCDEFGHI JK" in a width-10 row becomes "ABCDEFGHI ", then
  // "ABCDEFGHI".
  std::string value = HostBytes(Utf8).substr(0, ListRowWidth(Row));
  value = std::string(TrimBlanks(value));
  return Row == lrUserData ? value : UpperText(value);
}

// Any flag but 'Y', a blank included, shows as "No". Only the exact text "Yes" goes back as 'Y',
// so "N/A" becomes 'N'.
std::string YesNo(char Flag) { return std::string(Flag == 'Y' ? kYes : kNo); }
char Flag(std::string_view Text) { return Text == kYes ? 'Y' : 'N'; }

template <typename TRecord>
auto KindOf(TRecord& Record, int Row) -> decltype(&Record.Queue) {
  // Only the six kinds that follow lrSystem have a rights field; both loops start at lrQueue, so
  // the nullptr case is not reached there.
  switch (Row) {
    case lrQueue: return &Record.Queue;
    case lrUser: return &Record.User;
    case lrFormType: return &Record.FormType;
    case lrUserData: return &Record.UserData;
    case lrFileName: return &Record.FileName;
    case lrJob: return &Record.Job;
    default: return nullptr;
  }
}

}  // namespace

std::string_view ListRowName(int Row) { return kRows.at(static_cast<std::size_t>(Row)).Name; }

std::size_t ListRowWidth(int Row) { return kRows.at(static_cast<std::size_t>(Row)).Width; }

// Sends the text through the record's form and back, so the row shows what saving would keep.
std::string RowDefaultValue(int Row, std::string_view Text) { return Shown(HostRowValue(Row, Text)); }

const std::vector<std::string>& StartWithItems() {
  static const std::vector<std::string> items = {"Queue",    "User", "FormType", "UserData",
                                                 "FileName", "Job",  "(None)",   "(Lcl User)"};
  return items;
}

TSecurityFormData RecordToForm(const TUserSecurityRecord& Record) {
  TSecurityFormData f;
  f.Group = Record.Class != 'U';
  f.Name = Shown(Record.Name);
  const std::string_view word = TrimBlanks(Record.StartWith);
  const auto known = std::find(kStartWords.begin(), kStartWords.end(), word);
  // A word the form does not know is kept, trimmed, rather than replaced by an item.
  f.StartWith = known != kStartWords.end()
                    ? StartWithItems()[static_cast<std::size_t>(known - kStartWords.begin())]
                    : Shown(word);
  // The System row has no enabled flag of its own, so it always shows "N/A" there.
  f.Rows[lrSystem] = {std::string(kNotApplicable), YesNo(Record.SystemAllowChanges), Shown(Record.SystemDefault)};
  for (int row = lrQueue; row < kListRowCount; ++row) {
    const TListKindRights& k = *KindOf(Record, row);
    f.Rows[static_cast<std::size_t>(row)] = {YesNo(k.Enabled), YesNo(k.AllowChanges), Shown(k.Default)};
  }
  f.ChangeAttributes = TUserSecurityRecord::Granted(Record.ChangeAttributes);
  f.Delete = TUserSecurityRecord::Granted(Record.Delete);
  f.Hold = TUserSecurityRecord::Granted(Record.Hold);
  f.Release = TUserSecurityRecord::Granted(Record.Release);
  // The record stores read-only documents, so the form's content right is its negation.
  f.ContentChanges = !Record.ReadOnlyDocuments();
  f.QueueSublist = Shown(Record.QueueSublist);
  // A blank stored sublist is shown as the no-sublist name, and FormToRecord writes a blank back
  // the same way.
  if (f.QueueSublist.empty()) f.QueueSublist = std::string(kNoSublistName);
  return f;
}

TUserSecurityRecord FormToRecord(const TSecurityFormData& Form) {
  TUserSecurityRecord r;
  r.Class = Form.Group ? 'G' : 'U';
  // Name cut to kNameWidth bytes and StartWith to 10, after conversion and before upper-casing.
  r.Name = UpperText(HostBytes(Form.Name).substr(0, kNameWidth));
  r.StartWith = UpperText(HostBytes(Form.StartWith).substr(0, 10));
  r.SystemAllowChanges = Flag(Form.Rows[lrSystem].AllowChanges);
  r.SystemDefault = HostRowValue(lrSystem, Form.Rows[lrSystem].Default);
  for (int row = lrQueue; row < kListRowCount; ++row) {
    const TListRowData& shown = Form.Rows[static_cast<std::size_t>(row)];
    *KindOf(r, row) = {Flag(shown.AllowChanges), Flag(shown.Enabled), HostRowValue(row, shown.Default)};
  }
  r.ChangeAttributes = Form.ChangeAttributes ? 'Y' : 'N';
  r.Delete = Form.Delete ? 'Y' : 'N';
  r.Hold = Form.Hold ? 'Y' : 'N';
  r.Release = Form.Release ? 'Y' : 'N';
  r.QueueSublist = HostBytes(Form.QueueSublist).substr(0, kNameWidth);
  if (TrimBlanks(r.QueueSublist).empty()) r.QueueSublist = std::string(kNoSublistName);
  // Inverted on the way back: '0' allows content changes and '1' makes documents read-only.
  r.ContentChanges = Form.ContentChanges ? '0' : '1';
  return r;
}

TSecurityFormData NewRecordForm() {
  TSecurityFormData f;
  f.StartWith = "Queue";
  f.Rows[lrSystem] = {std::string(kNotApplicable), std::string(kYes), ""};
  for (int row = lrQueue; row < kListRowCount; ++row)
    f.Rows[static_cast<std::size_t>(row)] = {std::string(kYes), std::string(kYes), ""};
  f.ChangeAttributes = f.ContentChanges = f.Hold = f.Release = true;
  f.Delete = false;
  f.QueueSublist = std::string(kNoSublistName);
  return f;
}

// Looks for the row named like StartWith. "(None)" and "(Lcl User)" match no row and give true,
// and the System row is not checked. With StartWith "User" and that row's Enabled "No" the result
// is false; "N/A" counts as enabled.
bool StartWithEnabled(const TSecurityFormData& Form) {
  for (int row = lrQueue; row < kListRowCount; ++row)
    if (ListRowName(row) == Form.StartWith) return Form.Rows[static_cast<std::size_t>(row)].Enabled != kNo;
  return true;
}

// Uses the exact conversion, which has no value when some character has no byte in the host code
// page.
bool HostCanTake(std::string_view Text) { return Utf8ToCodePageExact(Text, kHostCodePage).has_value(); }

}  // namespace vellusers
