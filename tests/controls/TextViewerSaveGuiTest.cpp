// Saving the text viewer's text and selection: the bytes as they are or the
// display lines, and every failure (no rights, a write error, Esc, a source
// changed underneath) leaving the old file as it was and nothing beside it.

#include <signal.h>
#include <sys/resource.h>

#include <QBuffer>
#include <fstream>
#include <QKeyEvent>

#include "tests/controls/TextViewerTestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

std::string Numbered(int count, const std::string& prefix = "line ") {
  std::string s;
  for (int i = 0; i < count; ++i) s += prefix + std::to_string(i) + "\r\n";
  return s;
}

// Counts the entries directly in dir, without recursing, so a temporary file left beside a target
// raises the count.
std::size_t FilesIn(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Adds ExpectKept to the shared fixture, whose viewer v, folder dir and Load helpers the tests
// below use.
class TextViewerSaveGuiTest : public TextViewerFixture {
 protected:
  // A failed save: ESaveFailed (or Error) and the target unchanged, with no
  // file left beside it.
  template <class Error = ESaveFailed, class F>
  void ExpectKept(const fs::path& target, const std::string& old, F&& save) {
    // Taken before the save, so any file the failed save leaves behind shows up as a higher count
    // afterwards.
    const std::size_t files = FilesIn(target.parent_path());
    EXPECT_THROW(save(), Error);
    EXPECT_EQ(testenv::ReadFile(target), old);
    EXPECT_EQ(FilesIn(target.parent_path()), files);
    // The busy bit has to be cleared even though the save ended by throwing.
    EXPECT_EQ(v->State & stBusy, 0u);
  }
};

TEST_F(TextViewerSaveGuiTest, PlainSavesKeepTheBytesAndLineBreakSavesTheDisplayLines) {
  // Wrapping to the screen width cuts the 80-word paragraph into several display lines, so the two
  // save modes give different output.
  v->SetWrapMode(opWrapScreenWidth);
  std::string paragraph;
  for (int i = 0; i < 80; ++i) paragraph += "word" + std::to_string(i) + " ";
  // The "s" literal keeps the NUL byte; the text also holds a 0xE9 byte, a form feed, a lone LF
  // and no final line end.
  const std::string text = "a\0b\xE9\r\n"s + paragraph + "\r\n\fpage two\nlone LF\r\nend";
  Load(text);
  LayOutAll();
  const fs::path out = dir / "out.txt";

  // No mode chosen and nobody asked: the bytes as they are.
  ASSERT_EQ(v->SaveMode, TTextViewer::smPrompt);
  v->SaveToFile(out.string());
  EXPECT_EQ(testenv::ReadFile(out), text);

  // Display lines: one CR LF per wrapped line, the form feed alone.
  int asked = 0;
  // The handler is asked once per save and chooses smLineBreaks.
  v->OnSaveModePrompt = [&](TTextViewer*, TTextViewer::TSaveMode& mode) {
    ++asked;
    mode = TTextViewer::smLineBreaks;
  };
  v->SaveToFile(out.string());
  EXPECT_EQ(asked, 1);
  std::string want;
  // Rebuilds the expected output: each display line's text, with CR LF after every line but the
  // last, except that an empty line starting at a form feed is written as the form feed alone.
  for (std::int64_t line = 0; line <= v->LastLine; ++line) {
    std::string shown;
    v->GetLineText(1 << 20, shown, 0, line);
    v->Layout.GotoLineCursor(line, false);
    if (v->Layout.Cur.Length == 0 && v->Buffer()->IsFormFeedAt(v->Layout.Cur.Start))
      want += "\f";
    else
      want += shown + (line < v->LastLine ? "\r\n" : "");
  }
  EXPECT_EQ(testenv::ReadFile(out), want);
  // The lone LF comes out as CR LF, and the form feed follows the paragraph's CR LF with no line
  // end of its own.
  EXPECT_NE(want.find("\r\n\fpage two\r\nlone LF\r\nend"), std::string::npos);
  // The source has four LFs, so more than six line ends shows that the wrapped lines added breaks.
  EXPECT_GT(std::count(want.begin(), want.end(), '\n'), std::count(text.begin(), text.end(), '\n') + 2);

  // To a device, the bytes as they are.
  QBuffer device;
  device.open(QIODevice::WriteOnly);
  v->SaveToStream(device);
  EXPECT_EQ(device.data().toStdString(), text);
}

TEST_F(TextViewerSaveGuiTest, TheSelectionSavesAsItIsCopied) {
  Load("0123456789\r\nab\0d\xE9\xE8gh\r\nxy\r\nABCDEFGHIJ"s);
  const fs::path out = dir / "sel.txt";
  // With no selection the save throws EUserError before the target is created.
  try {
    v->SaveSelToFile(out.string());
    ADD_FAILURE() << "saved without a selection";
  } catch (const EUserError& e) {
    EXPECT_STREQ(e.what(), "no text selected");
  }
  EXPECT_FALSE(fs::exists(out));
  // Bytes 3 to 16: "3456789\r\n" is 9 bytes and "ab\0d\xE9" is the other 5.
  SelectBytes(3, 17);
  v->SaveSelToFile(out.string());
  EXPECT_EQ(testenv::ReadFile(out), "3456789\r\nab\0d\xE9"s);
  v->SetSelection({1, 0}, {5, 3}, smColumn);
  v->SaveSelToFile(out.string());
  EXPECT_EQ(testenv::ReadFile(out), "1234\r\nb\0d\xE9\r\ny\r\nBCDE\r\n"s);
}

TEST_F(TextViewerSaveGuiTest, AFailedOrStoppedSaveKeepsTheOldFile) {
  const std::string text = Numbered(40000);  // well past the file cache and one write
  const fs::path source = Load(text);
  const fs::path target = dir / "target.txt";
  testenv::WriteFile(target, "the old file");

  {
    SCOPED_TRACE("a write error");
    // Ignoring SIGXFSZ makes a write past the 64 KiB size limit fail with an error instead of
    // killing the process; the limit and the handler are restored afterwards.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 << 10;
    ::setrlimit(RLIMIT_FSIZE, &small);
    ExpectKept(target, "the old file", [&] { v->SaveToFile(target.string()); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, handler);
  }
  {
    SCOPED_TRACE("Esc while the display lines are written");
    // The Esc key press is posted before the save starts and is handled while the display lines
    // are being written.
    v->SaveMode = TTextViewer::smLineBreaks;
    int asked = 0;
    v->OnAbortRequest = [&](TLinesViewer*, int& response) {
      ++asked;
      response = kAbortConfirmed;
    };
    QCoreApplication::postEvent(v, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    ExpectKept(target, "the old file", [&] { v->SaveToFile(target.string()); });
    EXPECT_EQ(asked, 1);
    // Cleared so that the later saves are not aborted.
    v->OnAbortRequest = nullptr;
  }
  {
    SCOPED_TRACE("the source changed before the bytes are saved as they are");
    v->SaveMode = TTextViewer::smParagraph;
    // Appending to the source before the save must make it fail with ESourceChanged.
    std::ofstream(source, std::ios::app) << "more";
    ExpectKept<ESourceChanged>(target, "the old file", [&] { v->SaveToFile(target.string()); });
    testenv::WriteFile(source, text);
    // Restores the source and reloads it, so the next case starts from the unchanged text.
    v->LoadFromStream(std::make_unique<TFileStream>(source.string()));
    v->SaveMode = TTextViewer::smLineBreaks;
  }
  {
    SCOPED_TRACE("the source changes during the save");
    // Appends only once, after the first progress report and while the source still has its
    // original size.
    v->OnProgressEvent = [&](TLinesViewer*, std::int64_t done, std::int64_t, bool&) {
      if (done > 0 && fs::file_size(source) == text.size()) std::ofstream(source, std::ios::app) << "more";
    };
    ExpectKept<EStreamError>(target, "the old file", [&] { v->SaveToFile(target.string()); });
    v->OnProgressEvent = nullptr;
  }
  {
    SCOPED_TRACE("the same viewer takes another text after its source changed");
    v->LoadFromStream(std::make_unique<TMemoryStream>("new text"));
    char shown[16];
    v->GetText(shown, sizeof shown);
    EXPECT_STREQ(shown, "new text");
  }
  {
    SCOPED_TRACE("a folder the user may not write in");
    // The file stays writable (0666) but the folder becomes 0555, so only a new file beside it
    // would fail to be created.
    testenv::TSharedStoreFolder folder(0755);
    const fs::path kept = folder.Dir() / "kept.txt";
    testenv::WriteFile(kept, "kept");
    ::chmod(kept.c_str(), 0666);
    ::chmod(folder.Dir().c_str(), 0555);
    v->SaveMode = TTextViewer::smParagraph;
    const testenv::TUnprivilegedRun run = testenv::RunUnprivileged([&]() -> std::string {
      try {
        v->SaveToFile(kept.string());
        return "saved into a folder without rights";
      } catch (const ESaveFailed& e) {
        // Returns "" only for a "Permission denied" message; any other message becomes the
        // reported failure.
        return std::string(e.what()).find("Permission denied") == std::string::npos ? e.what() : "";
      }
    });
    // Skipped when the environment cannot run code unprivileged.
    if (!run.Ran) GTEST_SKIP() << run.Why;
    EXPECT_EQ(run.Failures, "");
    EXPECT_EQ(testenv::ReadFile(kept), "kept");
    EXPECT_EQ(FilesIn(folder.Dir()), 1u);
  }
}

TEST_F(TextViewerSaveGuiTest, AnEditedTextSavesInPlaceOfItsOwnFile) {
  // Set before Load so that the loaded file can take the insertion at byte 1000.
  v->SetLinesBuffer(std::make_unique<TEditStream>());
  const std::string text = Numbered(2000);
  const fs::path file = Load(text);
  v->Buffer()->InsertString("EDIT", 1000);
  // A selection starting inside the file's first stretch, across the
  // inserted text and into the second.
  SelectBytes(990, 1014);
  v->SaveSelToFile((dir / "sel.txt").string());
  EXPECT_EQ(testenv::ReadFile(dir / "sel.txt"), text.substr(990, 10) + "EDIT" + text.substr(1000, 10));
  fs::remove(dir / "sel.txt");
  // The text still reads its file while the new one is written beside it.
  v->SaveToFile(file.string());
  EXPECT_EQ(testenv::ReadFile(file), text.substr(0, 1000) + "EDIT" + text.substr(1000));
  // Since sel.txt was removed above, a count of one shows that no temporary file is left.
  EXPECT_EQ(FilesIn(dir), 1u);

  // With the display lines the view's places move with their lines.
  std::string wrapped = Numbered(10) + "\f" + std::string(5000, 'x') + "\n" + Numbered(10, "tail ");
  const fs::path other = Load(wrapped, "other.txt");
  v->SetWrapMode(opWrapScreenWidth);
  LayOutAll();
  const std::int64_t tail = static_cast<std::int64_t>(wrapped.find("tail 3"));
  v->SetCaretOffset(tail);
  v->SaveMode = TTextViewer::smLineBreaks;
  v->SaveInPlace = true;
  v->SaveToFile(other.string());
  v->SaveInPlace = false;
  const std::string saved = testenv::ReadFile(other);
  // After the in-place save, the caret's line start indexes the rewritten file and still lands on
  // "tail 3".
  EXPECT_EQ(saved.substr(static_cast<std::size_t>(v->Layout.CaretLineStart), 6), "tail 3");
}

}  // namespace
