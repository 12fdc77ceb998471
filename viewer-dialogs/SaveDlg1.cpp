#include "viewer-dialogs/SaveDlg1.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/FileNames.h"
#include "foundation/Prompts.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/FileIcons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/Helpers1.h"
#include "foundation/host/QuarnRecords.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/ShowHelp.h"
#include "viewer-dialogs/FileChooser.h"
#include "export/ExportNames.h"
#include "export/ZipSpool.h"

namespace {

constexpr int kHelpContext = 86;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

template <typename W>
W* Named(W* Widget, const char* Name) {
  Widget->setObjectName(Name);
  return Widget;
}

QLineEdit* NameBox(const QFileDialog* Dialog) { return Dialog->findChild<QLineEdit*>("fileNameEdit"); }

// The selection of the dialog's file list (its list and detail views share
// one).
QItemSelectionModel* FileListSelection(const QFileDialog* Dialog) {
  auto* list = Dialog->findChild<QAbstractItemView*>("listView");
  return list ? list->selectionModel() : nullptr;
}

// The embedded file dialog. Accepting it saves under the name in its
// file-name box: the dialog itself prefers a row selected in its file list,
// and a row left selected (the file of an earlier save, or one that the box
// named before the caller wrote another name into it) would otherwise take
// the place of the name the user sees. A selected folder still opens.
class TNameBoxFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  // Asked before the dialog ends with the name in its box; false keeps it
  // open.
  std::function<bool()> MayAccept;

 protected:
  void accept() override {
    QLineEdit* box = NameBox(this);
    // Blanks typed after a name are not seen: "summary.pdf " is summary.pdf,
    // never a second file beside it.
    if (box) {
      QString name = box->text();
      while (!name.isEmpty() && name.back() == QLatin1Char(' ')) name.chop(1);
      if (name != box->text()) box->setText(name);
    }
    QItemSelectionModel* selection = FileListSelection(this);
    if (box && selection && !box->text().isEmpty()) {
      bool other = false;
      for (const QModelIndex& row : selection->selectedRows()) {
        const QFileInfo file(row.data(QFileSystemModel::FilePathRole).toString());
        if (!file.isDir() && file.fileName() != box->text()) other = true;
      }
      if (other) selection->clearSelection();
    }
    if (MayAccept && !MayAccept()) return;
    QFileDialog::accept();
  }
};

bool ProfileFormat(int Format) { return WriterOf(Format).has_value(); }

// "a" or "an" before a format's name spelt out letter by letter ("an RTF
// file", "a PDF file").
std::string ArticleFor(const std::string& Letters) {
  const std::string anLetters = "AEFHILMNORSX";
  return !Letters.empty() && anLetters.find(Letters.front()) != std::string::npos ? "an" : "a";
}

}  // namespace

TSaveDlg::TSaveDlg(QWidget* Parent) : QDialog(Parent) {
  setObjectName("SaveDlg");
  setWindowTitle("Save");
  LoadHelpPointers(HelpPointers);

  // The file dialog, embedded as a part of the form: its own buttons end
  // the form.
  auto* dialog = new TNameBoxFileDialog(this);
  dialog->MayAccept = [this] { return MayAccept(); };
  SaveDialog = Named(dialog, "SaveDialog");
  SaveDialog->setWindowFlags(Qt::Widget);
  SaveDialog->setOption(QFileDialog::DontUseNativeDialog);
  ListByNameOnly(*SaveDialog);
  SaveDialog->setOption(QFileDialog::DontConfirmOverwrite);
  SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog->setFileMode(QFileDialog::AnyFile);
  SaveDialog->setViewMode(QFileDialog::Detail);
  SaveDialog->setLabelText(QFileDialog::Accept, "&Save");
  SaveDialog->setLabelText(QFileDialog::Reject, "Cancel");
  SaveDialog->setSizeGripEnabled(false);

  FormatOptionLbl = new QLabel("Profile", this);
  FormatOptionBox = Named(new QComboBox(this), "FormatOptionBox");
  FormatOptionBtn = Named(new QPushButton("Options", this), "FormatOptionBtn");
  FormatOptionLbl->setBuddy(FormatOptionBox);
  NameOptionLbl = new QLabel("Naming option", this);
  NameOptionBox = Named(new QComboBox(this), "NameOptionBox");
  NameOptionLbl->setBuddy(NameOptionBox);
  DownloadOptionBtn = Named(new QPushButton("Text Options", this), "DownloadOptionBtn");
  RunquillLbl = new QLabel("Runquill", this);
  RunquillEdt = Named(new QLineEdit(this), "RunquillEdt");
  RunquillBtn = Named(new QPushButton("...", this), "RunquillBtn");
  RunquillLbl->setBuddy(RunquillEdt);
  for (QPushButton* b : {RunquillBtn}) b->setFixedWidth(32);

  QuarnGroup = new QGroupBox(" Quarn ECM", this);
  QuarnBox = Named(new QCheckBox("Submit to Quarn", QuarnGroup), "QuarnBox");
  QuarnDescLbl = new QLabel("Description", QuarnGroup);
  QuarnDescEdt = Named(new QLineEdit(QuarnGroup), "QuarnDescEdt");
  QuarnSiteLbl = new QLabel("Site", QuarnGroup);
  QuarnSiteCombo = Named(new QComboBox(QuarnGroup), "QuarnSiteCombo");
  QuarnProfileLbl = new QLabel("Profile", QuarnGroup);
  QuarnProfileBox = Named(new QComboBox(QuarnGroup), "QuarnProfileBox");
  QuarnOptionsBtn = Named(new QPushButton("Options", QuarnGroup), "QuarnOptionsBtn");
  // Room for a profile's name beside the Options button.
  QuarnProfileBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  QuarnProfileBox->setMinimumContentsLength(14);
  auto* quarn = new QGridLayout(QuarnGroup);
  quarn->addWidget(QuarnBox, 0, 0, 1, 3);
  quarn->addWidget(QuarnDescLbl, 1, 0);
  quarn->addWidget(QuarnDescEdt, 1, 1, 1, 2);
  quarn->addWidget(QuarnSiteLbl, 2, 0);
  quarn->addWidget(QuarnSiteCombo, 2, 1, 1, 2);
  quarn->addWidget(QuarnProfileLbl, 3, 0);
  quarn->addWidget(QuarnProfileBox, 3, 1);
  quarn->addWidget(QuarnOptionsBtn, 3, 2);
  quarn->setColumnStretch(1, 1);

  CompressGroup = new QGroupBox(" Compression ", this);
  CompressBox = Named(new QCheckBox("Compress", CompressGroup), "CompressBox");
  ZipFileName = Named(new QLineEdit(CompressGroup), "ZipFileName");
  ZipBrowseBtn = Named(new QPushButton("...", CompressGroup), "ZipBrowseBtn");
  ZipBrowseBtn->setFixedWidth(32);
  SFXBox = Named(new QCheckBox("Create Self-Extracting file", CompressGroup), "SFXBox");
  AppendZipBox = Named(new QCheckBox("Append to Existing Zip File", CompressGroup), "AppendZipBox");
  EncryptBox = Named(new QCheckBox("Encrypt", CompressGroup), "EncryptBox");
  PasswordLbl = new QLabel("Password", CompressGroup);
  PasswordEdt = Named(new QLineEdit(CompressGroup), "PasswordEdt");
  PasswordEdt->setEchoMode(QLineEdit::Password);
  PasswordLbl->setBuddy(PasswordEdt);
  auto* zip = new QGridLayout(CompressGroup);
  zip->addWidget(CompressBox, 0, 0, 1, 3);
  zip->addWidget(ZipFileName, 1, 0, 1, 2);
  zip->addWidget(ZipBrowseBtn, 1, 2);
  zip->addWidget(SFXBox, 2, 0, 1, 3);
  zip->addWidget(AppendZipBox, 3, 0, 1, 3);
  zip->addWidget(EncryptBox, 4, 0);
  zip->addWidget(PasswordLbl, 5, 0);
  zip->addWidget(PasswordEdt, 5, 1, 1, 2);
  zip->setColumnStretch(1, 1);

  auto* options = new QGridLayout;
  options->addWidget(FormatOptionLbl, 0, 0);
  options->addWidget(FormatOptionBox, 0, 1);
  options->addWidget(FormatOptionBtn, 0, 2);
  options->addWidget(NameOptionLbl, 1, 0);
  options->addWidget(NameOptionBox, 1, 1);
  options->addWidget(DownloadOptionBtn, 1, 2);
  options->addWidget(RunquillLbl, 2, 0);
  auto* script = new QHBoxLayout;
  script->addWidget(RunquillEdt);
  script->addWidget(RunquillBtn);
  options->addLayout(script, 2, 1, 1, 2);
  options->setColumnStretch(1, 1);
  options->setRowStretch(3, 1);

  auto* lower = new QHBoxLayout;
  lower->addLayout(options, 3);
  lower->addWidget(QuarnGroup, 3);
  lower->addWidget(CompressGroup, 3);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(SaveDialog, 1);
  layout->addLayout(lower);
  SetHelpContext(this, kHelpContext);
  InstallHelpKey(this, &HelpPointers);

  connect(SaveDialog, &QFileDialog::filterSelected, this, [this] { SaveDialogTypeChange(); });
  connect(SaveDialog, &QFileDialog::fileSelected, this, &TSaveDlg::Accepted);
  connect(SaveDialog, &QFileDialog::rejected, this, &QDialog::reject);
  connect(FormatOptionBtn, &QPushButton::clicked, this, &TSaveDlg::FormatOptionBtnClick);
  connect(DownloadOptionBtn, &QPushButton::clicked, this, &TSaveDlg::DownloadOptionBtnClick);
  connect(QuarnBox, &QCheckBox::clicked, this, &TSaveDlg::QuarnBoxClick);
  connect(QuarnOptionsBtn, &QPushButton::clicked, this, &TSaveDlg::QuarnOptionsBtnClick);
  connect(QuarnSiteCombo, &QComboBox::activated, this, &TSaveDlg::QuarnSiteComboClick);
  connect(CompressBox, &QCheckBox::clicked, this, &TSaveDlg::CompressBoxClick);
  connect(EncryptBox, &QCheckBox::clicked, this, &TSaveDlg::EncryptBoxClick);
  connect(SFXBox, &QCheckBox::clicked, this, &TSaveDlg::SFXBoxClick);
  connect(RunquillBtn, &QPushButton::clicked, this, &TSaveDlg::RunquillBtnClick);
  connect(ZipBrowseBtn, &QPushButton::clicked, this, &TSaveDlg::ZipBrowseBtnClick);

  FormatOptionBox->addItem("Global");
  profiles_ = {{"Global", TProfileRef::GlobalProfile()}};
  QuarnProfileBox->addItem("Global");
  QuarnProfileBox->setCurrentIndex(0);
  SetFormats(AllFormats());
  SelectOutputFormat(ofPdf, true);
  QuarnBoxClick();
  CompressBoxClick();
  resize(900, 640);
}

// ---------------------------------------------------------------------------
// File types

std::vector<int> TSaveDlg::AllFormats() {
  std::vector<int> formats;
  for (const TOutputFormatRow& row : OutputFormatRows()) formats.push_back(row.Id);
  return formats;
}

std::vector<int> TSaveDlg::TextFormats() {
  std::vector<int> formats;
  for (const TOutputFormatRow& row : OutputFormatRows())
    if (row.ReportText || row.Writer) formats.push_back(row.Id);
  return formats;
}

void TSaveDlg::SetFormats(const std::vector<int>& Formats) {
  const int chosen = OutputFormat();
  formats_ = Formats;
  QStringList filters;
  for (int f : formats_) filters << QString::fromStdString(FilterLabel(f));
  SaveDialog->setNameFilters(filters);
  const int entry = FormatFilterIndex(chosen);
  if (!filters.isEmpty()) SaveDialog->selectNameFilter(filters[entry > 0 ? entry - 1 : 0]);
}

int TSaveDlg::FormatFilterIndex(int Format) const {
  for (std::size_t i = 0; i < formats_.size(); ++i)
    if (formats_[i] == Format) return static_cast<int>(i) + 1;
  return 0;
}

int TSaveDlg::OutputFormat() const {
  if (!SaveDialog || formats_.empty()) return 0;
  const auto index = SaveDialog->nameFilters().indexOf(SaveDialog->selectedNameFilter());
  return index >= 0 && index < static_cast<qsizetype>(formats_.size()) ? formats_[static_cast<std::size_t>(index)]
                                                                         : formats_.front();
}

void TSaveDlg::SelectOutputFormat(int Format, bool TypeChange) {
  const int entry = FormatFilterIndex(Format);
  if (entry > 0) SaveDialog->selectNameFilter(SaveDialog->nameFilters()[entry - 1]);
  if (TypeChange) SaveDialogTypeChange();
}

// ---------------------------------------------------------------------------
// Names

void TSaveDlg::SetFolder(const std::string& Folder) { SaveDialog->setDirectory(Q(Folder)); }

void TSaveDlg::SetFileName(const std::string& Name) {
  // The list shows the file the box names, or none: a row of an earlier
  // name does not stay selected beside the new name.
  if (QItemSelectionModel* selection = FileListSelection(SaveDialog)) selection->clearSelection();
  if (auto* edit = NameBox(SaveDialog)) edit->setText(Q(Name));
  else SaveDialog->selectFile(Q(Name));
}

std::string TSaveDlg::TypedFileName() const {
  auto* edit = NameBox(SaveDialog);
  return edit ? S(edit->text()) : std::string();
}

void TSaveDlg::StartExport(const std::string& Description, TArchiveStart Archive) {
  // The archive box never stays ticked from one export to the next: a file
  // goes to the archive only when the user asked for it this time.
  QuarnBox->setChecked(Archive == TArchiveStart::Submit);
  QuarnBox->setEnabled(Archive != TArchiveStart::Unavailable);
  QuarnBoxClick();
  QuarnDescEdt->setText(Q(Description));
  if (AppendZipBox->isChecked()) return;
  ZipFileName->clear();
  zipNameFilled_.clear();
  if (CompressBox->isChecked()) CompressBoxClick();
}

TPrompts& TSaveDlg::Prompts() { return prompts_ ? *prompts_ : DefaultPrompts(); }

std::string TSaveDlg::PathOfTypedName() const {
  const std::string typed = TypedFileName();
  std::string folder = S(SaveDialog->directory().absolutePath());
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string path = !typed.empty() && typed.front() == '/' ? typed : folder + typed;
  // The dialog adds its default extension to a name without one.
  const std::string suffix = S(SaveDialog->defaultSuffix());
  if (FileExtension(path).empty() && !suffix.empty() && !QFileInfo(Q(path)).isDir()) path += "." + suffix;
  return path;
}

bool TSaveDlg::MayAccept() {
  const std::string typed = TypedFileName();
  if (TrimText(typed).empty()) return true;  // the dialog itself does nothing
  auto refuse = [this](const std::string& Text) {
    Prompts().MessageDlg(Text, mtError, mbOK, 0);
    return false;
  };
  // 1. Control characters (a line break pasted from a report) in a name.
  if (const std::string why = ControlByteProblem(typed); !why.empty())
    return refuse("The file name holds " + why + ". Type the name without it.");
  if (CompressBox->isChecked())
    if (const std::string why = ControlByteProblem(S(ZipFileName->text())); !why.empty())
      return refuse("The zip file name holds " + why + ". Type the name without it.");
  // A folder's name opens that folder.
  const std::string path = PathOfTypedName();
  if (QFileInfo(Q(path)).isDir()) return true;

  // 2. A typed extension of one of the offered types chooses that type:
  // "C027.txt" is written as text whatever type the form showed. When that
  // type cannot keep the naming option (appending to a PDF), the form
  // shows the change and waits for the user.
  const int typedFormat = OutputFormatOfExtension(FileExtension(typed));
  if (typedFormat != 0 && typedFormat != OutputFormat() && FormatFilterIndex(typedFormat) > 0) {
    const int option = NameOptionBox->currentIndex();
    const QString before = NameOptionBox->currentText();
    SelectOutputFormat(typedFormat, true);
    SetFileName(typed);  // as typed (".html" stays ".html")
    if (NameOptionBox->currentIndex() != option)
      return refuse("The name " + typed + " saves " + ArticleFor(OutputFormatName(typedFormat)) + " " +
                    OutputFormatName(typedFormat) + " file, which cannot take the naming option \"" + S(before) +
                    "\": it is now \"" + S(NameOptionBox->currentText()) +
                    "\". Check the naming option and press Save again.");
  }

  // 3. Only a regular file is read or replaced: a named pipe, a device or
  // a socket at the name is refused at once. (A name with tokens is
  // resolved per file and checked when the file is saved.)
  if (path.find('&') == std::string::npos) {
    if (const std::string why = NotRegularFileProblem(path); !why.empty())
      return refuse(why + ". Choose another name.");
    // A file its owner made read-only is neither written over nor appended
    // to (the one a link names, for an append).
    const int option = NameOptionBox->currentIndex();
    if (option != 1 && !ReadOnlyProblem(path, option == 2).empty())
      return refuse(path + " is read-only. Choose another name, or the naming option " +
                    "\"Assign unique sequence number\".");
  }

  // The archive is judged now, before anything is fetched, as the zip step
  // will name it.
  if (CompressBox->isChecked())
    if (const std::string why = ZipProblem(path); !why.empty())
      return refuse("The zip file cannot be written: " + why + ". Choose another zip file name.");

  // 4. The archive needs a site to send the documents to.
  if (QuarnBox->isChecked() && QuarnBox->isEnabled() && QuarnSiteCombo->currentIndex() < 0)
    return refuse(
        "No Quarn site is chosen: nothing was saved or sent. Choose a site in the Site box, or set the default "
        "site under Options > Configuration, Quarn.");
  return true;
}

std::string TSaveDlg::ZipProblem(const std::string& File) const {
  TZipChoices choices;
  choices.FormShown = true;
  choices.Compress = true;
  choices.SelfExtracting = SFXBox->isChecked();
  choices.Append = AppendZipBox->isChecked();
  choices.NameOption = std::max(0, NameOptionBox->currentIndex());
  // The name the form made follows the file's name (Accepted).
  const std::string zipName = S(ZipFileName->text());
  choices.ZipFileName = !choices.Append && !zipNameFilled_.empty() && zipName == zipNameFilled_
                            ? ChangeFileExtension(File, SFXBox->isChecked() ? ".exe" : ".zip")
                            : zipName;
  const std::string archive = ZipArchiveName({File}, choices);
  // A name with tokens is made per export: its folder is known now.
  if (ExtractFileName(archive).find('&') != std::string::npos) return FolderProblem(archive);
  return ZipTargetProblem(archive, choices);
}

void TSaveDlg::FillZipName(const std::string& File) {
  zipNameFilled_ = ChangeFileExtension(File, SFXBox->isChecked() ? ".exe" : ".zip");
  ZipFileName->setText(Q(zipNameFilled_));
}

void TSaveDlg::Accepted(const QString& File) {
  fileName_ = S(File);
  const int typed = OutputFormatOfExtension(FileExtension(fileName_));
  if (typed != 0 && typed != OutputFormat() && FormatFilterIndex(typed) > 0) SelectOutputFormat(typed, true);
  // The zip name the form made follows the file's name as it was chosen;
  // one the user typed or browsed to, or an archive to append to, stays.
  if (CompressBox->isChecked() && !AppendZipBox->isChecked() && !zipNameFilled_.empty() &&
      S(ZipFileName->text()) == zipNameFilled_)
    FillZipName(fileName_);
  accept();
}

// ---------------------------------------------------------------------------
// Showing

bool TSaveDlg::Execute() {
  fileName_.clear();
  return exec() == QDialog::Accepted;
}

void TSaveDlg::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
  SaveDialogShow();
}

void TSaveDlg::SaveDialogShow() {
  // The embedded dialog hides itself when it ends; each showing starts it
  // anew.
  SaveDialog->setVisible(true);
  SaveDialogTypeChange();
}

void TSaveDlg::FormShow() {
  QuarnSiteCombo->clear();
  for (const std::string& name : QuarnSiteNames) QuarnSiteCombo->addItem(Q(name));
  // The default site by number: the host may list site 7 as "7" or "00007".
  TRegistry reg;
  const int defaultSite = ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Quarn, "DefaultSite", 0);
  const int selected = QuarnSiteIndex(QuarnSiteIds, ZeroPadNumber(defaultSite, 5));
  QuarnSiteCombo->setCurrentIndex(selected < QuarnSiteCombo->count() ? selected : -1);
  QuarnSiteComboClick();
  QuarnBoxClick();

  const int profile = QuarnProfileBox->currentIndex();
  QuarnProfileBox->clear();
  const std::vector<std::string> names =
      LoadQuarnProfiles ? LoadQuarnProfiles() : std::vector<std::string>{"Global"};
  for (const std::string& name : names) QuarnProfileBox->addItem(Q(name));
  QuarnProfileBox->setCurrentIndex(profile >= 0 && profile < QuarnProfileBox->count() ? profile : 0);
}

void TSaveDlg::LoadFormatProfiles(const std::string& Folder) {
  const TProfileRef chosen = ChosenProfile();
  profiles_ = ListProfiles(Folder);
  FormatOptionBox->clear();
  int index = 0;
  for (std::size_t i = 0; i < profiles_.size(); ++i) {
    FormatOptionBox->addItem(Q(profiles_[i].Name));
    if (profiles_[i].Profile == chosen) index = static_cast<int>(i);
  }
  FormatOptionBox->setCurrentIndex(index);
}

TProfileRef TSaveDlg::ChosenProfile() const {
  const int i = FormatOptionBox->currentIndex();
  return i >= 0 && i < static_cast<int>(profiles_.size()) ? profiles_[static_cast<std::size_t>(i)].Profile
                                                          : TProfileRef::GlobalProfile();
}

// ---------------------------------------------------------------------------
// Handlers

void TSaveDlg::SaveDialogTypeChange() {
  const int format = OutputFormat();
  // 1. The profile controls for the writers.
  const bool profiles = ProfileFormat(format);
  FormatOptionLbl->setEnabled(profiles);
  FormatOptionBox->setEnabled(profiles);
  FormatOptionBtn->setEnabled(profiles && ShowFormatOptions != nullptr);
  // 2. Appending only to report and text files.
  const int remembered = NameOptionBox->currentIndex();
  NameOptionBox->clear();
  NameOptionBox->addItems({"Overwrite existing files", "Assign unique sequence number"});
  if (IsTextFormat(format)) NameOptionBox->addItem("Append to existing file");
  // An option the type does not offer (appending to a writer's document)
  // becomes the one that never destroys a file: a new numbered name.
  NameOptionBox->setCurrentIndex(remembered < 0 ? 0 : remembered < NameOptionBox->count() ? remembered : 1);
  // 3. The script for report and text files.
  for (QWidget* w : std::initializer_list<QWidget*>{RunquillLbl, RunquillEdt, RunquillBtn})
    w->setEnabled(IsTextFormat(format));
  // 4. Text options for everything but images.
  DownloadOptionBtn->setEnabled(format != ofTif && format != 0);
  // 5. and 6. The default extension, and the typed name's extension.
  const std::string suffix = DialogSuffix(format);
  SaveDialog->setDefaultSuffix(Q(suffix));
  const std::string typed = TypedFileName();
  if (!suffix.empty() && !TrimText(typed).empty()) SetFileName(ChangeFileExtension(typed, "." + suffix));
}

void TSaveDlg::FormatOptionBtnClick() {
  if (!ShowFormatOptions) return;
  if (std::optional<int> index = ShowFormatOptions(); index && *index >= 0 && *index < FormatOptionBox->count())
    FormatOptionBox->setCurrentIndex(*index);
}

void TSaveDlg::DownloadOptionBtnClick() {
  if (ShowTextOptions) ShowTextOptions();
}

void TSaveDlg::QuarnBoxClick() {
  const bool on = QuarnBox->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{QuarnDescLbl, QuarnDescEdt, QuarnSiteLbl, QuarnSiteCombo,
                                                     QuarnProfileLbl, QuarnProfileBox})
    w->setEnabled(on);
  QuarnOptionsBtn->setEnabled(on && ShowQuarnOptions != nullptr);
}

void TSaveDlg::QuarnOptionsBtnClick() {
  if (!ShowQuarnOptions) return;
  if (std::optional<int> index = ShowQuarnOptions(); index && *index >= 0 && *index < QuarnProfileBox->count())
    QuarnProfileBox->setCurrentIndex(*index);
}

void TSaveDlg::QuarnSiteComboClick() {
  SiteDataNames.clear();
  const int site = QuarnSiteCombo->currentIndex();
  if (site < 0 || site >= static_cast<int>(QuarnSiteIds.size())) return;
  SiteDataNames = QuarnSiteDataNames(QuarnDataNames, QuarnSiteIds[static_cast<std::size_t>(site)]);
}

void TSaveDlg::CompressBoxClick() {
  const bool on = CompressBox->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{EncryptBox, SFXBox, AppendZipBox, ZipFileName, ZipBrowseBtn})
    w->setEnabled(on);
  const std::string typed = TrimText(TypedFileName());
  if (on && TrimText(S(ZipFileName->text())).empty() && !typed.empty()) {
    std::string folder = S(SaveDialog->directory().absolutePath());
    if (!folder.empty() && folder.back() != '/') folder += '/';
    FillZipName(typed.front() == '/' ? typed : folder + typed);
  }
  PasswordLbl->setEnabled(on && EncryptBox->isChecked());
  PasswordEdt->setEnabled(on && EncryptBox->isChecked());
}

void TSaveDlg::EncryptBoxClick() {
  PasswordLbl->setEnabled(EncryptBox->isChecked());
  PasswordEdt->setEnabled(EncryptBox->isChecked());
}

void TSaveDlg::SFXBoxClick() {
  const std::string name = S(ZipFileName->text());
  if (TrimText(name).empty()) return;
  const std::string changed = ChangeFileExtension(name, SFXBox->isChecked() ? ".exe" : ".zip");
  if (name == zipNameFilled_) zipNameFilled_ = changed;
  ZipFileName->setText(Q(changed));
}

void TSaveDlg::RunquillBtnClick() {
  if (auto file = ChooseFileToOpen(this, "Runquill Files (*.bat)", ChooseFile)) RunquillEdt->setText(Q(*file));
}

void TSaveDlg::ZipBrowseBtnClick() {
  if (auto file = ChooseFileToOpen(this, "Compressed Files (*.zip);;Self Extracting Files (*.exe)", ChooseFile))
    ZipFileName->setText(Q(*file));
}

// ---------------------------------------------------------------------------

TSaveChoices TSaveDlg::Choices() const {
  TSaveChoices c;
  c.OutputFormat = OutputFormat();
  c.FileName = fileName_;
  c.NameOption = std::max(0, NameOptionBox->currentIndex());
  c.Profile = ChosenProfile();
  c.ProfileName = S(FormatOptionBox->currentText());
  if (IsTextFormat(c.OutputFormat)) c.Script = TrimText(S(RunquillEdt->text()));
  c.Archive.Submit = QuarnBox->isChecked();
  c.Archive.Description = S(QuarnDescEdt->text());
  c.Archive.SiteIndex = QuarnSiteCombo->currentIndex();
  if (c.Archive.SiteIndex >= 0 && c.Archive.SiteIndex < static_cast<int>(QuarnSiteIds.size()))
    c.Archive.SiteId = QuarnSiteIds[static_cast<std::size_t>(c.Archive.SiteIndex)];
  c.Archive.ProfileIndex = std::max(0, QuarnProfileBox->currentIndex());
  c.Zip.Compress = CompressBox->isChecked();
  c.Zip.FileName = TrimText(S(ZipFileName->text()));
  c.Zip.SelfExtracting = SFXBox->isChecked();
  c.Zip.Append = AppendZipBox->isChecked();
  c.Zip.Encrypt = EncryptBox->isChecked();
  c.Zip.Password = S(PasswordEdt->text());
  return c;
}
