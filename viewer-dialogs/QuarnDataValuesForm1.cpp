/*
 * Runs the Quarn Data Values dialog: the profile chosen in ProfileCombo fills a free-form text
 * page and a sortable list of data searches. Each search row is edited through the controls under
 * the list, written back with Apply, and the profile is saved to its own file or to a new one.
 * ProfilePaths runs parallel to ProfileCombo, with an empty path for the trailing new-profile
 * entry, and loading_ keeps fills made by the code from marking the profile changed. The Preview
 * window is owned by this dialog and fills the search controls through PreviewDrop, from its
 * buttons or from drags that the event filter lets in only when PickFromMime accepts them.
 * Accepting the dialog first asks about unsaved changes, and closing it also closes the preview.
 */
#include "viewer-dialogs/QuarnDataValuesForm1.h"

#include <QComboBox>
#include <QShowEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/DialogButtons.h"
#include "foundation/FileNames.h"
#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/FileIcons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/ShowHelp.h"
#include "platform/CodePages.h"
#include "platform/Registry.h"
#include "viewer-dialogs/Preview1.h"
#include "export/ProfileStore.h"

namespace {

// Profile text is held as code page 1252 bytes; Q and B convert between those bytes and Qt's
// Unicode strings.
constexpr int kCodePage = 1252;
// Help context numbers of the two pages; tpHelpBtnClick looks them up through the page on view.
constexpr int kFreeFormatHelp = 185;
constexpr int kDataValuesHelp = 188;

QString Q(const std::string& Bytes) { return QString::fromStdString(CodePageToUtf8(Bytes, kCodePage)); }
std::string B(const QString& Text) { return Utf8ToCodePage(Text.toStdString(), kCodePage); }

QSpinBox* Spin(QWidget* Parent, const char* Name, int Low, int High) {
  auto* s = new QSpinBox(Parent);
  s->setObjectName(Name);
  s->setRange(Low, High);
  return s;
}

QPushButton* Button(QWidget* Parent, const char* Name, const char* Text) {
  auto* b = new QPushButton(QString::fromUtf8(Text), Parent);
  b->setObjectName(Name);
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

TQuarnDataValuesForm::TQuarnDataValuesForm(std::string BaseFolder, QWidget* Parent)
    : QDialog(Parent), baseFolder_(std::move(BaseFolder)) {
  setObjectName("QuarnDataValuesForm");
  setWindowTitle("Quarn Data Values");
  LoadHelpPointers(HelpPointers);

  auto* choose = new QGroupBox(" Choose Profile ", this);
  ProfileCombo = new QComboBox(choose);
  ProfileCombo->setObjectName("ProfileCombo");
  ProfileCombo->setMinimumContentsLength(24);
  BrowseBtn = Button(choose, "BrowseBtn", "...");
  SaveProfileBtn = Button(choose, "SaveProfileBtn", "Save Profile");
  SaveProfileAsBtn = Button(choose, "SaveProfileAsBtn", "Save Profile As...");
  SelectBtn = Button(choose, "SelectBtn", "Select");
  auto* cl = new QHBoxLayout(choose);
  cl->addWidget(ProfileCombo, 1);
  cl->addWidget(BrowseBtn);
  cl->addWidget(SaveProfileBtn);
  cl->addWidget(SaveProfileAsBtn);
  cl->addWidget(SelectBtn);

  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  FreeFormatPage = new QWidget(PageControl);
  FreeFormatPage->setObjectName("FreeFormatPage");
  auto* search = new QGroupBox(" Search Text", FreeFormatPage);
  ValuesMemo = new QPlainTextEdit(search);
  ValuesMemo->setObjectName("ValuesMemo");
  (new QVBoxLayout(search))->addWidget(ValuesMemo);
  (new QVBoxLayout(FreeFormatPage))->addWidget(search);
  PageControl->addTab(FreeFormatPage, "Free Form Data Values");
  SetHelpContext(FreeFormatPage, kFreeFormatHelp);

  DataValuesPage = new QWidget(PageControl);
  DataValuesPage->setObjectName("DataValuesPage");
  auto* searches = new QGroupBox(" Searches ", DataValuesPage);
  QnSearches = new QTreeView(searches);
  QnSearches->setObjectName("QnSearches");
  // Columns from kTextColColumn on are hidden; they keep the raw column, length and offset strings
  // that Searches reads back.
  SearchModel = new QStandardItemModel(0, kColumnCount, QnSearches);
  SearchModel->setHorizontalHeaderLabels({"Data name", "Data Text", "Data Text Location", "Data Value Location",
                                          "DataTextCol", "DataTextLen", "DataValueCol", "DataValueLen",
                                          "DataValueOffset"});
  QnSearches->setModel(SearchModel);
  QnSearches->setRootIsDecorated(false);
  QnSearches->setSelectionBehavior(QAbstractItemView::SelectRows);
  QnSearches->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QnSearches->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QnSearches->setSortingEnabled(true);
  // The list starts sorted by name. Because sorting moves rows, the code that writes by row number
  // turns sorting off first.
  QnSearches->sortByColumn(kNameColumn, Qt::AscendingOrder);
  for (int c = kTextColColumn; c < kColumnCount; ++c) QnSearches->setColumnHidden(c, true);
  QnSearches->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  (new QVBoxLayout(searches))->addWidget(QnSearches);

  auto* dataSearch = new QGroupBox(" Data Search  ", DataValuesPage);
  QnDataNameCombo = new QComboBox(dataSearch);
  QnDataNameCombo->setObjectName("QnDataNameCombo");
  QnDataTextEdt = new QLineEdit(dataSearch);
  QnDataTextEdt->setObjectName("QnDataTextEdt");
  // The text field's max length also caps picks dropped on it, through PreviewDrop.
  QnDataTextEdt->setMaxLength(kQuarnMaxTextLength);
  // Column and length start at 0 for unset; Apply refuses a zero column, and it fills a zero text
  // length from the text.
  QnDataColEdt = Spin(dataSearch, "QnDataColEdt", 0, kQuarnMaxColumn);
  QnDataLenEdt = Spin(dataSearch, "QnDataLenEdt", 0, kQuarnMaxColumn);
  auto* dl = new QFormLayout(dataSearch);
  dl->addRow("Data name:", QnDataNameCombo);
  dl->addRow("Text:", QnDataTextEdt);
  dl->addRow("Column:", QnDataColEdt);
  dl->addRow("Length:", QnDataLenEdt);

  auto* dataValue = new QGroupBox(" Data Value ", DataValuesPage);
  QnValueColEdt = Spin(dataValue, "QnValueColEdt", 0, kQuarnMaxColumn);
  QnValueLenEdt = Spin(dataValue, "QnValueLenEdt", 0, kQuarnMaxColumn);
  // The offset may be negative, because the value line may lie above the search text.
  QnValueOffsetEdt = Spin(dataValue, "QnValueOffsetEdt", -kQuarnMaxOffset, kQuarnMaxOffset);
  auto* vl = new QFormLayout(dataValue);
  vl->addRow("Column:", QnValueColEdt);
  vl->addRow("Length:", QnValueLenEdt);
  vl->addRow("Line offset from Data Search Text:", QnValueOffsetEdt);

  QnApplyBtn = Button(DataValuesPage, "QnApplyBtn", "Apply");
  QnNewBtn = Button(DataValuesPage, "QnNewBtn", "New");
  QnDeleteBtn = Button(DataValuesPage, "QnDeleteBtn", "Delete");
  auto* preview = new QGroupBox(" Preview ", DataValuesPage);
  // The preview covers pages 1 to 10 by default.
  FromPageEdt1 = Spin(preview, "FromPageEdt1", 1, 99999);
  FromPageEdt1->setValue(1);
  ToPageEdt1 = Spin(preview, "ToPageEdt1", 1, 99999);
  ToPageEdt1->setValue(10);
  ViewTxtBtn2 = Button(preview, "ViewTxtBtn2", "Preview Text");
  auto* pl = new QHBoxLayout(preview);
  pl->addWidget(new QLabel("Pages", preview));
  pl->addWidget(FromPageEdt1);
  pl->addWidget(new QLabel("to", preview));
  pl->addWidget(ToPageEdt1);
  pl->addWidget(ViewTxtBtn2);
  pl->addStretch();

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(QnApplyBtn);
  buttons->addWidget(QnNewBtn);
  buttons->addWidget(QnDeleteBtn);
  buttons->addStretch();
  auto* controls = new QHBoxLayout;
  controls->addWidget(dataSearch, 3);
  controls->addWidget(dataValue, 2);
  auto* page = new QVBoxLayout(DataValuesPage);
  page->addWidget(searches, 1);
  page->addLayout(controls);
  page->addLayout(buttons);
  page->addWidget(preview);
  PageControl->addTab(DataValuesPage, "Extract Data Values");
  SetHelpContext(DataValuesPage, kDataValuesHelp);

  TDialogButtons row = MakeDialogButtons(this, QString(), true);
  OkButton = row.Ok;
  OkButton->setObjectName("OkButton");
  OkButton->setText("OK");
  CancelButton = row.Cancel;
  CancelButton->setObjectName("CancelButton");
  CancelButton->setText("Cancel");
  tpHelpBtn = row.Help;
  tpHelpBtn->setObjectName("tpHelpBtn");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(choose);
  layout->addWidget(PageControl, 1);
  layout->addLayout(row.Row);

  SaveDialog1 = MakeSaveFileDialog(this, "SaveDialog1", "Profiles (*.prd)", "prd");
  // The preview is a child of this dialog and hands picks back to it through DataValuesForm.
  Preview = new TPreview(this);
  Preview->DataValuesForm = this;

  // activated fires only on a user's choice, so setting the index in code does not reload the
  // profile.
  connect(ProfileCombo, &QComboBox::activated, this, &TQuarnDataValuesForm::ProfileComboChange);
  connect(BrowseBtn, &QPushButton::clicked, this, &TQuarnDataValuesForm::BrowseBtnClick);
  connect(SaveProfileBtn, &QPushButton::clicked, this, &TQuarnDataValuesForm::SaveProfileBtnClick);
  connect(SaveProfileAsBtn, &QPushButton::clicked, this, &TQuarnDataValuesForm::SaveProfileAsBtnClick);
  // Select and OK both accept, which goes through done and its check for unsaved changes.
  connect(SelectBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(tpHelpBtn, &QPushButton::clicked, this, &TQuarnDataValuesForm::tpHelpBtnClick);
  connect(QnApplyBtn, &QPushButton::clicked, this, &TQuarnDataValuesForm::QnApplyBtnClick);
  connect(QnNewBtn, &QPushButton::clicked, this, &TQuarnDataValuesForm::QnNewBtnClick);
  connect(QnDeleteBtn, &QPushButton::clicked, this, &TQuarnDataValuesForm::QnDeleteBtnClick);
  connect(ViewTxtBtn2, &QPushButton::clicked, this, &TQuarnDataValuesForm::ViewTxtBtn2Click);
  connect(QnSearches, &QTreeView::clicked, this, &TQuarnDataValuesForm::QnSearchesClick);
  // An edit to the memo or to any search control marks the profile changed, unless loading_ is
  // set.
  connect(ValuesMemo, &QPlainTextEdit::textChanged, this, &TQuarnDataValuesForm::QnDataChange);
  connect(QnDataNameCombo, &QComboBox::currentIndexChanged, this, &TQuarnDataValuesForm::QnDataChange);
  connect(QnDataTextEdt, &QLineEdit::textChanged, this, &TQuarnDataValuesForm::QnDataChange);
  for (QSpinBox* s : {QnDataColEdt, QnDataLenEdt, QnValueColEdt, QnValueLenEdt, QnValueOffsetEdt}) {
    connect(s, &QSpinBox::valueChanged, this, &TQuarnDataValuesForm::QnDataChange);
    // The event filter handles drags for these five spin boxes and the text field; PreviewDrop
    // decides from the watched widget which group gets filled.
    s->setAcceptDrops(true);
    s->installEventFilter(this);
  }
  QnDataTextEdt->setAcceptDrops(true);
  QnDataTextEdt->installEventFilter(this);
  InstallHelpKey(this, &HelpPointers);
  resize(820, 640);
}

TPrompts& TQuarnDataValuesForm::Prompts() { return prompts_ ? *prompts_ : DefaultPrompts(); }

void TQuarnDataValuesForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (!Event->spontaneous()) FormShow();
}

// ---------------------------------------------------------------------------
// Profiles

void TQuarnDataValuesForm::LoadProfiles() {
  // The previous index is kept across the rebuild and falls back to 0 when it no longer exists.
  const int remembered = ProfileCombo->currentIndex();
  ProfileCombo->clear();
  ProfilePaths.clear();
  ProfilesFolder = ::ProfilesFolder(baseFolder_);
  QStringList names;
  for (const TQuarnProfileItem& item : ListQuarnProfiles(ProfilesFolder)) {
    names << Q(item.Name);
    // ProfilePaths stays index-aligned with the combo's entries.
    ProfilePaths.push_back(item.Path);
  }
  // QuarnProfileBox gets the same names but no new-profile entry, so its index is held to its own
  // last row.
  if (QuarnProfileBox) {
    QuarnProfileBox->clear();
    QuarnProfileBox->addItems(names);
  }
  ProfileCombo->addItems(names);
  ProfileCombo->addItem(kNewEntry);
  // The trailing empty path belongs to kNewEntry, so ChosenProfilePath reports that entry as
  // empty.
  ProfilePaths.emplace_back();
  const int index = remembered >= 0 && remembered < ProfileCombo->count() ? remembered : 0;
  ProfileCombo->setCurrentIndex(index);
  // With no profiles, min gives -1, which leaves QuarnProfileBox with no selection.
  if (QuarnProfileBox) QuarnProfileBox->setCurrentIndex(std::min(index, QuarnProfileBox->count() - 1));
}

std::string TQuarnDataValuesForm::ChosenProfilePath() const {
  const int i = ProfileCombo->currentIndex();
  // Gives an empty path for the new-profile entry and for no selection (-1).
  return i >= 0 && static_cast<std::size_t>(i) < ProfilePaths.size() ? ProfilePaths[static_cast<std::size_t>(i)] : "";
}

void TQuarnDataValuesForm::SetDataNames(const std::vector<std::string>& Names) {
  QnDataNameCombo->clear();
  for (const std::string& n : Names) QnDataNameCombo->addItem(Q(n));
}

void TQuarnDataValuesForm::FormShow() {
  ProfilesFolder = ::ProfilesFolder(baseFolder_);
  // The save dialog is pointed at the profiles folder only when it has no folder or just the
  // working folder, so a folder chosen earlier is kept.
  if (SaveDialog1->directory().path().isEmpty() || SaveDialog1->directory() == QDir::current())
    SaveDialog1->setDirectory(Q(ProfilesFolder));
  PageControl->setCurrentWidget(FreeFormatPage);
  // The index is taken from QuarnProfileBox only while that box is visible; otherwise the first
  // profile is used.
  const int remembered = QuarnProfileBox && QuarnProfileBox->isVisible() ? QuarnProfileBox->currentIndex() : 0;
  LoadProfiles();
  if (QuarnProfileBox) QuarnProfileBox->setCurrentIndex(remembered);
  // A remembered -1 becomes index 0.
  ProfileCombo->setCurrentIndex(std::max(0, remembered));
  // Called directly, because setting the index in code does not emit activated.
  ProfileComboChange();
  QnApplyBtn->setEnabled(false);
  SetButtonsSaved();
}

void TQuarnDataValuesForm::ClearSearchControls() {
  QnDataNameCombo->setCurrentIndex(-1);
  QnDataTextEdt->clear();
  for (QSpinBox* s : {QnDataColEdt, QnDataLenEdt, QnValueColEdt, QnValueLenEdt, QnValueOffsetEdt}) s->setValue(0);
}

void TQuarnDataValuesForm::ProfileComboChange() {
  // loading_ blocks QnDataChange while the memo and list are refilled, so loading does not count
  // as an edit.
  loading_ = true;
  ValuesMemo->clear();
  SearchModel->removeRows(0, SearchModel->rowCount());
  const std::string path = ChosenProfilePath();
  if (path.empty()) {
    ClearSearchControls();
    // For the new-profile entry, the data name starts on the first name when there is one.
    QnDataNameCombo->setCurrentIndex(QnDataNameCombo->count() > 0 ? 0 : -1);
  } else {
    TQuarnProfile profile;
    // A read failure is reported, but whatever profile holds is still shown.
    if (!ReadQuarnProfile(path, profile))
      Prompts().MessageDlg("Error reading profile: " + path, mtError, mbOK, 0);
    std::string memo;
    // Free lines are joined with newlines, with none after the last line.
    for (std::size_t i = 0; i < profile.FreeLines.size(); ++i) memo += (i ? "\n" : "") + profile.FreeLines[i];
    ValuesMemo->setPlainText(Q(memo));
    // Sorting is off while rows are appended, so each SetRow writes the row just inserted.
    QnSearches->setSortingEnabled(false);
    for (const TQuarnDataSearchEntry& e : profile.Searches) {
      SearchModel->insertRow(SearchModel->rowCount());
      SetRow(SearchModel->rowCount() - 1, e);
    }
    QnSearches->setSortingEnabled(true);
  }
  loading_ = false;
  QnApplyBtn->setEnabled(false);
  SetButtonsSaved();
}

void TQuarnDataValuesForm::SetButtonsSaved() {
  SaveProfileBtn->setEnabled(false);
  SaveProfileAsBtn->setEnabled(false);
  // Delete is enabled only while a row is selected.
  QnDeleteBtn->setEnabled(FirstSelectedRow() >= 0);
}

void TQuarnDataValuesForm::QnDataChange() {
  if (loading_) return;
  QnApplyBtn->setEnabled(true);
  SaveProfileBtn->setEnabled(true);
  SaveProfileAsBtn->setEnabled(true);
}

// ---------------------------------------------------------------------------
// The searches list

int TQuarnDataValuesForm::FirstSelectedRow() const {
  int first = -1;
  // Takes the lowest selected row number; gives -1 when nothing is selected.
  for (const QModelIndex& i : QnSearches->selectionModel()->selectedRows())
    if (first < 0 || i.row() < first) first = i.row();
  return first;
}

void TQuarnDataValuesForm::SetRow(int Row, const TQuarnDataSearchEntry& E) {
  // Sorting is turned off during the write and restored afterwards, so setting the name cell does
  // not move the row before its other cells are set.
  const bool sorting = QnSearches->isSortingEnabled();
  QnSearches->setSortingEnabled(false);
  // The hidden columns keep the raw strings, and the two location columns show them formatted.
  const std::string texts[kColumnCount] = {E.DataName,
                                           E.DataText,
                                           QuarnTextLocation(E.DataTextCol, E.DataTextLen),
                                           QuarnValueLocation(E.DataValueCol, E.DataValueLen, E.DataValueOffset),
                                           E.DataTextCol,
                                           E.DataTextLen,
                                           E.DataValueCol,
                                           E.DataValueLen,
                                           E.DataValueOffset};
  TQuarnRule rule;
  std::string why;
  // CheckQuarnRule decides whether the entry can be used; an unusable row is drawn red and carries
  // the reason as its tooltip.
  const bool usable = CheckQuarnRule(E, rule, why);
  for (int c = 0; c < kColumnCount; ++c) {
    auto* item = new QStandardItem(Q(texts[c]));
    item->setEditable(false);
    if (!usable) {
      item->setForeground(QColor(Qt::red));
      item->setToolTip(Q("Not used: " + why));
      // The usable flag sits in UserRole on every cell of the row; RowUsable reads it from the
      // name cell.
      item->setData(false, Qt::UserRole);
    } else {
      item->setData(true, Qt::UserRole);
    }
    SearchModel->setItem(Row, c, item);
  }
  QnSearches->setSortingEnabled(sorting);
}

bool TQuarnDataValuesForm::RowUsable(int Row) const {
  QStandardItem* item = SearchModel->item(Row, kNameColumn);
  return item && item->data(Qt::UserRole).toBool();
}

std::vector<TQuarnDataSearchEntry> TQuarnDataValuesForm::Searches() const {
  std::vector<TQuarnDataSearchEntry> out;
  // Entries are rebuilt from the cell texts in model row order and converted back to Windows-1252.
  // The fields go in the same order as the entry built in QnApplyBtnClick: name, text, text
  // column, text length, value column, value length and offset.
  auto cell = [&](int r, int c) { return B(SearchModel->item(r, c)->text()); };
  for (int r = 0; r < SearchModel->rowCount(); ++r)
    out.push_back({cell(r, kNameColumn), cell(r, kTextColumn), cell(r, kTextColColumn), cell(r, kTextLenColumn),
                   cell(r, kValueColColumn), cell(r, kValueLenColumn), cell(r, kOffsetColumn)});
  return out;
}

void TQuarnDataValuesForm::QnSearchesClick() {
  const int row = FirstSelectedRow();
  if (row < 0) return;
  // Sorting a QStandardItemModel through the view reorders the model itself, so the selected row
  // number indexes Searches directly.
  const TQuarnDataSearchEntry e = Searches()[static_cast<std::size_t>(row)];
  // A name that is not in the combo gives -1, which leaves no name chosen.
  QnDataNameCombo->setCurrentIndex(QnDataNameCombo->findText(Q(e.DataName)));
  QnDataTextEdt->setText(Q(e.DataText));
  // A non-numeric stored value shows as 0.
  QnDataColEdt->setValue(TextToIntDef(e.DataTextCol, 0));
  QnDataLenEdt->setValue(TextToIntDef(e.DataTextLen, 0));
  QnValueColEdt->setValue(TextToIntDef(e.DataValueCol, 0));
  QnValueLenEdt->setValue(TextToIntDef(e.DataValueLen, 0));
  QnValueOffsetEdt->setValue(TextToIntDef(e.DataValueOffset, 0));
  QnDeleteBtn->setEnabled(true);
  // Filling the controls fires QnDataChange, so Apply is switched back off afterwards; a plain
  // click does not count as a pending change.
  QnApplyBtn->setEnabled(false);
}

bool TQuarnDataValuesForm::Refuse(QWidget* Control, const std::string& Text) {
  // Switches to the data page and focuses the control before the message, so the user lands on the
  // field at fault.
  PageControl->setCurrentWidget(DataValuesPage);
  Control->setFocus();
  Prompts().MessageDlg(Text, mtError, mbOK, 0);
  return false;
}

void TQuarnDataValuesForm::QnApplyBtnClick() {
  const std::string text = B(QnDataTextEdt->text());
  if (QnDataNameCombo->currentIndex() < 0) {
    Refuse(QnDataNameCombo, "You must select a Quarn Data Value Name.");
    return;
  }
  if (text.empty()) {
    Refuse(QnDataTextEdt, "You must enter a value to search for in the report.");
    return;
  }
  if (QnDataColEdt->value() < 1) {
    Refuse(QnDataColEdt, "You must enter a column for the Quarn data search value.");
    return;
  }
  // A length of 0 is filled from the text, so "TOTAL" gives 5. Any other length must equal the
  // text's byte count.
  if (QnDataLenEdt->value() == 0) QnDataLenEdt->setValue(static_cast<int>(text.size()));
  if (QnDataLenEdt->value() != static_cast<int>(text.size())) {
    Refuse(QnDataLenEdt, "The length of the search text must be the length of the text (" +
                             std::to_string(text.size()) + ").");
    return;
  }
  if (QnValueColEdt->value() < 1) {
    Refuse(QnValueColEdt, "You must enter a column for the search value.");
    return;
  }
  if (QnValueLenEdt->value() < 1) {
    Refuse(QnValueLenEdt, "You must enter a length for the search value.");
    return;
  }
  // With a row selected, Apply overwrites the first selected row. Otherwise a row is added at the
  // end with sorting off, so its index stays valid until SetRow has run.
  int row = FirstSelectedRow();
  if (row < 0) {
    QnSearches->setSortingEnabled(false);
    SearchModel->insertRow(SearchModel->rowCount());
    row = SearchModel->rowCount() - 1;
  }
  // Spin values are stored as decimal strings.
  const auto n = [](QSpinBox* s) { return std::to_string(s->value()); };
  SetRow(row, {B(QnDataNameCombo->currentText()), text, n(QnDataColEdt), n(QnDataLenEdt), n(QnValueColEdt),
               n(QnValueLenEdt), n(QnValueOffsetEdt)});
  QnSearches->setSortingEnabled(true);
  // The row may have moved with the sorting: select it where it stands now.
  for (int r = 0; r < SearchModel->rowCount(); ++r)
    if (Searches()[static_cast<std::size_t>(r)].DataText == text &&
        SearchModel->item(r, kNameColumn)->text() == QnDataNameCombo->currentText()) {
      // ClearAndSelect with Rows makes the whole row the only selection.
      QnSearches->selectionModel()->select(SearchModel->index(r, 0), QItemSelectionModel::ClearAndSelect |
                                                                        QItemSelectionModel::Rows);
      break;
    }
  QnDeleteBtn->setEnabled(true);
  QnApplyBtn->setEnabled(false);
}

void TQuarnDataValuesForm::QnNewBtnClick() {
  // Clearing the selection first makes a pending Apply add a new row instead of overwriting the
  // selected one.
  QnSearches->clearSelection();
  if (QnApplyBtn->isEnabled()) {
    QnApplyBtnClick();
  } else {
    // With nothing pending, the controls are emptied for a fresh entry.
    ClearSearchControls();
  }
  QnApplyBtn->setEnabled(false);
}

void TQuarnDataValuesForm::QnDeleteBtnClick() {
  const int row = FirstSelectedRow();
  if (row < 0) return;
  const std::string question = "Do you really want to delete the selected entry?";
  // The warning form of the question is used while the controls hold unapplied changes.
  const int answer =
      QnApplyBtn->isEnabled()
          ? Prompts().MessageDlg("Changes are pending to this Data Value entry.\r" + question, mtWarning, mbYes | mbNo, 0)
          : Prompts().MessageDlg(question, mtConfirmation, mbYes | mbNo, 0);
  if (answer != mrYes) return;
  // Only the first selected row is removed, even when several are selected.
  SearchModel->removeRow(row);
  QnDeleteBtn->setEnabled(FirstSelectedRow() >= 0);
  // The profile no longer holds what its file says.
  SaveProfileBtn->setEnabled(true);
  SaveProfileAsBtn->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Saving

bool TQuarnDataValuesForm::WriteProfile(const std::string& Path) {
  TQuarnProfile profile;
  const QString memo = ValuesMemo->toPlainText();
  // An empty memo writes no free lines rather than one empty line; otherwise each
  // newline-separated line becomes one entry.
  if (!memo.isEmpty())
    for (const QString& line : memo.split('\n')) profile.FreeLines.push_back(B(line));
  profile.Searches = Searches();
  if (!WriteQuarnProfile(Path, profile)) {
    Prompts().MessageDlg("Error saving profile: " + Path, mtError, mbOK, 0);
    return false;
  }
  return true;
}

void TQuarnDataValuesForm::SaveProfileBtnClick() {
  const std::string path = ChosenProfilePath();
  // The new-profile entry has no file, so saving goes through Save As.
  if (path.empty()) {
    SaveProfileAsBtnClick();
    return;
  }
  // Writing the global profile needs an OK; cancelling leaves Saved false, so FormCloseQuery keeps
  // the dialog open.
  if (IsGlobalQuarnProfile(path) &&
      Prompts().MessageDlg("Warning.  You are about to update the Global Profile.", mtWarning, mbOK | mbCancel, 0) !=
          mrOk) {
    Saved = false;
    return;
  }
  // Saved records the outcome for FormCloseQuery.
  Saved = WriteProfile(path);
  if (Saved) {
    QnApplyBtn->setEnabled(false);
    SetButtonsSaved();
  }
}

void TQuarnDataValuesForm::SaveProfileAsBtnClick() {
  if (SaveDialog1->directory().path().isEmpty()) SaveDialog1->setDirectory(Q(ProfilesFolder));
  if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) {
    Saved = false;
    return;
  }
  const std::string path = B(SaveDialog1->selectedFiles().front());
  // A path holding control bytes is refused before anything is written.
  if (const std::string why = ChosenFileControlByteProblem(path); !why.empty()) {
    Prompts().MessageDlg("The profile name holds " + why + ". Type the name without it.", mtError, mbOK, 0);
    Saved = false;
    return;
  }
  if (!WriteProfile(path)) {
    Saved = false;
    return;
  }
  QnApplyBtn->setEnabled(false);
  // The list is rebuilt around the rows just saved: they stay as they are.
  LoadProfiles();
  for (std::size_t i = 0; i < ProfilePaths.size(); ++i)
    if (!ProfilePaths[i].empty() && std::filesystem::path(ProfilePaths[i]) == std::filesystem::path(path)) {
      ProfileCombo->setCurrentIndex(static_cast<int>(i));
      if (QuarnProfileBox) QuarnProfileBox->setCurrentIndex(static_cast<int>(i));
    }
  SetButtonsSaved();
  Saved = true;
}

bool TQuarnDataValuesForm::FormCloseQuery() {
  // An enabled Save button is the sign of unsaved changes.
  if (!SaveProfileBtn->isEnabled()) return true;
  switch (Prompts().MessageDlg("Warning.  Profile has changed.  Save it now?", mtWarning, mbYes | mbNo | mbCancel, 0)) {
    case mrYes:
      SaveProfileBtnClick();
      // Yes closes only when the save worked; Cancel, or any other answer, keeps the dialog open.
      return Saved;
    case mrNo:
      return true;
    default:
      return false;
  }
}

void TQuarnDataValuesForm::done(int Result) {
  // Only accepting asks about unsaved changes, and rejecting closes without asking. Either way the
  // preview is closed before the dialog.
  if (Result == QDialog::Accepted && !FormCloseQuery()) return;
  if (Preview->isVisible()) Preview->close();
  QDialog::done(Result);
}

void TQuarnDataValuesForm::BrowseBtnClick() {
  const QString folder = AskFolder(this, "Browse for Folder", Q(ProfilesFolder));
  if (folder.isEmpty()) return;
  TRegistry reg;
  // The folder is stored before the list is rebuilt; LoadProfiles then lists
  // ::ProfilesFolder(baseFolder_).
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ProfilesDir", B(folder));
  // Index -1 stops LoadProfiles from keeping the old position, so the first entry of the new list
  // is chosen.
  ProfileCombo->setCurrentIndex(-1);
  LoadProfiles();
  // Called directly, because setting the index in code does not emit activated.
  ProfileComboChange();
}

// ---------------------------------------------------------------------------
// Preview and picks

void TQuarnDataValuesForm::ViewTxtBtn2Click() {
  std::string text;
  // Without a PreviewSource, or when it fails, the preview is not shown.
  if (!PreviewSource || !PreviewSource(FromPageEdt1->value(), ToPageEdt1->value(), text)) return;
  Preview->LoadReportText(text);
  // Passing this as owner keeps the preview in front of this dialog while the dialog runs.
  Preview->ShowPreview(this);
}

bool TQuarnDataValuesForm::PreviewDrop(QWidget* Target, const TPreviewPick& Pick) {
  // Drops on the search text, its column or its length fill the search group; any other target,
  // including the three value fields, fills the value group.
  const bool text = Target == QnDataTextEdt || Target == QnDataColEdt || Target == QnDataLenEdt;
  // The search group is limited by the text field's max length, and the value group by
  // kQuarnMaxColumn.
  const std::string why = PickRefusal(Pick, text ? QnDataTextEdt->maxLength() : kQuarnMaxColumn);
  const int offset = Pick.Line - Preview->AnchorLine;
  // The offset limit applies only to value picks.
  if (!why.empty() || (!text && (offset > kQuarnMaxOffset || offset < -kQuarnMaxOffset))) {
    Preview->ShowStatus(why.empty() ? "The line lies too far from the data search text." : why);
    return false;
  }
  PageControl->setCurrentWidget(DataValuesPage);
  if (text) {
    QnDataTextEdt->setText(Q(Pick.Text));
    QnDataLenEdt->setValue(Pick.Length);
    QnDataColEdt->setValue(Pick.Column);
    // Taking search text moves the anchor line, which later value picks and the preview's key-text
    // picks measure from.
    Preview->AnchorLine = Pick.Line;
  } else {
    QnValueLenEdt->setValue(Pick.Length);
    QnValueColEdt->setValue(Pick.Column);
    QnValueOffsetEdt->setValue(offset);
  }
  return true;
}

bool TQuarnDataValuesForm::eventFilter(QObject* Watched, QEvent* Event) {
  // Only a selection dragged from this program's preview is taken.
  if (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove) {
    // DragEnter and DragMove events are both QDropEvent types, so the cast holds for each.
    // Accepting on every move keeps the drop allowed while the mouse crosses the field.
    auto* e = static_cast<QDropEvent*>(Event);
    if (PickFromMime(e->mimeData()))
      e->acceptProposedAction();
    else
      e->ignore();
    // Returning true keeps the field's own drop handling out, so a drag from elsewhere cannot
    // paste into the field.
    return true;
  }
  if (Event->type() == QEvent::Drop) {
    auto* e = static_cast<QDropEvent*>(Event);
    if (const std::optional<TPreviewPick> pick = PickFromMime(e->mimeData())) {
      e->acceptProposedAction();
      // Watched is one of the widgets the constructor installed this filter on, so the cast holds.
      PreviewDrop(static_cast<QWidget*>(Watched), *pick);
    } else {
      e->ignore();
    }
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

void TQuarnDataValuesForm::tpHelpBtnClick() {
  // Help follows the page on view, through the context set on each page in the constructor.
  ShowHelpTopic(HelpContextOf(PageControl->currentWidget()), HelpPointers, kHelpFileName);
}
