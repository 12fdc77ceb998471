#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/TestEnv.h"
#include "export/QuarnProfiles.h"

namespace {

TEST(QuarnProfilesTest, RulesOutOfRangeAreRefusedByName) {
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

// A large profile is read and written in time linear in its size: the
// profile file is indexed once, not searched from its top for every key.
// (Searching from the top took 30 s for 30,000 free lines.)
TEST(QuarnProfilesTest, LargeProfilesReadAndWriteInLinearTime) {
  TQuarnProfile lines, searches;
  for (int i = 0; i < 30000; ++i) lines.FreeLines.push_back("ACME invoice " + std::to_string(i));
  for (int i = 0; i < 5000; ++i)
    searches.Searches.push_back({"NAME" + std::to_string(i), "INVOICE", "1", "7", "10", "8", std::to_string(i % 5)});
  const std::filesystem::path dir = testenv::MakeDir("large-prd");
  for (const TQuarnProfile* profile : {&lines, &searches}) {
    const std::string path = (dir / (profile == &lines ? "Lines.prd" : "Searches.prd")).string();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WriteQuarnProfile(path, *profile));
    // Written again over itself: every old section is erased first.
    ASSERT_TRUE(WriteQuarnProfile(path, *profile));
    TQuarnProfile back;
    ASSERT_TRUE(ReadQuarnProfile(path, back));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(back, *profile);
    // Linear work takes well under a second here; a generous bound that
    // only a quadratic reader passes.
    EXPECT_LT(took, std::chrono::seconds(3)) << path << ": " << std::chrono::duration<double>(took).count() << " s";
  }
}

}  // namespace
