/*
 * Moves QListWidget items between lists, and within one list, by taking each item out and adding
 * or inserting it elsewhere, so the item itself keeps its text and data.
 */
#include "foundation/forms/ListMoves.h"

#include <QListWidget>

int FirstSelectedRow(const QListWidget* List) {
  for (int i = 0; i < List->count(); ++i)
    if (List->item(i)->isSelected()) return i;
  return -1;
}

void MoveSelectedItems(QListWidget* From, QListWidget* To) {
  // Walking backwards keeps the rows not yet visited in place as items are taken out.
  for (int i = From->count() - 1; i >= 0; --i)
    if (From->item(i)->isSelected()) {
      QListWidgetItem* item = From->takeItem(i);
      item->setSelected(false);
      To->addItem(item);
    }
}

void MoveAllItems(QListWidget* From, QListWidget* To) {
  while (From->count() > 0) To->addItem(From->takeItem(0));
}

void SelectItemAt(QListWidget* List, int Index) {
  List->setFocus();
  if (List->count() == 0) return;
  if (Index < 0) Index = 0;
  if (Index >= List->count()) Index = List->count() - 1;
  List->setCurrentRow(Index, QItemSelectionModel::ClearAndSelect);
}

void MoveOneSelectedItem(QListWidget* List, bool Up) {
  const int n = List->count();
  // k stops one short of the end, so Up never looks at row 0 and Down never at the last row; with
  // n=4, Up checks rows 3, 2, 1 and moves the first selected one it meets.
  for (int k = 0; k + 1 < n; ++k) {
    const int i = Up ? n - 1 - k : k;
    if (!List->item(i)->isSelected()) continue;
    QListWidgetItem* item = List->takeItem(i);
    List->insertItem(Up ? i - 1 : i + 1, item);
    // Taking the item out dropped its selection, so it is selected again.
    item->setSelected(true);
    List->setCurrentItem(item, QItemSelectionModel::Select);
    break;
  }
  List->setFocus();
}
