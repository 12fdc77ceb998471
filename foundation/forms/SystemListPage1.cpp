/*
 * Builds the " Systems " group: a two-column list of host addresses and ports with Add, Remove and
 * Properties buttons and a one-item context menu. Add and Properties edit through one
 * TExcfgSysDesc dialog, made on first use unless one is supplied. Each edit updates three things
 * together: the tree rows, SystemAddressList and, when set, the default-system combo box.
 * LoadSystems fills the rows from ReadHostSystems, and WriteSystems writes Items() back through
 * WriteHostSystems. Remove and Properties are enabled only while a row is selected.
 */
#include "foundation/forms/SystemListPage1.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/forms/DialogPrompts.h"
#include "foundation/forms/ExcfgSysDesc1.h"

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TSystemListPage::TSystemListPage(QWidget* Parent) : QGroupBox(" Systems ", Parent) {
  setObjectName("SystemsGroup");
  SystemListView = new QTreeWidget(this);
  SystemListView->setObjectName("SystemListView");
  SystemListView->setRootIsDecorated(false);
  SystemListView->setColumnCount(2);
  SystemListView->setHeaderLabels({"IP Address", "Port"});
  SystemListView->setColumnWidth(0, 160);
  SystemListView->setColumnWidth(1, 45);
  SystemListView->setSelectionMode(QAbstractItemView::SingleSelection);
  // With CustomContextMenu the view emits customContextMenuRequested, and the lambda below decides
  // whether the menu opens.
  SystemListView->setContextMenuPolicy(Qt::CustomContextMenu);

  AddBtn = new QPushButton("Add", this);
  AddBtn->setObjectName("AddBtn");
  RemoveBtn = new QPushButton("Remove", this);
  RemoveBtn->setObjectName("RemoveBtn");
  PropertiesBtn = new QPushButton("Properties", this);
  PropertiesBtn->setObjectName("PropertiesBtn");
  // Nothing is selected yet; SystemListViewSelectItem enables these once a row is chosen.
  RemoveBtn->setEnabled(false);
  PropertiesBtn->setEnabled(false);

  SystemListMenu = new QMenu(this);
  Properties1 = SystemListMenu->addAction("Properties");

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(AddBtn);
  buttons->addWidget(RemoveBtn);
  buttons->addWidget(PropertiesBtn);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(SystemListView);
  layout->addLayout(buttons);

  connect(AddBtn, &QPushButton::clicked, this, &TSystemListPage::AddBtnClick);
  connect(RemoveBtn, &QPushButton::clicked, this, &TSystemListPage::RemoveBtnClick);
  connect(PropertiesBtn, &QPushButton::clicked, this, &TSystemListPage::PropertiesBtnClick);
  connect(Properties1, &QAction::triggered, this, &TSystemListPage::PropertiesBtnClick);
  // The lambda drops the item and column arguments because PropertiesBtnClick works from the
  // current selection.
  connect(SystemListView, &QTreeWidget::itemDoubleClicked, this, [this] { PropertiesBtnClick(); });
  connect(SystemListView, &QTreeWidget::itemSelectionChanged, this, &TSystemListPage::SystemListViewSelectItem);
  connect(SystemListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // Item views report this position in viewport coordinates, so it is mapped from the viewport.
    // No menu opens over empty space.
    if (SelectedIndex() >= 0) SystemListMenu->popup(SystemListView->viewport()->mapToGlobal(pos));
  });
}

TExcfgSysDesc* TSystemListPage::SystemDescription() {
  // The dialog is parented to the page, so Qt deletes it with the page. sysDesc_ is a QPointer and
  // turns null if a supplied dialog is destroyed; a new one is then made here.
  if (!sysDesc_) sysDesc_ = new TExcfgSysDesc(this);
  return sysDesc_;
}

TPrompts& TSystemListPage::Prompts() { return prompts_ ? *prompts_ : DefaultPrompts(); }

int TSystemListPage::SelectedIndex() const {
  auto selected = SystemListView->selectedItems();
  if (selected.isEmpty()) return -1;
  // The view has only top-level rows and single selection, so this is the position of the one
  // selected row, or -1.
  return SystemListView->indexOfTopLevelItem(selected.first());
}

void TSystemListPage::AddRow(const std::string& Caption, const std::string& PortText) {
  // The view, passed as parent, takes ownership of the new row.
  new QTreeWidgetItem(SystemListView, QStringList{Q(Caption), Q(PortText)});
}

std::vector<THostSystemItem> TSystemListPage::Items() const {
  std::vector<THostSystemItem> items;
  for (int i = 0; i < SystemListView->topLevelItemCount(); ++i) {
    auto* row = SystemListView->topLevelItem(i);
    items.push_back({row->text(0).toStdString(), row->text(1).toStdString()});
  }
  return items;
}

void TSystemListPage::LoadSystemStrings() {
  TRegistry reg;
  // Only the vector is filled; the default-system box is not touched here.
  SystemAddressList = ReadHostSystemAddresses(reg);
}

void TSystemListPage::LoadSystems() {
  TRegistry reg;
  // The list is cleared first so that a second load does not duplicate rows.
  SystemListView->clear();
  for (const auto& item : ReadHostSystems(reg)) AddRow(item.Caption, item.PortText);
  RemoveBtn->setEnabled(false);
  PropertiesBtn->setEnabled(false);
}

int TSystemListPage::WriteSystems() {
  TRegistry reg;
  // The rows as they stand, edits included, replace the stored list; the buttons are reset as
  // after a load.
  int result = WriteHostSystems(reg, Items());
  RemoveBtn->setEnabled(false);
  PropertiesBtn->setEnabled(false);
  return result;
}

void TSystemListPage::SystemListViewSelectItem() {
  bool selected = SelectedIndex() >= 0;
  RemoveBtn->setEnabled(selected);
  PropertiesBtn->setEnabled(selected);
}

void TSystemListPage::AddBtnClick() {
  TExcfgSysDesc* dlg = SystemDescription();
  dlg->IPAddressEdt->clear();
  // A new entry starts with port 2015, the same value Properties shows for a blank port.
  dlg->PortNbrEdt->setText("2015");
  dlg->IPAddressEdt->setFocus();
  if (dlg->exec() != QDialog::Accepted) return;
  std::string name = dlg->IPAddressEdt->text().toStdString();
  // A duplicate only draws a warning; the list, the address vector and the box stay unchanged.
  if (FindHostSystem(Items(), name) >= 0) {
    Prompts().MessageDlg(AlreadyDefinedText(name), mtWarning, mbOK, 0);
    return;
  }
  // The fallback system (DftIp) stands in only while the list is empty: the
  // first system added takes its place, also as the default.
  const bool first = SystemListView->topLevelItemCount() == 0;
  // The port is trimmed but the address is stored exactly as typed.
  AddRow(name, dlg->PortNbrEdt->text().trimmed().toStdString());
  if (first) SystemAddressList.clear();
  SystemAddressList.push_back(name);
  if (defaultBox_) {
    if (first) defaultBox_->clear();
    defaultBox_->addItem(Q(name));
    if (first) defaultBox_->setCurrentIndex(defaultBox_->count() - 1);
  }
}

void TSystemListPage::RemoveBtnClick() {
  int index = SelectedIndex();
  if (index < 0) return;
  QString name = SystemListView->topLevelItem(index)->text(0);
  // This is decided before anything is removed, by comparing the row's address with the box's
  // current text.
  bool wasDefault = defaultBox_ && name == defaultBox_->currentText();
  if (wasDefault)
    Prompts().MessageDlg("You have deleted the active system. The first entry in the list will be made active.",
                         mtInformation, mbOK, 0);
  if (defaultBox_) {
    // An exact, case-sensitive match removes only the identical entry.
    int at = defaultBox_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0) defaultBox_->removeItem(at);
  }
  auto it = std::find(SystemAddressList.begin(), SystemAddressList.end(), name.toStdString());
  if (it != SystemAddressList.end()) SystemAddressList.erase(it);
  // takeTopLevelItem only detaches the row, so it is deleted here.
  delete SystemListView->takeTopLevelItem(index);
  // No other row takes over the selection: a second Remove needs a choice.
  SystemListView->setCurrentItem(nullptr);
  SystemListView->clearSelection();
  // Only the removed default gives way to the first entry; removing another
  // system leaves the chosen default as it is.
  if (defaultBox_ && (wasDefault || defaultBox_->currentIndex() < 0)) {
    defaultBox_->setCurrentIndex(defaultBox_->count() > 0 ? 0 : -1);
    if (defaultBox_->count() == 0 && defaultBox_->isEditable()) defaultBox_->setEditText(QString());
  }
  // The selection was just cleared, so this disables Remove and Properties.
  SystemListViewSelectItem();
}

void TSystemListPage::PropertiesBtnClick() {
  int index = SelectedIndex();
  if (index < 0) return;
  QTreeWidgetItem* row = SystemListView->topLevelItem(index);
  const std::string oldName = row->text(0).toStdString();
  TExcfgSysDesc* dlg = SystemDescription();
  dlg->IPAddressEdt->setText(row->text(0));
  dlg->PortNbrEdt->setText(row->text(1).trimmed().isEmpty() ? QStringLiteral("2015") : row->text(1));
  if (dlg->exec() != QDialog::Accepted) return;
  std::string name = dlg->IPAddressEdt->text().toStdString();
  // Unlike Add, the row's own index goes along with the name, so keeping the current name is not
  // refused as a duplicate.
  if (FindHostSystem(Items(), name, index) >= 0) {
    Prompts().MessageDlg(AlreadyDefinedText(name), mtWarning, mbOK, 0);
    return;
  }
  row->setText(0, Q(name));
  row->setText(1, dlg->PortNbrEdt->text().trimmed());
  // The default-system box and the address list may hold the fallback
  // address in front of the listed systems, so the entry is found by its
  // old name rather than by the row's position.
  auto it = std::find(SystemAddressList.begin(), SystemAddressList.end(), oldName);
  if (it != SystemAddressList.end()) *it = name;
  if (defaultBox_) {
    int at = defaultBox_->findText(Q(oldName), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // When the old name is not in the box, the entry at the row's position is taken instead.
    if (at < 0 && index < defaultBox_->count()) at = index;
    if (at >= 0) {
      int current = defaultBox_->currentIndex();
      defaultBox_->setItemText(at, Q(name));
      // The current position is put back, so the default remains the same entry, now renamed if it
      // was the one edited.
      defaultBox_->setCurrentIndex(current);
    }
  }
}
