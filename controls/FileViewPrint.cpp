// TTextViewer: printing. The text is laid out again with the printer's
// widths and printed page by page as the layout pages it, so that the
// printed pages are the pages the view shows.

#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "controls/FileView.h"
#include "controls/FileViewCanvas.h"

float TTextViewer::GetPrinterMetric(int Index) const {
  if (Index < 1 || Index > 6) throw std::runtime_error("Invalid call to GetPrinterMetric");
  return printerMetrics_[static_cast<std::size_t>(Index - 1)];
}

void TTextViewer::SetPrinterMetric(int Index, float Value) {
  if (Index >= 1 && Index <= 6) printerMetrics_[static_cast<std::size_t>(Index - 1)] = Value;
  UpdatePrintLayout();
}

void TTextViewer::SetPrinter(QPrinter* Printer) {
  printer_ = Printer;
  canvas_->SetPrinter(Printer);
  buffer_->InvalidateMetrics();
  Layout.TextChanged();
  PrinterChanged();
}

void TTextViewer::UpdatePrintLayout() {
  int dpiX = 0, dpiY = 0, height = 0, lineHeight = LineHeight;
  if (printer_ && canvas_->HasPrinter()) {
    dpiX = printer_->logicalDpiX();
    dpiY = printer_->logicalDpiY();
    height = printer_->height();
    lineHeight = canvas_->PrinterLineHeight();
  }
  PrintLayout = ComputePrintLayout(printerMetrics_, dpiX, dpiY, height, lineHeight);
  if (PrintLayout.LinesPerPage == LinesPerPage) return;
  // The soft page breaks move: the pages are counted again.
  LinesPerPage = PrintLayout.LinesPerPage;
  if (WindowCreated() && !(State & stPrinting))
    SetWrapMode(wrapMode_);
  else
    Layout.RestartLayout(0);
}

void TTextViewer::PrinterChanged() {
  UpdatePrintLayout();
  if (WindowCreated() && !(State & stPrinting)) SetWrapMode(wrapMode_);
  InvalidateAll();
}

std::int64_t TTextViewer::PrinterWrapWidth() {
  if (!printer_ || !canvas_->HasPrinter()) return 0;
  return std::max<std::int64_t>(printer_->width() - (PrintLayout.Left + PrintLayout.Right),
                                buffer_->PrinterAvgCharWidth());
}

void TTextViewer::BeginPrint(bool WrapToPrinter) {
  if (!printer_ || !canvas_->HasPrinter() || !printer_->isValid())
    throw EPrinterError("There is no printer to print on");
  auto painter = std::make_unique<QPainter>();
  if (!painter->begin(printer_)) throw EPrinterError("The printer could not start the document");
  printPainter_ = std::move(painter);
  printWrapMode_ = wrapMode_;
  printCaret_ = GetCaretOffset();
  if (WrapToPrinter && wrapMode_ != opPrinter) SetWrapMode(opPrinter);
  buffer_->SetOutputDevice(odPrinter);
  if (wrapMode_ == opWrapScreenWidth || wrapMode_ == opAbsoluteWrap) {
    // The same number of characters on a line as on the screen.
    const double scale = double{1} * buffer_->PrinterAvgCharWidth() / std::max(buffer_->AvgCharWidth(), 1);
    buffer_->SetMaxWidth(std::llround(scale * static_cast<double>(buffer_->MaxWidth())));
  }
  Layout.TextChanged();
  Layout.ResetLayout();
  // The whole text is paged before the first page prints.
  for (std::int64_t before = -1; !Layout.PaginateStep();) {
    if (Layout.LayoutPos() == before && !Layout.LayoutComplete) break;  // held
    before = Layout.LayoutPos();
  }
}

void TTextViewer::EndPrint() {
  if (!printPainter_) return;
  buffer_->SetOutputDevice(odDisplay);
  SetWrapMode(printWrapMode_);
  ScrollToOffset(std::min(printCaret_, GetTextSize()));
  printPainter_->end();
  printPainter_.reset();
}

void TTextViewer::PrintLine(QPainter& Canvas, int X, int Y, bool& NextIsPageBreak, TPrintRange Range,
                            std::int64_t Line) {
  Layout.GotoLineCursor(Line, false);
  const TLineWalker& line = Layout.Cur;
  NextIsPageBreak = line.HasNext && buffer_->IsFormFeedAt(line.Next);
  if (line.Length == 0) return;
  std::int64_t from = line.Start, to = line.Start + line.Length;
  if (Range == prSelection) {
    from = std::max(from, Layout.SelStartOffset);
    to = std::min(to, Layout.SelEndOffset);
  }
  if (to <= from) return;
  // A line longer than the page is cut where the page ends: no byte is
  // narrower than the narrowest width, so no more bytes than this can show.
  const TCharWidths& widths = buffer_->PrinterWidths();
  const int narrowest = std::max(*std::min_element(widths.begin(), widths.end()), 1);
  const std::int64_t room = printer_ ? std::max<std::int64_t>(printer_->width() - X, 0) / narrowest + 1 : to - from;
  canvas_->Painter = &Canvas;
  canvas_->TextColor = Qt::black;
  try {
    buffer_->DrawText(X, Y, X, std::min(to - from, room), from);
  } catch (...) {
    canvas_->Painter = nullptr;
    throw;
  }
  canvas_->Painter = nullptr;
}

void TTextViewer::PrintPages(const QString& Header, TPrintRange Range, std::int64_t FromPage, std::int64_t ToPage,
                             bool PageNumbers) {
  std::int64_t firstLine = 0, lastLine = -1, firstPage = 1, lastPage = 0;
  switch (Range) {
    case prAllPages:
      lastLine = LastLine;
      lastPage = PageCount;
      break;
    case prSelection:
      // The selection's lines as the printer lays them out.
      firstLine = OffsetToPos(Layout.SelStartOffset).Line;
      firstPage = Layout.Cur.Page;
      lastLine = OffsetToPos(Layout.SelEndOffset).Line;
      lastPage = Layout.Cur.Page;
      break;
    case prPageNums:
      firstPage = std::max<std::int64_t>(FromPage, 1);
      lastPage = std::min(ToPage, PageCount);
      if (firstPage > lastPage) return;  // nothing to print
      firstLine = GetPageStart(firstPage);
      lastLine = GetPageStart(lastPage + 1) - 1;
      break;
    default:
      throw std::runtime_error("PrintRange undefined in call to Print");
  }
  const std::int64_t pages = lastPage - firstPage + 1;
  if (pages <= 0) return;
  QPainter& p = *printPainter_;
  const int width = printer_->width(), height = printer_->height();
  const int lineHeight = std::max(PrintLayout.LineHeight, 1);
  p.setFont(canvas_->PrinterFont());
  p.setPen(Qt::black);
  BeginBusy(pages);
  Layout.GotoLineCursor(firstLine, false);
  TLineWalker w = Layout.Cur;
  bool more = w.Line <= lastLine;
  for (std::int64_t j = 1; j <= pages; ++j) {
    if (!CheckAbort(j)) break;
    if (OnPagePrint) OnPagePrint(this, j, pages);
    if (j > 1 && !printer_->newPage()) throw EPrinterError("The printer could not start a new page");
    if (!Header.isEmpty())
      p.drawText(QRect(0, PrintLayout.HeaderY, width, lineHeight), Qt::AlignHCenter | Qt::AlignTop, Header);
    // The rows of this page: a form-feed line takes none.
    const std::int64_t page = firstPage + j - 1;
    p.save();
    p.setClipRect(QRect(PrintLayout.Left, 0, std::max(width - PrintLayout.Left - PrintLayout.Right, 1), height));
    std::int64_t rows = 0;
    while (more && w.Page <= page && rows < LinesPerPage) {
      const bool formFeed = w.Length == 0 && buffer_->IsFormFeedAt(w.Start);
      if (!formFeed) {
        bool nextIsBreak = false;
        PrintLine(p, PrintLayout.Left, static_cast<int>(PrintLayout.Top + rows * lineHeight), nextIsBreak, Range,
                  w.Line);
        ++rows;
      }
      more = w.Line < lastLine && Layout.StepForward(w);
    }
    p.restore();
    if (PageNumbers)
      p.drawText(QRect(0, height - PrintLayout.FooterY - lineHeight, width, lineHeight),
                 Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("Page %1").arg(j));
  }
}

void TTextViewer::Print(const QString& Header, const QString& Title, std::int64_t ToPage, std::int64_t FromPage,
                        TPrintRange Range, bool WrapToPrinter, bool PageNumbers) {
  if (Range == prSelection && !HasSelection()) return;
  // A range that ends before it starts prints nothing.
  if (Range == prPageNums && FromPage > ToPage) return;
  SetStateFlag(stPrinting, true);
  auto finish = [this] {
    if (isVisible() && isEnabled()) setFocus();
    if (State & stBusy) EndBusy();
    EndPrint();
    SetStateFlag(stPrinting, false);
    InvalidateAll();
  };
  try {
    if (printer_) printer_->setDocName(Title);
    UpdatePrintLayout();
    BeginPrint(WrapToPrinter);
    PrintPages(Header, Range, FromPage, ToPage, PageNumbers);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}
