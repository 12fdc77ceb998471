// Speed of the file editor on one file.
//
//   editor-bench FILE
//
// Opens FILE in a file editor offscreen (locking and backups on, "Courier
// New" 10 pt), goes to the start of the middle line, types 2,000 printable
// characters as key events (each painted before the next; the layout does
// not run in idle time, so that a key's own cost is measured), pastes the first 1 MB of FILE, undoes and redoes
// the paste, and saves FILE in place (FILE changes; FILE.BAK keeps the old
// version). Prints one "name value" line per figure:
//   insert_offset   where the typing went in
//   typed           characters typed
//   key_ms          mean time of a key press on FILE
//   key_ms_small    the same on a 1 KB file
//   paste_ms, undo_ms, redo_ms
//   save_ms         the save in place
//   cp_ms           cp of the saved file, in the same run
//   save_ratio      save_ms / cp_ms
//   cp_fsync_ms     that cp and an fsync of its copy (the save flushes too)
//   save_ratio_fsync  save_ms / cp_fsync_ms
//   backup          1 when FILE.BAK holds the previous size

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/FileEditor.h"
#include "platform/CodePages.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Press(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text = QString()) {
  QKeyEvent down(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &up);
}

// Types `count` printable characters; the mean time of one, in ms.
double TypeKeys(TFileEditor& e, int count) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const char ch = static_cast<char>('a' + i % 26);
    Press(&e, Qt::Key_A + i % 26, Qt::NoModifier, QString(QChar(ch)));
    QApplication::processEvents();
  }
  return MsSince(start) / count;
}

void OpenAtMiddle(TFileEditor& e, const std::string& file) {
  e.SetFileName(file);
  QApplication::processEvents();
  e.SetCaretOffset(e.GetTextSize() / 2);
  e.ClearSelection({e.CaretColumn, e.CaretLine});
  Press(&e, Qt::Key_Home, Qt::NoModifier);
}

int RunCp(const std::string& from, const std::string& to) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("cp", "cp", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: editor-bench FILE\n");
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const std::string file = argv[1];
  constexpr int kTyped = 2000;
  QFont font(QStringLiteral("Courier New"));
  font.setPointSize(10);

  // A 1 KB file for comparison.
  char small[] = "/tmp/editor-bench-XXXXXX";
  const int fd = ::mkstemp(small);
  if (fd < 0) return 1;
  for (int i = 0; i < 48; ++i) {
    const std::string line = "small line " + std::to_string(100000 + i) + "\r\n";
    if (::write(fd, line.data(), line.size()) < 0) return 1;
  }
  ::close(fd);
  double keySmall = 0;
  {
    TFileEditor e;
    e.setFont(font);
    e.resize(1000, 700);
    e.show();
    e.setFocus();
    OpenAtMiddle(e, small);
    keySmall = TypeKeys(e, kTyped);
    e.SetModified(false);
  }
  ::unlink(small);

  TFileEditor e;
  e.setFont(font);
  e.resize(1000, 700);
  e.show();
  e.setFocus();
  try {
    OpenAtMiddle(e, file);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "editor-bench: %s\n", error.what());
    return 1;
  }
  const std::int64_t insertOffset = e.GetCaretOffset();
  const std::int64_t sizeBefore = e.GetTextSize();
  const double key = TypeKeys(e, kTyped);

  // The first 1 MB of the file, as clipboard text.
  std::string head(static_cast<std::size_t>(std::min<std::int64_t>(e.GetTextSize(), 1 << 20)), '\0');
  e.Buffer()->ReadText(head.data(), static_cast<std::int64_t>(head.size()), 0);
  QGuiApplication::clipboard()->setText(QString::fromStdString(CodePageToUtf8(head, 1252)));
  Clock::time_point t = Clock::now();
  Press(&e, Qt::Key_V, Qt::ControlModifier);
  const double paste = MsSince(t);
  t = Clock::now();
  e.Undo();
  const double undo = MsSince(t);
  t = Clock::now();
  e.Redo();
  const double redo = MsSince(t);

  t = Clock::now();
  const bool saved = e.TrySaveToFile(file);
  const double save = MsSince(t);
  const std::string copy = file + ".bench-cp";
  t = Clock::now();
  RunCp(file, copy);
  const double cp = MsSince(t);
  // The save flushes its file to disk; cp does not.
  const int copied = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  if (copied >= 0) {
    ::fsync(copied);
    ::close(copied);
  }
  const double cpSync = MsSince(t);
  ::unlink(copy.c_str());
  struct stat bak {};
  const bool backup = ::stat((file + ".BAK").c_str(), &bak) == 0 && bak.st_size == sizeBefore;

  std::printf("insert_offset %lld\n", static_cast<long long>(insertOffset));
  std::printf("typed %d\n", kTyped);
  std::printf("key_ms %.3f\n", key);
  std::printf("key_ms_small %.3f\n", keySmall);
  std::printf("paste_ms %.1f\n", paste);
  std::printf("undo_ms %.1f\n", undo);
  std::printf("redo_ms %.1f\n", redo);
  std::printf("save_ms %.1f\n", save);
  std::printf("cp_ms %.1f\n", cp);
  std::printf("save_ratio %.2f\n", cp > 0 ? save / cp : 0.0);
  std::printf("cp_fsync_ms %.1f\n", cpSync);
  std::printf("save_ratio_fsync %.2f\n", cpSync > 0 ? save / cpSync : 0.0);
  std::printf("backup %d\n", backup ? 1 : 0);
  return saved ? 0 : 1;
}
