// The document tabs of the main window: spooled files viewed as text,
// local report and text files, and new print areas, each in a file editor
// on a page of the page control behind the spooled-file list. Opening,
// closing, the enabling of the edit commands, caret texts, wrap mode, font,
// find and the clipboard.
//
// A tab's text is read from its file as it is needed: the viewer's own
// temporary downloads and print areas are unlinked once their tab has them
// open, so they leave nothing behind, while a file the user chose is never
// touched by opening it. Each page keeps the record of its document
// (viewer/DocumentTab.h), which says among other things whether its file is
// one of the viewer's own and whether it failed to load: neither may be
// saved back by name.

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPrinter>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "controls/FindDialog.h"
#include "controls/textstore/TextBuffStreams.h"
#include "controls/FileEditor.h"
#include "foundation/settings/Colors.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/FileIcons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/rlkMRU.h"
#include "platform/AtomicFile.h"
#include "platform/FileLocks.h"
#include "platform/TempFiles.h"
#include "viewer-dialogs/DownloadOptions1.h"
#include "viewer/DocumentTab.h"
#include "viewer/Main1.h"
#include "export/ExportNames.h"

namespace {

constexpr const char* kSplPrint = cfgkey::SplPrint;
constexpr const char* kOpenError = "Error opening spool file for display.";
constexpr int kTabHelpContext = 5;
constexpr TKeyDefinition kCtrlZ = 346;
constexpr TKeyDefinition kCtrlShiftZ = kCtrlZ | 0x200;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

std::string FileNamePart(const std::string& Path) { return std::filesystem::path(Path).filename().string(); }

// A page size or count as a download run gives it (a decimal text); 0 when
// it is not a number or below 0.
int SizeOfText(const std::string& Text) {
  try {
    return std::max(0, std::stoi(Text));
  } catch (const std::exception&) {
    return 0;
  }
}

// Ctrl+Tab and Ctrl+Shift+Tab reach the main window before the editor
// takes them as typing.
class TTabKeys : public QObject {
 public:
  explicit TTabKeys(TMain& Main) : QObject(&Main), main_(Main) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(Event);
      const int k = key->key() == Qt::Key_Backtab ? Qt::Key_Tab : key->key();
      if (k == Qt::Key_Tab && (key->modifiers() & Qt::ControlModifier)) {
        if (Event->type() == QEvent::ShortcutOverride) {
          Event->accept();
          return true;
        }
        return main_.ViewerKeyDown(Qt::Key_Tab, key->modifiers() | (key->key() == Qt::Key_Backtab
                                                                         ? Qt::ShiftModifier
                                                                         : Qt::NoModifier));
      }
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  TMain& main_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Menus and actions

void TMain::BuildTabs() {
  Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  {
    TRegistry reg;
    Printer->setPageOrientation(ReadRegInteger(reg, HKEY_CURRENT_USER, kSplPrint, "Orientation", 0) == 1
                                    ? QPageLayout::Landscape
                                    : QPageLayout::Portrait);
  }

  // The document popup.
  SplfPopupMenu = new QMenu(this);
  SplfPopupMenu->setObjectName("SplfPopupMenu");
  Cut2 = MakeAction("Cut2", "Cu&t");
  Copy2 = MakeAction("Copy2", "&Copy");
  Paste2 = MakeAction("Paste2", "&Paste");
  Selectall2 = MakeAction("Selectall2", "Se&lect all");
  Undo2 = MakeAction("Undo2", "&Undo");
  Redo2 = MakeAction("Redo2", "Redo");
  Search1 = MakeAction("Search1", "&Find...", QKeySequence("Ctrl+F"));
  FontEditPopMnu = MakeAction("FontEditPopMnu", "&Font...");
  SaveAsEditPopMnu = MakeAction("SaveAsEditPopMnu", "Save &As...");
  SplfPopupMenu->addActions({Cut2, Copy2, Paste2, Selectall2});
  SplfPopupMenu->addSeparator();
  SplfPopupMenu->addActions({Undo2, Redo2});
  SplfPopupMenu->addSeparator();
  SplfPopupMenu->addActions({Search1, FontEditPopMnu});
  WrapMenu = SplfPopupMenu->addMenu("&Wrap mode");
  WrapMenu->setObjectName("WrapMode1");
  WrapNoneMnuItem = WrapMenu->addAction("None");
  WrapNoneMnuItem->setObjectName("WrapNoneMnuItem");
  WrapScreenMnuItem = WrapMenu->addAction("Screen");
  WrapScreenMnuItem->setObjectName("WrapScreenMnuItem");
  WrapPrinterMnuItem = WrapMenu->addAction("Printer");
  WrapPrinterMnuItem->setObjectName("WrapPrinterMnuItem");
  for (QAction* a : {WrapNoneMnuItem, WrapScreenMnuItem, WrapPrinterMnuItem}) a->setCheckable(true);
  SplfPopupMenu->addSeparator();
  SplfPopupMenu->addAction(SaveAsEditPopMnu);
  connect(SplfPopupMenu, &QMenu::aboutToShow, this, [this] { WrapPrinterMnuItem->setVisible(PrinterAvailable); });
  // A shortcut the popup shows works while it is closed too.
  for (QAction* a : SplfPopupMenu->actions())
    if (!a->shortcut().isEmpty()) addAction(a);

  // The page control's popup.
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  ClosePageItm = PopupMenu2->addAction("Close Page");
  ClosePageItm->setObjectName("ClosePageItm");
  PageController->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(PageController->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    // The menu works on the tab it is opened on: that tab is shown first.
    if (const int tab = PageController->tabBar()->tabAt(At); tab >= 0) PageController->setCurrentIndex(tab);
    PopupMenu2Popup();
    PopupMenu2->popup(PageController->tabBar()->mapToGlobal(At));
  });
  connect(ClosePageItm, &QAction::triggered, this, [this] { CloseSpoolFile(); });
  connect(PageController, &QTabWidget::currentChanged, this, [this] { EditTabSheetShow(); });

  FindDialog1 = new TFindDialog(this);
  FindDialog1->setObjectName("FindDialog1");
  connect(FindDialog1, &TFindDialog::FindNextClicked, this, &TMain::FindDialog1Find);
  connect(FindDialog1, &TFindDialog::Cancelled, this, [this] {
    if (TFileEditor* ed = ActiveEditor()) ed->CancelSearch();
  });

  auto hook = [this](std::initializer_list<QAction*> Actions, auto Slot) {
    for (QAction* a : Actions) {
      MarkReady(a);
      connect(a, &QAction::triggered, this, Slot);
    }
  };
  hook({OpenListPopMnu, ViewBtn}, [this] { OpenListPopMnuClick(); });
  hook({ViewTextOptions1}, [this] { OpenOptionsListPopMnuClick(); });
  hook({FileOpenBtn, Open1}, [this] { FileOpenBtnClick(); });
  hook({NewFileBtn, NewPrintArea1}, [this] { NewFileBtnClick(); });
  hook({CloseFileBtn, Close1}, [this] { CloseSpoolFile(); });
  hook({CloseAll1}, [this] { CloseAll1Click(); });
  hook({SaveFileBtn, Save1}, [this] { SaveFileBtnClick(); });
  hook({SaveAs1, SaveAsEditPopMnu}, [this] { SaveAsEditPopMnuClick(); });
  hook({SaveAll1}, [this] { SaveAll1Click(); });
  hook({PrintBtn, Print1}, [this] { PrintBtnClick(); });
  hook({PrintList1}, [this] { PrintListPopMnuClick(); });
  hook({PrinterSetup1}, [this] { PrinterSetup1Click(); });
  hook({PageSetup1}, [this] { PageSetup1Click(); });
  hook({Cut1, Cut2, CutBtn}, [this] { Cut1Click(); });
  hook({Copy1, Copy2, CopyBtn}, [this] { Copy1Click(); });
  hook({Paste1, Paste2, PasteBtn}, [this] { Paste1Click(); });
  hook({SelectAll1, Selectall2}, [this] { SelectAll1Click(); });
  hook({Undo1, Undo2, UndoBtn}, [this] { Undo1Click(); });
  hook({Redo1, Redo2, RedoBtn}, [this] { ReDo1Click(); });
  hook({Search1, FindBtn}, [this] { Search1Click(); });
  hook({FontEditPopMnu, FontBtn}, [this] { FontEditPopMnuClick(); });
  connect(WrapNoneMnuItem, &QAction::triggered, this, &TMain::WrapNoneClick);
  connect(WrapScreenMnuItem, &QAction::triggered, this, &TMain::WrapScreenClick);
  connect(WrapPrinterMnuItem, &QAction::triggered, this, &TMain::WrapPrinterClick);
  rlkMRU1->OnClick = [this](QObject* Sender, const std::string& FileName) { rlkMRU1Click(Sender, FileName); };
}

// ---------------------------------------------------------------------------
// Editors

TFileEditor* TMain::EditorOf(int Page) const {
  if (Page <= 0 || Page >= PageController->count()) return nullptr;
  return PageController->widget(Page)->findChild<TFileEditor*>(QString(), Qt::FindDirectChildrenOnly);
}

TFileEditor* TMain::ActiveEditor() const { return EditorOf(PageController->currentIndex()); }

TTabDocument* TMain::TabDocumentOf(int Page) const {
  if (Page <= 0 || Page >= PageController->count()) return nullptr;
  auto* sheet = dynamic_cast<TDocumentSheet*>(PageController->widget(Page));
  return sheet ? &sheet->Document : nullptr;
}

int TMain::TabOf(const TLinesViewer* Editor) const {
  for (int page = 1; page < PageController->count(); ++page)
    if (EditorOf(page) == Editor) return page;
  return -1;
}

namespace {

QFont FontFromSettings(TRegistry& Reg, QColor& Colour) {
  QFont font(Q(ReadRegString(Reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontName", "Courier New")));
  font.setPointSize(std::max(1, ReadRegInteger(Reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontSize", 10)));
  const int style = ReadRegInteger(Reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontStyle", 0);
  font.setBold((style & fsBoldBit) != 0);
  font.setItalic((style & fsItalicBit) != 0);
  font.setUnderline((style & fsUnderlineBit) != 0);
  font.setStrikeOut((style & fsStrikeOutBit) != 0);
  font.setStyleHint(QFont::TypeWriter);
  Colour = ColorToQColor(ReadRegInteger(Reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontColor", clWindowText));
  return font;
}

void ApplyFont(TFileEditor& Editor, const QFont& Font, const QColor& Colour) {
  Editor.setFont(Font);
  QPalette palette = Editor.viewport()->palette();
  palette.setColor(QPalette::Text, Colour);
  Editor.viewport()->setPalette(palette);
  Editor.viewport()->update();
}

}  // namespace

TFileEditor* TMain::CreateTabEditor(QWidget* Parent, bool Hidden) {
  auto* ed = new TFileEditor(Parent);
  ed->setObjectName("FileEditor");
  ed->SetPrompts(prompts_);
  ed->FileLocking = false;
  SetHelpContext(ed, kTabHelpContext);
  ed->SetUndoKey(kCtrlZ);
  // Ctrl+Shift+Z, the Edit menu's Redo key, redoes (as Ctrl+R does): without
  // an entry of its own the key table takes a Shift variant for the plain
  // key, and Ctrl+Z undoes.
  ed->KeyTable.SetKey(kCtrlShiftZ, [ed] { ed->Redo(); });
  ed->DragMargin = false;
  QColor colour;
  const QFont font = FontFromSettings(*Registry, colour);
  ApplyFont(*ed, font, colour);
  ed->SetPrinter(Printer.get());
  for (auto [index, name] : {std::pair{4, "Footer"}, {3, "Header"}, {1, "Left"}, {2, "Right"}})
    ed->SetPrinterMetric(index, static_cast<float>(ReadRegFloat(*Registry, HKEY_CURRENT_USER, kSplPrint, name, 0)));
  if (Hidden) {
    ed->hide();
    return ed;
  }
  ed->SetAutoIdle(true);
  ed->OnStateChange = [this](TLinesViewer* Sender) { ViewerStateChange(Sender); };
  ed->OnSaveModified = [this](TLinesViewer* Sender, TModalResult& Request) { SaveModified(Sender, Request); };
  ed->OnSaveNewFile = [this](TLinesViewer* Sender) { SaveNewFile(Sender); };
  ed->OnCaretMoved = [this](TLinesViewer* Sender) { ViewerCaretMoved(Sender); };
  ed->installEventFilter(new TTabKeys(*this));
  ed->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ed, &QWidget::customContextMenuRequested, this,
          [this, ed](const QPoint& At) { SplfPopupMenu->popup(ed->mapToGlobal(At)); });
  connect(ed, &TTextViewer::SearchFinished, this, [this](bool Found) {
    if (Found) return;
    Message("Text not Found", mtError, mbOK);
    // The message took the focus from the open Find dialog; closing it
    // hands the focus to the main window, where the next key would be typed
    // into the document. It goes back to the dialog, as after a match.
    if (FindDialog1->isVisible()) {
      FindDialog1->raise();
      FindDialog1->activateWindow();
    }
  });
  return ed;
}

// ---------------------------------------------------------------------------
// Opening

int TMain::DisplayMulti(const std::vector<std::string>& Files, const std::vector<std::string>& Names,
                        const std::vector<std::string>& Widths, const std::vector<std::string>& Lengths,
                        const std::vector<std::string>& PageCounts, const std::vector<std::string>& AttrRecords,
                        bool ReadOnly) {
  int result = 0;
  const std::size_t count = std::min({Files.size(), Names.size(), Widths.size(), Lengths.size(),
                                      PageCounts.size(), AttrRecords.size()});
  const std::string privateFolder = PrivateTempFolder();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& file = Files[i];
    // 1. A missing file ends the run.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
      result = 1;
      SetStatusText(0, "One or more files not opened.");
      Message("Error.  " + file + "does not exist.", mtWarning, mbOK);
      break;
    }
    // 2. Its type.
    ExtractAttributes(AttrRecords[i]);
    if (TrimText(std::string(SplfAttr.Field(TSplfAttrField::DataStreamType))) != "*SCS") {
      // An image: the desktop's program shows it.
      const std::string tif = ChangeFileExtension(file, ".tif");
      if (RenameWithRetry(file, tif)) {
        TempFiles.push_back(tif);
        if (ExportSteps.Open) ExportSteps.Open(tif);
      }
      SetButtons(false);
      continue;
    }
    // 3. Its tab and editor.
    auto* page = new TDocumentSheet(PageController);
    page->setObjectName("EditTabSheet");
    TTabDocument& doc = page->Document;
    doc.File = file;
    doc.Name = Names[i];
    doc.Width = SizeOfText(Widths[i]);
    doc.Length = SizeOfText(Lengths[i]);
    doc.PageCount = SizeOfText(PageCounts[i]);
    // The spooled file's attributes stay with its tab for the archive.
    doc.AttrRecord = AttrRecords[i];
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    TFileEditor* ed = CreateTabEditor(page, false);
    layout->addWidget(ed);
    const int index = PageController->addTab(page, Q(TrimText(Names[i])));
    const int wrap = ReadRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::SplDisplay, "WrapMode", 1);
    if (wrap >= 1 && wrap <= 3) {
      ed->SetWrapMode(wrap == 1 ? opNone : wrap == 2 ? opWrapScreenWidth : opPrinter);
      WrapNoneMnuItem->setChecked(wrap == 1);
      WrapScreenMnuItem->setChecked(wrap == 2);
      WrapPrinterMnuItem->setChecked(wrap == 3 && PrinterAvailable);
    }
    // 4. The text, read from the file as it is needed.
    const bool own = std::find(TempFiles.begin(), TempFiles.end(), file) != TempFiles.end() ||
                     (!privateFolder.empty() && FolderOf(file) == privateFolder);
    doc.OwnTemp = own;
    bool loaded = true;
    try {
      auto stream = std::make_unique<TFileStream>(file);
      // A file of the user's is the tab's own: a save over it checks that no
      // other program changed it meanwhile.
      if (!own) StampTabFile(doc, file, StampOf(stream->Opened()));
      ed->LoadStream(std::move(stream));
    } catch (const std::exception&) {
      loaded = false;
    }
    if (!loaded) {
      doc.Untitled = true;
      result = 2;
    } else if (own) {
      // 5. The viewer's own download lives on in the tab only.
      std::filesystem::remove(file, ec);
    }
    // 6. - 7.
    ed->SetReadOnly(ReadOnly);
    ed->CopyAllowed = !ReadOnly;
    ed->OnWriteProtect = [this](TLinesViewer* Sender) { FileEditorWriteProtect(Sender); };
    PageController->setCurrentIndex(index);
    SetButtons(false);
    ed->setFocus();
    ed->SetModified(false);
    if (!loaded) break;
  }
  SetButtons(IsListPage());
  return result;
}

void TMain::OpenListPopMnuClick() {
  if (!HasSelectedSplf() || InExchange()) return;
  CreateForms();
  if (TDownloadOptions::ShowTextOptionsSetting()) {
    if (DownLoadOptionsBtnClick() != QDialog::Accepted) return;
    ViewSelected(DownloadOptions->DownloadFormatBox->currentIndex(), DownloadOptions->FromEdit->value(),
                 DownloadOptions->ToEdit->value());
    return;
  }
  ViewSelected(-1, 0, 0);
}

void TMain::OpenOptionsListPopMnuClick() {
  if (!HasSelectedSplf() || InExchange()) return;
  CreateForms();
  if (DownLoadOptionsBtnClick() != QDialog::Accepted) return;
  ViewSelected(DownloadOptions->DownloadFormatBox->currentIndex(), DownloadOptions->FromEdit->value(),
               DownloadOptions->ToEdit->value());
}

int TMain::DownLoadOptionsBtnClick() {
  CreateForms();
  return DownloadOptions->exec();
}

void TMain::ViewSelected(int ReportFormat, int FirstPage, int LastPage) {
  std::vector<std::string> keys;
  TDownloadRun run;
  int result = 0;
  {
    TExchangeScope exchange(*this);
    TWaitCursor wait;
    std::vector<std::string> files, names, widths, lengths, pageCounts, attrRecords, fontFaces;
    BuildRequests(keys);
    run = DoMultiDownload(keys, files, names, widths, lengths, pageCounts, attrRecords, fontFaces, ReportFormat, 1,
                          FirstPage, LastPage, true, true, *Comms);
    result = DisplayMulti(files, names, widths, lengths, pageCounts, attrRecords, Rights.ReadOnlyDocuments);
  }
  TellDownloadFailures(keys, run);
  if (result > 0) Message(kOpenError, mtError, mbOK);
}

std::optional<std::string> TMain::ChooseFileToOpenTab(const std::string& Folder) {
  QFileDialog dialog(this, "Open", Q(Folder),
                     "Report Files (*.prn *.PRN);;Text Files (*.txt *.TXT);;All Files (*)");
  dialog.setObjectName("OpenDialog");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  ListByNameOnly(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

void TMain::FileOpenBtnClick() {
  const std::optional<std::string> file = ChooseFileToOpenTab(ReportFolder());
  if (!file) return;
  OpenLocalFile(*file, false);
  WriteRegString(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", ExtractFileDir(*file));
}

void TMain::rlkMRU1Click(QObject* Sender, const std::string& FileName) {
  (void)Sender;
  OpenLocalFile(FileName, true);
}

int TMain::OpenLocalFile(const std::string& FileName, bool FromRecentList) {
  const std::string ext = UpperText(FileExtension(FileName));
  if (ext != ".TXT" && ext != ".PRN") {
    if (ExportSteps.Open) ExportSteps.Open(FileName);
    return 0;
  }
  const int result = DisplayMulti({FileName}, {FileNamePart(FileName)}, {"0"}, {"0"}, {"0"}, {"*UNKNOWN"},
                                  Rights.ReadOnlyDocuments);
  if (result == 0 || (!FromRecentList && result < 0)) rlkMRU1->AddItem(FileName);
  if (result > 0 && !FromRecentList) Message(kOpenError, mtError, mbOK);
  return result;
}

void TMain::NewFileBtnClick() {
  const std::string file = MakeTempFile("VL3");
  if (file.empty()) {
    Message("Cannot create a new print area in the temporary folder.", mtError, mbOK);
    return;
  }
  TempFiles.push_back(file);
  DisplayMulti({file}, {"New print area"}, {"0"}, {"0"}, {"0"}, {"*UNKNOWN"}, Rights.ReadOnlyDocuments);
}

// ---------------------------------------------------------------------------
// Closing

bool TMain::CloseSpoolFile() {
  const int page = PageController->currentIndex();
  TFileEditor* ed = EditorOf(page);
  if (!ed) return false;
  // Clearing asks about changes first; Cancel keeps them.
  ed->Clear();
  if (ed->State & stModified) return false;
  ed->SetFileName("");
  QWidget* sheet = PageController->widget(page);
  PageController->removeTab(page);
  delete sheet;
  if (IsListPage()) {
    SetButtons(true);
    SpoolTree->setFocus();
  } else {
    SetButtons(false);
    if (TFileEditor* next = ActiveEditor()) next->setFocus();
  }
  SetStatusText(0, "");
  SetStatusText(2, "");
  return true;
}

void TMain::CloseAll1Click() {
  while (PageController->count() > 1) {
    PageController->setCurrentIndex(1);
    if (!CloseSpoolFile()) break;
  }
}

// ---------------------------------------------------------------------------
// Page changes, keys, state and caret

void TMain::EditTabSheetShow() {
  if (IsListPage()) {
    SetButtons(true);
    SetStatusText(2, "");
    return;
  }
  TFileEditor* ed = ActiveEditor();
  if (!ed) return;
  const TWrapModes mode = ed->WrapMode();
  WrapNoneMnuItem->setChecked(mode == opNone);
  WrapScreenMnuItem->setChecked(mode == opWrapScreenWidth);
  WrapPrinterMnuItem->setChecked(mode == opPrinter && PrinterAvailable);
  SetButtons(false);
  if (SpoolTree) SpoolTree->clearSelection();
  ed->setFocus();
  ViewerStateChange(ed);
}

bool TMain::ViewerKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  if (Key != Qt::Key_Tab || !(Modifiers & Qt::ControlModifier)) return false;
  const int count = PageController->count();
  const int step = (Modifiers & Qt::ShiftModifier) ? count - 1 : 1;
  PageController->setCurrentIndex((PageController->currentIndex() + step) % count);
  return true;
}

void TMain::PopupMenu2Popup() { ClosePageItm->setEnabled(!IsListPage()); }

void TMain::ViewerStateChange(TLinesViewer* Sender) {
  // The commands follow the editor of the tab shown.
  const unsigned state = Sender && Sender == ActiveEditor() ? Sender->State : 0;
  const bool readOnly = Rights.ReadOnlyDocuments;
  for (QAction* a : {Cut1, Copy1, Paste1, Undo1, Redo1}) a->setEnabled(false);
  const bool selection = (state & stSelection) && !readOnly;
  const bool empty = !Sender || (state & stEmpty) || Sender != ActiveEditor();
  for (QAction* a : {Copy1, Copy2, CopyBtn, Cut1, Cut2, CutBtn}) Enable(a, selection);
  for (QAction* a : {Paste1, Paste2, PasteBtn}) Enable(a, (state & stCanPaste) && !readOnly);
  for (QAction* a : {Undo1, Undo2, UndoBtn}) Enable(a, (state & stCanUndo) != 0);
  for (QAction* a : {Redo1, Redo2, RedoBtn}) Enable(a, (state & stCanRedo) != 0);
  for (QAction* a : {SelectAll1, Selectall2}) Enable(a, !empty && !readOnly);
  for (QAction* a : {Search1, FindBtn}) Enable(a, !empty);
}

void TMain::ViewerCaretMoved(TLinesViewer* Sender) {
  auto* ed = dynamic_cast<TTextViewer*>(Sender);
  if (!ed || ed != ActiveEditor()) return;
  if (ed->GetTextSize() == 0) {
    SetStatusText(2, "");
    return;
  }
  char text[128];
  // The panel says where typing lands: the column right of a line's end
  // too, and on a page-break row the new line that typing starts there,
  // after the line before the row and on the page before the break.
  const long long column = static_cast<long long>(ed->CaretTextColumn() + 1);
  long long line = static_cast<long long>(ed->GetCaretLine() + 1);
  long long page = static_cast<long long>(ed->CaretPage);
  if (ed->CaretOnPageBreakRow()) {
    ++line;
    page = std::max(page - 1, 1LL);
  }
  if (!ed->LayoutComplete())
    std::snprintf(text, sizeof text, "Ln: ?     Col: %5lld Pg ?    /?    ", column);
  else
    std::snprintf(text, sizeof text, "Ln: %5lld Col: %5lld Pg: %lld/%lld", line, column, page,
                  static_cast<long long>(ed->PageCount));
  SetStatusText(2, text);
}

// ---------------------------------------------------------------------------
// Wrap mode and font

void TMain::SetWrap(int Mode) {
  TFileEditor* ed = ActiveEditor();
  if (!ed) return;
  ed->SetWrapMode(Mode == 1 ? opNone : Mode == 2 ? opWrapScreenWidth : opPrinter);
  WrapNoneMnuItem->setChecked(Mode == 1);
  WrapScreenMnuItem->setChecked(Mode == 2);
  WrapPrinterMnuItem->setChecked(Mode == 3);
  WriteRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::SplDisplay, "WrapMode", Mode);
}

void TMain::WrapNoneClick() { SetWrap(1); }
void TMain::WrapScreenClick() { SetWrap(2); }
void TMain::WrapPrinterClick() { SetWrap(3); }

bool TMain::ChooseTabFont(QFont& Font, QColor& Colour) {
  QFontDialog fonts(Font, this);
  fonts.setObjectName("FontDialog");
  if (fonts.exec() != QDialog::Accepted) return false;
  Font = fonts.selectedFont();
  const QColor chosen = QColorDialog::getColor(Colour, this, "Font colour");
  if (chosen.isValid()) Colour = chosen;
  return true;
}

void TMain::FontEditPopMnuClick() {
  TFileEditor* ed = ActiveEditor();
  if (!ed) return;
  QFont font = ed->font();
  // The dialog lists the installed families and starts on another one for
  // a name that fontconfig serves through an installed face ("Courier New"
  // drawn as a metric-compatible face): it is given the family the tab is
  // drawn with, so that OK without a change keeps the tab as it is.
  font.setFamily(QFontInfo(font).family());
  QColor colour = ed->viewport()->palette().color(QPalette::Text);
  if (!ChooseTabFont(font, colour)) return;
  ApplyFont(*ed, font, colour);
  const int style = (font.bold() ? fsBoldBit : 0) | (font.italic() ? fsItalicBit : 0) |
                    (font.underline() ? fsUnderlineBit : 0) | (font.strikeOut() ? fsStrikeOutBit : 0);
  WriteRegString(*Registry, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontName", font.family().toStdString());
  WriteRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontSize", std::max(1, font.pointSize()));
  WriteRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontStyle", style);
  const TColor stored = static_cast<TColor>(colour.red() | (colour.green() << 8) | (colour.blue() << 16));
  WriteRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::SplDisplay, "FontColor", stored);
}

// ---------------------------------------------------------------------------
// Find and the clipboard

void TMain::Search1Click() {
  TFileEditor* ed = ActiveEditor();
  if (!ed) return;
  std::string word;
  ed->GetWordAtCaret(word);
  FindDialog1->SetFindWhat(QString::fromLatin1(word.data(), static_cast<int>(word.size())));
  FindDialog1->show();
  FindDialog1->raise();
}

void TMain::FindDialog1Find() {
  TFileEditor* ed = ActiveEditor();
  if (!ed) return;
  // The search runs from the event loop; its end (SearchFinished) says
  // when nothing was found.
  try {
    ed->FindText(FindDialog1, FindDialog1->FindWhat(), FindDialog1->Options());
  } catch (const std::exception& e) {
    Message(e.what(), mtError, mbOK);
  }
}

// Runs an editing command on the active tab's editor; what it raises is
// shown. A command that copies, changes or selects the text (Guarded) does
// nothing for read-only documents, whatever called it.
void TMain::OnActiveEditor(bool Guarded, const std::function<void(TFileEditor&)>& Do) {
  TFileEditor* ed = ActiveEditor();
  if (!ed || (Guarded && Rights.ReadOnlyDocuments)) return;
  try {
    Do(*ed);
  } catch (const std::exception& e) {
    Message(e.what(), mtError, mbOK);
  }
}

void TMain::Cut1Click() { OnActiveEditor(true, [](TFileEditor& E) { E.CutToClipboard(); }); }
void TMain::Copy1Click() { OnActiveEditor(true, [](TFileEditor& E) { E.CopyToClipboard(); }); }
void TMain::Paste1Click() { OnActiveEditor(true, [](TFileEditor& E) { E.PasteFromClipboard(); }); }
void TMain::SelectAll1Click() { OnActiveEditor(true, [](TFileEditor& E) { E.SelectAll(); }); }
void TMain::Undo1Click() { OnActiveEditor(false, [](TFileEditor& E) { E.Undo(); }); }
void TMain::ReDo1Click() { OnActiveEditor(false, [](TFileEditor& E) { E.Redo(); }); }

// ---------------------------------------------------------------------------
// The active tab for the e-mail and extraction steps

bool TMain::ActiveTabDocument(std::string& DocName, std::string& Selection) {
  TFileEditor* ed = ActiveEditor();
  if (!ed) return false;
  const TTabDocument* doc = TabDocumentOf(PageController->currentIndex());
  DocName = doc ? doc->Name : std::string();
  Selection.clear();
  ed->GetSelText(Selection);
  return true;
}

bool TMain::SaveActiveTabText(const std::string& File) {
  TFileEditor* ed = ActiveEditor();
  if (!ed) return false;
  // The viewer's own save: unchanged stretches are copied from the file,
  // so a huge report never sits in memory whole.
  try {
    ed->WriteTextTo(File);
  } catch (const std::exception& e) {
    Message(e.what(), mtError, mbOK);
    return false;
  }
  return true;
}
