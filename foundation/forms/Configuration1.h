#pragma once

// "Configuration": the suite's settings dialog. A category tree on the left
// selects one page on the right; every control is loaded from the settings
// store each time the dialog is shown and written when OK is pressed.

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/settings/ColumnLayout.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/Prompts.h"
#include "foundation/forms/qvStorage.h"
#include "platform/Registry.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QIcon;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TColumnCfg;
class TExcfgSysDesc;
class TSystemListPage;
class TrlkMRU;

// What the program that owns the dialog supplies. Only the viewer has
// archive sites; the other programs pass no owner, and the dialog then
// neither shows nor writes the default site.
class TConfigurationOwner {
 public:
  virtual ~TConfigurationOwner() = default;
  // The archive sites' descriptions and, at the same positions, their
  // identifiers (up to five characters).
  virtual std::vector<std::string> QuarnSiteNames() = 0;
  virtual std::vector<std::string> QuarnSiteIds() = 0;
};

class TConfiguration : public QDialog {
  Q_OBJECT

 public:
  // FormCreate: runs the first-start migration and creates the working
  // folders. `prompts` shows the dialog's messages (message boxes when
  // null); `owner` may be null.
  explicit TConfiguration(QWidget* parent = nullptr, TConfigurationOwner* owner = nullptr,
                          TPrompts* prompts = nullptr);
  ~TConfiguration() override;

  // The tree node selected when the dialog is shown; callers set it.
  int StartNodeIndex = 0;
  // Shows the dialog modally. It does not tell OK from Cancel.
  int ShowModal();
  // Index of the tree node with this text, or -1.
  int NodeIndex(const std::string& text) const;

  // --- used by other windows ---
  void LoadSystemStrings();
  void LoadSystems();
  void WriteSystems();
  // The addresses offered in the default-system box.
  const std::vector<std::string>& SystemAddresses() const;
  // The "System Description" dialog the Communications page edits with
  // (the program's single one); the page makes its own when none is given.
  void SetSystemDescription(TExcfgSysDesc* Dialog);
  void LoadColumns();
  bool SaveColumns();
  const TColumnLayout& ColumnLayout() const { return Columns; }
  // The width a list showed the column of a view's slot at (the slot named
  // SlotName; nothing when the view has none).
  void SetColumnWidth(int View, const std::string& SlotName, std::int32_t Width);
  void SortArray(int View, int N);
  void MakeUniqueOrder(int View);
  bool RetrieveIcon(const std::string& FileName, QIcon& Graphic);
  // The open dialog of the program fields (toolbar buttons, Gathra,
  // Runquill): starting in startDir, its first filter "Programs" shows the
  // executable files, its second all files.
  static std::unique_ptr<QFileDialog> MakeProgramDialog(QWidget* parent, const std::string& startDir);
  // The user's personal (documents) folder, without a trailing slash.
  static std::string GetPersonalPath();
  const std::string& GetBaseFolder() const { return BaseFolder; }

  // --- form events ---
  void FormShow();
  void OkBtnClick();
  void CancelBtnClick();
  void HelpBtnClick();
  void TreeView1Click();
  void TreeView1Change();

  // --- page handlers ---
  void MailServiceClick();
  void UserValidationBoxClick();
  void EnvEnableBoxClick();
  void TrackMRUCheckBoxClick();
  void GthLaunchClick();
  void FontBoxChange();
  void FontColorBoxChange();
  void ClearMRUEntriesBtnClick();
  void AppBrowseBtnClick(int Index);  // Index 0 to 3: buttons 1 to 4
  void AppPathChange(int Index);
  void GTPathBtnClick();
  void AutoPathBtnClick();
  void BrowseBtnClick();
  void BrowseTransTblDirBtnClick();
  void ProfilesPathBtnClick();
  void AddBtnClick();
  void RemoveBtnClick();
  void PropertiesBtnClick();
  void SystemListViewSelectItem();

  // --- Views page ---
  void ViewBoxChange();
  void IncludeBtnClick();
  void IncAllBtnClick();
  void ExcludeBtnClick();
  void ExAllBtnClick();
  void UpButtonClick();
  void DownButtonClick();
  void ResetButtonClick();
  void DstListDblClick();
  void SrcListDblClick();

  // --- controls ---
  QTreeWidget* TreeView1;
  QStackedWidget* TabbedDlg;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

  // Communications
  QWidget* CommsPage;
  QLineEdit* StartupEdt;
  QCheckBox* DisplayWarnings;
  QCheckBox* DisplayErrors;
  QCheckBox* LogWarnings;
  QCheckBox* LogErrors;
  QCheckBox* AnonymousLoginChkBox;
  QCheckBox* SessionPassWordChkBox;
  QPlainTextEdit* AdvancedMemo;
  TSystemListPage* SystemsGroup;  // " Systems ": the host system list
  QTreeWidget* SystemListView;
  QPushButton* AddBtn;
  QPushButton* RemoveBtn;
  QPushButton* PropertiesBtn;
  // AS400 (node "Startup")
  QWidget* AS400Page;
  QComboBox* snSystemName;
  QComboBox* InitialListBox;
  QCheckBox* ConnectBox;
  QCheckBox* DownloadBox;
  QCheckBox* EnvEnableBox;
  QLineEdit* EnvLibEdt;
  QComboBox* QueuesListWhenBox;
  // Download
  QWidget* DownloadPage;
  QLineEdit* RptsDir;
  QPushButton* BrowseBtn;
  QLineEdit* TablesDir;
  QPushButton* BrowseTransTblDirBtn;
  std::array<QRadioButton*, 3> NameOptionGroup;
  QComboBox* DownloadFormatBox;
  // Email
  QWidget* EmailPage;
  QRadioButton* MapiBtn;
  QRadioButton* WindowsBtn;
  QRadioButton* InternalBtn;
  QPlainTextEdit* MailMemo;
  QGroupBox* ServerGroup;
  QGroupBox* HeaderGroup;
  QGroupBox* ValidationGroup;
  QLineEdit* SMTPEdt;
  QLineEdit* SMTPPortEdt;
  QComboBox* SMTPSecurityBox;  // none, STARTTLS, TLS
  QLineEdit* TimeOutconnectEdt;
  QLineEdit* FromNameEdt;
  QLineEdit* FromAddressEdt;
  QCheckBox* UserVAlidationBox;
  QLabel* UserIDLbl;
  QLineEdit* UserIDEdt;
  QLabel* PasswordLbl;
  QLineEdit* PasswordEdt;
  // PDF/RTF/HTML Profiles
  QWidget* ProfilesPage;
  QLineEdit* ProfilesPathEdt;
  QPushButton* ProfilesPathBtn;
  // User Toolbar (buttons 1 to 4)
  QWidget* ExtensionsPage;
  std::array<QComboBox*, 4> AppPath;
  std::array<QPushButton*, 4> AppBrowseBtn;
  std::array<QLineEdit*, 4> AppDesc;
  std::array<QLabel*, 4> AppImage;
  std::array<QLabel*, 4> AppImageLbl;
  // Views
  QWidget* ViewsPage;
  QComboBox* ViewBox;
  QListWidget* DstList;  // available (hidden) columns
  QListWidget* SrcList;  // selected (shown) columns
  QPushButton* IncludeBtn;
  QPushButton* IncAllBtn;
  QPushButton* ExcludeBtn;
  QPushButton* ExAllBtn;
  QPushButton* UpButton;
  QPushButton* DownButton;
  QPushButton* ResetButton;
  QCheckBox* GroupListChkBox;
  // Spool File Display
  QWidget* DisplayPage;
  QComboBox* FontBox;
  QComboBox* FontStyleBox;
  QComboBox* FontSizeBox;
  QCheckBox* FontStrikeoutChk;
  QCheckBox* FontUnderlineChk;
  QComboBox* FontColorBox;
  QLabel* ExampleFontPnl;
  // MRU Menu
  QWidget* MRUPage;
  QCheckBox* TrackMRUCheckBox;
  QSpinBox* MRUFilesCountEdt;
  QPushButton* ClearMRUEntriesBtn;
  // Gathra
  QWidget* GthPage;
  QRadioButton* OleBtn;
  QRadioButton* LaunchBtn;
  QLineEdit* GTOle;
  QLineEdit* GTPath;
  QPushButton* GTPathBtn;
  QLineEdit* AutoPath;
  QPushButton* AutoPathBtn;
  QLineEdit* ScriptFolderEdt;
  QPushButton* ScriptFolderBtn;
  // Quarn
  QWidget* QuarnPage;
  QComboBox* QnSitesCombo;
  QLineEdit *QnHostPathEdt, *QnLocalFolderEdt;
  QPushButton* QnLocalFolderBtn;

  // The column editor of the Views page.
  TColumnCfg* ColumnCfg;
  // The recent-files list that "Clear entries" works through.
  TrlkMRU* rlkMRU1;
  // The help-topic table of the dialog.
  TqvStorage HelpPointers;

  // Shows the help topic of a help context (Help button, F1); by default
  // the topic of HelpPointers in the suite's help.
  std::function<void(int)> HelpHandler;
  // Folder that holds the toolbar program list "VellExt.dat" (the
  // program's folder by default), with a trailing slash.
  std::string ProgramDir;

  // The font the sample shows, as it will be stored.
  struct TSampleFont {
    std::string Name;
    int Size = 10;
    int Style = 0;
    TColor Color = clWindowText;
  };
  const TSampleFont& SampleFont() const { return Sample; }

 protected:
  void showEvent(QShowEvent* event) override;
  // The file and folder pickers; nothing on Cancel.
  virtual std::optional<std::string> AskOpenFileName(const std::string& startDir);
  virtual std::optional<std::string> AskDirectory(const std::string& startDir);

 private:
  void BuildCommsPage();
  void BuildAS400Page();
  void BuildDownloadPage();
  void BuildEmailPage();
  void BuildProfilesPage();
  void BuildExtensionsPage();
  void BuildViewsPage();
  void BuildDisplayPage();
  void BuildMRUPage();
  void BuildGthPage();
  void BuildQuarnPage();
  QWidget* AddPage(const char* node, const char* name, const char* caption, int helpContext);
  void ShowPageOfNode(QTreeWidgetItem* node);
  void ShowHelpForFocus();

  void LoadControls();
  void LoadToolbarButtons();
  void LoadFonts();
  void LoadArchiveSites();
  TConfigValues ReadControls() const;
  // False, with a message naming the field and what it takes, when a
  // control holds a value its setting cannot take; that field is shown.
  bool CheckControls();
  void StoreEmailPassword(const std::string& password);
  void ApplySampleFont();
  void InsertPath(QComboBox* box, const std::string& path);
  void BrowseFolderInto(QLineEdit* edit);
  void BrowseFileInto(QLineEdit* edit);
  int Message(const std::string& text, TMsgDlgType type);

  // Views page helpers.
  void SetButtons();
  void SetItem(QListWidget* list, int index);
  int GetFirstSelection(QListWidget* list) const;
  void MoveSelected(QListWidget* from, QListWidget* to);
  void MoveAll(QListWidget* from, QListWidget* to);
  void MoveOneSelected(bool up);
  void SaveArray();
  void ListDblClick(QListWidget* list);
  void ShowViewLists();

  int CurrentView = 0;
  std::unique_ptr<TRegistry> Registry;
  bool Updating = false;
  std::string BaseFolder;
  TColumnLayout Columns;

  TConfigurationOwner* Owner;
  TPrompts* Prompts;
  std::unique_ptr<TPrompts> OwnPrompts;
  std::vector<std::pair<std::string, QWidget*>> NodePages;  // node text -> page
  TConfigValues Loaded;     // the values as read at the last showing
  TSampleFont Sample;
  bool ColorUnlisted = false;  // the stored colour is not in the colour list
  int MruCountShown = 4;       // what the count box showed after loading
  std::vector<std::string> SiteIds;
};
