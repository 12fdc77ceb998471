#pragma once

// What the viewer lets a user do, from the user's security record that the
// host sends at sign-on: the list kinds offered, the values each kind may
// use, whether systems may be switched, the spooled-file operation rights
// and whether downloaded text is read-only. Window-free; the main window
// shows the result.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/host/HostRecords.h"
#include "foundation/host/HostRequests.h"

constexpr std::size_t kListKindCount = 6;

// The six kinds in the order of TListKind.
const std::array<TListKind, kListKindCount>& AllListKinds();

// The value lists behind the value box, one per list kind (text as shown,
// UTF-8). QueueDescriptions runs parallel to Queue.
struct TValueLists {
  std::vector<std::string> User, Queue, QueueDescriptions, FormType, UserData, FileName, Job;
  std::vector<std::string>& Of(TListKind Kind);
  const std::vector<std::string>& Of(TListKind Kind) const;
};

// The rights in force. A default-made value is what holds before any
// sign-on: no list kinds, no operations, systems may be switched.
struct TViewerRights {
  std::string MaySwitchSystems = "Y";
  std::array<std::string, kListKindCount> AllowChanges;  // per TListKind: "Y" when other values may be used
  bool ChangeRight = false;
  bool DeleteRight = false;
  bool HoldRight = false;
  bool ReleaseRight = false;
  bool ReadOnlyDocuments = false;
  std::vector<std::string> Kinds;  // the list kinds offered, each once, in kind order
  // The queues the user may list where the host limits them (the queue
  // value is fixed, or a queue sublist is named): the record's default
  // queue when not blank, and the sublist's queues once they are read.
  // Unset: any queue.
  std::optional<std::vector<std::string>> Queues;

  const std::string& AllowChangesOf(TListKind Kind) const { return AllowChanges[static_cast<std::size_t>(Kind)]; }
  bool MayChange(TListKind Kind) const { return AllowChangesOf(Kind) == "Y"; }
};

// A host text field as shown: Windows-1252 bytes as UTF-8, blanks trimmed.
std::string HostFieldText(std::string_view Field);

// The stored InitialList for a StartWith value: "USER" gives "User",
// "QUEUE" "Queue", "FORMTYPE" "FormType", "USERDATA" "UserData",
// "FILENAME" "FileName", "JOB" "Job", "(NONE)" "None"; "(LCL USER)" and any
// other value leave the user's setting (nothing).
std::optional<std::string> InitialListOf(std::string_view StartWith);

// Puts Value first in List: moved there when listed, inserted when not.
// Parallel (when given) keeps its entries at the same positions; an
// inserted value gets an empty entry there.
void MoveToTop(std::vector<std::string>& List, const std::string& Value, std::vector<std::string>* Parallel = nullptr);

struct TRightsResult {
  TViewerRights Rights;
  std::optional<std::string> InitialList;  // to be stored as the user's InitialList
  std::string QueueSublist;                // as received (blank-padded)
};

// Applies a security record. The rights are made from the record alone
// (nothing of an earlier sign-on carries over). The value lists change by
// kind: a kind whose values may not be changed keeps only its default (the
// signed-on user for a blank User default); a kind whose values may be
// changed gets its non-blank default first.
// True when a queue sublist name (QueueSublist of the record) names a
// sublist: not blank and not "(NONE)".
bool NamesQueueSublist(std::string_view Sublist);

TRightsResult ApplyUserRights(const TUserSecurityRecord& Record, const std::string& SignedOnUser, TValueLists& Lists);

// Whether the user may list Queue (never an empty name).
bool MayListQueue(const TViewerRights& Rights, const std::string& Queue);
// The queue values the user may not list (another user's history) leave
// the value list, with their descriptions.
void DropUnlistableQueues(const TViewerRights& Rights, TValueLists& Lists);
