#pragma once

// TPDFProfileOptions: the editor of the writer profiles (ProfileStore.h),
// one writer at a time: PDF, RTF or HTML by OutputFormat. The
// user chooses, edits and saves profiles, tries the edited settings at
// once (Preview, Save, Email run the export with them through Convert) and
// picks the bookmark fields from a text preview of the first pages
// (TPreview).
//
// The form is created once and reused: the caller sets OutputFormat and the
// mode, shows it modally and reads ResultCode (1 Select or OK, 2 Cancel)
// and the chosen ProfileCombo index.
//
// Unsaved edits (Modified) are asked about before another profile is read
// and when OK closes the form. A convert action with unsaved edits writes
// them as the temporary profile "~~Tmp.prq", converts with it and removes
// it again, whatever the conversion's outcome.

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/forms/qvStorage.h"
#include "viewer-dialogs/FileChooser.h"
#include "export/OutputFormats.h"
#include "export/ProfileStore.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TPreview;
class TPrompts;
class TSaveDlg;
struct TPreviewPick;

class TPDFProfileOptions : public QDialog {
  Q_OBJECT

 public:
  // The convert actions of the button row.
  enum TConvertAction { caPreview, caSave, caEmail };

  // BaseFolder: the personal folder with a trailing slash. Preview: the
  // shared text preview (one of its own when null).
  explicit TPDFProfileOptions(std::string BaseFolder, TPreview* Preview = nullptr, QWidget* Parent = nullptr);

  void SetPrompts(TPrompts* Prompts) { prompts_ = Prompts; }

  // ------------------------------------------------------------ set by the caller
  // ofPdf, ofRtf, ofHtml: the writer FormShow sets up.
  int OutputFormat = ofPdf;
  // The save form whose profile choice follows the editor's (none when null).
  TSaveDlg* SaveForm = nullptr;
  // Edit only: no Select, no convert actions, no preview controls.
  void SetEditOnly(bool On);
  // The page-range and Preview Text controls of both pages enabled.
  void SetPageRangeEnabled(bool On);
  // The Preview Text buttons alone (after SetPageRangeEnabled): an open
  // document previews its first ten pages without a range.
  void SetPreviewTextEnabled(bool On);
  // The font names offered (installed families when empty).
  std::vector<std::string> FontNames;
  // Runs the export of the selected spooled files with the profile that
  // the save form's choice names (the editor has set it); false when it
  // failed (the caller has told the user). Not set: the actions are off.
  std::function<bool(TConvertAction Action)> Convert;
  // Save and Email offered with the other convert actions (the caller
  // takes them away where it cannot run them).
  bool SaveResultOffered = true;
  bool EmailResultOffered = true;
  // Pages From to To of the selected spooled file as report text
  // (Windows-1252 bytes); false when there is none (the caller has said
  // why). Not set: the Preview Text buttons are off.
  std::function<bool(int From, int To, std::string& Text)> PreviewSource;
  // The "..." buttons of the graphics (a file-open dialog when not set).
  TFileChooser ChooseFile;
  // The file of Save As, starting in Folder (SaveDialog1 when not set);
  // nothing when cancelled.
  std::function<std::optional<std::string>(const std::string& Folder)> ChooseSaveAsFile;
  // The profiles folder dialog (a folder dialog when not set); nothing
  // when cancelled.
  std::function<std::optional<std::string>(const std::string& Start)> ChooseFolder;

  // ------------------------------------------------------------ state
  std::string WriterName = "PDFWriter";
  std::vector<std::string> ProfilePaths;  // parallel to ProfileCombo ("" for Global and *NEW*)
  std::string ProfilesFolder;
  bool Modified = false;
  int ResultCode = 2;

  TWriterKind Kind() const;
  // The profile of a ProfileCombo entry (Global for "*NEW*").
  TProfileRef ProfileAt(int Index) const;
  // The controls as profile values (passwords kSamePassword unless the
  // user edited them).
  TProfileSettings Settings() const;
  // Shows profile values (passwords as "*SAME").
  void SetSettings(const TProfileSettings& Settings);

  // ------------------------------------------------------------ handlers
  void LoadProfiles();
  void FormShow();
  void FormClose();
  bool FormCloseQuery();
  void ProfileComboChange();
  // Before another profile is chosen: asks to save unsaved edits.
  void ProfileComboDropDown();
  void BrowseBtnClick();
  void SelectBtnClick();
  void CancelBtnClick();
  void SaveProfileBtnClick();
  void SaveProfileAsBtnClick();
  void HelpBtnClick();
  void OverrideChkClick();
  void BookMarksChkClick();
  void GenericChange();
  void FontSizeComboChange();
  // Leaving a number edit: the value shown with two decimals, or a message
  // (once) and the focus back. True when the value stands.
  bool CharacterSpacingEdtExit(QLineEdit* Edit);
  void OverlayOptionBoxChange();
  void ImagePath1BtnClick();
  void ImagePath2BtnClick();
  void EncryptPDFBoxClick();
  void PreviewBtnClick();
  void SaveResultBtnClick();
  void EmailResultBtnClick();
  void ViewTxtBtn1Click();
  void FromPageEdt1Exit();
  void ToPageEdt1Exit();
  void FromPageEdt2Exit();
  void ToPageEdt2Exit();
  // Picks from the preview: the anchor's text, column and length (the
  // pick's line becomes the preview's anchor line); the key text's column
  // and length, and its offset when given. False when the pick does not
  // fit (the preview's status bar says why).
  bool TakeAnchorPick(const TPreviewPick& Pick);
  bool TakeKeyTextPick(const TPreviewPick& Pick, std::optional<int> Offset);

  void done(int Result) override;

  // ------------------------------------------------------------ controls
  QGroupBox* ChooseBox;
  QComboBox* ProfileCombo;
  QPushButton *BrowseBtn, *SelectBtn, *SaveProfileBtn, *SaveProfileAsBtn;
  QTabWidget* PageControl;
  QWidget *FormatPage, *BookMarksPage, *PDFOptionsPage, *OverlayPage;
  QPushButton *PreviewBtn, *SaveResultBtn, *EmailResultBtn, *OkBtn, *CancelBtn, *HelpBtn;
  QFileDialog* SaveDialog1;
  // Page Formatting
  QCheckBox* OverrideChk;
  QGroupBox* PreviewBox1;
  QLabel *FromPageLbl1, *ToPageLbl1;
  QLineEdit *FromPageEdt1, *ToPageEdt1;
  QPushButton* ViewTxtBtn1;
  QGroupBox* PaperBox;
  QComboBox* PaperSizeCombo;
  QRadioButton *PortraitChk, *LandscapeChk;
  QGroupBox* MarginsBox;
  QLineEdit *LeftEdt, *TopEdt, *RightEdt, *BottomEdt;
  QGroupBox* FontBox;
  QLabel *FontLbl, *LeadingLbl, *CharSpacingLbl, *EncodingLbl;
  QComboBox *FontCombo, *FontSizeCombo;
  QLineEdit *LeadingEdt, *CharacterSpacingEdt;
  QCheckBox* EmbedFontChkBox;
  QComboBox* EncodingBox;
  QGroupBox* HtmlBox;
  QLabel* HTMLTagLbl;
  QComboBox* HTMLTagCombo;
  // Bookmarks
  QGroupBox* PreviewBox2;
  QLabel *FromPageLbl2, *ToPageLbl2;
  QLineEdit *FromPageEdt2, *ToPageEdt2;
  QPushButton* ViewTxtBtn2;
  QCheckBox* BookMarksChk;
  QGroupBox *KeyAnchorBox, *KeyTextBox;
  QLineEdit* AnchorTextEdt;
  QSpinBox *AnchorColumnEdt, *AnchorLengthEdt, *TextColumnEdt, *TextLengthEdt, *TextOffsetEdt;
  QCheckBox* TextSortChk;
  // Options (PDF)
  QCheckBox* EncryptPDFBox;
  QLabel *OwnerPassLbl, *UserPassLbl;
  QLineEdit *OwnerPassEdt, *UserPassEdt;
  QCheckBox *AllowPrintBox, *AllowSelectBox, *AllowChangeBox, *AllowAnnotationsBox, *CompressPDFBox;
  // Overlay
  QComboBox* OverlayOptionBox;
  QGroupBox *Image1Grp, *Image2Grp;
  QLabel *ImagePath1Lbl, *WebPath1Lbl, *ImagePath2Lbl, *WebPath2Lbl;
  QLineEdit *ImagePath1Edt, *WebPath1Edt, *ImagePath2Edt, *WebPath2Edt;
  QPushButton *ImagePath1Btn, *ImagePath2Btn;
  QPlainTextEdit* DescMemo;

  TPreview* Preview;
  TqvStorage HelpPointers;

 protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TPrompts& Prompts();
  void BuildFormatPage();
  void BuildBookMarksPage();
  void BuildOptionsPage();
  void BuildOverlayPage();
  void Connect();
  // The save form's profile list rebuilt, its choice set to ProfileCombo's.
  void FollowSaveForm();
  void SelectProfile(const TProfileRef& Profile);
  void RunConvert(TConvertAction Action);
  void ChooseImage(QLineEdit* Edit);
  void MirrorPage(QLineEdit* From, QLineEdit* To);
  bool DropOn(QWidget* Target, const TPreviewPick& Pick);

  std::string baseFolder_;
  TPrompts* prompts_ = nullptr;
  bool editOnly_ = false;
  bool pageRange_ = true;
  bool previewText_ = true;
  bool ownerEdited_ = false, userEdited_ = false;
  bool reading_ = false;
  bool exitChecking_ = false;
  int shownIndex_ = -1;  // the entry whose values the controls show
  std::string readFont_, readFontSize_;  // as read, for a value the lists lack
};
