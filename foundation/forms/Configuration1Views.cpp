// The Views page of the settings dialog: the column layout of each list
// view, edited as two lists (available and selected columns).
//
// Each list item carries the index of its slot in the current view
// (Qt::UserRole), so that two columns with the same caption stay two.

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "foundation/forms/ColumnCfg1.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/forms/ListMoves.h"

namespace {

int SlotOf(const QListWidgetItem* item) { return item->data(Qt::UserRole).toInt(); }

std::vector<int> SlotsOf(const QListWidget* list) {
  std::vector<int> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(SlotOf(list->item(i)));
  return out;
}

}  // namespace

void TConfiguration::LoadColumns() { LoadColumnLayout(*Registry, Columns); }

bool TConfiguration::SaveColumns() { return SaveColumnLayout(Columns); }

void TConfiguration::SetColumnWidth(int View, const std::string& SlotName, std::int32_t Width) {
  if (View < 0 || View >= kColumnViews || SlotName.empty()) return;
  for (TColumnSlot& slot : Columns[static_cast<size_t>(View)])
    if (slot.Name == SlotName) {
      slot.Width = Width;
      return;
    }
}

void TConfiguration::SortArray(int View, int N) {
  if (View < 0 || View >= kColumnViews) return;
  SortColumnSlots(Columns[static_cast<size_t>(View)], N);
}

void TConfiguration::MakeUniqueOrder(int View) {
  if (View < 0 || View >= kColumnViews) return;
  MakeUniqueColumnOrder(Columns[static_cast<size_t>(View)]);
}

void TConfiguration::ViewBoxChange() {
  CurrentView = ViewBox->currentIndex() >= 0 ? ViewBox->currentIndex() : 0;
  ShowViewLists();
}

void TConfiguration::ShowViewLists() {
  DstList->clear();
  SrcList->clear();
  const TViewColumns& view = Columns[static_cast<size_t>(CurrentView)];
  const int used = UsedColumnSlots(view);
  for (int i = 0; i < used; ++i) {
    const TColumnSlot& slot = view[static_cast<size_t>(i)];
    auto* item = new QListWidgetItem(QString::fromStdString(slot.Caption));
    item->setData(Qt::UserRole, i);
    (slot.Visible ? SrcList : DstList)->addItem(item);
  }
  SetButtons();
}

void TConfiguration::SetButtons() {
  const bool available = DstList->count() > 0;
  const bool selected = SrcList->count() > 0;
  IncludeBtn->setEnabled(available);
  IncAllBtn->setEnabled(available);
  ExcludeBtn->setEnabled(selected);
  ExAllBtn->setEnabled(selected);
  UpButton->setEnabled(selected);
  DownButton->setEnabled(selected);
}

void TConfiguration::SetItem(QListWidget* list, int index) {
  SelectItemAt(list, index);
  SetButtons();
}

int TConfiguration::GetFirstSelection(QListWidget* list) const { return FirstSelectedRow(list); }

void TConfiguration::MoveSelected(QListWidget* from, QListWidget* to) { MoveSelectedItems(from, to); }

void TConfiguration::MoveAll(QListWidget* from, QListWidget* to) { MoveAllItems(from, to); }

void TConfiguration::IncludeBtnClick() {
  int index = GetFirstSelection(DstList);
  MoveSelected(DstList, SrcList);
  SetItem(DstList, index);
  SaveArray();
}

void TConfiguration::ExcludeBtnClick() {
  int index = GetFirstSelection(SrcList);
  MoveSelected(SrcList, DstList);
  SetItem(SrcList, index);
  SaveArray();
}

void TConfiguration::IncAllBtnClick() {
  MoveAll(DstList, SrcList);
  SetItem(DstList, 0);
  SaveArray();
}

void TConfiguration::ExAllBtnClick() {
  MoveAll(SrcList, DstList);
  SetItem(SrcList, 0);
  SaveArray();
}

void TConfiguration::UpButtonClick() { MoveOneSelected(true); }
void TConfiguration::DownButtonClick() { MoveOneSelected(false); }

void TConfiguration::MoveOneSelected(bool up) {
  MoveOneSelectedItem(SrcList, up);
  SaveArray();
}

void TConfiguration::SaveArray() {
  RebuildViewColumns(Columns[static_cast<size_t>(CurrentView)], SlotsOf(SrcList), SlotsOf(DstList));
  // The items now stand for the slots they were moved to.
  int next = 0;
  for (QListWidget* list : {SrcList, DstList})
    for (int i = 0; i < list->count(); ++i) list->item(i)->setData(Qt::UserRole, next++);
}

void TConfiguration::ResetButtonClick() {
  // The built-in layout of every view; it reaches the store with OK.
  Columns = DefaultColumnLayout();
  ViewBoxChange();
}

void TConfiguration::DstListDblClick() { ListDblClick(DstList); }
void TConfiguration::SrcListDblClick() { ListDblClick(SrcList); }

void TConfiguration::ListDblClick(QListWidget* list) {
  TViewColumns& view = Columns[static_cast<size_t>(CurrentView)];
  bool changed = false;
  for (int i = list->count() - 1; i >= 0; --i) {
    if (!list->item(i)->isSelected()) continue;
    const int index = SlotOf(list->item(i));
    if (index < 0 || index >= kColumnSlots) continue;
    TColumnSlot& slot = view[static_cast<size_t>(index)];
    ColumnCfg->Name->setText(QString::fromStdString(slot.Name));
    ColumnCfg->Caption->setText(QString::fromStdString(slot.Caption));
    ColumnCfg->Width->setValue(slot.Width);
    ColumnCfg->Order->setValue(slot.Order);
    ColumnCfg->Visible->setCurrentIndex(slot.Visible ? 0 : 1);
    ColumnCfg->Order->setEnabled(slot.Visible);
    if (ColumnCfg->exec() != QDialog::Accepted) continue;
    changed = true;
    slot.Caption = CutColumnText(ColumnCfg->Caption->text().toStdString());
    slot.Width = ColumnCfg->Width->value();
    slot.Visible = ColumnCfg->Visible->currentText() == "True";
    // A hidden column goes after all shown ones, whatever order it had.
    slot.Order = slot.Visible ? ColumnCfg->Order->value() : kHiddenColumnOrder;
  }
  // Cancel leaves the view as it was (another ordering pass could move it).
  if (!changed) return;
  // Only the named slots are ordered, so an order value beyond the hidden
  // columns' cannot move an empty slot in front and cut the view short.
  SortArray(CurrentView, UsedColumnSlots(view));
  MakeUniqueOrder(CurrentView);
  ShowViewLists();
}
