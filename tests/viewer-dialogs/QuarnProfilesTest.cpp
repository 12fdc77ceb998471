/*
 * Checks that CheckQuarnRule accepts a seven-string search entry only when every field is in
 * range, and fills the rule from it. A refused entry's reason starts with the refused field's
 * name. Free words split at any run of blanks or tabs, and empty pieces are dropped.
 */
#include <gtest/gtest.h>

#include "viewer-dialogs/QuarnProfiles.h"

namespace {

TEST(QuarnProfilesTest, RulesOutOfRangeAreRefusedByName) {
  // The fields are name, text, text column, text length, value column, value length and offset, in
  // the order the refused cases below name them.
  const TQuarnDataSearchEntry good{"INVOICE NO", " INVOICE ", "5", "9", "5", "6", "-1"};
  struct {
    TQuarnDataSearchEntry Entry;
    std::string Why;  // empty: accepted
  } cases[] = {
      {good, ""},
      {{"N", "T", " 1 ", "999", "999", "1", "999"}, ""},
      {{"N", "T", "1", "1", "1", "1", "-999"}, ""},
      {{"  ", "T", "1", "1", "1", "1", "0"}, "DataName"},
      {{"N", "", "1", "1", "1", "1", "0"}, "DataText"},
      {{"N", "T", "0", "1", "1", "1", "0"}, "DataTextCol"},
      {{"N", "T", "1", "1000", "1", "1", "0"}, "DataTextLen"},
      {{"N", "T", "1", "1", "1.5", "1", "0"}, "DataValueCol"},
      {{"N", "T", "1", "1", "1", "", "0"}, "DataValueLen"},
      {{"N", "T", "1", "1", "1", "1", "-1000"}, "DataValueOffset"},
      {{"N", "T", "1", "1", "1", "1", "x"}, "DataValueOffset"},
  };
  for (const auto& c : cases) {
    TQuarnRule rule;
    std::string why;
    EXPECT_EQ(CheckQuarnRule(c.Entry, rule, why), c.Why.empty()) << c.Why;
    if (!c.Why.empty()) {
      // Calling rfind at position 0 checks that the reason begins with the field name, not merely
      // that it contains it.
      EXPECT_EQ(why.rfind(c.Why, 0), 0u) << why;
    }
  }
  TQuarnRule rule;
  std::string why;
  ASSERT_TRUE(CheckQuarnRule(good, rule, why));
  EXPECT_EQ(rule.Text, " INVOICE ");  // the text keeps its edge blanks
  EXPECT_EQ(rule.TextCol, 5);
  EXPECT_EQ(rule.TextLen, 9);
  EXPECT_EQ(rule.Offset, -1);
}

TEST(QuarnProfilesTest, FreeWordsSplitAtRunsOfBlanks) {
  EXPECT_EQ(QuarnFreeWords({"ACME  2024", "  invoices\tpaid ", "", "   "}),
            (std::vector<std::string>{"ACME", "2024", "invoices", "paid"}));
  EXPECT_EQ(QuarnValueLocation("5", "6", "-1"), "Col 5, Len 6, Offset -1");
}

}  // namespace
