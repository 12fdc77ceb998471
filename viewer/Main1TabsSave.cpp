// Saving document tabs: as report text, text, PDF, RTF or HTML, through the
// save form and the export's writers and naming.
//
// A save never leaves a half-written file: the tab's text goes into a new
// temporary file, is converted there when a writer format was chosen, and
// only a complete result takes its place by the naming option (replaced
// whole, a new numbered name, or appended). A tab is marked saved, and the
// status bar says so, only when the file was written.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>

#include "controls/textstore/TextBuffStreams.h"
#include "controls/FileEditor.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/rlkMRU.h"
#include "platform/AtomicFile.h"
#include "platform/FileLocks.h"
#include "platform/TempFiles.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "viewer/DocumentTab.h"
#include "viewer/Main1.h"
#include "export/ExportJob.h"

namespace {

namespace fs = std::filesystem;

bool SameFile(const std::string& A, const std::string& B) {
  std::error_code ec;
  return !A.empty() && !B.empty() && fs::equivalent(A, B, ec) && !ec;
}

}  // namespace

// ---------------------------------------------------------------------------
// The file a tab holds as its own

void TMain::StampTabFile(TTabDocument& Tab, const std::string& Name, const TFileStamp& Stamp) {
  Tab.StampedFile = Name;
  Tab.Stamp = Stamp;
}

bool TMain::MaySaveOverTabFile(const TTabDocument& Tab, const std::string& Name) {
  const std::string& own = Tab.StampedFile;
  if (own.empty() || (own != Name && !SameFile(own, Name))) return true;
  const TFileStamp& then = Tab.Stamp;
  // A file that is gone has nothing to lose.
  const TFileStamp now = StampOfPath(Name);
  if (!now.Known() || now == then) return true;
  const bool replaced = now.Device != then.Device || now.Inode != then.Inode;
  const std::string what =
      Name + (replaced ? " has been replaced by another program" : " was changed by another program");
  if (Message(what + " after it was last opened or saved here. Save over it?", mtWarning, mbYes | mbNo) == mrYes)
    return true;
  SetStatusText(0, "Not saved: " + what + ".");
  return false;
}

void TMain::SaveFileBtnClick() {
  if (IsListPage()) {
    if (!HasSelectedSplf()) return;
    DownloadandSave({TExportRequest::TWhat::Save});
    return;
  }
  const int page = PageController->currentIndex();
  // A tab saves no image: a caption without an extension of a text type
  // saves as a report.
  int index = OutputFormatOfExtension(FileExtension(PageController->tabText(page).toStdString()));
  if (index == 0 || index == ofTif) index = ofPrn;
  SaveAsFile(index, false);
}

void TMain::SaveAll1Click() {
  for (int page = 1; page < PageController->count(); ++page) {
    PageController->setCurrentIndex(page);
    SaveFileBtnClick();
  }
}

bool TMain::SaveAsFile(int Format, bool Prompt, bool Archive) {
  const int page = PageController->currentIndex();
  if (!EditorOf(page)) return false;
  const TTabDocument* doc = TabDocumentOf(page);
  // A tab of a download, a print area or a file that failed to load has no
  // file of its own to save back to: the save form asks for a name.
  const bool ownFile = doc && !doc->OwnTemp && !doc->Untitled;
  if (ownFile) {
    const std::string& file = doc->File;
    return SaveTabThroughDialog(page, Format, Prompt ? ChangeFileExtension(file, "") : file, Prompt, true,
                                Archive);
  }
  std::string name = PageController->tabText(page).toStdString();
  if (UpperText(FileExtension(name)) == ".TMP") name = ChangeFileExtension(name, "");
  return SaveTabThroughDialog(page, Format, name, true, true, Archive);
}

void TMain::SaveNewFile(TLinesViewer* Sender) {
  const int page = TabOf(Sender);
  if (page < 1) return;
  SaveTabThroughDialog(page, ofPrn, PageController->tabText(page).toStdString(), true, false);
}

void TMain::SaveModified(TLinesViewer* Sender, TModalResult& SaveRequest) {
  const TTabDocument* doc = TabDocumentOf(TabOf(Sender));
  // A tab with a file of its own (opened from disk or saved) is asked for
  // by that file's name; a download or a print area by its document name.
  const bool ownFile = doc && !doc->OwnTemp && !doc->Untitled && !doc->File.empty();
  const std::string name = !doc ? std::string() : ownFile ? fs::path(doc->File).filename().string() : TrimText(doc->Name);
  SaveRequest = static_cast<TModalResult>(Message("Save changes to " + name + "?", mtWarning, mbYes | mbNo | mbCancel));
}

bool TMain::SaveTabThroughDialog(int Page, int Format, const std::string& Name, bool ShowDialog,
                                 bool UpdateTab, bool Archive) {
  CreateForms();
  TFileEditor* ed = EditorOf(Page);
  if (!ed) return false;
  if (PageController->currentIndex() != Page) PageController->setCurrentIndex(Page);

  // 1. - 3. The form: folder, naming option, the five text formats.
  int nameOption = ReadRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "FileNameOption", 0);
  SaveDlg->SetFormats(TSaveDlg::TextFormats());
  SaveDlg->SelectOutputFormat(Format, true);
  // Appending is offered for report and text files only; a stored append
  // gives a writer's document a new numbered name instead.
  if (nameOption < 0 || nameOption > 2) nameOption = 0;
  if (nameOption >= SaveDlg->NameOptionBox->count()) nameOption = 1;
  SaveDlg->NameOptionBox->setCurrentIndex(nameOption);
  SaveDlg->LoadFormatProfiles(ProfilesFolder(BaseFolder));
  SaveDlg->DownloadOptionBtn->setEnabled(false);

  // 4. The form when asked for.
  std::string target = Name;
  if (ShowDialog) {
    SaveDlg->SetFolder(ReportFolder());
    if (Name.find('/') != std::string::npos) {
      SaveDlg->SetFolder(FolderOf(Name));
      SaveDlg->SetFileName(fs::path(Name).filename().string());
    } else {
      SaveDlg->SetFileName(Name);
    }
    const TTabDocument* doc = TabDocumentOf(Page);
    SaveDlg->StartExport(doc ? TrimText(doc->Name) : std::string(),
                         Archive ? TSaveDlg::TArchiveStart::Submit : TSaveDlg::TArchiveStart::Unavailable);
    saveDialogShown_ = true;
    const bool ok = SaveDlg->Execute();
    if (!ok) {
      saveDialogShown_ = false;
      SaveDlg->SetFormats(TSaveDlg::AllFormats());
      return false;
    }
    target = SaveDlg->FileName();
    nameOption = std::max(0, SaveDlg->NameOptionBox->currentIndex());
  } else {
    saveDialogShown_ = false;
  }

  // 5. The file.
  std::string saved;
  const bool written = SaveTab(target, saved, UpdateTab ? tsOwn : tsCopy);
  saveDialogShown_ = false;
  SaveDlg->SetFormats(TSaveDlg::AllFormats());
  if (!written) return false;
  ed->SetModified(false);
  if (UpdateTab) {
    PageController->setTabText(Page, QString::fromStdString(fs::path(saved).filename().string()));
    if (TTabDocument* doc = TabDocumentOf(Page)) {
      doc->File = saved;
      doc->OwnTemp = false;
      doc->Untitled = false;
    }
    SetStatusText(0, "Spool file successfully saved as: " + saved);
  }
  WriteRegString(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", ExtractFileDir(target));
  WriteRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "FileNameOption", nameOption);
  return true;
}

bool TMain::SaveSpoolFileToDisk(const std::string& FileName, std::string& SavedName, bool Scratch) {
  return SaveTab(FileName, SavedName, Scratch ? tsScratch : tsCopy);
}

bool TMain::SaveTab(const std::string& FileName, std::string& SavedName, TTabSave Kind) {
  const bool scratch = Kind == tsScratch;
  const int page = PageController->currentIndex();
  TFileEditor* ed = EditorOf(page);
  if (!ed) return false;
  TTabDocument* doc = TabDocumentOf(page);
  const int format = SaveDlg->OutputFormat();
  int option = SaveDlg->NameOptionBox->currentIndex();
  if (option < 0 || option > 2) option = 0;
  // Appending is for report and text files only, and never to the file the
  // tab's text came from: those get a new numbered name instead.
  if (option == 2 && (!IsTextFormat(format) || (doc && SameFile(FileName, doc->File))))
    option = 1;

  // A save that fails says so, and the status bar keeps saying it (not the
  // conversion's last word).
  auto fail = [&](const std::string& Text) {
    if (!scratch) SetStatusText(0, Text);
    Message(Text, mtError, mbOK);
    return false;
  };
  // Refused before anything is written: no file to save at the name, a
  // folder that cannot take it (an append writes beside the file a link
  // names, which the naming judges), or a file its owner made read-only
  // that would be written over or appended to.
  std::string why = SaveTargetProblem(FileName);
  if (why.empty() && option != 2) why = FolderProblem(FileName);
  if (why.empty() && option != 1) why = ReadOnlyProblem(FileName, option == 2);
  if (!why.empty()) return fail("Could not save " + FileName + ": " + why);
  // The tab's own file, changed by another program since the tab read or
  // wrote it, is only written over when the user agrees.
  if (option == 0 && !scratch && doc && !MaySaveOverTabFile(*doc, FileName)) return false;

  // 1. - 2. The text into a new temporary file. A save the tab takes as its
  // own keeps it open: the text as it was written, whatever the conversion
  // and the naming make of the file.
  const std::string work = MakeTempFile("VL1");
  if (work.empty()) return fail("Could not save " + FileName + ": no temporary file could be made.");
  struct TRemove {
    std::string Name;
    ~TRemove() {
      std::error_code ec;
      fs::remove(Name, ec);
    }
  } removeWork{work};
  std::unique_ptr<TFileStream> written;
  try {
    ed->WriteTextTo(work);
    if (Kind == tsOwn) written = std::make_unique<TFileStream>(work);
  } catch (const std::exception& e) {
    return fail("Could not save " + FileName + ": " + e.what());
  }

  // 3. - 4. Converted there for the writers, and put in place by the
  // naming option.
  TConversion conversion;
  conversion.FileName = work;
  conversion.DocumentName = FileName;
  if (WriterOf(format)) {
    conversion.Profile = SaveDlg->ChosenProfile();
    conversion.Width = doc ? doc->Width : 0;
    conversion.Lines = doc ? doc->Length : 0;
    conversion.PageCount = doc ? doc->PageCount : 0;
    if (format == ofPdf) ListFonts(conversion.FontNames);
    conversion.Status = [this](const std::string& Text) { SetStatusText(0, Text); };
  }
  TExportSaver saver(option);
  const TLocalExport exported = ExportLocalFile(format, conversion, FileName, saver);
  if (WriterOf(format) && !exported.Conversion.Written)
    return fail("Could not convert the text to " + OutputFormatName(format) + " (result " +
                std::to_string(exported.Conversion.Code) + "): " + exported.Conversion.Error);
  const std::vector<std::string>& notices = exported.Conversion.Notices;
  const TExportSaver::TPlaced& placed = exported.Placed;
  if (!placed.Ok) return fail(placed.Error);
  SavedName = placed.Name;
  tabSaved_ = {SavedName};
  // The file the tab now holds as its own, as it was written; the text
  // belongs to it.
  if (doc && (Kind == tsOwn || (!scratch && !doc->StampedFile.empty() && SameFile(doc->StampedFile, SavedName))))
    StampTabFile(*doc, SavedName, StampOfPath(SavedName));
  if (Kind == tsOwn) {
    if (written && IsTextFormat(format) && option != 2) written->Renamed(SavedName);
    ed->TextSaved(std::move(written));
  }
  if (!scratch) {
    WriteRegString(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", ExtractFileDir(SavedName));
    rlkMRU1->AddItem(SavedName);
  }
  for (const std::string& notice : notices) Message(notice, mtWarning, mbOK);

  // 5. The zip step, when the form was shown with compression ticked.
  if (!scratch && saveDialogShown_ && ExportSteps.Zip && SaveDlg->CompressBox->isChecked()) {
    TExportedFiles files;
    files.SavedNames = {SavedName};
    files.AppendedNames = saver.AppendedNames();
    files.Choices = SaveDlg->Choices();
    files.Choices.OutputFormat = format;
    tabSaved_.clear();
    if (ExportSteps.Zip(files) == 0) tabSaved_ = files.SavedNames;
  }
  return true;
}
