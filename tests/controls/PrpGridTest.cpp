#include <gtest/gtest.h>

#include "controls/PrpGrid.h"

namespace {

TEST(PrpGridTest, OptionsSitAtTheirBits) {
  EXPECT_EQ(kDefaultGridOptions.Bits(), 18494);  // 0x483E, as stored numbers expect
  EXPECT_EQ(TGridOptions{goTitle}.Bits(), 1);
  EXPECT_EQ(TGridOptions{goThumbTracking}.Bits(), 0x8000);
  const TGridOptions attr = kDefaultGridOptions + goTitle + goColSizing;
  EXPECT_TRUE(attr.Contains(goTitle));
  EXPECT_TRUE(attr.Contains(goColSizing));
  EXPECT_FALSE(attr.Contains(goTabs));
  EXPECT_EQ(TGridOptions::FromBits(attr.Bits()), attr);
  EXPECT_EQ((attr - goTitle - goColSizing), kDefaultGridOptions);
}

// What typing may insert into a row with a check of typed values.
TEST(PrpGridTest, TypedValueCheck) {
  struct Case {
    const char* valid;
    int max;
    const char* before;
    const char* after;
    bool accepted;
  } cases[] = {
      {"", 0, "abc", "abc'd", true},            // no check
      {"0123456789", 0, "12", "123", true},     // a valid character
      {"0123456789", 0, "12", "12a", false},    // an invalid one
      {"0123456789", 0, "12", "1x92", false},   // pasted in the middle
      {"0123456789", 0, "1x2", "1x23", true},   // only the inserted part counts
      {"0123456789", 0, "1x2", "12", true},     // removing is always allowed
      {"", 3, "12", "123", true},               // up to the length
      {"", 3, "123", "1234", false},            // beyond it
      {"", 3, "12345", "1235", true},           // a long value may shrink
      {"", 3, "12345", "12346", true},          // or be overtyped in place
      {"", 3, "12345", "123456", false},        // but not grow
      {"ABC", 2, "A", "AB", true},
      {"ABC", 2, "A", "AD", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TypedEditAccepted(c.valid, c.max, c.before, c.after), c.accepted) << c.before << " -> " << c.after;
}

TEST(PrpGridTest, CollectionWithoutGrid) {
  TCellValueProps values(nullptr, 3);
  EXPECT_EQ(values.Count(), 3);
  TCellValueProp* added = values.Add();
  added->SetPropertyLabel("Copies");
  added->SetPickList({"*SAME"});
  EXPECT_EQ(added->Index(), 3);
  EXPECT_EQ(added->DropDownRows(), 7u);
  values.Delete(0);
  EXPECT_EQ(added->Index(), 2);
  EXPECT_THROW(values.Items(3), EInvalidGridOperation);
  try {
    values.DeleteLast(4);
    FAIL();
  } catch (const EInvalidGridOperation& e) {
    EXPECT_STREQ(e.what(), "Too many rows or columns deleted");
  }
  TCellValueProps copy(nullptr, 0);
  copy.Assign(values);
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy[2]->PropertyLabel(), "Copies");
  EXPECT_EQ(copy[2]->PickList(), QStringList{"*SAME"});
}

}  // namespace
