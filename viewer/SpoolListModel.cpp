/*
 * Shows TSpoolRows as a two-level tree, using the index's internal id to say which level a row is
 * on. Id 0 marks a top row. Id g + 1 marks a file under group g. index, parent and rowCount build
 * that encoding, and RefOf reads it back into a group or file id. data turns the cell bytes into
 * text with HostText and colours file rows through StatusColour on statusColumn_. SetColumns,
 * SetRows and ClearRows swap rows_ inside a model reset. sort re-points persistent indexes by id,
 * not by position.
 */
#include "viewer/SpoolListModel.h"

#include <QApplication>
#include <QPalette>
#include <QStyleOptionViewItem>
#include <array>

#include "foundation/settings/Colors.h"
#include "foundation/Helpers1.h"
#include "platform/CodePages.h"

namespace {

// Row colours as the settings store writes them (0x00BBGGRR).
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clSkyBlue = 0xF0CAA6;

}  // namespace

// The trimmed text must equal a status exactly, case included: " *HELD " gives cream, "*held"
// gives nothing.
std::optional<QColor> StatusColour(std::string_view Status) {
  const std::string_view status = TrimBlanks(Status);
  if (status == "*HELD") return ColorToQColor(clCream);
  if (status == "*RELEASED") return ColorToQColor(clAqua);
  if (status == "*DELETED") return ColorToQColor(clSilver);
  if (status == "*CHANGED") return ColorToQColor(clSkyBlue);
  return std::nullopt;
}

QString HostText(std::string_view Bytes) {
  // The table is looked up once, on the first call, and kept for every later call.
  static const std::array<char32_t, 256>& table = CodePageToUnicode(1252);
  Bytes = TrimBlanks(Bytes);
  QString text;
  // Each byte yields at most one UTF-16 unit, so the byte count is enough room.
  text.reserve(static_cast<qsizetype>(Bytes.size()));
  for (unsigned char c : Bytes)
    if (char32_t u = table[c]; u != 0) text.append(QChar(static_cast<char16_t>(u)));
  return text;
}

TSpoolListModel::TSpoolListModel(QObject* Parent) : QAbstractItemModel(Parent) {}

void TSpoolListModel::SetColumns(TListColumns Columns) {
  beginResetModel();
  // New columns always start ungrouped; statusColumn_ is not touched here.
  rows_ = TSpoolRows(std::move(Columns), false);
  endResetModel();
}

void TSpoolListModel::SetRows(TSpoolRows Rows) {
  beginResetModel();
  rows_ = std::move(Rows);
  endResetModel();
}

void TSpoolListModel::ClearRows() {
  beginResetModel();
  // Keeps both the columns and the grouping, so the next rows added land in the same layout.
  rows_ = TSpoolRows(rows_.Columns(), rows_.Grouped());
  endResetModel();
}

void TSpoolListModel::SetIcons(QIcon Group, QIcon File) {
  groupIcon_ = std::move(Group);
  fileIcon_ = std::move(File);
}

TSpoolListModel::TRef TSpoolListModel::RefOf(const QModelIndex& Index) const {
  // Anything not found, including an index from another model, gives the default TRef (Group
  // false, Id -1). FileOf then returns -1 and IsGroup returns false.
  if (!Index.isValid() || Index.model() != this) return {};
  const std::size_t row = static_cast<std::size_t>(Index.row());
  if (Index.internalId() == 0) {
    if (row >= rows_.TopCount()) return {};
    const TSpoolRows::TItem& item = rows_.Top(row);
    return {item.Group, item.Id};
  }
  // A nonzero internal id is the group id plus one, so 0 stays free for top rows.
  const quintptr group = Index.internalId() - 1;
  if (group >= rows_.GroupCount()) return {};
  const auto& files = rows_.GroupFiles(static_cast<int>(group));
  if (row >= files.size()) return {};
  return {false, files[row]};
}

int TSpoolListModel::FileOf(const QModelIndex& Index) const {
  const TRef ref = RefOf(Index);
  // An invalid index already carries Id -1, so only group rows need mapping here.
  return ref.Group ? -1 : ref.Id;
}

bool TSpoolListModel::IsGroup(const QModelIndex& Index) const { return RefOf(Index).Group; }

void TSpoolListModel::SetFileCell(const QModelIndex& Row, int Column, std::string Text) {
  const int file = FileOf(Row);
  if (file < 0) return;
  rows_.SetFileCell(file, Column, std::move(Text));
  // The whole row is reported because a changed status can change the row's background in every
  // column.
  emit dataChanged(index(Row.row(), 0, Row.parent()), index(Row.row(), columnCount() - 1, Row.parent()));
}

QModelIndex TSpoolListModel::index(int Row, int Column, const QModelIndex& Parent) const {
  if (Row < 0 || Column < 0 || Column >= columnCount()) return {};
  if (!Parent.isValid()) {
    if (static_cast<std::size_t>(Row) >= rows_.TopCount()) return {};
    return createIndex(Row, Column, quintptr(0));
  }
  const TRef parent = RefOf(Parent);
  // Children exist only under a top-level group row. Example: row 2 under group 5 gets internal id
  // 6.
  if (!parent.Group || Parent.internalId() != 0) return {};
  if (static_cast<std::size_t>(Row) >= rows_.GroupFiles(parent.Id).size()) return {};
  return createIndex(Row, Column, quintptr(parent.Id) + 1);
}

QModelIndex TSpoolListModel::parent(const QModelIndex& Child) const {
  if (!Child.isValid() || Child.internalId() == 0) return {};
  const int group = static_cast<int>(Child.internalId() - 1);
  // The parent is always a top-level row in column 0, at the row where the group now sits.
  return createIndex(rows_.GroupRow(group), 0, quintptr(0));
}

int TSpoolListModel::rowCount(const QModelIndex& Parent) const {
  if (!Parent.isValid()) return static_cast<int>(rows_.TopCount());
  // Only column 0 of a top row can have children, which keeps the tree two levels deep.
  if (Parent.column() != 0 || Parent.internalId() != 0) return 0;
  const TRef ref = RefOf(Parent);
  return ref.Group ? static_cast<int>(rows_.GroupFiles(ref.Id).size()) : 0;
}

int TSpoolListModel::columnCount(const QModelIndex&) const {
  return static_cast<int>(rows_.Columns().Columns.size());
}

QVariant TSpoolListModel::data(const QModelIndex& Index, int Role) const {
  const TRef ref = RefOf(Index);
  // Covers invalid indexes and rows out of range alike.
  if (ref.Id < 0) return {};
  switch (Role) {
    case Qt::DisplayRole:
      return HostText(ref.Group ? rows_.GroupCell(ref.Id, Index.column()) : rows_.FileCell(ref.Id, Index.column()));
    case Qt::DecorationRole:
      if (Index.column() == 0) return ref.Group ? groupIcon_ : fileIcon_;
      return {};
    case Qt::BackgroundRole:
      // Group rows are never coloured; a file row takes its colour from its own status cell.
      if (!ref.Group && statusColumn_ >= 0)
        if (auto colour = StatusColour(rows_.FileCell(ref.Id, statusColumn_))) return *colour;
      return {};
    default:
      return {};
  }
}

QVariant TSpoolListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  if (Section < 0 || Section >= columnCount()) return {};
  return QString::fromStdString(rows_.Columns().Columns[static_cast<std::size_t>(Section)].Caption);
}

void TSpoolListModel::sort(int Column, Qt::SortOrder Order) {
  if (Column < 0 || Column >= columnCount()) return;
  // The persistent indexes must be read after this signal and before Sort changes positions. They
  // are saved as ids so that they can be found again afterwards.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<TRef> refs;
  refs.reserve(static_cast<std::size_t>(before.size()));
  for (const QModelIndex& i : before) refs.push_back(RefOf(i));

  // A header click replaces any earlier multi-key order with this single column.
  sortKeys_ = {{Column, Order == Qt::DescendingOrder}};
  rows_.Sort(sortKeys_);

  // Where each file and group is now: the top row, or the row in its group.
  std::vector<int> fileRow(rows_.FileCount(), -1), fileGroup(rows_.FileCount(), -1);
  for (std::size_t r = 0; r < rows_.TopCount(); ++r) {
    const TSpoolRows::TItem& item = rows_.Top(r);
    if (item.Group) {
      const auto& files = rows_.GroupFiles(item.Id);
      for (std::size_t c = 0; c < files.size(); ++c) {
        fileRow[static_cast<std::size_t>(files[c])] = static_cast<int>(c);
        fileGroup[static_cast<std::size_t>(files[c])] = item.Id;
      }
    } else {
      fileRow[static_cast<std::size_t>(item.Id)] = static_cast<int>(r);
    }
  }
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    const TRef& ref = refs[static_cast<std::size_t>(i)];
    const int column = before[i].column();
    // An index that named nothing stays invalid.
    if (ref.Id < 0) {
      after.append(QModelIndex());
    } else if (ref.Group) {
      after.append(createIndex(rows_.GroupRow(ref.Id), column, quintptr(0)));
    } else {
      const int group = fileGroup[static_cast<std::size_t>(ref.Id)];
      after.append(createIndex(fileRow[static_cast<std::size_t>(ref.Id)], column,
                               group < 0 ? quintptr(0) : quintptr(group) + 1));
    }
  }
  // The before and after lists match element for element, so selection and the current row follow
  // their files.
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TSpoolTreeDelegate::initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const {
  QStyledItemDelegate::initStyleOption(Option, Index);
  // A focused cell that is not selected gets the highlight background and highlighted text colour.
  // A selected cell is left as the style draws it.
  if ((Option->state & QStyle::State_HasFocus) && !(Option->state & QStyle::State_Selected)) {
    Option->backgroundBrush = Option->palette.brush(QPalette::Highlight);
    Option->palette.setBrush(QPalette::Text, Option->palette.brush(QPalette::HighlightedText));
  }
}
