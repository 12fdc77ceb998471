#pragma once

// "Vellicor Monitor Preferences": the monitor's own settings (PC name,
// connecting at start-up, poll interval, download priority and the waits
// for the companion programs) on its first page, and on its second the
// folders the worker files into: the host folders mapped to folders of this
// computer (FolderMap) and the folders allowed besides the report folder
// (AllowedFolders). Every showing reloads the controls from the settings
// store; OK checks and writes them all, Cancel (or closing the window)
// keeps nothing. The monitor shows it as a tool window without waiting; the
// monitor's configuration program runs it as its main window.

#include <QDialog>
#include <memory>

#include "foundation/Prompts.h"
#include "foundation/forms/qvStorage.h"
#include "monitor/MonitorSettings.h"
#include "monitor/WorkerPaths.h"
#include "platform/Registry.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

class TPreferenceForm : public QDialog {
  Q_OBJECT

 public:
  // FormCreate. AsMainWindow: a normal window with its own title-bar
  // buttons and taskbar entry (a program's main window); otherwise a tool
  // window without title-bar buttons. `prompts` shows the form's messages
  // (message boxes when null).
  explicit TPreferenceForm(QWidget* parent = nullptr, bool AsMainWindow = false, TPrompts* prompts = nullptr);
  ~TPreferenceForm() override;

  // --- form events ---
  void FormShow();
  void OKBtnClick();
  void CancelBtnClick();
  void HelpBtnClick();

  // --- controls ---
  QGroupBox* PreferencesGroup;
  QCheckBox* ConnectonStartupBox;
  QSpinBox* PollIntervalEdt;
  QComboBox* PCNameEdt;
  QGroupBox* DownloadGroup;
  QSpinBox* DownLoadPriorityEdt;
  QCheckBox* WaitForGthBox;
  QCheckBox* WaitForASBox;
  // The pages: the preferences above, and the host folders.
  QTabWidget* Pages;
  QWidget* FoldersPage;
  QTableWidget* FolderMapGrid;  // host folder, local folder
  QPushButton* AddMapBtn;
  QPushButton* RemoveMapBtn;
  QPushButton* BrowseMapBtn;
  QLabel* AllowedLbl;
  QTableWidget* AllowedGrid;  // one folder a row
  QPushButton* AddAllowedBtn;
  QPushButton* RemoveAllowedBtn;
  QPushButton* BrowseAllowedBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

  // The help-topic table of the form (F1 and the Help button).
  TqvStorage HelpPointers;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LoadControls(const TMonitorPreferences& prefs);
  void LoadFolders(const TFolderSettings& folders);
  // The folder page's rows, blank rows left out.
  TFolderSettings Folders() const;
  void BuildFoldersPage();
  // Tells the user why OK cannot save and puts the focus on the control.
  void Refuse(const std::string& text, QWidget* control);

  std::unique_ptr<TRegistry> Registry;
  TPrompts* Prompts;
  std::unique_ptr<TPrompts> OwnPrompts;
  // False while the user's store could not be read at the last showing:
  // nothing is then written over it.
  bool StoreReadable = true;
};
