#include "platform/AtomicFile.h"
#include "platform/FlushBatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = testenv::MakeDir(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  fs::path dir;
};

TEST_F(AtomicFileTest, WriteFileAtomically) {
  const fs::path target = dir / "file";
  ASSERT_TRUE(WriteFileAtomically(target.string(), "one"));
  EXPECT_EQ(testenv::ReadFile(target), "one");
  ASSERT_TRUE(WriteFileAtomically(target.string(), "two"));
  EXPECT_EQ(testenv::ReadFile(target), "two");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_FALSE(WriteFileAtomically((dir / "missing" / "file").string(), "x"));
  EXPECT_EQ(FolderOf("/a/b/c"), "/a/b/");
  EXPECT_EQ(FolderOf("c"), "./");
}

TEST_F(AtomicFileTest, PartsAndModes) {
  // The parts are written in order; an existing file keeps its mode, a new
  // one gets 0666 less the umask.
  const fs::path kept = dir / "kept";
  testenv::WriteFile(kept, "old");
  ::chmod(kept.c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomically(kept.string(), std::vector<std::string_view>{"a", "", "bc"}));
  EXPECT_EQ(testenv::ReadFile(kept), "abc");
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms(0640));
  const mode_t mask = ::umask(022);
  const fs::path fresh = dir / "fresh";
  ASSERT_TRUE(WriteFileAtomically(fresh.string(), std::vector<std::string_view>{"x"}));
  ::umask(mask);
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// Files the user gets: a new one 0666 less the umask (0777 less it for a
// program), whatever mode its temporary file had; a replaced one keeps its
// mode.
TEST_F(AtomicFileTest, NewFilesGetTheUmasksModeAndReplacedFilesKeepTheirs) {
  const mode_t mask = ::umask(027);
  EXPECT_EQ(NewFileMode(), 0640u);
  EXPECT_EQ(NewFileMode(true), 0750u);
  auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions() & fs::perms::all); };
  auto privateFile = [&](const char* Name) {
    const fs::path p = dir / Name;
    testenv::WriteFile(p, Name);
    ::chmod(p.c_str(), 0600);  // as mkstemp makes it
    return p;
  };
  // Moved to a new name, and over an existing file.
  ASSERT_TRUE(MoveFileOver(privateFile("a").string(), (dir / "new.pdf").string()));
  EXPECT_EQ(mode(dir / "new.pdf"), 0640u);
  testenv::WriteFile(dir / "old.pdf", "old");
  ::chmod((dir / "old.pdf").c_str(), 0604);
  ASSERT_TRUE(MoveFileOver(privateFile("b").string(), (dir / "old.pdf").string()));
  EXPECT_EQ(mode(dir / "old.pdf"), 0604u);
  EXPECT_EQ(testenv::ReadFile(dir / "old.pdf"), "b");
  // Written whole: a program, and a program replacing a file.
  TAtomicFileWriter out;
  ASSERT_TRUE(out.Open((dir / "run.exe").string(), true) && out.Write("x") && out.Commit());
  EXPECT_EQ(mode(dir / "run.exe"), 0750u);
  ::chmod((dir / "run.exe").c_str(), 0700);
  ASSERT_TRUE(out.Open((dir / "run.exe").string(), true) && out.Write("y") && out.Commit());
  EXPECT_EQ(mode(dir / "run.exe"), 0700u);
  ::umask(mask);
}

// The mode a replacement gets comes from the name itself, never through a
// link: a link at the name is replaced by a new file with a new file's mode
// and what it points at stays as it was; a regular file keeps only its
// permission bits. Both ways of replacing (a move and a writer) agree.
TEST_F(AtomicFileTest, ReplacementTakesNoModeThroughALinkAndNoSpecialBits) {
  const mode_t mask = ::umask(022);
  auto mode = [](const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 07777u;
  };
  struct Case {
    const char* name;
    bool link;       // a link at the name, pointing at a file of `mode`
    unsigned mode;   // of the file at (or behind) the name
    unsigned after;  // of the replacement
  };
  const Case cases[] = {
      {"link-to-setuid", true, 04755, 0644},  {"link-to-open", true, 0666, 0644},
      {"setuid", false, 04755, 0755},         {"setgid", false, 02775, 0775},
      {"sticky", false, 01666, 0666},         {"plain", false, 0604, 0604},
  };
  for (const Case& c : cases) {
    for (const bool move : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (move ? " moved" : " written"));
      const fs::path target = dir / (std::string(c.name) + (move ? ".move" : ".write"));
      const fs::path pointee = dir / (std::string(c.name) + (move ? ".move" : ".write") + ".real");
      const fs::path file = c.link ? pointee : target;
      testenv::WriteFile(file, "old");
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
      ASSERT_EQ(mode(file), c.mode);
      if (c.link) fs::create_symlink(pointee.filename(), target);
      if (move) {
        const fs::path source = dir / "source";
        testenv::WriteFile(source, "new");
        ::chmod(source.c_str(), 0600);
        ASSERT_TRUE(MoveFileOver(source.string(), target.string()));
      } else {
        TAtomicFileWriter out;
        ASSERT_TRUE(out.Open(target.string()) && out.Write("new") && out.Commit());
      }
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
      EXPECT_EQ(testenv::ReadFile(target), "new");
      EXPECT_EQ(mode(target), c.after);
      if (c.link) {
        EXPECT_EQ(testenv::ReadFile(pointee), "old");
        EXPECT_EQ(mode(pointee), c.mode);
      }
    }
  }
  ::umask(mask);
}

// A move that fails leaves the source as it was, its mode included.
TEST_F(AtomicFileTest, FailedMoveKeepsTheSourcesMode) {
  const fs::path source = dir / "source", target = dir / "folder";
  testenv::WriteFile(source, "new");
  ::chmod(source.c_str(), 0600);
  fs::create_directory(target);
  testenv::WriteFile(target / "inside", "x");
  EXPECT_FALSE(MoveFileOver(source.string(), target.string()));
  EXPECT_EQ(testenv::ReadFile(source), "new");
  EXPECT_EQ(fs::status(source).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(AtomicFileTest, WriterReplacesOnlyOnCommit) {
  const fs::path target = dir / "doc";
  testenv::WriteFile(target, "old");
  {
    // Given up (destroyed without Commit): the target stays, the new file
    // is gone.
    TAtomicFileWriter out;
    ASSERT_TRUE(out.Open(target.string()));
    EXPECT_TRUE(out.Write("new "));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  }
  EXPECT_EQ(testenv::ReadFile(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  TAtomicFileWriter out;
  ASSERT_TRUE(out.Open(target.string()));
  EXPECT_TRUE(out.Write("new "));
  EXPECT_TRUE(out.Write("content"));
  EXPECT_EQ(out.Size(), 11u);
  EXPECT_EQ(testenv::ReadFile(target), "old");
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(testenv::ReadFile(target), "new content");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // Nothing to commit after that, nor without a folder to write in.
  EXPECT_FALSE(out.Commit());
  EXPECT_FALSE(out.Write("x"));
  EXPECT_FALSE(out.Open((dir / "missing" / "doc").string()));
}

TEST_F(AtomicFileTest, WriterKeepsPiecesInOrderAcrossItsBuffer) {
  // Pieces larger and smaller than the buffer arrive in order; until the
  // commit the old file stays, and a writer given up leaves nothing behind.
  const fs::path target = dir / "doc";
  testenv::WriteFile(target, "old");
  const std::string big(3 << 20, 'b');
  {
    TAtomicFileWriter w;
    ASSERT_TRUE(w.Open(target.string()));
    EXPECT_TRUE(w.Write("a") && w.Write(big) && w.Write("c"));
    EXPECT_EQ(w.Size(), big.size() + 2);
    EXPECT_EQ(testenv::ReadFile(target), "old");
    ASSERT_TRUE(w.Commit());
  }
  EXPECT_EQ(testenv::ReadFile(target), "a" + big + "c");
  {
    TAtomicFileWriter w;
    ASSERT_TRUE(w.Open(target.string()));
    w.Write("partial");
  }
  EXPECT_EQ(testenv::ReadFile(target), "a" + big + "c");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  TAtomicFileWriter none;
  EXPECT_FALSE(none.Open((dir / "missing" / "doc").string()));
  EXPECT_FALSE(none.Write("x"));
  EXPECT_FALSE(none.Commit());
}

TEST_F(AtomicFileTest, MoveFileOverAnotherFileSystem) {
  // /dev/shm is a separate file system on most machines: the move copies
  // beside the target and renames there.
  struct stat a, b;
  if (::stat("/dev/shm", &a) != 0 || ::stat(dir.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  const fs::path source = fs::path("/dev/shm") / ("hgsd-move-" + std::to_string(::getpid()));
  testenv::WriteFile(source, "new");
  const fs::path target = dir / "target";
  testenv::WriteFile(target, "old");
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(MoveFileOver(source.string(), target.string()));
  EXPECT_EQ(testenv::ReadFile(target), "new");
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // A source that is gone leaves the target alone.
  EXPECT_FALSE(MoveFileOver(source.string(), target.string()));
  EXPECT_EQ(testenv::ReadFile(target), "new");
}

// A move to another file system copies into the partial file it was given,
// announced before the file is made; a name too long for the folder with
// the partial file's additions is cut, so that a target the folder can
// hold can be copied. The copy is never made over a file that exists, and
// a refused announcement makes nothing.
TEST_F(AtomicFileTest, ACopyingMoveMakesTheAnnouncedPartialFileOnly) {
  struct stat a, b;
  if (::stat("/dev/shm", &a) != 0 || ::stat(dir.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  const fs::path source = fs::path("/dev/shm") / ("hgsd-partial-" + std::to_string(::getpid()));
  const std::string longName = std::string(251, 'x') + ".PDF";
  for (const std::string& name : {std::string("REPORT.PDF"), longName}) {
    SCOPED_TRACE(name.size());
    const fs::path target = dir / name;
    const std::string partial = NewPartialName(target.string());
    EXPECT_TRUE(IsPartialName(partial));
    EXPECT_EQ(FolderOf(partial), FolderOf(target.string()));
    EXPECT_LE(fs::path(partial).filename().string().size(), 255u);
    EXPECT_NE(NewPartialName(target.string()), partial);
    testenv::WriteFile(source, "new " + name);
    int announced = 0;
    TPartialFile file{partial, [&] {
                        ++announced;
                        return !fs::exists(partial);
                      }};
    ASSERT_TRUE(MoveFileOver(source.string(), target.string(), true, file));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(testenv::ReadFile(target), "new " + name);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(source));
  }
  for (const char* other : {"/x/.REPORT.PDF.backup", "/x/.REPORT.PDF.Ab12cD", "/x/REPORT.PDF", "/x/.part-abcdefghijkl"})
    EXPECT_FALSE(IsPartialName(other)) << other;

  const fs::path target = dir / "REPORT.PDF";
  const std::string partial = NewPartialName(target.string());
  testenv::WriteFile(source, "newer");
  EXPECT_FALSE(MoveFileOver(source.string(), target.string(), true, {partial, [] { return false; }}));
  EXPECT_FALSE(fs::exists(partial));
  testenv::WriteFile(partial, "not ours");
  EXPECT_FALSE(MoveFileOver(source.string(), target.string(), true, {partial, {}}));
  EXPECT_EQ(testenv::ReadFile(partial), "not ours");
  EXPECT_EQ(testenv::ReadFile(target), "new REPORT.PDF");
  EXPECT_EQ(testenv::ReadFile(source), "newer");
  fs::remove(source);
}

TEST_F(AtomicFileTest, BackupIsReplacedOnlyOnCommit) {
  const fs::path file = dir / "report.txt", backup = dir / "report.txt.BAK";
  testenv::WriteFile(file, "version 2");
  testenv::WriteFile(backup, "version 1");
  {
    // Not committed: the older backup stays, nothing is left behind.
    TBackupFile kept;
    ASSERT_TRUE(kept.Prepare(file.string(), backup.string()));
  }
  EXPECT_EQ(testenv::ReadFile(backup), "version 1");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  TBackupFile taken;
  ASSERT_TRUE(taken.Prepare(file.string(), backup.string()));
  // The file is then replaced whole: the backup keeps the old content.
  ASSERT_TRUE(WriteFileAtomically(file.string(), std::string("version 3")));
  ASSERT_TRUE(taken.Commit());
  EXPECT_EQ(testenv::ReadFile(backup), "version 2");
  EXPECT_EQ(testenv::ReadFile(file), "version 3");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  // A missing file has no backup.
  TBackupFile none;
  EXPECT_FALSE(none.Prepare((dir / "missing").string(), backup.string()));
}

TEST_F(AtomicFileTest, LargeFileFlushedWhileWrittenIsWholeOnlyOnCommit) {
  // Past 64 MB the new file is flushed to disk from a second thread while
  // kernel copies and buffered writes go on: the pieces still arrive in
  // order, and a writer given up meanwhile leaves the old file and nothing
  // beside it.
  std::string source(40 << 20, '\0');
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 23);
  const fs::path from = dir / "source", target = dir / "doc";
  testenv::WriteFile(from, source);
  testenv::WriteFile(target, "old");
  const std::string middle(3 << 20, 'm');
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto fill = [&](TAtomicFileWriter& w) {
    return w.Open(target.string()) && w.Write("head") && w.CopyFrom(fd, 0, source.size()) && w.Write(middle) &&
           w.CopyFrom(fd, 1, source.size() - 1) && w.Write("tail");
  };
  {
    TAtomicFileWriter given;
    ASSERT_TRUE(fill(given));
  }
  EXPECT_EQ(testenv::ReadFile(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  TAtomicFileWriter out;
  ASSERT_TRUE(fill(out));
  EXPECT_FALSE(out.CopyFrom(fd, 1, source.size()));  // the source ends early
  EXPECT_FALSE(out.Commit());
  EXPECT_EQ(testenv::ReadFile(target), "old");
  ASSERT_TRUE(fill(out));
  ASSERT_TRUE(out.Commit());
  ::close(fd);
  const std::string expected = "head" + source + middle + source.substr(1) + "tail";
  EXPECT_TRUE(testenv::ReadFile(target) == expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(AtomicFileTest, FinishedWriterIsRenamedOnCommit) {
  const fs::path target = dir / "doc";
  testenv::WriteFile(target, "old");
  TAtomicFileWriter out;
  ASSERT_TRUE(out.Open(target.string()));
  ASSERT_TRUE(out.Write("new"));
  ASSERT_TRUE(out.Finish());
  // Finished, the new file can be read before it takes the name.
  EXPECT_EQ(testenv::ReadFile(out.TempName()), "new");
  EXPECT_EQ(testenv::ReadFile(target), "old");
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(testenv::ReadFile(target), "new");
  TAtomicFileWriter dropped;
  ASSERT_TRUE(dropped.Open(target.string()));
  ASSERT_TRUE(dropped.Write("lost"));
  ASSERT_TRUE(dropped.Finish());
  dropped.Abandon();
  EXPECT_EQ(testenv::ReadFile(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(AtomicFileTest, FlushBatchFlushesEachAddedFileWhateverBecameOfItsName) {
  // Files are flushed through what was opened, so a file renamed or removed
  // after it was added still counts; files on a second file system (where
  // there is one) are flushed with theirs. Tickets come back in the order
  // the files were added.
  TFlushBatch batch;
  for (const char* name : {"a", "b", "c"}) testenv::WriteFile(dir / name, name);
  batch.Add(TOpenFile::ForReading((dir / "a").string()), 1);
  batch.Add(TOpenFile::ForReading((dir / "b").string()), 2);
  fs::rename(dir / "b", dir / "b2");
  batch.Add(TOpenFile::ForReading((dir / "c").string()), 3);
  fs::remove(dir / "c");
  std::vector<std::uint64_t> expected{1, 2, 3};
  const fs::path shm = fs::path("/dev/shm") / ("hgsd-flush-" + std::to_string(::getpid()));
  struct stat st;
  if (::stat("/dev/shm", &st) == 0) {
    testenv::WriteFile(shm, "d");
    batch.Add(TOpenFile::ForReading(shm.string()), 4);
    expected.push_back(4);
  }
  // Nothing to flush: not added.
  batch.Add(TOpenFile::ForReading((dir / "missing").string()), 9);
  fs::create_symlink(dir / "a", dir / "link");
  EXPECT_FALSE(TOpenFile::ForReading((dir / "link").string()).IsOpen());
  EXPECT_EQ(batch.Size(), expected.size());

  std::string error;
  EXPECT_EQ(batch.Flush(error), expected);
  EXPECT_EQ(error, "");
  EXPECT_EQ(batch.Size(), 0u);
  EXPECT_TRUE(batch.Flush(error).empty());
  fs::remove(shm);
}

}  // namespace
