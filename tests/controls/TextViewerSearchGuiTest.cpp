// Searching the text viewer: escapes, direction, case, whole words, matches
// across the slices a long search is cut into, Esc, and the find dialog.

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>

#include "controls/FindDialog.h"
#include "tests/controls/TextViewerTestSupport.h"
#include "tests/support/Screenshot.h"

namespace {

using namespace std::string_literals;

class TextViewerSearchGuiTest : public TextViewerFixture {
 protected:
  // Runs a search started through FindText to its end; the match's bytes
  // or -1.
  std::pair<std::int64_t, std::int64_t> Find(const QString& text, unsigned options, QWidget* dialog = nullptr) {
    QSignalSpy done(v, &TTextViewer::SearchFinished);
    if (!v->FindText(dialog, text, options)) return {-2, -2};
    EXPECT_TRUE(v->State & stSearching);
    EXPECT_TRUE(v->State & stBusy);
    if (!done.wait(10000)) return {-3, -3};
    EXPECT_EQ(v->State & (stSearching | stBusy), 0u);
    if (!done.at(0).at(0).toBool()) return {-1, -1};
    EXPECT_EQ(v->GetCaretOffset(), v->SelEndOffset());
    return {v->SelStartOffset(), v->SelEndOffset()};
  }
};

TEST_F(TextViewerSearchGuiTest, FindsByDirectionCaseWordsAndEscapes) {
  const std::string text = "Alpha alphabet ALPHA\r\nx\0y tab\there\fnext page \xE9t\xE9 alpha"s;
  Load(text);
  const auto at = [&](const std::string& s, std::size_t from = 0) {
    return static_cast<std::int64_t>(text.find(s, from));
  };
  using R = std::pair<std::int64_t, std::int64_t>;
  // Down from the start, each search on from the last match.
  EXPECT_EQ(Find("alpha", frDown), R(0, 5));
  EXPECT_EQ(Find("alpha", frDown), R(6, 11));
  EXPECT_EQ(Find("alpha", frDown), R(15, 20));
  EXPECT_EQ(Find("alpha", frDown | frMatchCase), R(at("alpha", 30), at("alpha", 30) + 5));
  EXPECT_EQ(Find("alpha", frDown), R(-1, -1));
  // Up from the selection: the selected match is not found again.
  EXPECT_EQ(Find("alpha", 0), R(15, 20));
  EXPECT_EQ(Find("alpha", frWholeWord), R(0, 5));
  EXPECT_EQ(Find("alpha", 0), R(-1, -1));
  EXPECT_EQ(v->SelStartOffset(), 0);  // the last match stays selected
  // Nor is a one-byte match at the very start.
  v->SetCaretOffset(0);
  v->ClearSelection({0, 0});
  EXPECT_EQ(Find("A", frDown | frMatchCase), R(0, 1));
  EXPECT_EQ(Find("A", frMatchCase), R(-1, -1));
  // Nor, searching down, is a one-byte match at the very end.
  const auto end = static_cast<std::int64_t>(text.size());
  v->SetCaretOffset(end - 1);
  v->ClearSelection({0, 0});
  EXPECT_EQ(Find("a", frDown | frMatchCase), R(end - 1, end));
  EXPECT_EQ(Find("a", frDown | frMatchCase), R(-1, -1));

  struct Case {
    QString text;
    std::string bytes;
  };
  for (const Case& c : {Case{"^000y", "\0y"s}, Case{"tab^there", "tab\there"}, Case{"ALPHA^Px", "ALPHA\r\nx"},
                        Case{"^lnext", "\fnext"}, Case{QString::fromUtf8("\xC3\xA9t\xC3\xA9"), "\xE9t\xE9"}}) {
    SCOPED_TRACE(c.text.toStdString());
    v->SetCaretOffset(0);
    v->ClearSelection({0, 0});
    EXPECT_EQ(Find(c.text, frDown), R(at(c.bytes), at(c.bytes) + static_cast<std::int64_t>(c.bytes.size())));
  }

  // A character outside Windows-1252 and a bad escape are refused before
  // anything runs.
  EXPECT_THROW(v->FindText(nullptr, QString::fromUtf8("\xE2\x82\xAC\xE2\x98\x83"), frDown), EUserError);
  EXPECT_THROW(v->FindText(nullptr, "^65x", frDown), EUserError);
  EXPECT_EQ(v->State & stSearching, 0u);
  // A second search while one runs only beeps.
  v->SetCaretOffset(0);
  v->ClearSelection({0, 0});
  QSignalSpy done(v, &TTextViewer::SearchFinished);
  ASSERT_TRUE(v->FindText(nullptr, "next", frDown));
  beeps.clear();
  EXPECT_FALSE(v->FindNext(nullptr));
  EXPECT_EQ(beeps, std::vector<unsigned>{kBeepSimple});
  ASSERT_TRUE(done.wait(10000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
}

TEST_F(TextViewerSearchGuiTest, LongSearchesRunInSlicesAndStopOnEsc) {
  // Matches across the store's 256 KiB blocks, found in one-block slices.
  const std::int64_t block = 256 << 10;
  std::string text(4 * block + 100, '.');
  for (std::int64_t i = 1; i <= 3; ++i) text.replace(static_cast<std::size_t>(i * block - 3), 6, "NEEDLE");
  text.replace(10, 6, "needle");
  Load(text);
  v->SearchSliceBytes = 1;
  int progress = 0;
  v->OnProgressEvent = [&](TLinesViewer*, std::int64_t, std::int64_t, bool&) { ++progress; };
  using R = std::pair<std::int64_t, std::int64_t>;
  v->SetCaretOffset(20);
  for (std::int64_t i = 1; i <= 3; ++i) EXPECT_EQ(Find("NEEDLE", frDown | frMatchCase), R(i * block - 3, i * block + 3));
  EXPECT_GT(progress, 3);
  EXPECT_EQ(Find("NEEDLE", frDown | frMatchCase), R(-1, -1));
  for (std::int64_t i = 2; i >= 1; --i) EXPECT_EQ(Find("needle", 0), R(i * block - 3, i * block + 3));
  EXPECT_EQ(Find("needle", frMatchCase), R(10, 16));

  // Esc asks, and a confirmed abort ends the search as not found.
  int asked = 0;
  v->OnAbortRequest = [&](TLinesViewer*, int& response) {
    ++asked;
    response = kAbortConfirmed;
  };
  v->SetCaretOffset(20);
  v->ClearSelection({20, 0});
  QSignalSpy done(v, &TTextViewer::SearchFinished);
  ASSERT_TRUE(v->FindText(nullptr, "absent", frDown));
  QTest::keyClick(v, Qt::Key_Escape);
  ASSERT_TRUE(done.count() > 0 || done.wait(10000));
  EXPECT_FALSE(done.at(0).at(0).toBool());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(v->State & (stSearching | stBusy), 0u);
  EXPECT_EQ(v->GetCaretOffset(), 20);
  // The synchronous search finds the same.
  EXPECT_TRUE(v->SearchText("NEEDLE", frDown | frMatchCase));
  EXPECT_EQ(v->SelStartOffset(), block - 3);
}

TEST_F(TextViewerSearchGuiTest, TheFindDialogMovesOffTheMatch) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + (i == 150 ? " the target word\r\n" : "\r\n");
  Load(text);
  window->move(100, 100);
  TFindDialog dialog(window.get());
  QString notFound;
  QObject::connect(&dialog, &TFindDialog::FindNextClicked,
                   [&] { v->FindText(&dialog, dialog.FindWhat(), dialog.Options()); });
  QObject::connect(v, &TTextViewer::SearchFinished, [&](bool found) {
    if (!found) notFound = QStringLiteral("Text not Found");
  });
  dialog.SetFindWhat(QStringLiteral("target"));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QSignalSpy done(v, &TTextViewer::SearchFinished);
  QTest::mouseClick(dialog.FindNextBtn, Qt::LeftButton);
  ASSERT_TRUE(done.wait(10000));
  ASSERT_TRUE(done.at(0).at(0).toBool());
  // Over the match, the next find on its row moves the dialog off it.
  const int row = static_cast<int>((v->CaretLine - v->TopLine) * v->LineHeight);
  dialog.move(v->mapToGlobal(QPoint(20, row - 30)));
  QApplication::processEvents();
  dialog.SetFindWhat(QStringLiteral("word"));
  QTest::mouseClick(dialog.FindNextBtn, Qt::LeftButton);
  ASSERT_TRUE(done.wait(10000));
  ASSERT_TRUE(done.at(1).at(0).toBool());
  EXPECT_EQ(v->SelStartOffset(), static_cast<std::int64_t>(text.find("word")));
  const QRect caretRow(v->mapToGlobal(QPoint(0, static_cast<int>((v->CaretLine - v->TopLine) * v->LineHeight))),
                       QSize(v->width(), v->LineHeight));
  EXPECT_FALSE(dialog.frameGeometry().intersects(caretRow));
  v->viewport()->repaint();

  // The view with the dialog over it, as the user sees them.
  QPixmap shot = window->grab();
  {
    QPainter p(&shot);
    p.drawPixmap(dialog.frameGeometry().topLeft() - window->mapToGlobal(QPoint(0, 0)), dialog.grab());
  }
  QLabel picture;
  picture.setPixmap(shot);
  picture.resize(shot.size());
  picture.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
  EXPECT_FALSE(testenv::SaveScreenshot(&picture, QStringLiteral("find-dialog")).isEmpty());

  // Not found: the owner says so; Cancel hides the dialog.
  dialog.SetFindWhat(QStringLiteral("missing"));
  QTest::mouseClick(dialog.FindNextBtn, Qt::LeftButton);
  ASSERT_TRUE(done.wait(10000));
  EXPECT_EQ(notFound, QStringLiteral("Text not Found"));
  QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
