#pragma once

// TSpoolListModel: the spooled-file list as the tree view shows it. Top
// rows are spooled files or group rows; a group row's children are the
// files that share its first cell. Cells are the host's Windows-1252 bytes
// shown as text without the blanks around them; a file row is coloured by the
// text of its status cell. Sorting goes through TSpoolRows and keeps what
// the view holds (selection, current row) on the same files.

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>
#include <QStyledItemDelegate>
#include <optional>
#include <string_view>
#include <vector>

#include "viewer/SpoolList.h"

// The row colour of a status ("*HELD" cream, "*RELEASED" aqua, "*DELETED"
// silver, "*CHANGED" sky blue; blanks around it ignored); nothing for the
// others.
std::optional<QColor> StatusColour(std::string_view Status);

// Host bytes (Windows-1252) as text, without the blanks around them.
QString HostText(std::string_view Bytes);

class TSpoolListModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TSpoolListModel(QObject* Parent = nullptr);

  // New columns and no rows.
  void SetColumns(TListColumns Columns);
  // The rows of a finished list (their columns replace the model's).
  void SetRows(TSpoolRows Rows);
  // No rows; the columns stay.
  void ClearRows();
  const TSpoolRows& Rows() const { return rows_; }
  const TListColumns& Columns() const { return rows_.Columns(); }

  // The file id of a row; -1 for a group row or an invalid index.
  int FileOf(const QModelIndex& Index) const;
  bool IsGroup(const QModelIndex& Index) const;
  // The column whose text colours a row (-1: none).
  void SetStatusColumn(int Column) { statusColumn_ = Column; }
  int StatusColumn() const { return statusColumn_; }
  // Replaces a file row's cell text (the row's colour follows its status).
  void SetFileCell(const QModelIndex& Row, int Column, std::string Text);

  // The sort order in force: set by sort() (one column, from the header)
  // and by SetRows for rows sorted before they were shown.
  const std::vector<TSortKey>& SortKeys() const { return sortKeys_; }
  void SetSortKeys(std::vector<TSortKey> Keys) { sortKeys_ = std::move(Keys); }

  // Pictures of group rows and file rows.
  void SetIcons(QIcon Group, QIcon File);

  QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
  QModelIndex parent(const QModelIndex& Child) const override;
  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

 private:
  // The item of an index: a top row, or a file under group Group.
  struct TRef {
    bool Group = false;
    int Id = -1;
  };
  TRef RefOf(const QModelIndex& Index) const;

  TSpoolRows rows_;
  std::vector<TSortKey> sortKeys_;
  int statusColumn_ = -1;
  QIcon groupIcon_, fileIcon_;
};

// Draws the focused cell of a row that is not selected in the highlight
// colour; everything else as the view draws it.
class TSpoolTreeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override;
};
