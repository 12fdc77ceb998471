#pragma once

// TTables: the "Translation Tables" dialog. It lists the table files on disk,
// with the current one ticked, and lets the user make another one current;
// it lists the tables the host offers and downloads one of them into a new
// table file. Everything it does is stored at once (the TransTable setting,
// the table files); the caller reads nothing back.
//
// GetTablesFromDisk fills any table list prepared by PrepareDiskTree: this
// dialog's and the download options' list of tables on disk.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "foundation/host/HostProtocol.h"
#include "foundation/forms/qvStorage.h"

class QFileDialog;
class QGroupBox;
class QPushButton;
class QTreeView;
class TPrompts;

// What the dialog needs of the main window's host session.
class TTablesOwner {
 public:
  virtual ~TTablesOwner() = default;
  // A new host list of Kind ("Table"): names "LIBRARY/TABLE" and their
  // descriptions. 0 when the list came whole.
  virtual int GetObjList(const std::string& Kind, std::vector<std::string>& Names,
                         std::vector<std::string>& Descriptions) = 0;
  // Runs one exchange on the session's conversation. A reply after which
  // the conversation is out of step ends the session.
  virtual THostReply RunExchange(const std::function<THostReply(THostChannel&)>& Exchange) = 0;
  // Whether a session is open, so that the host can be asked.
  virtual bool HostConnected() const = 0;
};

class TTables : public QDialog {
  Q_OBJECT

 public:
  // The columns of the two lists.
  static constexpr int kTickColumn = 0, kDiskTableColumn = 1, kDiskDescriptionColumn = 2;
  static constexpr int kHostTableColumn = 0, kHostDescriptionColumn = 1;

  explicit TTables(TTablesOwner* Owner, QWidget* Parent = nullptr);

  // Where the dialog's messages go (DefaultPrompts() unless set).
  void SetPrompts(TPrompts* Prompts) { prompts_ = Prompts; }

  QGroupBox* GroupBox1;
  QTreeView* DiskTablesTree1;
  QPushButton* RefreshDiskListBtn;
  QPushButton* SetDefaultBtn;
  QTreeView* TablesTree;
  QPushButton* RefreshAS400ListBtn;
  QPushButton* DownloadTableBtn;
  QPushButton* okBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
  QFileDialog* SaveDialog;
  TqvStorage HelpPointers;

  // Gives a tree the columns of the tables on disk (tick, "Table",
  // "Desciption"), several selectable rows and sorting by name.
  static void PrepareDiskTree(QTreeView* Tree);
  // Lists the table files of the current table's folder in Tree (prepared
  // when it is not yet): the current one ticked and selected. When the
  // folder holds no table file the tree stays as it was.
  void GetTablesFromDisk(QTreeView* Tree);
  // Empties the host's list and fills it with one row per table.
  void FillHostTables(const std::vector<std::string>& Names, const std::vector<std::string>& Descriptions);

  // The first selected row of a tree in the order shown (-1: none).
  static int FirstSelectedRow(const QTreeView* Tree);
  // The text of a cell of a tree.
  static QString CellText(const QTreeView* Tree, int Row, int Column);
  // The rows of a table list whose tick is set.
  static std::vector<int> TickedRows(const QTreeView* Tree);

  // Makes the first selected table on disk the current one.
  void SetDefaultBtnClick();
  void RefreshDiskListBtnClick();
  // Asks the host for its tables again; a failed list leaves the rows.
  void RefreshAS400ListBtnClick();
  // Fetches the first selected host table and writes it, under a name the
  // user confirms, into a table file.
  void DownloadTableBtnClick();
  void HelpBtnClick();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TPrompts& Prompts();
  void UpdateHostButtons();

  TTablesOwner* owner_;
  TPrompts* prompts_ = nullptr;
};
