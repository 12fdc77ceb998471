// The open document's way out through the profile editor and the archive:
// the editor's Preview, Save and Email convert the active tab's text with
// the edited settings, its Preview Text shows the tab's first ten pages, and
// "Submit to Quarn" saves the tab as PDF and submits the saved file with
// the values of the tab's text.
//
// The preview reads the first bytes of the tab's text from its store; the
// archive's scan reads the text from a file of the program's private
// temporary folder that is removed again at once;
// the files for the desktop's viewer and the mail stay there until the
// program closes (the mail program may read them later).

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <filesystem>

#include "controls/FileEditor.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/FileNames.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/AtomicFile.h"
#include "platform/TempFiles.h"
#include "viewer-dialogs/PDFProfileOptions1.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "viewer/DocumentTab.h"
#include "viewer/Main1.h"
#include "export/QuarnSubmit.h"
#include "export/ZipSpool.h"
#include "export/ExportNames.h"

namespace {

namespace fs = std::filesystem;

// The preview shows the text up to the tenth form feed (the first ten
// pages), and never more than this many bytes of it, so that a document of
// any size opens its preview at once.
constexpr std::size_t kPreviewTextLimit = 143748;
constexpr int kPreviewPages = 10;

// The active tab's whole text in a new file of the private temporary
// folder, removed again with this object.
class TTabTextFile {
 public:
  TTabTextFile(TMain& Main, const char* Prefix) : path_(MakeTempFile(Prefix)) {
    written_ = !path_.empty() && Main.SaveActiveTabText(path_);
  }
  ~TTabTextFile() {
    std::error_code ec;
    if (!path_.empty()) fs::remove(path_, ec);
  }
  TTabTextFile(const TTabTextFile&) = delete;
  TTabTextFile& operator=(const TTabTextFile&) = delete;

  bool Written() const { return written_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool written_ = false;
};

// A document name made a file name: no folder parts, never empty.
std::string DocumentFileName(const std::string& DocName) {
  const std::string name = CleanNameToken(TrimText(DocName));
  return TrimText(name).empty() ? std::string("Document") : name;
}

}  // namespace

std::string TMain::ActiveTabToTempFile(const std::string& Extension) {
  std::string docName, selection;
  const std::string folder = PrivateTempFolder();
  if (!ActiveTabDocument(docName, selection) || folder.empty()) return {};
  const std::string file = NameNoMailReads(folder + DocumentFileName(docName) + Extension);
  if (!SaveActiveTabText(file)) return {};
  if (std::find(TempFiles.begin(), TempFiles.end(), file) == TempFiles.end()) TempFiles.push_back(file);
  return file;
}

// ---------------------------------------------------------------------------
// The profile editor on a document tab

bool TMain::ConvertTabWithProfileEditor(int Action) {
  std::string docName, selection;
  if (!ActiveTabDocument(docName, selection)) return false;
  const int format = PDFProfileOptions->OutputFormat;
  const std::string ext = OutputExtension(format);

  // The save form may be open under the editor (its Options button): its
  // type, name and folder are put back after the run.
  const int formFormat = SaveDlg->OutputFormat();
  const std::string typedName = SaveDlg->TypedFileName();
  const std::string folder = SaveDlg->SaveDialog->directory().absolutePath().toStdString();
  auto restoreForm = [&] {
    SaveDlg->SelectOutputFormat(formFormat, false);
    SaveDlg->SetFolder(folder);
    SaveDlg->SetFileName(typedName);
  };

  // The name: Save takes the save form's file, Preview and Email a new
  // file of the private temporary folder named after the document.
  std::string target;
  if (Action == TPDFProfileOptions::caSave) {
    target = SaveDlg->FileName();
    if (target.empty())
      target = (fs::path(ReportFolder()) / DocumentFileName(docName)).string();
    target = ChangeFileExtension(target, ext);
  } else {
    const std::string temp = PrivateTempFolder();
    if (temp.empty()) {
      Message("No temporary file could be made for " + TrimText(docName) + ".", mtError, mbOK);
      return false;
    }
    target = CreateUniqueName(temp + DocumentFileName(docName) + ext);
    TempFiles.push_back(target);
  }

  // The tab written and converted with the profile the editor chose.
  SaveDlg->SelectOutputFormat(format, false);
  std::string saved;
  const bool written = SaveSpoolFileToDisk(target, saved, Action != TPDFProfileOptions::caSave);
  if (Action == TPDFProfileOptions::caSave && written) {
    // The saved name becomes the form's file name.
    SaveDlg->SetFolder(FolderOf(saved));
    SaveDlg->SetFileName(fs::path(saved).filename().string());
  } else {
    restoreForm();
  }
  if (!written) return false;

  switch (Action) {
    case TPDFProfileOptions::caPreview:
      if (!ExportSteps.Open || !ExportSteps.Open(saved)) {
        Message("Error opening default viewer for file type of " + ext, mtError, mbOK);
        return false;
      }
      SetStatusText(0, "Spool file previewed: " + saved);
      return true;
    case TPDFProfileOptions::caSave:
      SetStatusText(0, "Spool file successfully saved as: " + saved);
      return true;
    default: {
      TExportedFiles files;
      files.SavedNames = {saved};
      files.Choices = SaveDlg->Choices();
      files.Choices.OutputFormat = format;
      // The mail step has told the user what went wrong.
      if (!ExportSteps.Mail || ExportSteps.Mail(files) != 0) {
        SetStatusText(0, "Spool file not emailed: " + saved);
        return false;
      }
      // The mail program's own word comes when it has ended.
      if (!MailWaiting()) SetStatusText(0, "Spool file emailed: " + saved);
      return true;
    }
  }
}

bool TMain::PreviewTabText(std::string& Text) {
  Text.clear();
  TFileEditor* ed = ActiveEditor();
  if (!ed) return false;
  // Only the first bytes are read from the tab's store: a huge document is
  // never written out whole for its preview.
  Text.resize(kPreviewTextLimit + 1);
  Text.resize(static_cast<std::size_t>(ed->GetText(Text.data(), static_cast<std::int64_t>(Text.size()))));
  // Up to the tenth form feed; the page breaks themselves are not shown.
  int feeds = 0;
  std::size_t keep = 0;
  for (std::size_t at = 0; at < Text.size(); ++at) {
    if (Text[at] != '\f') {
      Text[keep++] = Text[at];
    } else if (++feeds == kPreviewPages) {
      break;
    }
  }
  Text.resize(keep);
  return true;
}

// ---------------------------------------------------------------------------
// The archive on a document tab

void TMain::SubmitActiveTabToQuarn() {
  std::string docName, selection;
  if (!ActiveTabDocument(docName, selection)) return;
  CreateForms();
  if (!QuarnShareReady()) return;
  SaveDlg->QuarnSiteNames = QuarnSiteNames;
  SaveDlg->QuarnSiteIds = QuarnSiteIds;
  SaveDlg->QuarnDataNames = QuarnDataNames;
  if (SaveDlg->QuarnProfileBox->count() > 0) SaveDlg->QuarnProfileBox->setCurrentIndex(0);

  // The tab's own save, as PDF through the save form with the archive box
  // ticked (the site: the form selects the default site each time it is
  // shown).
  tabSaved_.clear();
  if (!SaveAsFile(ofPdf, true, true) || tabSaved_.empty()) return;
  const TQuarnChoice choice = QuarnChoiceOf(SaveDlg->Choices());
  if (!choice.Submit) return;

  // The values are found in the tab's text, not in the saved document; the
  // attributes are those of the spooled file the tab was opened from
  // ("*UNKNOWN" for a local file).
  const TTabTextFile text(*this, "QRT");
  if (!text.Written()) {
    Message("The text of " + TrimText(docName) + " could not be kept for Quarn: nothing was submitted.", mtError,
            mbOK);
    return;
  }
  const TTabDocument* doc = TabDocumentOf(PageController->currentIndex());
  const std::string attr = doc ? doc->AttrRecord : std::string();
  std::vector<TQuarnDocument> documents;
  for (const std::string& saved : tabSaved_)
    documents.push_back(TQuarnDocument{saved, attr.empty() ? std::string("*UNKNOWN") : attr, text.Path()});
  SubmitToQuarn(documents, choice);
}
