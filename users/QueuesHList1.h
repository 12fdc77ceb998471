#pragma once

// TQueuesHList ("Queues Sublists"): the host's queue sublists with Add,
// Copy, Change and Delete, which edit one list in TQueuesListMaint. The row
// "(NONE)" stands for "no sublist" and is never copied, changed or deleted.

#include <QDialog>
#include <string>
#include <vector>

class QModelIndex;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTreeView;

namespace vellusers {

class TMain;

class TQueuesHList : public QDialog {
  Q_OBJECT
 public:
  TQueuesHList(TMain& Main, QWidget* Parent = nullptr);

  // FormShow, then the window modally (not when the session ended).
  int ShowModal();
  void FormShow();
  // Reloads the rows from the host ("(NONE)" among them).
  void ShowQueuesList();
  void AddBtnClick();
  void CopyBtnClick();
  void ChangeBtnClick();
  // Asks first (No is the default), then deletes the selected list.
  void DeleteBtnClick();
  void QueuesTreeDblClick(const QModelIndex& Index);
  // Posted after every change of the selection; enables by it.
  void UMAfterChangeNode();
  void HlpBtnClick();
  void Button1Click() { accept(); }

  // The names of the selected rows, in the order shown.
  std::vector<std::string> SelectedLists() const;
  bool SelectList(const std::string& Name);
  int ListCount() const;
  // The description shown for a list ("" when it is not listed).
  std::string DescriptionOf(const std::string& Name) const;

  QTreeView* QueuesTree;
  QStandardItemModel* QueuesModel;
  QSortFilterProxyModel* QueuesSort;
  QPushButton* AddBtn;
  QPushButton* CopyBtn;
  QPushButton* ChangeBtn;
  QPushButton* DeleteBtn;
  QPushButton* HlpBtn;
  QPushButton* Button1;

 private:
  // Shows the maintenance form for Name in Mode; true when it saved.
  bool Maintain(const std::string& Name, const std::string& Mode);
  // The one selected row that may be copied, changed or deleted.
  bool OneListSelected(std::string* Name = nullptr) const;
  // Closes the window once the session has ended.
  bool SessionEnded();
  // Reloads the rows after a maintenance form (unless the session ended).
  void Reload(bool Saved);

  TMain& main_;
};

}  // namespace vellusers
