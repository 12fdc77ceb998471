#pragma once

// TMain: the main window of the user security administration. It holds the
// one conversation with the host's administration server program: the
// sign-on, the administrator's rights that the host sends after it, the
// list of users and groups, and the commands Add, Copy, Change and Delete of
// their security records and the queue sublist window.
//
// Every command that talks to the host runs as one exchange: the actions
// are off while it runs (the window keeps repainting, since the
// conversation lets events run while it waits), no second exchange starts,
// the window does not close, and the actions come back by the rights and
// the selection when it ends. Nothing the administrator's rights forbid is
// sent.
//
// Units of the program:
//   Main1              this window, the session and the user list
//   Main1Records.cpp   Add, Copy, Change and Delete of records, the sublist
//                      lists
//   Main1About.cpp     the About box and its way to the session
//   spData1            the record editor TspData
//   spChangeDta1       the row editor TSpChangeDta
//   QueuesHList1       the sublist window TQueuesHList
//   QueuesListMaint1   the sublist editor TQueuesListMaint

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "foundation/forms/FormOwner.h"
#include "foundation/Prompts.h"
#include "foundation/forms/qvStorage.h"
#include "platform/Registry.h"
#include "users/EditConflicts.h"
#include "users/UserRequests.h"

class QAction;
class QItemSelection;
class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QToolBar;
class QTreeView;
class TAboutBox;
class TAboutOwner;
class TConfiguration;
class TExcfgSysDesc;
class THostChannel;
class TOrvadene;
class TPrompts;
class TStartupForm;
class TSysName;

namespace vellusers {

class TQueuesHList;
class TQueuesListMaint;
class TSpChangeDta;
class TspData;

// The program's title (single-instance guard and application name).
inline constexpr const char* kProgramTitle = "Vellicor IV User Security";
// The administration's server program on the host.
inline constexpr const char* kServerProgram = "VL_VELLUSR";

class TMain : public QMainWindow, public TFormOwner {
  Q_OBJECT

 public:
  // FormCreate. Prompts shows the messages (message boxes when null).
  explicit TMain(TPrompts* Prompts = nullptr, QWidget* Parent = nullptr);
  ~TMain() override;

  // The dialogs of the program, created once after the main window.
  void CreateForms();

  // ---------------------------------------------------------------- frame
  void FormShow();
  void FormClose();
  void ChangeSysMnuClick();
  void CommunicationsMnuClick();
  void QListBtnClick();
  void HelpTopics1Click();
  // The About box; it asks the host for its modules when signed on.
  void About1Click();
  void Exit1Click();
  static std::string GetPersonalPath();

  // Status bar panels 0 to 2.
  void SetStatusText(int Panel, const std::string& Text);
  std::string StatusText(int Panel) const;
  // "Connected to: " + host, or "Not connected to server".
  std::string StatusHint() const;
  // The connection picture of panel 1 and the bar's hint.
  void StatusBarDrawPanel();

  // Actions off: Connect, Refresh, Add, Copy, Change, Delete, Queue
  // sublists, Configuration.
  void SetAllButtonsOff();
  // Every action by the connection, the rights and the selection.
  void SetButtons();

  // ---------------------------------------------------------------- session
  // Signs on. 0 signed on (also when the host refused the rights), 999 the
  // logon dialog was cancelled, otherwise the sign-on's result.
  int ConnecttoSys();
  void DisconnectFromSys();
  // The session is out of step or gone: not connected, nothing sent.
  void ErrorAndDisconnect();
  std::vector<std::string> LoadSystemStrings() override;
  void ShowCommunicationsSettings() override;
  void ClearRunFlag() override { RunFlag = false; }

  // ---------------------------------------------------------------- users
  void GetListOfUsers();
  void RefreshListBtnClick() { GetListOfUsers(); }
  void AddBtnClick();
  void CopyBtnClick();
  void ChangeBtnClick();
  void DeleteBtnClick();
  // The request Word (USERADD or USERUPDATE) with the record built from
  // the record editor.
  std::string BuildAddUpdateMessage(std::string_view Word) const;
  // A change of the focused row, or of the selection (an empty one turns
  // Copy, Change and Delete off at once): UMAfterChangeNode is posted.
  void UserTreeChangeNode();
  void UserTreeSelectedCountChange();
  // Enables by the selection once it has settled.
  void UMAfterChangeNode();
  void UserTreeDblClick(const QModelIndex& Index);
  // The rows selected, as class and name, in the order shown.
  std::vector<TUserListEntry> SelectedUsers() const;
  int UserCount() const;
  // Selects the row of a name (trimmed); false when there is none.
  bool SelectUser(const std::string& Name);

  // ---------------------------------------------------------------- sublists
  // The sublists into the two lists, "(NONE)" first: the count with it; -1
  // when the list could not be read.
  int LoadQueuesList(std::vector<std::string>& Names, std::vector<std::string>& Descriptions);
  // The entries of a sublist added to Target (each once): the count of
  // Target; -1 when they could not be read.
  int LoadSubsetList(const std::string& Name, std::vector<std::string>& Target);

  // ---------------------------------------------------------------- exchanges
  // True while an exchange with the host runs.
  bool InExchange() const { return exchanges_ > 0; }
  // A channel over the conversation.
  THostChannel& Channel();
  // Ends the session when a reply left it out of step; returns whether it
  // did.
  bool SessionBroken(const THostReply& Reply);
  // Shows a message box; returns the button pressed.
  int Message(const std::string& Text, int DlgType, unsigned Buttons);
  // The status window with Text (made when missing), events run.
  void ShowStatus(const std::string& Text);
  void CloseStatus();
  void PumpEvents();

  // One exchange: the actions go off when the first of nested scopes opens
  // and come back by the rights and the selection when the last closes.
  class TExchangeScope {
   public:
    explicit TExchangeScope(TMain& Main);
    ~TExchangeScope();
    TExchangeScope(const TExchangeScope&) = delete;
    TExchangeScope& operator=(const TExchangeScope&) = delete;

   private:
    TMain& main_;
  };

  // ---------------------------------------------------------------- fields
  std::unique_ptr<TRegistry> Registry;
  std::string BaseFolder;
  std::string ClientVersion;
  std::unique_ptr<TOrvadene> Comms;
  bool Connected = false;
  // The rights of the signed-on administrator; all refused until the host
  // answers "Allow" after a sign-on.
  TAdminRights Rights;
  bool Administrator = false;  // the host answered "Allow"
  bool AllowAdd() const { return Rights.Add; }
  bool AllowChange() const { return Rights.Change; }
  bool AllowRead() const { return Rights.Read; }
  bool AllowDelete() const { return Rights.Delete; }
  std::vector<std::string> QueueListNames, QueueListDescriptions;
  std::vector<std::string> SystemAddresses, SystemPorts;
  bool RunFlag = false;
  TqvStorage HelpPointers;

  // ---------------------------------------------------------------- forms
  TspData* spData = nullptr;
  TSpChangeDta* SpChangeDta = nullptr;
  TQueuesHList* QueuesHList = nullptr;
  TQueuesListMaint* QueuesListMaint = nullptr;
  TSysName* SysName = nullptr;
  TConfiguration* Configuration = nullptr;
  TExcfgSysDesc* ExcfgSysDesc = nullptr;
  TStartupForm* StatusForm = nullptr;  // while the status window is shown
  TAboutBox* AboutBox = nullptr;

  // ---------------------------------------------------------------- controls
  QTreeView* UserTree;
  QStandardItemModel* UserModel;
  QSortFilterProxyModel* UserSort;
  QAction *AddMnu, *CopyMnu, *ChangeMnu, *DeleteMnu, *QListMnu, *RefreshlistMnu, *ChangeSysMnu, *Exit1,
      *CommunicationsMnu, *HelpTopics1, *About1;
  QPushButton *AddBtn, *CopyBtn, *ChangeBtn, *DeleteBtn, *QListBtn, *RefreshListBtn, *ChangeSysBtn;
  QToolBar* ToolBar1;  // kept hidden, as the buttons are on the form
  QMenu *FileMenu, *UsersMenu, *OptionsMenu, *HelpMenu;
  QLabel* StatusPanels[3];

 signals:
  // The status window shows a new text.
  void StatusTextShown(const QString& Text);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildForm();
  void BuildStatusBar();
  QAction* MakeAction(const char* Name, const char* Text);
  // What a sign-on replaces: the rights, the rows, the sublists and the
  // host's queues.
  void ClearSession();
  void ReadRights();
  void ClearUsers();
  bool OneUserSelected(TUserListEntry* Entry = nullptr) const;
  void DeselectFirst();
  // Change and Copy: the record of the selected row edited and sent.
  void EditSelectedRecord(bool Copy);
  // Change's OK: the record of Entry read again just before it is sent.
  // Unchanged since the form was filled from FilledFrom: Send. Changed:
  // the changed fields named and the choice given to reload the form
  // (FilledFrom becomes the host's record; Stay), to send over it (Send)
  // or to go back (Stay). Gone: told, Gone set, Drop.
  TOkVerdict RecheckRecord(const TUserListEntry& Entry, TUserSecurityRecord& FilledFrom, bool& Gone);
  // Sends the record of the editor with Word; the failure text when the
  // host refused it.
  bool SendRecord(std::string_view Word, const std::string& FailureText);
  // The sublists of the host for the record editor; false when the
  // session ended.
  bool LoadSublistsForEditor();

  std::unique_ptr<TPrompts> ownPrompts_;
  TPrompts* prompts_ = nullptr;
  std::unique_ptr<THostChannel> channel_;
  // The About box and its way to the session (Main1About.cpp).
  void CreateAboutBox();
  std::unique_ptr<TAboutOwner> aboutOwner_;
  int exchanges_ = 0;
  bool shown_ = false;
  bool formShown_ = false;
  bool closed_ = false;
};

}  // namespace vellusers
