#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/Helpers1.h"
#include "viewer/SpoolList.h"

// The spooled-file list's rows without a window: columns from the layout,
// cell texts, grouping and sorting.

namespace {

using Strings = std::vector<std::string>;

TSplfListEntry Entry(const std::string& File, const std::string& User, const std::string& Pages = "00000001",
                     const std::string& Status = "*READY") {
  TSplfListEntry e;
  e.FileName = PadText(File, 10);
  e.JobName = PadText("PAYJOB", 10);
  e.JobUser = PadText(User, 10);
  e.JobNumber = "123456";
  e.UserData = PadText("Data", 10);
  e.OutputQueue = PadText("PRT01", 10);
  e.OutputQueueLibrary = PadText("QGPL", 10);
  e.TotalPages = PadText(Pages, 8);
  e.Status = PadText(Status, 10);
  e.Copies = "00000001";
  e.Priority = "5 ";
  e.Century = "1";
  e.OpenDate = "050102";
  e.OpenTime = "080000";
  e.FileNumber = "000007";
  e.Device = PadText("PRT01", 10);
  e.FormType = PadText("*STD", 10);
  e.DataStreamType = PadText("*SCS", 10);
  return e;
}

// A view whose first slots are Names, shown; the rest hidden.
TViewColumns View(const Strings& Names) {
  TViewColumns view = DefaultViewColumns();
  for (TColumnSlot& slot : view) slot.Visible = false;
  for (std::size_t i = 0; i < Names.size(); ++i) view[i] = {Names[i], Names[i] + " caption", true, 60 + int(i), int(i) + 1};
  return view;
}

Strings TopCells(const TSpoolRows& Rows, int Column) {
  Strings out;
  for (std::size_t r = 0; r < Rows.TopCount(); ++r) out.push_back(std::string(TrimBlanks(Rows.ItemCell(Rows.Top(r), Column))));
  return out;
}

TEST(SpoolListTest, CellTextsBySlotName) {
  TSplfListEntry e = Entry("QPRINT", "JSMITH");
  e.JobUser = "ABCDE     ";
  const std::string rec = e.Format();
  struct {
    const char* Slot;
    std::string Text;
  } cases[] = {
      {"File", "QPRINT    "},
      {"User", "ABCDE     "},
      {"Pages", "00000001"},
      {"Date", "2005/01/02 08:00:00"},
      {"Time", "08:00:00"},
      {"JobandUser", "PAYJOB/ABCDE"},
      {"JobandUserandNumber", "PAYJOB/ABCDE/123456"},
      {"Queue lib", "QGPL      "},
      {"File numb", "000007"},
      {"Prty", "5 "},
      {"Unknown", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryCellText(rec, CellKindOfSlot(c.Slot)), c.Text) << c.Slot;

  // The century character: 0 for 19xx, anything else 20xx.
  e.Century = "0";
  e.OpenDate = "991231";
  e.OpenTime = "235959";
  EXPECT_EQ(EntryCellText(e.Format(), TCellKind::Date), "1999/12/31 23:59:59");
  // The key keeps the fields blank-padded.
  EXPECT_EQ(EntryCellText(rec, TCellKind::SplfKey), e.Key());
  EXPECT_EQ(EntryCellText(rec, TCellKind::SplfKey).substr(26, 10), "ABCDE     ");
  EXPECT_EQ(EntryCellText(rec, TCellKind::DataStreamType), "*SCS      ");
  // A record cut short reads as blanks, never past its end.
  EXPECT_EQ(EntryCellText(rec.substr(0, 100), TCellKind::Device), std::string(10, ' '));
}

TEST(SpoolListTest, ColumnsEndAtTheFirstHiddenSlot) {
  TViewColumns view = View({"File", "User", "Status", "Pages"});
  view[2].Visible = false;  // later slots do not count, visible or not
  TListColumns columns = ListColumnsOf(view);
  ASSERT_EQ(columns.Columns.size(), 4u);
  EXPECT_EQ(columns.VisibleCount(), 2);
  EXPECT_EQ(columns.Columns[1].Caption, "User caption");
  EXPECT_EQ(columns.Columns[1].Width, 61);
  EXPECT_EQ(columns.Columns[columns.TypeColumn()].Kind, TCellKind::DataStreamType);
  EXPECT_EQ(columns.Columns[columns.KeyColumn()].Kind, TCellKind::SplfKey);
  EXPECT_EQ(columns.StatusColumn(), -1);

  // The default layout: nine columns, Status the fifth.
  TListColumns defaults = ListColumnsOf(DefaultViewColumns());
  EXPECT_EQ(defaults.VisibleCount(), 9);
  EXPECT_EQ(defaults.StatusColumn(), 4);
}

TEST(SpoolListTest, GroupingByTheFirstColumn) {
  struct {
    const char* Name;
    Strings Columns;
    bool Grouped;
    Strings FirstCells;
    Strings SecondCells;
  } cases[] = {
      {"grouped", {"User", "File", "Status"}, true, {"A", "B"}, {"(3)", "Q4"}},
      {"one column", {"User"}, true, {"A (3)", "B"}, {"", "*SCS"}},
      {"not grouped", {"User", "File"}, false, {"A", "A", "B", "A"}, {"Q1", "Q2", "Q4", "Q3"}},
  };
  for (const auto& c : cases) {
    TSpoolRows rows(ListColumnsOf(View(c.Columns)), c.Grouped);
    for (auto [file, user] : {std::pair{"Q1", "A"}, {"Q2", "A"}, {"Q4", "B"}, {"Q3", "A"}}) rows.Add(Entry(file, user));
    EXPECT_EQ(rows.FileCount(), 4u) << c.Name;
    EXPECT_EQ(TopCells(rows, 0), c.FirstCells) << c.Name;
    // Column 1 is the count of a group (or, with one column, the hidden type).
    EXPECT_EQ(TopCells(rows, 1), c.SecondCells) << c.Name;
    if (!c.Grouped) continue;
    ASSERT_TRUE(rows.Top(0).Group) << c.Name;
    EXPECT_FALSE(rows.Top(1).Group) << c.Name;
    EXPECT_EQ(rows.GroupFiles(rows.Top(0).Id), (std::vector<int>{0, 1, 3})) << c.Name;
    // A group row has no key and no type.
    const TListColumns& columns = rows.Columns();
    EXPECT_EQ(rows.ItemCell(rows.Top(0), columns.KeyColumn()), "") << c.Name;
    EXPECT_EQ(rows.ItemCell(rows.Top(0), columns.TypeColumn()), "") << c.Name;
    EXPECT_EQ(rows.Key(rows.Top(1).Id), Entry("Q4", "B").Key()) << c.Name;
  }
}

// A long list fills several record buffers: every record reads back as it
// came, a short one padded with blanks, across the buffers' boundaries, and
// grouping finds the rows of every buffer.
TEST(SpoolListTest, ALongListKeepsEveryRecord) {
  TSpoolRows rows(ListColumnsOf(View({"User", "File"})), true);
  constexpr int kRows = 10000;
  std::vector<std::string> sent;
  for (int i = 0; i < kRows; ++i) {
    std::string record = Entry("F" + std::to_string(i), "U" + std::to_string(i % 3)).Format();
    if (i % 1000 == 999) record.resize(20);  // without its job user
    rows.AddRecord(record);
    sent.push_back(PadText(record, TSplfListEntry::kLength));
  }
  ASSERT_EQ(rows.FileCount(), static_cast<std::size_t>(kRows));
  for (int i = 0; i < kRows; ++i) ASSERT_EQ(rows.Record(i), sent[static_cast<std::size_t>(i)]) << "record " << i;
  EXPECT_EQ(std::string(TrimBlanks(rows.FileCell(kRows - 1, 1))), "F9999");
  EXPECT_EQ(rows.FileCell(999, 0), std::string(10, ' '));
  EXPECT_EQ(TopCells(rows, 0), (Strings{"U0", "U1", "U2", ""}));
  EXPECT_EQ(TopCells(rows, 1), (Strings{"(3330)", "(3330)", "(3330)", "(10)"}));
  EXPECT_EQ(rows.Record(kRows), "");
}

// Numbers as numbers, else text without regard to case, then by length,
// then with regard to case; around the eighth character too, where the
// comparison stops looking at the first characters alone.
TEST(SpoolListTest, ComparingCellTexts) {
  const struct {
    std::string A, B;
    int Sign;
  } cases[] = {
      {"00000009", "00000010", -1},
      {"       9", "10", -1},
      {"abc", "ABD", -1},
      {"007", "7", 0},
      {"B", "a", 1},
      {"abc", "ABC", 1},
      {"12345678", "12345678", 0},
      {"123456789", "123456790", -1},
      {"0123456789", "1234567890", -1},
      {"0013", "12", 1},
      {"00012", "12", 0},
      {"abcdefgh", "ABCDEFGHI", -1},
      {"ABCDEFGHIJ", "abcdefghik", -1},
      {"abcdefghX", "ABCDEFGHx", 1},
      {"ab", std::string("ab\0", 3), -1},
      {"9", "a", -1},
      {"Z", "a1", 1},
  };
  for (const auto& c : cases) {
    const int ab = CompareCellTexts(c.A, c.B), ba = CompareCellTexts(c.B, c.A);
    EXPECT_EQ((ab > 0) - (ab < 0), c.Sign) << c.A << " / " << c.B;
    EXPECT_EQ((ba > 0) - (ba < 0), -c.Sign) << c.B << " / " << c.A;
  }
}

// Numbers and texts that begin with digits order in a line, not a circle:
// the comparison is a strict weak ordering over cells of every kind, and a
// sort gives one order whatever order the rows came in.
TEST(SpoolListTest, CellOrderHasNoCycle) {
  const Strings cells = {"9",   "10", "1a", "007", "7",   "",    "*ALL", "#1",  "A",  "a",        "abc",
                         "ABC", "Z9", " 12", "12 ", "1 2", "0x1", "99a",  "100", "-1", "123456789", "1234567890a"};
  auto less = [](const std::string& A, const std::string& B) { return CompareCellTexts(A, B) < 0; };
  for (const std::string& a : cells)
    for (const std::string& b : cells) {
      const int ab = CompareCellTexts(a, b), ba = CompareCellTexts(b, a);
      EXPECT_EQ((ab > 0) - (ab < 0), -((ba > 0) - (ba < 0))) << "'" << a << "' / '" << b << "'";
      for (const std::string& c : cells) {
        if (less(a, b) && less(b, c)) EXPECT_TRUE(less(a, c)) << "'" << a << "' < '" << b << "' < '" << c << "'";
        // Alike is alike all round.
        if (!less(a, b) && !less(b, a)) EXPECT_EQ(less(a, c), less(b, c)) << "'" << a << "' ~ '" << b << "'";
      }
    }
  // Where the old comparison went round in a circle: numbers first.
  EXPECT_LT(CompareCellTexts("9", "10"), 0);
  EXPECT_LT(CompareCellTexts("10", "1a"), 0);
  EXPECT_LT(CompareCellTexts("9", "1a"), 0);
  // Elsewhere as before: blanks and signs before numbers, letters after.
  EXPECT_LT(CompareCellTexts("", "1"), 0);
  EXPECT_LT(CompareCellTexts("*ALL", "1"), 0);
  EXPECT_GT(CompareCellTexts("A", "99"), 0);

  Strings users = {"9", "10", "1a", "A"};
  std::sort(users.begin(), users.end());
  do {
    TSpoolRows rows(ListColumnsOf(View({"User", "File"})), false);
    for (const std::string& user : users) rows.Add(Entry("F", user));
    rows.Sort({{0, false}});
    EXPECT_EQ(TopCells(rows, 0), (Strings{"9", "10", "1a", "A"}));
  } while (std::next_permutation(users.begin(), users.end()));
}

TEST(SpoolListTest, SortingTopRowsAndGroups) {

  TSpoolRows rows(ListColumnsOf(View({"User", "Pages", "File"})), true);
  rows.Add(Entry("F1", "B", "00000010"));
  rows.Add(Entry("F2", "A", "00000009"));
  rows.Add(Entry("F3", "B", "00000002"));
  rows.Add(Entry("F4", "C", "00000100"));
  rows.Sort({{0, true}});
  EXPECT_EQ(TopCells(rows, 0), (Strings{"C", "B", "A"}));
  // The children of a group are sorted by the same keys; the group's row
  // is found from its children.
  rows.Sort({{1, false}});
  EXPECT_EQ(TopCells(rows, 1), (Strings{"(2)", "00000009", "00000100"}));
  const int group = rows.Top(0).Id;
  EXPECT_EQ(rows.GroupRow(group), 0);
  EXPECT_EQ(rows.FileCell(rows.GroupFiles(group)[0], 2).substr(0, 2), "F3");
  // A row added after a sort still joins its group; unknown columns are
  // left out of the keys.
  rows.Add(Entry("F5", "A"));
  rows.Sort({{7, false}});
  EXPECT_EQ(rows.TopCount(), 3u);
  EXPECT_EQ(TopCells(rows, 1), (Strings{"(2)", "(2)", "00000100"}));

  // A changed status cell sorts and shows as changed.
  rows.SetFileCell(3, 1, "*HELD");
  EXPECT_EQ(rows.FileCell(3, 1), "*HELD");
}

}  // namespace
