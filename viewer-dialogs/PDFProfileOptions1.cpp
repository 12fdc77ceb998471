/*
 * Runs the profile options dialog for the PDF, RTF and HTML writers. It has a profile chooser,
 * four tab pages and buttons that convert with the current settings. FormShow reloads the profile
 * list and sets the texts and choices for the writer. ProfileComboChange reads the chosen profile
 * into the controls through SetSettings. Settings collects the controls back for SaveProfile,
 * SaveProfileAs or the temporary profile that RunConvert writes. ProfilePaths runs parallel to the
 * combo's items. Modified marks unsaved edits: the user is asked about them before another profile
 * is shown and before an OK close. reading_ keeps the controls' own signals from setting Modified
 * while a profile is being filled in.
 */
#include "viewer-dialogs/PDFProfileOptions1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <array>
#include <cstdio>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/DialogButtons.h"
#include "foundation/FileNames.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/FileIcons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/ShowHelp.h"
#include "platform/CodePages.h"
#include "platform/FontInfo.h"
#include "platform/Registry.h"
#include "viewer-dialogs/Preview1.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "controls/DropDownBox.h"
#include "writers/WriterNumbers.h"

namespace {

namespace fs = std::filesystem;

// Profile values are kept as code page 1252 bytes. Q and B convert between those bytes and Qt
// text.
constexpr int kCodePage = 1252;
constexpr int kFormatHelp = 196;
constexpr int kBookMarksHelp = 201;
constexpr int kOptionsHelp = 208;
constexpr int kOverlayHelp = 217;
constexpr int kAnchorTextLength = 132;
constexpr int kPasswordLength = 32;
constexpr int kImagePathLength = 512;
constexpr const char* kNewEntry = "*NEW*";
constexpr const char* kChangedQuestion = "Warning.  Profile has changed.  Save it now?";

// Q turns profile bytes into text for a control; B turns control text back into profile bytes.
QString Q(const std::string& Bytes) { return QString::fromStdString(CodePageToUtf8(Bytes, kCodePage)); }
std::string B(const QString& Text) { return Utf8ToCodePage(Text.toStdString(), kCodePage); }

// One background choice: One and Two say whether the controls of graphic one and graphic two are
// enabled for it.
struct TOverlayChoice {
  const char* Item;
  bool One, Two;
  const char* Description;
};

// The position of each choice is the OverlayOption index in a profile. FormShow offers only the
// first five for RTF.
const std::array<TOverlayChoice, 6> kOverlays{{
    {"No background image.", false, false, "No background graphics (overlay) will be generated into your report."},
    {"First graphic for every page.", true, false,
     "The each page of your report will use Graphic One as the background image."},
    {"First graphic for page one.  Second graphic for subsequent pages.", true, true,
     "The first page of your report will use Graphic One as the background graphic (overlay).  All other pages "
     "will use Graphic Two as the background graphic."},
    {"Alternate graphics.  First graphic on odd pages, second graphic on even pages.", true, true,
     "Odd numbered pages will use Graphic One as the background graphic (overlay).  Even numbered pages will use "
     "Graphic Two."},
    {"First graphic on first page only.", true, false,
     "The first page of your report will use Graphic One as the background image.  Other pages will not have a "
     "background graphic."},
    {"Named graphic by Page Number (graphicname[x].jpg)", true, false,
     "Each page of your report will use an graphic associated bypage number.  Use the replacement character &p to "
     "insert the current page number into the file name.  Example: Ovrlay[&p].jpg will expand into Ovrlay[1].jpg "
     "for the first page of your report."},
}};

// A control with the name that tests and help contexts find it by.
template <class W>
W* Named(W* Control, const QString& Name) {
  // Sets the object name and returns the control, so that creating and naming fit in one
  // expression.
  Control->setObjectName(Name);
  return Control;
}

QLineEdit* Edit(QWidget* Parent, const char* Name, int MaxLength = 0) {
  auto* e = Named(new QLineEdit(Parent), Name);
  // A MaxLength of 0 or less leaves Qt's default length limit.
  if (MaxLength > 0) e->setMaxLength(MaxLength);
  return e;
}

QLineEdit* NumberEdit(QWidget* Parent, const QString& Name) {
  auto* e = Named(new QLineEdit(Parent), Name);
  e->setMaxLength(12);
  e->setMaximumWidth(90);
  return e;
}

// Returns the box it was given, so it can wrap a Named call.
QSpinBox* Ranged(QSpinBox* Box, int Low, int High) {
  Box->setRange(Low, High);
  return Box;
}

// The " Preview " group of a page: pages From to To and "Preview Text".
QGroupBox* PreviewGroup(QWidget* Page, int N, QLabel*& FromLbl, QLineEdit*& FromEdt, QLabel*& ToLbl,
                        QLineEdit*& ToEdt, QPushButton*& ViewBtn) {
  // N gives each page's group distinct names ("FromPageEdt1", "FromPageEdt2"). Both groups start
  // at pages 1 to 10.
  auto* box = new QGroupBox(" Preview ", Page);
  const QString n = QString::number(N);
  FromLbl = Named(new QLabel("Pages", box), "FromPageLbl" + n);
  FromEdt = NumberEdit(box, "FromPageEdt" + n);
  FromEdt->setText("1");
  ToLbl = Named(new QLabel("to", box), "ToPageLbl" + n);
  ToEdt = NumberEdit(box, "ToPageEdt" + n);
  ToEdt->setText("10");
  ViewBtn = Named(new QPushButton("Preview Text", box), "ViewTxtBtn" + n);
  auto* row = new QHBoxLayout(box);
  for (QWidget* w : std::initializer_list<QWidget*>{FromLbl, FromEdt, ToLbl, ToEdt, ViewBtn}) row->addWidget(w);
  row->addStretch();
  return box;
}

// A text that holds a whole number (no decimals), as the font size's
// leading rule reads it.
std::optional<int> WholeNumber(const QString& Text) {
  // Example: " 12 " gives 12, while "12.5", "" and "abc" give nothing.
  bool ok = false;
  const int v = Text.trimmed().toInt(&ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

TPDFProfileOptions::TPDFProfileOptions(std::string BaseFolder, TPreview* SharedPreview, QWidget* Parent)
    : QDialog(Parent, Qt::Tool | Qt::WindowStaysOnTopHint), baseFolder_(std::move(BaseFolder)) {
  // The object name lets tests and help contexts find the dialog.
  setObjectName("PDFProfileOptions");
  setWindowTitle("PDF Profile Options");
  LoadHelpPointers(HelpPointers);

  ChooseBox = new QGroupBox(" Choose Profile ", this);
  auto* combo = new TDropDownBox(ChooseBox);
  // Opening the list first asks about unsaved edits (ProfileComboDropDown).
  combo->OnDropDown = [this] { ProfileComboDropDown(); };
  ProfileCombo = combo;
  ProfileCombo->setObjectName("ProfileCombo");
  ProfileCombo->setMinimumContentsLength(24);
  BrowseBtn = Named(new QPushButton("...", ChooseBox), "BrowseBtn");
  BrowseBtn->setMaximumWidth(36);
  SelectBtn = Named(new QPushButton("Select", ChooseBox), "SelectBtn");
  SaveProfileBtn = Named(new QPushButton("Save Profile", ChooseBox), "SaveProfileBtn");
  SaveProfileAsBtn = Named(new QPushButton("Save Profile As...", ChooseBox), "SaveProfileAsBtn");
  auto* cl = new QHBoxLayout(ChooseBox);
  cl->addWidget(ProfileCombo, 1);
  cl->addWidget(BrowseBtn);
  cl->addWidget(SelectBtn);
  cl->addWidget(SaveProfileBtn);
  cl->addWidget(SaveProfileAsBtn);

  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  BuildFormatPage();
  BuildBookMarksPage();
  BuildOptionsPage();
  BuildOverlayPage();

  PreviewBtn = Named(new QPushButton("Preview PDF", this), "PreviewBtn");
  SaveResultBtn = Named(new QPushButton("Save PDF", this), "SaveResultBtn");
  EmailResultBtn = Named(new QPushButton("Email...", this), "EmailResultBtn");
  OkBtn = Named(new QPushButton("OK", this), "OkBtn");
  OkBtn->setDefault(true);
  CancelBtn = Named(new QPushButton("Cancel", this), "CancelBtn");
  HelpBtn = Named(new QPushButton("Help", this), "HelpBtn");
  auto* row = new QHBoxLayout;
  row->addWidget(PreviewBtn);
  row->addWidget(SaveResultBtn);
  row->addWidget(EmailResultBtn);
  row->addStretch();
  row->addWidget(OkBtn);
  row->addWidget(CancelBtn);
  row->addWidget(HelpBtn);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ChooseBox);
  layout->addWidget(PageControl, 1);
  layout->addLayout(row);

  // Save Profile As uses this dialog when no ChooseSaveAsFile is set. FormShow and Save As point
  // it at the profiles folder.
  SaveDialog1 = MakeSaveFileDialog(this, "SaveDialog1", "Profiles (*.prq)", "prq");

  // A preview passed in by the caller is used as is; otherwise the dialog owns its own preview.
  if (SharedPreview) {
    Preview = SharedPreview;
  } else {
    Preview = new TPreview(this);
  }
  // Either way the preview is pointed back at this dialog.
  Preview->ProfileOptions = this;

  Connect();
  InstallHelpKey(this, &HelpPointers);
  resize(640, 500);
}

void TPDFProfileOptions::BuildFormatPage() {
  FormatPage = new QWidget(PageControl);
  FormatPage->setObjectName("FormatPage");

  auto* setup = new QGroupBox(" Setup ", FormatPage);
  OverrideChk = Named(new QCheckBox("Override AutoSensing?", setup), "OverrideChk");
  (new QVBoxLayout(setup))->addWidget(OverrideChk);

  // Page 1's preview range; page 2 has a second group that MirrorPage keeps in step with this one.
  PreviewBox1 = PreviewGroup(FormatPage, 1, FromPageLbl1, FromPageEdt1, ToPageLbl1, ToPageEdt1, ViewTxtBtn1);

  PaperBox = new QGroupBox(" Paper ", FormatPage);
  PaperBox->setObjectName("PaperBox");
  PaperSizeCombo = new QComboBox(PaperBox);
  PaperSizeCombo->setObjectName("PaperSizeCombo");
  // The paper combo's positions are the PageDesc values that Settings and SetSettings use.
  for (std::string_view paper : PaperDescriptions()) PaperSizeCombo->addItem(Q(std::string(paper)));
  PortraitChk = new QRadioButton("Portrait", PaperBox);
  PortraitChk->setObjectName("PortraitChk");
  LandscapeChk = new QRadioButton("Landscape", PaperBox);
  LandscapeChk->setObjectName("LandscapeChk");
  auto* paper = new QVBoxLayout(PaperBox);
  paper->addWidget(PaperSizeCombo);
  paper->addWidget(PortraitChk);
  paper->addWidget(LandscapeChk);

  MarginsBox = new QGroupBox(" Margins (inches)", FormatPage);
  MarginsBox->setObjectName("MarginsBox");
  LeftEdt = NumberEdit(MarginsBox, "LeftEdt");
  TopEdt = NumberEdit(MarginsBox, "TopEdt");
  RightEdt = NumberEdit(MarginsBox, "RightEdt");
  BottomEdt = NumberEdit(MarginsBox, "BottomEdt");
  auto* margins = new QGridLayout(MarginsBox);
  margins->addWidget(new QLabel("Left:", MarginsBox), 0, 0);
  margins->addWidget(LeftEdt, 0, 1);
  margins->addWidget(new QLabel("Top:", MarginsBox), 0, 2);
  margins->addWidget(TopEdt, 0, 3);
  margins->addWidget(new QLabel("Right:", MarginsBox), 1, 0);
  margins->addWidget(RightEdt, 1, 1);
  margins->addWidget(new QLabel("Bottom:", MarginsBox), 1, 2);
  margins->addWidget(BottomEdt, 1, 3);

  FontBox = new QGroupBox(" Font Control ", FormatPage);
  FontBox->setObjectName("FontBox");
  FontLbl = Named(new QLabel("Base Font:", FontBox), "FontLbl");
  FontCombo = new QComboBox(FontBox);
  FontCombo->setObjectName("FontCombo");
  FontCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FontCombo->setMinimumContentsLength(18);
  FontSizeCombo = new QComboBox(FontBox);
  FontSizeCombo->setObjectName("FontSizeCombo");
  LeadingLbl = Named(new QLabel("Leading:", FontBox), "LeadingLbl");
  LeadingEdt = NumberEdit(FontBox, "LeadingEdt");
  CharSpacingLbl = Named(new QLabel("Char spacing:", FontBox), "CharSpacingLbl");
  CharacterSpacingEdt = NumberEdit(FontBox, "CharacterSpacingEdt");
  EmbedFontChkBox = Named(new QCheckBox("Embed True Type Fonts", FontBox), "EmbedFontChkBox");
  EncodingLbl = Named(new QLabel("Encoding:", FontBox), "EncodingLbl");
  EncodingBox = new QComboBox(FontBox);
  EncodingBox->setObjectName("EncodingBox");
  // Four encodings, whose positions are the EncodingType values of a profile.
  for (int i = 0; i < 4; ++i) EncodingBox->addItem(Q(std::string(EncodingChoice(i))));
  auto* font = new QGridLayout(FontBox);
  font->addWidget(FontLbl, 0, 0);
  font->addWidget(FontCombo, 0, 1);
  font->addWidget(FontSizeCombo, 0, 2);
  font->addWidget(LeadingLbl, 1, 0);
  font->addWidget(LeadingEdt, 1, 1, Qt::AlignLeft);
  font->addWidget(CharSpacingLbl, 2, 0);
  font->addWidget(CharacterSpacingEdt, 2, 1, Qt::AlignLeft);
  font->addWidget(EmbedFontChkBox, 3, 0, 1, 3);
  font->addWidget(EncodingLbl, 4, 0);
  font->addWidget(EncodingBox, 4, 1, 1, 2);

  HtmlBox = new QGroupBox(" HTML Tag ", FormatPage);
  HtmlBox->setObjectName("HtmlBox");
  HTMLTagLbl = Named(new QLabel("Generate:", HtmlBox), "HTMLTagLbl");
  HTMLTagCombo = new QComboBox(HtmlBox);
  HTMLTagCombo->setObjectName("HTMLTagCombo");
  // The positions 0 to 2 are the HtmlTag values of a profile.
  HTMLTagCombo->addItems({"<pre>", "<xmp>", "*NONE"});
  auto* html = new QHBoxLayout(HtmlBox);
  html->addWidget(HTMLTagLbl);
  html->addWidget(HTMLTagCombo);
  html->addStretch();

  auto* left = new QVBoxLayout;
  left->addWidget(setup);
  left->addWidget(PaperBox);
  left->addWidget(MarginsBox);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(PreviewBox1);
  right->addWidget(FontBox);
  right->addWidget(HtmlBox);
  right->addStretch();
  auto* page = new QHBoxLayout(FormatPage);
  page->addLayout(left);
  page->addLayout(right, 1);
  PageControl->addTab(FormatPage, "Page Formatting");
  SetHelpContext(FormatPage, kFormatHelp);
}

void TPDFProfileOptions::BuildBookMarksPage() {
  BookMarksPage = new QWidget(PageControl);
  BookMarksPage->setObjectName("BookMarksPage");

  PreviewBox2 = PreviewGroup(BookMarksPage, 2, FromPageLbl2, FromPageEdt2, ToPageLbl2, ToPageEdt2, ViewTxtBtn2);

  auto* marks = new QGroupBox(" Bookmarks ", BookMarksPage);
  BookMarksChk = Named(new QCheckBox("Create Bookmarks?", marks), "BookMarksChk");
  (new QVBoxLayout(marks))->addWidget(BookMarksChk);

  KeyAnchorBox = new QGroupBox(" Key Anchor ", BookMarksPage);
  KeyAnchorBox->setObjectName("KeyAnchorBox");
  AnchorTextEdt = Edit(KeyAnchorBox, "AnchorTextEdt", kAnchorTextLength);
  // The same bound kPickMaxNumber limits what a pick from the preview may put in these boxes.
  AnchorColumnEdt = Ranged(Named(new QSpinBox(KeyAnchorBox), "AnchorColumnEdt"), 0, kPickMaxNumber);
  AnchorLengthEdt = Ranged(Named(new QSpinBox(KeyAnchorBox), "AnchorLengthEdt"), 0, kPickMaxNumber);
  auto* al = new QFormLayout(KeyAnchorBox);
  al->addRow("Text:", AnchorTextEdt);
  al->addRow("Column:", AnchorColumnEdt);
  al->addRow("Length:", AnchorLengthEdt);

  KeyTextBox = new QGroupBox(" Key Text ", BookMarksPage);
  KeyTextBox->setObjectName("KeyTextBox");
  TextColumnEdt = Ranged(Named(new QSpinBox(KeyTextBox), "TextColumnEdt"), 0, kPickMaxNumber);
  TextLengthEdt = Ranged(Named(new QSpinBox(KeyTextBox), "TextLengthEdt"), 0, kPickMaxNumber);
  // The offset may be negative, so that the key text can lie above the anchor line.
  TextOffsetEdt = Ranged(Named(new QSpinBox(KeyTextBox), "TextOffsetEdt"), -kPickMaxNumber, kPickMaxNumber);
  TextSortChk = Named(new QCheckBox("Sort by Key", KeyTextBox), "TextSortChk");
  auto* tl = new QFormLayout(KeyTextBox);
  tl->addRow("Column:", TextColumnEdt);
  tl->addRow("Length:", TextLengthEdt);
  tl->addRow("Line offset from Key Anchor:", TextOffsetEdt);
  tl->addRow(TextSortChk);

  auto* page = new QVBoxLayout(BookMarksPage);
  page->addWidget(PreviewBox2);
  page->addWidget(marks);
  auto* keys = new QHBoxLayout;
  keys->addWidget(KeyAnchorBox, 1);
  keys->addWidget(KeyTextBox, 1);
  page->addLayout(keys);
  page->addStretch();
  PageControl->addTab(BookMarksPage, "Bookmarks");
  SetHelpContext(BookMarksPage, kBookMarksHelp);
}

void TPDFProfileOptions::BuildOptionsPage() {
  PDFOptionsPage = new QWidget(PageControl);
  PDFOptionsPage->setObjectName("PDFOptionsPage");
  auto* encryption = new QGroupBox(" Encryption ", PDFOptionsPage);
  EncryptPDFBox = Named(new QCheckBox("Encrypt text and graphics", encryption), "EncryptPDFBox");
  OwnerPassLbl = Named(new QLabel("Security settings password", encryption), "OwnerPassLbl");
  OwnerPassEdt = Edit(encryption, "OwnerPassEdt", kPasswordLength);
  OwnerPassEdt->setEchoMode(QLineEdit::Password);
  UserPassLbl = Named(new QLabel("Open file password", encryption), "UserPassLbl");
  UserPassEdt = Edit(encryption, "UserPassEdt", kPasswordLength);
  UserPassEdt->setEchoMode(QLineEdit::Password);
  AllowPrintBox = Named(new QCheckBox("Allow printing", encryption), "AllowPrintBox");
  AllowSelectBox = Named(new QCheckBox("Allow selecting text and graphics", encryption), "AllowSelectBox");
  AllowChangeBox = Named(new QCheckBox("Allow changing the document", encryption), "AllowChangeBox");
  AllowAnnotationsBox =
      Named(new QCheckBox("Allow adding and changing of annotations and form fields", encryption), "AllowAnnotationsBox");
  auto* el = new QGridLayout(encryption);
  el->addWidget(EncryptPDFBox, 0, 0, 1, 2);
  el->addWidget(OwnerPassLbl, 1, 0);
  el->addWidget(OwnerPassEdt, 1, 1);
  el->addWidget(UserPassLbl, 2, 0);
  el->addWidget(UserPassEdt, 2, 1);
  el->addWidget(AllowPrintBox, 3, 0, 1, 2);
  el->addWidget(AllowSelectBox, 4, 0, 1, 2);
  el->addWidget(AllowChangeBox, 5, 0, 1, 2);
  el->addWidget(AllowAnnotationsBox, 6, 0, 1, 2);

  auto* compression = new QGroupBox(" Compression ", PDFOptionsPage);
  CompressPDFBox = Named(new QCheckBox("Compress text and graphics", compression), "CompressPDFBox");
  (new QVBoxLayout(compression))->addWidget(CompressPDFBox);

  auto* page = new QVBoxLayout(PDFOptionsPage);
  page->addWidget(encryption);
  page->addWidget(compression);
  page->addStretch();
  PageControl->addTab(PDFOptionsPage, "Options");
  SetHelpContext(PDFOptionsPage, kOptionsHelp);
}

void TPDFProfileOptions::BuildOverlayPage() {
  OverlayPage = new QWidget(PageControl);
  OverlayPage->setObjectName("OverlayPage");
  auto* background = new QGroupBox(" Background Option ", OverlayPage);
  OverlayOptionBox = new QComboBox(background);
  OverlayOptionBox->setObjectName("OverlayOptionBox");
  (new QVBoxLayout(background))->addWidget(OverlayOptionBox);

  // Builds one graphic group. N names its controls, as in ImagePath1Edt and WebPath2Edt, which the
  // enabling rules and tests use.
  auto graphic = [this](const char* Title, const char* Group, QLabel*& PathLbl, QLineEdit*& PathEdt,
                        QPushButton*& PathBtn, QLabel*& WebLbl, QLineEdit*& WebEdt, int N) {
    auto* box = new QGroupBox(QString::fromUtf8(Title), OverlayPage);
    box->setObjectName(Group);
    const std::string n = std::to_string(N);
    PathLbl = new QLabel("Path:", box);
    PathLbl->setObjectName(QString::fromStdString("ImagePath" + n + "Lbl"));
    PathEdt = new QLineEdit(box);
    PathEdt->setObjectName(QString::fromStdString("ImagePath" + n + "Edt"));
    PathEdt->setMaxLength(kImagePathLength);
    PathBtn = new QPushButton("...", box);
    PathBtn->setObjectName(QString::fromStdString("ImagePath" + n + "Btn"));
    PathBtn->setMaximumWidth(36);
    WebLbl = new QLabel("Web Graphic:", box);
    WebLbl->setObjectName(QString::fromStdString("WebPath" + n + "Lbl"));
    WebEdt = new QLineEdit(box);
    WebEdt->setObjectName(QString::fromStdString("WebPath" + n + "Edt"));
    WebEdt->setMaxLength(kImagePathLength);
    auto* g = new QGridLayout(box);
    g->addWidget(PathLbl, 0, 0);
    g->addWidget(PathEdt, 0, 1);
    g->addWidget(PathBtn, 0, 2);
    g->addWidget(WebLbl, 1, 0);
    g->addWidget(WebEdt, 1, 1, 1, 2);
    return box;
  };
  Image1Grp = graphic(" Graphic One ", "Image1Grp", ImagePath1Lbl, ImagePath1Edt, ImagePath1Btn, WebPath1Lbl,
                      WebPath1Edt, 1);
  Image2Grp = graphic(" Graphic Two ", "Image2Grp", ImagePath2Lbl, ImagePath2Edt, ImagePath2Btn, WebPath2Lbl,
                      WebPath2Edt, 2);
  DescMemo = new QPlainTextEdit(OverlayPage);
  DescMemo->setObjectName("DescMemo");
  DescMemo->setReadOnly(true);
  DescMemo->setMaximumHeight(90);

  auto* page = new QVBoxLayout(OverlayPage);
  page->addWidget(background);
  page->addWidget(Image1Grp);
  page->addWidget(Image2Grp);
  page->addWidget(DescMemo);
  page->addStretch();
  PageControl->addTab(OverlayPage, "Overlay");
  SetHelpContext(OverlayPage, kOverlayHelp);
}

void TPDFProfileOptions::Connect() {
  // activated fires only on the user's choice, not on setCurrentIndex, so the code's own selection
  // changes do not reload a profile.
  connect(ProfileCombo, &QComboBox::activated, this, &TPDFProfileOptions::ProfileComboChange);
  connect(BrowseBtn, &QPushButton::clicked, this, &TPDFProfileOptions::BrowseBtnClick);
  connect(SelectBtn, &QPushButton::clicked, this, &TPDFProfileOptions::SelectBtnClick);
  // OK and Select run the same handler.
  connect(OkBtn, &QPushButton::clicked, this, &TPDFProfileOptions::SelectBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TPDFProfileOptions::CancelBtnClick);
  connect(SaveProfileBtn, &QPushButton::clicked, this, &TPDFProfileOptions::SaveProfileBtnClick);
  connect(SaveProfileAsBtn, &QPushButton::clicked, this, &TPDFProfileOptions::SaveProfileAsBtnClick);
  connect(HelpBtn, &QPushButton::clicked, this, &TPDFProfileOptions::HelpBtnClick);
  connect(PreviewBtn, &QPushButton::clicked, this, &TPDFProfileOptions::PreviewBtnClick);
  connect(SaveResultBtn, &QPushButton::clicked, this, &TPDFProfileOptions::SaveResultBtnClick);
  connect(EmailResultBtn, &QPushButton::clicked, this, &TPDFProfileOptions::EmailResultBtnClick);
  connect(ViewTxtBtn1, &QPushButton::clicked, this, &TPDFProfileOptions::ViewTxtBtn1Click);
  // Copies page 2's range to page 1 first, because ViewTxtBtn1Click reads only page 1's edits.
  connect(ViewTxtBtn2, &QPushButton::clicked, this, [this] {
    FromPageEdt2Exit();
    ToPageEdt2Exit();
    ViewTxtBtn1Click();
  });
  connect(FromPageEdt1, &QLineEdit::editingFinished, this, &TPDFProfileOptions::FromPageEdt1Exit);
  connect(ToPageEdt1, &QLineEdit::editingFinished, this, &TPDFProfileOptions::ToPageEdt1Exit);
  connect(FromPageEdt2, &QLineEdit::editingFinished, this, &TPDFProfileOptions::FromPageEdt2Exit);
  connect(ToPageEdt2, &QLineEdit::editingFinished, this, &TPDFProfileOptions::ToPageEdt2Exit);
  connect(OverrideChk, &QCheckBox::clicked, this, &TPDFProfileOptions::OverrideChkClick);
  // Ticking the embed box runs the whole enabling rule of the formatting page again and marks the
  // form modified.
  connect(EmbedFontChkBox, &QCheckBox::clicked, this, &TPDFProfileOptions::OverrideChkClick);
  connect(BookMarksChk, &QCheckBox::clicked, this, &TPDFProfileOptions::BookMarksChkClick);
  connect(EncryptPDFBox, &QCheckBox::clicked, this, &TPDFProfileOptions::EncryptPDFBoxClick);
  // Unlike activated, currentIndexChanged also follows the code's own changes. So SetSettings'
  // fill runs OverlayOptionBoxChange, and ProfileComboChange clears Modified afterwards.
  connect(OverlayOptionBox, &QComboBox::currentIndexChanged, this, &TPDFProfileOptions::OverlayOptionBoxChange);
  connect(FontSizeCombo, &QComboBox::activated, this, &TPDFProfileOptions::FontSizeComboChange);
  connect(ImagePath1Btn, &QPushButton::clicked, this, &TPDFProfileOptions::ImagePath1BtnClick);
  connect(ImagePath2Btn, &QPushButton::clicked, this, &TPDFProfileOptions::ImagePath2BtnClick);
  for (QCheckBox* c : {CompressPDFBox, AllowPrintBox, AllowChangeBox, AllowSelectBox, AllowAnnotationsBox, TextSortChk})
    connect(c, &QCheckBox::clicked, this, &TPDFProfileOptions::GenericChange);
  for (QRadioButton* r : {PortraitChk, LandscapeChk}) connect(r, &QRadioButton::clicked, this, &TPDFProfileOptions::GenericChange);
  for (QLineEdit* e : {LeftEdt, TopEdt, RightEdt, BottomEdt, LeadingEdt, CharacterSpacingEdt, AnchorTextEdt,
                       ImagePath1Edt, ImagePath2Edt, WebPath1Edt, WebPath2Edt})
    connect(e, &QLineEdit::textEdited, this, &TPDFProfileOptions::GenericChange);
  for (QComboBox* c : {FontCombo, PaperSizeCombo, EncodingBox, HTMLTagCombo})
    connect(c, &QComboBox::activated, this, &TPDFProfileOptions::GenericChange);
  // valueChanged fires on setValue too. GenericChange ignores it while reading_ is set.
  for (QSpinBox* s : {AnchorColumnEdt, AnchorLengthEdt, TextColumnEdt, TextLengthEdt, TextOffsetEdt})
    connect(s, &QSpinBox::valueChanged, this, &TPDFProfileOptions::GenericChange);
  // A password changes only by the user's typing: what the edit shows
  // ("*SAME") is never taken for a password.
  connect(OwnerPassEdt, &QLineEdit::textEdited, this, [this] {
    ownerEdited_ = true;
    GenericChange();
  });
  connect(UserPassEdt, &QLineEdit::textEdited, this, [this] {
    userEdited_ = true;
    GenericChange();
  });
  // These edits are checked for a number when they lose focus (eventFilter,
  // CharacterSpacingEdtExit).
  for (QLineEdit* e : {LeftEdt, TopEdt, RightEdt, BottomEdt, LeadingEdt, CharacterSpacingEdt})
    e->installEventFilter(this);
  // Drops of the preview's selection.
  for (QWidget* w : std::initializer_list<QWidget*>{AnchorTextEdt, AnchorColumnEdt, AnchorLengthEdt, TextColumnEdt,
                                                     TextLengthEdt, TextOffsetEdt}) {
    w->setAcceptDrops(true);
    w->installEventFilter(this);
    // A drop on a spin box lands on its inner line edit, so that edit also takes drops and reports
    // them to the filter.
    if (auto* spin = qobject_cast<QSpinBox*>(w)) {
      if (auto* inner = spin->findChild<QLineEdit*>()) {
        inner->setAcceptDrops(true);
        inner->installEventFilter(this);
      }
    }
  }
}

// Uses the prompts given to the dialog, else the default ones. Every message box of this dialog
// goes through this call.
TPrompts& TPDFProfileOptions::Prompts() { return prompts_ ? *prompts_ : DefaultPrompts(); }

void TPDFProfileOptions::SetEditOnly(bool On) {
  editOnly_ = On;
  // In edit-only mode nothing is converted or previewed, so Select, the convert buttons and both
  // preview groups are hidden.
  for (QWidget* w : std::initializer_list<QWidget*>{SelectBtn, PreviewBtn, SaveResultBtn, EmailResultBtn,
                                                     PreviewBox1, PreviewBox2})
    w->setVisible(!On);
}

void TPDFProfileOptions::SetPageRangeEnabled(bool On) {
  pageRange_ = On;
  for (QWidget* w : std::initializer_list<QWidget*>{FromPageLbl1, FromPageEdt1, ToPageLbl1, ToPageEdt1, FromPageLbl2,
                                                     FromPageEdt2, ToPageLbl2, ToPageEdt2})
    w->setEnabled(On);
  // Turning the range controls on or off does the same to the preview buttons.
  SetPreviewTextEnabled(On);
}

void TPDFProfileOptions::SetPreviewTextEnabled(bool On) {
  previewText_ = On;
  // A preview button is enabled only when it is switched on and a PreviewSource exists to fetch
  // the text.
  ViewTxtBtn1->setEnabled(On && PreviewSource);
  ViewTxtBtn2->setEnabled(On && PreviewSource);
}

// ---------------------------------------------------------------------------
// Profiles

TWriterKind TPDFProfileOptions::Kind() const {
  // WriterName is set by FormShow from the format name. Any name other than the RTF and HTML
  // writers' is treated as PDF.
  if (WriterName == "RTFWriter") return TWriterKind::Rtf;
  if (WriterName == "HTMLWriter") return TWriterKind::Html;
  return TWriterKind::Pdf;
}

TProfileRef TPDFProfileOptions::ProfileAt(int Index) const {
  // Index 0, an index out of range, the trailing "*NEW*" entry and any entry with an empty path
  // all map to the global profile.
  if (Index <= 0 || Index >= static_cast<int>(ProfilePaths.size()) || ProfilePaths[Index].empty())
    return TProfileRef::GlobalProfile();
  return TProfileRef::File(ProfilePaths[Index]);
}

void TPDFProfileOptions::LoadProfiles() {
  // The current position is kept across the reload. When the new list is shorter than that
  // position, or nothing was current, the first entry is chosen.
  const int remembered = ProfileCombo->currentIndex();
  ProfilesFolder = ::ProfilesFolder(baseFolder_);
  const std::vector<TProfileEntry> entries = ListProfiles(ProfilesFolder);
  // No signal from the combo reaches a slot while the list is rebuilt.
  const QSignalBlocker block(ProfileCombo);
  ProfileCombo->clear();
  ProfilePaths.clear();
  for (const TProfileEntry& e : entries) {
    ProfileCombo->addItem(Q(e.Name));
    // Global entries get an empty path, which ProfileAt maps to the global profile.
    ProfilePaths.push_back(e.Profile.Global ? std::string() : e.Profile.Path);
  }
  ProfileCombo->addItem(kNewEntry);
  // "*NEW*" is always the last item, with an empty path, so that ProfilePaths keeps one entry per
  // combo item.
  ProfilePaths.emplace_back();
  ProfileCombo->setCurrentIndex(remembered >= 0 && remembered < ProfileCombo->count() ? remembered : 0);
  FollowSaveForm();
}

void TPDFProfileOptions::FollowSaveForm() {
  if (!SaveForm) return;
  // The save form reloads the same folder's profiles and then gets the same position as this
  // combo.
  SaveForm->LoadFormatProfiles(ProfilesFolder);
  const int index = ProfileCombo->currentIndex();
  if (index >= 0 && index < SaveForm->FormatOptionBox->count()) SaveForm->FormatOptionBox->setCurrentIndex(index);
}

void TPDFProfileOptions::SelectProfile(const TProfileRef& Profile) {
  int index = -1;
  if (Profile.Global) {
    index = 0;
  } else {
    // lexically_normal makes "a/./b.prq" and "a/b.prq" match. The last match wins. With no match
    // the index stays -1 and no item is current.
    const fs::path wanted = fs::path(Profile.Path).lexically_normal();
    for (std::size_t i = 1; i < ProfilePaths.size(); ++i)
      if (!ProfilePaths[i].empty() && fs::path(ProfilePaths[i]).lexically_normal() == wanted) index = static_cast<int>(i);
  }
  const QSignalBlocker block(ProfileCombo);
  ProfileCombo->setCurrentIndex(index);
}

void TPDFProfileOptions::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A show from the window system, such as a restore from minimized, does not reload, so edits on
  // screen stay.
  if (!Event->spontaneous()) FormShow();
}

void TPDFProfileOptions::FormShow() {
  // 1. The profiles folder, also where Save As starts.
  ProfilesFolder = ::ProfilesFolder(baseFolder_);
  SaveDialog1->setDirectory(Q(ProfilesFolder));
  // 2. The first page, the list, Cancel until Select or OK.
  PageControl->setCurrentWidget(FormatPage);
  LoadProfiles();
  // The result stays Cancel until Select or OK sets 1.
  ResultCode = 2;
  // 3. The writer: its texts and its section of the profiles follow its name.
  const int format = WriterOf(OutputFormat) ? OutputFormat : ofPdf;
  const QString name = QString::fromStdString(OutputFormatName(format));
  setWindowTitle(name + " Profile Options");
  PreviewBtn->setText("Preview " + name);
  SaveResultBtn->setText("Save " + name);
  WriterName = name.toStdString() + "Writer";
  // RTF gets the first five background choices; PDF and HTML get all six, including the graphic
  // named by page number.
  const int overlays = format == ofRtf ? 5 : 6;
  {
    const QSignalBlocker block(OverlayOptionBox);
    OverlayOptionBox->clear();
    for (int i = 0; i < overlays; ++i) OverlayOptionBox->addItem(kOverlays[static_cast<std::size_t>(i)].Item);
  }
  // 4. Fonts and sizes.
  {
    const QSignalBlocker block(FontCombo);
    FontCombo->clear();
    // Font names supplied by the caller take the place of the installed list.
    std::vector<std::string> names = FontNames;
    if (names.empty()) {
      // The installed families, then the writers' standard fonts.
      names = InstalledFontFamilies();
      for (const char* standard : {"Courier", "Helvetica", "Times-Roman"}) names.emplace_back(standard);
    }
    for (const std::string& name : names) FontCombo->addItem(QString::fromStdString(name));
  }
  {
    const QSignalBlocker block(FontSizeCombo);
    FontSizeCombo->clear();
    // HTML sizes run from 1 to 7; PDF and RTF sizes from 4 to 24.
    const int low = OutputFormat == ofHtml ? 1 : 4, high = OutputFormat == ofHtml ? 7 : 24;
    for (int size = low; size <= high; ++size) FontSizeCombo->addItem(QString::number(size));
  }
  PreviewBtn->setEnabled(Convert != nullptr);
  SaveResultBtn->setEnabled(Convert && SaveResultOffered);
  EmailResultBtn->setEnabled(Convert && EmailResultOffered);
  // SetPageRangeEnabled overwrites previewText_ with the range switch. The earlier value is kept
  // and applied again, so a preview switched off on its own stays off.
  const bool previewText = previewText_;
  SetPageRangeEnabled(pageRange_);
  SetPreviewTextEnabled(previewText);
  // 5. The chosen profile.
  ProfileComboChange();
  Modified = false;
}

void TPDFProfileOptions::ProfileComboDropDown() {
  // With nothing unsaved nothing is asked. Yes saves to the current profile; No discards the
  // edits' flag, so they are not asked about again.
  if (!Modified) return;
  if (Prompts().MessageDlg(kChangedQuestion, mtWarning, mbYes | mbNo, 0) == mrYes)
    SaveProfileBtnClick();
  else
    Modified = false;
}

void TPDFProfileOptions::ProfileComboChange() {
  // A choice made without opening the list (keys) asks about unsaved
  // edits too, for the profile they belong to.
  if (Modified && shownIndex_ != ProfileCombo->currentIndex()) {
    const int chosen = ProfileCombo->currentIndex();
    const bool chosenNew = chosen == ProfileCombo->count() - 1;
    const TProfileRef target = ProfileAt(chosen);
    {
      const QSignalBlocker block(ProfileCombo);
      ProfileCombo->setCurrentIndex(shownIndex_);
    }
    ProfileComboDropDown();
    // The user's choice is then restored: "*NEW*" by position, any other profile by path. A Yes on
    // "*NEW*" runs Save As, which reloads the list and can move the entries.
    if (chosenNew)
      ProfileCombo->setCurrentIndex(ProfileCombo->count() - 1);
    else
      SelectProfile(target);
  }
  const int index = ProfileCombo->currentIndex();
  // reading_ keeps GenericChange quiet during the fill. The enabling handlers below set Modified
  // anyway, and it is cleared at the end.
  reading_ = true;
  const TProfileRead read = ReadProfileSettings(ProfileAt(index), Kind());
  SetSettings(read.Settings);
  // The enabling rules are run again for the values just read.
  OverrideChkClick();
  BookMarksChkClick();
  EncryptPDFBoxClick();
  OverlayOptionBoxChange();
  // The save form's list follows the profile now shown.
  if (SaveForm && index >= 0 && index < SaveForm->FormatOptionBox->count())
    SaveForm->FormatOptionBox->setCurrentIndex(index);
  reading_ = false;
  shownIndex_ = index;
  Modified = false;
}

void TPDFProfileOptions::BrowseBtnClick() {
  TRegistry reg;
  std::string start = ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ProfilesDir", "");
  // A blank or missing stored folder starts the folder dialog at the default profiles folder.
  if (start.find_first_not_of(' ') == std::string::npos) start = ::ProfilesFolder(baseFolder_);
  std::optional<std::string> folder;
  if (ChooseFolder) {
    folder = ChooseFolder(start);
  } else {
    const QString chosen = AskFolder(this, "Browse for Folder", Q(start));
    if (!chosen.isEmpty()) folder = B(chosen);
  }
  // A cancelled folder dialog stores nothing, but the list is reloaded all the same.
  if (folder) WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ProfilesDir", *folder);
  {
    const QSignalBlocker block(ProfileCombo);
    // With no current item, LoadProfiles falls back to the first entry of the reloaded list.
    ProfileCombo->setCurrentIndex(-1);
  }
  LoadProfiles();
  ProfileComboChange();
}

void TPDFProfileOptions::SaveProfileBtnClick() {
  const int index = ProfileCombo->currentIndex();
  if (index < 0) return;
  // "*NEW*" has no file of its own, so saving it means Save As.
  if (index == ProfileCombo->count() - 1) {
    SaveProfileAsBtnClick();
    return;
  }
  // Overwriting the global profile goes ahead only after OK in the warning.
  if (index == 0 && Prompts().MessageDlg("Warning.  You are about to update the Global Profile.", mtWarning,
                                         mbOK | mbCancel, 0) != mrOk)
    return;
  const TProfileSave saved = SaveProfile(ProfileAt(index), Kind(), Settings());
  if (!saved.Ok) {
    Prompts().MessageDlg(saved.Error, mtError, mbOK, 0);
    return;
  }
  // After a save the edits show the placeholder again and the edited flags are cleared. So later
  // Settings calls send kSamePassword until the user types a new password.
  OwnerPassEdt->setText(QString::fromUtf8(kSamePassword.data(), kSamePassword.size()));
  UserPassEdt->setText(QString::fromUtf8(kSamePassword.data(), kSamePassword.size()));
  ownerEdited_ = userEdited_ = false;
  Modified = false;
}

void TPDFProfileOptions::SaveProfileAsBtnClick() {
  std::string path;
  if (ChooseSaveAsFile) {
    const std::optional<std::string> chosen = ChooseSaveAsFile(ProfilesFolder);
    if (!chosen) return;
    path = *chosen;
  } else {
    SaveDialog1->setDirectory(Q(ProfilesFolder));
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) return;
    path = B(SaveDialog1->selectedFiles().front());
  }
  // A name holding control bytes is refused with a message, and nothing is written.
  if (const std::string why = ChosenFileControlByteProblem(path); !why.empty()) {
    Prompts().MessageDlg("The profile name holds " + why + ". Type the name without it.", mtError, mbOK, 0);
    return;
  }
  const TProfileSave saved = SaveProfileAs(path, Kind(), Settings(), ProfileAt(ProfileCombo->currentIndex()));
  if (!saved.Ok) {
    Prompts().MessageDlg(saved.Error, mtError, mbOK, 0);
    return;
  }
  OwnerPassEdt->setText(QString::fromUtf8(kSamePassword.data(), kSamePassword.size()));
  UserPassEdt->setText(QString::fromUtf8(kSamePassword.data(), kSamePassword.size()));
  ownerEdited_ = userEdited_ = false;
  Modified = false;
  LoadProfiles();
  // The new entry, when the list shows it under its file name.
  const std::string written = saved.Path.empty() ? path : saved.Path;
  const QString stem = QFileInfo(Q(written)).completeBaseName();
  int found = -1;
  const fs::path wanted = fs::path(written).lexically_normal();
  // Skips the global entry and "*NEW*". An entry counts only when both its path and its shown name
  // match the file. Otherwise found stays -1 and no item is current.
  for (std::size_t i = 1; i + 1 < ProfilePaths.size(); ++i)
    if (fs::path(ProfilePaths[i]).lexically_normal() == wanted && ProfileCombo->itemText(static_cast<int>(i)) == stem)
      found = static_cast<int>(i);
  {
    const QSignalBlocker block(ProfileCombo);
    ProfileCombo->setCurrentIndex(found);
  }
  // Later changes of profile compare with the entry just saved.
  shownIndex_ = found;
  FollowSaveForm();
}

void TPDFProfileOptions::SelectBtnClick() {
  // Select on "*NEW*" first saves as. If that is cancelled or fails, "*NEW*" is still current and
  // the dialog stays open.
  if (ProfileCombo->currentIndex() == ProfileCombo->count() - 1) {
    SaveProfileAsBtnClick();
    if (ProfileCombo->currentIndex() == ProfileCombo->count() - 1) return;
  }
  // Also stops when Save As succeeded but its entry was not found, which leaves no item current.
  if (ProfileCombo->currentIndex() < 0) return;
  ResultCode = 1;
  // Closing goes through done(), which asks about unsaved edits.
  done(QDialog::Accepted);
}

void TPDFProfileOptions::CancelBtnClick() {
  ResultCode = 2;
  done(QDialog::Rejected);
}

bool TPDFProfileOptions::FormCloseQuery() {
  // Only an OK close with unsaved edits asks. Yes saves and closes if the save worked; a failed
  // save keeps the dialog open with the result back at Cancel. Cancel in the question keeps it
  // open too.
  if (ResultCode != 1 || !Modified) return true;
  switch (Prompts().MessageDlg(kChangedQuestion, mtWarning, mbYes | mbNo | mbCancel, 0)) {
    case mrYes:
      SaveProfileBtnClick();
      if (Modified) ResultCode = 2;
      return !Modified;
    case mrNo:
      return true;
    default:
      ResultCode = 2;
      return false;
  }
}

void TPDFProfileOptions::FormClose() {
  if (Preview->isVisible()) Preview->close();
}

void TPDFProfileOptions::done(int Result) {
  // Any close other than an accept, such as Esc or the close box, counts as Cancel and so asks
  // nothing.
  if (Result != QDialog::Accepted) ResultCode = 2;
  if (!FormCloseQuery()) return;
  FormClose();
  QDialog::done(Result);
}

void TPDFProfileOptions::HelpBtnClick() {
  // The help topic is that of the tab now shown.
  ShowHelpTopic(HelpContextOf(PageControl->currentWidget()), HelpPointers, kHelpFileName);
}

// ---------------------------------------------------------------------------
// The controls and the profile values

TProfileSettings TPDFProfileOptions::Settings() const {
  TProfileSettings s;
  s.Override = OverrideChk->isChecked();
  // A font or size that the lists do not hold keeps the profile's value.
  s.Font = FontCombo->currentIndex() >= 0 ? B(FontCombo->currentText()) : readFont_;
  s.FontSize = FontSizeCombo->currentIndex() >= 0 ? B(FontSizeCombo->currentText()) : readFontSize_;
  s.Leading = B(LeadingEdt->text());
  s.CharSpacing = B(CharacterSpacingEdt->text());
  s.Portrait = PortraitChk->isChecked();
  // No current item is stored as 0, as with HtmlTag, EncodingType and OverlayOption below.
  s.PageDesc = std::max(0, PaperSizeCombo->currentIndex());
  s.LMargin = B(LeftEdt->text());
  s.TMargin = B(TopEdt->text());
  s.RMargin = B(RightEdt->text());
  s.BMargin = B(BottomEdt->text());
  s.HtmlTag = std::max(0, HTMLTagCombo->currentIndex());
  s.BookMarks = BookMarksChk->isChecked();
  s.AnchorText = B(AnchorTextEdt->text());
  s.AnchorColumn = AnchorColumnEdt->value();
  s.AnchorLength = AnchorLengthEdt->value();
  s.KeyColumn = TextColumnEdt->value();
  s.KeyLength = TextLengthEdt->value();
  s.KeyOffset = TextOffsetEdt->value();
  s.KeySort = TextSortChk->isChecked();
  s.Compress = CompressPDFBox->isChecked();
  s.Encrypt = EncryptPDFBox->isChecked();
  s.AllowPrint = AllowPrintBox->isChecked();
  s.AllowChange = AllowChangeBox->isChecked();
  s.AllowSelect = AllowSelectBox->isChecked();
  s.AllowAnnotate = AllowAnnotationsBox->isChecked();
  s.EmbedTTFont = EmbedFontChkBox->isChecked();
  s.EncodingType = std::max(0, EncodingBox->currentIndex());
  // A password the user did not type is sent as kSamePassword instead of the placeholder text in
  // the edit.
  s.OwnerPass = ownerEdited_ ? B(OwnerPassEdt->text()) : std::string(kSamePassword);
  s.UserPass = userEdited_ ? B(UserPassEdt->text()) : std::string(kSamePassword);
  s.OverlayOption = std::max(0, OverlayOptionBox->currentIndex());
  s.ImagePath1 = B(ImagePath1Edt->text());
  s.ImagePath2 = B(ImagePath2Edt->text());
  s.ImageWebPath1 = B(WebPath1Edt->text());
  s.ImageWebPath2 = B(WebPath2Edt->text());
  return s;
}

void TPDFProfileOptions::SetSettings(const TProfileSettings& S) {
  // SetSettings may run inside ProfileComboChange's own reading_ period, so the earlier state is
  // restored, not simply cleared.
  const bool wasReading = reading_;
  reading_ = true;
  OverrideChk->setChecked(S.Override);
  readFont_ = S.Font;
  readFontSize_ = S.FontSize;
  // A font or size missing from the lists gives index -1. Settings then falls back to readFont_
  // and readFontSize_.
  FontCombo->setCurrentIndex(FontCombo->findText(Q(S.Font), Qt::MatchExactly));
  FontSizeCombo->setCurrentIndex(FontSizeCombo->findText(Q(S.FontSize), Qt::MatchExactly));
  LeadingEdt->setText(Q(S.Leading));
  CharacterSpacingEdt->setText(Q(S.CharSpacing));
  PortraitChk->setChecked(S.Portrait);
  LandscapeChk->setChecked(!S.Portrait);
  // A stored index outside the list, such as 99, leaves no paper size current.
  PaperSizeCombo->setCurrentIndex(S.PageDesc >= 0 && S.PageDesc < PaperSizeCombo->count() ? S.PageDesc : -1);
  LeftEdt->setText(Q(S.LMargin));
  TopEdt->setText(Q(S.TMargin));
  RightEdt->setText(Q(S.RMargin));
  BottomEdt->setText(Q(S.BMargin));
  HTMLTagCombo->setCurrentIndex(S.HtmlTag >= 0 && S.HtmlTag < HTMLTagCombo->count() ? S.HtmlTag : -1);
  BookMarksChk->setChecked(S.BookMarks);
  AnchorTextEdt->setText(Q(S.AnchorText));
  AnchorColumnEdt->setValue(S.AnchorColumn);
  AnchorLengthEdt->setValue(S.AnchorLength);
  TextColumnEdt->setValue(S.KeyColumn);
  TextLengthEdt->setValue(S.KeyLength);
  TextOffsetEdt->setValue(S.KeyOffset);
  TextSortChk->setChecked(S.KeySort);
  CompressPDFBox->setChecked(S.Compress);
  EncryptPDFBox->setChecked(S.Encrypt);
  AllowPrintBox->setChecked(S.AllowPrint);
  AllowChangeBox->setChecked(S.AllowChange);
  AllowSelectBox->setChecked(S.AllowSelect);
  AllowAnnotationsBox->setChecked(S.AllowAnnotate);
  EmbedFontChkBox->setChecked(S.EmbedTTFont);
  EncodingBox->setCurrentIndex(S.EncodingType >= 0 && S.EncodingType < EncodingBox->count() ? S.EncodingType : -1);
  // The stored passwords never enter the edits.
  OwnerPassEdt->setText(QString::fromUtf8(kSamePassword.data(), kSamePassword.size()));
  UserPassEdt->setText(QString::fromUtf8(kSamePassword.data(), kSamePassword.size()));
  ownerEdited_ = userEdited_ = false;
  OverlayOptionBox->setCurrentIndex(S.OverlayOption >= 0 && S.OverlayOption < OverlayOptionBox->count()
                                        ? S.OverlayOption
                                        : -1);
  ImagePath1Edt->setText(Q(S.ImagePath1));
  ImagePath2Edt->setText(Q(S.ImagePath2));
  WebPath1Edt->setText(Q(S.ImageWebPath1));
  WebPath2Edt->setText(Q(S.ImageWebPath2));
  reading_ = wasReading;
}

// ---------------------------------------------------------------------------
// Enabling rules

void TPDFProfileOptions::OverrideChkClick() {
  const bool on = OverrideChk->isChecked();
  const TWriterKind kind = Kind();
  const bool html = kind == TWriterKind::Html;
  for (QWidget* w : std::initializer_list<QWidget*>{PaperBox, MarginsBox, FontBox, FontCombo, FontLbl, FontSizeCombo})
    w->setEnabled(on);
  // PDF and RTF share paper, margins and encoding; HTML uses the HTML tag instead.
  if (!html) {
    for (QWidget* w : std::initializer_list<QWidget*>{PaperSizeCombo, PortraitChk, LandscapeChk, LeftEdt, TopEdt,
                                                       RightEdt, BottomEdt, EncodingLbl, EncodingBox})
      w->setEnabled(on);
    HtmlBox->hide();
    EncodingLbl->show();
    EncodingBox->show();
    if (kind == TWriterKind::Pdf) {
      EmbedFontChkBox->show();
      EmbedFontChkBox->setEnabled(on);
    } else {
      // RTF unticks the embed box, so it is never saved as on for RTF.
      EmbedFontChkBox->setChecked(false);
      EmbedFontChkBox->hide();
    }
  } else {
    // For HTML, paper and margins are always off and the HTML tag is always on, whatever Override
    // says.
    PaperBox->setEnabled(false);
    MarginsBox->setEnabled(false);
    HtmlBox->show();
    HtmlBox->setEnabled(true);
    HTMLTagLbl->setEnabled(true);
    HTMLTagCombo->setEnabled(true);
    EncodingLbl->hide();
    EncodingBox->hide();
    EmbedFontChkBox->hide();
  }
  // The Options tab (encryption, compression) is shown for PDF only.
  PageControl->setTabVisible(PageControl->indexOf(PDFOptionsPage), kind == TWriterKind::Pdf);
  for (QWidget* w : std::initializer_list<QWidget*>{LeadingEdt, CharacterSpacingEdt, LeadingLbl, CharSpacingLbl})
    w->setEnabled(on && !html);
  // Set even when called by ProfileComboChange, which clears it again after its fill.
  Modified = true;
}

void TPDFProfileOptions::BookMarksChkClick() {
  const bool on = BookMarksChk->isChecked();
  KeyAnchorBox->setEnabled(on);
  KeyTextBox->setEnabled(on);
  Modified = true;
}

void TPDFProfileOptions::EncryptPDFBoxClick() {
  const bool on = EncryptPDFBox->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{OwnerPassEdt, OwnerPassLbl, UserPassEdt, UserPassLbl,
                                                     AllowPrintBox, AllowSelectBox, AllowChangeBox,
                                                     AllowAnnotationsBox})
    w->setEnabled(on);
  Modified = true;
}

void TPDFProfileOptions::OverlayOptionBoxChange() {
  const int index = OverlayOptionBox->currentIndex();
  // With no current choice (index -1) the graphic controls and the description stay as they were.
  if (index >= 0 && index < static_cast<int>(kOverlays.size())) {
    const TOverlayChoice& choice = kOverlays[static_cast<std::size_t>(index)];
    const bool html = Kind() == TWriterKind::Html;
    auto graphic = [html](bool On, QGroupBox* Box, QLabel* PathLbl, QLineEdit* PathEdt, QPushButton* PathBtn,
                          QLabel* WebLbl, QLineEdit* WebEdt) {
      for (QWidget* w : std::initializer_list<QWidget*>{Box, PathLbl, PathEdt, PathBtn}) w->setEnabled(On);
      // Example: choice 2 enables both graphic groups; their web path fields are enabled only for
      // HTML.
      WebLbl->setEnabled(On && html);
      WebEdt->setEnabled(On && html);
    };
    graphic(choice.One, Image1Grp, ImagePath1Lbl, ImagePath1Edt, ImagePath1Btn, WebPath1Lbl, WebPath1Edt);
    graphic(choice.Two, Image2Grp, ImagePath2Lbl, ImagePath2Edt, ImagePath2Btn, WebPath2Lbl, WebPath2Edt);
    DescMemo->setPlainText(QString::fromUtf8(choice.Description));
  }
  Modified = true;
}

void TPDFProfileOptions::GenericChange() {
  if (!reading_) Modified = true;
}

void TPDFProfileOptions::FontSizeComboChange() {
  if (Kind() != TWriterKind::Html) {
    const std::optional<int> leading = WholeNumber(LeadingEdt->text());
    // Example: Leading "" or "0", with size 10 chosen, becomes "10". "12.5" is not a whole number
    // and is replaced as well. "14" stays.
    if (!leading || *leading == 0) LeadingEdt->setText(FontSizeCombo->currentText());
  }
  GenericChange();
}

bool TPDFProfileOptions::CharacterSpacingEdtExit(QLineEdit* Edit) {
  // The message box and the focus moving back both cause focus-out events. exitChecking_ makes
  // them pass without a second check.
  if (exitChecking_) return true;
  const std::string text = B(Edit->text());
  auto refuse = [this, Edit](const std::string& Message) {
    // The message and the focus going back are one exit: the focus they
    // move is not checked again.
    exitChecking_ = true;
    Prompts().MessageDlg(Message, mtError, mbOK, 0);
    Edit->setFocus();
    exitChecking_ = false;
    return false;
  };
  const std::optional<double> value = TextToNumber(text);
  if (!value) return refuse("Error. " + text + " is not a valid number.");
  char formatted[64];
  // Two decimals, left-aligned in at least five characters: 3 becomes "3.00 " and 12.5 becomes
  // "12.50".
  std::snprintf(formatted, sizeof formatted, "%-5.2f", *value);
  // Only a changed text marks the form modified.
  if (Edit->text() != QString::fromLatin1(formatted)) {
    Edit->setText(QString::fromLatin1(formatted));
    GenericChange();
  }
  // The range is checked after the reformat, so the message shows the formatted value. The value
  // stays in the edit, and the focus goes back to it.
  if (*value > 999.99 || *value < -999.99)
    return refuse("Error. " + std::string(formatted) + " must be within the range of -999.99 and 999.99.");
  return true;
}

// ---------------------------------------------------------------------------
// Page ranges, graphics

void TPDFProfileOptions::MirrorPage(QLineEdit* From, QLineEdit* To) {
  // Only a whole number is copied, so "5" or " 05" gives "5" in the other page's edit, while "abc"
  // leaves that edit as it was.
  if (const std::optional<int> page = WholeNumber(From->text())) To->setText(QString::number(*page));
}

void TPDFProfileOptions::FromPageEdt1Exit() { MirrorPage(FromPageEdt1, FromPageEdt2); }
void TPDFProfileOptions::ToPageEdt1Exit() { MirrorPage(ToPageEdt1, ToPageEdt2); }
void TPDFProfileOptions::FromPageEdt2Exit() { MirrorPage(FromPageEdt2, FromPageEdt1); }
void TPDFProfileOptions::ToPageEdt2Exit() { MirrorPage(ToPageEdt2, ToPageEdt1); }

void TPDFProfileOptions::ChooseImage(QLineEdit* Edit) {
  const std::optional<std::string> file = ChooseFileToOpen(this, "JPG (*.jpg)", ChooseFile);
  if (!file) return;
  // The edit always receives an absolute path.
  Edit->setText(QFileInfo(Q(*file)).absoluteFilePath());
  GenericChange();
}

void TPDFProfileOptions::ImagePath1BtnClick() { ChooseImage(ImagePath1Edt); }
void TPDFProfileOptions::ImagePath2BtnClick() { ChooseImage(ImagePath2Edt); }

// ---------------------------------------------------------------------------
// Convert actions and the text preview

void TPDFProfileOptions::RunConvert(TConvertAction Action) {
  if (!Convert) return;
  const int before = ProfileCombo->currentIndex();
  const bool beforeNew = before == ProfileCombo->count() - 1;
  const TProfileRef beforeProfile = ProfileAt(before);
  bool temporary = false;
  // Unsaved edits go into a temporary profile so that the conversion uses what the form shows. The
  // list is reloaded and the temporary profile chosen, so FollowSaveForm hands its position to the
  // save form.
  if (Modified) {
    const TProfileSave written = WriteTemporaryProfile(ProfilesFolder, Kind(), Settings(), beforeProfile);
    if (!written.Ok) {
      Prompts().MessageDlg(written.Error, mtError, mbOK, 0);
      return;
    }
    temporary = true;
    LoadProfiles();
    SelectProfile(TProfileRef::File(written.Path));
  }
  FollowSaveForm();
  Convert(Action);
  // The temporary profile goes, whatever the conversion did; the profile
  // chosen before is chosen again (its edits stay unsaved in the form).
  if (temporary) {
    // The temporary profile is deleted after Convert returns, whatever it did.
    DeleteTemporaryProfile(ProfilesFolder);
    LoadProfiles();
    if (beforeNew) {
      const QSignalBlocker block(ProfileCombo);
      ProfileCombo->setCurrentIndex(ProfileCombo->count() - 1);
    } else {
      SelectProfile(beforeProfile);
    }
    // Modified stays set, so the edits are still asked about later.
    shownIndex_ = ProfileCombo->currentIndex();
    FollowSaveForm();
  }
}

void TPDFProfileOptions::PreviewBtnClick() { RunConvert(caPreview); }
void TPDFProfileOptions::SaveResultBtnClick() { RunConvert(caSave); }
void TPDFProfileOptions::EmailResultBtnClick() { RunConvert(caEmail); }

void TPDFProfileOptions::ViewTxtBtn1Click() {
  if (!PreviewSource) return;
  // Without the range controls (an open document) the first ten pages.
  const std::optional<int> from = pageRange_ ? WholeNumber(FromPageEdt1->text()) : 1;
  const std::optional<int> to = pageRange_ ? WholeNumber(ToPageEdt1->text()) : 10;
  std::string text;
  std::string why;
  // Example: From 5 and To 3 give the message that they are not a page range. The preview still
  // opens, with empty text and that message.
  if (!from || !to || *from < 1 || *to < *from) {
    why = "Pages " + B(FromPageEdt1->text()) + " to " + B(ToPageEdt1->text()) + " are not a page range.";
  } else if (!PreviewSource(*from, *to, text)) {
    // Text left by a failed fetch is not shown.
    text.clear();
    why = "The text of pages " + std::to_string(*from) + " to " + std::to_string(*to) + " could not be fetched.";
  } else if (text.empty()) {
    why = "There is no text on pages " + std::to_string(*from) + " to " + std::to_string(*to) + ".";
  }
  Preview->LoadReportText(text);
  Preview->ShowPreview(this);
  if (!why.empty()) Preview->ShowStatus(why);
}

bool TPDFProfileOptions::TakeAnchorPick(const TPreviewPick& Pick) {
  // PickRefusal checks the pick against the anchor edit's length limit. A refusal is shown in the
  // preview's status and changes nothing.
  if (const std::string why = PickRefusal(Pick, AnchorTextEdt->maxLength()); !why.empty()) {
    Preview->ShowStatus(why);
    return false;
  }
  // The Bookmarks tab is brought forward so the user sees the values the pick filled in.
  PageControl->setCurrentWidget(BookMarksPage);
  AnchorTextEdt->setText(Q(Pick.Text));
  AnchorColumnEdt->setValue(Pick.Column);
  AnchorLengthEdt->setValue(Pick.Length);
  Preview->AnchorLine = Pick.Line;
  GenericChange();
  return true;
}

bool TPDFProfileOptions::TakeKeyTextPick(const TPreviewPick& Pick, std::optional<int> Offset) {
  std::string why = PickRefusal(Pick, kPickMaxNumber);
  // An offset beyond ±kPickMaxNumber is refused with the distance in lines. Drops pass no offset
  // and so set only the column and the length.
  if (why.empty() && Offset && (*Offset > kPickMaxNumber || *Offset < -kPickMaxNumber))
    why = "The line lies " + std::to_string(*Offset) + " lines from the key anchor; at most " +
          std::to_string(kPickMaxNumber) + " are allowed.";
  if (!why.empty()) {
    Preview->ShowStatus(why);
    return false;
  }
  PageControl->setCurrentWidget(BookMarksPage);
  TextColumnEdt->setValue(Pick.Column);
  TextLengthEdt->setValue(Pick.Length);
  if (Offset) TextOffsetEdt->setValue(*Offset);
  GenericChange();
  return true;
}

bool TPDFProfileOptions::DropOn(QWidget* Target, const TPreviewPick& Pick) {
  // Drops on the three anchor fields take an anchor pick. Any other watched drop target takes key
  // text, without an offset.
  if (Target == AnchorTextEdt || Target == AnchorColumnEdt || Target == AnchorLengthEdt) return TakeAnchorPick(Pick);
  return TakeKeyTextPick(Pick, std::nullopt);
}

bool TPDFProfileOptions::eventFilter(QObject* Watched, QEvent* Event) {
  auto* widget = qobject_cast<QWidget*>(Watched);
  switch (Event->type()) {
    case QEvent::FocusOut: {
      auto* edit = qobject_cast<QLineEdit*>(Watched);
      const auto reason = static_cast<QFocusEvent*>(Event)->reason();
      // Focus going to a popup or another window is not checked; only a move within the dialog is.
      if (edit && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
          (edit == LeftEdt || edit == TopEdt || edit == RightEdt || edit == BottomEdt || edit == LeadingEdt ||
           edit == CharacterSpacingEdt))
        CharacterSpacingEdtExit(edit);
      break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Only a selection dragged from this program's preview.
      auto* e = static_cast<QDropEvent*>(Event);
      // Only data PickFromMime recognises is accepted. Returning true keeps the edit's own drop
      // handling from inserting plain text.
      if (PickFromMime(e->mimeData()))
        e->acceptProposedAction();
      else
        e->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(Event);
      const std::optional<TPreviewPick> pick = PickFromMime(e->mimeData());
      if (!pick) {
        e->ignore();
        return true;
      }
      e->acceptProposedAction();
      // A spin box's inner edit stands for the spin box.
      QWidget* target = widget;
      // A drop on a spin box's inner edit is handed on as the spin box, so DropOn can compare it
      // with AnchorColumnEdt and the others.
      if (widget && qobject_cast<QSpinBox*>(widget->parentWidget())) target = widget->parentWidget();
      DropOn(target, *pick);
      return true;
    }
    default:
      break;
  }
  return QDialog::eventFilter(Watched, Event);
}
