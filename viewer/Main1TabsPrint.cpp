// Printing: the active tab (its layout completed first, so that the print
// dialog offers its real page count), and the selected spooled files of the
// list, downloaded and printed through a hidden editor. Without a system
// printer the printer writes a PDF file.

#include <QAction>
#include <QApplication>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabWidget>
#include <filesystem>

#include "controls/VPCtrls.h"
#include "foundation/Helpers1.h"
#include "viewer/Main1.h"

namespace {

// Said before printing a text whose lines the page cuts off.
constexpr const char* kLinesWider = "Lines are wider than the page: choose Landscape or a smaller font in Page Setup";

}  // namespace

bool TMain::ShowPrintDialog(int MinPage, int MaxPage, bool PageNumbers, TPrintRange& Range, int& FromPage,
                            int& ToPage) {
  QPrintDialog dialog(Printer.get(), this);
  dialog.setObjectName("PrintDialog");
  QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile;
  if (PageNumbers) options |= QAbstractPrintDialog::PrintPageRange;
  if (ActiveEditor() && (ActiveEditor()->State & stSelection)) options |= QAbstractPrintDialog::PrintSelection;
  dialog.setOptions(options);
  dialog.setMinMax(MinPage, MaxPage);
  dialog.setFromTo(MinPage, MaxPage);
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
  TPrintRange range = prAllPages;
  int from = 1, to = 1;
  if (!ShowPrintDialog(1, 1, false, range, from, to)) return;
  SetAllButtonsOff();
  std::vector<std::string> keys, files, names, widths, lengths, pageCounts, attrRecords, fontFaces;
  BuildRequests(keys);
  DoMultiDownload(keys, files, names, widths, lengths, pageCounts, attrRecords, fontFaces, -1, 1, 0, 0, true, true,
                  *Comms);
  PrintMulti(files, attrRecords);
}

void TMain::PrintMulti(const std::vector<std::string>& Files, const std::vector<std::string>& AttrRecords) {
  TFileEditor* ed = CreateTabEditor(this, true);
  ed->SetWrapMode(opNone);
  ed->SetPrinterMetric(6, 0);
  ed->SetPrinterMetric(5, 0);
  const QString title = windowTitle();
  for (std::size_t i = 0; i < Files.size() && i < AttrRecords.size(); ++i) {
    ExtractAttributes(AttrRecords[i]);
    bool stop = false;
    if (TrimText(std::string(SplfAttr.Field(TSplfAttrField::DataStreamType))) == "*AFPDS") {
      Message("Cannot directly print *AFPDS spool file.  Download and use your favourite image editing software.",
              mtError, mbOK);
    } else {
      try {
        ed->SetFileName(Files[i]);
        if (ed->LinesWiderThanPage()) SetStatusText(0, kLinesWider);
        ed->Print("", title, 0, 0, prAllPages, false, false);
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
  if (ed->LinesWiderThanPage()) SetStatusText(0, kLinesWider);
  const int pages = static_cast<int>(std::clamp<std::int64_t>(ed->PageCount, 1, 0x7FFFFFFF));
  TPrintRange range = prAllPages;
  int from = 1, to = pages;
  if (!ShowPrintDialog(1, pages, true, range, from, to)) return;
  try {
    ed->Print("", windowTitle(), to, from, range, false, false);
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
