#include "writers/BookmarkKeys.h"

#include <gtest/gtest.h>

namespace {

TBookmarkOptions Invoice() {
  TBookmarkOptions o;
  o.AnchorText = "INVOICE";
  o.AnchorColumn = 1;
  o.AnchorLength = 7;
  o.KeyColumn = 10;
  o.KeyLength = 6;
  return o;
}

TEST(BookmarkKeysTest, AnchorKeyAndRepeats) {
  TBookmarkFinder finder(Invoice());
  ASSERT_TRUE(finder.Enabled());
  EXPECT_FALSE(finder.Find("invoice  123456", "invoice  123456"));  // case counts

  const std::string line = "INVOICE  123456 due";
  auto first = finder.Find(line, line);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Title, "INVOICE 123456");
  EXPECT_EQ(first->Key, "123456");
  EXPECT_EQ(first->KeyBegin, 9u);
  EXPECT_EQ(first->KeyEnd, 15u);
  EXPECT_FALSE(finder.Find(line, line));  // the same title again

  // Leading form feeds are passed over on both lines; the key's offsets
  // still count them.
  auto next = finder.Find("\fINVOICE", "\f\fxxxxxxxxxABC");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Title, "INVOICE ABC");
  EXPECT_EQ(next->KeyBegin, 11u);
  EXPECT_EQ(next->KeyEnd, 14u);

  // A key line outside the report gives an empty key.
  auto outside = finder.Find("INVOICE", std::nullopt);
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->Title, "INVOICE ");
  EXPECT_EQ(outside->Key, "");
  // The title taken last was the empty one, so the first key counts again.
  EXPECT_TRUE(finder.Find(line, line));
}

TEST(BookmarkKeysTest, ColumnsAndLengths) {
  TBookmarkOptions o = Invoice();
  o.AnchorText = "  A very long anchor text indeed ";
  o.AnchorColumn = 0;  // counts as column 1
  o.AnchorLength = 3;
  TBookmarkFinder finder(o);
  auto m = finder.Find("  Ax", "123456789KEY");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Title, "  A very long anchor KEY");  // the first 20 characters of the anchor text
  EXPECT_FALSE(finder.Find("  ", "x"));                // a short line does not match

  EXPECT_FALSE(TBookmarkFinder(TBookmarkOptions{" \t", 1, 1, 1, 1, 0, false}).Enabled());
  EXPECT_EQ(CopyText("abc", 0, 2), "ab");
  EXPECT_EQ(CopyText("abc", 3, 9), "c");
  EXPECT_EQ(CopyText("abc", 4, 1), "");
  EXPECT_EQ(CopyText("abc", 1, -1), "");
  EXPECT_EQ(TrimText("\t a b \f"), "a b");
}

TEST(BookmarkKeysTest, SortIgnoresCaseAndKeepsEqualOrder) {
  std::vector<std::pair<std::string, int>> items = {{"c", 1}, {"B", 2}, {"a", 3}, {"b", 4}};
  SortBookmarks(items, [](const auto& item) -> std::string_view { return item.first; });
  std::vector<int> order;
  for (const auto& item : items) order.push_back(item.second);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 4, 1}));
}

}  // namespace
