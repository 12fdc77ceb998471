// TTextViewer: printing. The text is laid out again with the printer's
// widths and printed page by page as the layout pages it, so that the
// printed pages are the pages the view shows.

#include <QFontInfo>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "controls/textstore/AnsiText.h"
#include "controls/FileView.h"
#include "controls/FileViewCanvas.h"
#include "writers/PrintPdf.h"

namespace {

// Each page the printer's own PDF engine finishes takes a few hundred KiB
// of heap for its compressor and buffers and hands it back; at the top of
// the heap the C library gives such memory back to the system, and the
// next page faults it in again. While printing, a block is held above a
// reserve of free heap, so that the pages' buffers come from the reserve
// and go back to it: the memory is kept, not returned and fetched again.
class THeapReserve {
 public:
  THeapReserve() {
    std::vector<void*> blocks;
    blocks.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i)
      if (void* b = std::malloc(kBlock)) blocks.push_back(b);
    if (blocks.empty()) return;
    // The highest block stays: the others, freed, lie below it.
    const auto top = std::max_element(blocks.begin(), blocks.end(), std::less<void*>());
    fence_ = *top;
    for (void* b : blocks)
      if (b != fence_) std::free(b);
  }
  ~THeapReserve() { std::free(fence_); }
  THeapReserve(const THeapReserve&) = delete;
  THeapReserve& operator=(const THeapReserve&) = delete;

 private:
  // Blocks small enough to come from the heap, not from a mapping of
  // their own.
  static constexpr std::size_t kBlock = 64 * 1024 - 64;
  static constexpr int kBlocks = 512;
  void* fence_ = nullptr;
};

}  // namespace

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

bool TTextViewer::LinesWiderThanPage() {
  if (!printer_ || !canvas_->HasPrinter() || wrapMode_ == opPrinter) return false;
  for (std::int64_t before = -1; !Layout.PaginateStep();) {
    if (Layout.LayoutPos() == before && !Layout.LayoutComplete) break;  // held
    before = Layout.LayoutPos();
  }
  // The printed lines have as many characters as the screen's (BeginPrint).
  TFontMetrics metrics;
  if (!canvas_->MeasurePrinter(metrics)) return false;
  const std::int64_t widest =
      MulDiv64(Layout.MaxLineWidth, std::max(metrics.AvgCharWidth, 1), std::max(buffer_->AvgCharWidth(), 1));
  return widest > printer_->width() - PrintLayout.Left - PrintLayout.Right;
}

std::int64_t TTextViewer::PrinterWrapWidth() {
  if (!printer_ || !canvas_->HasPrinter()) return 0;
  return std::max<std::int64_t>(printer_->width() - (PrintLayout.Left + PrintLayout.Right),
                                buffer_->PrinterAvgCharWidth());
}

std::unique_ptr<TPrintPdf> TTextViewer::OpenPrintPdf() {
  // A printer that makes a PDF file gets one written here, its text in
  // runs, when that shows what the printer's painter would draw.
  if (!PrintPdfDirect || printer_->outputFormat() != QPrinter::PdfFormat || printer_->outputFileName().isEmpty())
    return nullptr;
  std::string header;
  if (!QStringToAnsi(printHeader_, header)) return nullptr;
  TPrintPdf::TFace face;
  auto pdf = std::make_unique<TPrintPdf>();
  if (!canvas_->PrinterFace(face) || !pdf->SetFace(face)) return nullptr;
  const QPageLayout layout = printer_->pageLayout();
  const int dpi = printer_->resolution();
  const QRectF paper = layout.fullRectPoints();
  const QRect paint = layout.paintRectPixels(dpi);
  TPrintPdf::TPaper p;
  p.Width = paper.width();
  p.Height = paper.height();
  p.Scale = 72.0 / dpi;
  p.Left = paint.left() * p.Scale;
  p.Top = paint.top() * p.Scale;
  if (!pdf->Open(printer_->outputFileName().toStdString(), printer_->docName().toStdU16String(), p))
    throw EPrinterError("The printer could not start the document");
  return pdf;
}

void TTextViewer::BeginPrint(bool WrapToPrinter) {
  if (!printer_ || !canvas_->HasPrinter() || !printer_->isValid())
    throw EPrinterError("There is no printer to print on");
  printPdf_ = OpenPrintPdf();
  if (!printPdf_) {
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(printer_)) throw EPrinterError("The printer could not start the document");
    printPainter_ = std::move(painter);
  }
  printing_ = true;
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
  if (!printing_) return;
  printing_ = false;
  buffer_->SetOutputDevice(odDisplay);
  SetWrapMode(printWrapMode_);
  ScrollToOffset(std::min(printCaret_, GetTextSize()));
  if (printPainter_) {
    printPainter_->end();
    printPainter_.reset();
  }
  if (printPdf_) {
    canvas_->Pdf = nullptr;
    printPdfWritten_ = printPdf_->Finish();
    printPdf_.reset();
  }
}

void TTextViewer::PrintLine(QPainter& Canvas, int X, int Y, bool& NextIsPageBreak, TPrintRange Range,
                            std::int64_t Line) {
  canvas_->Painter = &Canvas;
  try {
    DrawPrintedLine(X, Y, NextIsPageBreak, Range, Line, PrintRoom(X));
  } catch (...) {
    canvas_->Painter = nullptr;
    throw;
  }
  canvas_->Painter = nullptr;
}

std::int64_t TTextViewer::PrintRoom(int X) {
  // No byte is narrower than the narrowest width, so no more bytes than
  // this can show between X and the page's right edge.
  if (!printer_) return std::numeric_limits<std::int64_t>::max();
  const TCharWidths& widths = buffer_->PrinterWidths();
  const int narrowest = std::max(*std::min_element(widths.begin(), widths.end()), 1);
  return std::max<std::int64_t>(printer_->width() - X, 0) / narrowest + 1;
}

void TTextViewer::DrawPrintedLine(int X, int Y, bool& NextIsPageBreak, TPrintRange Range, std::int64_t Line,
                                  std::int64_t Room) {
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
  // A line longer than the page is cut where the page ends.
  canvas_->TextColor = Qt::black;
  buffer_->DrawText(X, Y, X, std::min(to - from, Room), from);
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
  const int width = printer_->width(), height = printer_->height();
  const int lineHeight = std::max(PrintLayout.LineHeight, 1);
  const QRect textArea(PrintLayout.Left, 0, std::max(width - PrintLayout.Left - PrintLayout.Right, 1), height);
  const QRect headerBox(0, PrintLayout.HeaderY, width, lineHeight);
  const QRect footerBox(0, height - PrintLayout.FooterY - lineHeight, width, lineHeight);
  // A text centred in a box at its top (or bottom), drawn where the
  // printer's painter draws it.
  TPrintPdf* pdf = printPdf_.get();
  const QFontMetrics metrics(canvas_->PrinterFont(), printer_);
  auto centred = [&](const QString& Text, const QRect& Box, bool Bottom) {
    if (!pdf) {
      printPainter_->drawText(Box, Qt::AlignHCenter | (Bottom ? Qt::AlignBottom : Qt::AlignTop), Text);
      return;
    }
    std::string bytes;
    QStringToAnsi(Text, bytes);
    const int textWidth = static_cast<int>(bytes.size()) * buffer_->PrinterWidths()['M'];
    const int top = Bottom ? Box.bottom() + 1 - metrics.height() : Box.top();
    pdf->Text(Box.left() + (Box.width() - textWidth) / 2, top + metrics.ascent(), bytes);
  };
  QPainter* p = printPainter_.get();
  std::optional<THeapReserve> reserve;
  if (p) {
    p->setFont(canvas_->PrinterFont());
    p->setPen(Qt::black);
    reserve.emplace();
  }
  canvas_->Pdf = pdf;
  canvas_->Painter = p;
  struct Detach {
    TQtTextCanvas& Canvas;
    ~Detach() { Canvas.Painter = nullptr; }
  } detach{*canvas_};
  const std::int64_t room = PrintRoom(PrintLayout.Left);
  BeginBusy(pages);
  Layout.GotoLineCursor(firstLine, false);
  TLineWalker w = Layout.Cur;
  bool more = w.Line <= lastLine;
  for (std::int64_t j = 1; j <= pages; ++j) {
    if (!CheckAbort(j)) break;
    if (OnPagePrint) OnPagePrint(this, j, pages);
    if (pdf)
      pdf->BeginPage();
    else if (j > 1 && !printer_->newPage())
      throw EPrinterError("The printer could not start a new page");
    if (!Header.isEmpty()) centred(Header, headerBox, false);
    // The rows of this page: a form-feed line takes none.
    const std::int64_t page = firstPage + j - 1;
    if (pdf) {
      pdf->Clip(textArea.x(), textArea.y(), textArea.width(), textArea.height());
    } else {
      p->save();
      p->setClipRect(textArea);
    }
    std::int64_t rows = 0;
    while (more && w.Page <= page && rows < LinesPerPage) {
      const bool formFeed = w.Length == 0 && buffer_->IsFormFeedAt(w.Start);
      if (!formFeed) {
        bool nextIsBreak = false;
        DrawPrintedLine(PrintLayout.Left, static_cast<int>(PrintLayout.Top + rows * lineHeight), nextIsBreak, Range,
                        w.Line, room);
        ++rows;
      }
      more = w.Line < lastLine && Layout.StepForward(w);
    }
    if (pdf)
      pdf->Unclip();
    else
      p->restore();
    if (PageNumbers) centred(QStringLiteral("Page %1").arg(j), footerBox, true);
    if (pdf) pdf->EndPage();
  }
}

void TTextViewer::Print(const QString& Header, const QString& Title, std::int64_t ToPage, std::int64_t FromPage,
                        TPrintRange Range, bool WrapToPrinter, bool PageNumbers) {
  if (Range == prSelection && !HasSelection()) return;
  // A range that ends before it starts prints nothing.
  if (Range == prPageNums && FromPage > ToPage) return;
  SetStateFlag(stPrinting, true);
  printHeader_ = Header;
  printPdfWritten_ = true;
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
  if (!printPdfWritten_) throw EPrinterError("The printer could not write the document");
}
