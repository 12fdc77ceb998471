#include "export/TableFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/TestEnv.h"

// The table files of the table folder and the file name proposed for a host
// table.

namespace fs = std::filesystem;

namespace {

std::string Rows(const std::vector<TTableFile>& Files) {
  std::string out;
  for (const TTableFile& f : Files) out += (f.Current ? "*" : "") + f.Name + "=" + f.Description + ";";
  return out;
}

TEST(TableFilesTest, TableFilesOfTheFolderWithTheCurrentOne) {
  const fs::path dir = testenv::MakeDir("tables");
  testenv::WriteFile(dir / "Default.tbl", "Default Table for code page 00037\r\n32\r\n");
  testenv::WriteFile(dir / "greek.TBL", "  Greek EBCDIC  \r\n$40\r\n");
  testenv::WriteFile(dir / ".hidden.tbl", "hidden\r\n");
  testenv::WriteFile(dir / "notes.txt", "not a table\r\n");
  testenv::WriteFile(dir / "tbl", "no extension\r\n");
  fs::create_directories(dir / "folder.tbl");
  const std::string folder = dir.string() + "/";

  struct Case {
    const char* transTable;
    const char* rows;
  } cases[] = {
      // "*.tbl" in any case, sorted ignoring case; the current one found
      // ignoring case.
      {"DEFAULT.TBL", "*Default.tbl=Default Table for code page 00037;greek.TBL=Greek EBCDIC;"},
      {"Greek.tbl", "Default.tbl=Default Table for code page 00037;*greek.TBL=Greek EBCDIC;"},
      {"Other.tbl", "Default.tbl=Default Table for code page 00037;greek.TBL=Greek EBCDIC;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transTable);
    EXPECT_EQ(Rows(ListTableFiles(folder + c.transTable)), c.rows);
  }

  // Two files that differ only in case: the exact name wins, else the first.
  testenv::WriteFile(dir / "DEFAULT.TBL", "Upper\r\n");
  EXPECT_EQ(Rows(ListTableFiles(folder + "Default.tbl")),
            "DEFAULT.TBL=Upper;*Default.tbl=Default Table for code page 00037;greek.TBL=Greek EBCDIC;");
  EXPECT_EQ(Rows(ListTableFiles(folder + "default.tbl")),
            "*DEFAULT.TBL=Upper;Default.tbl=Default Table for code page 00037;greek.TBL=Greek EBCDIC;");

  // No table files, or no folder: nothing listed.
  EXPECT_TRUE(ListTableFiles((testenv::MakeDir("empty") / "Default.tbl").string()).empty());
  EXPECT_TRUE(ListTableFiles((dir / "missing" / "Default.tbl").string()).empty());
}

TEST(TableFilesTest, AnUnreadableFileIsListedWithoutDescription) {
  // A folder an ordinary user may enter, with a file only its owner reads.
  char pattern[] = "/tmp/hgsd-tables-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  ::chmod(dir.c_str(), 0755);
  testenv::WriteFile(dir / "A.tbl", "First\r\n");
  testenv::WriteFile(dir / "B.tbl", "Locked\r\n");
  testenv::WriteFile(dir / "C.tbl", "Last\r\n");
  ::chmod((dir / "A.tbl").c_str(), 0644);
  ::chmod((dir / "C.tbl").c_str(), 0644);
  ::chmod((dir / "B.tbl").c_str(), 0600);
  if (!testenv::RunningAsRoot()) ::chmod((dir / "B.tbl").c_str(), 0);

  auto run = testenv::RunUnprivileged([&] {
    const std::string rows = Rows(ListTableFiles((dir / "C.tbl").string()));
    return rows == "A.tbl=First;B.tbl=;*C.tbl=Last;" ? std::string() : "listed: " + rows;
  });
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!run.Ran) GTEST_SKIP() << "not tried as an ordinary user: " << run.Why;
  EXPECT_EQ(run.Failures, "");
}

TEST(TableFilesTest, FileNameProposedForAHostTable) {
  struct Case {
    const char* table;
    const char* proposed;
  } cases[] = {
      {"QSYS/QEBCDICUS", "QEBCDICUS.tbl"},
      {"QGPL/GREEK", "GREEK.tbl"},
      {"QGPL/ABCDEFGHIJKL", "ABCDEFGHIJ.tbl"},  // the 10 characters after "/"
      {"NOSLASHNAME12", "NOSLASHNAM.tbl"},      // the first 10 of a name without "/"
      {"QGPL/ X ", "X.tbl"},
      {"QGPL/A/B", "AB.tbl"},
      {"QGPL/..\\..\\x", "x.tbl"},  // no way out of the table folder
      {"QGPL/.hidden", "hidden.tbl"},
      {"QGPL/...", ""},
      {"QGPL/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(ProposedTableFileName(c.table), c.proposed);
  }
}

}  // namespace
