/*
 * Builds the spool-file command prompt: four group boxes of fields in a two-column grid, a button
 * row, and a folder picker and a file picker that fill PathNameBox and RunquillEdt. FormShow puts
 * every field except the two page spin boxes back to its initial content. The constructor calls it
 * once and showEvent calls it again on each show, so the page range alone survives between uses.
 * DeleteRight and HoldRight are read by FormShow, so they only take effect when set before the
 * dialog is shown. OKBtnClick checks the page range and accepts, and the caller then reads the
 * fields itself.
 */
#include "viewer-dialogs/ZKVNSPLF1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/FileIcons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/ShowHelp.h"
#include "platform/Paths.h"

namespace {

// The range of both page spin boxes; FromEdt starts at the first page and ToEdt at the last, so
// untouched boxes ask for every page.
constexpr int kFirstPage = 1;
constexpr int kLastPage = 99999;
// The value the fields show for no choice; FormShow puts it in most of them, and the password box
// keeps it readable just like an empty text.
const char* const kNone = "*NONE";

// An editable combo box whose typed text is capped at MaxLength characters; NoInsert keeps what
// the user types out of the item list, so the list holds only what Reset put there.
QComboBox* Box(QWidget* Parent, const char* Name, int MaxLength) {
  auto* box = new QComboBox(Parent);
  box->setObjectName(Name);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->lineEdit()->setMaxLength(MaxLength);
  return box;
}

// A combo box that only chooses among its items, which the caller adds.
QComboBox* ListBox(QWidget* Parent, const char* Name) {
  auto* box = new QComboBox(Parent);
  box->setObjectName(Name);
  return box;
}

QLineEdit* Edit(QWidget* Parent, const char* Name, int MaxLength) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(Name);
  edit->setMaxLength(MaxLength);
  return edit;
}

// A page spin box limited to kFirstPage..kLastPage and starting at Value.
QSpinBox* PageEdit(QWidget* Parent, const char* Name, int Value) {
  auto* edit = new QSpinBox(Parent);
  edit->setObjectName(Name);
  edit->setRange(kFirstPage, kLastPage);
  edit->setValue(Value);
  return edit;
}

// An editable box: its items and the text it shows.
void Reset(QComboBox* Box, const QStringList& Items, const QString& Text) {
  // Clearing first keeps repeated shows from piling up items; the edit text is set after addItems
  // so it replaces the first item that adding makes current, e.g. PathNameBox lists *NONE and the
  // reports folder but shows *NONE, and EmailGroupBox shows *NONE with no items at all.
  Box->clear();
  Box->addItems(Items);
  Box->setEditText(Text);
}

// A field and its "..." button on one row.
QHBoxLayout* WithButton(QWidget* Field, QPushButton* Button) {
  // The field takes stretch 1 so it absorbs the row's spare width while the button stays 32 pixels
  // wide.
  auto* row = new QHBoxLayout;
  row->addWidget(Field, 1);
  row->addWidget(Button);
  Button->setFixedWidth(32);
  return row;
}

}  // namespace

TZKvnSplf::TZKvnSplf(QWidget* Parent) : QDialog(Parent) {
  setObjectName("ZKvnSplf");
  setWindowTitle("Bramwick ZKVNSPLF");
  // Filled before InstallHelpKey below, which is given the address of HelpPointers.
  LoadHelpPointers(HelpPointers);

  FormatGroup = new QGroupBox(" Format As ", this);
  DownloadFormatBox = ListBox(FormatGroup, "DownloadFormatBox");
  // FormShow selects the second item, the print format, on every show.
  DownloadFormatBox->addItems({"Data File Format", "Print Format (with embedded blank lines and page breaks)",
                               "Rich Format (Print format + support for Rich Format Tags)"});
  auto* format = new QFormLayout(FormatGroup);
  format->addRow("Format", DownloadFormatBox);

  OptionsGroup = new QGroupBox(" Spool File Options ", this);
  FromEdt = PageEdit(OptionsGroup, "FromEdt", kFirstPage);
  ToEdt = PageEdit(OptionsGroup, "ToEdt", kLastPage);
  FileNameBox = Box(OptionsGroup, "FileNameBox", 32);
  auto* options = new QFormLayout(OptionsGroup);
  options->addRow("Start page", FromEdt);
  options->addRow("End page", ToEdt);
  options->addRow("File name", FileNameBox);

  ActionsGroup = new QGroupBox(" Spool File Actions", this);
  PathNameBox = Box(ActionsGroup, "PathNameBox", 128);
  PathBtn = new QPushButton("...", ActionsGroup);
  PathBtn->setObjectName("PathBtn");
  EmailAddressBox = Box(ActionsGroup, "EmailAddressBox", 256);
  EmailGroupBox = Box(ActionsGroup, "EmailGroupBox", 10);
  EmailSubjectEdt = Edit(ActionsGroup, "EmailSubjectEdt", 80);
  AttachBox = ListBox(ActionsGroup, "AttachBox");
  // Index 0, *NO, is what FormShow selects.
  AttachBox->addItems({"*NO", "*YES"});
  auto* actions = new QFormLayout(ActionsGroup);
  actions->addRow("Path", WithButton(PathNameBox, PathBtn));
  actions->addRow("Email address", EmailAddressBox);
  actions->addRow("Email group", EmailGroupBox);
  actions->addRow("Email subject", EmailSubjectEdt);
  actions->addRow("Include report in email body", AttachBox);

  AdditionalGroup = new QGroupBox(" Additional Options ", this);
  CreateUnqBox = new QCheckBox("Create unique PC file name", AdditionalGroup);
  CreateUnqBox->setObjectName("CreateUnqBox");
  RunquillEdt = Edit(AdditionalGroup, "RunquillEdt", 128);
  RunquillBtn = new QPushButton("...", AdditionalGroup);
  RunquillBtn->setObjectName("RunquillBtn");
  InputFileBox = Box(AdditionalGroup, "InputFileBox", 128);
  OutputFileBox = Box(AdditionalGroup, "OutputFileBox", 128);
  ZipFileBox = Box(AdditionalGroup, "ZipFileBox", 32);
  ZipPasswordBox = Box(AdditionalGroup, "ZipPasswordBox", 10);
  // The password is shown as dots; only the no-password value stays
  // readable.
  connect(ZipPasswordBox, &QComboBox::editTextChanged, this, [this](const QString& Text) {
    ZipPasswordBox->lineEdit()->setEchoMode(Text.isEmpty() || Text == kNone ? QLineEdit::Normal
                                                                            : QLineEdit::Password);
  });
  // Its items depend on the rights, so FormShow fills it.
  PostOptionBox = ListBox(AdditionalGroup, "PostOptionBox");
  UserDataBox = Box(AdditionalGroup, "UserDataBox", 10);
  for (QWidget* field : std::initializer_list<QWidget*>{RunquillEdt, InputFileBox, OutputFileBox, ZipFileBox,
                                                       ZipPasswordBox, PostOptionBox, UserDataBox})
    field->setMinimumWidth(220);
  auto* additional = new QFormLayout(AdditionalGroup);
  // Lets every field, combo boxes included, widen with the group instead of keeping its size hint.
  additional->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  additional->addRow(CreateUnqBox);
  additional->addRow("Runquill", WithButton(RunquillEdt, RunquillBtn));
  additional->addRow("Input file name", InputFileBox);
  additional->addRow("Output file name", OutputFileBox);
  additional->addRow("Zip file name", ZipFileBox);
  additional->addRow("Password", ZipPasswordBox);
  additional->addRow("Post download action", PostOptionBox);
  additional->addRow("User data value", UserDataBox);

  TDialogButtons buttons = MakeDialogButtons(this);
  OKBtn = buttons.Ok;
  CancelBtn = buttons.Cancel;
  HelpBtn = buttons.Help;

  auto* grid = new QGridLayout;
  grid->addWidget(FormatGroup, 0, 0);
  grid->addWidget(OptionsGroup, 1, 0);
  grid->addWidget(ActionsGroup, 2, 0);
  // The additional options take the whole right column, spanning the three rows of the left-hand
  // groups.
  grid->addWidget(AdditionalGroup, 0, 1, 3, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons.Row);

  // Directory mode with ShowDirsOnly makes PathBtn pick a folder, not a file.
  BrowseDirDlg = new QFileDialog(this, "Browse for Folder");
  BrowseDirDlg->setObjectName("BrowseDirDlg");
  BrowseDirDlg->setFileMode(QFileDialog::Directory);
  BrowseDirDlg->setOption(QFileDialog::ShowDirsOnly);
  ListByNameOnly(*BrowseDirDlg);
  OpenDialog = new QFileDialog(this);
  OpenDialog->setObjectName("OpenDialog");
  OpenDialog->setFileMode(QFileDialog::ExistingFile);
  // The script picker offers batch files first and any file as the fallback.
  OpenDialog->setNameFilters({"Batch Files (*.bat)", "Any file (*)"});
  ListByNameOnly(*OpenDialog);

  connect(OKBtn, &QPushButton::clicked, this, &TZKvnSplf::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TZKvnSplf::HelpBtnClick);
  connect(PathBtn, &QPushButton::clicked, this, &TZKvnSplf::PathBtnClick);
  connect(RunquillBtn, &QPushButton::clicked, this, &TZKvnSplf::RunquillBtnClick);
  InstallHelpKey(this, &HelpPointers);
  // Fills the fields before the first show; DeleteRight and HoldRight are still false here, so the
  // post download list is rebuilt when showEvent calls FormShow again.
  FormShow();
}

void TZKvnSplf::showEvent(QShowEvent* Event) {
  // The reset runs before the base class shows the dialog, so the fresh content is in place when
  // it appears.
  FormShow();
  QDialog::showEvent(Event);
}

void TZKvnSplf::FormShow() {
  TRegistry reg;
  // The reports folder comes from the ReportDir setting, with a folder under the personal folder
  // as default; PathNameBox offers it as an item, but *NONE stays the shown value.
  const std::string reports =
      ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", PersonalFolder() + "Vellicor/Reports");

  DownloadFormatBox->setCurrentIndex(1);
  Reset(FileNameBox, {"*SPLF"}, "*SPLF");
  Reset(PathNameBox, {kNone, QString::fromStdString(reports)}, kNone);
  Reset(EmailAddressBox, {kNone}, kNone);
  Reset(EmailGroupBox, {}, kNone);
  EmailSubjectEdt->clear();
  AttachBox->setCurrentIndex(0);
  CreateUnqBox->setChecked(false);
  RunquillEdt->setText(kNone);
  Reset(InputFileBox, {"*SPLF"}, "*SPLF");
  Reset(OutputFileBox, {}, kNone);
  Reset(ZipFileBox, {}, kNone);
  Reset(ZipPasswordBox, {}, kNone);
  // The order is *NONE, then *DELETE and *HOLD only with the matching right, then *SAVE; with
  // HoldRight alone the list is *NONE, *HOLD, *SAVE, and index 0 keeps *NONE chosen.
  QStringList actions{kNone};
  if (DeleteRight) actions << "*DELETE";
  if (HoldRight) actions << "*HOLD";
  actions << "*SAVE";
  PostOptionBox->clear();
  PostOptionBox->addItems(actions);
  PostOptionBox->setCurrentIndex(0);
  Reset(UserDataBox, {}, kNone);
}

void TZKvnSplf::OKBtnClick() {
  // interpretText commits digits typed but not yet taken by the spin boxes, so value() matches
  // what is shown; a From box showing 7 but still holding 1 would otherwise pass against a To of
  // 5.
  FromEdt->interpretText();
  ToEdt->interpretText();
  // From 5 with To 3 fails: the message appears, From gets the focus with its text selected, and
  // the dialog stays open with nothing accepted.
  if (FromEdt->value() > ToEdt->value()) {
    (prompts_ ? *prompts_ : DefaultPrompts())
        .MessageDlg("The start page must not be after the end page.", mtError, mbOK, 0);
    FromEdt->setFocus();
    FromEdt->selectAll();
    return;
  }
  accept();
}

void TZKvnSplf::RunquillBtnClick() {
  // Cancelling or choosing nothing leaves the field as it was; only the first selected file is
  // taken.
  if (OpenDialog->exec() == QDialog::Accepted && !OpenDialog->selectedFiles().isEmpty())
    RunquillEdt->setText(OpenDialog->selectedFiles().front());
}

void TZKvnSplf::PathBtnClick() {
  // setEditText shows the folder without adding it to the box's items.
  if (BrowseDirDlg->exec() == QDialog::Accepted && !BrowseDirDlg->selectedFiles().isEmpty())
    PathNameBox->setEditText(BrowseDirDlg->selectedFiles().front());
}

// The topic comes from the help context attached to HelpBtn, looked up through HelpPointers.
void TZKvnSplf::HelpBtnClick() { ShowHelpTopic(HelpContextOf(HelpBtn), HelpPointers, kHelpFileName); }
