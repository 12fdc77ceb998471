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
//   Main1Lists.cpp    the spooled-file list: the list-kind and value boxes,
//                     their value lists, the host's object and job lists,
//                     and filling the list from the host
//   Main1Buttons.cpp  the list's tree view and pop-up menu, its selection,
//                     and the enabling of every action
//   Main1Quarn.cpp    the archive submission after an export
//   Main1Download.cpp the download of the selected spooled files
//   Main1Export.cpp   the export of the selected spooled files (save,
//                     view as, quick view): its dialogs and status window
//                     around the export job (export/ExportJob.h)
//   Main1Tabs*.cpp    the document tabs: opening, closing, editing, saving
//                     and printing the texts shown in the page control
//   Main1TabExport.cpp an open document through the profile editor's
//                     convert actions and text preview, and the archive
//
// Every action that talks to the host runs as one exchange: the actions are
// off while it runs, the window keeps repainting (the conversation lets
// events run while it waits) and does not close, and no second exchange
// starts.

#include <QColor>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "controls/FileView.h"  // TPrintRange
#include "foundation/forms/FormOwner.h"
#include "foundation/host/SplfAttributes.h"
#include "foundation/Prompts.h"  // TModalResult
#include "foundation/forms/qvStorage.h"
#include "platform/Registry.h"
#include "export/ExportJob.h"
#include "viewer/UserRights.h"
#include "export/SplfDownload.h"

class QAction;
class QFont;
class QPrinter;
class TFileEditor;
class TFindDialog;
class TLinesViewer;
class QItemSelection;
class TAboutBox;
class TAboutOwner;
class QComboBox;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class QTreeView;
class TSpoolListModel;
class TConfiguration;
class TDownloadOptions;
class TModelPrompt;
class TSaveDlg;
class TExcfgSysDesc;
class TOrvadene;
class TPrompts;
class TQuarnDataValuesForm;
class TPDFProfileOptions;
class TPreview;
struct TQuarnChoice;
struct TFileStamp;
struct TTabDocument;
struct TQuarnDocument;
struct TQuarnRule;
class TKeptReport;
class TAttributes;
class TStartupForm;
class TSysName;
class TTables;
class TTablesOwner;
class TZKvnSplf;
class THostChannel;
class TPageSetup;
struct TChangeParameters;
class TrlkMRU;
class TEmailForm;
struct TDesktopMail;
struct TDesktopMailResult;
class TMailHandOvers;
struct TZipChoices;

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
  // A list or a download stopped short (cancelled, or past its bound): the
  // rest of the host's reply is unread, so the conversation ends, without
  // "EXIT"; what was read (the rows of a list) stays shown until the next
  // sign-on.
  void EndInterruptedSession();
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
  // Whether the folder of the archive's import share (the setting
  // LocalFolder) can take the copies; when not, the user is told why and
  // where to set it.
  bool QuarnShareReady();
  // One document: 0 submitted and copied, 1 failed (the user was told).
  int SubmitOneDocToQuarn(const TQuarnDocument& Document, const std::vector<std::string>& FreeWords,
                          const std::vector<TQuarnRule>& Rules, const std::string& Description, int SiteIndex);
  // "Submit to Quarn": the export as PDF through the save form with the
  // archive step chosen, its description the first selected file's name.
  void QuarnMnuClick();
  // "Submit to Quarn" on a document tab: the tab saved as PDF through its
  // save form with the archive ticked, then the saved file submitted with
  // the values of the tab's text (Main1TabExport.cpp).
  void SubmitActiveTabToQuarn();
  // The export's archive step (ExportSteps.Archive): the saved files with
  // the values of their report texts; 0 when every file was submitted.
  int ArchiveExportedFiles(TExportedFiles& Files);
  // The host's queues or translation tables (Kind "Queue" or "Table"):
  // 0 success, 1 failure.
  int GetObjList(const std::string& Kind, std::vector<std::string>& Names, std::vector<std::string>& Descriptions);
  // ---------------------------------------------------------------- the list
  // Lists the spooled files of a kind ("User" ... "Job") and value; an
  // empty value, an unknown kind or no session does nothing. The column
  // widths of a list of another kind go back to its layout first.
  void LoadList(const std::string& Kind, const std::string& Value);
  // Sends a list request (60 characters) and fills the list with its
  // answer, in the columns of the kind's layout.
  void RetrieveList(const std::string& Kind, const std::string& Request);
  // The value box refilled for the kind chosen in the kind box.
  void FuncBoxChange();
  // "Run Selection", "Refresh list": the value moves to the top of its
  // list, and the list is fetched.
  void GoBtnClick();
  // Enter in the kind or value box runs the selection (the key is
  // dropped). True when the key was taken.
  bool ChoiceBoxKeyPress(int Key);
  // Before the value box opens: the host's jobs (Job) or queues (Queue,
  // by LoadQsListWhen) are fetched when needed.
  void ChoiceBoxDropDown();
  // The value was edited.
  void ChoiceBoxChange();
  // The list's drawing held (Lock) or let go and redrawn.
  static void LockControl(QWidget* List, bool Lock);
  // Enables the actions by the selected rows (runs after the selection
  // changed, once the view has handled it).
  void UMSpoolTreeChanged();
  // Ctrl+Enter on the list views the selected files (true: the key was
  // taken).
  bool SpoolTreeKeyDown(int Key, Qt::KeyboardModifiers Modifiers);
  // Ctrl+Enter on the list, and a double click on a spooled file: view the
  // selected files.
  virtual void OpenListPopMnuClick();

  // The selection for operations on spooled files. Only spooled-file rows
  // count (a group row has no key), in the order the user selected them.
  struct TSelectedSpoolFile {
    QPersistentModelIndex Row;
    std::string Key;             // the 42-character SplfKey
    std::string DataStreamType;  // trimmed ("*SCS", "*AFPDS", ...)
  };
  std::vector<TSelectedSpoolFile> SelectedSpoolFiles() const;
  std::vector<std::string> SelectedKeys() const;
  // A finished file's row is unselected, so a failure leaves the rest
  // selected.
  void UnselectSpoolRow(const QPersistentModelIndex& Row);
  // The text of a row's status cell (column StatusColumnIndex; nothing when
  // the list shows no status); the row's colour follows it.
  void SetSpoolStatus(const QPersistentModelIndex& Row, const std::string& Status);

  // ---------------------------------------------------------------- operations
  // Hold, release, delete (buttons and the Operations menu).
  void HoldBtnClick();
  void ReleaseBtnClick();
  void DeleteBtnClick();
  // "SplfHold  ", "SplfRls   " or "SplfDlt   " for each selected file.
  void ManageSpoolFile(const std::string& RequestWord);
  // Attributes (display) and Change.
  void AttributesBtnClick();
  void Change1Click();
  void ChgSplfBtnClick();
  // Mode 0 shows each selected file's attributes, 1 changes them.
  void DisplaySplfAttributes(int Mode);
  // Fills SplfAttr from attribute data (0; 1 when it is too short).
  int ExtractAttributes(const std::string& Text);
  // The attribute screen and the change screen of SplfAttr in Attributes.
  void MoveAttributesToScreen();
  void MoveAttributesToChgScreen();
  // The change parameter text of the change screen's rows (Text empty and
  // the result's RefusedRow set when a value is refused).
  TChangeParameters MoveAttributesToMsg(std::string& Text);
  // The spooled file handled last.
  TSplfAttributes SplfAttr;

  // True while an exchange with the host runs.
  bool InExchange() const { return exchanges_ > 0; }
  // A command ended by an exception it did not catch (the application
  // dropped its event): the window is given back as the command's guards
  // give it back, and the user told.
  void RoadFailed(const std::string& What);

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
  // When a file was not retrieved, status panel 0 ends on how many of the
  // keys were ("2 of 3 spool file(s) retrieved."), not on the success text
  // of the last file; the caller tells why (TellDownloadFailures).
  TDownloadRun DoMultiDownload(const std::vector<std::string>& Keys, std::vector<std::string>& Files,
                               std::vector<std::string>& SplfNames, std::vector<std::string>& Widths,
                               std::vector<std::string>& Lengths, std::vector<std::string>& PageCounts,
                               std::vector<std::string>& AttrRecords, std::vector<std::string>& FontFaces,
                               int ReportFormat, int Mode, int FirstPage, int LastPage, bool DeselectEach,
                               bool ShowProgress, TOrvadene& Comms);
  // The same run giving one record per finished file.
  TDownloadRun DoMultiDownload(const std::vector<std::string>& Keys, const TDownloadSettings& Settings,
                               bool DeselectEach, bool ShowProgress, TOrvadene& Comms);
  // Tells the user in one message which files of the run were not
  // retrieved and why (nothing when all were).
  void TellDownloadFailures(const std::vector<std::string>& Keys, const TDownloadRun& Run);
  // Keys := the SplfKeys of the selected rows of the spooled-file list, in
  // selection order.
  void BuildRequests(std::vector<std::string>& Keys);
  // The spooled-file list's part in a multi-file run: the keys of the
  // selected spooled-file rows in selection order, and deselecting the row
  // of a key (virtual so that a test can run without a list).
  virtual std::vector<std::string> SelectedSplfKeys() const;
  virtual void DeselectSplfKey(const std::string& Key);

  // ---------------------------------------------------------------- zip and mail (Main1Mail.cpp)
  // Hands a message to the desktop's mail program; shows what went wrong.
  // Returns the mail result (0 handed over). A mail program still running
  // after MailWait gives kMailPending: the message stays pending, told in
  // the status bar's mail panel, and its end is watched without holding the
  // window (MailHandOvers); a failure then is shown as any other.
  int MailTo(const std::vector<std::string>& To, const std::vector<std::string>& Cc,
             const std::vector<std::string>& Bcc, const std::vector<std::string>& Attachments,
             const std::string& Subject, const std::string& Body);
  // How long MailTo waits for the desktop's mail program before it watches
  // it in the background.
  std::chrono::milliseconds MailWait{std::chrono::seconds(5)};
  // Whether the last mail of MailSavedFiles (or MailTo) is still with a
  // mail program whose end is not known yet.
  bool MailWaiting() const;
  // The messages handed to the desktop's mail program, pending or taken.
  TMailHandOvers& MailHandOvers() { return *mailHandOvers_; }
  // The status bar's panel that names the pending messages (hidden while
  // there are none).
  QLabel* MailPanel = nullptr;
  // Quitting with a message pending: asks whether to quit and leave the
  // attached files to the mail program (true) or to wait (false).
  bool MayQuitWithMailPending();
  // Name, or a free name beside it when a mail program may still read the
  // file of that name (a file handed to it is never written over).
  std::string NameNoMailReads(const std::string& Name) const;
  // Adds the addresses of List as recipients of one class (1 To, 2 Cc,
  // 3 Bcc); a null list adds nothing.
  static void AddMailRecipients(int Class, const std::vector<std::string>* List, TDesktopMail& Mail);
  // The zip step: zips the saved files as the save form chose, with the
  // status texts; on failure says why and returns false (the later steps
  // are then skipped; the files stay as they were).
  bool ZipSpoolFiles(std::vector<std::string>& Files, const TZipChoices& Choices);
  // The e-mail step after an export, by the mail service setting; 0, or
  // the failure already shown to the user.
  int MailSavedFiles(const std::vector<std::string>& Names);
  // Fills the zip and e-mail steps of the export (ExportSteps).
  void SetMailExportSteps();
  // E-mail of the selected spooled files: the export with its save form,
  // then the files mailed.
  void EmailBtnClick();
  // E-mail of an open document: its selection as the body, or else its
  // whole text as an attached file.
  void EmailOpenSpoolFile(const std::string& DocName, const std::string& Text, const std::string& Selection);
  // The same with the whole text written by WriteText into the file it is
  // given (a tab saves it from its store instead of holding it in memory).
  void EmailOpenSpoolFile(const std::string& DocName, const std::function<bool(const std::string&)>& WriteText,
                          const std::string& Selection);
  void NewEmail1Click();

  // ------------------------------------------------- companion programs
  // (Main1Companions.cpp)
  // The distribution command for each selected spooled file, with the
  // values of the distribution prompt.
  void BramwickBtnClick();
  void BramwickConsoleBtnClick();
  void GthBtnClick();
  // Hands a report file and a model file ("*NONE": none) to the
  // data-extraction program: 0 started, 1 not (the user was told).
  int LaunchGth(const std::string& FileName, const std::string& Model);
  // Runs the script ScriptFile over each saved file (report and text
  // output formats only); a saved name becomes the script's output.
  // 0 when the files may go on to the next step (also when no script
  // ran), 1 when the script was refused, could not start or was cancelled.
  int RunRunquill(std::vector<std::string>& SavedNames, const std::string& ScriptFile, int Format);
  // Starts user program N (1 to 4) with FileName; says so when it cannot.
  void StartUserProgram(int N, const std::string& FileName);
  // The file a user program or the extraction program gets for a spooled
  // file: in Vellicor/Temp, the host's name made a plain file name, unique.
  static std::string UserProgramFileName(const std::string& SpoolFileName);
  int RunUserBtn(int N);
  void UserBtn1Click();
  void UserBtn2Click();
  void UserBtn3Click();
  void UserBtn4Click();
  void CustomizeUserToolbar1Click();
  void LaunchPolCmd1Click();
  void About1Click();
  // The program of each filled user button, in button order.
  std::vector<std::string> UserButtonPaths;

  // ---------------------------------------------------------------- export
  // The export of the selected spooled files as the request asks: the save
  // form or the format's options, then the export job (ExportJob.h: the
  // download, the conversion, the names, the steps after a save, opening
  // or mailing the files) with the status window. Returns the result code
  // of the last conversion (0 success), or 5 when a step after the save
  // failed or a file could not be handed to its viewer.
  int DownloadandSave(const TExportRequest& Request);
  // The list's entry points (each does nothing without a selected row).
  void SaveAsListPopMnuClick();
  void SaveasPRNListPopMnuClick();
  void SaveasPDFListPopMnuClick();
  void SaveasRTFListPopMnuClick();
  void SaveasHTMLListPopMnuClick();
  void SaveasTIFListPopMnuClick();
  void ViewasPRNListPopMnuClick();
  void ViewasPDFListPopMnuClick();
  void ViewasRTFListPopMnuClick();
  void ViewasHTMLListPopMnuClick();
  void ViewasTifListPopMnuClick();
  void ViewRptBtnClick();
  void ViewTxtBtnClick();
  void ViewPDFBtnClick();
  void ViewRtfBtnClick();
  void ViewHTMLBtnClick();
  void ViewTifBtnClick();
  // The profile editor for editing only (the Options menu).
  void ShowProfilesScreen();
  void PDFOptions2Click();
  void RTFOptions2Click();
  void HTMLOptions2Click();
  // The writer profile editor and its text preview (Main1ProfileEditor.cpp):
  // the export's editor hook, its convert actions (a TPDFProfileOptions
  // action: preview, save or e-mail of the selected spooled files; true when
  // the export succeeded) and pages From to To of the first selected
  // spooled file as report text.
  int ShowProfileEditor(TProfileEditorCall& Call);
  bool ConvertWithProfileEditor(int Action);
  bool PreviewPages(int From, int To, std::string& Text);
  // The same on a document tab (Main1TabExport.cpp): the active tab's text
  // converted with the editor's settings and previewed, saved or mailed,
  // and its first ten pages for the text preview.
  bool ConvertTabWithProfileEditor(int Action);
  bool PreviewTabText(std::string& Text);
  // The data-stream type of the first selected spooled file, trimmed (the
  // list fills it in).
  virtual std::string FirstSelectedDataStreamType() const;
  // The steps after an export and the profile editor (ExportSteps.h).
  TExportSteps ExportSteps;

  // ---------------------------------------------------------------- document tabs
  // (Main1Tabs.cpp, Main1TabsSave.cpp, Main1TabsPrint.cpp)
  // Opens each SCS file of Files as a tab (the six lists are parallel, as a
  // download run fills them); an image file is renamed to ".tif" and handed
  // to the desktop's opener. Stops at the first file that is missing
  // (result 1) or fails to load (result 2; its empty tab stays); 0 when all
  // were opened.
  int DisplayMulti(const std::vector<std::string>& Files, const std::vector<std::string>& Names,
                   const std::vector<std::string>& Widths, const std::vector<std::string>& Lengths,
                   const std::vector<std::string>& PageCounts, const std::vector<std::string>& AttrRecords,
                   bool ReadOnly);
  // "View text with options...": the text options dialog first.
  void OpenOptionsListPopMnuClick();
  // Shows the text options dialog; its modal result.
  int DownLoadOptionsBtnClick();
  // Opens a local file: .TXT and .PRN in a tab, anything else with the
  // desktop's program.
  void FileOpenBtnClick();
  void rlkMRU1Click(QObject* Sender, const std::string& FileName);
  // "New print area": an empty tab.
  void NewFileBtnClick();
  bool CloseFileBtnClick() { return CloseSpoolFile(); }
  // Closes the active tab (asking about changes first); false when it
  // stays.
  bool CloseSpoolFile();
  void CloseAll1Click();
  void SaveFileBtnClick();
  void SaveAsEditPopMnuClick() { SaveAsFile(ofPrn, true); }
  // Saves the active tab in an output format (report, text, PDF, RTF or
  // HTML); Prompt shows the save form. True when saved.
  // Archive: the archive's own save of the tab (the form's archive box
  // ticked); otherwise the box is off, since a tab's save submits nothing.
  bool SaveAsFile(int Format, bool Prompt, bool Archive = false);
  void SaveAll1Click();
  // Writes the active tab's text as FileName by the save form's naming
  // option and format; SavedName is the file written. False (after telling
  // the user) when nothing was saved. Scratch: a file for the profile
  // editor's preview or mail, which leaves the report folder, the recent
  // files and the zip step alone.
  bool SaveSpoolFileToDisk(const std::string& FileName, std::string& SavedName, bool Scratch = false);
  // The editors' events.
  void SaveModified(TLinesViewer* Sender, TModalResult& SaveRequest);
  void SaveNewFile(TLinesViewer* Sender);
  void ViewerStateChange(TLinesViewer* Sender);
  void ViewerCaretMoved(TLinesViewer* Sender);
  // Ctrl+Tab and Ctrl+Shift+Tab; true when the key was taken.
  bool ViewerKeyDown(int Key, Qt::KeyboardModifiers Modifiers);
  void FileEditorWriteProtect(TLinesViewer* Sender) { (void)Sender; }
  void EditTabSheetShow();
  void PopupMenu2Popup();
  void WrapNoneClick();
  void WrapScreenClick();
  void WrapPrinterClick();
  void FontEditPopMnuClick();
  void Search1Click();
  void FindDialog1Find();
  void Cut1Click();
  void Copy1Click();
  void Paste1Click();
  void SelectAll1Click();
  void Undo1Click();
  void ReDo1Click();
  void PrintBtnClick();
  void PrintListPopMnuClick();
  void PrintOpenSpoolFile();
  void PrintMulti(const std::vector<std::string>& Files, const std::vector<std::string>& AttrRecords);
  void PrinterSetup1Click();
  // Page setup of the active tab (Main1PageSetup.cpp): its margins, the
  // printer's orientation for every tab, and optionally both as the
  // default.
  void PageSetup1Click();
  QAction* PageSetup1 = nullptr;
  // The editor of page Page (nullptr for the list page), and of the active
  // page.
  TFileEditor* EditorOf(int Page) const;
  TFileEditor* ActiveEditor() const;
  // The record of the document on page Page (viewer/DocumentTab.h; its
  // file, name, page sizes, attributes), nullptr for the list page.
  TTabDocument* TabDocumentOf(int Page) const;
  // For the e-mail and extraction steps of a tab: the active tab's name and
  // selection (false on the list page), its whole text saved as File (false
  // on failure, told to the user), and its whole text, as the editor holds
  // it, written to the private temporary folder under the document's name
  // with Extension (an earlier file of that name replaced; removed when the
  // viewer closes). Empty on the list page or on failure.
  bool ActiveTabDocument(std::string& DocName, std::string& Selection);
  bool SaveActiveTabText(const std::string& File);
  std::string ActiveTabToTempFile(const std::string& Extension);
  // The dialogs of the tabs; tests answer them by overriding these. The
  // print dialog offers pages MinPage..MaxPage (PageNumbers: a page range
  // may be chosen), shows Note above its buttons when there is one, and
  // gives the range chosen.
  virtual std::optional<std::string> ChooseFileToOpenTab(const std::string& Folder);
  virtual bool ShowPrintDialog(int MinPage, int MaxPage, bool PageNumbers, TPrintRange& Range, int& FromPage,
                               int& ToPage, const std::string& Note);
  virtual bool ChooseTabFont(QFont& Font, QColor& Colour);
  // Whether the printer may write into File ("": it prints on paper): a
  // named pipe or another file that is not regular, or a file its owner
  // made read-only, is refused with a message saying why.
  bool MayPrintInto(const std::string& File);
  // Whether the system has a printer. Without one, printing writes a PDF
  // file ("Print to File (PDF)" of the print dialog) and there is no
  // printer to set up.
  virtual bool SystemPrinterInstalled() const;
  std::unique_ptr<QPrinter> Printer;
  QMenu *SplfPopupMenu = nullptr, *PopupMenu2 = nullptr, *WrapMenu = nullptr;
  QAction *WrapNoneMnuItem, *WrapScreenMnuItem, *WrapPrinterMnuItem, *ClosePageItm, *FontEditPopMnu, *Search1,
      *SaveAsEditPopMnu, *Cut2, *Copy2, *Paste2, *Undo2, *Redo2, *Selectall2;
  TFindDialog* FindDialog1 = nullptr;

  // ---------------------------------------------------------------- fields
  std::unique_ptr<TRegistry> Registry;
  std::string BaseFolder;
  std::string ClientVersion;
  std::string PcVersion;
  std::unique_ptr<TOrvadene> Comms;
  std::vector<std::string> TempFiles;
  std::vector<std::string> QuarnSiteIds, QuarnSiteNames, QuarnDataNames;
  std::vector<std::string> FontNames;
  std::vector<std::string> ZipListing;  // entry names of the archive last zipped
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
  // The list's "Status" column; -1 when the list shows none.
  int StatusColumnIndex = -1;
  TViewerRights Rights;
  TValueLists Values;
  std::vector<std::string> SystemAddresses, SystemPorts;
  std::vector<std::string> HostTableNames, HostTableDescriptions;

  // ---------------------------------------------------------------- forms
  TAboutBox* AboutBox = nullptr;
  TAttributes* Attributes = nullptr;
  TTables* Tables = nullptr;
  TSysName* SysName = nullptr;
  TConfiguration* Configuration = nullptr;
  TZKvnSplf* ZKvnSplf = nullptr;
  TPageSetup* PageSetup = nullptr;
  TQuarnDataValuesForm* QuarnDataValuesForm = nullptr;
  TExcfgSysDesc* ExcfgSysDesc = nullptr;
  TStartupForm* StatusForm = nullptr;  // while the status window is shown
  TEmailForm* EmailForm = nullptr;
  TDownloadOptions* DownloadOptions = nullptr;
  TModelPrompt* ModelPrompt = nullptr;
  TSaveDlg* SaveDlg = nullptr;
  TPDFProfileOptions* PDFProfileOptions = nullptr;
  TPreview* Preview = nullptr;

  // ---------------------------------------------------------------- controls
  QToolBar *FunctionBar, *FileFunctionBar, *SplfFunctionBar, *ActionsBar, *SystemBar, *EditBar, *UserBar;
  QComboBox *FuncBox = nullptr, *ChoiceBox = nullptr;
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
  QTreeView* SpoolTree = nullptr;
  TSpoolListModel* SpoolModel = nullptr;

  // The list's pop-up menu. The format submenus (PRN, PDF, RTF, HTML, TIF)
  // each hold "Save as" and "View as".
  QMenu *PopupMenu1, *QuickView1, *Operations1, *Attributes1;
  QAction *OpenListPopMnu, *ViewTextOptions1, *PrintList1, *EmailList1, *QuarnList1, *SaveAsList1, *BramwickList1;
  QAction *QuickReport1, *QuickText1, *QuickPDF1, *QuickRTF1, *QuickHTML1, *QuickTIF1;
  QAction *Hold1, *Release1, *Delete1, *Display1, *Change1;
  // Indexed by output format: the formats with a menu title
  // (OutputFormats.h); null for the others.
  QMenu* FormatMenu[ofTif + 1] = {};
  QAction* FormatSaveAs[ofTif + 1] = {};
  QAction* FormatViewAs[ofTif + 1] = {};
  QLabel* StatusPanels[4];

  TrlkMRU* rlkMRU1;
  TqvStorage HelpPointers;

 signals:
  // The status window shows a new text.
  void StatusTextShown(const QString& Text);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  QMenu* createPopupMenu() override;

 private:
  class TConfigOwner;
  class TExchangeScope;
  class TWaitCursor;
  class TTablesLink;

  void BuildActions();
  void BuildMenus();
  void BuildToolbars();
  void BuildStatusBar();
  void BuildMailHandOvers();  // with the status bar's mail panel (Main1Mail.cpp)
  void BuildSpoolTree();
  void BuildListPopup();
  void BuildOperations();
  void BuildExport();  // the list's save, view-as and quick-view entries (Main1Export.cpp)
  void BuildTabs();    // the document tabs' menus and actions (Main1Tabs.cpp)
  void BuildExportButtons();  // the toolbar's export buttons, the formatting items (Main1ExportButtons.cpp)
  TFileEditor* CreateTabEditor(QWidget* Parent, bool Hidden);
  void ViewSelected(int ReportFormat, int FirstPage, int LastPage);
  int OpenLocalFile(const std::string& FileName, bool FromRecentList);
  int TabOf(const TLinesViewer* Editor) const;
  void SetWrap(int Mode);
  // Guarded: not for read-only documents.
  void OnActiveEditor(bool Guarded, const std::function<void(TFileEditor&)>& Do);
  bool SaveTabThroughDialog(int Page, int Format, const std::string& Name, bool ShowDialog,
                            bool UpdateTab, bool Archive = false);
  // What a save of the active tab is: a scratch file (a preview's or a
  // mail's), a copy the tab does not take, or the file the tab takes as its
  // own (its caption, its file, and its text from then on).
  enum TTabSave { tsScratch, tsCopy, tsOwn };
  bool SaveTab(const std::string& FileName, std::string& SavedName, TTabSave Kind);
  // The file a tab holds as its own (opened from disk or saved by the tab)
  // and its stamp then.
  void StampTabFile(TTabDocument& Tab, const std::string& Name, const TFileStamp& Stamp);
  // True when the tab may write over Name: it is not the tab's own file,
  // the file is as the tab left it, or the user agrees to save over another
  // program's change.
  bool MaySaveOverTabFile(const TTabDocument& Tab, const std::string& Name);
  bool saveDialogShown_ = false;
  bool mailWaiting_ = false;
  std::unique_ptr<TMailHandOvers> mailHandOvers_;
  // The files the last tab save left: the saved file, or the zip archive
  // in its place; empty when the zip step failed.
  std::vector<std::string> tabSaved_;
  // The save form's archive choices as the submission takes them.
  TQuarnChoice QuarnChoiceOf(const TSaveChoices& Choices) const;
  bool ShowAttributes();
  bool ShowChangeScreen(std::string& Parameters, bool& AnyChange);
  void PostSpoolTreeChanged();
  void TrackSelection(const QItemSelection& Selected, const QItemSelection& Deselected);
  void StoreColumnWidths(const std::string& Kind);
  void ShowColumns();
  int FirstColumnRoom() const;
  int ShownColumnWidth(int Column) const;
  void SetChoiceItems(const std::vector<std::string>& Items, bool KeepText);
  void EnableMenu(QMenu* Menu, bool On);
  bool HasSelectedRows() const;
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
  // The folder the save and open forms start in: the report folder setting
  // while it names a folder that can be written, else (said so) the
  // default. The setting itself changes only when a save there worked.
  std::string ReportFolder();
  void PumpEvents();
  // The least time between two runs of the events while the conversation
  // waits (milliseconds; 0: at every wait).
  qint64 PumpInterval = 0;

  // A download run on Comms (Run gets the channel and the window's events:
  // status texts, progress, Cancel of the status window when ShowProgress,
  // the pump, and each finished file kept in TempFiles) inside one
  // exchange; a broken session is ended, and a run that missed a file ends
  // on how many were retrieved.
  TDownloadRun RunDownload(const std::vector<std::string>& Keys, bool ShowProgress, TOrvadene& Comms,
                           const std::function<TDownloadRun(THostChannel&, const TDownloadEvents&)>& Run);
  // The export job of DownloadandSave on the selected files, each file
  // converted beside the window thread.
  TExportOutcome RunExportJob(const std::vector<std::string>& Keys, const TExportJob& Job);

  // The session.
  void ShowStatus(const std::string& Text);
  void CloseStatus();
  void ClearSessionState();
  bool SignOnRights(bool& Failed);
  int OfferNewerVersion(bool LevelCheck, bool& Failed);
  bool FetchUpdateInstaller(const std::string& Version);
  void LoadQueueSublist(const std::string& Sublist, bool& Failed);
  void SelectInitialList(std::string& InitialKind, std::string& InitialValue);
  void FetchDefaultTable(bool& Failed);
  void EndLevelCheck();
  bool SessionBroken(bool Broken);
  int StoredQueueListMode();

  void CreateEmailForm();
  // The About box and its way to the session (Main1Companions.cpp).
  void CreateAboutBox();
  void ConnectCompanions();
  // The export's script and report-view steps (ExportSteps).
  void SetCompanionSteps();
  std::unique_ptr<TAboutOwner> aboutLink_;
  // The export (Main1Export.cpp).
  void CreateExportForms();
  // The archive parts of the save form and the export (Main1Quarn.cpp).
  void CreateQuarnSteps();
  void CreateProfileEditor();
  void PresetOutputFormat(int Format, bool TypeChange);
  bool HasSelectedSplf() const;

  // The translation tables dialog's way to the session (Main1Tables.cpp).
  std::unique_ptr<TTablesOwner> MakeTablesOwner();

  std::unique_ptr<TConfigOwner> configOwner_;
  std::unique_ptr<TTablesOwner> tablesOwner_;
  std::unique_ptr<TPrompts> ownPrompts_;
  TPrompts* prompts_ = nullptr;
  std::vector<QAction*> all_;    // every action of the window
  std::vector<QAction*> ready_;  // those whose operation is built
  std::string queueSublist_;
  // Selected file id -> when it was selected (a running number).
  std::unordered_map<int, std::uint64_t> selectedAt_;
  std::uint64_t selectionCount_ = 0;
  QElapsedTimer pumpClock_;
  bool treeChangePosted_ = false;
  bool treeChangeDeferred_ = false;  // UMSpoolTreeChanged came during an exchange
  bool fillingChoiceBox_ = false;
  int exchanges_ = 0;
  bool shown_ = false;
  bool closed_ = false;
};

// One exchange with the host, or any other run that holds the window: the
// actions go off when the first of nested scopes opens and come back, as
// the page shown has them, when the last one ends, on every way out of it
// (a return, an error, an exception).
class TMain::TExchangeScope {
 public:
  explicit TExchangeScope(TMain& Main) : main_(Main) {
    if (main_.exchanges_++ == 0) main_.SetAllButtonsOff();
  }
  // A selection change that came while the exchange ran is handled once it
  // has ended.
  ~TExchangeScope() {
    if (--main_.exchanges_ != 0) return;
    if (!main_.closed_) main_.SetButtons(main_.IsListPage());
    if (main_.treeChangeDeferred_) main_.PostSpoolTreeChanged();
  }
  TExchangeScope(const TExchangeScope&) = delete;
  TExchangeScope& operator=(const TExchangeScope&) = delete;

 private:
  TMain& main_;
};

// The hourglass while a run lasts, given back on every way out of it.
class TMain::TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};
