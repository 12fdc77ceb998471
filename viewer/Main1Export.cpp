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
#include "viewer/ZipSpool.h"  // CleanNameToken
#include "export/ExportNames.h"
#include "export/SplfConvert.h"

namespace {

constexpr const char* kLaunchError =
    "Error launching the filetypes default viewer.  Please confirm you have installed the correct software";

bool WriterFormat(int Format) { return WriterOf(Format).has_value(); }

}  // namespace

int RunAfterSaveSteps(const TExportSteps& Steps, TExportedFiles& Files) {
  const TSaveChoices& c = Files.Choices;
  if (Steps.RunScript && !c.Script.empty())
    if (const int code = Steps.RunScript(Files); code != 0) return code;
  if (Steps.Zip && c.Zip.Compress)
    if (const int code = Steps.Zip(Files); code != 0) return code;
  if (Steps.Archive && c.Archive.Submit)
    if (const int code = Steps.Archive(Files); code != 0) return code;
  return 0;
}

// ---------------------------------------------------------------------------
// Forms

void TMain::CreateExportForms() {
  DownloadOptions = new TDownloadOptions(Tables, this);
  ModelPrompt = new TModelPrompt(this);
  SaveDlg = new TSaveDlg(this);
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
  CreateForms();
  DownloadandSave(true, false, false, false, true);
}

#define HGSD_SAVE_AS(Handler, Format, TypeChange)     \
  void TMain::Handler() {                               \
    if (!HasSelectedSplf()) return;                     \
    PresetOutputFormat(Format, TypeChange);             \
    DownloadandSave(true, false, false, false, true);   \
  }
HGSD_SAVE_AS(SaveasPRNListPopMnuClick, ofPrn, false)
HGSD_SAVE_AS(SaveasPDFListPopMnuClick, ofPdf, true)
HGSD_SAVE_AS(SaveasRTFListPopMnuClick, ofRtf, true)
HGSD_SAVE_AS(SaveasHTMLListPopMnuClick, ofHtml, true)
HGSD_SAVE_AS(SaveasTIFListPopMnuClick, ofTif, false)
#undef HGSD_SAVE_AS

#define HGSD_VIEW_AS(Handler, Format, Options)          \
  void TMain::Handler() {                               \
    if (!HasSelectedSplf()) return;                     \
    PresetOutputFormat(Format, false);                  \
    DownloadandSave(false, Options, true, false, true); \
  }
HGSD_VIEW_AS(ViewasPRNListPopMnuClick, ofPrn, true)
HGSD_VIEW_AS(ViewasPDFListPopMnuClick, ofPdf, true)
HGSD_VIEW_AS(ViewasRTFListPopMnuClick, ofRtf, true)
HGSD_VIEW_AS(ViewasHTMLListPopMnuClick, ofHtml, true)
HGSD_VIEW_AS(ViewasTifListPopMnuClick, ofTif, false)
#undef HGSD_VIEW_AS

// Quick view: the format with the global profile, no prompts.
#define HGSD_QUICK_VIEW(Handler, Format)                \
  void TMain::Handler() {                               \
    if (!HasSelectedSplf()) return;                     \
    PresetOutputFormat(Format, false);                  \
    SaveDlg->FormatOptionBox->setCurrentIndex(0);       \
    DownloadandSave(false, false, true, false, true);   \
  }
HGSD_QUICK_VIEW(ViewRptBtnClick, ofPrn)
HGSD_QUICK_VIEW(ViewTxtBtnClick, ofTxt)
HGSD_QUICK_VIEW(ViewPDFBtnClick, ofPdf)
HGSD_QUICK_VIEW(ViewRtfBtnClick, ofRtf)
HGSD_QUICK_VIEW(ViewHTMLBtnClick, ofHtml)
HGSD_QUICK_VIEW(ViewTifBtnClick, ofTif)
#undef HGSD_QUICK_VIEW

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
// The pipeline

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

int TMain::DownloadandSave(bool ShowSaveDialog, bool ShowOptions, bool ViewAfter, bool MailAfter,
                           bool DeselectEach, bool Archive) {
  CreateForms();
  // 1. The working lists; the actions off.
  int result = 0;
  TExchangeScope exchange(*this);
  const std::vector<std::string> selected = SelectedSplfKeys();
  std::vector<std::string> messages;
  bool abandoned = false;

  // 2. The save form's defaults.
  SaveDlg->SetFolder(ReportFolder());
  int nameOption = ReadRegInteger(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "FileNameOption", 0);
  const bool image = FirstSelectedDataStreamType() == "*AFPDS";
  SaveDlg->SetFormats(image ? std::vector<int>{ofTif} : TSaveDlg::AllFormats());
  SaveDlg->SaveDialogTypeChange();
  SaveDlg->NameOptionBox->setCurrentIndex(nameOption >= 0 && nameOption < SaveDlg->NameOptionBox->count() ? nameOption
                                                                                                           : 0);
  const std::string firstName = selected.empty() ? std::string() : TrimText(std::string_view(selected[0]).substr(0, 10));
  SaveDlg->SetFileName(selected.size() == 1 ? firstName : "&N");
  SaveDlg->StartExport(firstName, Archive ? TSaveDlg::TArchiveStart::Submit : TSaveDlg::TArchiveStart::Clear);
  SaveDlg->DownloadOptionBtn->setEnabled(SaveDlg->OutputFormat() != ofTif);
  SaveDlg->LoadFormatProfiles(ProfilesFolder(BaseFolder));
  SaveDlg->QuarnSiteNames = QuarnSiteNames;
  SaveDlg->QuarnSiteIds = QuarnSiteIds;
  SaveDlg->QuarnDataNames = QuarnDataNames;

  // 3. The save form.
  if (ShowSaveDialog) {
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
  if (ShowOptions && !abandoned) {
    if (IsTextFormat(format)) {
      if (ModelPromptSetting()) {
        ModelPrompt->exec();
        abandoned = ModelPrompt->ResultCode != 1;
      } else {
        ModelPrompt->ModelEdt->setCurrentIndex(-1);
      }
    } else if (WriterFormat(format) && ExportSteps.ProfileEditor) {
      TProfileEditorCall call;
      call.Use = TProfileEditorCall::SelectForExport;
      call.OutputFormat = format;
      call.PageRange = true;
      call.ProfileIndex = SaveDlg->FormatOptionBox->currentIndex();
      if (ExportSteps.ProfileEditor(call) == 1) SaveDlg->FormatOptionBox->setCurrentIndex(call.ProfileIndex);
      else abandoned = true;
    }
  }

  TSaveChoices choices = SaveDlg->Choices();
  choices.OutputFormat = format;
  choices.NameOption = nameOption;
  bool modelChosen = false;
  choices.Model = ModelPrompt->Model(&modelChosen);
  choices.ModelChosen = modelChosen;

  TExportedFiles exported;
  exported.Choices = choices;
  TExportSaver saver(ShowSaveDialog ? nameOption : 1);
  bool failed = false;
  std::size_t done = 0;  // files saved or placed for viewing
  if (!abandoned) {
    // 5. The download: rows stay selected until their file is saved.
    TDownloadSettings settings = TDownloadSettings::Viewer(BaseFolder);
    settings.ReportFormat = -1;
    if (format == ofTif) {
      settings.Mode = 2;
    } else {
      settings.Mode = 1;
      settings.FirstPage = DownloadOptions->FromEdit->value();
      settings.LastPage = DownloadOptions->ToEdit->value();
    }
    const TDownloadRun run = DoMultiDownload(selected, settings, false, true, *Comms);
    for (const TDownloadedFile& f : run.Files) exported.AttrRecords.push_back(f.AttrRecord);
    // Files the host did not give are told with the others that failed.
    for (const std::string& line : DownloadFailureLines(selected, run)) {
      failed = true;
      messages.push_back(line);
    }

    // 6. The status window for the conversion.
    if (RunFlag && !run.Files.empty()) {
      if (!StatusForm) StatusForm = new TStartupForm(this, this);
      StatusForm->ShowCancelButton();
      ShowStatus("Converting spool file(s)...");
    }
    std::vector<std::string> fontNames;
    if (format == ofPdf) ListFonts(fontNames);

    // 7. Each downloaded file.
    for (std::size_t i = 0; i < run.Files.size() && RunFlag; ++i) {
      const TDownloadedFile& file = run.Files[i];
      const std::string progress = "File " + std::to_string(i + 1) + " of " + std::to_string(run.Files.size());
      if (StatusForm) StatusForm->StatusLbl->setText(QString::fromStdString("Converting spool file(s)...\n" + progress));
      SetStatusText(3, progress);
      PumpEvents();

      // The archive step finds its values in the report text, which the
      // conversion replaces: a copy stays until the step is done.
      std::shared_ptr<TKeptReport> report;
      if (ShowSaveDialog && choices.Archive.Submit) report = KeepReportForArchive(file, messages);

      // Its name: the file the user saves to, or a quick view's file in the
      // temporary folder (named after the spooled file).
      std::string name;
      if (ShowSaveDialog) {
        TSplfAttributes attr;
        ::ExtractAttributes(attr, file.AttrRecord);
        name = ResolveFileName(SaveDlg->FileName(), attr);
        if (FileExtension(name).empty()) name += OutputExtension(format);
        if (file.Image) name = ChangeFileExtension(name, ".tif");
      } else {
        const std::string ext = file.Image ? ".tif" : OutputExtension(format);
        // The name comes from the host: one file name in the temporary folder.
        name = FolderOf(file.File) + CleanNameToken(TrimText(file.SplfName)) + ext;
      }

      // Conversion of a text file for the writers.
      if (!file.Image && WriterFormat(format)) {
        TConversion conversion = ConversionOf(file, choices.Profile);
        conversion.DocumentName = name;
        conversion.FontNames = fontNames;
        const TConvertResult converted =
            ConvertBesideWindow(*this, *WriterOf(format), conversion, [this] { PumpEvents(); });
        result = converted.Code;
        for (const std::string& notice : converted.Notices)
          messages.push_back(TrimText(file.SplfName) + ": " + notice);
        if (!converted.Written) {
          // The download stays unconverted in the temporary folder; no
          // saved file is touched.
          failed = true;
          messages.push_back("Could not convert " + TrimText(file.SplfName) + " to " + OutputFormatName(format) +
                             " (result " + std::to_string(converted.Code) + "): " + converted.Error);
          continue;
        }
      }

      // Its place.
      TExportSaver::TPlaced placed;
      if (ShowSaveDialog) {
        placed = saver.Place(file.File, name);
      } else {
        placed = saver.PlaceUnique(file.File, name);
        if (placed.Ok) TempFiles.push_back(placed.Name);
      }
      if (!placed.Ok) {
        // Most reasons (a missing or read-only folder, a full disk) hold
        // for the files after it too: the export ends here.
        failed = true;
        messages.push_back(placed.Error);
        break;
      }
      ++done;
      rlkMRU1->AddItem(placed.Name);
      if (ShowSaveDialog && choices.Archive.Submit) exported.Reports.push_back({placed.Name, i, report});
      if (DeselectEach) DeselectSplfKey(file.Key);
    }
    exported.SavedNames = saver.SavedNames();
    SetStatusText(3, "");
    // The form's folder is remembered once a file was saved there.
    if (ShowSaveDialog && done > 0)
      WriteRegString(*Registry, HKEY_CURRENT_USER, cfgkey::Download, "ReportDir", ExtractFileDir(SaveDlg->FileName()));

    // 8. The steps after a save.
    CloseStatus();
    PumpEvents();
    bool stepFailed = false;
    if (ShowSaveDialog && RunAfterSaveSteps(ExportSteps, exported) != 0) {
      stepFailed = true;
      failed = true;
      result = 5;
    }

    // 9. Opening or mailing.
    if (ViewAfter && !stepFailed) {
      for (const std::string& name : exported.SavedNames) {
        if (format == ofPrn) {
          if (!choices.ModelChosen) {
            messages.push_back(name + " was saved but not opened: no Gathra model was chosen.");
            result = 5;
            break;
          }
          if (ExportSteps.ViewReport) {
            if (const int code = ExportSteps.ViewReport(name, choices.Model); code != 0) result = 5;
          }
        } else if (!ExportSteps.Open || !ExportSteps.Open(name)) {
          Message(kLaunchError, mtConfirmation, mbYes);
          result = 5;
        }
      }
    }
    if (MailAfter && !stepFailed && ExportSteps.Mail && ExportSteps.Mail(exported) != 0) {
      failed = true;
      result = 5;
    }
  }

  // 10. The actions on again; the last word in the status bar.
  SetButtons(true);
  const bool converted = !IsTextFormat(format);
  if (abandoned) {
    SetStatusText(0, "");
  } else if (done < selected.size() && (failed || done > 0)) {
    // Not every file came through: the text says how many did.
    SetStatusText(0, std::to_string(done) + " of " + std::to_string(selected.size()) + " spool file(s) downloaded and " +
                         (converted ? "converted to " + OutputFormatName(format) + " format."
                                    : "saved as " + OutputFormatName(format) + "."));
  } else if (!failed && converted && !exported.SavedNames.empty() && !(ShowSaveDialog && choices.Archive.Submit)) {
    // (A submission's own text stays: it is the last step's word.)
    SetStatusText(0, "Spool file successfully downloaded and converted to " + OutputFormatName(format) + " format.");
  }
  if (!messages.empty()) {
    std::string text;
    for (const std::string& m : messages) text += (text.empty() ? "" : "\n") + m;
    Message(text, failed ? mtError : mtWarning, mbOK);
  }
  SaveDlg->SetFormats(TSaveDlg::AllFormats());
  if (failed && result == 0) result = -1;
  return result;
}
