/*
 * Builds the User Data dialog, which edits one user or group security form: name and class, a
 * start-with choice, a fixed table of list rows, five rights check boxes and a queue sublist
 * choice. SetData fills every control from a TSecurityFormData plus the sublist names and
 * descriptions, and Data reads them back into a new one. Both rely on the table holding exactly
 * kListRowCount top-level items in row order. Modify opens the TSpChangeDta held by TMain to edit
 * the selected row. Accepting runs FormCloseQuery's checks, then the optional BeforeSend callback,
 * whose verdict keeps the dialog open, closes it accepted or closes it rejected.
 */
#include "users/spData1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/forms/ShowHelp.h"
#include "users/Main1.h"
#include "users/UserRequests.h"
#include "users/spChangeDta1.h"

namespace vellusers {

namespace {

// The dialog's own help topic, used for its context and for the Help button.
constexpr int kHelpContext = 327;
// Shown by FormCloseQuery when StartWithEnabled rejects the form.
const char* const kStartNotEnabledText =
    "The \"Start with\" entry you have selected is not Enabled.\r"
    "Change the \"Start with\" to start with a different list.";

// The size is passed explicitly because a string_view need not end in a null.
QString Q(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<int>(Text.size())); }
std::string Text(const QString& Value) { return Value.toStdString(); }

// Column indexes of ItemsList, in the same order as its header labels.
enum TColumn { colList, colEnabled, colAllowChanges, colDefault };

}  // namespace

TspData::TspData(TMain& Main, QWidget* Parent) : QDialog(Parent), main_(Main) {
  setObjectName("spData");
  setWindowTitle("User Data");

  NameLbl = new QLabel("Name", this);
  NameLbl->setObjectName("NameLbl");
  NameEdt = new QLineEdit(this);
  NameEdt->setObjectName("NameEdt");
  // Limited to kNameWidth (10), the longest name NameProblem accepts.
  NameEdt->setMaxLength(static_cast<int>(kNameWidth));
  NameLbl->setBuddy(NameEdt);
  UserGroupLbl = new QLabel("User or Group", this);
  UserGroupLbl->setObjectName("UserGroupLbl");
  UserGroupBox = new QComboBox(this);
  UserGroupBox->setObjectName("UserGroupBox");
  // Index 0 is User and index 1 is Group; SetData and Data both depend on this order.
  UserGroupBox->addItems({"User", "Group"});
  UserGroupLbl->setBuddy(UserGroupBox);
  StartWithLbl = new QLabel(Q(std::string(kStartWithCaption) + ":"), this);
  StartWithBox = new QComboBox(this);
  StartWithBox->setObjectName("StartWithBox");
  StartWithLbl->setBuddy(StartWithBox);

  ItemsList = new QTreeWidget(this);
  ItemsList->setObjectName("ItemsList");
  ItemsList->setHeaderLabels({"List", "Enabled", "Allow changes", "Default value"});
  ItemsList->setRootIsDecorated(false);
  ItemsList->setSelectionBehavior(QAbstractItemView::SelectRows);
  ItemsList->setSelectionMode(QAbstractItemView::SingleSelection);
  // No in-place editing: rows change only through the Modify dialog.
  ItemsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ItemsList->setUniformRowHeights(true);
  // One item per list row, created once here. SetData, Data and ModifyBtnClick address the items
  // by row index, so they must stay in row order.
  for (int row = 0; row < kListRowCount; ++row) {
    auto* item = new QTreeWidgetItem(ItemsList);
    item->setText(colList, Q(ListRowName(row)));
  }
  ItemsList->header()->resizeSection(colList, 90);
  ItemsList->header()->resizeSection(colEnabled, 70);
  ItemsList->header()->resizeSection(colAllowChanges, 100);
  ItemsList->setMinimumSize(500, 185);
  ModifyBtn = new QPushButton("Modify", this);
  ModifyBtn->setObjectName("ModifyBtn");

  auto* rights = new QGroupBox(this);
  ChgSplfAttrBox = new QCheckBox(Q(kChangeAttributesCaption), rights);
  ChgSplfAttrBox->setObjectName("ChgSplfAttrBox");
  SplfDeleteBox = new QCheckBox(Q(kDeleteCaption), rights);
  SplfDeleteBox->setObjectName("SplfDeleteBox");
  SplfHoldBox = new QCheckBox(Q(kHoldCaption), rights);
  SplfHoldBox->setObjectName("SplfHoldBox");
  SplfReleaseBox = new QCheckBox(Q(kReleaseCaption), rights);
  SplfReleaseBox->setObjectName("SplfReleaseBox");
  SplfChangeBox = new QCheckBox(Q(kContentChangesCaption), rights);
  SplfChangeBox->setObjectName("SplfChangeBox");
  auto* rightsLayout = new QGridLayout(rights);
  rightsLayout->addWidget(ChgSplfAttrBox, 0, 0);
  rightsLayout->addWidget(SplfDeleteBox, 1, 0);
  rightsLayout->addWidget(SplfChangeBox, 2, 0);
  rightsLayout->addWidget(SplfHoldBox, 0, 1);
  rightsLayout->addWidget(SplfReleaseBox, 1, 1);

  QueueListLbl = new QLabel(Q(kQueueSublistCaption), this);
  QueueListBox = new QComboBox(this);
  QueueListBox->setObjectName("QueueListBox");
  QueueListBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  QueueListBox->setMinimumContentsLength(40);
  QueueListLbl->setBuddy(QueueListBox);

  TDialogButtons buttons = MakeDialogButtons(this);
  Button1 = buttons.Ok;
  Button1->setObjectName("Button1");
  Button2 = buttons.Cancel;
  Button2->setObjectName("Button2");
  HlpBtn = buttons.Help;
  HlpBtn->setObjectName("HlpBtn");

  auto* top = new QGridLayout;
  top->addWidget(NameLbl, 0, 0);
  top->addWidget(NameEdt, 0, 1);
  top->addWidget(UserGroupLbl, 0, 2);
  top->addWidget(UserGroupBox, 0, 3);
  top->addWidget(StartWithLbl, 1, 0);
  top->addWidget(StartWithBox, 1, 1);
  top->setColumnStretch(4, 1);
  auto* modifyRow = new QHBoxLayout;
  modifyRow->addStretch();
  modifyRow->addWidget(ModifyBtn);
  auto* sublistRow = new QHBoxLayout;
  sublistRow->addWidget(QueueListLbl);
  sublistRow->addWidget(QueueListBox, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(ItemsList, 1);
  layout->addLayout(modifyRow);
  layout->addWidget(rights);
  layout->addLayout(sublistRow);
  layout->addLayout(buttons.Row);

  SetHelpContext(this, kHelpContext);
  SetHelpContext(NameEdt, 328);
  SetHelpContext(UserGroupBox, 329);
  SetHelpContext(StartWithBox, 330);
  SetHelpContext(ItemsList, 331);
  SetHelpContext(rights, 334);
  SetHelpContext(QueueListBox, 335);
  InstallHelpKey(this, &main_.HelpPointers);

  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(HlpBtn, &QPushButton::clicked, this, &TspData::HlpBtnClick);
  connect(ModifyBtn, &QPushButton::clicked, this, &TspData::ModifyBtnClick);
  connect(ItemsList, &QTreeWidget::itemSelectionChanged, this, &TspData::ItemsListSelectItem);
  // itemDoubleClicked passes the item and column; the lambda drops them because ItemsListDblClick
  // takes no arguments.
  connect(ItemsList, &QTreeWidget::itemDoubleClicked, this, [this] { ItemsListDblClick(); });
}

void TspData::SetData(const TSecurityFormData& Data, const std::vector<std::string>& Names,
                      const std::vector<std::string>& Descriptions, bool NameEditable) {
  NameEdt->setText(QString::fromStdString(Data.Name));
  UserGroupBox->setCurrentIndex(Data.Group ? 1 : 0);
  // When NameEditable is false, the name and the class are locked, so only the other fields can
  // change.
  for (QWidget* w : {static_cast<QWidget*>(NameEdt), static_cast<QWidget*>(NameLbl),
                     static_cast<QWidget*>(UserGroupBox), static_cast<QWidget*>(UserGroupLbl)})
    w->setEnabled(NameEditable);

  // Cleared so that a repeated SetData call does not append duplicate entries.
  StartWithBox->clear();
  for (const std::string& item : StartWithItems()) StartWithBox->addItem(QString::fromStdString(item));
  // A start word of the host that the form does not know stays as it is.
  if (StartWithBox->findText(QString::fromStdString(Data.StartWith), Qt::MatchExactly) < 0)
    StartWithBox->addItem(QString::fromStdString(Data.StartWith));
  // After the fallback add, findText always finds the word, so the index is never -1.
  StartWithBox->setCurrentIndex(StartWithBox->findText(QString::fromStdString(Data.StartWith), Qt::MatchExactly));

  for (int row = 0; row < kListRowCount; ++row) {
    QTreeWidgetItem* item = ItemsList->topLevelItem(row);
    const TListRowData& shown = Data.Rows[static_cast<std::size_t>(row)];
    item->setText(colEnabled, QString::fromStdString(shown.Enabled));
    item->setText(colAllowChanges, QString::fromStdString(shown.AllowChanges));
    item->setText(colDefault, QString::fromStdString(shown.Default));
  }
  ItemsList->clearSelection();

  ChgSplfAttrBox->setChecked(Data.ChangeAttributes);
  SplfDeleteBox->setChecked(Data.Delete);
  SplfHoldBox->setChecked(Data.Hold);
  SplfReleaseBox->setChecked(Data.Release);
  SplfChangeBox->setChecked(Data.ContentChanges);

  QueueListBox->clear();
  sublists_.clear();
  // sublists_ keeps the bare names parallel to the combo entries, because the shown text also
  // carries the description. A name without a matching description gets an empty one and shows as
  // "NAME - ".
  for (std::size_t i = 0; i < Names.size(); ++i) {
    const std::string description = i < Descriptions.size() ? Descriptions[i] : "";
    QueueListBox->addItem(QString::fromStdString(Names[i] + " - " + description));
    sublists_.push_back(Names[i]);
  }
  // A sublist that is no longer on the host stays chosen until the user
  // picks another.
  auto at = std::find(sublists_.begin(), sublists_.end(), Data.QueueSublist);
  // For example, with Names {"A","B"} and QueueSublist "C", the plain entry "C" is appended as the
  // third item, and index 2 is selected.
  if (at == sublists_.end()) {
    QueueListBox->addItem(QString::fromStdString(Data.QueueSublist));
    sublists_.push_back(Data.QueueSublist);
    at = sublists_.end() - 1;
  }
  QueueListBox->setCurrentIndex(static_cast<int>(at - sublists_.begin()));
}

TSecurityFormData TspData::Data() const {
  TSecurityFormData f;
  // Group is true only for index 1.
  f.Group = UserGroupBox->currentIndex() == 1;
  f.Name = Text(NameEdt->text().trimmed());
  f.StartWith = Text(StartWithBox->currentText());
  for (int row = 0; row < kListRowCount; ++row) {
    const QTreeWidgetItem* item = ItemsList->topLevelItem(row);
    f.Rows[static_cast<std::size_t>(row)] = {Text(item->text(colEnabled)), Text(item->text(colAllowChanges)),
                                             Text(item->text(colDefault))};
  }
  f.ChangeAttributes = ChgSplfAttrBox->isChecked();
  f.Delete = SplfDeleteBox->isChecked();
  f.Hold = SplfHoldBox->isChecked();
  f.Release = SplfReleaseBox->isChecked();
  f.ContentChanges = SplfChangeBox->isChecked();
  const int at = QueueListBox->currentIndex();
  // An index outside sublists_, such as -1 when the combo is empty before any SetData, falls back
  // to the "(NONE)" name.
  f.QueueSublist = at >= 0 && at < static_cast<int>(sublists_.size()) ? sublists_[static_cast<std::size_t>(at)]
                                                                      : std::string(kNoSublistName);
  return f;
}

void TspData::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Runs after the base handler on every show, so each opening starts with Modify disabled and
  // focus placed.
  FormShow();
}

void TspData::FormShow() {
  // Nothing is selected after SetData or ModifyBtnClick, so Modify starts disabled.
  ModifyBtn->setEnabled(false);
  if (NameEdt->isEnabled())
    NameEdt->setFocus();
  else
    StartWithBox->setFocus();
}

// Modify is usable exactly while a row is selected.
void TspData::ItemsListSelectItem() { ModifyBtn->setEnabled(!ItemsList->selectedItems().isEmpty()); }

void TspData::ModifyBtnClick() {
  const QList<QTreeWidgetItem*> selected = ItemsList->selectedItems();
  if (selected.isEmpty()) return;
  QTreeWidgetItem* item = selected.front();
  const int row = ItemsList->indexOfTopLevelItem(item);
  // The change dialog held by TMain is reused; Setup reloads it for this row each time.
  TSpChangeDta& change = *main_.SpChangeDta;
  // The row's current texts are passed rather than the original data, so earlier edits carry
  // forward.
  change.Setup(row, {Text(item->text(colEnabled)), Text(item->text(colAllowChanges)), Text(item->text(colDefault))});
  if (change.exec() == QDialog::Accepted) {
    const TListRowData edited = change.Result();
    item->setText(colEnabled, QString::fromStdString(edited.Enabled));
    item->setText(colAllowChanges, QString::fromStdString(edited.AllowChanges));
    item->setText(colDefault, QString::fromStdString(edited.Default));
  }
  // The selection is cleared whatever the answer, and Modify is disabled, so the next edit needs a
  // fresh selection.
  ItemsList->clearSelection();
  ModifyBtn->setEnabled(false);
}

bool TspData::FormCloseQuery() {
  // The name checks apply only while the name is editable; a locked name is not checked again.
  if (NameEdt->isEnabled()) {
    const std::string name = Text(NameEdt->text().trimmed());
    // HostCanTake is checked first, so NameProblem judges only names the host can store.
    // NameProblem sees the name as FormToRecord puts it into the record built from Data().
    const std::string problem = HostCanTake(name) ? NameProblem(FormToRecord(Data()).Name)
                                                  : "The name holds a character that the host cannot store.";
    if (!problem.empty()) {
      main_.Message(problem, mtError, mbOK);
      NameEdt->setFocus();
      return false;
    }
  }
  // Checked on every accept, whether or not the name is editable.
  if (!StartWithEnabled(Data())) {
    main_.Message(kStartNotEnabledText, mtError, mbOK);
    StartWithBox->setFocus();
    return false;
  }
  return true;
}

void TspData::done(int Result) {
  // While BeforeSend runs, any further done call (another OK, Cancel, Escape or close) is ignored,
  // because events keep being processed during the host exchange.
  if (deciding_) return;
  if (Result == QDialog::Accepted) {
    // A failed check leaves the dialog open; FormCloseQuery has already shown its message and set
    // focus.
    if (!FormCloseQuery()) return;
    TOkVerdict verdict = TOkVerdict::Send;
    if (BeforeSend) {
      // BeforeSend talks to the host and lets events run meanwhile.
      deciding_ = true;
      // The scope guard clears deciding_ however BeforeSend ends, including by an exception.
      const auto decided = qScopeGuard([this] { deciding_ = false; });
      verdict = BeforeSend();
    }
    // Stay keeps the dialog open, Drop closes it so the caller sees Rejected, and Send closes it
    // as accepted.
    if (verdict == TOkVerdict::Stay) return;
    if (verdict == TOkVerdict::Drop) Result = QDialog::Rejected;
  }
  QDialog::done(Result);
}

// Opens the dialog's topic through TMain's help pointers.
void TspData::HlpBtnClick() { ShowHelpTopic(kHelpContext, main_.HelpPointers, kHelpFileName); }

}  // namespace vellusers
