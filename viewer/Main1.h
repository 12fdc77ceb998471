#pragma once

// TMain: the viewer's main window. It holds the one conversation with a
// host system (signing on, the user's rights, the archive lists, the queue
// sublist and the default translation table; signing off), the menus and
// seven toolbars, the four-panel status bar, and the window layout and
// selection histories that are kept between runs.
//
// Units of the main window:
//   Main1.cpp         the frame: creation, showing, closing, menus, toolbars,
//                     status bar, layout and histories
//   Main1Session.cpp  the host session
//   Main1Lists.cpp    the value lists behind the list-kind and value boxes
//   Main1Quarn.cpp    the archive submission after an export
//   Main1Download.cpp the download of the selected spooled files
//
// Every action that talks to the host runs as one exchange: the actions are
// off while it runs, the window keeps repainting (the conversation lets
// events run while it waits) and does not close, and no second exchange
// starts.

#include <QColor>
#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FormOwner.h"
#include "foundation/qvStorage.h"
#include "platform/Registry.h"
#include "viewer/UserRights.h"
#include "viewer/download/SplfDownload.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class TConfiguration;
class TExcfgSysDesc;
class TOrvadene;
class TPrompts;
class TQuarnDataValuesForm;
struct TQuarnChoice;
struct TQuarnDocument;
struct TQuarnRule;
class TAttributes;
class TStartupForm;
class TSysName;
class TTables;
class TTablesOwner;
class TZKvnSplf;
class TrlkMRU;

class TMain : public QMainWindow, public TFormOwner {
  Q_OBJECT

 public:
  // FormCreate. Prompts shows the messages (message boxes when null).
  explicit TMain(TPrompts* Prompts = nullptr, QWidget* Parent = nullptr);
  ~TMain() override;

  // The dialogs of the program, created once after the main window in the
  // suite's order.
  void CreateForms();

  // ---------------------------------------------------------------- frame
  void FormShow();
  bool FormCloseQuery();
  void FormClose();

  void ListSelection1Click();
  void OpenSave1Click();
  void SpoolfileOperations1Click();
  void Edit1Click();
  void Export1Click();
  void SwitchSystem1Click();
  void User1Click();
  void HelpTopics1Click();
  void Communications1Click();
  void Configuration1Click();

  // The user's personal (documents) folder with a trailing slash.
  static std::string GetPersonalPath();
  // The font names for the writers (installed families, then the three
  // standard PDF fonts).
  void ListFonts(std::vector<std::string>& List);
  // Highlights the focused edit or combo box and restores the one that lost
  // the focus.
  void ActiveControlChanged(QWidget* Previous, QWidget* Current);

  // All actions off (while an operation runs).
  void SetAllButtonsOff();
  // The actions enabled for the page (ListPage: the list page is current),
  // the connection and the user's rights.
  void SetButtons(bool ListPage);
  // The user program buttons from the settings.
  virtual void RefreshUserButtons();
  // Lists the spooled files of a kind and value; an empty value does
  // nothing.
  virtual void LoadList(const std::string& Kind, const std::string& Value);
  // Marks an action as built: SetButtons enables it from then on. Actions
  // of operations that are not built stay off.
  void MarkReady(QAction* Action);

  // Status bar panels 0 to 3.
  void SetStatusText(int Panel, const std::string& Text);
  std::string StatusText(int Panel) const;
  // The status bar's hint: "Connected to: " + host or "Not connected to
  // server".
  std::string StatusHint() const;

  // ---------------------------------------------------------------- session
  // Signs on (Result 0, also when a later set-up step failed; 999 when the
  // logon dialog was cancelled; otherwise the sign-on's result) and names
  // the list to show first.
  int ConnecttoSys(std::string& InitialKind, std::string& InitialValue);
  void ChangeSysBtnClick();
  void DisconnectFromSys();
  void ErrorAndDisconnect();
  void Exit1Click();
  void TranslationTables1Click();
  void Checkforupdate1Click();
  // TFormOwner: the system lists (SystemAddresses, SystemPorts) refilled.
  std::vector<std::string> LoadSystemStrings() override;
  void ShowCommunicationsSettings() override;
  void ClearRunFlag() override { RunFlag = false; }
  // The archive's sites and data names (0 success or no archive, 1 a list
  // failed).
  int RtvQuarnInfo();
  // The archive step of an export: each saved document submitted in turn
  // while RunFlag stays set; the first that fails stops the rest. Returns
  // how many were submitted and copied.
  int SubmitToQuarn(const std::vector<TQuarnDocument>& Documents, const TQuarnChoice& Choice);
  // One document: 0 submitted and copied, 1 failed (the user was told).
  int SubmitOneDocToQuarn(const TQuarnDocument& Document, const std::vector<std::string>& FreeWords,
                          const std::vector<TQuarnRule>& Rules, const std::string& Description, int SiteIndex);
  // The host's queues or translation tables (Kind "Queue" or "Table"):
  // 0 success, 1 failure.
  int GetObjList(const std::string& Kind, std::vector<std::string>& Names, std::vector<std::string>& Descriptions);
  // The value box refilled for the kind chosen in the kind box.
  void FuncBoxChange();

  // True while an exchange with the host runs.
  bool InExchange() const { return exchanges_ > 0; }

  // ---------------------------------------------------------------- download
  // Downloads the spooled files of Keys (SplfKeys, normally from
  // BuildRequests) on Comms with the download core and fills the lists of
  // the run, entry i of each for the i-th finished file: the file, the
  // spooled-file name, width, length and page count (decimal; "0" for an
  // image), the attribute record and the font faces. Files, SplfNames,
  // Widths, Lengths and FontFaces are cleared first; PageCounts and
  // AttrRecords are appended to. ReportFormat below 0: the DownloadSettings
  // value. Mode 0 (first pages), 1 or 2 (image). FirstPage and LastPage: 0
  // for the first and the last page. DeselectEach: the row of each finished
  // file is deselected, so that the rows of files that did not finish stay
  // selected. ShowProgress: the status window with Cancel (which clears
  // RunFlag; the run stops at its next test). A broken session ends it
  // (ErrorAndDisconnect). Files stay in TempFiles until the viewer closes.
  TDownloadRun DoMultiDownload(const std::vector<std::string>& Keys, std::vector<std::string>& Files,
                               std::vector<std::string>& SplfNames, std::vector<std::string>& Widths,
                               std::vector<std::string>& Lengths, std::vector<std::string>& PageCounts,
                               std::vector<std::string>& AttrRecords, std::vector<std::string>& FontFaces,
                               int ReportFormat, int Mode, int FirstPage, int LastPage, bool DeselectEach,
                               bool ShowProgress, TOrvadene& Comms);
  // The same run giving one record per finished file.
  TDownloadRun DoMultiDownload(const std::vector<std::string>& Keys, const TDownloadSettings& Settings,
                               bool DeselectEach, bool ShowProgress, TOrvadene& Comms);
  // Keys := the SplfKeys of the selected rows of the spooled-file list, in
  // selection order.
  void BuildRequests(std::vector<std::string>& Keys);
  // The spooled-file list's part in a multi-file run (the list fills them
  // in): the keys of the selected spooled-file rows in selection order, and
  // deselecting the row of a key.
  virtual std::vector<std::string> SelectedSplfKeys() const;
  virtual void DeselectSplfKey(const std::string& Key);

  // ---------------------------------------------------------------- fields
  std::unique_ptr<TRegistry> Registry;
  std::string BaseFolder;
  std::string ClientVersion;
  std::string PcVersion;
  std::unique_ptr<TOrvadene> Comms;
  std::vector<std::string> TempFiles;
  std::vector<std::string> TabFiles, DocNames, TabWidths, TabLengths, TabPageCounts;
  std::vector<std::string> QuarnSiteIds, QuarnSiteNames, QuarnDataNames;
  std::vector<std::string> FontNames;
  std::string CurrentListKind = "NoList";
  bool PrinterAvailable = false;
  bool BramwickConsoleInstalled = false;
  // The queue-list mode in force: the user's setting, or 3 while a queue
  // sublist of the host limits the queues (kept in memory only).
  int LoadQsListWhen = 1;
  QColor SavedControlColour;

  bool Connected = false;
  bool BramwickAvailable = false;
  bool QuarnAvailable = false;
  bool QueueListLoaded = false;
  bool TableListLoaded = false;
  bool JobValueChanged = false;
  bool RunFlag = false;
  TViewerRights Rights;
  TValueLists Values;
  std::vector<std::string> SystemAddresses, SystemPorts;
  std::vector<std::string> HostTableNames, HostTableDescriptions;

  // ---------------------------------------------------------------- forms
  TAttributes* Attributes = nullptr;
  TTables* Tables = nullptr;
  TSysName* SysName = nullptr;
  TConfiguration* Configuration = nullptr;
  TZKvnSplf* ZKvnSplf = nullptr;
  TQuarnDataValuesForm* QuarnDataValuesForm = nullptr;
  TExcfgSysDesc* ExcfgSysDesc = nullptr;
  TStartupForm* StatusForm = nullptr;  // while the status window is shown

  // ---------------------------------------------------------------- controls
  QToolBar *FunctionBar, *FileFunctionBar, *SplfFunctionBar, *ActionsBar, *SystemBar, *EditBar, *UserBar;
  QComboBox *FuncBox, *ChoiceBox;
  QAction *GoBtn, *ReloadBtn;
  QAction *ViewBtn, *FileOpenBtn, *NewFileBtn, *SaveFileBtn, *CloseFileBtn;
  QAction *HoldBtn, *ReleaseBtn, *DeleteBtn, *AttributesBtn, *ChangeBtn;
  QAction *PDFBtn, *RTFBtn, *HTMLBtn, *TIFBtn, *PrintBtn, *EmailBtn, *QuarnBtn, *BramwickBtn, *GathraBtn;
  QAction *ChangeSysBtn, *BramwickConsoleBtn;
  QAction *CutBtn, *CopyBtn, *PasteBtn, *UndoBtn, *RedoBtn, *FontBtn, *FindBtn;
  QAction* UserBtn[4];

  QMenu *FileMenu, *EditMenu, *OptionsMenu, *HelpMenu, *RecentFiles1, *ToolbarMenu;
  QAction *NewPrintArea1, *NewEmail1, *Open1, *Save1, *SaveAs1, *SaveAll1, *Close1, *CloseAll1, *RefreshList1,
      *ConnecttoSystem1, *PrinterSetup1, *Print1, *Exit1;
  QAction *Cut1, *Copy1, *Paste1, *SelectAll1, *Undo1, *Redo1;
  QAction *PDFOptions1, *RTFOptions1, *HTMLOptions1, *CustomizeUserToolbar1, *Configuration1, *Communications1,
      *TranslationTables1, *Checkforupdate1, *LaunchVellicorMonitor1;
  QAction *HelpTopics1, *About1;
  // The toolbar toggles: the Options menu's item and the toolbar menu's item
  // of each toolbar, in the order of MainToolbars().
  QAction *ListSelection1, *ListSelection2, *OpenSave1, *OpenSave2, *SpoolfileOperations1, *SpoolfileOperations2,
      *Export1, *Export2, *SwitchSystem1, *SwitchSystem2, *Edit1, *Edit2, *User1, *User2;

  QTabWidget* PageController;
  QWidget* SpoolListSheet;
  QLabel* StatusPanels[4];

  TrlkMRU* rlkMRU1;
  TqvStorage HelpPointers;

 signals:
  // The status window shows a new text.
  void StatusTextShown(const QString& Text);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  QMenu* createPopupMenu() override;

 private:
  class TConfigOwner;
  class TExchangeScope;
  class TTablesLink;

  void BuildActions();
  void BuildMenus();
  void BuildToolbars();
  void BuildStatusBar();
  QAction* MakeAction(const char* Name, const char* Text, const QKeySequence& Shortcut = {});
  QToolBar* Toolbar(int Index) const;
  QAction* ToolbarToggle(int Index, bool Second) const;
  void ToggleToolbar(int Index);
  void PlaceToolbars();
  void SaveToolbars();
  void ShowConnection();
  bool IsListPage() const;
  void Enable(QAction* Action, bool On);
  int Message(const std::string& Text, int DlgType, unsigned Buttons);
  void PumpEvents();

  // The session.
  void ShowStatus(const std::string& Text);
  void CloseStatus();
  void ClearSessionState();
  bool SignOnRights(bool& Failed);
  int OfferNewerVersion(bool LevelCheck, bool& Failed);
  void LoadQueueSublist(const std::string& Sublist, bool& Failed);
  void SelectInitialList(std::string& InitialKind, std::string& InitialValue);
  void FetchDefaultTable(bool& Failed);
  void EndLevelCheck();
  bool SessionBroken(bool Broken);
  int StoredQueueListMode();

  // The translation tables dialog's way to the session (Main1Tables.cpp).
  std::unique_ptr<TTablesOwner> MakeTablesOwner();

  std::unique_ptr<TConfigOwner> configOwner_;
  std::unique_ptr<TTablesOwner> tablesOwner_;
  std::unique_ptr<TPrompts> ownPrompts_;
  TPrompts* prompts_ = nullptr;
  std::vector<QAction*> all_;    // every action of the window
  std::vector<QAction*> ready_;  // those whose operation is built
  std::string queueSublist_;
  int exchanges_ = 0;
  bool shown_ = false;
  bool closed_ = false;
};

// One exchange with the host: the actions go off when the first of nested
// scopes opens (the caller enables them again when it is done).
class TMain::TExchangeScope {
 public:
  explicit TExchangeScope(TMain& Main) : main_(Main) {
    if (main_.exchanges_++ == 0) main_.SetAllButtonsOff();
  }
  ~TExchangeScope() { --main_.exchanges_; }
  TExchangeScope(const TExchangeScope&) = delete;
  TExchangeScope& operator=(const TExchangeScope&) = delete;

 private:
  TMain& main_;
};
