// Edits against a fresh layout: after every edit (typing, Enter, the delete
// actions, paste, undo and redo, with and without form feeds, in every wrap
// mode) the editor's line count, page count and caret line must be what a
// text loaded afresh with the same bytes gives.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPrinter>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>

#include "controls/FileEditor.h"
#include "foundation/Prompts.h"
#include "tests/support/TestEnv.h"

namespace {

// Short pages, so that soft page breaks take part.
constexpr std::int64_t kLinesPerPage = 4;

class EditLayoutGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(900, 420);
    // A PDF printer gives the printer wrap mode a page width.
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString((testenv::MakeDir("edit-layout") / "unused.pdf").string()));
    printer->setResolution(600);
    e = Make(0);
    fresh = Make(450);
    window->show();
    QApplication::setActiveWindow(window.get());
    e->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QApplication::processEvents();
  }
  void TearDown() override {
    QGuiApplication::clipboard()->clear();
    e->SetPrinter(nullptr);
    fresh->SetPrinter(nullptr);
  }
  TFileEditor* Make(int x) {
    auto* editor = new TFileEditor(window.get());
    editor->setGeometry(x, 0, 440, 420);
    QFont f(QStringLiteral("Courier New"));
    f.setPointSize(10);
    editor->setFont(f);
    editor->BeepHook = [](unsigned) {};
    editor->SetPrompts(&prompts);
    editor->SetPrinter(printer.get());
    editor->SetMaxLineLength(7);
    // The wrap width must not change with the line count.
    editor->VertScrollBar.SetMode(sbManual);
    editor->VertScrollBar.SetVisible(true);
    return editor;
  }
  void Configure(TFileEditor* editor, TWrapModes mode) {
    editor->SetWrapMode(mode);
    editor->LinesPerPage = kLinesPerPage;
  }
  static void LayOutAll(TFileEditor* editor) {
    for (int i = 0; i < 1000000 && !editor->AppIdle(); ++i) {
    }
    ASSERT_TRUE(editor->Layout.Finished());
  }
  static std::string Text(TFileEditor* editor) {
    std::string s(static_cast<std::size_t>(editor->GetTextSize()), '\0');
    editor->Buffer()->ReadText(s.data(), editor->GetTextSize(), 0);
    return s;
  }
  // The editor's counts and caret against the same bytes laid out afresh.
  void ExpectAsFresh(const std::string& step) {
    SCOPED_TRACE(step);
    LayOutAll(e);
    const std::string text = Text(e);
    fresh->LoadStream(std::make_unique<TMemoryStream>(text));
    LayOutAll(fresh);
    EXPECT_EQ(e->LastLine, fresh->LastLine) << Escaped(text);
    EXPECT_EQ(e->PageCount, fresh->PageCount) << Escaped(text);
    // The caret's line is the fresh layout's line that starts where it
    // starts (a caret may stand on a form-feed line).
    TLineWalker w;
    fresh->Layout.ResetWalker(w);
    while (w.Start < e->Layout.CaretLineStart && fresh->Layout.StepForward(w)) {
    }
    EXPECT_EQ(w.Start, e->Layout.CaretLineStart) << Escaped(text);
    EXPECT_EQ(e->CaretLine, w.Line) << "caret line at " << w.Start << " in " << Escaped(text);
    EXPECT_EQ(e->CaretPage, w.Page) << "caret line at " << w.Start << " in " << Escaped(text);
    // Any offset is found on the same line by a walk in either.
    const std::int64_t caret = e->GetCaretOffset();
    EXPECT_EQ(e->OffsetToPos(caret), fresh->OffsetToPos(caret)) << "caret at " << caret << " in " << Escaped(text);
  }
  static std::string Escaped(const std::string& text) {
    std::string s;
    for (char c : text) s += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\f' ? "\\f" : std::string(1, c);
    return s;
  }

  std::unique_ptr<QWidget> window;
  std::unique_ptr<QPrinter> printer;
  TFileEditor* e = nullptr;
  TFileEditor* fresh = nullptr;
  TScriptedPrompts prompts;
};

TEST_F(EditLayoutGuiTest, EnterOnTheFirstLineOfAPageCountsAsAFreshLayout) {
  Configure(e, opNone);
  Configure(fresh, opNone);
  e->LoadStream(std::make_unique<TMemoryStream>(std::string("ab\r\ncd\r\n\fef\r\ngh\r\n")));
  LayOutAll(e);
  e->SetCaretOffset(10);
  e->ClearSelection({e->CaretColumn, e->CaretLine});
  QTest::keyClick(e, Qt::Key_Return);
  ExpectAsFresh("Enter between e and f");
  EXPECT_EQ(e->LastLine, 6);
  EXPECT_EQ(e->PageCount, 2);
  EXPECT_EQ(e->CaretLine, 4);
}

// A report of Pages pages of Lines lines each, a form feed before every
// page after the first, some lines wider than a screen line.
std::string Report(int Pages, int Lines) {
  std::string s;
  for (int p = 0; p < Pages; ++p) {
    if (p > 0) s += "\f";
    for (int l = 0; l < Lines; ++l)
      s += "page " + std::to_string(p + 1) + (l % 5 == 3 ? " a line long enough to wrap somewhere" : "") + "\r\n";
  }
  return s;
}

TEST_F(EditLayoutGuiTest, RandomEditsKeepTheCountsOfAFreshLayout) {
  // A fixed seed repeats a failure; HGSD_EDIT_SEED tries another.
  unsigned seed = 20240611;
  if (const char* s = std::getenv("HGSD_EDIT_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::cout << "seed " << seed << std::endl;
  RecordProperty("seed", static_cast<int>(seed));
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string pieces[] = {"a", "xyz", "\r\n", "\f", "\r\n\f", "\f\r\n", "long words wrap here ", "\t", "q\r\nr"};
  // A short text checked after every edit, laid out whole; a longer one
  // edited while its layout is still under way, checked now and then.
  const struct {
    std::string Text;
    int Steps, CheckOneIn;
  } runs[] = {
      {"ab\r\ncd\r\n\fef\r\ngh\r\n\fone two three four\r\nz", 150, 1},
      {Report(12, 30), 60, 3},
  };

  for (const auto& run : runs) {
    for (TWrapModes mode : {opNone, opWrapScreenWidth, opAbsoluteWrap, opPrinter}) {
      SCOPED_TRACE("wrap mode " + std::to_string(mode) + ", seed " + std::to_string(seed));
      Configure(e, mode);
      Configure(fresh, mode);
      e->LoadStream(std::make_unique<TMemoryStream>(run.Text));
      if (run.CheckOneIn == 1) LayOutAll(e);
      for (int step = 0; step < run.Steps && !HasFailure(); ++step) {
        const std::int64_t size = e->GetTextSize();
        const std::int64_t at = size > 0 ? static_cast<std::int64_t>(rng() % static_cast<unsigned>(size + 1)) : 0;
        e->SetCaretOffset(at);
        e->ClearSelection({e->CaretColumn, e->CaretLine});
        std::ostringstream what;
        what << "step " << step << " at " << at << ": ";
        switch (pick(9)) {
          case 0:
          case 1: {
            const std::string& p = pieces[pick(static_cast<int>(std::size(pieces)))];
            what << "type " << Escaped(p);
            for (char c : p) e->InsertChar(c);
            break;
          }
          case 2:
            what << "Enter";
            QTest::keyClick(e, Qt::Key_Return);
            break;
          case 3:
            what << "Backspace";
            QTest::keyClick(e, Qt::Key_Backspace);
            break;
          case 4:
            what << "Delete";
            QTest::keyClick(e, Qt::Key_Delete);
            break;
          case 5: {
            const std::int64_t to = std::min<std::int64_t>(size, at + pick(12));
            what << "delete the selection to " << to;
            const TLinePos from = e->OffsetToPos(at), end = e->OffsetToPos(to);
            e->Anchor = from;
            e->SetSelection(from, end, smExtend);
            QTest::keyClick(e, Qt::Key_Delete);
            break;
          }
          case 6: {
            const std::string& p = pieces[pick(static_cast<int>(std::size(pieces)))];
            what << "paste " << Escaped(p);
            QGuiApplication::clipboard()->setText(QString::fromLatin1(p.data(), static_cast<int>(p.size())));
            e->PasteFromClipboard();
            break;
          }
          case 7:
            what << "undo";
            e->Undo();
            break;
          case 8:
            what << "redo";
            e->Redo();
            break;
        }
        if (pick(run.CheckOneIn) == 0) ExpectAsFresh(what.str());
      }
      ExpectAsFresh("the end");
    }
  }
}

}  // namespace
