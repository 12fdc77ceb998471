#include "writers/TranslationTable.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>

#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

class TranslationTableTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = testenv::MakeDir(::testing::UnitTest::GetInstance()->current_test_info()->name()); }

  // Reads a table file of `text`.
  TTableStatus Read(const std::string& text, TXlateTable& table) {
    testenv::WriteFile(dir / "t.tbl", text);
    return ReadTranslationTable((dir / "t.tbl").string(), table);
  }

  fs::path dir;
};

// A description line and then the given 192 values, one a line.
std::string TableText(const std::function<std::string(int)>& value, const std::string& eol = "\r\n") {
  std::string text = "Some table" + eol;
  for (int i = 0; i < kTableEntries; ++i) text += value(i) + eol;
  return text;
}

TEST_F(TranslationTableTest, TheBuiltInTableFollowsCodePage037) {
  const TXlateTable& t = BuiltInTranslationTable();
  auto at = [&](int code) { return t[static_cast<std::size_t>(code - kFirstTableCode)]; };
  EXPECT_EQ(at(0x40), ' ');
  EXPECT_EQ(at(0xC1), 'A');
  EXPECT_EQ(at(0x81), 'a');
  EXPECT_EQ(at(0xF0), '0');
  EXPECT_EQ(at(0x6D), '_');
  EXPECT_EQ(at(0x4B), '.');
  EXPECT_EQ(at(0xC0), '{');
  EXPECT_EQ(at(0x7F), '"');
  EXPECT_EQ(at(0x41), 166);  // the table's own values beyond ASCII
  EXPECT_EQ(at(0xFF), 255);
}

TEST_F(TranslationTableTest, ValuesInHexAndDecimal) {
  TXlateTable t{};
  // Hexadecimal in either case, as the host's tables are written.
  EXPECT_EQ(Read(TableText([](int i) { return i % 2 ? "$" + std::to_string(10 + i % 10) : "$4a"; }), t),
            TTableStatus::FromFile);
  EXPECT_EQ(t[0], 0x4A);
  EXPECT_EQ(t[1], 0x11);
  // Decimal, blanks around, LF-only lines; only the low 8 bits count; lines
  // after the 192nd are ignored.
  EXPECT_EQ(Read(TableText([](int i) { return i == 5 ? " 321 " : std::to_string(i); }, "\n") + "junk\n", t),
            TTableStatus::FromFile);
  EXPECT_EQ(t[4], 4);
  EXPECT_EQ(t[5], 321 & 0xFF);
  EXPECT_EQ(t[191], 191);
}

TEST_F(TranslationTableTest, DamagedFilesGiveTheBuiltInTable) {
  struct {
    const char* name;
    std::string text;
    TTableStatus status;
  } cases[] = {
      {"description only", "Description\r\n", TTableStatus::Short},
      {"empty file", "", TTableStatus::Short},
      {"one value short", TableText([](int) { return "65"; }).substr(0, 12 + 191 * 4), TTableStatus::Short},
      {"junk line", TableText([](int i) { return i == 100 ? "junk" : "65"; }), TTableStatus::NotANumber},
      {"empty value line", TableText([](int i) { return i == 3 ? "" : "65"; }), TTableStatus::NotANumber},
      {"bad hex digit", TableText([](int i) { return i == 0 ? "$4G" : "65"; }), TTableStatus::NotANumber},
      {"binary data", std::string(5000, '\x01'), TTableStatus::Short},
  };
  for (const auto& c : cases) {
    TXlateTable t{};
    EXPECT_EQ(Read(c.text, t), c.status) << c.name;
    EXPECT_EQ(t, BuiltInTranslationTable()) << c.name;
    EXPECT_FALSE(TableStatusText(c.status).empty());
  }
  TXlateTable t{};
  EXPECT_EQ(ReadTranslationTable((dir / "missing.tbl").string(), t), TTableStatus::NoFile);
  EXPECT_EQ(ReadTranslationTable("  ", t), TTableStatus::NoFile);
  EXPECT_EQ(ReadTranslationTable(dir.string(), t), TTableStatus::Unreadable);  // a folder
  EXPECT_EQ(t, BuiltInTranslationTable());
}

// A table name that names a FIFO (or any file whose read would wait) is
// refused at once: the tables dialog and the download never wait on it.
TEST_F(TranslationTableTest, AFifoIsRefusedWithoutWaiting) {
  const fs::path fifo = dir / "stuck.tbl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] {
    TXlateTable t{};
    return std::make_pair(ReadTranslationTable(fifo.string(), t), ReadTranslationTableDescription(fifo.string()));
  });
  if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Free the reader, which waits for a writer at each open, then fail.
    while (read.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    FAIL() << "the reader waited on the FIFO";
  }
  const auto [status, description] = read.get();
  EXPECT_EQ(status, TTableStatus::Unreadable);
  EXPECT_EQ(description, "");
}

TEST_F(TranslationTableTest, HostTablesAreWrittenInHex) {
  std::string hex;
  for (int code = 0; code < 256; ++code) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", 255 - code);
    hex += pair;
  }
  const std::string path = (dir / "QEBCDICUS.tbl").string();
  ASSERT_EQ(WriteHostTranslationTable(path, "US table", hex), tblWritten);
  const std::string text = testenv::ReadFile(path);
  EXPECT_EQ(text.substr(0, 14), "US table\r\n$BF\r");  // code 0x40 first
  EXPECT_EQ(text.size(), 10u + 192u * 5u);            // 193 lines
  EXPECT_EQ(ReadTranslationTableDescription(path), "US table");
  TXlateTable t{};
  ASSERT_EQ(ReadTranslationTable(path, t), TTableStatus::FromFile);
  for (int i = 0; i < kTableEntries; ++i) EXPECT_EQ(t[static_cast<std::size_t>(i)], 255 - (0x40 + i));

  // Reply data that is not 512 hexadecimal characters writes nothing.
  EXPECT_EQ(WriteHostTranslationTable(path, "x", hex.substr(1)), tblBadTableData);
  EXPECT_EQ(WriteHostTranslationTable(path, "x", hex.substr(0, 511) + "Z"), tblBadTableData);
  EXPECT_EQ(testenv::ReadFile(path), text);
  EXPECT_EQ(WriteHostTranslationTable((dir / "no" / "folder.tbl").string(), "x", hex), tblWriteFailed);

  // A description with line ends and other control characters stays line 1:
  // they become blanks and the 192 values keep their places.
  ASSERT_EQ(WriteHostTranslationTable(path, "US\r\ntable\x01\x7F\tend \xE9", hex), tblWritten);
  const std::string cleaned = testenv::ReadFile(path);
  EXPECT_EQ(cleaned.substr(0, cleaned.find("\r\n")), "US  table   end \xE9");
  EXPECT_EQ(std::count(cleaned.begin(), cleaned.end(), '\n'), 193);
  ASSERT_EQ(ReadTranslationTable(path, t), TTableStatus::FromFile);
  EXPECT_EQ(t[0], 255 - 0x40);
}

TEST_F(TranslationTableTest, DefaultTableFile) {
  const std::string path = (dir / "Default.tbl").string();
  ASSERT_TRUE(WriteDefaultTranslationTable(path));
  const std::string text = testenv::ReadFile(path);
  EXPECT_EQ(text.substr(0, 39), "Default Table for code page 00037\r\n32\r\n");
  EXPECT_EQ(ReadTranslationTableDescription(path), "Default Table for code page 00037");
  TXlateTable t{};
  ASSERT_EQ(ReadTranslationTable(path, t), TTableStatus::FromFile);
  EXPECT_EQ(t, BuiltInTranslationTable());
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(TranslationTableTest, ParseTableValue) {
  int v = 0;
  EXPECT_TRUE(ParseTableValue("$ff", v));
  EXPECT_EQ(v, 255);
  EXPECT_TRUE(ParseTableValue("0x41", v));
  EXPECT_EQ(v, 65);
  EXPECT_TRUE(ParseTableValue("-1", v));
  EXPECT_EQ(v & 0xFF, 255);
  EXPECT_TRUE(ParseTableValue("-2147483648", v));
  EXPECT_EQ(v, -2147483647 - 1);
  EXPECT_TRUE(ParseTableValue("-$80000000", v));
  EXPECT_EQ(v, -2147483647 - 1);
  EXPECT_TRUE(ParseTableValue("0000000000065", v));
  EXPECT_EQ(v, 65);
  // A value that does not fit an int is refused, never wrapped.
  for (const char* bad : {"", "$", "-", "12a", "1 2", "9999999999", "2147483648", "-2147483649", "$FFFFFFFFF",
                          "$100000041"})
    EXPECT_FALSE(ParseTableValue(bad, v)) << bad;
}

}  // namespace
