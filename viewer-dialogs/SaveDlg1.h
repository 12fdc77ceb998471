#pragma once

// TSaveDlg: the "Save" form of the viewer's exports: a file-save dialog
// embedded in the form, and the output options around it: output format
// (the embedded dialog's file type), format profile, naming option, script,
// archive submission and compression. The form lives as long as the
// program and keeps its controls between saves; the caller sets the
// controls it needs before Execute and reads them afterwards (Choices()
// gathers them).
//
// The file types: each entry of the filter stands for one output format
// (1 report, 2 text, 3 PDF, 4 RTF, 5 HTML, 6 TIF). The caller offers all
// six, or only TIF for an image spooled file; FormatFilterIndex says which
// entry stands for a format (0: not offered).

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/forms/qvStorage.h"
#include "viewer-dialogs/FileChooser.h"
#include "export/ProfileStore.h"
#include "export/SaveChoices.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TPrompts;

class TSaveDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TSaveDlg(QWidget* Parent = nullptr);
  // Where the form's messages go (DefaultPrompts() unless set).
  void SetPrompts(TPrompts* Prompts) { prompts_ = Prompts; }

  // ------------------------------------------------------------ file types
  // The filter offers these formats, in this order; the format chosen stays
  // chosen when it is still offered, else the first entry is.
  void SetFormats(const std::vector<int>& Formats);
  // Every output format in the order of the table (OutputFormats.h), and
  // those made from a report's text (all but the image).
  static std::vector<int> AllFormats();
  static std::vector<int> TextFormats();
  const std::vector<int>& Formats() const { return formats_; }
  // The 1-based filter entry that stands for a format; 0 when not offered.
  int FormatFilterIndex(int Format) const;
  // The output format of the chosen filter entry (OutputFormat).
  int OutputFormat() const;
  // Chooses the entry of a format (nothing when it is not offered). With
  // TypeChange the controls follow as when the user changes the type.
  void SelectOutputFormat(int Format, bool TypeChange);

  // ------------------------------------------------------------ name
  void SetFolder(const std::string& Folder);
  // The name shown in the dialog's file-name field.
  void SetFileName(const std::string& Name);
  std::string TypedFileName() const;
  // After OK: the chosen file with its folder (FileName).
  const std::string& FileName() const { return fileName_; }
  // How the archive box starts an export: clear (an export the user did not
  // ask to archive), ticked (the archive's own button and menu item), or
  // clear and disabled (a save whose file cannot be submitted).
  enum class TArchiveStart { Clear, Submit, Unavailable };
  // Starts the choices that belong to one export from the file at hand,
  // after the folder and the name are set: the archive box as Archive says,
  // the archive description becomes Description, and the zip name is made
  // anew from the name in the file-name box (when compression is ticked)
  // instead of staying the name of an earlier export. A zip name kept for
  // appending to an archive stays.
  void StartExport(const std::string& Description, TArchiveStart Archive);

  // ------------------------------------------------------------ profiles
  // Refills FormatOptionBox with "Global" and the named profiles of
  // Folder, keeping the choice when it is still listed.
  void LoadFormatProfiles(const std::string& Folder);
  TProfileRef ChosenProfile() const;
  // The archive sites (names and ids) and data names of the host.
  std::vector<std::string> QuarnSiteNames, QuarnSiteIds, QuarnDataNames;
  // The data names of the chosen site (QuarnSiteComboClick fills it).
  std::vector<std::string> SiteDataNames;
  // The data-value profiles ("Global" first) for QuarnProfileBox; only
  // "Global" unless set.
  std::function<std::vector<std::string>()> LoadQuarnProfiles;

  // What the form's option buttons open. A button whose hook is not set
  // stays disabled. Each returns the profile index chosen in that editor,
  // or nothing when it was cancelled.
  std::function<std::optional<int>()> ShowFormatOptions;  // the profile editor
  std::function<std::optional<int>()> ShowQuarnOptions;   // the data values
  std::function<void()> ShowTextOptions;                  // TDownloadOptions
  // The open dialog of the "..." buttons (FileChooser.h).
  TFileChooser ChooseFile;

  // Shows the form modally; true after OK.
  bool Execute();
  // Everything the caller reads after OK.
  TSaveChoices Choices() const;

  // ------------------------------------------------------------ handlers
  void SaveDialogTypeChange();
  void SaveDialogShow();
  void FormShow();
  void FormatOptionBtnClick();
  void DownloadOptionBtnClick();
  void QuarnBoxClick();
  void QuarnOptionsBtnClick();
  void QuarnSiteComboClick();
  void CompressBoxClick();
  void EncryptBoxClick();
  void SFXBoxClick();
  void RunquillBtnClick();
  void ZipBrowseBtnClick();

  // ------------------------------------------------------------ controls
  QFileDialog* SaveDialog;
  QLabel* FormatOptionLbl;
  QComboBox* FormatOptionBox;
  QPushButton* FormatOptionBtn;
  QLabel* NameOptionLbl;
  QComboBox* NameOptionBox;
  QPushButton* DownloadOptionBtn;
  QLabel* RunquillLbl;
  QLineEdit* RunquillEdt;
  QPushButton* RunquillBtn;
  QGroupBox* QuarnGroup;
  QCheckBox* QuarnBox;
  QLabel *QuarnDescLbl, *QuarnSiteLbl, *QuarnProfileLbl;
  QLineEdit* QuarnDescEdt;
  QComboBox* QuarnSiteCombo;
  QComboBox* QuarnProfileBox;
  QPushButton* QuarnOptionsBtn;
  QGroupBox* CompressGroup;
  QCheckBox* CompressBox;
  QLineEdit* ZipFileName;
  QPushButton* ZipBrowseBtn;
  QCheckBox *SFXBox, *AppendZipBox, *EncryptBox;
  QLabel* PasswordLbl;
  QLineEdit* PasswordEdt;
  TqvStorage HelpPointers;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TPrompts& Prompts();
  // Whether the embedded dialog may end with the name in its box: false
  // (the form stays open, the user told why) for a control character in a
  // typed name, a name where something other than a regular file stands,
  // the archive without a site, or a typed extension whose type cannot keep
  // the naming option chosen (the form then shows the new type and option).
  bool MayAccept();
  // The file the embedded dialog would return for the name in its box.
  std::string PathOfTypedName() const;
  // Why the zip step could not write the archive it will make for File
  // with the form's zip choices (ZipTargetProblem); empty when it can.
  std::string ZipProblem(const std::string& File) const;
  // The zip name made from a file's name (".zip", ".exe" when
  // self-extracting); it is kept as the form's own, so that it follows the
  // file's name until the user types one of their own.
  void FillZipName(const std::string& File);
  void Accepted(const QString& File);

  TPrompts* prompts_ = nullptr;
  std::vector<int> formats_;
  std::vector<TProfileEntry> profiles_;
  std::string fileName_;
  // The zip name as the form last filled it ("" when none).
  std::string zipNameFilled_;
};
