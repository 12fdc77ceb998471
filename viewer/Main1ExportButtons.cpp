// The export buttons of the toolbar and the formatting items of the Options
// menu: on the list they save the selected spooled files in their format
// through the save form; on a document tab the PDF, RTF and HTML buttons
// save the tab's text in theirs. The formatting items open the profile
// editor of their writer for editing only.

#include <QAction>

#include "viewer/Main1.h"
#include "export/ExportNames.h"

void TMain::BuildExportButtons() {
  struct TButton {
    QAction* Action;
    void (TMain::*OnList)();
    int TabFormat;  // 0: nothing on a tab
  };
  const TButton buttons[] = {
      {PDFBtn, &TMain::SaveasPDFListPopMnuClick, ofPdf},
      {RTFBtn, &TMain::SaveasRTFListPopMnuClick, ofRtf},
      {HTMLBtn, &TMain::SaveasHTMLListPopMnuClick, ofHtml},
      {TIFBtn, &TMain::SaveasTIFListPopMnuClick, 0},
  };
  for (const TButton& b : buttons) {
    MarkReady(b.Action);
    connect(b.Action, &QAction::triggered, this, [this, b] {
      if (IsListPage())
        (this->*b.OnList)();
      else if (b.TabFormat != 0 && ActiveEditor())
        SaveAsFile(b.TabFormat, true);
    });
  }
  const std::pair<QAction*, void (TMain::*)()> items[] = {
      {PDFOptions1, &TMain::PDFOptions2Click},
      {RTFOptions1, &TMain::RTFOptions2Click},
      {HTMLOptions1, &TMain::HTMLOptions2Click},
  };
  for (const auto& [action, slot] : items) {
    MarkReady(action);
    connect(action, &QAction::triggered, this, slot);
  }
}
