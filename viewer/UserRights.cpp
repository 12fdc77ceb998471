/*
 * Turns a user's security record into viewer rights and adjusts the user's value lists to match.
 * ApplyUserRights goes through the list kinds in AllListKinds order. It records which kinds are
 * enabled and which may be changed, and it either forces each list to its default or moves the
 * default to the top. Queue descriptions stay parallel to the queue list through every edit.
 * MayListQueue and DropUnlistableQueues then apply the queue restriction that ApplyUserRights
 * sets.
 */
#include "viewer/UserRights.h"

#include <algorithm>

#include "foundation/Helpers1.h"
#include "platform/CodePages.h"

namespace {

// Job is returned after the switch, so any value outside the listed kinds also reads the Job
// rights.
const TListKindRights& KindRights(const TUserSecurityRecord& R, TListKind Kind) {
  switch (Kind) {
    case TListKind::User: return R.User;
    case TListKind::Queue: return R.Queue;
    case TListKind::FormType: return R.FormType;
    case TListKind::UserData: return R.UserData;
    case TListKind::FileName: return R.FileName;
    case TListKind::Job: break;
  }
  return R.Job;
}

}  // namespace

const std::array<TListKind, kListKindCount>& AllListKinds() {
  static const std::array<TListKind, kListKindCount> kinds{TListKind::User,     TListKind::Queue,
                                                          TListKind::FormType, TListKind::UserData,
                                                          TListKind::FileName, TListKind::Job};
  return kinds;
}

std::vector<std::string>& TValueLists::Of(TListKind Kind) {
  // Shares the const overload's switch, so the two overloads can never pick different lists.
  return const_cast<std::vector<std::string>&>(static_cast<const TValueLists*>(this)->Of(Kind));
}

const std::vector<std::string>& TValueLists::Of(TListKind Kind) const {
  switch (Kind) {
    case TListKind::User: return User;
    case TListKind::Queue: return Queue;
    case TListKind::FormType: return FormType;
    case TListKind::UserData: return UserData;
    case TListKind::FileName: return FileName;
    case TListKind::Job: break;
  }
  return Job;
}

// Blanks around the field are trimmed before it is converted from Windows-1252 to UTF-8.
std::string HostFieldText(std::string_view Field) { return CodePageToUtf8(TrimBlanks(Field), 1252); }

std::optional<std::string> InitialListOf(std::string_view StartWith) {
  static const std::pair<const char*, const char*> kinds[] = {
      {"USER", "User"},         {"QUEUE", "Queue"},       {"FORMTYPE", "FormType"}, {"USERDATA", "UserData"},
      {"FILENAME", "FileName"}, {"JOB", "Job"},           {"(NONE)", "None"},
  };
  // The match is exact and case-sensitive after trimming: " QUEUE " gives "Queue", and an unknown
  // value gives nullopt.
  const std::string_view value = TrimBlanks(StartWith);
  for (const auto& [host, stored] : kinds)
    if (value == host) return std::string(stored);
  return std::nullopt;
}

void MoveToTop(std::vector<std::string>& List, const std::string& Value, std::vector<std::string>* Parallel) {
  // Only the first match is removed, so any later duplicates stay in the list.
  const auto at = std::find(List.begin(), List.end(), Value);
  std::string extra;
  if (at != List.end()) {
    const auto index = at - List.begin();
    List.erase(at);
    if (Parallel && index < static_cast<std::ptrdiff_t>(Parallel->size())) {
      extra = (*Parallel)[static_cast<std::size_t>(index)];
      Parallel->erase(Parallel->begin() + index);
    }
  }
  List.insert(List.begin(), Value);
  // The parallel entry moves with its value. If the value was not found, or Parallel was shorter,
  // an empty entry goes on top. Example: {A,B,C} and {a,b,c} with C give {C,A,B} and {c,a,b}.
  if (Parallel) Parallel->insert(Parallel->begin(), extra);
}

bool NamesQueueSublist(std::string_view Sublist) {
  const std::string_view name = TrimBlanks(Sublist);
  // A blank name or "(NONE)" names no sublist.
  return !name.empty() && name != "(NONE)";
}

TRightsResult ApplyUserRights(const TUserSecurityRecord& Record, const std::string& SignedOnUser, TValueLists& Lists) {
  TRightsResult out;
  TViewerRights& rights = out.Rights;
  out.InitialList = InitialListOf(Record.StartWith);
  rights.MaySwitchSystems = std::string(1, Record.SystemAllowChanges);

  for (TListKind kind : AllListKinds())
    if (KindRights(Record, kind).Enabled == 'Y') rights.Kinds.emplace_back(ListKindName(kind));

  for (TListKind kind : AllListKinds()) {
    const TListKindRights& k = KindRights(Record, kind);
    rights.AllowChanges[static_cast<std::size_t>(kind)] = std::string(1, k.AllowChanges);
    std::vector<std::string>& values = Lists.Of(kind);
    std::vector<std::string>* parallel = kind == TListKind::Queue ? &Lists.QueueDescriptions : nullptr;
    std::string value = HostFieldText(k.Default);
    // When a kind cannot be changed, its list shrinks to the default alone, and an empty User
    // default becomes the signed-on user. When it can be changed, an empty default leaves the list
    // as it is.
    if (k.AllowChanges != 'Y') {
      if (kind == TListKind::User && value.empty()) value = SignedOnUser;
      values.assign(1, value);
      if (parallel) parallel->assign(1, "");
    } else if (!value.empty()) {
      MoveToTop(values, value, parallel);
    }
  }

  rights.ChangeRight = TUserSecurityRecord::Granted(Record.ChangeAttributes);
  rights.DeleteRight = TUserSecurityRecord::Granted(Record.Delete);
  rights.HoldRight = TUserSecurityRecord::Granted(Record.Hold);
  rights.ReleaseRight = TUserSecurityRecord::Granted(Record.Release);
  out.QueueSublist = Record.QueueSublist;
  // An engaged Queues list means restricted. It holds only the non-blank default, and an empty
  // list lets no queue through MayListQueue.
  if (Record.Queue.AllowChanges != 'Y' || NamesQueueSublist(Record.QueueSublist)) {
    rights.Queues.emplace();
    if (const std::string queue = HostFieldText(Record.Queue.Default); !queue.empty())
      rights.Queues->push_back(queue);
  }
  rights.ReadOnlyDocuments = Record.ReadOnlyDocuments();
  return out;
}

bool MayListQueue(const TViewerRights& Rights, const std::string& Queue) {
  // An empty queue name is never listable. With no restriction, every other name is.
  if (Queue.empty()) return false;
  return !Rights.Queues || std::find(Rights.Queues->begin(), Rights.Queues->end(), Queue) != Rights.Queues->end();
}

void DropUnlistableQueues(const TViewerRights& Rights, TValueLists& Lists) {
  // Goes backwards so that erasing an entry does not shift entries not yet visited. A description
  // is erased only where one exists at that index.
  for (std::size_t i = Lists.Queue.size(); i-- > 0;) {
    if (MayListQueue(Rights, Lists.Queue[i])) continue;
    Lists.Queue.erase(Lists.Queue.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < Lists.QueueDescriptions.size())
      Lists.QueueDescriptions.erase(Lists.QueueDescriptions.begin() + static_cast<std::ptrdiff_t>(i));
  }
}
