// The commands on the security records (Add, Copy, Change, Delete) and the
// sublist lists that the record editor and the sublist windows show.

#include <QApplication>
#include <QDialog>
#include <QScopeGuard>

#include <algorithm>
#include <optional>

#include "foundation/Helpers1.h"
#include "foundation/forms/StartupForm1.h"
#include "platform/CodePages.h"
#include "users/Main1.h"
#include "users/SecurityForm.h"
#include "users/spData1.h"

namespace vellusers {

namespace {

// Names and texts cross to the host in this code page: HostBytes converts typed UTF-8 into it, and
// Shown converts host bytes back for display.
constexpr int kHostCodePage = 1252;

// Each failure text goes to the status bar, and also to a message box when SessionBroken is false
// for the reply; the caller then reloads the user list, as the text says.
const char* const kRetrieveFailedText =
    "Error occured while retrieving user information.  The list will be refreshed.";
const char* const kAddFailedText = "Error occured while adding user.  The list will be refreshed.";
const char* const kUpdateFailedText = "Error occured while updating user.  The list will be refreshed.";
const char* const kDeleteFailedText = "Error occured while deleting the user.  The list will be refreshed.";

// Shown trims blanks around the host field before converting it, so a padded name shows without
// them; HostBytes converts without trimming.
std::string HostBytes(const std::string& Utf8) { return Utf8ToCodePage(Utf8, kHostCodePage); }
std::string Shown(std::string_view HostBytes) { return CodePageToUtf8(TrimBlanks(HostBytes), kHostCodePage); }

// The hourglass while a list loads.
class TWaitCursor {
 public:
  // The destructor restores the cursor, so every return path of a list loader puts it back;
  // copying is deleted so one override is never restored twice.
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace

// ---------------------------------------------------------------------------
// Records

std::string TMain::BuildAddUpdateMessage(std::string_view Word) const {
  return RequestWord(Word) + FormToRecord(spData->Data()).Format();
}

// Sends the editor's current data under Word inside one exchange scope and returns true only on an
// Ok reply; on failure the status bar always gets FailureText, but the message box is skipped when
// SessionBroken is true for the reply.
bool TMain::SendRecord(std::string_view Word, const std::string& FailureText) {
  TExchangeScope exchange(*this);
  const THostReply reply = SaveUserRecord(Channel(), Word, FormToRecord(spData->Data()));
  if (reply.Ok()) return true;
  SetStatusText(0, FailureText);
  if (!SessionBroken(reply)) Message(FailureText, mtError, mbOK);
  return false;
}

// A stopped but partial sublist load still counts as loaded, because LoadQueuesList then returns a
// count rather than -1.
bool TMain::LoadSublistsForEditor() { return LoadQueuesList(QueueListNames, QueueListDescriptions) >= 0; }

void TMain::AddBtnClick() {
  if (InExchange() || !Connected || !Administrator || !AllowAdd()) return;
  CreateForms();
  if (!LoadSublistsForEditor()) return;
  // A new record opens the editor with the same final flag that Copy passes, while Change passes
  // false.
  spData->SetData(NewRecordForm(), QueueListNames, QueueListDescriptions, true);
  if (spData->exec() != QDialog::Accepted) return;
  // The list is reloaded whether the add worked or not, so a new record appears and a failed one
  // is not assumed.
  SendRecord(kUserAddWord, kAddFailedText);
  GetListOfUsers();
}

void TMain::CopyBtnClick() { EditSelectedRecord(true); }

void TMain::ChangeBtnClick() { EditSelectedRecord(false); }

void TMain::EditSelectedRecord(bool Copy) {
  if (InExchange() || !Connected || !Administrator || !AllowRead()) return;
  // Copy creates a record and so needs the add right; Change needs the change right; both also
  // need the read right checked above.
  if (!(Copy ? AllowAdd() : AllowChange())) return;
  TUserListEntry entry;
  if (!OneUserSelected(&entry)) return;
  CreateForms();

  // 1, 2. The record.
  TUserSecurityRecord record;
  // The braces end the exchange scope before any message box or reload, since those check
  // InExchange or open exchanges of their own.
  THostReply reply;
  {
    TExchangeScope exchange(*this);
    reply = RetrieveUserRecord(Channel(), entry.Class, HostBytes(entry.Name), record);
  }
  if (!reply.Ok()) {
    SetStatusText(0, kRetrieveFailedText);
    if (SessionBroken(reply)) return;
    std::string text = kRetrieveFailedText;
    if (reply.Status == THostStatus::BadRecord)
      text = "The security record of " + entry.Name + " received from the host is incomplete.\r" + text;
    Message(text, mtError, mbOK);
    GetListOfUsers();
    return;
  }
  // 3. The sublists for the editor.
  if (!LoadSublistsForEditor()) return;
  spData->SetData(RecordToForm(record), QueueListNames, QueueListDescriptions, Copy);
  // 4, 5. A change is checked against the host's record just before it is
  // sent, so that another administrator's change is not undone unseen.
  bool gone = false;
  // Only Change is checked before sending. The hook captures entry, record and gone by reference;
  // they outlive it because the guard below clears the hook on every return. RecheckRecord may
  // overwrite record with the host's copy, so a later OK compares against that.
  if (!Copy) spData->BeforeSend = [&] { return RecheckRecord(entry, record, gone); };
  const auto unhook = qScopeGuard([this] { spData->BeforeSend = nullptr; });
  if (spData->exec() != QDialog::Accepted) {
    // A record found deleted during the check is dropped from the window by reloading the list.
    if (gone) GetListOfUsers();
    return;
  }
  const bool sent = Copy ? SendRecord(kUserAddWord, kAddFailedText) : SendRecord(kUserUpdateWord, kUpdateFailedText);
  // A successful Change leaves the list as it is; a copy adds a row and a failure may have left
  // the list stale, so both reload.
  if (Copy || !sent) GetListOfUsers();
  // 6.
  DeselectFirst();
}

// Reads the record again and returns Send, Stay (keep the editor open) or Drop (close without
// sending). Example: the host refuses the name, so Gone is set and Drop returned; an unchanged
// record returns Send.
TOkVerdict TMain::RecheckRecord(const TUserListEntry& Entry, TUserSecurityRecord& FilledFrom, bool& Gone) {
  const std::string what = "the record of " + std::string(Entry.Class == 'G' ? "group " : "user ") + Entry.Name;
  TUserSecurityRecord host;
  THostReply reply;
  {
    TExchangeScope exchange(*this);
    reply = RetrieveUserRecord(Channel(), Entry.Class, HostBytes(Entry.Name), host);
  }
  if (reply.Status == THostStatus::Refused) {
    // The host has no record of that name any more.
    Gone = true;
    Message(DeletedByAnotherText(what), mtWarning, mbOK);
    return TOkVerdict::Drop;
  }
  if (SessionBroken(reply)) return TOkVerdict::Drop;
  if (!reply.Ok()) {
    Message("The security record of " + Entry.Name +
                " could not be read again to see whether another administrator changed it. Nothing was sent.",
            mtError, mbOK);
    return TOkVerdict::Stay;
  }
  // Both sides go through RecordToForm, so only differences that the form shows count as changes.
  const std::vector<std::string> changes = RecordChanges(RecordToForm(FilledFrom), RecordToForm(host));
  if (changes.empty()) return TOkVerdict::Send;
  switch (Message(ChangedByAnotherText(what, changes), mtWarning, mbYes | mbNo | mbCancel)) {
    // Yes reloads the editor from the host's record and makes it the new base, so the next OK is
    // checked against it; No sends the local form over the host's; Cancel keeps the editor open.
    case mrYes:
      // The form as Change fills it, from the host's record.
      if (!LoadSublistsForEditor()) return TOkVerdict::Drop;
      spData->SetData(RecordToForm(host), QueueListNames, QueueListDescriptions, false);
      FilledFrom = host;
      return TOkVerdict::Stay;
    case mrNo: return TOkVerdict::Send;
    default: return TOkVerdict::Stay;
  }
}

void TMain::DeleteBtnClick() {
  if (InExchange() || !Connected || !Administrator || !AllowRead() || !AllowDelete()) return;
  TUserListEntry entry;
  // The record named *DEFAULT is never deleted from here.
  if (!OneUserSelected(&entry) || entry.Name == "*DEFAULT") return;
  const std::string question = "Are you sure you want to delete the " +
                               std::string(entry.Class == 'G' ? "group " : "user ") + entry.Name + "?";
  if (Message(question, mtConfirmation, mbYes | mbNo | mbDefaultNo) != mrYes) return;
  THostReply reply;
  {
    TExchangeScope exchange(*this);
    reply = DeleteUser(Channel(), entry.Class, HostBytes(entry.Name));
  }
  if (!reply.Ok()) {
    SetStatusText(0, kDeleteFailedText);
    if (SessionBroken(reply)) return;
    Message(kDeleteFailedText, mtError, mbOK);
  }
  // The list is reloaded after both success and a failure that left the session alive.
  GetListOfUsers();
  DeselectFirst();
}

// ---------------------------------------------------------------------------
// Sublists

int TMain::LoadQueuesList(std::vector<std::string>& Names, std::vector<std::string>& Descriptions) {
  // Returns -1 on failure, otherwise the count including the "no sublist" entry placed first.
  // Example: the host sends 3 sublists, so Names holds 4, the status bar shows "3 queue(s)" and 4
  // is returned.
  if (!Connected || !Administrator) return -1;
  TExchangeScope exchange(*this);
  TWaitCursor wait;
  Names = {std::string(kNoSublistName)};
  Descriptions = {std::string(kNoSublistDescription)};
  // The status window is closed here only when this call opened it; a caller's window stays open.
  const bool ownStatus = StatusForm == nullptr;
  ShowStatus("Retrieving list of queue sublists...");
  // Held in an optional so it can be reset before CloseStatus, while the status form it refers to
  // still exists.
  std::optional<TStatusCancel> cancel(std::in_place, *Comms, RunFlag, StatusForm);
  const THostReply reply = RetrieveSublists(Channel(), [&](const TSublistHeader& List) {
    Names.push_back(Shown(List.Name));
    Descriptions.push_back(Shown(List.Description));
    SetStatusText(0, std::to_string(Names.size() - 1) + " queue(s)");
  });
  cancel.reset();
  if (ownStatus) CloseStatus();
  if (ListStopped(reply)) {
    // The sublists read so far stay; the rest of the reply is unread.
    SetStatusText(0, ListStopText(reply, static_cast<long long>(Names.size() - 1), "queue sublists"));
    // Called for its effect on the session; the partial count is returned either way.
    SessionBroken(reply);
    return static_cast<int>(Names.size());
  }
  if (SessionBroken(reply)) {
    SetStatusText(0, "Error recieving list of queues");
    return -1;
  }
  if (!reply.Ok()) return -1;
  if (!reply.Notice.empty()) {
    SetStatusText(0, reply.Notice);
    Message("The queue sublists from the host had records that could not be read.\r" + reply.Notice, mtWarning,
            mbOK);
  }
  return static_cast<int>(Names.size());
}

// Merges the sublist's entries into Target without duplicates and returns Target's size, not the
// number read. Example: Target {A}, entries {A, B, B} gives {A, B} and returns 2.
int TMain::LoadSubsetList(const std::string& Name, std::vector<std::string>& Target) {
  if (!Connected || !Administrator) return -1;
  TExchangeScope exchange(*this);
  std::vector<std::string> entries;
  const bool ownStatus = StatusForm == nullptr;
  ShowStatus("Retrieving queue sublist " + Name + "...");
  std::optional<TStatusCancel> cancel(std::in_place, *Comms, RunFlag, StatusForm);
  const THostReply reply = RetrieveSublistEntries(Channel(), HostBytes(Name), entries);
  cancel.reset();
  if (ownStatus) CloseStatus();
  if (ListStopped(reply)) SetStatusText(0, ListStopText(reply, static_cast<long long>(entries.size()), "queue entries"));
  if (SessionBroken(reply)) {
    if (ListStopped(reply)) return -1;
    SetStatusText(0, "Error recieving list of queues");
    return -1;
  }
  if (!reply.Ok()) return -1;
  for (const std::string& entry : entries) {
    const std::string shown = Shown(entry);
    if (std::find(Target.begin(), Target.end(), shown) == Target.end()) Target.push_back(shown);
  }
  if (!reply.Notice.empty()) Message("The queue sublist from the host had entries that could not be read.\r" +
                                         reply.Notice, mtWarning, mbOK);
  return static_cast<int>(Target.size());
}

}  // namespace vellusers
