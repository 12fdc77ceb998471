// Names of exported files: the output-name template, unique names, and the
// naming options that put a finished file in place.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/TestEnv.h"
#include "export/ExportNames.h"
#include "export/SplfConvert.h"
#include "foundation/Helpers1.h"

namespace {

namespace fs = std::filesystem;
using F = TSplfAttrField;

TSplfAttributes Attr(const std::string& Job, const std::string& File, const std::string& UserData = "WEEK 22",
                     const std::string& JobNumber = "000123") {
  TSplfAttributes a;
  a.SetField(F::JobName, Job);
  a.SetField(F::JobUser, "JSMITH");
  a.SetField(F::JobNumber, JobNumber);
  a.SetField(F::FileName, File);
  a.SetField(F::FileNumber, "00000007");
  a.SetField(F::UserData, UserData);
  a.SetField(F::OpenDate, "1240531");
  a.SetField(F::OpenTime, "235901");
  return a;
}

std::string RepeatToken(const std::string& Token, int Times) {
  std::string out;
  for (int i = 0; i < Times; ++i) out += Token;
  return out;
}

std::tm Now() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 13;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  return t;
}

TEST(ExportNamesTest, TemplateTokens) {
  struct Case {
    std::string Template, UserData, Expected;
  } cases[] = {
      // The folder keeps its case; the file name is upper-cased.
      {"Reports/&J_&N.pdf", "WEEK 22", "Reports/PAYROLL_QSYSPRT.pdf"},
      {"Reports/&J_&N", "WEEK 22", "Reports/PAYROLL_QSYSPRT"},
      {"/home/Ann/&j-&n", "WEEK 22", "/home/Ann/PAYROLL-QSYSPRT"},
      {"&U &R &S &Y &T &M &H", "WEEK 22", "JSMITH 123 7 20240531 235901 20261213 090507"},
      // Without a token the name keeps its case.
      {"Out/report.Txt", "X", "Out/report.Txt"},
      // Each pass upper-cases the name before it puts its value in: the
      // value put in last keeps its case, and so does an extension.
      {"Out/&D.pdf", "invoice", "Out/invoice.pdf"},
      {"Out/&D_&M.pdf", "invoice", "Out/INVOICE_20261213.pdf"},
      {"Out/&D_&N.pdf", "invoice", "Out/invoice_QSYSPRT.pdf"},
      {"Out/&D-&d", "invoice", "Out/INVOICE-invoice"},
      // &D inserts A&MB; the later &M pass replaces the inserted &M.
      {"&D.&R", "A&MB", "A20261213B.123"},
      // A value is not searched again for its own token.
      {"&D", "X&DY", "X&DY"},
      // Host values never reach another folder (&N's pass comes before &D's,
      // so the value of &D keeps its case).
      {"/out/&D_&N", "../etc", "/out/.._etc_QSYSPRT"},
      {"/out/&D", "..", "/out/_"},
      {"/out/&D", ".", "/out/_"},
      {"/out/x&D", "a/b", "/out/Xa_b"},
      // Control bytes of a host value become "_"; other bytes stay.
      {"/out/&D", "A\tB\x1b[2J\x7f" "C", "/out/A_B_[2J_C"},
      {"/out/&D", "caf\xc3\xa9", "/out/caf\xc3\xa9"},
      // Tokens in the folder part are not replaced.
      {"/out/&J/&N", "X", "/out/&J/QSYSPRT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Template);
    EXPECT_EQ(ResolveFileName(c.Template, Attr("PAYROLL", "QSYSPRT", c.UserData), Now()), c.Expected);
  }
  // A job number that is no number is 0; a NUL from the host becomes "_".
  EXPECT_EQ(ResolveFileName("&R", Attr("J", "F", "x", "ABCDEF"), Now()), "0");
  EXPECT_EQ(ResolveFileName("&D", Attr("J", "F", std::string("a\0b", 3)), Now()), "a_b");
}

// Values holding later tokens are replaced by those tokens' passes, so a
// short template can grow without bound; resolution stops once the name is
// past the file system's limit and the name is refused. Each pass is linear
// in the name: a long template resolves at once. (Before: 2.2 s for the
// chained values, 20 s for 100,000 tokens.)
TEST(ExportNamesTest, LongAndGrowingNamesStopAtTheLimit) {
  using Clock = std::chrono::steady_clock;
  TSplfAttributes chained = Attr("&D&D&D&D&D", "&U&U&U&U&U", "&T&T&T&T&T");
  chained.SetField(F::JobUser, "&J&J&J&J&J");
  auto start = Clock::now();
  const std::string grown = ResolveFileName("/out/" + RepeatToken("&N", 16), chained, Now());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_LT(grown.size(), 1000u);
  EXPECT_EQ(FileNameProblem(grown), "the file name is longer than 255 bytes");

  // 100,000 tokens, each a one-digit number: long, refused, and quick.
  start = Clock::now();
  const std::string numbers = ResolveFileName("/out/" + RepeatToken("&S", 100000) + ".txt", chained, Now());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(numbers, "/out/" + std::string(100000, '7') + ".txt");
  EXPECT_NE(FileNameProblem(numbers), "");

  // A template longer than the limit that resolves to a name within it.
  const std::string shrunk = ResolveFileName("/out/" + RepeatToken("&S", 200) + ".txt", chained, Now());
  EXPECT_EQ(shrunk, "/out/" + std::string(200, '7') + ".txt");
  EXPECT_EQ(FileNameProblem(shrunk), "");
  // The limit is on the name without its folder, extension included.
  EXPECT_EQ(FileNameProblem("/out/" + std::string(251, 'A') + ".pdf"), "");
  EXPECT_NE(FileNameProblem("/out/" + std::string(252, 'A') + ".pdf"), "");
}

TEST(ExportNamesTest, NameChecksAndExtensions) {
  EXPECT_EQ(FileNameProblem("/out/a.pdf"), "");
  EXPECT_NE(FileNameProblem("/out/"), "");
  EXPECT_NE(FileNameProblem("/out/.."), "");
  EXPECT_NE(FileNameProblem("/out/   "), "");
  EXPECT_NE(FileNameProblem("/out/.txt"), "");
  EXPECT_EQ(FileExtension("/a.b/report"), "");
  EXPECT_EQ(FileExtension("report.2024.txt"), ".txt");
  EXPECT_EQ(ChangeFileExtension("/x/REPORT1.prn", ".pdf"), "/x/REPORT1.pdf");
  EXPECT_EQ(ChangeFileExtension("&N", ".pdf"), "&N.pdf");
  EXPECT_EQ(OutputExtension(ofHtml), ".html");
  EXPECT_EQ(DialogSuffix(ofHtml), "htm");
}

// Every form of an output format comes from one table: the numbers kept in
// settings, the extensions and suffixes of files users have, and the
// monitor's request words must keep their exact values.
TEST(ExportNamesTest, OutputFormatFormsStayAsStored) {
  struct Case {
    int Id;
    const char* Extension;
    const char* Suffix;
    const char* Name;
    std::optional<TConvertFormat> Writer;
    const char* RequestWord;
  } cases[] = {
      {1, ".prn", "prn", "PRN", std::nullopt, ""},         {2, ".txt", "txt", "TXT", std::nullopt, "TXT"},
      {3, ".pdf", "pdf", "PDF", TConvertFormat::Pdf, "PDF"}, {4, ".rtf", "rtf", "RTF", TConvertFormat::Rtf, "RTF"},
      {5, ".html", "htm", "HTML", TConvertFormat::Html, "HTM"}, {6, ".tif", "tif", "TIF", std::nullopt, "TIF"},
  };
  ASSERT_EQ(OutputFormatRows().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(OutputFormatRows()[static_cast<std::size_t>(c.Id - 1)].Id, c.Id);
    EXPECT_EQ(OutputExtension(c.Id), c.Extension);
    EXPECT_EQ(DialogSuffix(c.Id), c.Suffix);
    EXPECT_EQ(OutputFormatName(c.Id), c.Name);
    EXPECT_EQ(OutputFormatOfExtension(UpperText(c.Extension)), c.Id);
    EXPECT_EQ(OutputFormatOfExtension(std::string(".") + c.Suffix), c.Id);
    EXPECT_EQ(WriterOf(c.Id), c.Writer);
    EXPECT_EQ(WriterOfRequestWord(c.RequestWord), c.Writer);
    if (c.Writer) {
      EXPECT_EQ(OutputFormatOf(*c.Writer), c.Id);
      EXPECT_EQ(ConvertFormatName(*c.Writer), c.Name);
    }
  }
  EXPECT_EQ(OutputExtension(0), "");
  EXPECT_EQ(OutputExtension(7), "");
  EXPECT_EQ(OutputFormatOfExtension(".doc"), 0);
  EXPECT_EQ(WriterOfRequestWord("pdf"), std::nullopt);  // the request's word is exact
  EXPECT_EQ(WriterOfRequestWord("HTML"), std::nullopt);
}

class ExportSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("export-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "tmp");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Make(const std::string& Name, const std::string& Text) {
    const fs::path p = dir / Name;
    std::ofstream(p, std::ios::binary) << Text;
    return p.string();
  }
  std::string Temp(const std::string& Text) { return Make("tmp/" + std::to_string(++n), Text); }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<std::string> Files(const fs::path& Folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir;
  int n = 0;
};

TEST_F(ExportSaverTest, UniqueNames) {
  const std::string report = (dir / "report.2024.txt").string();
  EXPECT_EQ(CreateUniqueName(report), report);
  Make("report.2024.txt", "");
  Make("report.2024(1).txt", "");
  EXPECT_EQ(CreateUniqueName(report), (dir / "report.2024(2).txt").string());
  Make("plain", "");
  EXPECT_EQ(CreateUniqueName((dir / "plain").string()), (dir / "plain(1)").string());
}

TEST_F(ExportSaverTest, NamingOptions) {
  const std::string name = Make("r.txt", "old\r\n");
  Make("r(1).txt", "older\r\n");

  // 0: the first replaces the old file, later files of the same name take
  // name(1), name(2), replacing those too.
  TExportSaver overwrite(0);
  for (const char* text : {"a", "b", "c"}) EXPECT_TRUE(overwrite.Place(Temp(text), name).Ok);
  EXPECT_EQ(Read(name), "a");
  EXPECT_EQ(Read(dir / "r(1).txt"), "b");
  EXPECT_EQ(Read(dir / "r(2).txt"), "c");
  EXPECT_EQ(overwrite.SavedNames().size(), 3u);

  // 1: never replaces.
  TExportSaver unique(1);
  TExportSaver::TPlaced placed = unique.Place(Temp("d"), name);
  EXPECT_EQ(placed.Name, (dir / "r(3).txt").string());
  EXPECT_EQ(Read(name), "a");

  // 2: appends as text lines; the name is saved once.
  TExportSaver append(2);
  EXPECT_TRUE(append.Place(Temp("line1\r\n"), name).Ok);
  const std::string second = Temp("line2");
  EXPECT_TRUE(append.Place(second, name).Ok);
  EXPECT_EQ(Read(name), "aline1\r\nline2\r\n");
  EXPECT_TRUE(fs::exists(second));  // the source stays where it was
  EXPECT_EQ(append.SavedNames(), std::vector<std::string>{name});
  // A new name is simply moved there.
  EXPECT_TRUE(append.Place(Temp("n"), (dir / "new.txt").string()).Ok);
  EXPECT_EQ(Read(dir / "new.txt"), "n");
}

TEST_F(ExportSaverTest, FailuresNameTheFileAndLeaveNothingBehind) {
  TExportSaver saver(0);
  const std::string source = Temp("data");
  TExportSaver::TPlaced missing = saver.Place(source, (dir / "nofolder" / "a.pdf").string());
  EXPECT_FALSE(missing.Ok);
  EXPECT_NE(missing.Error.find("a.pdf"), std::string::npos);
  EXPECT_NE(missing.Error.find("does not exist"), std::string::npos);
  EXPECT_TRUE(fs::exists(source));

  TExportSaver::TPlaced noName = saver.Place(source, (dir / "..").string());
  EXPECT_FALSE(noName.Ok);
  EXPECT_TRUE(saver.SavedNames().empty());

  // Nothing half-written beside the targets.
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "tmp") << e.path();
}

TEST_F(ExportSaverTest, FolderTheUserCannotWrite) {
  // A folder below /tmp that others may enter but not write, run as an
  // ordinary user (root would pass any permission check).
  char shared[] = "/tmp/hgsd-export-XXXXXX";
  ASSERT_NE(::mkdtemp(shared), nullptr);
  const fs::path top(shared), locked = top / "locked";
  fs::create_directories(locked);
  std::ofstream(locked / "R.txt") << "old";
  std::ofstream(top / "source") << "new";
  fs::permissions(top, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                           fs::perms::group_read | fs::perms::group_exec);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
  fs::permissions(top / "source", fs::perms::owner_read | fs::perms::others_read | fs::perms::group_read);
  auto run = testenv::RunUnprivileged([&] {
    std::string bad;
    for (int option : {0, 1, 2}) {
      TExportSaver saver(option);
      TExportSaver::TPlaced p = saver.Place((top / "source").string(), (locked / "R.txt").string());
      if (p.Ok || p.Error.find("is not writable") == std::string::npos)
        bad += "option " + std::to_string(option) + ": " + p.Error + "; ";
    }
    return bad;
  });
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(Read(locked / "R.txt"), "old");
  EXPECT_EQ(Files(locked), std::vector<std::string>{"R.txt"});
  fs::remove_all(top);
  if (!run.Ran) GTEST_SKIP() << "not tried as an ordinary user: " << run.Why;
  EXPECT_EQ(run.Failures, "");
}

// A named pipe, a folder or a device at the name is refused on every naming
// option, at once (an open of the pipe would wait for a writer), and stays
// what it was; the source stays where it is.
TEST_F(ExportSaverTest, OnlyARegularFileIsReadOrReplaced) {
  // (Only things of the test's own: a save that went wrong here must never
  // be able to replace a file of the system.)
  const fs::path pipe = dir / "pipe.prn", socket = dir / "socket.prn";
  ASSERT_TRUE(testenv::MakeFifo(pipe));
  fs::create_directories(dir / "folder.prn");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(listener);
  struct Case {
    fs::path Name;
    const char* Kind;
  } cases[] = {{pipe, "a named pipe"}, {dir / "folder.prn", "a folder"}, {socket, "a socket"}};
  for (const Case& c : cases)
    for (int option : {0, 1, 2}) {
      SCOPED_TRACE(c.Name.string() + " option " + std::to_string(option));
      const std::string source = Temp("report\r\n");
      TExportSaver saver(option);
      TExportSaver::TPlaced placed;
      EXPECT_TRUE(testenv::EndsWithoutWaitingOn(pipe, [&] { placed = saver.Place(source, c.Name.string()); }));
      EXPECT_FALSE(placed.Ok);
      EXPECT_EQ(placed.Error,
                "Could not save " + c.Name.string() + ": it is not a regular file (" + c.Kind + ")");
      EXPECT_TRUE(fs::exists(source));
      EXPECT_TRUE(saver.SavedNames().empty());
    }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_directory(dir / "folder.prn"));
  EXPECT_TRUE(fs::is_socket(socket));
  EXPECT_EQ(NotRegularFileProblem(pipe.string()), pipe.string() + " is not a regular file (a named pipe)");
  EXPECT_EQ(NotRegularFileProblem((dir / "none.prn").string()), "");
  // A link to a regular file is the file.
  const std::string real = Make("real.prn", "old\r\n");
  fs::create_symlink(real, dir / "link.prn");
  EXPECT_EQ(NotRegularFileProblem((dir / "link.prn").string()), "");
}

// Append adds to the file a link names and the link stays; Overwrite
// replaces a link (never the file it names); a file its owner made
// read-only is neither replaced nor appended to, also through a link;
// unique numbering makes a new file beside any of them. A file appended to
// that was there before the run is told apart from one the run made.
TEST_F(ExportSaverTest, LinksAndReadOnlyFiles) {
  const fs::path real = dir / "real.prn", locked = dir / "locked.prn";
  const fs::path link = dir / "link.prn", lockedLink = dir / "locked-link.prn", dangling = dir / "dangling.prn";
  struct Case {
    const char* What;
    fs::path Name;
    int Option;
    const char* Error;        // "": saved
    const char* RealAfter;    // real.prn afterwards
    const char* LockedAfter;  // locked.prn afterwards
    bool LinkStays;           // the name is still a link afterwards
  } cases[] = {
      {"append through a link", link, 2, "", "old\r\nnew\r\n", "kept\r\n", true},
      {"overwrite a link", link, 0, "", "old\r\n", "kept\r\n", false},
      {"number beside a link", link, 1, "", "old\r\n", "kept\r\n", true},
      {"append to a read-only file", locked, 2, "it is read-only", "old\r\n", "kept\r\n", false},
      {"overwrite a read-only file", locked, 0, "it is read-only", "old\r\n", "kept\r\n", false},
      {"number beside a read-only file", locked, 1, "", "old\r\n", "kept\r\n", false},
      {"append through a link to a read-only file", lockedLink, 2, "it is read-only", "old\r\n", "kept\r\n", true},
      {"overwrite a link to a read-only file", lockedLink, 0, "", "old\r\n", "kept\r\n", false},
      {"append through a link to nothing", dangling, 2, "it is a link to a file that does not exist", "old\r\n",
       "kept\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(dir);
    fs::create_directories(dir / "tmp");
    Make("real.prn", "old\r\n");
    Make("locked.prn", "kept\r\n");
    ::chmod(locked.c_str(), 0444);
    fs::create_symlink(real, link);
    fs::create_symlink(locked, lockedLink);
    fs::create_symlink(dir / "none.prn", dangling);
    const std::string source = Temp("new\r\n");
    TExportSaver saver(c.Option);
    const TExportSaver::TPlaced placed = saver.Place(source, c.Name.string());
    if (*c.Error) {
      EXPECT_FALSE(placed.Ok);
      EXPECT_EQ(placed.Error, "Could not save " + c.Name.string() + ": " + c.Error);
    } else {
      EXPECT_TRUE(placed.Ok) << placed.Error;
      if (c.Option != 2) EXPECT_EQ(Read(placed.Name), "new\r\n");
    }
    EXPECT_EQ(Read(real), c.RealAfter);
    EXPECT_EQ(Read(locked), c.LockedAfter);
    EXPECT_EQ(fs::status(locked).permissions() & fs::perms::all, fs::perms(0444));
    EXPECT_EQ(fs::is_symlink(c.Name), c.LinkStays);
    EXPECT_EQ(saver.AppendedNames(),
              (c.Option == 2 && placed.Ok ? std::vector<std::string>{c.Name.string()} : std::vector<std::string>{}));
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string()[0] == '.', false) << e.path();
  }
  // A name the run made itself and then appended to is the run's own.
  TExportSaver append(2);
  const std::string made = (dir / "made.prn").string();
  EXPECT_TRUE(append.Place(Temp("one\r\n"), made).Ok);
  EXPECT_TRUE(append.Place(Temp("two\r\n"), made).Ok);
  EXPECT_EQ(Read(made), "one\r\ntwo\r\n");
  EXPECT_TRUE(append.AppendedNames().empty());
}

// The read-only mark holds for an ordinary user too, who could otherwise
// replace the file through the folder: a file of their own made 0444 is
// neither replaced nor appended to; a numbered file is made beside it.
TEST_F(ExportSaverTest, AReadOnlyFileStaysForAnOrdinaryUser) {
  testenv::TSharedStoreFolder shared(0777);
  const fs::path locked = shared.Dir() / "locked.prn", source = shared.Dir() / "source";
  auto run = testenv::RunUnprivileged([&] {
    std::string bad;
    std::ofstream(locked, std::ios::binary) << "kept\r\n";
    std::ofstream(source, std::ios::binary) << "new\r\n";
    ::chmod(locked.c_str(), 0444);
    for (int option : {0, 2, 1}) {
      TExportSaver saver(option);
      const TExportSaver::TPlaced p = saver.Place(source.string(), locked.string());
      const bool refused = !p.Ok && p.Error == "Could not save " + locked.string() + ": it is read-only";
      if (refused != (option != 1)) bad += "option " + std::to_string(option) + ": " + (p.Ok ? p.Name : p.Error) + "; ";
    }
    if (Read(locked) != "kept\r\n") bad += "the read-only file was changed: " + Read(locked) + "; ";
    return bad;
  });
  if (!run.Ran) GTEST_SKIP() << "not tried as an ordinary user: " << run.Why;
  EXPECT_EQ(run.Failures, "");
  EXPECT_EQ(Read(locked), "kept\r\n");
  EXPECT_TRUE(fs::exists(shared.Dir() / "locked(1).prn"));
}

}  // namespace
