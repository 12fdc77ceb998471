// The export of the selected spooled files: the save form and the option
// prompts, the download, the conversion by the download-and-convert core
// (run beside the window thread, so that the window keeps repainting), the
// names from the template, the naming option, the steps after a save, and
// opening or mailing the files.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <chrono>
#include <exception>
#include <future>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/Prompts.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/StartupForm1.h"
#include "foundation/forms/rlkMRU.h"
#include "platform/AtomicFile.h"
#include "platform/ShellOpen.h"
#include "viewer-dialogs/DownloadOptions1.h"
#include "viewer-dialogs/ModelPrompt1.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "viewer/Main1.h"
#include "export/ExportJob.h"

namespace {

constexpr const char* kLaunchError =
    "Error launching the filetypes default viewer.  Please confirm you have installed the correct software";


}  // namespace

// ---------------------------------------------------------------------------
// Forms

void TMain::CreateExportForms() {
  DownloadOptions = new TDownloadOptions(Tables, this);
  ModelPrompt = new TModelPrompt(this);
  SaveDlg = new TSaveDlg(this);
  SaveDlg->SetPrompts(prompts_);
  SaveDlg->ShowTextOptions = [this] { DownloadOptions->exec(); };
  SaveDlg->ShowFormatOptions = [this]() -> std::optional<int> {
    if (!ExportSteps.ProfileEditor) return std::nullopt;
    TProfileEditorCall call;
    call.Use = TProfileEditorCall::SaveFormOptions;
    call.OutputFormat = SaveDlg->OutputFormat();
    call.PageRange = IsListPage();
    call.ProfileIndex = SaveDlg->FormatOptionBox->currentIndex();
    if (ExportSteps.ProfileEditor(call) != 1) return std::nullopt;
    return call.ProfileIndex;
  };
  if (!ExportSteps.Open) ExportSteps.Open = [](const std::string& File) { return OpenDocument(File); };
  CreateQuarnSteps();
  SetCompanionSteps();
  CreateProfileEditor();
  SetMailExportSteps();
}

std::string TMain::FirstSelectedDataStreamType() const {
  const std::vector<TSelectedSpoolFile> files = SelectedSpoolFiles();
  return files.empty() ? std::string() : files.front().DataStreamType;
}

void TMain::BuildExport() {
  auto hook = [this](QAction* Action, void (TMain::*Slot)()) {
    MarkReady(Action);
    connect(Action, &QAction::triggered, this, Slot);
  };
  hook(SaveAsList1, &TMain::SaveAsListPopMnuClick);
  hook(FormatSaveAs[ofPrn], &TMain::SaveasPRNListPopMnuClick);
  hook(FormatSaveAs[ofPdf], &TMain::SaveasPDFListPopMnuClick);
  hook(FormatSaveAs[ofRtf], &TMain::SaveasRTFListPopMnuClick);
  hook(FormatSaveAs[ofHtml], &TMain::SaveasHTMLListPopMnuClick);
  hook(FormatSaveAs[ofTif], &TMain::SaveasTIFListPopMnuClick);
  hook(FormatViewAs[ofPrn], &TMain::ViewasPRNListPopMnuClick);
  hook(FormatViewAs[ofPdf], &TMain::ViewasPDFListPopMnuClick);
  hook(FormatViewAs[ofRtf], &TMain::ViewasRTFListPopMnuClick);
  hook(FormatViewAs[ofHtml], &TMain::ViewasHTMLListPopMnuClick);
  hook(FormatViewAs[ofTif], &TMain::ViewasTifListPopMnuClick);
  hook(QuickReport1, &TMain::ViewRptBtnClick);
  hook(QuickText1, &TMain::ViewTxtBtnClick);
  hook(QuickPDF1, &TMain::ViewPDFBtnClick);
  hook(QuickRTF1, &TMain::ViewRtfBtnClick);
  hook(QuickHTML1, &TMain::ViewHTMLBtnClick);
  hook(QuickTIF1, &TMain::ViewTifBtnClick);
}

bool TMain::HasSelectedSplf() const { return !SelectedSplfKeys().empty(); }

void TMain::PresetOutputFormat(int Format, bool TypeChange) {
  CreateForms();
  SaveDlg->SelectOutputFormat(Format, TypeChange);
}

// ---------------------------------------------------------------------------
// Entry points

void TMain::SaveAsListPopMnuClick() {
  if (!HasSelectedSplf()) return;
  DownloadandSave({TExportRequest::TWhat::Save});
}

#define HGSD_EXPORT(Handler, What, Format, Global)                              \
  void TMain::Handler() {                                                        \
    if (!HasSelectedSplf()) return;                                              \
    TExportOptions options;                                                      \
    options.GlobalProfile = Global;                                              \
    DownloadandSave(TExportRequest(TExportRequest::TWhat::What, Format, options)); \
  }
HGSD_EXPORT(SaveasPRNListPopMnuClick, Save, ofPrn, false)
HGSD_EXPORT(SaveasPDFListPopMnuClick, Save, ofPdf, false)
HGSD_EXPORT(SaveasRTFListPopMnuClick, Save, ofRtf, false)
HGSD_EXPORT(SaveasHTMLListPopMnuClick, Save, ofHtml, false)
HGSD_EXPORT(SaveasTIFListPopMnuClick, Save, ofTif, false)
HGSD_EXPORT(ViewasPRNListPopMnuClick, View, ofPrn, false)
HGSD_EXPORT(ViewasPDFListPopMnuClick, View, ofPdf, false)
HGSD_EXPORT(ViewasRTFListPopMnuClick, View, ofRtf, false)
HGSD_EXPORT(ViewasHTMLListPopMnuClick, View, ofHtml, false)
HGSD_EXPORT(ViewasTifListPopMnuClick, View, ofTif, false)
// Quick view: the format with the global profile, no prompts.
HGSD_EXPORT(ViewRptBtnClick, QuickView, ofPrn, true)
HGSD_EXPORT(ViewTxtBtnClick, QuickView, ofTxt, true)
HGSD_EXPORT(ViewPDFBtnClick, QuickView, ofPdf, true)
HGSD_EXPORT(ViewRtfBtnClick, QuickView, ofRtf, true)
HGSD_EXPORT(ViewHTMLBtnClick, QuickView, ofHtml, true)
HGSD_EXPORT(ViewTifBtnClick, QuickView, ofTif, true)
#undef HGSD_EXPORT

void TMain::ShowProfilesScreen() {
  if (!ExportSteps.ProfileEditor) return;
  CreateForms();
  TProfileEditorCall call;
  call.Use = TProfileEditorCall::EditOnly;
  call.OutputFormat = SaveDlg->OutputFormat();
  call.ProfileIndex = SaveDlg->FormatOptionBox->currentIndex();
  ExportSteps.ProfileEditor(call);
}

void TMain::PDFOptions2Click() {
  PresetOutputFormat(ofPdf, false);
  ShowProfilesScreen();
}

void TMain::RTFOptions2Click() {
  PresetOutputFormat(ofRtf, false);
  ShowProfilesScreen();
}

void TMain::HTMLOptions2Click() {
  PresetOutputFormat(ofHtml, false);
  ShowProfilesScreen();
}

// ---------------------------------------------------------------------------
// The export: the dialogs here, the job in export/ExportJob.h

namespace {

// Runs a conversion on a thread of its own while the window thread lets
// events run, so that a long document never freezes the window. The
// conversion's status texts reach the status bar through the event queue.
TConvertResult ConvertBesideWindow(TMain& Main, TConvertFormat Format, TConversion Conversion,
                                   const std::function<void()>& Pump) {
  QPointer<TMain> main(&Main);
  Conversion.Status = [main](const std::string& Text) {
    QMetaObject::invokeMethod(
        qApp,
        [main, Text] {
          if (main) main->SetStatusText(0, Text);
        },
        Qt::QueuedConnection);
  };
  // The conversion's step is shown by the caller before it starts; the
  // window thread's hook is never called from the conversion's thread.
  Conversion.Step = {};
  std::future<TConvertResult> done = std::async(std::launch::async, [Format, Conversion] {
    try {
      return ConvertReport(Format, Conversion);
    } catch (const std::exception& e) {
      TConvertResult failed;
      failed.Code = cvNotReplaced;
      failed.Error = e.what();
      return failed;
    }
  });
  while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) Pump();
  Pump();
  return done.get();
}

}  // namespace

std::string TMain::ReportFolder() {
  const std::string fallback = BaseFolder + "Vellicor/Reports";
  const std::string stored = ReadRegString(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", fallback);
  if (stored == fallback) return stored;
  const std::string why = FolderProblem(stored.back() == '/' ? stored : stored + "/");
  if (why.empty()) return stored;
  Message("The report folder cannot be used: " + why + ". The default folder " + fallback + " is used instead.",
          mtWarning, mbOK);
  return fallback;
}

int TMain::DownloadandSave(const TExportRequest& Request) {
  CreateForms();
  if (Request.Format != 0) PresetOutputFormat(Request.Format, true);
  if (Request.Options.GlobalProfile) SaveDlg->FormatOptionBox->setCurrentIndex(0);
  const bool saveForm = Request.ShowsSaveForm();
  // 1. The working lists; the actions off.
  TExchangeScope exchange(*this);
  const std::vector<std::string> selected = SelectedSplfKeys();
  bool abandoned = false;

  // 2. The save form's defaults.
  SaveDlg->SetFolder(ReportFolder());
  int nameOption = ReadRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "FileNameOption", 0);
  const bool image = FirstSelectedDataStreamType() == "*AFPDS";
  SaveDlg->SetFormats(image ? std::vector<int>{ofTif} : TSaveDlg::AllFormats());
  SaveDlg->SaveDialogTypeChange();
  // A stored option the format does not offer (appending to a PDF) is the
  // one that never destroys a file: a new numbered name.
  if (nameOption < 0 || nameOption > 2) nameOption = 0;
  if (nameOption >= SaveDlg->NameOptionBox->count()) nameOption = 1;
  SaveDlg->NameOptionBox->setCurrentIndex(nameOption);
  const std::string firstName = selected.empty() ? std::string() : TrimText(std::string_view(selected[0]).substr(0, 10));
  SaveDlg->SetFileName(selected.size() == 1 ? firstName : "&N");
  SaveDlg->StartExport(firstName,
                       Request.Options.Archive ? TSaveDlg::TArchiveStart::Submit : TSaveDlg::TArchiveStart::Clear);
  SaveDlg->DownloadOptionBtn->setEnabled(SaveDlg->OutputFormat() != ofTif);
  SaveDlg->LoadFormatProfiles(ProfilesFolder(BaseFolder));
  SaveDlg->QuarnSiteNames = QuarnSiteNames;
  SaveDlg->QuarnSiteIds = QuarnSiteIds;
  SaveDlg->QuarnDataNames = QuarnDataNames;

  // 3. The save form.
  if (saveForm) {
    DownloadOptions->FromEdit->setValue(1);
    DownloadOptions->ToEdit->setValue(999999999);
    if (SaveDlg->Execute()) {
      nameOption = std::max(0, SaveDlg->NameOptionBox->currentIndex());
      WriteRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "FileNameOption", nameOption);
      // The archive's copies go into its import share: without a usable
      // folder for it nothing is downloaded, saved or sent.
      if (SaveDlg->QuarnBox->isChecked() && !QuarnShareReady()) abandoned = true;
    } else {
      abandoned = true;
    }
  }
  const int format = SaveDlg->OutputFormat();

  // 4. The format's options.
  if (Request.AsksOptions() && !abandoned) {
    if (IsTextFormat(format)) {
      if (ModelPromptSetting()) {
        ModelPrompt->exec();
        abandoned = ModelPrompt->ResultCode != 1;
      } else {
        ModelPrompt->ModelEdt->setCurrentIndex(-1);
      }
    } else if (WriterOf(format) && ExportSteps.ProfileEditor) {
      TProfileEditorCall call;
      call.Use = TProfileEditorCall::SelectForExport;
      call.OutputFormat = format;
      call.PageRange = true;
      call.ProfileIndex = SaveDlg->FormatOptionBox->currentIndex();
      if (ExportSteps.ProfileEditor(call) == 1) SaveDlg->FormatOptionBox->setCurrentIndex(call.ProfileIndex);
      else abandoned = true;
    }
  }

  TExportJob job;
  job.Request = Request;
  job.Choices = SaveDlg->Choices();
  job.Choices.OutputFormat = format;
  job.Choices.NameOption = nameOption;
  job.Choices.Model = ModelPrompt->Model(&job.Choices.ModelChosen);
  TExportOutcome outcome;
  outcome.Exported.Choices = job.Choices;
  if (!abandoned) {
    // 5. - 7. The job: rows stay selected until their file is saved.
    job.Download = TDownloadSettings::Viewer(BaseFolder);
    job.Download.ReportFormat = -1;
    if (format == ofTif) {
      job.Download.Mode = 2;
    } else {
      job.Download.Mode = 1;
      job.Download.FirstPage = DownloadOptions->FromEdit->value();
      job.Download.LastPage = DownloadOptions->ToEdit->value();
    }
    if (format == ofPdf) ListFonts(job.FontNames);
    outcome = RunExportJob(selected, job);
    // Files the host did not give are told with the others that failed.
    std::vector<std::string> lines = DownloadFailureLines(selected, outcome.Download);
    if (!lines.empty()) outcome.Failed = true;
    outcome.Messages.insert(outcome.Messages.begin(), lines.begin(), lines.end());
    // The form's folder is remembered once a file was saved there.
    if (saveForm && outcome.Done > 0)
      WriteRegString(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", ExtractFileDir(SaveDlg->FileName()));

    // 8. - 9. The steps after a save, opening or mailing.
    CloseStatus();
    PumpEvents();
    RunExportSteps(ExportSteps, Request, outcome, [this] { Message(kLaunchError, mtConfirmation, mbYes); });
  }

  // 10. The actions on again; the last word in the status bar.
  SetButtons(true);
  const bool converted = !IsTextFormat(format);
  const std::size_t done = outcome.Done;
  if (abandoned) {
    SetStatusText(0, "");
  } else if (done < selected.size() && (outcome.Failed || done > 0)) {
    // Not every file came through: the text says how many did.
    SetStatusText(0, std::to_string(done) + " of " + std::to_string(selected.size()) + " spool file(s) downloaded and " +
                         (converted ? "converted to " + OutputFormatName(format) + " format."
                                    : "saved as " + OutputFormatName(format) + "."));
  } else if (!outcome.Failed && converted && !outcome.Exported.SavedNames.empty() &&
             !(saveForm && job.Choices.Archive.Submit) && !(Request.Mails() && MailWaiting())) {
    // (A submission's own text stays: it is the last step's word; so does
    // the mail's while the mail program has not said how it went.)
    SetStatusText(0, "Spool file successfully downloaded and converted to " + OutputFormatName(format) + " format.");
  }
  if (!outcome.Messages.empty()) {
    std::string text;
    for (const std::string& m : outcome.Messages) text += (text.empty() ? "" : "\n") + m;
    Message(text, outcome.Failed ? mtError : mtWarning, mbOK);
  }
  SaveDlg->SetFormats(TSaveDlg::AllFormats());
  int result = outcome.Result;
  if (outcome.Failed && result == 0) result = -1;
  return result;
}

TExportOutcome TMain::RunExportJob(const std::vector<std::string>& Keys, const TExportJob& Job) {
  TExportOutcome outcome;
  TDownloadProgress progress;
  TExportEvents events;
  // Each file is converted beside the window thread, the status window
  // saying which.
  events.Convert = [this, &progress](TConvertFormat Writer, const TConversion& Conversion) {
    const std::string which = "File " + std::to_string(progress.File) + " of " + std::to_string(progress.Files);
    if (StatusForm) StatusForm->StatusLbl->setText(QString::fromStdString("Converting spool file(s)...\n" + which));
    SetStatusText(3, which);
    PumpEvents();
    return ConvertBesideWindow(*this, Writer, Conversion, [this] { PumpEvents(); });
  };
  const bool temporary = !Job.Request.ShowsSaveForm();
  const bool deselect = Job.Request.Options.DeselectEach;
  events.Placed = [this, temporary, deselect](const std::string& Key, const std::string& Name) {
    if (temporary) TempFiles.push_back(Name);
    rlkMRU1->AddItem(Name);
    if (deselect) DeselectSplfKey(Key);
  };
  RunDownload(Keys, true, *Comms, [&](THostChannel& Channel, const TDownloadEvents& Download) {
    events.Download = Download;
    events.Download.Progress = [&progress, shown = Download.Progress](const TDownloadProgress& P) {
      progress = P;
      if (shown) shown(P);
    };
    outcome = RunExport(Channel, Keys, Job, events);
    return outcome.Download;
  });
  return outcome;
}
