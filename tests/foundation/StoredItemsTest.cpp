/*
 * Exercises TqvStorage's item list. Default names qvStoredItemN take the smallest N not in use,
 * and names compare without regard to case. The stored property is a four-byte little-endian count
 * followed by the data. File sizes are only accepted between BeginLoading and EndLoading, and
 * ratios compare data size to original size.
 */
#include <gtest/gtest.h>

#include "foundation/forms/qvStorage.h"

namespace {

TEST(StoredItemsTest, NewItemsTakeTheSmallestFreeNumber) {
  TqvStorage storage;
  EXPECT_EQ(storage.StoredItems.Add().Name(), "qvStoredItem1");
  TqvStoredItem& second = storage.StoredItems.Add();
  EXPECT_EQ(second.Name(), "qvStoredItem2");
  ASSERT_TRUE(storage.StoredItems[0].SetName("Table"));
  EXPECT_EQ(storage.StoredItems.Add().Name(), "qvStoredItem1");
  ASSERT_TRUE(second.SetName("QVSTOREDITEM3"));  // names compare without regard to case
  // Now qvStoredItem1 and QVSTOREDITEM3 are in use, so 2 is the smallest free number and 4 comes
  // after it.
  EXPECT_EQ(storage.StoredItems.Add().Name(), "qvStoredItem2");
  EXPECT_EQ(storage.StoredItems.Add().Name(), "qvStoredItem4");
}

TEST(StoredItemsTest, ADuplicateNameInOtherLettersIsRefused) {
  TqvStorage storage;
  TqvStoredItem& a = storage.StoredItems.Add();
  TqvStoredItem& b = storage.StoredItems.Add();
  ASSERT_TRUE(a.SetName("HelpTable"));
  std::string error;
  EXPECT_FALSE(b.SetName("helptable", &error));
  EXPECT_EQ(error, "Duplicated stored item name");
  EXPECT_EQ(b.Name(), "qvStoredItem2");
  EXPECT_TRUE(a.SetName("HELPTABLE"));  // its own name in other letters is fine
}

TEST(StoredItemsTest, StoredPropertyOnlyWithData) {
  TqvStorage storage;
  TqvStoredItem& item = storage.StoredItems.Add();
  EXPECT_FALSE(item.StoredItemProperty().has_value());
  item.SetData("abc");
  // The count 3 is stored low byte first, then come the three data bytes.
  EXPECT_EQ(item.StoredItemProperty(), std::string("\x03\x00\x00\x00" "abc", 7));

  TqvStoredItem& copy = storage.StoredItems.Add();
  ASSERT_TRUE(copy.ReadStoredItemProperty(*item.StoredItemProperty()));
  EXPECT_EQ(copy.Stream(), "abc");
  // A count that does not match the bytes that follow is refused.
  EXPECT_FALSE(copy.ReadStoredItemProperty(std::string("\x09\x00\x00\x00" "abc", 7)));
  EXPECT_FALSE(copy.ReadStoredItemProperty(std::string("\x01\x00", 2)));
  EXPECT_FALSE(copy.ReadStoredItemProperty(std::string("\xff\xff\xff\xff", 4)));
  // Each refused read leaves the earlier stream in place.
  EXPECT_EQ(copy.Stream(), "abc");
}

TEST(StoredItemsTest, SizesRatiosAndAssign) {
  TqvStorage storage;
  EXPECT_EQ(storage.Version(), "1.0");
  EXPECT_EQ(storage.Ratio(), "100%");
  TqvStoredItem& item = storage.StoredItems.Add();
  EXPECT_FALSE(item.SetFileSize(200));  // only while loading
  storage.BeginLoading();
  EXPECT_TRUE(item.SetFileSize(200));
  EXPECT_TRUE(item.SetFileName("table.txt"));
  storage.EndLoading();
  item.SetData(std::string(50, 'x'));
  item.Tag = 7;
  EXPECT_EQ(storage.Size(), 50);
  EXPECT_EQ(storage.OriginalSize(), 200);
  // 50 stored bytes of a 200-byte original give 25, printed with six decimals; the empty storage
  // above showed 100%.
  EXPECT_EQ(item.Ratio(), "25.000000%");
  EXPECT_EQ(storage.Ratio(), "25.000000%");

  TqvStoredItem& other = storage.StoredItems.Add();
  other.Assign(item);
  EXPECT_EQ(other.Tag, 7);
  EXPECT_EQ(other.Stream(), item.Stream());
  // Assign copies Tag and the data but not the file name.
  EXPECT_EQ(other.FileName(), "");
  EXPECT_EQ(storage.StoredItem(1), &other);
  EXPECT_EQ(storage.StoredItem(2), nullptr);
  EXPECT_EQ(storage.StoredItem(-1), nullptr);
}

}  // namespace
