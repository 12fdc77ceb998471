// The writer profile editor and the text preview in the main window: the
// export's editor hook, the editor's convert actions on the spooled-file
// list, and the first pages of the selected spooled file for the preview
// (an open document's are in Main1TabExport.cpp).

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <cstdio>

#include "foundation/forms/MainWindowParts.h"
#include "foundation/Prompts.h"
#include "foundation/forms/StartupForm1.h"
#include "platform/WholeFile.h"
#include "viewer-dialogs/PDFProfileOptions1.h"
#include "viewer-dialogs/Preview1.h"
#include "viewer-dialogs/QuarnDataValuesForm1.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "viewer/Main1.h"

void TMain::CreateProfileEditor() {
  // One preview for both forms that take picks from it.
  Preview = QuarnDataValuesForm ? QuarnDataValuesForm->Preview : new TPreview(this);
  Preview->SetPrompts(prompts_);
  PDFProfileOptions = new TPDFProfileOptions(BaseFolder, Preview, this);
  PDFProfileOptions->SetPrompts(prompts_);
  PDFProfileOptions->SaveForm = SaveDlg;
  PDFProfileOptions->Convert = [this](TPDFProfileOptions::TConvertAction Action) {
    return ConvertWithProfileEditor(Action);
  };
  auto pages = [this](int From, int To, std::string& Text) { return PreviewPages(From, To, Text); };
  PDFProfileOptions->PreviewSource = pages;
  if (QuarnDataValuesForm && !QuarnDataValuesForm->PreviewSource) QuarnDataValuesForm->PreviewSource = pages;
  ExportSteps.ProfileEditor = [this](TProfileEditorCall& Call) { return ShowProfileEditor(Call); };
}

int TMain::ShowProfileEditor(TProfileEditorCall& Call) {
  CreateForms();
  TPDFProfileOptions& editor = *PDFProfileOptions;
  editor.OutputFormat = Call.OutputFormat;
  ListFonts(editor.FontNames);
  editor.SetEditOnly(Call.Use == TProfileEditorCall::EditOnly);
  editor.SetPageRangeEnabled(Call.PageRange && IsListPage());
  // An open document previews its own text, without a page range.
  if (!IsListPage()) editor.SetPreviewTextEnabled(ActiveEditor() != nullptr);
  // From the save form, that form is the save: its name and folder stand,
  // and Save of the editor is not offered there.
  editor.SaveResultOffered = Call.Use != TProfileEditorCall::SaveFormOptions;
  // E-mail only when there is a mail step to hand the file to.
  editor.EmailResultOffered = static_cast<bool>(ExportSteps.Mail);
  editor.LoadProfiles();
  {
    const QSignalBlocker block(editor.ProfileCombo);
    if (Call.ProfileIndex >= 0 && Call.ProfileIndex < editor.ProfileCombo->count())
      editor.ProfileCombo->setCurrentIndex(Call.ProfileIndex);
  }
  // Centred on the main window with its title bar on the screen.
  CentreWindowOn(editor, *this);
  editor.exec();
  editor.SetEditOnly(false);
  if (editor.ResultCode == 1) Call.ProfileIndex = editor.ProfileCombo->currentIndex();
  return editor.ResultCode;
}

bool TMain::ConvertWithProfileEditor(int Action) {
  // On a document tab the tab's text is converted.
  if (!IsListPage()) return ConvertTabWithProfileEditor(Action);
  if (!HasSelectedSplf()) {
    Message("Select the spooled file to convert in the list first.", mtInformation, mbOK);
    return false;
  }
  // The save form may be open under the editor (its Options button): its
  // name and folder are put back after the run.
  const bool saveFormShown = SaveDlg->isVisible();
  const std::string typedName = SaveDlg->TypedFileName();
  const std::string folder = SaveDlg->SaveDialog->directory().absolutePath().toStdString();
  SaveDlg->SelectOutputFormat(PDFProfileOptions->OutputFormat, false);
  int result = 0;
  switch (Action) {
    case TPDFProfileOptions::caPreview:
      result = DownloadandSave({TExportRequest::TWhat::QuickView, 0, {.DeselectEach = false}});
      break;
    case TPDFProfileOptions::caSave:
      result = DownloadandSave({TExportRequest::TWhat::Save, 0, {.DeselectEach = false}});
      break;
    default:
      result = DownloadandSave({TExportRequest::TWhat::Mail, 0, {.DeselectEach = false, .SaveForm = false}});
      break;
  }
  if (saveFormShown) {
    SaveDlg->SetFolder(folder);
    SaveDlg->SetFileName(typedName);
  }
  return result == 0;
}

bool TMain::PreviewPages(int From, int To, std::string& Text) {
  Text.clear();
  if (!IsListPage()) return PreviewTabText(Text);
  const std::vector<std::string> keys = SelectedSplfKeys();
  if (keys.empty() || !Connected || !Comms) {
    if (Preview) Preview->ShowStatus("Select a spooled file of a host system first.");
    return false;
  }
  TDownloadRun run;
  {
    TExchangeScope exchange(*this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TDownloadSettings settings = TDownloadSettings::Viewer(BaseFolder);
    settings.ReportFormat = 1;
    // The first ten pages have a request of their own.
    settings.Mode = From == 1 && To == 10 ? 0 : 1;
    settings.FirstPage = From;
    settings.LastPage = To;
    run = DoMultiDownload({keys.front()}, settings, false, true, *Comms);
    QApplication::restoreOverrideCursor();
  }
  SetButtons(IsListPage());
  const bool got = !run.Files.empty() && ReadWholeFile(run.Files.front().File, Text);
  for (const TDownloadedFile& file : run.Files) std::remove(file.File.c_str());
  return got;
}
