#pragma once

// A user or group security record as the "User Data" form shows it, and
// back. Window-free: the form fills its controls from a TSecurityFormData
// and reads them into one; these functions map it to and from the host's
// TUserSecurityRecord.
//
// The form's texts are UTF-8; the record holds the host's Windows-1252
// bytes. Fields the user did not touch go back as stored, apart from these
// normalisations: a class other than "U" is a group; flags other than "Y"
// are "N"; blank operation flags (which grant the right) become "Y"; the
// content flag is "0" unless it was "1"; a blank sublist is "(NONE)";
// names and default values are trimmed and upper-cased (the UserData
// default keeps its case). A start word the form does not know, and a
// sublist that is no longer on the host, are kept as they are.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/host/HostRecords.h"

namespace vellusers {

// The rows of the list of the form, in their order.
enum TListRow { lrSystem, lrQueue, lrUser, lrFormType, lrUserData, lrFileName, lrJob };
inline constexpr int kListRowCount = 7;

// "System", "Queue", "User", "FormType", "UserData", "FileName", "Job".
std::string_view ListRowName(int Row);
// The width of a row's default value: System 10, Queue 21, Job 28, the
// others 10.
std::size_t ListRowWidth(int Row);
// A typed default value as the row keeps it: trimmed, cut to the row's
// width, upper-cased except in the UserData row.
std::string RowDefaultValue(int Row, std::string_view Text);

inline constexpr std::string_view kYes = "Yes";
inline constexpr std::string_view kNo = "No";
inline constexpr std::string_view kNotApplicable = "N/A";

struct TListRowData {
  std::string Enabled;       // "Yes" or "No"; "N/A" in the System row
  std::string AllowChanges;  // "Yes" or "No"
  std::string Default;       // as shown
};

// The captions of the form's fields that are not list rows.
inline constexpr std::string_view kStartWithCaption = "Start with";
inline constexpr std::string_view kChangeAttributesCaption = "Allow change of spool file attributes";
inline constexpr std::string_view kDeleteCaption = "Allow spool file delete";
inline constexpr std::string_view kHoldCaption = "Allow spool file hold";
inline constexpr std::string_view kReleaseCaption = "Allow spool file release";
inline constexpr std::string_view kContentChangesCaption = "Allow spool file content changes";
inline constexpr std::string_view kQueueSublistCaption = "Subset list of queues";

// The items of the "Start with" box: "Queue", "User", "FormType",
// "UserData", "FileName", "Job", "(None)", "(Lcl User)".
const std::vector<std::string>& StartWithItems();

struct TSecurityFormData {
  bool Group = false;  // "Group" chosen rather than "User"
  std::string Name;
  // One of StartWithItems(), or the stored word (trimmed) when it is none
  // of them.
  std::string StartWith;
  std::array<TListRowData, kListRowCount> Rows;
  bool ChangeAttributes = false;
  bool Delete = false;
  bool Hold = false;
  bool Release = false;
  bool ContentChanges = false;
  // The sublist's name, trimmed; "(NONE)" for none.
  std::string QueueSublist;
};

TSecurityFormData RecordToForm(const TUserSecurityRecord& Record);
TUserSecurityRecord FormToRecord(const TSecurityFormData& Form);
// What Add starts from: a user; start with "Queue"; every list enabled and
// changeable without defaults; attribute and content changes, hold and
// release allowed, delete not; no sublist.
TSecurityFormData NewRecordForm();

// False when the list the user starts with has a row that is not enabled.
bool StartWithEnabled(const TSecurityFormData& Form);

// True when the text (UTF-8) can be sent to the host: every character has
// a Windows-1252 byte.
bool HostCanTake(std::string_view Text);

}  // namespace vellusers
