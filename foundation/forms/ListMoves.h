#pragma once

// Moving entries between the two lists of an "available / selected" pair
// (the settings dialog's columns of a view, the queues of a queue sublist)
// and within the selected list.

class QListWidget;

// The row of the first selected item; -1 when none is selected.
int FirstSelectedRow(const QListWidget* List);
// Each selected item of From, from the last to the first, appended to To
// (so that several arrive in reverse order), unselected.
void MoveSelectedItems(QListWidget* From, QListWidget* To);
// Every item of From appended to To in its order.
void MoveAllItems(QListWidget* From, QListWidget* To);
// Focuses List and selects the item at Index alone: -1 selects the first,
// an index beyond the end the last.
void SelectItemAt(QListWidget* List, int Index);
// Up: the last selected item that is not the first moves one place up;
// Down: the first selected item that is not the last moves one place down.
// Only that one moves; it stays selected and the list gets the focus.
void MoveOneSelectedItem(QListWidget* List, bool Up);
