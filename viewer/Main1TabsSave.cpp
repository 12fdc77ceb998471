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

#include "controls/TextBuffStreams.h"
#include "controls/FileEditor.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/rlkMRU.h"
#include "platform/AtomicFile.h"
#include "platform/FileLocks.h"
#include "platform/TempFiles.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "viewer/Main1.h"
#include "export/ExportNames.h"
#include "export/SplfConvert.h"

namespace {

namespace fs = std::filesystem;

int Number(const std::vector<std::string>& List, std::size_t Entry) {
  if (Entry >= List.size()) return 0;
  try {
    return std::max(0, std::stoi(List[Entry]));
  } catch (const std::exception&) {
    return 0;
  }
}

bool SameFile(const std::string& A, const std::string& B) {
  std::error_code ec;
  return !A.empty() && !B.empty() && fs::equivalent(A, B, ec) && !ec;
}

constexpr const char* kOwnFile = "ownFile";
constexpr const char* kOwnFileStamp = "ownFileStamp";

}  // namespace

// ---------------------------------------------------------------------------
// The file a tab holds as its own

void TMain::StampTabFile(QWidget* Sheet, const std::string& Name, const TFileStamp& Stamp) {
  Sheet->setProperty(kOwnFile, QString::fromStdString(Name));
  Sheet->setProperty(kOwnFileStamp, QVariantList{static_cast<qulonglong>(Stamp.Device),
                                                 static_cast<qulonglong>(Stamp.Inode),
                                                 static_cast<qlonglong>(Stamp.Size),
                                                 static_cast<qlonglong>(Stamp.ModifiedNs)});
}

bool TMain::MaySaveOverTabFile(QWidget* Sheet, const std::string& Name) {
  const std::string own = Sheet->property(kOwnFile).toString().toStdString();
  const QVariantList stored = Sheet->property(kOwnFileStamp).toList();
  if (own.empty() || stored.size() != 4 || (own != Name && !SameFile(own, Name))) return true;
  TFileStamp then;
  then.Device = static_cast<dev_t>(stored[0].toULongLong());
  then.Inode = static_cast<ino_t>(stored[1].toULongLong());
  then.Size = stored[2].toLongLong();
  then.ModifiedNs = stored[3].toLongLong();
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
    CreateForms();
    DownloadandSave(true, false, false, false, true);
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

bool TMain::SaveAsFile(int FilterIndex, bool Prompt, bool Archive) {
  const int page = PageController->currentIndex();
  if (!EditorOf(page)) return false;
  const std::size_t entry = static_cast<std::size_t>(page - 1);
  QWidget* sheet = PageController->widget(page);
  // A tab of a download, a print area or a file that failed to load has no
  // file of its own to save back to: the save form asks for a name.
  const bool ownFile = entry < TabFiles.size() && !sheet->property("ownTemp").toBool() &&
                       !sheet->property("untitled").toBool();
  if (ownFile) {
    const std::string& file = TabFiles[entry];
    return SaveTabThroughDialog(page, FilterIndex, Prompt ? ChangeFileExtension(file, "") : file, Prompt, true,
                                Archive);
  }
  std::string name = PageController->tabText(page).toStdString();
  if (UpperText(FileExtension(name)) == ".TMP") name = ChangeFileExtension(name, "");
  return SaveTabThroughDialog(page, FilterIndex, name, true, true, Archive);
}

void TMain::SaveNewFile(TLinesViewer* Sender) {
  const int page = TabOf(Sender);
  if (page < 1) return;
  SaveTabThroughDialog(page, ofPrn, PageController->tabText(page).toStdString(), true, false);
}

void TMain::SaveModified(TLinesViewer* Sender, TModalResult& SaveRequest) {
  const int page = TabOf(Sender);
  const std::size_t entry = static_cast<std::size_t>(page - 1);
  const std::string name = page >= 1 && entry < DocNames.size() ? TrimText(DocNames[entry]) : std::string();
  SaveRequest = static_cast<TModalResult>(Message("Save changes to " + name + "?", mtWarning, mbYes | mbNo | mbCancel));
}

bool TMain::SaveTabThroughDialog(int Page, int FilterIndex, const std::string& Name, bool ShowDialog,
                                 bool UpdateTab, bool Archive) {
  CreateForms();
  TFileEditor* ed = EditorOf(Page);
  if (!ed) return false;
  if (PageController->currentIndex() != Page) PageController->setCurrentIndex(Page);

  // 1. - 3. The form: folder, naming option, the five text formats.
  int nameOption = ReadRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "FileNameOption", 0);
  SaveDlg->SetFormats({ofPrn, ofTxt, ofPdf, ofRtf, ofHtml});
  SaveDlg->SelectOutputFormat(FilterIndex, true);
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
    const std::size_t entry = static_cast<std::size_t>(Page - 1);
    SaveDlg->StartExport(entry < DocNames.size() ? TrimText(DocNames[entry]) : std::string(),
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
    const std::size_t entry = static_cast<std::size_t>(Page - 1);
    PageController->setTabText(Page, QString::fromStdString(fs::path(saved).filename().string()));
    if (entry < TabFiles.size()) TabFiles[entry] = saved;
    QWidget* sheet = PageController->widget(Page);
    sheet->setProperty("ownTemp", false);
    sheet->setProperty("untitled", false);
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
  QWidget* sheet = PageController->widget(page);
  const std::size_t entry = static_cast<std::size_t>(page - 1);
  const int format = SaveDlg->OutputFormat();
  int option = SaveDlg->NameOptionBox->currentIndex();
  if (option < 0 || option > 2) option = 0;
  // Appending is for report and text files only, and never to the file the
  // tab's text came from: those get a new numbered name instead.
  if (option == 2 && (format >= ofPdf || (entry < TabFiles.size() && SameFile(FileName, TabFiles[entry]))))
    option = 1;

  std::string why = FileNameProblem(FileName);
  if (why.empty()) why = FolderProblem(FileName);
  if (!why.empty()) {
    Message("Could not save " + FileName + ": " + why, mtError, mbOK);
    return false;
  }
  // The tab's own file, changed by another program since the tab read or
  // wrote it, is only written over when the user agrees.
  if (option == 0 && !scratch && !MaySaveOverTabFile(sheet, FileName)) return false;

  // 1. - 2. The text into a new temporary file. A save the tab takes as its
  // own keeps it open: the text as it was written, whatever the conversion
  // and the naming make of the file.
  const std::string work = MakeTempFile("VL1");
  if (work.empty()) {
    Message("Could not save " + FileName + ": no temporary file could be made.", mtError, mbOK);
    return false;
  }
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
    Message("Could not save " + FileName + ": " + e.what(), mtError, mbOK);
    return false;
  }

  // 3. Converted there for the writers.
  std::vector<std::string> notices;
  if (format == ofPdf || format == ofRtf || format == ofHtml) {
    TConversion conversion;
    conversion.FileName = work;
    conversion.DocumentName = FileName;
    conversion.Profile = SaveDlg->ChosenProfile();
    conversion.Width = Number(TabWidths, entry);
    conversion.Lines = Number(TabLengths, entry);
    conversion.PageCount = Number(TabPageCounts, entry);
    if (format == ofPdf) ListFonts(conversion.FontNames);
    conversion.Status = [this](const std::string& Text) { SetStatusText(0, Text); };
    const TConvertResult converted = format == ofPdf   ? ConvertToPDF(conversion)
                                     : format == ofRtf ? ConvertToRTF(conversion)
                                                       : ConvertToHTML(conversion);
    if (!converted.Written) {
      Message("Could not convert the text to " + OutputFormatName(format) + " (result " +
                  std::to_string(converted.Code) + "): " + converted.Error,
              mtError, mbOK);
      return false;
    }
    notices = converted.Notices;
  }

  // 4. Put in place by the naming option.
  TExportSaver saver(option);
  const TExportSaver::TPlaced placed = saver.Place(work, FileName);
  if (!placed.Ok) {
    Message(placed.Error, mtError, mbOK);
    return false;
  }
  SavedName = placed.Name;
  tabSaved_ = {SavedName};
  // The file the tab now holds as its own, as it was written; the text
  // belongs to it.
  const std::string own = sheet->property(kOwnFile).toString().toStdString();
  if (Kind == tsOwn || (!scratch && !own.empty() && SameFile(own, SavedName)))
    StampTabFile(sheet, SavedName, StampOfPath(SavedName));
  if (Kind == tsOwn) {
    if (written && format <= ofTxt && option != 2) written->Renamed(SavedName);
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
    files.Choices = SaveDlg->Choices();
    files.Choices.OutputFormat = format;
    tabSaved_.clear();
    if (ExportSteps.Zip(files) == 0) tabSaved_ = files.SavedNames;
  }
  return true;
}
