// Page setup of the active document tab: its print margins and the
// printer's orientation, applied to the tab (and the orientation to every
// tab's printer layout), and optionally kept as the default for the tabs
// opened later and for the next run.

#include <QCheckBox>
#include <QComboBox>
#include <QPageLayout>
#include <QPrinter>
#include <QTabWidget>

#include "controls/FileEditor.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/settings/RegistryUtils.h"
#include "viewer-dialogs/PageSetup1.h"
#include "viewer/Main1.h"

namespace {

enum { kLeft = 1, kRight = 2, kTop = 3, kBottom = 4 };

}  // namespace

void TMain::PageSetup1Click() {
  TFileEditor* ed = ActiveEditor();
  if (!ed || !PageSetup) return;
  PageSetup->SetMargins({ed->GetPrinterMetric(kLeft), ed->GetPrinterMetric(kTop), ed->GetPrinterMetric(kRight),
                         ed->GetPrinterMetric(kBottom)});
  PageSetup->OrientationBox->setCurrentIndex(
      Printer && Printer->pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0);
  // The margins must leave a line and a character on the printable part of
  // the page (in portrait; the form turns it for landscape).
  if (Printer && ed->PrintLineHeight() > 0 && Printer->logicalDpiX() > 0 && Printer->logicalDpiY() > 0) {
    QSizeF page = Printer->pageRect(QPrinter::Inch).size();
    if (Printer->pageLayout().orientation() == QPageLayout::Landscape) page.transpose();
    PageSetup->SetPage(page.width(), page.height(), double{1} * ed->PrintLineHeight() / Printer->logicalDpiY(),
                       double{1} * ed->Buffer()->PrinterAvgCharWidth() / Printer->logicalDpiX());
  } else {
    PageSetup->SetPage(0, 0, 0, 0);
  }
  if (PageSetup->exec() != QDialog::Accepted) return;

  const TPageMargins margins = PageSetup->Margins();
  for (auto [index, value] : {std::pair{kLeft, margins.Left}, {kRight, margins.Right}, {kTop, margins.Top},
                              {kBottom, margins.Bottom}})
    ed->SetPrinterMetric(index, static_cast<float>(value));
  const int orientation = PageSetup->OrientationBox->currentIndex();
  if (Printer) {
    // A printer that refuses the orientation keeps its own.
    Printer->setPageOrientation(orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    for (int page = 1; page < PageController->count(); ++page)
      if (TFileEditor* tab = EditorOf(page)) tab->PrinterChanged();
  }
  if (!PageSetup->SetDefault->isChecked()) return;
  int failed = 0;
  for (auto [name, value] : {std::pair{"Footer", margins.Bottom}, {"Header", margins.Top}, {"Left", margins.Left},
                             {"Right", margins.Right}})
    failed |= WriteRegFloat(*Registry, HKEY_CURRENT_USER, cfgkey::SplPrint, name, value);
  failed |= WriteRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::SplPrint, "Orientation", orientation);
  if (failed) Message("The page setup could not be saved as the default.", mtError, mbOK);
}
