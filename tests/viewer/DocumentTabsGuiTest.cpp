// The document tabs against the simulator: spooled files viewed as tabs,
// an image handed to the opener, local files, closing with the question,
// the save cases and their failures, writer output judged by real tools,
// printing a page range to a PDF printer, read-only documents, find, and
// the caret texts.

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "controls/FindDialog.h"
#include "controls/FileEditor.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/rlkMRU.h"
#include "platform/Paths.h"
#include "platform/TempFiles.h"
#include "tests/support/DesktopStandIns.h"
#include "tests/support/HelpCheck.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "viewer/DocumentTab.h"
#include "export/ExportNames.h"

namespace {

namespace fs = std::filesystem;
using namespace viewertest;
using Strings = std::vector<std::string>;

const std::string& kPayReg = kSamplePayReg;
const std::string& kCheques = kSampleCheques;
const std::string& kJobLog = kSampleJobLog;
const std::string& kInvImg = kSampleInvImg;

// The records of the document tabs, in page order.
std::vector<TTabDocument> Tabs(const TMain& m) {
  std::vector<TTabDocument> tabs;
  for (int page = 1; page < m.PageController->count(); ++page) {
    const TTabDocument* doc = m.TabDocumentOf(page);
    if (!doc) {
      ADD_FAILURE() << "page " << page << " has no document record";
      continue;
    }
    tabs.push_back(*doc);
  }
  return tabs;
}

Strings TabFiles(const TMain& m) {
  Strings files;
  for (const TTabDocument& doc : Tabs(m)) files.push_back(doc.File);
  return files;
}

// The main window with its tab dialogs answered by the test.
class TTabsMain : public TSelectingMain {
 public:
  using TSelectingMain::TSelectingMain;
  std::optional<std::string> ChooseFileToOpenTab(const std::string& Folder) override {
    OpenFolder = Folder;
    return OpenChoice;
  }
  bool ShowPrintDialog(int MinPage, int MaxPage, bool PageNumbers, TPrintRange& Range, int& FromPage,
                       int& ToPage, const std::string& Note) override {
    // The file picked in the dialog: the printer writes a PDF file.
    if (PrintFile) {
      Printer->setOutputFormat(QPrinter::PdfFormat);
      Printer->setOutputFileName(QString::fromStdString(*PrintFile));
    }
    OfferedPages = {MinPage, MaxPage};
    OfferedPageNumbers = PageNumbers;
    OfferedNote = Note;
    Range = PrintRange;
    FromPage = PrintFrom;
    ToPage = PrintTo;
    if (DuringPrintDialog) DuringPrintDialog();
    return PrintOk;
  }
  bool ChooseTabFont(QFont& Font, QColor& Colour) override {
    if (RealFontDialog) return TMain::ChooseTabFont(Font, Colour);
    OfferedFont = Font;
    Font = ChosenFont;
    Colour = ChosenColour;
    return true;
  }
  bool RealFontDialog = false;  // the program's own font and colour dialogs
  QFont OfferedFont, ChosenFont;
  QColor ChosenColour;
  std::optional<std::string> OpenChoice;
  std::string OpenFolder;
  std::pair<int, int> OfferedPages{0, 0};
  bool OfferedPageNumbers = false;
  std::string OfferedNote;
  TPrintRange PrintRange = prAllPages;
  int PrintFrom = 0, PrintTo = 0;
  bool PrintOk = true;
  std::optional<std::string> PrintFile;
  std::function<void()> DuringPrintDialog;  // run while the dialog is up
};

std::string Tool(const std::initializer_list<std::string>& Argv, int* Status = nullptr) {
  std::string out;
  const int status = testenv::Run(Argv, &out, true);
  if (Status) *Status = status;
  return out;
}

void PressOk(TSaveDlg& Dlg) { QMetaObject::invokeMethod(Dlg.SaveDialog, "accept"); }

// A key pressed in a tab's text as a user presses it: the main window is
// the active one (the offscreen platform leaves a closed dialog active) and
// the text has the focus.
void PressInTab(TMain& Main, TFileEditor* Ed, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  QApplication::setActiveWindow(&Main);
  Ed->setFocus();
  QTest::keyClick(Ed, Key, Modifiers);
}

// Another program adds a line to the end of a file, as ">>" in a shell does.
void AppendLine(const fs::path& File, const std::string& Line) {
  std::ofstream out(File, std::ios::binary | std::ios::app);
  out << Line;
}

class DocumentTabsGuiTest : public ViewerFixture {
 protected:
  TTabsMain& ShowMain(bool SignedOn = true) {
    auto* m = new TTabsMain(&prompts);
    m->ImageKeys = {kInvImg};
    Show(std::unique_ptr<TMain>(m));
    if (SignedOn) {
      EXPECT_EQ(SignOn("jsmith", "secret1"), 0);
    }
    m->ExportSteps.Open = [this](const std::string& File) {
      opened.push_back(File);
      openedBytes.push_back(testenv::ReadFile(File));
      return true;
    };
    return *m;
  }

  // The whole text of a tab.
  static std::string Text(TMain& m, int Page) {
    TFileEditor* ed = m.EditorOf(Page);
    std::string text;
    if (ed) ed->Buffer()->ReadTextToMemory(text, ed->GetTextSize(), 0);
    return text;
  }

  // A local file holding Text, opened in a tab; the tab's editor.
  static TFileEditor* OpenText(TMain& m, const std::string& Folder, const std::string& Text) {
    const fs::path file = testenv::MakeDir(Folder) / "t.prn";
    testenv::WriteFile(file, Text);
    m.rlkMRU1Click(nullptr, file.string());
    return m.ActiveEditor();
  }

  static void Layout(TFileEditor* Ed) {
    while (!Ed->AppIdle()) {
    }
  }

  // Answers the save form: folder, name, naming option, format, then OK.
  void AnswerSave(TMain& m, const fs::path& Folder, const std::string& Name, int NameOption, int Format = 0) {
    WhenShown(m.SaveDlg, [&m, Folder, Name, NameOption, Format, this] {
      shownName = m.SaveDlg->TypedFileName();
      if (Format) m.SaveDlg->SelectOutputFormat(Format, true);
      m.SaveDlg->SetFolder(Folder.string());
      m.SaveDlg->SetFileName(Name);
      m.SaveDlg->NameOptionBox->setCurrentIndex(NameOption);
      PressOk(*m.SaveDlg);
    });
  }
  void CancelSave(TMain& m) {
    WhenShown(m.SaveDlg, [&m, this] {
      shownName = m.SaveDlg->TypedFileName();
      m.SaveDlg->reject();
    });
  }

  // The data file of a spooled file in the simulator's store.
  fs::path HostData(const std::string& Word, const std::string& Key) {
    return sim->Store->PlanDownload(Word, Key, "00").Source;
  }

  Strings opened, openedBytes;
  std::string shownName;
};

TEST_F(DocumentTabsGuiTest, ViewedFilesBecomeTabsWithTheFormattersText) {
  TTabsMain& m = ShowMain();
  m.Selected = {kPayReg, kCheques, kJobLog};
  m.OpenListPopMnuClick();

  ASSERT_EQ(m.PageController->count(), 4);
  EXPECT_EQ(m.PageController->currentIndex(), 3);
  EXPECT_TRUE(m.Selected.empty());
  EXPECT_EQ(Tabs(m).size(), 3u);
  EXPECT_EQ(TabFiles(m).size(), 3u);
  EXPECT_EQ(m.PageController->tabText(1), "PAYREG");
  EXPECT_EQ(m.PageController->tabText(3), "QPJOBLOG");
  // The downloads live on in the tabs only.
  for (const std::string& file : TabFiles(m)) EXPECT_FALSE(fs::exists(file)) << file;

  // Each text is the formatter's output, as the export saves it.
  const fs::path out = testenv::MakeDir("prn");
  m.PageController->setCurrentIndex(0);
  m.Selected = {kPayReg, kCheques, kJobLog};
  AnswerSave(m, out, "&N", 0, ofPrn);
  m.SaveAsListPopMnuClick();
  EXPECT_EQ(Text(m, 1), testenv::ReadFile(out / "PAYREG.prn"));
  EXPECT_EQ(Text(m, 2), testenv::ReadFile(out / "CHEQUES.prn"));
  EXPECT_EQ(Text(m, 3), testenv::ReadFile(out / "QPJOBLOG.prn"));
  EXPECT_NE(Text(m, 1).find("PAYROLL REGISTER"), std::string::npos);

  // The caret text once the layout is done, and the edit commands of a tab.
  m.PageController->setCurrentIndex(1);
  TFileEditor* ed = m.ActiveEditor();
  Layout(ed);
  m.ViewerCaretMoved(ed);
  EXPECT_TRUE(std::regex_match(m.StatusText(2), std::regex("Ln:     1 Col:     1 Pg: 1/[0-9]+"))) << m.StatusText(2);
  testenv::SaveScreenshot(&m, "document-tabs");
  // F1 in a document opens the page about document tabs.
  EXPECT_EQ(HelpContextOf(ed), 5);
  EXPECT_EQ(HelpTopicProblem(5), "");
  ed->SetCaretOffset(0);
  ed->Layout.ResetLayout();
  m.ViewerCaretMoved(ed);
  EXPECT_EQ(m.StatusText(2), "Ln: ?     Col:     1 Pg ?    /?    ");
  EXPECT_TRUE(m.Save1->isVisible());
  EXPECT_TRUE(m.Search1->isEnabled());

  // Ctrl+Tab and Ctrl+Shift+Tab go round the pages.
  m.PageController->setCurrentIndex(3);
  EXPECT_TRUE(m.ViewerKeyDown(Qt::Key_Tab, Qt::ControlModifier));
  EXPECT_EQ(m.PageController->currentIndex(), 0);
  m.ViewerKeyDown(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(m.PageController->currentIndex(), 3);

  // Closing the second tab keeps the others' entries.
  const Strings files = TabFiles(m);
  m.PageController->setCurrentIndex(2);
  ASSERT_TRUE(m.CloseSpoolFile());
  EXPECT_EQ(m.PageController->count(), 3);
  EXPECT_EQ(TabFiles(m), (Strings{files[0], files[2]}));
  ASSERT_EQ(Tabs(m).size(), 2u);
  EXPECT_EQ(m.PageController->tabText(2), "QPJOBLOG");
  EXPECT_EQ(TrimText(Tabs(m)[1].Name), "QPJOBLOG");
  EXPECT_NE(Tabs(m)[1].PageCount, 0);
  // The list page has nothing to close.
  m.PageController->setCurrentIndex(0);
  EXPECT_FALSE(m.CloseSpoolFile());

  // The tab bar's menu works on the tab it was opened on: on the list's
  // tab it offers nothing to close; on a document's tab it closes that one.
  QTabBar* bar = m.PageController->tabBar();
  m.PageController->setCurrentIndex(1);
  emit bar->customContextMenuRequested(bar->tabRect(0).center());
  EXPECT_FALSE(m.ClosePageItm->isEnabled());
  m.PopupMenu2->close();
  emit bar->customContextMenuRequested(bar->tabRect(2).center());
  m.PopupMenu2->close();
  ASSERT_TRUE(m.ClosePageItm->isEnabled());
  m.ClosePageItm->trigger();
  EXPECT_EQ(m.PageController->count(), 2);
  EXPECT_EQ(m.PageController->tabText(1), "PAYREG");
  EXPECT_EQ(TabFiles(m), Strings{files[0]});
}

TEST_F(DocumentTabsGuiTest, ImageFileGoesToTheOpenerAsTif) {
  TTabsMain& m = ShowMain();
  m.Selected = {kInvImg};
  m.OpenListPopMnuClick();
  EXPECT_EQ(m.PageController->count(), 1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(FileExtension(opened[0]), ".tif");
  EXPECT_EQ(openedBytes[0], testenv::ReadFile(HostData("SplfADown ", kInvImg)));
}

TEST_F(DocumentTabsGuiTest, LocalFilesOpenWithoutHarm) {
  TTabsMain& m = ShowMain(false);
  const fs::path tmp = std::getenv("TMPDIR") ? fs::path(std::getenv("TMPDIR")) : fs::temp_directory_path();
  // A report in the temporary folder is the user's: it stays.
  const fs::path notes = tmp / "notes.PRN";
  testenv::WriteFile(notes, "NOTES\r\n");
  m.OpenChoice = notes.string();
  m.FileOpenBtnClick();
  EXPECT_EQ(m.OpenFolder, PersonalFolder() + "Vellicor/Reports");
  TRegistry reg;
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", ""), tmp.string() + "/");
  ASSERT_EQ(m.PageController->count(), 2);
  EXPECT_EQ(m.PageController->tabText(1), "notes.PRN");
  EXPECT_TRUE(fs::exists(notes));
  EXPECT_EQ(m.rlkMRU1->Items().front(), notes.string());
  ASSERT_EQ(Tabs(m).size(), 1u);
  EXPECT_EQ(Tabs(m)[0].Width, 0);

  // Anything else goes to the desktop's program, with no tab.
  const fs::path image = tmp / "image.tif";
  testenv::WriteFile(image, "II*\0");
  m.OpenChoice = image.string();
  m.FileOpenBtnClick();
  EXPECT_EQ(m.PageController->count(), 2);
  EXPECT_EQ(opened, Strings{image.string()});

  // A missing recent file: the message and the status, no tab.
  const std::string gone = (tmp / "gone.prn").string();
  m.rlkMRU1Click(nullptr, gone);
  EXPECT_TRUE(Asked("Error.  " + gone + "does not exist."));
  EXPECT_EQ(m.StatusText(0), "One or more files not opened.");
  EXPECT_EQ(m.PageController->count(), 2);
  EXPECT_EQ(m.rlkMRU1->Items().front(), notes.string());

  // Odd contents open and save byte for byte.
  const fs::path dir = testenv::MakeDir("odd");
  struct Case {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"nul.prn", std::string("A\0B\0\r\nC", 7)},
      {"noend.prn", "no line end at all"},
      {"empty.prn", ""},
      {"huge.prn", std::string(3 << 20, 'x') + "\r\nend"},
  };
  PutInteger(cfgkey::Download, "FileNameOption", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    testenv::WriteFile(dir / c.Name, c.Bytes);
    m.rlkMRU1Click(nullptr, (dir / c.Name).string());
    ASSERT_EQ(TabFiles(m).back(), (dir / c.Name).string());
    EXPECT_EQ(Text(m, m.PageController->currentIndex()), c.Bytes);
    const fs::path copy = dir / (std::string("copy-") + c.Name);
    AnswerSave(m, dir, copy.filename().string(), 0, ofPrn);
    ASSERT_TRUE(m.SaveAsFile(ofPrn, true));
    EXPECT_EQ(testenv::ReadFile(copy), c.Bytes);
  }
}

TEST_F(DocumentTabsGuiTest, ClosingAChangedTabAsksFirst) {
  TTabsMain& m = ShowMain(false);
  const fs::path out = testenv::MakeDir("close");
  m.NewFileBtnClick();
  ASSERT_EQ(m.PageController->count(), 2);
  EXPECT_EQ(m.PageController->tabText(1), "New print area");
  TFileEditor* ed = m.ActiveEditor();
  ed->TypeText("typed text");
  ASSERT_TRUE(ed->State & stModified);

  // Cancel keeps the tab and what was typed.
  prompts = TScriptedPrompts({mrCancel}, mrIgnore);
  EXPECT_FALSE(m.CloseSpoolFile());
  EXPECT_TRUE(Asked("Save changes to New print area?"));
  EXPECT_EQ(Text(m, 1), "typed text");
  // Close All and the window stop at the same answer.
  m.NewFileBtnClick();
  m.PageController->setCurrentIndex(2);
  m.ActiveEditor()->TypeText("second");
  prompts = TScriptedPrompts({mrNo, mrCancel}, mrIgnore);
  // The File menu offers Close All while documents are open.
  ASSERT_TRUE(m.CloseAll1->isVisible());
  ASSERT_TRUE(m.CloseAll1->isEnabled());
  m.CloseAll1->trigger();
  EXPECT_EQ(m.PageController->count(), 2);
  EXPECT_EQ(Text(m, 1), "second");
  prompts = TScriptedPrompts({mrCancel}, mrIgnore);
  EXPECT_FALSE(m.FormCloseQuery());
  EXPECT_EQ(m.PageController->count(), 2);

  // Yes asks for a name and saves there; a cancelled form keeps the tab.
  CancelSave(m);
  prompts = TScriptedPrompts({mrYes}, mrIgnore);
  EXPECT_FALSE(m.CloseSpoolFile());
  EXPECT_EQ(shownName, "New print area.prn");
  AnswerSave(m, out, "kept.prn", 0);
  prompts = TScriptedPrompts({mrYes}, mrIgnore);
  EXPECT_TRUE(m.CloseSpoolFile());
  EXPECT_EQ(m.PageController->count(), 1);
  EXPECT_EQ(testenv::ReadFile(out / "kept.prn"), "second");
  EXPECT_TRUE(TabFiles(m).empty());
}

TEST_F(DocumentTabsGuiTest, SaveCasesAndTheirFailures) {
  TTabsMain& m = ShowMain();
  const fs::path dir = testenv::MakeDir("save");
  const fs::path x = dir / "x.prn";
  testenv::WriteFile(x, "LINE ONE\r\n");

  // Option 0: Save writes straight back to the file it came from.
  PutInteger(cfgkey::Download, "FileNameOption", 0);
  m.rlkMRU1Click(nullptr, x.string());
  TFileEditor* ed = m.ActiveEditor();
  ed->SetCaretOffset(0);
  ed->TypeText("NEW ");
  m.SaveFileBtnClick();
  EXPECT_EQ(testenv::ReadFile(x), "NEW LINE ONE\r\n");
  EXPECT_FALSE(ed->State & stModified);
  EXPECT_EQ(m.StatusText(0), "Spool file successfully saved as: " + x.string());

  // Option 1: a new numbered file, which the tab then names.
  PutInteger(cfgkey::Download, "FileNameOption", 1);
  ed->SetCaretOffset(0);
  ed->TypeText("1");
  m.SaveFileBtnClick();
  const fs::path x1 = dir / "x(1).prn";
  EXPECT_EQ(testenv::ReadFile(x1), "1NEW LINE ONE\r\n");
  EXPECT_EQ(testenv::ReadFile(x), "NEW LINE ONE\r\n");
  EXPECT_EQ(TabFiles(m).back(), x1.string());
  EXPECT_EQ(m.PageController->tabText(1), "x(1).prn");
  EXPECT_EQ(m.StatusText(0), "Spool file successfully saved as: " + x1.string());

  // Option 2 onto the tab's own file: never doubled, a new name instead;
  // onto another report file: appended.
  PutInteger(cfgkey::Download, "FileNameOption", 2);
  ed->SetCaretOffset(0);
  ed->TypeText("2");
  m.SaveFileBtnClick();
  EXPECT_EQ(testenv::ReadFile(x1), "1NEW LINE ONE\r\n");
  EXPECT_EQ(testenv::ReadFile(dir / "x(1)(1).prn"), "21NEW LINE ONE\r\n");
  AnswerSave(m, dir, "x.prn", 2, ofPrn);
  ASSERT_TRUE(m.SaveAsFile(ofPrn, true));
  EXPECT_EQ(testenv::ReadFile(x), "NEW LINE ONE\r\n21NEW LINE ONE\r\n");

  // A save that cannot be written: said so, also in the status bar, and
  // the tab stays changed.
  PutInteger(cfgkey::Download, "FileNameOption", 0);
  ed->TypeText("3");
  prompts.asked.clear();
  m.SetStatusText(0, "");
  AnswerSave(m, dir, (dir / "no-such-folder" / "y.prn").string(), 0, ofPrn);
  EXPECT_FALSE(m.SaveAsFile(ofPrn, true));
  EXPECT_TRUE(Asked("Could not save"));
  EXPECT_TRUE(ed->State & stModified);
  EXPECT_EQ(m.StatusText(0), "Could not save " + (dir / "no-such-folder" / "y.prn").string() + ": the folder " +
                                 (dir / "no-such-folder").string() + "/ does not exist");

  // A downloaded tab always shows the form, with the spooled file's name.
  m.PageController->setCurrentIndex(0);
  m.Selected = {kPayReg};
  m.OpenListPopMnuClick();
  AnswerSave(m, dir, "payreg.prn", 0, ofPrn);
  m.SaveFileBtnClick();
  EXPECT_EQ(shownName, "PAYREG.prn");
  EXPECT_NE(testenv::ReadFile(dir / "payreg.prn").find("PAYROLL REGISTER"), std::string::npos);

  // A file that fails to load is untitled: Save asks for a name and never
  // writes the empty text over it.
  const fs::path bad = dir / "bad.prn";
  fs::create_directory(bad);
  prompts.asked.clear();
  m.rlkMRU1Click(nullptr, bad.string());
  EXPECT_EQ(m.PageController->tabText(m.PageController->currentIndex()), "bad.prn");
  CancelSave(m);
  shownName.clear();
  m.SaveFileBtnClick();
  EXPECT_EQ(shownName, "bad.prn");
  EXPECT_TRUE(fs::is_directory(bad));
}

// Another program's change of the file a tab holds is never lost to a
// save: Ctrl+S asks before it writes over it, and No writes nothing. The
// file may have been changed in place or replaced by another file.
TEST_F(DocumentTabsGuiTest, SaveAsksBeforeWritingOverAnotherProgramsChange) {
  TTabsMain& m = ShowMain();
  PutInteger(cfgkey::Download, "FileNameOption", 0);
  const fs::path dir = testenv::MakeDir("outside-change");
  const fs::path chq = dir / "CHQ-tab.prn";
  // CHEQUES viewed, then saved as a report file with Save As (F12).
  m.Selected = {kCheques};
  m.OpenListPopMnuClick();
  TFileEditor* ed = m.ActiveEditor();
  ASSERT_TRUE(ed);
  AnswerSave(m, dir, chq.filename().string(), 0, ofPrn);
  PressInTab(m, ed, Qt::Key_F12);
  ASSERT_EQ(TabFiles(m).back(), chq.string());
  ASSERT_EQ(testenv::ReadFile(chq), Text(m, 1));

  const struct {
    const char* What;
    std::function<void()> Change;
  } cases[] = {
      {" was changed by another program",
       [&] { AppendLine(chq, "A LINE OF ANOTHER PROGRAM\r\n"); }},
      {" has been replaced by another program",
       [&] {
         testenv::WriteFile(dir / "other.prn", "ANOTHER PROGRAM'S FILE\r\n");
         fs::rename(dir / "other.prn", chq);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    c.Change();
    const std::string theirs = testenv::ReadFile(chq);
    ed->SetCaretOffset(0);
    QTest::keyClicks(ed, "X");
    const std::string ours = Text(m, 1);

    // No: nothing is written, and the tab stays changed.
    prompts = TScriptedPrompts({mrNo}, mrIgnore);
    PressInTab(m, ed, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(Asked(chq.string() + c.What + " after it was last opened or saved here. Save over it?"));
    EXPECT_EQ(testenv::ReadFile(chq), theirs);
    EXPECT_TRUE(ed->State & stModified);
    EXPECT_EQ(m.StatusText(0), "Not saved: " + chq.string() + c.What + ".");

    // Yes: the tab's text replaces it.
    prompts = TScriptedPrompts({mrYes}, mrIgnore);
    PressInTab(m, ed, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(testenv::ReadFile(chq), ours);
    EXPECT_FALSE(ed->State & stModified);
    EXPECT_EQ(m.StatusText(0), "Spool file successfully saved as: " + chq.string());

    // A file as the tab left it is saved without a question.
    QTest::keyClicks(ed, "Y");
    prompts = TScriptedPrompts({}, mrIgnore);
    PressInTab(m, ed, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
    EXPECT_EQ(testenv::ReadFile(chq), Text(m, 1));
  }

  // A file opened from disk is asked about in the same way.
  const fs::path notes = dir / "notes.txt";
  testenv::WriteFile(notes, "NOTES\r\n");
  m.OpenChoice = notes.string();
  m.Open1->trigger();
  ed = m.ActiveEditor();
  ed->setFocus();
  QTest::keyClicks(ed, "X");
  testenv::WriteFile(notes, "NOTES OF ANOTHER PROGRAM\r\n");
  prompts = TScriptedPrompts({}, mrNo);
  PressInTab(m, ed, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(Asked(notes.string() + " was changed by another program after it was last opened or saved here."));
  EXPECT_EQ(testenv::ReadFile(notes), "NOTES OF ANOTHER PROGRAM\r\n");
}

// A file opened with File > Open and changed by another program while it is
// open: Save As under another name works, from the key and from the popup,
// with the text the tab shows; the tab then holds the new file and can be
// edited and saved again, whatever becomes of the old one.
TEST_F(DocumentTabsGuiTest, SaveAsWorksAfterAnotherProgramChangedTheOpenedFile) {
  TTabsMain& m = ShowMain(false);
  PutInteger(cfgkey::Download, "FileNameOption", 0);
  const fs::path dir = testenv::MakeDir("saveas-outside");
  const struct {
    const char* Name;
    bool Popup;
  } cases[] = {{"notes", false}, {"memo", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = dir / (std::string(c.Name) + ".txt");
    const fs::path copy = dir / (std::string(c.Name) + "-copy.txt");
    testenv::WriteFile(file, "first line\r\nsecond line\r\n");
    m.OpenChoice = file.string();
    m.Open1->trigger();
    TFileEditor* ed = m.ActiveEditor();
    ASSERT_TRUE(ed);
    const int page = m.PageController->currentIndex();
    ed->SetCaretOffset(10);
    QTest::keyClicks(ed, " XX");
    AppendLine(file, "a line of another program\r\n");

    prompts = TScriptedPrompts({}, mrOk);
    AnswerSave(m, dir, copy.filename().string(), 0, ofTxt);
    if (c.Popup) m.SaveAsEditPopMnu->trigger();
    else PressInTab(m, ed, Qt::Key_F12);
    EXPECT_FALSE(Asked("Could not save")) << prompts.asked.front().Msg;
    EXPECT_EQ(testenv::ReadFile(copy), "first line XX\r\nsecond line\r\n");
    EXPECT_EQ(m.PageController->tabText(page).toStdString(), copy.filename().string());
    EXPECT_EQ(m.TabDocumentOf(page)->File, copy.string());

    // The text belongs to the new file: another change of the old one
    // leaves it alone, and it is edited and saved there.
    testenv::WriteFile(file, "replaced by another program\r\n");
    ed->setFocus();
    ed->SetCaretOffset(0);
    QTest::keyClicks(ed, "> ");
    EXPECT_EQ(Text(m, page), "> first line XX\r\nsecond line\r\n");
    prompts = TScriptedPrompts({}, mrIgnore);
    PressInTab(m, ed, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(prompts.asked.empty()) << prompts.asked.front().Msg;
    EXPECT_EQ(testenv::ReadFile(copy), "> first line XX\r\nsecond line\r\n");
    EXPECT_EQ(testenv::ReadFile(file), "replaced by another program\r\n");
  }
}

TEST_F(DocumentTabsGuiTest, TabSavedAsWriterFormatsJudgedByRealTools) {
  TTabsMain& m = ShowMain();
  m.Selected = {kPayReg};
  m.OpenListPopMnuClick();
  ASSERT_EQ(m.PageController->count(), 2);
  const fs::path dir = testenv::MakeDir("formats");
  struct Case {
    int Format;
    const char* Name;
  } cases[] = {{ofPdf, "p.pdf"}, {ofRtf, "p.rtf"}, {ofHtml, "p.html"}, {ofTxt, "p.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AnswerSave(m, dir, c.Name, 0, c.Format);
    ASSERT_TRUE(m.SaveAsFile(c.Format, true));
    const std::string file = (dir / c.Name).string();
    int status = -1;
    if (c.Format == ofPdf) {
      Tool({"qpdf", "--check", file}, &status);
      EXPECT_EQ(status, 0);
      EXPECT_NE(Tool({"pdftotext", file, "-"}).find("PAYROLL REGISTER"), std::string::npos);
    } else if (c.Format == ofRtf) {
      EXPECT_NE(Tool({"unrtf", "--text", file}, &status).find("PAYROLL REGISTER"), std::string::npos);
      EXPECT_EQ(status, 0);
      EXPECT_NE(testenv::ReadFile(file).find("{\\title Bramwick Document " + file + "}"), std::string::npos);
    } else if (c.Format == ofHtml) {
      const std::string errors = Tool({"xmllint", "--html", "--noout", file}, &status);
      EXPECT_EQ(status, 0) << errors;
      EXPECT_NE(testenv::ReadFile(file).find("PAYROLL REGISTER"), std::string::npos);
    } else {
      EXPECT_NE(testenv::ReadFile(file).find("PAYROLL REGISTER"), std::string::npos);
    }
    EXPECT_EQ(m.PageController->tabText(1).toStdString(), c.Name);
  }
  // A stored append never goes onto a writer's document: a new name
  // instead.
  AnswerSave(m, dir, "p.pdf", 0, ofPdf);
  ASSERT_TRUE(m.SaveAsFile(ofPdf, true));
  const std::string pdf = testenv::ReadFile(dir / "p.pdf");
  PutInteger(cfgkey::Download, "FileNameOption", 2);
  m.SaveFileBtnClick();
  EXPECT_EQ(testenv::ReadFile(dir / "p.pdf"), pdf);
  EXPECT_TRUE(fs::exists(dir / "p(1).pdf"));
}

TEST_F(DocumentTabsGuiTest, PageRangePrintsToAPdfPrinter) {
  if (!testenv::HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  TTabsMain& m = ShowMain(false);
  const fs::path dir = testenv::MakeDir("print");
  std::string text;
  for (int page = 1; page <= 4; ++page) text += (page > 1 ? "\f" : "") + ("PAGE NUMBER " + std::to_string(page)) + "\r\n";
  testenv::WriteFile(dir / "pages.prn", text);
  m.rlkMRU1Click(nullptr, (dir / "pages.prn").string());
  const fs::path pdf = dir / "out.pdf";
  m.PrintFile = pdf.string();
  m.PrintRange = prPageNums;
  m.PrintFrom = 2;
  m.PrintTo = 3;
  m.PrintOpenSpoolFile();
  EXPECT_EQ(m.OfferedPages, (std::pair{1, 4}));
  EXPECT_TRUE(m.OfferedPageNumbers);
  const std::string info = Tool({"pdfinfo", pdf.string()});
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+2\\n"))) << info;
  const std::string printed = Tool({"pdftotext", pdf.string(), "-"});
  EXPECT_NE(printed.find("PAGE NUMBER 2"), std::string::npos);
  EXPECT_NE(printed.find("PAGE NUMBER 3"), std::string::npos);
  EXPECT_EQ(printed.find("PAGE NUMBER 1"), std::string::npos);
  EXPECT_EQ(printed.find("PAGE NUMBER 4"), std::string::npos);
}

TEST_F(DocumentTabsGuiTest, LinesWiderThanThePageAreSaidBeforePrinting) {
  if (!testenv::HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTabsMain& m = ShowMain(false);
  const fs::path dir = testenv::MakeDir("wide");
  // In 8 points 80 columns fit across portrait paper, 132 only across
  // landscape paper. The warning is in the print dialog and on the status
  // bar, stays with the file printed to, and is taken back when the paper
  // is turned in the dialog; what is printed is as before (cut off).
  PutInteger(cfgkey::SplDisplay, "FontSize", 8);
  const std::string wider = "Lines are wider than the page: choose Landscape or a smaller font in Page Setup";
  struct Case {
    int Columns;
    bool Landscape;  // chosen in the print dialog
    bool Cut;
  } cases[] = {{80, false, false}, {132, false, true}, {132, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + (c.Landscape ? " columns, landscape" : " columns, portrait"));
    m.Printer->setPageOrientation(QPageLayout::Portrait);
    const std::string name = "r" + std::to_string(c.Columns) + (c.Landscape ? "l" : "p");
    testenv::WriteFile(dir / (name + ".prn"),
                       std::string(static_cast<std::size_t>(c.Columns) - 6, 'x') + "PAGE 1\r\nline\r\n");
    m.rlkMRU1Click(nullptr, (dir / (name + ".prn")).string());
    m.SetStatusText(0, "");
    const fs::path pdf = dir / (name + ".pdf");
    m.PrintFile = pdf.string();
    std::string atDialog;
    m.DuringPrintDialog = [&] {
      atDialog = m.StatusText(0);
      if (c.Landscape) m.Printer->setPageOrientation(QPageLayout::Landscape);
    };
    m.PrintOpenSpoolFile();
    m.DuringPrintDialog = nullptr;
    EXPECT_EQ(atDialog, c.Columns > 80 ? wider : "");
    EXPECT_EQ(m.OfferedNote, atDialog);
    EXPECT_EQ(m.StatusText(0), (c.Cut ? wider + ". " : std::string()) + "Printed to: " + pdf.string());
    EXPECT_EQ(Tool({"pdftotext", pdf.string(), "-"}).find("PAGE 1") == std::string::npos, c.Cut);
  }
}

// A window on a computer with or without a system printer; its print
// dialog is the real one.
class TPrinterMain : public TSelectingMain {
 public:
  TPrinterMain(TPrompts* Prompts, bool Installed) : TSelectingMain(Prompts), installed_(Installed) {}
  bool SystemPrinterInstalled() const override { return installed_; }

 private:
  bool installed_;
};

// Printing follows the document and the selection whether or not a printer
// is installed; the printer setup only with a printer.
TEST_F(DocumentTabsGuiTest, PrintingIsOfferedWithoutAPrinterAndPrinterSetupOnlyWithOne) {
  for (bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "printer" : "no printer");
    auto* m = new TPrinterMain(&prompts, installed);
    Show(std::unique_ptr<TMain>(m));
    EXPECT_EQ(m->PrinterSetup1->isEnabled(), installed);
    const fs::path dir = testenv::MakeDir("printoffer");
    testenv::WriteFile(dir / "r.prn", "REPORT\r\n");
    m->rlkMRU1Click(nullptr, (dir / "r.prn").string());
    ASSERT_EQ(m->PageController->count(), 2);
    EXPECT_TRUE(m->Print1->isEnabled());
    EXPECT_TRUE(m->PrintBtn->isEnabled());
    EXPECT_EQ(m->PrinterSetup1->isEnabled(), installed);
    m->PageController->setCurrentIndex(0);
    EXPECT_EQ(m->PrinterSetup1->isEnabled(), installed);
    main->close();
    main.reset();
  }
}

// Without a printer the print dialog writes a PDF file: a tab prints into
// one named after its report, the list's print one file per spooled file.
TEST_F(DocumentTabsGuiTest, WithoutAPrinterThePrintDialogWritesPdfFiles) {
  if (!testenv::HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  auto* m = new TPrinterMain(&prompts, false);
  Show(std::unique_ptr<TMain>(m));
  ASSERT_EQ(SignOn("jsmith", "secret1"), 0);
  const fs::path dir = testenv::MakeDir("noprinter");
  PutString(cfgkey::Download, "ReportDir", dir.string());
  m->Selected = {kPayReg};
  m->OpenListPopMnuClick();
  ASSERT_EQ(m->PageController->count(), 2);
  ASSERT_TRUE(m->Print1->isEnabled());

  // Answers the next print dialog: what it offers, then Print.
  struct TOffer {
    QString Printer, File, Note;
    bool Shown = false;
  };
  auto answer = [m](TOffer& Offer, const QString& Shot) {
    testenv::WhenNamedShown(m, "PrintDialog", [&Offer, Shot](QWidget* dialog) {
      Offer.Shown = true;
      if (auto* printers = dialog->findChild<QComboBox*>("printers")) Offer.Printer = printers->currentText();
      if (auto* file = dialog->findChild<QLineEdit*>("filename")) Offer.File = file->text();
      if (auto* note = dialog->findChild<QLabel*>("PrintNote")) Offer.Note = note->text();
      testenv::SaveScreenshot(dialog, Shot);
      static_cast<QDialog*>(dialog)->accept();
    });
  };

  TOffer tab;
  answer(tab, "PrintDialogWithoutPrinter");
  m->Print1->trigger();
  ASSERT_TRUE(tab.Shown);
  EXPECT_EQ(tab.Printer, "Print to File (PDF)");
  EXPECT_EQ(tab.File.toStdString(), (dir / "PAYREG.pdf").string());
  // 132 columns on portrait paper in 10 points: the lines are cut, and said.
  const std::string wider = "Lines are wider than the page: choose Landscape or a smaller font in Page Setup";
  EXPECT_EQ(tab.Note.toStdString(), wider);
  EXPECT_NE(Tool({"pdftotext", (dir / "PAYREG.pdf").string(), "-"}).find("PAYROLL REGISTER"), std::string::npos);
  EXPECT_EQ(m->StatusText(0), wider + ". Printed to: " + (dir / "PAYREG.pdf").string());
  fs::remove(dir / "PAYREG.pdf");

  // Two spooled files of the list: the second beside the first, not over it.
  m->PageController->setCurrentIndex(0);
  m->Selected = {kPayReg, kCheques};
  TOffer list;
  answer(list, "PrintDialogListWithoutPrinter");
  m->PrintListPopMnuClick();
  ASSERT_TRUE(list.Shown);
  EXPECT_EQ(list.Printer, "Print to File (PDF)");
  EXPECT_EQ(list.File.toStdString(), (dir / "PAYREG.pdf").string());
  EXPECT_TRUE(list.Note.isEmpty());  // not known before the download
  EXPECT_NE(Tool({"pdftotext", (dir / "PAYREG.pdf").string(), "-"}).find("PAYROLL REGISTER"), std::string::npos);
  EXPECT_NE(Tool({"pdftotext", (dir / "PAYREG(1).pdf").string(), "-"}).find("CHEQUE NO"), std::string::npos);
  EXPECT_EQ(m->StatusText(0),
            wider + ". Printed to: " + (dir / "PAYREG.pdf").string() + ", " + (dir / "PAYREG(1).pdf").string());
}

TEST_F(DocumentTabsGuiTest, ReadOnlyDocumentsRefuseKeysAndMenus) {
  TTabsMain& m = ShowMain(false);
  m.Rights.ReadOnlyDocuments = true;
  const fs::path dir = testenv::MakeDir("ro");
  testenv::WriteFile(dir / "secret.prn", "SECRET TEXT\r\n");
  m.rlkMRU1Click(nullptr, (dir / "secret.prn").string());
  TFileEditor* ed = m.ActiveEditor();
  ASSERT_NE(ed, nullptr);
  // The toolbar offers none of the edit commands, as the menus do not.
  for (QAction* a : {m.CutBtn, m.CopyBtn, m.PasteBtn, m.UndoBtn, m.RedoBtn, m.Cut1, m.Paste1})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  m.activateWindow();
  ed->setFocus();
  QApplication::clipboard()->setText("before");
  ed->SelectAll();
  QTest::keyClick(ed, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(ed, Qt::Key_Insert, Qt::ControlModifier);
  m.Copy1Click();
  m.Cut1Click();
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  QTest::keyClick(ed, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClicks(ed, "typed");
  QTest::keyClick(ed, Qt::Key_V, Qt::ControlModifier);
  m.Paste1Click();
  EXPECT_EQ(Text(m, 1), "SECRET TEXT\r\n");
  m.ViewerStateChange(ed);
  for (QAction* a : {m.Copy1, m.Cut1, m.Paste1, m.SelectAll1, m.Copy2, m.CopyBtn})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_TRUE(m.Search1->isEnabled());
}

TEST_F(DocumentTabsGuiTest, FindSelectsTheMatchOrSaysTextNotFound) {
  TTabsMain& m = ShowMain(false);
  const fs::path dir = testenv::MakeDir("find");
  testenv::WriteFile(dir / "f.prn", "alpha beta\r\ngamma delta\r\n");
  m.rlkMRU1Click(nullptr, (dir / "f.prn").string());
  TFileEditor* ed = m.ActiveEditor();
  m.Search1Click();
  EXPECT_TRUE(m.FindDialog1->isVisible());
  EXPECT_EQ(m.FindDialog1->FindWhat(), "alpha");
  m.FindDialog1->SetFindWhat("delta");
  m.FindDialog1Find();
  QTRY_VERIFY(!(ed->State & stSearching));
  std::string selected;
  ed->GetSelText(selected);
  EXPECT_EQ(selected, "delta");
  EXPECT_FALSE(Asked("Text not Found"));
  m.FindDialog1->SetFindWhat("omega");
  m.FindDialog1Find();
  QTRY_VERIFY(Asked("Text not Found"));
  m.FindDialog1->hide();
}

// Find "zzzz" as a user does: the word typed into the Find dialog, Enter.
// "Text not Found" comes as a real message box over the main window, which
// the user closes with Enter; then the user types on.
TEST_F(DocumentTabsGuiTest, AfterTextNotFoundTheKeysGoToTheFindDialog) {
  TTabsMain& m = ShowMain(false);
  TFileEditor* ed = OpenText(m, "notfound", "alpha beta\r\ngamma delta\r\n");
  ASSERT_TRUE(ed);
  int boxes = 0;
  prompts.onAsk = [&](const TScriptedPrompts::Question& Q) {
    QMessageBox box(QMessageBox::Critical, "Error", QString::fromStdString(Q.Msg), QMessageBox::Ok, &m);
    WhenShown(&box, [&box] {
      EXPECT_TRUE(QTest::qWaitFor([&box] { return QApplication::activeWindow() == &box; }, 10000));
      QTest::keyClick(&box, Qt::Key_Return);
    });
    box.exec();
    ++boxes;
  };
  auto findActive = [&m] {
    return QTest::qWaitFor([&m] { return QApplication::activeWindow() == m.FindDialog1; }, 10000);
  };
  QTest::keyClick(ed, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(findActive());
  QTest::keyClicks(QApplication::focusWidget(), "zzzz");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes == 1; }, 20000));
  EXPECT_TRUE(Asked("Text not Found"));

  // The Find dialog has the keys again: a new word replaces the old one,
  // and the report is as it was.
  ASSERT_TRUE(findActive()) << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString()
                                                              : std::string("no active window"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "delta");
  EXPECT_EQ(m.FindDialog1->FindWhat(), "delta");
  EXPECT_EQ(Text(m, 1), "alpha beta\r\ngamma delta\r\n");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([ed] { return (ed->State & stSelection) != 0; }, 20000));
  std::string selected;
  ed->GetSelText(selected);
  EXPECT_EQ(selected, "delta");
  m.FindDialog1->hide();
}

// Ctrl+Z undoes and Ctrl+Shift+Z, the key the Edit menu shows for Redo,
// redoes.
TEST_F(DocumentTabsGuiTest, CtrlShiftZRedoes) {
  TTabsMain& m = ShowMain(false);
  TFileEditor* ed = OpenText(m, "redo", "alpha\r\n");
  ASSERT_TRUE(ed && ed->hasFocus());
  EXPECT_EQ(m.Redo1->shortcut(), QKeySequence("Shift+Ctrl+Z"));
  QTest::keyClicks(ed, "abc");
  EXPECT_EQ(Text(m, 1), "abcalpha\r\n");
  QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Text(m, 1), "alpha\r\n");
  QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Text(m, 1), "abcalpha\r\n");
  // Ctrl+R, the editor's own Redo key, still redoes.
  QTest::keyClick(ed, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(ed, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(Text(m, 1), "abcalpha\r\n");
}

// Font... opens the program's font dialog on the face the tab is drawn
// with (the stored "Courier New" is drawn by a metric-compatible face), so
// that OK and OK keep the report in a fixed-pitch face.
TEST_F(DocumentTabsGuiTest, FontOpensOnTheTabsFont) {
  TTabsMain& m = ShowMain(false);
  TFileEditor* ed = OpenText(m, "tabfont", "COL1  COL2\r\n");
  ASSERT_TRUE(ed);
  const QFontInfo drawn(ed->font());
  ASSERT_TRUE(drawn.fixedPitch()) << drawn.family().toStdString();
  m.RealFontDialog = true;
  QString offered;
  int offeredSize = 0;
  auto clickOk = [](QWidget* Dialog) {
    auto* buttons = Dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  };
  testenv::WhenNamedShown(&m, "FontDialog", [&](QWidget* Dialog) {
    offered = static_cast<QFontDialog*>(Dialog)->currentFont().family();
    offeredSize = static_cast<QFontDialog*>(Dialog)->currentFont().pointSize();
    testenv::SaveScreenshot(Dialog, "TabFontDialog");
    clickOk(Dialog);
  });
  // The colour dialog that follows: OK as it comes.
  QTimer colours;
  QObject::connect(&colours, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QColorDialog*>(w) && w->isVisible()) {
        colours.stop();
        clickOk(w);
        return;
      }
  });
  colours.start(5);
  m.FontBtn->trigger();
  colours.stop();
  EXPECT_EQ(offered, drawn.family());
  EXPECT_EQ(offeredSize, 10);
  EXPECT_TRUE(QFontInfo(ed->font()).fixedPitch()) << QFontInfo(ed->font()).family().toStdString();
  TRegistry reg;
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontName", ""), drawn.family().toStdString());
}

// Waits (with a deadline) until Done says yes; false when it never did.
template <class F>
bool Eventually(F Done, int Ms = 20000) {
  return QTest::qWaitFor(Done, Ms);
}

TEST_F(DocumentTabsGuiTest, TheCaretPanelFollowsEveryCaretMove) {
  TTabsMain& m = ShowMain(false);
  // 400 pages of 60 lines, a form feed before every page after the first.
  std::string report;
  for (int page = 1; page <= 400; ++page) {
    if (page > 1) report += "\f";
    for (int line = 1; line <= 60; ++line)
      report += "PAGE " + std::to_string(page) + " LINE " + std::to_string(line) + "\r\n";
  }
  const fs::path file = testenv::MakeDir("caret") / "report.prn";
  testenv::WriteFile(file, report);
  m.rlkMRU1Click(nullptr, file.string());
  TFileEditor* ed = m.ActiveEditor();
  ASSERT_TRUE(ed);
  ASSERT_TRUE(ed->hasFocus());
  // The layout finishes in idle time and the panel says so; from then on
  // only the caret's moves change it.
  ASSERT_TRUE(Eventually([&] { return ed->LayoutComplete() && !ed->Estimated(); }, 60000));
  const std::string pages = "/" + std::to_string(ed->PageCount);
  auto shows = [&](const std::string& Text) { return Eventually([&] { return m.StatusText(2) == Text; }); };
  EXPECT_TRUE(shows("Ln:     1 Col:     1 Pg: 1" + pages)) << m.StatusText(2);

  QTest::keyClick(ed, Qt::Key_Down);
  QTest::keyClick(ed, Qt::Key_Right);
  EXPECT_TRUE(shows("Ln:     2 Col:     2 Pg: 1" + pages)) << m.StatusText(2);
  QTest::keyClick(ed, Qt::Key_End, Qt::ControlModifier);
  EXPECT_TRUE(shows("Ln: 24001 Col:     1 Pg: " + std::to_string(ed->PageCount) + pages)) << m.StatusText(2);
  QTest::keyClick(ed, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_TRUE(shows("Ln:     1 Col:     1 Pg: 1" + pages)) << m.StatusText(2);

  // Find moves the caret to the end of the match.
  m.Search1Click();
  m.FindDialog1->SetFindWhat("PAGE 200 LINE 7");
  m.FindDialog1Find();
  ASSERT_TRUE(Eventually([&] { return !(ed->State & stSearching); }));
  m.FindDialog1->hide();
  EXPECT_GE(ed->CaretPage, 200);
  EXPECT_TRUE(shows("Ln: 11947 Col:    16 Pg: " + std::to_string(ed->CaretPage) + pages)) << m.StatusText(2);
}

// The caret panel says where typing lands, and typing lands where the
// caret is drawn: right of a line's end (reached with the keys or by a
// click between two blank widths), and on a page-break row, where typing
// starts a line before the break.
TEST_F(DocumentTabsGuiTest, TheCaretPanelSaysWhereTypingLands) {
  TTabsMain& m = ShowMain(false);
  TFileEditor* ed = OpenText(m, "typing", "AB\r\nABCDEF\r\n\fPAGE 2\r\n");
  ASSERT_TRUE(ed && ed->hasFocus());
  ASSERT_TRUE(Eventually([&] { return ed->LayoutComplete() && !ed->Estimated(); }));
  auto shows = [&](const std::string& Text) { return Eventually([&] { return m.StatusText(2) == Text; }); };
  EXPECT_TRUE(shows("Ln:     1 Col:     1 Pg: 1/2")) << m.StatusText(2);

  // Two blanks past the end of "AB" with the keys.
  QTest::keyClick(ed, Qt::Key_End);
  EXPECT_TRUE(shows("Ln:     1 Col:     3 Pg: 1/2")) << m.StatusText(2);
  QTest::keyClick(ed, Qt::Key_Right);
  QTest::keyClick(ed, Qt::Key_Right);
  EXPECT_TRUE(shows("Ln:     1 Col:     5 Pg: 1/2")) << m.StatusText(2);
  QTest::keyClicks(ed, "x");
  EXPECT_EQ(Text(m, 1), "AB  x\r\nABCDEF\r\n\fPAGE 2\r\n");
  EXPECT_TRUE(shows("Ln:     1 Col:     6 Pg: 1/2")) << m.StatusText(2);

  // A click 2.6 blank widths past the end of "AB  x": typing there adds
  // two blanks, and the caret stands after them.
  const std::int64_t blank = ed->CharSpacing;  // a fixed-pitch face: the blank's width
  const std::int64_t lineEnd = ed->CaretLineWidth;
  const int x = static_cast<int>(ed->LeftMargin + lineEnd + blank * 26 / 10 - ed->HorzOffset);
  QTest::mouseClick(ed->viewport(), Qt::LeftButton, {}, QPoint(x, ed->LineHeight / 2));
  EXPECT_EQ(ed->CaretX, lineEnd + 2 * blank);
  EXPECT_TRUE(shows("Ln:     1 Col:     8 Pg: 1/2")) << m.StatusText(2);
  QTest::keyClicks(ed, "y");
  EXPECT_EQ(Text(m, 1), "AB  x  y\r\nABCDEF\r\n\fPAGE 2\r\n");

  // The page-break row: typing there makes line 3, on page 1.
  QTest::keyClick(ed, Qt::Key_Home);
  QTest::keyClick(ed, Qt::Key_Down);
  QTest::keyClick(ed, Qt::Key_Down);
  ASSERT_EQ(ed->CaretLine, 2);  // the page-break row
  EXPECT_TRUE(shows("Ln:     3 Col:     1 Pg: 1/2")) << m.StatusText(2);
  QTest::keyClicks(ed, "z");
  EXPECT_EQ(Text(m, 1), "AB  x  y\r\nABCDEF\r\nz\fPAGE 2\r\n");
  EXPECT_TRUE(shows("Ln:     3 Col:     2 Pg: 1/2")) << m.StatusText(2);
  QTest::keyClick(ed, Qt::Key_Down);
  QTest::keyClick(ed, Qt::Key_Down);
  EXPECT_TRUE(shows("Ln:     4 Col:     2 Pg: 2/2")) << m.StatusText(2);
}

TEST_F(DocumentTabsGuiTest, CtrlFFindsAndFontFollowsItsButton) {
  TTabsMain& m = ShowMain(false);
  // On the list page neither the button nor the menu item offers a font.
  EXPECT_FALSE(m.FontBtn->isEnabled());
  EXPECT_FALSE(m.FontEditPopMnu->isEnabled());

  const fs::path dir = testenv::MakeDir("ctrlf");
  testenv::WriteFile(dir / "f.prn", "alpha beta\r\n");
  m.rlkMRU1Click(nullptr, (dir / "f.prn").string());
  TFileEditor* ed = m.ActiveEditor();
  ASSERT_TRUE(ed);
  ASSERT_TRUE(ed->hasFocus());
  // The popup shows Ctrl+F for Find: the key opens it from the document,
  // and types nothing into it.
  EXPECT_EQ(m.Search1->shortcut(), QKeySequence("Ctrl+F"));
  QTest::keyClick(ed, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(Eventually([&] { return m.FindDialog1->isVisible(); }));
  EXPECT_EQ(m.FindDialog1->FindWhat(), "alpha");
  EXPECT_EQ(Text(m, 1), "alpha beta\r\n");
  m.FindDialog1->hide();

  // Font... is enabled as the button is, and does what it does.
  EXPECT_TRUE(m.FontBtn->isEnabled());
  EXPECT_TRUE(m.FontEditPopMnu->isEnabled());
  m.ChosenFont = QFont("Liberation Mono", 14);
  m.FontEditPopMnu->trigger();
  EXPECT_EQ(ed->font().pointSize(), 14);
  m.PageController->setCurrentIndex(0);
  EXPECT_FALSE(m.FontBtn->isEnabled());
  EXPECT_FALSE(m.FontEditPopMnu->isEnabled());
}

TEST_F(DocumentTabsGuiTest, ListPrintRefusesImagesAndPrintsText) {
  if (!testenv::HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTabsMain& m = ShowMain();
  const fs::path pdf = testenv::MakeDir("listprint") / "list.pdf";
  m.PrintFile = pdf.string();
  m.Selected = {kPayReg, kInvImg};
  m.PrintListPopMnuClick();
  EXPECT_FALSE(m.OfferedPageNumbers);
  EXPECT_TRUE(Asked("Cannot directly print *AFPDS spool file.  Download and use your favourite image editing "
                    "software."));
  EXPECT_NE(Tool({"pdftotext", pdf.string(), "-"}).find("PAYROLL REGISTER"), std::string::npos);
  EXPECT_TRUE(m.Selected.empty());
  EXPECT_EQ(m.PageController->count(), 1);
}

TEST_F(DocumentTabsGuiTest, WrapModeAndFontAreStoredForTheNextTabs) {
  TTabsMain& m = ShowMain(false);
  const fs::path dir = testenv::MakeDir("wrap");
  testenv::WriteFile(dir / "w.prn", "wrap me\r\n");
  m.rlkMRU1Click(nullptr, (dir / "w.prn").string());
  EXPECT_EQ(m.ActiveEditor()->WrapMode(), opNone);  // the stored default 1
  EXPECT_TRUE(m.WrapNoneMnuItem->isChecked());
  m.WrapScreenClick();
  EXPECT_EQ(m.ActiveEditor()->WrapMode(), opWrapScreenWidth);
  EXPECT_TRUE(m.WrapScreenMnuItem->isChecked());
  EXPECT_FALSE(m.WrapNoneMnuItem->isChecked());

  m.ChosenFont = QFont("Liberation Mono", 12);
  m.ChosenFont.setBold(true);
  m.ChosenFont.setUnderline(true);
  m.ChosenColour = QColor(255, 0, 0);
  m.FontEditPopMnuClick();
  EXPECT_EQ(m.OfferedFont.pointSize(), 10);  // the dialog starts with the tab's font
  EXPECT_TRUE(m.ActiveEditor()->font().bold());
  TRegistry reg;
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "WrapMode", 0), 2);
  EXPECT_EQ(ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontName", ""), "Liberation Mono");
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontSize", 0), 12);
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontStyle", 0), fsBoldBit | fsUnderlineBit);
  EXPECT_EQ(ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontColor", 0), 0x0000FF);

  // The next tab takes both.
  m.rlkMRU1Click(nullptr, (dir / "w.prn").string());
  ASSERT_EQ(m.PageController->count(), 3);
  EXPECT_EQ(m.ActiveEditor()->WrapMode(), opWrapScreenWidth);
  EXPECT_TRUE(m.ActiveEditor()->font().bold());
  EXPECT_EQ(m.ActiveEditor()->font().pointSize(), 12);
}

TEST_F(DocumentTabsGuiTest, TheEmailButtonMailsTheTabsText) {
  TTabsMain& m = ShowMain(false);
  viewertest::PutInteger(cfgkey::Email, "MailService", 0);
  const fs::path report = testenv::MakeDir("mail") / "PAYROLL.PRN";
  testenv::WriteFile(report, "PAGE 1\r\nTOTAL 12.00\r\n");
  m.OpenChoice = report.string();
  m.FileOpenBtnClick();
  ASSERT_EQ(m.PageController->count(), 2);
  Layout(m.EditorOf(1));

  testenv::TStandInMailer mailer;
  m.EmailBtnClick();
  const std::string file = PrivateTempFolder() + "PAYROLL.PRN.txt";
  EXPECT_EQ(mailer.Args(), "--utf8\n--attach\n" + file + "\n");
  EXPECT_EQ(testenv::ReadFile(file), "PAGE 1\r\nTOTAL 12.00\r\n");

  // A selection goes as the body.
  m.EditorOf(1)->SelectAll();
  m.EmailBtnClick();
  EXPECT_EQ(mailer.Args(), "--utf8\n--body\nPAGE 1\r\nTOTAL 12.00\r\n\n");
}

}  // namespace
