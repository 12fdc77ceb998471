#pragma once

// TQueuesListMaint ("Queues SubList Maintenance"): one queue sublist edited
// in one of three modes: ADD (a new list), COPY (a new list that starts as
// a copy of ListName) and UPDATE (ListName itself; its name cannot change).
// The host's output queues are offered on the left ("Available queues"),
// the list's entries in their order on the right ("Selected queues"). OK
// checks the name, the list's existence and that queues were chosen, then
// sends the list.

#include <QDialog>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/host/HostProtocol.h"
#include "users/EditConflicts.h"
#include "users/UserRequests.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace vellusers {

class TMain;

class TQueuesListMaint : public QDialog {
  Q_OBJECT
 public:
  TQueuesListMaint(TMain& Main, QWidget* Parent = nullptr);

  // Set by the sublist window before it shows the form.
  std::string ListName;  // the list to copy or change; empty for ADD
  std::string Mode;      // "ADD", "COPY" or "UPDATE"
  // Which button closed the form: "Close" (OK) or "Cancel".
  std::string CloseAction;

  // The host's output queues (library/queue) and their descriptions,
  // fetched once per sign-on and again after a fetch that failed.
  std::vector<std::string> QueueEntries, QueueDescriptions;
  bool QueuesFetched = false;
  // How long the fetch waits for the host's first answer.
  std::chrono::milliseconds QueuesPatience{TPollControl::kDefaultPatience};
  // A new sign-on: the queues are fetched again.
  void ForgetHostQueues();

  // FormShow, then the form modally (not when the session ended).
  int ShowModal();
  // True when the last OK reached the host and the host accepted the list.
  bool Saved() const { return saved_; }
  // True when OK found that the list (UPDATE) was deleted on the host.
  bool Gone() const { return gone_; }

  void FormShow();
  // The host's queues of Kind ("Queue") into the two lists: 0 success, 1
  // failure. Waits with the patience above and a Cancel button in the
  // status window (a cancel ends the session, whose answer is outstanding).
  int GetObjList(const std::string& Kind, std::vector<std::string>& Names, std::vector<std::string>& Descriptions);
  void IncludeBtnClick();
  void IncAllBtnClick();
  void ExcludeBtnClick();
  void ExAllBtnClick();
  void UpButtonClick();
  void DownButtonClick();
  // Each selected item of From, from the last to the first, appended to To
  // and taken from From (so several arrive in reverse order).
  void MoveSelected(QListWidget* From, QListWidget* To);
  // Focuses List and selects item Index (-1 the first, beyond the end the
  // last).
  void SetItem(QListWidget* List, int Index);
  // The row of the first selected item; -1 when none is.
  int GetFirstSelection(const QListWidget* List) const;
  // ">" and ">>" while queues are available, "<", "<<", Up and Down while
  // queues are selected.
  void SetButtons();
  void OKBtnClick();
  void CancelBtnClick();
  // On OK: a name the host can take, a new name that is not taken (ADD,
  // COPY), and at least one queue; false, after a message, otherwise.
  bool FormCloseQuery();
  // On OK in mode UPDATE, just before the list is sent: the list read
  // again. Unchanged since the form was filled: Send. Changed: the changed
  // fields named and the choice given to reload the form (Stay), to send
  // over it (Send) or to go back (Stay). Deleted: told, Drop.
  TOkVerdict RecheckList();
  // On OK: sends the list.
  void FormClose();
  void HelpBtnClick();

  // The entries of the two lists, in their order.
  std::vector<std::string> Available() const;
  std::vector<std::string> Selected() const;

  QLabel* ListNameTxt;
  QLineEdit* ListNameEdt;
  QLabel* ListDescLbl;
  QLineEdit* ListDescEdt;
  QListWidget* DstList;  // "Available queues"
  QListWidget* SrcList;  // "Selected queues"
  QToolButton* IncludeBtn;
  QToolButton* IncAllBtn;
  QToolButton* ExcludeBtn;
  QToolButton* ExAllBtn;
  QToolButton* UpButton;
  QToolButton* DownButton;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void done(int Result) override;

 private:
  // Refuses with Text and the focus on Control.
  bool Refuse(const std::string& Text, QWidget* Control);
  // The entries and the header of ListName from the host: Read, or
  // Unreadable when either could not be read whole (HeaderReply says why
  // for the header), or Ended when the session ended.
  enum class TListRead { Read, Unreadable, Ended };
  TListRead ReadList(std::vector<std::string>& Entries, THostReply& HeaderReply, bool& Exists, TSublistHeader& Header);
  // The name, description and selected queues from what ReadList read; the
  // available queues are the host's others.
  void FillList(const std::vector<std::string>& Entries, bool Exists, const TSublistHeader& Header);

  TMain& main_;
  bool saved_ = false;
  bool gone_ = false;
  bool deciding_ = false;   // RecheckList runs: a second OK waits for it
  TSublistContent filled_;  // what the form was filled from
};

}  // namespace vellusers
