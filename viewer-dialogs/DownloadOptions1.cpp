/*
 * Builds the "Text options" dialog, which sets the download format, the page range, the
 * translation table and whether the dialog is shown again. Each showing reloads the stored format
 * (index 1 when none is stored or the value is out of range) and the prompt switch. It also lists
 * the table files through TTables when one was given. OK writes the format index and the switch to
 * the registry. When a table row is selected, OK also stores that table under the folder of the
 * table already stored. The page range is never stored; the caller reads FromEdit and ToEdit.
 */
#include "viewer-dialogs/DownloadOptions1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>
#include <limits>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/ShowHelp.h"
#include "export/TableFiles.h"
#include "viewer-dialogs/Tables1.h"

namespace {

constexpr int kHelpContext = 85;

// A page number box that takes any value from 0 to the largest int. Both range boxes use it, with
// starting values 1 and 999999999.
QSpinBox* PageEdit(QWidget* Parent, const char* Name, int Value) {
  auto* edit = new QSpinBox(Parent);
  edit->setObjectName(Name);
  edit->setRange(0, std::numeric_limits<int>::max());
  edit->setValue(Value);
  edit->setMinimumWidth(110);
  return edit;
}

}  // namespace

bool TDownloadOptions::ShowTextOptionsSetting() {
  TRegistry reg;
  // A missing value counts as false, so the dialog is not shown before a download until the user
  // turns the switch on.
  return ReadRegBool(reg, HKEY_CURRENT_USER, cfgkey::Download, "ShowTextOptions", false);
}

TDownloadOptions::TDownloadOptions(TTables* Tables, QWidget* Parent) : QDialog(Parent), tables_(Tables) {
  setObjectName("DownloadOptions");
  setWindowTitle("Text options");
  LoadHelpPointers(HelpPointers);

  auto* formatGroup = new QGroupBox(" Format As ", this);
  DownloadFormatBox = new QComboBox(formatGroup);
  DownloadFormatBox->setObjectName("DownloadFormatBox");
  DownloadFormatBox->addItems({"Data File Format", "Print Format (with embedded blank lines and page breaks)",
                               "Rich Format (Print format + support for Rich Format Tags)"});
  auto* formatRow = new QHBoxLayout(formatGroup);
  auto* formatLbl = new QLabel("Format", formatGroup);
  formatLbl->setBuddy(DownloadFormatBox);
  formatRow->addWidget(formatLbl);
  formatRow->addWidget(DownloadFormatBox, 1);

  auto* rangeGroup = new QGroupBox(" Page Range ", this);
  FromEdit = PageEdit(rangeGroup, "FromEdit", 1);
  ToEdit = PageEdit(rangeGroup, "ToEdit", 999999999);
  auto* rangeRow = new QHBoxLayout(rangeGroup);
  rangeRow->addWidget(new QLabel("From:", rangeGroup));
  rangeRow->addWidget(FromEdit);
  rangeRow->addSpacing(12);
  rangeRow->addWidget(new QLabel("To:", rangeGroup));
  rangeRow->addWidget(ToEdit);
  rangeRow->addStretch();

  auto* tableGroup = new QGroupBox(" Translation Table ", this);
  DiskTablesTree = new QTreeView(tableGroup);
  DiskTablesTree->setObjectName("DiskTablesTree");
  // TTables sets the tree up; its helpers later fill the tree in FormShow and read the selected
  // row back in OkButtonClick.
  TTables::PrepareDiskTree(DiskTablesTree);
  auto* tableBox = new QVBoxLayout(tableGroup);
  tableBox->addWidget(DiskTablesTree);

  ShowPromptBox = new QCheckBox("Show this prompt next download", this);
  ShowPromptBox->setObjectName("ShowPromptBox");

  TDialogButtons buttons = MakeDialogButtons(this, QString(), false);
  OkButton = buttons.Ok;
  CancelButton = buttons.Cancel;
  tpHelpBtn = buttons.Help;
  tpHelpBtn->setText("&Help");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(formatGroup);
  layout->addWidget(rangeGroup);
  layout->addWidget(tableGroup, 1);
  layout->addWidget(ShowPromptBox);
  layout->addLayout(buttons.Row);
  SetHelpContext(this, kHelpContext);
  InstallHelpKey(this, &HelpPointers);

  connect(OkButton, &QPushButton::clicked, this, &TDownloadOptions::OkButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(tpHelpBtn, &QPushButton::clicked, this, &TDownloadOptions::tpHelpBtnClick);
  resize(560, 440);
}

void TDownloadOptions::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TDownloadOptions::FormShow() {
  TRegistry reg;
  const int format = ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportFormat", 1);
  // The combo holds three formats. A stored value such as 7 or -1 selects index 1, Print Format.
  DownloadFormatBox->setCurrentIndex(format >= 0 && format < DownloadFormatBox->count() ? format : 1);
  // Shows the stored switch, not the state of the previous showing, so a dialog cancelled earlier
  // does not carry over its ticks.
  ShowPromptBox->setChecked(ShowTextOptionsSetting());
  // Without a TTables no table files are loaded into the tree.
  if (tables_) tables_->GetTablesFromDisk(DiskTablesTree);
}

void TDownloadOptions::OkButtonClick() {
  TRegistry reg;
  // Stores the current combo index as is, so FormShow reads back the same position next time.
  WriteRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportFormat", DownloadFormatBox->currentIndex());
  WriteRegBool(reg, HKEY_CURRENT_USER, cfgkey::Download, "ShowTextOptions", ShowPromptBox->isChecked());
  // With no row selected, the stored translation table is left unchanged.
  if (const int row = TTables::FirstSelectedRow(DiskTablesTree); row >= 0) {
    const std::string name = TTables::CellText(DiskTablesTree, row, TTables::kDiskTableColumn).toStdString();
    // Keeps the folder of the stored table and puts the chosen file name in it. Example: a stored
    // "<folder>/old.tbl" and a chosen "new.tbl" give "<folder>/new.tbl".
    WriteTransTable(reg, TableFolderOf(ReadTransTable(reg)) + name);
  }
  accept();
}

void TDownloadOptions::tpHelpBtnClick() { ShowHelpTopic(HelpContextOf(tpHelpBtn), HelpPointers, kHelpFileName); }
