// The file editor on a real window (offscreen): opening with locks, the
// read-only question, saving in place with backups, failures that lose
// nothing, links, and files changed by another program.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <filesystem>
#include <memory>

#include "controls/FileEditor.h"
#include "foundation/Prompts.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// A file editor whose save fails at a chosen step.
class TFailingEditor : public TFileEditor {
 public:
  using TFileEditor::TFileEditor;
  std::string FailAt;
  bool ViewFailed() const { return SourceFailed(); }

 protected:
  bool SaveStep(const char* Step) override { return FailAt != Step; }
};

class FileEditorGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(640, 420);
    e = Make();
    window->show();
    QApplication::setActiveWindow(window.get());
    e->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QApplication::processEvents();
    dir = testenv::MakeDir("file-editor");
  }
  TFailingEditor* Make() {
    auto* editor = new TFailingEditor(window.get());
    editor->setGeometry(0, 0, 640, 420);
    editor->SetPrompts(&prompts);
    editor->BeepHook = [](unsigned) {};
    return editor;
  }
  fs::path Write(const std::string& name, const std::string& text) {
    testenv::WriteFile(dir / name, text);
    return dir / name;
  }
  std::string Text(TFileEditor* editor = nullptr) {
    editor = editor ? editor : e;
    std::string s(static_cast<std::size_t>(editor->GetTextSize()), '\0');
    editor->Buffer()->ReadText(s.data(), editor->GetTextSize(), 0);
    return s;
  }
  // Types at the start of the text.
  void TypeAtStart(const char* text) {
    e->SetCaretPoint({0, 0});
    e->ClearSelection({0, 0});
    QTest::keyClicks(e, text);
  }
  // Files in the folder other than the ones named.
  std::vector<std::string> Others(std::initializer_list<std::string> known) {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
    }
    return others;
  }

  std::unique_ptr<QWidget> window;
  TFailingEditor* e = nullptr;
  TScriptedPrompts prompts;
  fs::path dir;
};

TEST_F(FileEditorGuiTest, SaveInPlaceWithAndWithoutBackup) {
  for (bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "backup" : "no backup");
    const fs::path file = Write("report.txt", "old text\r\n");
    fs::remove(dir / "report.txt.BAK");
    e->BackupFiles = backup;
    e->SetFileName(file.string());
    EXPECT_EQ(e->FileName(), file.string());
    TypeAtStart("new ");
    EXPECT_TRUE(e->State & stModified);
    ASSERT_TRUE(e->TrySaveToFile(file.string()));
    EXPECT_EQ(testenv::ReadFile(file), "new old text\r\n");
    EXPECT_EQ(fs::exists(dir / "report.txt.BAK"), backup);
    if (backup) {
      EXPECT_EQ(testenv::ReadFile(dir / "report.txt.BAK"), "old text\r\n");
    }
    EXPECT_TRUE(Others({"report.txt", "report.txt.BAK"}).empty());
    EXPECT_FALSE(e->State & stModified);
    // The text now reads from the new file and goes on being edited.
    TypeAtStart("x");
    EXPECT_EQ(Text(), "xnew old text\r\n");
    e->SetModified(false);
    e->SetFileName("");
  }
}

TEST_F(FileEditorGuiTest, BinaryBytesSurviveAnEditAndASave) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\r\nlone lf\nlone cr\r";
  bytes += std::string(1 << 20, 'L');  // a megabyte line
  bytes += std::string("\0\0end", 5);
  const fs::path file = Write("data.prn", bytes);
  e->SetFileName(file.string());
  const std::int64_t middle = e->GetTextSize() / 2;
  e->SetCaretOffset(middle);
  e->ClearSelection({e->CaretColumn, e->CaretLine});
  QTest::keyClicks(e, "EDIT");
  ASSERT_TRUE(e->TrySaveToFile(file.string()));
  std::string expected = bytes;
  expected.insert(static_cast<std::size_t>(middle), "EDIT");
  EXPECT_EQ(testenv::ReadFile(file), expected);
}

TEST_F(FileEditorGuiTest, ReadOnlyFileQuestion) {
  const fs::path file = Write("locked.txt", "text");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // No: changes allowed; saved in place it is read-only again.
  prompts = TScriptedPrompts({mrNo});
  e->SetFileName(file.string());
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].Msg, file.string() + " is read only. Prevent changes to edited text?");
  EXPECT_FALSE(e->ReadOnly());
  TypeAtStart("more ");
  ASSERT_TRUE(e->TrySaveToFile(file.string()));
  EXPECT_EQ(testenv::ReadFile(file), "more text");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  // Yes and Cancel: the text is protected.
  for (int answer : {mrYes, mrCancel}) {
    prompts = TScriptedPrompts({answer});
    e->SetFileName(file.string());
    EXPECT_TRUE(e->ReadOnly());
    int refused = 0;
    e->OnWriteProtect = [&](TLinesViewer*) { ++refused; };
    TypeAtStart("x");
    EXPECT_EQ(Text(), "more text");
    EXPECT_GE(refused, 1);
    e->OnWriteProtect = nullptr;
  }
}

TEST_F(FileEditorGuiTest, LockedFilesAreNotOpenedTwice) {
  const fs::path file = Write("shared.txt", "text");
  e->FileLocking = true;
  e->SetFileName(file.string());
  TFailingEditor* other = Make();
  other->FileLocking = false;
  try {
    other->SetFileName(file.string());
    ADD_FAILURE() << "opened a file locked by another editor";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(std::string(error.what()), file.string() + " is in use by another program");
  }
  EXPECT_TRUE(other->FileName().empty());
  // Two editors without exclusive locks share the file.
  e->SetFileName("");
  e->FileLocking = false;
  e->SetFileName(file.string());
  EXPECT_NO_THROW(other->SetFileName(file.string()));
  EXPECT_EQ(Text(other), "text");
  // Saving another text over a file an editor holds exclusively is refused.
  other->SetFileName("");
  other->FileLocking = true;
  const fs::path second = Write("second.txt", "second");
  other->SetFileName(second.string());
  e->SetFileName("");
  e->SetText("intruder");
  EXPECT_FALSE(e->TrySaveToFile(second.string()));
  EXPECT_EQ(testenv::ReadFile(second), "second");
  delete other;
}

TEST_F(FileEditorGuiTest, CancelAtSaveChangesKeepsEverything) {
  const fs::path file = Write("doc.txt", "text");
  e->SetFileName(file.string());
  TypeAtStart("edit ");
  int asked = 0;
  e->OnSaveModified = [&](TLinesViewer*, TModalResult& r) {
    ++asked;
    r = mrCancel;
  };
  e->SetFileName("");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(e->FileName(), file.string());
  EXPECT_EQ(Text(), "edit text");
  EXPECT_TRUE(e->State & stModified);
  // Yes saves first; No drops the changes.
  e->OnSaveModified = [&](TLinesViewer*, TModalResult& r) { r = mrYes; };
  e->SetFileName("");
  EXPECT_EQ(testenv::ReadFile(file), "edit text");
  EXPECT_TRUE(e->FileName().empty());

  // An empty name only asks the owner for one.
  int newFile = 0;
  e->OnSaveNewFile = [&](TLinesViewer*) { ++newFile; };
  e->SetText("untitled");
  EXPECT_FALSE(e->TrySaveToFile(""));
  EXPECT_EQ(newFile, 1);
  const fs::path named = dir / "named.txt";
  ASSERT_TRUE(e->TrySaveToFile(named.string()));
  EXPECT_EQ(e->FileName(), named.string());
  EXPECT_EQ(testenv::ReadFile(named), "untitled");
  EXPECT_FALSE(e->State & stModified);
}

TEST_F(FileEditorGuiTest, SaveUnderAnotherNameInTheChosenForm) {
  e->SetWrapMode(opAbsoluteWrap);
  e->SetMaxLineLength(10);
  e->SaveMode = TTextViewer::smLineBreaks;
  const fs::path file = Write("wrapped.txt", "aaaa bbbb cccc dddd");
  e->SetFileName(file.string());
  const fs::path saved = dir / "lines.txt";
  ASSERT_TRUE(e->TrySaveToFile(saved.string()));
  const std::string written = testenv::ReadFile(saved);
  EXPECT_NE(written.find("\r\n"), std::string::npos);
  // The text is now that file's, and the first file is untouched.
  EXPECT_EQ(e->FileName(), saved.string());
  EXPECT_EQ(Text(), written);
  EXPECT_EQ(testenv::ReadFile(file), "aaaa bbbb cccc dddd");
  EXPECT_FALSE(e->State & stModified);
}

TEST_F(FileEditorGuiTest, FailedSavesLoseNothing) {
  for (const char* step : {"write", "flush", "backup", "rename"}) {
    SCOPED_TRACE(step);
    const fs::path file = Write("report.txt", "version 2");
    testenv::WriteFile(dir / "report.txt.BAK", "version 1");
    e->SetFileName(file.string());
    TypeAtStart("edit ");
    e->FailAt = step;
    prompts.asked.clear();
    EXPECT_FALSE(e->TrySaveToFile(file.string()));
    EXPECT_EQ(prompts.asked.size(), 1u);  // said so
    EXPECT_EQ(testenv::ReadFile(file), "version 2");
    EXPECT_EQ(testenv::ReadFile(dir / "report.txt.BAK"), "version 1");
    EXPECT_TRUE(Others({"report.txt", "report.txt.BAK"}).empty());
    EXPECT_EQ(e->FileName(), file.string());
    EXPECT_EQ(Text(), "edit version 2");
    EXPECT_TRUE(e->State & stModified);
    // The next attempt succeeds.
    e->FailAt.clear();
    EXPECT_TRUE(e->TrySaveToFile(file.string()));
    EXPECT_EQ(testenv::ReadFile(file), "edit version 2");
    EXPECT_EQ(testenv::ReadFile(dir / "report.txt.BAK"), "version 2");
    e->SetFileName("");
  }
}

TEST_F(FileEditorGuiTest, LinksAndOtherSpellingsSaveInPlace) {
  const fs::path target = Write("data/report.txt", "text");
  const fs::path link = dir / "link.txt";
  fs::create_symlink(target, link);
  e->SetFileName(link.string());
  TypeAtStart("a ");
  ASSERT_TRUE(e->TrySaveToFile(link.string()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testenv::ReadFile(target), "a text");
  EXPECT_EQ(testenv::ReadFile(dir / "data/report.txt.BAK"), "text");

  // Another spelling and a hard link of the same file: saved in place, the
  // text stays bound to its name.
  const fs::path hard = dir / "hard.txt";
  for (const fs::path& alias : {dir / "data/../data/report.txt", hard}) {
    SCOPED_TRACE(alias.string());
    if (alias == hard) fs::create_hard_link(target, hard);
    TypeAtStart("b");
    ASSERT_TRUE(e->TrySaveToFile(alias.string()));
    EXPECT_EQ(e->FileName(), link.string());
    EXPECT_EQ(testenv::ReadFile(target), Text());
  }
}

TEST_F(FileEditorGuiTest, FileChangedUnderneath) {
  // Changed in place: the text turns read-only and reads the file as it is
  // now around the edits (what was cut off is gone). The changed file is
  // saved over only when the user agrees; the text can always be saved
  // under another name, and is editable again there.
  struct Case {
    const char* theirs;
    int answer;  // to "Save over it?"
    const char* kept;
  } cases[] = {
      {"theirs, longer", mrNo, "mine thei"},
      {"TEXT", mrNo, "mine TEXT"},
      {"ab", mrNo, "mine ab"},
      {"", mrNo, "mine "},
      {"theirs, longer", mrYes, "mine thei"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theirs);
    const fs::path file = Write("live.txt", "text");
    e->SetFileName(file.string());
    TypeAtStart("mine ");
    testenv::WriteFile(file, c.theirs);
    prompts = TScriptedPrompts({c.answer});
    const bool saved = e->TrySaveToFile(file.string());
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_NE(prompts.asked[0].Msg.find("changed by another program since it was opened. Save over it?"),
              std::string::npos);
    EXPECT_EQ(Text(), c.kept);
    if (c.answer == mrYes) {
      EXPECT_TRUE(saved);
      EXPECT_EQ(testenv::ReadFile(file), c.kept);
      EXPECT_FALSE(e->ReadOnly());
    } else {
      EXPECT_FALSE(saved);
      EXPECT_EQ(testenv::ReadFile(file), c.theirs);
      EXPECT_TRUE(e->ReadOnly());
      const fs::path other = dir / "kept.txt";
      ASSERT_TRUE(e->TrySaveToFile(other.string()));
      EXPECT_EQ(testenv::ReadFile(other), c.kept);
      EXPECT_EQ(testenv::ReadFile(file), c.theirs);
      EXPECT_EQ(e->FileName(), other.string());
      EXPECT_FALSE(e->ReadOnly());
      TypeAtStart("+");
      EXPECT_EQ(Text(), std::string("+") + c.kept);
    }
    e->SetModified(false);
    e->SetFileName("");
  }

  // A file the owner protected stays protected after it changed, and is
  // saved under another name only.
  {
    const fs::path file = Write("live.txt", "text");
    e->SetFileName(file.string());
    e->SetReadOnly(true);
    testenv::WriteFile(file, "theirs");
    prompts = TScriptedPrompts({mrYes});
    EXPECT_FALSE(e->TrySaveToFile(file.string()));
    EXPECT_TRUE(prompts.asked.empty());
    ASSERT_TRUE(e->TrySaveToFile((dir / "kept.txt").string()));
    EXPECT_EQ(testenv::ReadFile(dir / "kept.txt"), "thei");
    EXPECT_TRUE(e->ReadOnly());
    e->SetReadOnly(false);
    e->SetFileName("");
  }

  // Not put over a dialog that a command opened as the focus came back (a
  // menu's command): said at the next entry instead.
  {
    const fs::path file = Write("live.txt", "text");
    e->SetFileName(file.string());
    testenv::WriteFile(file, "CHANGED");
    prompts.asked.clear();
    e->clearFocus();
    e->setFocus();
    QDialog command(window.get());
    command.setModal(true);
    command.show();
    QApplication::processEvents();
    EXPECT_TRUE(prompts.asked.empty());
    command.hide();
    QApplication::setActiveWindow(window.get());
    e->clearFocus();
    e->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(prompts.asked.size(), 1u);
    e->SetFileName("");
  }

  // Seen when the editor takes the focus or reads the file, and said once;
  // the view goes on showing the text.
  const fs::path file = Write("live.txt", "text");
  e->SetFileName(file.string());
  testenv::WriteFile(file, "CHANGED again");
  prompts.asked.clear();
  for (int i = 0; i < 2; ++i) {
    e->clearFocus();
    e->setFocus();
    e->viewport()->repaint();
    QApplication::processEvents();
  }
  EXPECT_TRUE(e->ReadOnly());
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_NE(prompts.asked[0].Msg.find("Save As keeps it under another name"), std::string::npos);
  EXPECT_EQ(Text(), "CHAN");
  EXPECT_FALSE(e->ViewFailed());
  e->SetFileName("");

  // Replaced by another program: asked first.
  Write("live.txt", "text");
  e->SetFileName(file.string());
  TypeAtStart("mine ");
  const fs::path other = Write("other.txt", "replacement");
  fs::rename(other, file);
  prompts = TScriptedPrompts({mrNo, mrYes});
  EXPECT_FALSE(e->TrySaveToFile(file.string()));
  EXPECT_EQ(testenv::ReadFile(file), "replacement");
  EXPECT_TRUE(e->TrySaveToFile(file.string()));
  EXPECT_EQ(testenv::ReadFile(file), "mine text");
  EXPECT_EQ(prompts.asked.size(), 2u);
}

}  // namespace
