// Printing: the active tab (its layout completed first, so that the print
// dialog offers its real page count), and the selected spooled files of the
// list, downloaded and printed through a hidden editor. Without a system
// printer the printer writes a PDF file: the print dialog offers "Print to
// File (PDF)" with a file in the report folder named after what is printed.

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTabWidget>
#include <filesystem>

#include "controls/FileEditor.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/FileNames.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostRecords.h"
#include "foundation/settings/RegistryUtils.h"
#include "viewer/DocumentTab.h"
#include "viewer/Main1.h"
#include "export/ExportNames.h"

namespace {

// Said before printing a text whose lines the page cuts off, and again with
// the files printed to.
constexpr const char* kLinesWider = "Lines are wider than the page: choose Landscape or a smaller font in Page Setup";

// Says (status panel 0) whether the page cuts the lines of Editor off, and
// takes back what an earlier print said when it no longer does; true when
// it cuts them.
bool SayIfLinesWider(TMain& Main, TFileEditor& Editor) {
  const bool wider = Editor.LinesWiderThanPage();
  if (wider)
    Main.SetStatusText(0, kLinesWider);
  else if (Main.StatusText(0) == kLinesWider)
    Main.SetStatusText(0, "");
  return wider;
}

// What the status bar says after printing into Files: the warning first
// when lines were cut off.
std::string PrintedTo(const std::string& Files, bool Cut) {
  return (Cut ? std::string(kLinesWider) + ". " : std::string()) + "Printed to: " + Files;
}

// Without a system printer the print dialog proposes Name.pdf in the folder
// printed to last (the report folder at first); the user may pick another
// file there.
void ProposePrintFile(QPrinter& Printer, TRegistry& Reg, const std::string& BaseFolder, const std::string& Name) {
  const std::string last = Printer.outputFileName().toStdString();
  const std::string folder =
      !last.empty() ? std::filesystem::path(last).parent_path().string()
                    : ReadRegString(Reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", BaseFolder + "Vellicor/Reports");
  const std::string file = CleanHostFileName(TrimText(Name).empty() ? std::string("Print") : TrimText(Name));
  Printer.setOutputFormat(QPrinter::PdfFormat);
  Printer.setOutputFileName(QString::fromStdString((std::filesystem::path(folder) / (file + ".pdf")).string()));
}

// Why the printer may not write into the file Name: something other than
// a regular file stands there (an open of a named pipe waits for a reader,
// and the window with it), or a file its owner made read-only (printing
// writes through a link into the file it names). Empty when it may.
std::string PrintFileProblem(const std::string& Name) {
  if (std::string why = NotRegularFileProblem(Name); !why.empty()) return why;
  if (!ReadOnlyProblem(Name, true).empty()) return Name + " is read-only";
  return {};
}

// The print dialog's file name when it prints into a file (its file box is
// enabled only then); empty otherwise.
std::string ChosenPrintFile(const QPrintDialog& Dialog) {
  const auto* file = Dialog.findChild<QLineEdit*>("filename");
  return file && file->isEnabled() ? file->text().toStdString() : std::string();
}

}  // namespace

bool TMain::MayPrintInto(const std::string& File) {
  if (File.empty()) return true;
  const std::string why = PrintFileProblem(File);
  if (why.empty()) return true;
  Message(why + ". Choose another file to print into.", mtError, mbOK);
  return false;
}

bool TMain::SystemPrinterInstalled() const { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

bool TMain::ShowPrintDialog(int MinPage, int MaxPage, bool PageNumbers, TPrintRange& Range, int& FromPage,
                            int& ToPage, const std::string& Note) {
  QPrintDialog dialog(Printer.get(), this);
  dialog.setObjectName("PrintDialog");
  // The dialog covers the main window's status bar: a note is shown in it,
  // above its buttons.
  if (auto* column = qobject_cast<QBoxLayout*>(dialog.layout()); column && !Note.empty()) {
    auto* note = new QLabel(QString::fromStdString(Note), &dialog);
    note->setObjectName("PrintNote");
    note->setWordWrap(true);
    column->insertWidget(std::max(column->count() - 1, 0), note);
  }
  QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile;
  if (PageNumbers) options |= QAbstractPrintDialog::PrintPageRange;
  if (ActiveEditor() && (ActiveEditor()->State & stSelection)) options |= QAbstractPrintDialog::PrintSelection;
  dialog.setOptions(options);
  dialog.setMinMax(MinPage, MaxPage);
  dialog.setFromTo(MinPage, MaxPage);
  // The dialog's Print first checks its output file itself, by opening it;
  // the name is judged before that, so that a named pipe there is refused
  // at once instead of holding the window until something reads the pipe.
  // (Print and the Enter key both go through the button box.)
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
      buttons && QObject::disconnect(buttons, SIGNAL(accepted()), &dialog, SLOT(_q_checkFields()))) {
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [this, &dialog] {
      if (!MayPrintInto(ChosenPrintFile(dialog))) return;
      if (!QMetaObject::invokeMethod(&dialog, "_q_checkFields")) dialog.accept();
    });
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  switch (dialog.printRange()) {
    case QAbstractPrintDialog::Selection:
      Range = prSelection;
      break;
    case QAbstractPrintDialog::PageRange:
      Range = prPageNums;
      break;
    default:
      Range = prAllPages;
      break;
  }
  FromPage = dialog.fromPage();
  ToPage = dialog.toPage();
  return true;
}

void TMain::PrintBtnClick() {
  if (!IsListPage()) {
    PrintOpenSpoolFile();
    return;
  }
  PrintListPopMnuClick();
}

void TMain::PrintListPopMnuClick() {
  if (!HasSelectedSplf() || InExchange()) return;
  if (!PrinterAvailable) {
    const std::vector<std::string> keys = SelectedSplfKeys();
    const std::optional<TSplfKeyParts> first = keys.empty() ? std::nullopt : SplitSplfKey(keys.front());
    ProposePrintFile(*Printer, *Registry, BaseFolder, first ? std::string(first->FileName) : std::string());
  }
  TPrintRange range = prAllPages;
  int from = 1, to = 1;
  if (!ShowPrintDialog(1, 1, false, range, from, to, std::string())) return;
  TExchangeScope exchange(*this);
  std::vector<std::string> keys, files, names, widths, lengths, pageCounts, attrRecords, fontFaces;
  BuildRequests(keys);
  const TDownloadRun run = DoMultiDownload(keys, files, names, widths, lengths, pageCounts, attrRecords, fontFaces,
                                          -1, 1, 0, 0, true, true, *Comms);
  TellDownloadFailures(keys, run);
  PrintMulti(files, attrRecords);
}

void TMain::PrintMulti(const std::vector<std::string>& Files, const std::vector<std::string>& AttrRecords) {
  TFileEditor* ed = CreateTabEditor(this, true);
  ed->SetWrapMode(opNone);
  ed->SetPrinterMetric(6, 0);
  ed->SetPrinterMetric(5, 0);
  const QString title = windowTitle();
  // Printing into a file: each spooled file is a document of its own, so
  // the second and later ones get numbered names beside the first instead
  // of writing over it.
  const QString chosenFile = Printer->outputFormat() == QPrinter::PdfFormat ? Printer->outputFileName() : QString();
  std::vector<std::string> printedFiles;
  bool cut = false;
  for (std::size_t i = 0; i < Files.size() && i < AttrRecords.size(); ++i) {
    ExtractAttributes(AttrRecords[i]);
    bool stop = false;
    if (TrimText(std::string(SplfAttr.Field(TSplfAttrField::DataStreamType))) == "*AFPDS") {
      Message("Cannot directly print *AFPDS spool file.  Download and use your favourite image editing software.",
              mtError, mbOK);
    } else {
      std::string into;
      if (!chosenFile.isEmpty()) {
        const std::string file = chosenFile.toStdString();
        into = printedFiles.empty() ? file : CreateUniqueName(file);
        // Judged again after the download, just before it is written.
        stop = !MayPrintInto(into);
      }
      try {
        if (!stop) {
          ed->SetFileName(Files[i]);
          if (ed->LinesWiderThanPage()) {
            cut = true;
            SetStatusText(0, kLinesWider);
          }
          if (!into.empty()) Printer->setOutputFileName(QString::fromStdString(into));
          ed->Print("", title, 0, 0, prAllPages, false, false);
          if (!chosenFile.isEmpty()) printedFiles.push_back(Printer->outputFileName().toStdString());
        }
      } catch (const std::exception& e) {
        Message(e.what(), mtError, mbOK);
        stop = true;
      }
    }
    ed->SetFileName("");
    std::error_code ec;
    std::filesystem::remove(Files[i], ec);
    if (stop) break;
  }
  delete ed;
  if (!chosenFile.isEmpty()) {
    Printer->setOutputFileName(chosenFile);
    std::string names;
    for (const std::string& file : printedFiles) names += (names.empty() ? "" : ", ") + file;
    if (!names.empty()) SetStatusText(0, PrintedTo(names, cut));
  }
  SetButtons(true);
}

void TMain::PrintOpenSpoolFile() {
  TFileEditor* ed = ActiveEditor();
  if (!ed) return;
  // The whole layout first; Esc stops it, and the print with it.
  bool complete = true;
  ed->BeginBusy(ed->GetTextSize());
  while (!ed->AppIdle()) {
    if (!ed->CheckAbort(ed->Layout.LayoutPos())) {
      complete = false;
      break;
    }
  }
  ed->EndBusy();
  if (!complete) return;
  const bool wider = SayIfLinesWider(*this, *ed);
  const int pages = static_cast<int>(std::clamp<std::int64_t>(ed->PageCount, 1, 0x7FFFFFFF));
  if (!PrinterAvailable) {
    const TTabDocument* doc = TabDocumentOf(PageController->currentIndex());
    ProposePrintFile(*Printer, *Registry, BaseFolder, doc ? doc->Name : std::string());
  }
  TPrintRange range = prAllPages;
  int from = 1, to = pages;
  if (!ShowPrintDialog(1, pages, true, range, from, to, wider ? kLinesWider : "")) return;
  // The dialog may have changed the paper or its orientation.
  const bool cut = SayIfLinesWider(*this, *ed);
  if (Printer->outputFormat() == QPrinter::PdfFormat && !MayPrintInto(Printer->outputFileName().toStdString())) return;
  try {
    ed->Print("", windowTitle(), to, from, range, false, false);
    if (Printer->outputFormat() == QPrinter::PdfFormat)
      SetStatusText(0, PrintedTo(Printer->outputFileName().toStdString(), cut));
  } catch (const std::exception& e) {
    Message(e.what(), mtError, mbOK);
  }
}

void TMain::PrinterSetup1Click() {
  QPageSetupDialog dialog(Printer.get(), this);
  dialog.setObjectName("PrinterSetupDialog");
  if (dialog.exec() != QDialog::Accepted) return;
  for (int page = 1; page < PageController->count(); ++page)
    if (TFileEditor* ed = EditorOf(page); ed && ed->WrapMode() == opPrinter) ed->PrinterChanged();
}
