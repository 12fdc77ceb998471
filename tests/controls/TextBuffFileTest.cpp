// The store over files: what may be opened, a file that changes underneath,
// and a sparse file of 5 GB.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "controls/textstore/TextBuff.h"
#include "tests/controls/TextBuffSupport.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

std::unique_ptr<TEditStream> OpenEdit(const fs::path& file, TTextCanvas* canvas = nullptr) {
  auto store = std::make_unique<TEditStream>();
  store->SetCanvas(canvas);
  store->SetStream(std::make_unique<TFileStream>(file.string()));
  return store;
}

TEST(TextBuffFileTest, OnlyRegularFilesOpen) {
  const fs::path dir = testenv::MakeDir("textbuff-open");
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& path : {dir, fifo, fs::path("/dev/null"), dir / "missing.txt"}) {
    try {
      TFileStream stream(path.string());
      ADD_FAILURE() << path;
    } catch (const EFOpenError& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
  }
  testenv::WriteFile(dir / "report.txt", "line\r\n");
  TFileStream stream((dir / "report.txt").string());
  EXPECT_EQ(stream.Size(), 6);
  EXPECT_TRUE(stream.Unchanged());
  EXPECT_THROW(stream.WriteAt("x", 1, 0), EWriteError);
}

TEST(TextBuffFileTest, AFileCutShortOrChangedWhileOpenGivesAnError) {
  const fs::path dir = testenv::MakeDir("textbuff-changed");
  const fs::path file = dir / "report.txt";
  const std::string text(kMiB, 'r');
  for (bool editable : {false, true}) {
    // Cut short: the next read from the file fails.
    testenv::WriteFile(file, text);
    std::unique_ptr<TTextStream> store = editable ? std::make_unique<TEditStream>() : std::make_unique<TTextStream>();
    store->SetStream(std::make_unique<TFileStream>(file.string()));
    EXPECT_EQ(store->ByteAt(10), 'r');
    ASSERT_EQ(::truncate(file.c_str(), 100), 0);
    try {
      store->PointerAt(900000);
      ADD_FAILURE() << "no error";
    } catch (const ESourceChanged& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    char buffer[64];
    EXPECT_THROW(store->ReadText(buffer, sizeof buffer, 950000), ESourceChanged);

    // Changed in place: the same size, another modification time.
    testenv::WriteFile(file, text);
    store->SetStream(std::make_unique<TFileStream>(file.string()));
    testenv::WriteFile(file, std::string(kMiB, 's'));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_FALSE(static_cast<TFileStream*>(store->Stream())->Unchanged());
    EXPECT_THROW(store->PointerAt(15000), ESourceChanged);
  }
}

TEST(TextBuffFileTest, TheFileIsReadInPlaceAndNeverWritten) {
  const fs::path dir = testenv::MakeDir("textbuff-inplace");
  const fs::path file = dir / "download.prn";
  const std::string text = "first\r\nsecond\r\n\fthird\r\n" + std::string(9000, 'x');
  testenv::WriteFile(file, text);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  TTableCanvas canvas;
  auto store = OpenEdit(file, &canvas);
  // A download is deleted once shown: the open file stays readable.
  fs::remove(file);
  EXPECT_EQ(DisplayLines(*store).front(), "first");
  testenv::WriteFile(file, text);
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  store = OpenEdit(file, &canvas);
  store->InsertString("typed ", 7);
  store->Delete(2000, 100);
  store->OverwriteChar('F', 0);
  store->Undo();
  store->Redo();
  EXPECT_EQ(WholeText(*store).substr(0, 19), "First\r\ntyped second");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(testenv::ReadFile(file), text);
}

TEST(TextBuffFileTest, SparseFileOfFiveGigabytes) {
  // 5 GB of NULs (a hole: no disk used) ending in a little text.
  const fs::path file = testenv::MakeDir("textbuff-sparse") / "huge.prn";
  const std::string tail = "first text\nsecond with NEEDLE in it\r\nlast line";
  const std::int64_t size = 5 * kGiB;
  const std::int64_t textStart = size - static_cast<std::int64_t>(tail.size());
  {
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), textStart), static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  TTableCanvas canvas;
  auto store = OpenEdit(file, &canvas);
  ASSERT_EQ(store->TextSize(), size);

  // The first display line: NULs up to the first 1 MiB cut.
  std::int64_t pos = 0;
  int width, length;
  EXPECT_TRUE(store->NextLine(pos, width, length));
  EXPECT_EQ(pos, static_cast<std::int64_t>(kMiB));
  EXPECT_EQ(length, static_cast<int>(kMiB));

  // The last lines, found from the end.
  pos = size;
  store->LineStart(pos);
  EXPECT_EQ(pos, size - 9);
  const std::int64_t last = pos;
  pos -= 2;  // inside the CR LF before it
  store->LineStart(pos);
  EXPECT_EQ(pos, textStart + 11);
  pos = last;
  EXPECT_FALSE(store->NextLine(pos, width, length));
  EXPECT_EQ(length, 9);
  // The first text line joins the NULs before it: its line starts at the
  // last cut.
  pos = textStart + 5;
  store->LineStart(pos);
  EXPECT_EQ(pos, size - static_cast<std::int64_t>(kMiB));

  // A search finds the text from the end backwards and from near it forwards.
  pos = size;
  ASSERT_TRUE(store->SearchText(pos, "needle", 0));
  EXPECT_EQ(pos, textStart + 23);
  pos = size - 3 * static_cast<std::int64_t>(kMiB);
  ASSERT_TRUE(store->SearchText(pos, "NEEDLE", frDown | frMatchCase | frWholeWord));
  EXPECT_EQ(pos, textStart + 23);

  // An edit at the end, undone; the file keeps its size.
  store->InsertString("!", size);
  EXPECT_EQ(store->ByteAt(size), '!');
  store->Delete(4 * kGiB - 100, kGiB);  // leaves 54 NULs before the text
  EXPECT_EQ(store->TextSize(), kGiB + 101);
  EXPECT_EQ(store->ByteAt(kGiB + 54 + 7), 'e');
  store->Undo();
  store->Undo();
  EXPECT_EQ(store->TextSize(), size);
  EXPECT_EQ(fs::file_size(file), static_cast<std::uintmax_t>(size));
}

}  // namespace
