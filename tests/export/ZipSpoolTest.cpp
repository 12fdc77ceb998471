// The zip step, judged by the real unzip, zipinfo and a self-extractor run.

#include "export/ZipSpool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/AtomicFile.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

class ZipSpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::HaveTool("unzip") || !testenv::HaveTool("zipinfo")) GTEST_SKIP() << "unzip is not installed";
    dir_ = testenv::MakeDir("zip");
  }
  // A saved file with some report text (compressible, with all byte values).
  std::string Saved(const std::string& name, const std::string& tag) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += tag + " line " + std::to_string(i) + "\r\n";
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const fs::path path = dir_ / name;
    testenv::WriteFile(path, bytes);
    contents_[path.string()] = bytes;
    return path.string();
  }
  static TZipChoices Choices() {
    TZipChoices c;
    c.FormShown = true;
    c.Compress = true;
    return c;
  }
  static std::string Unzip(const std::initializer_list<std::string>& args, int* status = nullptr) {
    std::string out;
    std::vector<std::string> argv{"unzip"};
    argv.insert(argv.end(), args);
    const int rc = testenv::RunV(argv, &out, true);
    if (status) *status = rc;
    return out;
  }
  fs::path dir_;
  std::map<std::string, std::string> contents_;
};

TEST_F(ZipSpoolTest, TwoFilesGoIntoTheFirstNameDotZipAndAreDeleted) {
  const std::string a = Saved("Payroll Report.pdf", "a"), b = Saved("QSYSPRT.txt", "b");
  Strings files{a, b}, listing;
  const TZipResult r = ZipSpoolFiles(files, Choices(), listing);
  ASSERT_EQ(r.Code, kZipDone) << r.Error;
  const std::string archive = (dir_ / "payroll report.zip").string();
  EXPECT_EQ(r.Archive, archive);
  EXPECT_EQ(files, Strings{archive});
  EXPECT_EQ(listing, (Strings{"Payroll Report.pdf", "QSYSPRT.txt"}));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));

  int status = -1;
  const std::string test = Unzip({"-t", archive}, &status);
  EXPECT_EQ(status, 0) << test;
  EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
  EXPECT_EQ(Unzip({"-p", archive, "Payroll Report.pdf"}), contents_[a]);
  EXPECT_EQ(Unzip({"-p", archive, "QSYSPRT.txt"}), contents_[b]);
  // Entries without folders, deflated at the highest level ("defX").
  std::string names, info;
  testenv::Run({"zipinfo", "-1", archive}, &names);
  EXPECT_EQ(names, "Payroll Report.pdf\nQSYSPRT.txt\n");
  testenv::Run({"zipinfo", "-s", archive}, &info);
  std::size_t deflated = 0;
  for (std::size_t at = 0; (at = info.find(" defX ", at)) != std::string::npos; ++at) ++deflated;
  EXPECT_EQ(deflated, 2u) << info;
}

TEST_F(ZipSpoolTest, ArchiveNames) {
  struct Case {
    Strings Files;
    const char* Typed;
    bool Sfx;
    const char* Name;
  } cases[] = {
      {{"/Out/PAYROLL.pdf"}, "", false, "/Out/payroll.zip"},
      {{"/Out/PAYROLL.pdf"}, "", true, "/Out/payroll.exe"},
      {{"/Out/report.2024.txt"}, "", false, "/Out/report.2024.zip"},
      {{"/Out/README"}, "", false, "/Out/readme.zip"},
      // A typed name: lower case, the folder keeps its case; a bare name
      // lies beside the first file.
      {{"/Out/PAYROLL.pdf"}, "  /Archive/Monthly.ZIP ", false, "/Archive/monthly.zip"},
      {{"/Out/PAYROLL.pdf"}, "Monthly.ZIP", false, "/Out/monthly.zip"},
      // "&N": the name upper-cased, the first file's name inserted as it is.
      {{"/out/PAYROLL.pdf"}, "&N.zip", false, "/out/PAYROLL.ZIP"},
      {{"/Out/payroll.pdf", "/Out/x.pdf"}, "/Keep/Case/&n_&N.zip", false, "/Keep/Case/payroll_payroll.ZIP"},
      // A host value holding "/", "\" or ".." stays one file name.
      {{"/Out/A\\..B.pdf"}, "&N.zip", false, "/Out/A__.B.ZIP"},
  };
  for (const Case& c : cases) {
    TZipChoices choices = Choices();
    choices.ZipFileName = c.Typed;
    choices.SelfExtracting = c.Sfx;
    EXPECT_EQ(ZipArchiveName(c.Files, choices), c.Name) << c.Files.front() << " " << c.Typed;
  }
  EXPECT_EQ(CleanNameToken("../../etc/passwd"), "_.__._etc_passwd");
  EXPECT_EQ(CleanNameToken("a\nb...c"), "a_b__.c");
  EXPECT_EQ(UniqueEntryName("report.pdf", {"report.pdf", "report(1).pdf"}), "report(2).pdf");
  EXPECT_EQ(UniqueEntryName("README", {"README"}), "README(1)");
}

TEST_F(ZipSpoolTest, AppendingAddsNumberedNamesAndKeepsTheEarlierEntries) {
  const std::string archive = (dir_ / "reports.zip").string();
  TZipChoices choices = Choices();
  choices.ZipFileName = archive;
  choices.Append = true;
  for (const char* tag : {"first", "second", "third"}) {
    Strings files{Saved("report.pdf", tag)}, listing;
    const TZipResult r = ZipSpoolFiles(files, choices, listing);
    ASSERT_EQ(r.Code, kZipDone) << r.Error;
  }
  std::string names;
  testenv::Run({"zipinfo", "-1", archive}, &names);
  EXPECT_EQ(names, "report.pdf\nreport(1).pdf\nreport(2).pdf\n");
  EXPECT_EQ(Unzip({"-p", archive, "report.pdf"}).substr(0, 10), "first line");
  EXPECT_EQ(Unzip({"-p", archive, "report(2).pdf"}).substr(0, 10), "third line");
  int status = -1;
  Unzip({"-t", archive}, &status);
  EXPECT_EQ(status, 0);
}

// Archives are files the user gets: a new one 0666 less the umask, a
// self-extractor 0777 less it, an archive appended to keeps its mode. The
// entry names of a large archive are looked up, not scanned.
TEST_F(ZipSpoolTest, ArchivesGetTheUsualModes) {
  const mode_t mask = ::umask(027);
  auto mode = [](const std::string& p) { return fs::status(p).permissions() & fs::perms::all; };
  Strings files{Saved("A.txt", "a")}, listing;
  ASSERT_EQ(ZipSpoolFiles(files, Choices(), listing).Code, kZipDone);
  EXPECT_EQ(mode(files.front()), fs::perms(0640));
  ::chmod(files.front().c_str(), 0604);
  TZipChoices append = Choices();
  append.ZipFileName = files.front();
  append.Append = true;
  files = {Saved("A.txt", "b")};
  ASSERT_EQ(ZipSpoolFiles(files, append, listing).Code, kZipDone);
  EXPECT_EQ(listing, (Strings{"A.txt", "A(1).txt"}));
  EXPECT_EQ(mode(files.front()), fs::perms(0604));
  if (!SfxStubPath().empty()) {
    TZipChoices sfx = Choices();
    sfx.SelfExtracting = true;
    files = {Saved("B.txt", "c")};
    ASSERT_EQ(ZipSpoolFiles(files, sfx, listing).Code, kZipDone);
    EXPECT_EQ(mode(files.front()), fs::perms(0750));
  }
  ::umask(mask);

  std::unordered_set<std::string> many{"report.pdf"};
  for (int n = 1; n < 40000; ++n) many.insert("report(" + std::to_string(n) + ").pdf");
  EXPECT_EQ(UniqueEntryName("report.pdf", many), "report(40000).pdf");
}

TEST_F(ZipSpoolTest, PasswordOpensWithTheRightPasswordOnly) {
  const std::string a = Saved("secret.txt", "s");
  const std::string bytes = contents_[a];
  TZipChoices choices = Choices();
  choices.Encrypt = true;
  choices.Password = "Pa ss;wörd";
  Strings files{a}, listing;
  ASSERT_EQ(ZipSpoolFiles(files, choices, listing).Code, kZipDone);
  const std::string archive = files.front();
  EXPECT_EQ(Unzip({"-P", "Pa ss;wörd", "-p", archive, "secret.txt"}), bytes);
  int status = 0;
  const std::string wrong = Unzip({"-P", "wrong", "-t", archive}, &status);
  EXPECT_NE(status, 0) << wrong;
  EXPECT_NE(wrong.find("incorrect password"), std::string::npos) << wrong;
}

TEST_F(ZipSpoolTest, SelfExtractorRunsInAnEmptyFolderAndTestsClean) {
  if (SfxStubPath().empty()) GTEST_SKIP() << "unzipsfx is not installed";
  const std::string a = Saved("INVOICE.txt", "i"), b = Saved("Größe Liste.txt", "g");
  const std::string bytesA = contents_[a], bytesB = contents_[b];
  TZipChoices choices = Choices();
  choices.SelfExtracting = true;
  Strings files{a, b}, listing;
  const TZipResult r = ZipSpoolFiles(files, choices, listing);
  ASSERT_EQ(r.Code, kZipDone) << r.Error;
  const std::string archive = (dir_ / "invoice.exe").string();
  ASSERT_EQ(files, Strings{archive});
  EXPECT_TRUE(fs::status(archive).permissions() == fs::perms(NewFileMode(true)));
  int status = -1;
  const std::string test = Unzip({"-t", archive}, &status);
  EXPECT_EQ(status, 0) << test;
  EXPECT_EQ(test.find("warning"), std::string::npos) << test;
  EXPECT_NE(test.find("Unpacking: invoice.exe"), std::string::npos) << test;

  const fs::path empty = testenv::MakeDir("unpack");
  std::string out;
  const std::string here = fs::current_path().string();
  fs::current_path(empty);
  status = testenv::Run({archive}, &out, true);
  fs::current_path(here);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(testenv::ReadFile(empty / "INVOICE.txt"), bytesA);
  EXPECT_EQ(testenv::ReadFile(empty / "Größe Liste.txt"), bytesB);
}

TEST_F(ZipSpoolTest, FailuresKeepTheSavedFilesAndTheEarlierArchive) {
  // An earlier archive of the target's name.
  const std::string earlier = (dir_ / "out.zip").string();
  {
    Strings files{Saved("old.txt", "old")}, listing;
    TZipChoices choices = Choices();
    choices.ZipFileName = earlier;
    ASSERT_EQ(ZipSpoolFiles(files, choices, listing).Code, kZipDone);
  }
  const std::string earlierBytes = testenv::ReadFile(earlier);

  // A folder that cannot hold the archive.
  {
    testenv::WriteFile(dir_ / "plainfile", "x");
    const std::string a = Saved("a.txt", "a");
    Strings files{a}, listing;
    TZipChoices choices = Choices();
    choices.ZipFileName = (dir_ / "plainfile" / "x.zip").string();
    const TZipResult r = ZipSpoolFiles(files, choices, listing);
    EXPECT_EQ(r.Code, kZipCannotWrite);
    EXPECT_NE(r.Error.find("plainfile"), std::string::npos) << r.Error;
    EXPECT_EQ(files, Strings{a});
    EXPECT_TRUE(fs::exists(a));
  }
  // Appending to a file that is no zip archive.
  {
    const std::string notZip = (dir_ / "notes.zip").string();
    testenv::WriteFile(notZip, "these are notes, not an archive\n");
    const std::string a = Saved("a.txt", "a");
    Strings files{a}, listing;
    TZipChoices choices = Choices();
    choices.ZipFileName = notZip;
    choices.Append = true;
    const TZipResult r = ZipSpoolFiles(files, choices, listing);
    EXPECT_EQ(r.Code, kZipCannotList);
    EXPECT_NE(r.Error.find("is not a zip archive"), std::string::npos) << r.Error;
    EXPECT_EQ(testenv::ReadFile(notZip), "these are notes, not an archive\n");
    EXPECT_TRUE(fs::exists(a));
  }
  // A saved file that vanishes while the archive is written.
  {
    const std::string a = Saved("a.txt", "a"), b = Saved("b.txt", "b");
    Strings files{a, b}, listing;
    TZipChoices choices = Choices();
    choices.ZipFileName = earlier;
    TZipHooks hooks;
    hooks.Progress = [&](double) { fs::remove(b); };
    const TZipResult r = ZipSpoolFiles(files, choices, listing, hooks);
    EXPECT_EQ(r.Code, kZipCannotWrite);
    EXPECT_NE(r.Error.find("b.txt cannot be read"), std::string::npos) << r.Error;
    EXPECT_EQ(files, (Strings{a, b}));
    EXPECT_EQ(testenv::ReadFile(a), contents_[a]);
    EXPECT_EQ(testenv::ReadFile(earlier), earlierBytes);
  }
  // No stray work files were left beside the archives.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().rfind(".zip-", 0), std::string::npos) << e.path();
}

TEST_F(ZipSpoolTest, NothingHappensUnlessTheFormAskedForIt) {
  const std::string a = Saved("a.txt", "a");
  Strings files{a}, listing;
  TZipChoices stale = Choices();
  stale.FormShown = false;  // a tick left from an earlier save
  EXPECT_EQ(ZipSpoolFiles(files, stale, listing).Code, kZipNotAsked);
  TZipChoices off = Choices();
  off.Compress = false;
  EXPECT_EQ(ZipSpoolFiles(files, off, listing).Code, kZipNotAsked);
  EXPECT_EQ(files, Strings{a});
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(dir_ / "a.zip"));
  // Entry names never carry a folder or a "..".
  const std::string odd = Saved("x\\..y.txt", "x");
  Strings oddFiles{odd};
  ASSERT_EQ(ZipSpoolFiles(oddFiles, Choices(), listing).Code, kZipDone);
  EXPECT_EQ(listing, Strings{"x__.y.txt"});
}

// An existing archive of the name follows the naming option like any saved
// file: replaced (0), a new numbered archive beside it (1), the files added
// to it (2). A named pipe at the name is refused before it is opened.
TEST_F(ZipSpoolTest, AnExistingArchiveFollowsTheNamingOption) {
  const std::string archive = (dir_ / "mail.zip").string();
  TZipChoices choices = Choices();
  choices.ZipFileName = archive;
  auto zip = [&](int Option, const char* Tag) {
    choices.NameOption = Option;
    Strings files{Saved("mail.pdf", Tag)}, listing;
    return ZipSpoolFiles(files, choices, listing);
  };
  ASSERT_EQ(zip(0, "first").Code, kZipDone);
  ASSERT_EQ(zip(0, "second").Code, kZipDone);  // replaced
  EXPECT_EQ(Unzip({"-p", archive, "mail.pdf"}).substr(0, 11), "second line");

  const TZipResult unique = zip(1, "third");
  ASSERT_EQ(unique.Code, kZipDone) << unique.Error;
  EXPECT_EQ(unique.Archive, (dir_ / "mail(1).zip").string());
  EXPECT_EQ(Unzip({"-p", archive, "mail.pdf"}).substr(0, 11), "second line");

  ASSERT_EQ(zip(2, "fourth").Code, kZipDone);
  std::string names;
  testenv::Run({"zipinfo", "-1", archive}, &names);
  EXPECT_EQ(names, "mail.pdf\nmail(1).pdf\n");

  const fs::path pipe = dir_ / "pipe.zip";
  ASSERT_TRUE(testenv::MakeFifo(pipe));
  choices.ZipFileName = pipe.string();
  for (int option : {0, 1, 2}) {
    choices.Append = option == 2;
    Strings files{Saved("pipe.pdf", "p")}, listing;
    TZipResult r;
    EXPECT_TRUE(testenv::EndsWithoutWaitingOn(pipe, [&] {
      choices.NameOption = option;
      r = ZipSpoolFiles(files, choices, listing);
    }));
    EXPECT_EQ(r.Code, kZipCannotWrite);
    EXPECT_EQ(r.Error, pipe.string() + " is not a regular file (a named pipe): nothing was compressed.");
    EXPECT_EQ(files, Strings{(dir_ / "pipe.pdf").string()});
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// Names the zip step cannot use are refused with the reason before
// anything is compressed, whatever the naming option, and the saved files
// stay: a loop of links on the way (the name cannot be looked at), an
// archive its owner made read-only that would be replaced or added to. An
// archive appended to through a link is the one the link names, and the
// link stays a link. A saved file that was there before the save (appended
// to) stays after zipping; the files the save made go.
TEST_F(ZipSpoolTest, NamesTheStepCannotUseAreRefusedWithTheReason) {
  fs::create_directory_symlink("loop", dir_ / "loop");
  const std::string looped = (dir_ / "loop" / "x.zip").string();
  const std::string locked = (dir_ / "locked.zip").string();
  {
    Strings files{Saved("old.txt", "old")}, listing;
    TZipChoices choices = Choices();
    choices.ZipFileName = locked;
    ASSERT_EQ(ZipSpoolFiles(files, choices, listing).Code, kZipDone);
    ::chmod(locked.c_str(), 0444);
  }
  const std::string lockedBytes = testenv::ReadFile(locked);
  const struct {
    std::string Name;
    int Option;
    bool Append;
    std::string Error;  // "": zipped
  } cases[] = {
      {looped, 0, false, looped + " cannot be looked at (Too many levels of symbolic links)"},
      {looped, 1, false, looped + " cannot be looked at (Too many levels of symbolic links)"},
      {looped, 2, false, looped + " cannot be looked at (Too many levels of symbolic links)"},
      {looped, 0, true, looped + " cannot be looked at (Too many levels of symbolic links)"},
      {locked, 0, false, locked + " is read-only"},
      {locked, 2, false, locked + " is read-only"},
      {locked, 1, true, locked + " is read-only"},
      {locked, 1, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name + " option " + std::to_string(c.Option) + (c.Append ? " append" : ""));
    TZipChoices choices = Choices();
    choices.ZipFileName = c.Name;
    choices.NameOption = c.Option;
    choices.Append = c.Append;
    const std::string a = Saved("a.txt", "a");
    Strings files{a}, listing;
    const TZipResult r = ZipSpoolFiles(files, choices, listing);
    if (c.Error.empty()) {
      EXPECT_EQ(r.Code, kZipDone) << r.Error;
      EXPECT_EQ(r.Archive, (dir_ / "locked(1).zip").string());
    } else {
      EXPECT_EQ(r.Code, kZipCannotWrite);
      EXPECT_EQ(r.Error, c.Error + ": nothing was compressed.");
      EXPECT_EQ(files, Strings{a});
      EXPECT_TRUE(fs::exists(a));
    }
    EXPECT_EQ(testenv::ReadFile(locked), lockedBytes);
  }

  // Appended to through a link: the archive it names grows.
  fs::create_directories(dir_ / "kept");
  const fs::path real = dir_ / "kept" / "reports.zip", link = dir_ / "reports.zip";
  TZipChoices choices = Choices();
  choices.ZipFileName = real.string();
  {
    Strings files{Saved("first.txt", "first")}, listing;
    ASSERT_EQ(ZipSpoolFiles(files, choices, listing).Code, kZipDone);
  }
  fs::create_symlink(real, link);
  choices.ZipFileName = link.string();
  choices.Append = true;
  // "appended.txt" was the user's before this save; "new.txt" the save's.
  const std::string appended = Saved("appended.txt", "appended"), made = Saved("new.txt", "new");
  choices.Kept = {appended};
  Strings files{appended, made}, listing;
  const TZipResult r = ZipSpoolFiles(files, choices, listing);
  ASSERT_EQ(r.Code, kZipDone) << r.Error;
  EXPECT_EQ(files, Strings{link.string()});
  EXPECT_TRUE(fs::is_symlink(link));
  std::string names;
  testenv::Run({"zipinfo", "-1", real.string()}, &names);
  EXPECT_EQ(names, "first.txt\nappended.txt\nnew.txt\n");
  EXPECT_EQ(testenv::ReadFile(appended), contents_[appended]);
  EXPECT_FALSE(fs::exists(made));
  for (const auto& e : fs::directory_iterator(dir_ / "kept"))
    EXPECT_EQ(e.path().filename().string().rfind(".zip-", 0), std::string::npos) << e.path();
}

// An ordinary user: a zip name in a folder they may not search is refused
// with the reason on every naming option (the step used to end the
// program there), and an archive of their own made read-only is neither
// replaced nor added to.
TEST_F(ZipSpoolTest, AnOrdinaryUserIsToldWhatStopsTheZip) {
  testenv::TSharedStoreFolder shared(0777);
  const fs::path closed = shared.Dir() / "closed";
  fs::create_directories(closed);
  ::chmod(closed.c_str(), 0);  // no ordinary user may search it
  const std::string hidden = (closed / "x.zip").string(), locked = (shared.Dir() / "locked.zip").string();
  auto run = testenv::RunUnprivileged([&] {
    std::string bad;
    auto zip = [&](const std::string& Name, int Option, bool Append) {
      const std::string saved = (shared.Dir() / "a.txt").string();
      std::ofstream(saved, std::ios::binary) << "report\r\n";
      TZipChoices choices = Choices();
      choices.ZipFileName = Name;
      choices.NameOption = Option;
      choices.Append = Append;
      Strings files{saved}, listing;
      return ZipSpoolFiles(files, choices, listing);
    };
    for (int option : {0, 1, 2})
      for (bool append : {false, true}) {
        const TZipResult r = zip(hidden, option, append);
        if (r.Code != kZipCannotWrite || r.Error.find("Permission denied") == std::string::npos)
          bad += "option " + std::to_string(option) + (append ? " append: " : ": ") + r.Error + "; ";
      }
    if (const TZipResult r = zip(locked, 0, false); r.Code != kZipDone) bad += "first archive: " + r.Error + "; ";
    ::chmod(locked.c_str(), 0444);
    for (int option : {0, 2})
      if (const TZipResult r = zip(locked, option, false); r.Error != locked + " is read-only: nothing was compressed.")
        bad += "read-only, option " + std::to_string(option) + ": " + r.Error + "; ";
    return bad;
  });
  if (!run.Ran) GTEST_SKIP() << "not tried as an ordinary user: " << run.Why;
  EXPECT_EQ(run.Failures, "");
}

}  // namespace
