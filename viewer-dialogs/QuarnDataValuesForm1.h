#pragma once

// TQuarnDataValuesForm: the "Quarn Data Values" dialog, the editor of the
// archive's data-value profiles (".prd" files, QuarnProfiles.h). The save
// form opens it with its archive "Options" button; the archive submission
// reads the profile chosen in its ProfileCombo.
//
// Page "Free Form Data Values": the free search text, one line a memo line.
// Page "Extract Data Values": the searches in a list with the controls of
// one search, Apply, New and Delete, and a preview of report text whose
// selection can be dropped on the search's controls.
//
// Nothing is written until Save Profile or Save Profile As; the enabled
// state of SaveProfileBtn says that there are unsaved changes.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "foundation/forms/qvStorage.h"
#include "export/QuarnProfiles.h"

class QComboBox;
class QFileDialog;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;
class QTreeView;
class TPrompts;
class TPreview;
struct TPreviewPick;

class TQuarnDataValuesForm : public QDialog {
  Q_OBJECT

 public:
  // The columns of QnSearches: four shown, five holding the numbers.
  enum {
    kNameColumn,
    kTextColumn,
    kTextLocationColumn,
    kValueLocationColumn,
    kTextColColumn,
    kTextLenColumn,
    kValueColColumn,
    kValueLenColumn,
    kOffsetColumn,
    kColumnCount
  };
  static constexpr const char* kNewEntry = "*NEW*";

  // BaseFolder: the personal folder with a trailing slash (the profiles
  // folder lies below it unless ProfilesDir says otherwise).
  explicit TQuarnDataValuesForm(std::string BaseFolder, QWidget* Parent = nullptr);

  void SetPrompts(TPrompts* Prompts) { prompts_ = Prompts; }

  // The save form's profile choice, kept in step by LoadProfiles (none when
  // null).
  QComboBox* QuarnProfileBox = nullptr;
  // Pages From to To of the report that the preview shows (Windows-1252
  // bytes); false when there is none to show.
  std::function<bool(int From, int To, std::string& Text)> PreviewSource;

  // " Choose Profile "
  QComboBox* ProfileCombo;
  QPushButton *BrowseBtn, *SaveProfileBtn, *SaveProfileAsBtn, *SelectBtn;
  QTabWidget* PageControl;
  QWidget *FreeFormatPage, *DataValuesPage;
  QPlainTextEdit* ValuesMemo;
  QTreeView* QnSearches;
  QStandardItemModel* SearchModel;
  QComboBox* QnDataNameCombo;
  QLineEdit* QnDataTextEdt;
  QSpinBox *QnDataColEdt, *QnDataLenEdt, *QnValueColEdt, *QnValueLenEdt, *QnValueOffsetEdt;
  QPushButton *QnApplyBtn, *QnNewBtn, *QnDeleteBtn;
  QSpinBox *FromPageEdt1, *ToPageEdt1;
  QPushButton* ViewTxtBtn2;
  QPushButton *OkButton, *CancelButton, *tpHelpBtn;
  QFileDialog* SaveDialog1;
  // The text preview (the viewer shares one with the profile editor).
  TPreview* Preview;
  TqvStorage HelpPointers;

  std::vector<std::string> ProfilePaths;  // parallel to ProfileCombo ("" for *NEW*)
  std::string ProfilesFolder;
  bool Saved = false;

  // Rebuilds ProfileCombo and ProfilePaths and copies the entries (without
  // *NEW*) into QuarnProfileBox.
  void LoadProfiles();
  // The data names offered (those of the site chosen in the save form).
  void SetDataNames(const std::vector<std::string>& Names);
  // The profile file chosen ("" for *NEW*).
  std::string ChosenProfilePath() const;
  // The searches in the list, in the order shown.
  std::vector<TQuarnDataSearchEntry> Searches() const;
  // Whether the row's search is one the submission would use (a bad one is
  // marked in the list and says why in its tool tip).
  bool RowUsable(int Row) const;

  void FormShow();
  bool FormCloseQuery();
  void ProfileComboChange();
  void BrowseBtnClick();
  void SaveProfileBtnClick();
  void SaveProfileAsBtnClick();
  void QnApplyBtnClick();
  void QnNewBtnClick();
  void QnDeleteBtnClick();
  void QnDataChange();
  void QnSearchesClick();
  void ViewTxtBtn2Click();
  void tpHelpBtnClick();
  // Puts a pick of the preview into one of the search's controls: on the
  // text's controls it gives the text, its length and column (and marks the
  // line as the preview's anchor line); on the value's controls the value's
  // length and column, and its line offset from the anchor. False when it
  // does not fit (the preview's status bar says why).
  bool PreviewDrop(QWidget* Target, const TPreviewPick& Pick);

  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TPrompts& Prompts();
  int FirstSelectedRow() const;
  void SetRow(int Row, const TQuarnDataSearchEntry& Entry);
  void SetButtonsSaved();
  bool WriteProfile(const std::string& Path);
  void ClearSearchControls();
  bool Refuse(QWidget* Control, const std::string& Text);

  std::string baseFolder_;
  TPrompts* prompts_ = nullptr;
  bool loading_ = false;
};
