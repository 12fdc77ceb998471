// The archive submission: after an export has saved its files, each is
// announced to the host's document archive with its attributes, the data
// values that the chosen profile finds in its report text and the free
// search words, and copied where the host's answer says.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/forms/StartupForm1.h"
#include "platform/CodePages.h"
#include "viewer-dialogs/QuarnDataValuesForm1.h"
#include "viewer-dialogs/SaveDlg1.h"
#include "viewer/Main1.h"
#include "export/QuarnSubmit.h"
#include "export/ExportNames.h"

namespace {

// The host's text is Windows-1252; the window's lists and the files' names
// are UTF-8.
constexpr int kHostCodePage = 1252;

constexpr const char* kSubmitting = "Submitting document(s) to Quarn Tarrow...";
constexpr const char* kSubmitted = "Document(s) submitted to Quarn Tarrow...";

}  // namespace

// ---------------------------------------------------------------------------
// The save form's archive controls and the export's archive step

void TMain::CreateQuarnSteps() {
  // The data-value editor keeps the save form's profile list in step with
  // its own; the save form's site decides the data names it offers.
  QuarnDataValuesForm->QuarnProfileBox = SaveDlg->QuarnProfileBox;
  SaveDlg->LoadQuarnProfiles = [this] {
    QuarnDataValuesForm->LoadProfiles();
    std::vector<std::string> names;
    for (int i = 0; i + 1 < QuarnDataValuesForm->ProfileCombo->count(); ++i)
      names.push_back(QuarnDataValuesForm->ProfileCombo->itemText(i).toStdString());
    return names;
  };
  SaveDlg->ShowQuarnOptions = [this]() -> std::optional<int> {
    // The editor keeps names in the host's text, as its profiles hold them.
    std::vector<std::string> names;
    for (const std::string& name : SaveDlg->SiteDataNames) names.push_back(Utf8ToCodePage(name, kHostCodePage));
    QuarnDataValuesForm->SetDataNames(names);
    if (QuarnDataValuesForm->exec() != QDialog::Accepted) return std::nullopt;
    return QuarnDataValuesForm->ProfileCombo->currentIndex();
  };
  ExportSteps.Archive = [this](TExportedFiles& Files) { return ArchiveExportedFiles(Files); };
  for (QAction* action : {QuarnBtn, QuarnList1}) {
    MarkReady(action);
    connect(action, &QAction::triggered, this, &TMain::QuarnMnuClick);
  }
}

void TMain::QuarnMnuClick() {
  if (!IsListPage()) {
    SubmitActiveTabToQuarn();
    return;
  }
  if (!HasSelectedSplf()) return;
  CreateForms();
  if (SaveDlg->QuarnProfileBox->count() > 0) SaveDlg->QuarnProfileBox->setCurrentIndex(0);
  // The archive box and the description (the first file's name) are set by
  // the export; the site: the form selects the default site each time it is
  // shown.
  DownloadandSave({TExportRequest::TWhat::Save, ofPdf, {.Archive = true}});
}

TQuarnChoice TMain::QuarnChoiceOf(const TSaveChoices& Choices) const {
  const TSaveChoices::TArchive& archive = Choices.Archive;
  TQuarnChoice choice;
  choice.Submit = archive.Submit;
  choice.Description = archive.Description;
  choice.SiteIndex = archive.SiteIndex;
  const std::vector<std::string>& paths = QuarnDataValuesForm->ProfilePaths;
  if (archive.ProfileIndex >= 0 && static_cast<std::size_t>(archive.ProfileIndex) < paths.size())
    choice.ProfilePath = paths[static_cast<std::size_t>(archive.ProfileIndex)];
  return choice;
}

int TMain::ArchiveExportedFiles(TExportedFiles& Files) {
  const TQuarnChoice choice = QuarnChoiceOf(Files.Choices);

  // Each saved file with the download it came from; a file that an earlier
  // step put in place of the saved ones (a zip archive) stands for the
  // download at its own position.
  std::vector<TQuarnDocument> documents;
  for (std::size_t i = 0; i < Files.SavedNames.size(); ++i) {
    TQuarnDocument doc;
    doc.SavedName = Files.SavedNames[i];
    auto same = [&](const TSavedReport& r) { return r.SavedName == doc.SavedName; };
    auto at = [&](const TSavedReport& r) { return r.Download == i; };
    auto report = std::find_if(Files.Reports.begin(), Files.Reports.end(), same);
    if (report == Files.Reports.end()) report = std::find_if(Files.Reports.begin(), Files.Reports.end(), at);
    const std::size_t download = report != Files.Reports.end() ? report->Download : i;
    if (download < Files.AttrRecords.size()) doc.AttrRecord = Files.AttrRecords[download];
    if (report != Files.Reports.end() && report->Text) doc.ReportText = report->Text->Path();
    documents.push_back(std::move(doc));
  }
  const int submitted = SubmitToQuarn(documents, choice);
  // The report texts have served their purpose.
  Files.Reports.clear();
  return submitted == static_cast<int>(documents.size()) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The submission

bool TMain::QuarnShareReady() {
  const std::string folder = ReadRegString(*Registry, HKEY_CURRENT_USER, cfgkey::Quarn, "LocalFolder", "");
  const std::string why = QuarnShareProblem(folder);
  if (why.empty()) return true;
  const std::string text = "Nothing was submitted to Quarn: " + why +
                           ". Set the local folder of Quarn's import share under Options > Configuration, Quarn.";
  SetStatusText(0, "Nothing was submitted to Quarn: " + why + ".");
  Message(text, mtError, mbOK);
  return false;
}

int TMain::SubmitToQuarn(const std::vector<TQuarnDocument>& Documents, const TQuarnChoice& Choice) {
  if (!Choice.Submit || Documents.empty()) return 0;
  if (!Comms || !Connected) {
    SetStatusText(0, "Not connected to server: nothing was submitted to Quarn.");
    Message("Not connected to server: nothing was submitted to Quarn.", mtError, mbOK);
    return 0;
  }
  // The host records what it is sent: the copy's folder is checked first.
  if (!QuarnShareReady()) return 0;
  TExchangeScope exchange(*this);
  SetStatusText(0, kSubmitting);
  TWaitCursor wait;
  const bool ownStatus = StatusForm == nullptr;
  if (ownStatus) StatusForm = new TStartupForm(this, this);
  StatusForm->ShowCancelButton();
  ShowStatus(kSubmitting);
  RunFlag = true;

  // The profile's searches (those that cannot be used are named and left
  // out) and free words, read once for the whole export.
  TQuarnProfile profile;
  if (!Choice.ProfilePath.empty() && !ReadQuarnProfile(Choice.ProfilePath, profile))
    Message("Error reading Quarn profile: " + Choice.ProfilePath + ". The documents are submitted without its values.",
            mtWarning, mbOK);
  std::vector<TQuarnRule> rules;
  std::string refused;
  for (std::size_t i = 0; i < profile.Searches.size(); ++i) {
    TQuarnRule rule;
    std::string why;
    if (CheckQuarnRule(profile.Searches[i], rule, why))
      rules.push_back(std::move(rule));
    else
      refused += "\n" + std::filesystem::path(Choice.ProfilePath).filename().string() + ", section QuarnDataValue" +
                 std::to_string(i + 1) + ": " + why;
  }
  if (!refused.empty()) Message("These Quarn data value searches are not used:" + refused, mtWarning, mbOK);
  const std::vector<std::string> words = QuarnFreeWords(profile.FreeLines);

  std::size_t done = 0;
  std::string failed;
  for (const TQuarnDocument& doc : Documents) {
    if (!RunFlag || !Connected) break;
    SetStatusText(3, std::to_string(done + 1) + " of " + std::to_string(Documents.size()));
    if (SubmitOneDocToQuarn(doc, words, rules, Choice.Description, Choice.SiteIndex) != 0) {
      failed = doc.SavedName;
      break;
    }
    ++done;
  }
  SetStatusText(3, "");
  if (ownStatus) CloseStatus();
  if (done == Documents.size()) {
    SetStatusText(0, kSubmitted);
  } else {
    std::string text = std::to_string(done) + " of " + std::to_string(Documents.size()) +
                       " document(s) submitted to Quarn Tarrow";
    text += failed.empty() ? "; cancelled." : "; failed: " + failed;
    SetStatusText(0, text);
  }
  return static_cast<int>(done);
}

int TMain::SubmitOneDocToQuarn(const TQuarnDocument& Doc, const std::vector<std::string>& FreeWords,
                               const std::vector<TQuarnRule>& Rules, const std::string& Description, int SiteIndex) {
  const std::string& file = Doc.SavedName;
  ShowStatus(std::string(kSubmitting) + "\n" + std::filesystem::path(file).filename().string());

  // The values stand in the report text, not in the saved document.
  std::vector<TQuarnValue> values;
  if (!Doc.ReportText.empty() && ParseOutQuarnValues(Doc.ReportText, values, Rules) == kQuarnScanUnreadable)
    Message("The report text of " + file + " could not be read: it is submitted without data values.", mtWarning,
            mbOK);
  if (values.size() > quarn::kMaxFoundValues) {
    Message(std::to_string(values.size()) + " data values were found in " + file + "; only the first " +
                std::to_string(quarn::kMaxFoundValues) + " are sent to Quarn.",
            mtWarning, mbOK);
    values.resize(quarn::kMaxFoundValues);
  }
  std::vector<std::string> words = FreeWords;
  if (words.size() > quarn::kMaxCount) words.resize(quarn::kMaxCount);

  TSplfAttributes attr;
  ::ExtractAttributes(attr, Doc.AttrRecord);
  const std::filesystem::path saved(file);
  TQuarnHeader header;
  if (SiteIndex >= 0 && static_cast<std::size_t>(SiteIndex) < QuarnSiteIds.size())
    header.SiteId = QuarnSiteIds[static_cast<std::size_t>(SiteIndex)];
  header.FileName = Utf8ToCodePage(saved.stem().string(), kHostCodePage);
  header.Extension = Utf8ToCodePage(saved.has_extension() ? saved.extension().string().substr(1) : "", kHostCodePage);
  header.Description = Utf8ToCodePage(TrimText(Description).empty() ? file : Description, kHostCodePage);
  header.ValueCount = values.size();
  header.FreeCount = words.size();

  TQuarnSubmission submission;
  submission.Header = QuarnHeaderRecord(header);
  for (const TQuarnValue& v : QuarnFixedValues(attr)) submission.Values.push_back(QuarnValueRecord(v));
  for (const TQuarnValue& v : values) submission.Values.push_back(QuarnValueRecord(v));
  for (const std::string& w : words) submission.FreeLines.push_back(QuarnFreeLine(w));

  TOrvadeneChannel channel(*Comms);
  TPollControl poll = TPollControl::Within(std::chrono::seconds(std::max(1, Comms->TimeoutSeconds)));
  poll.Pump = [this] { PumpEvents(); };
  std::string reply;
  const THostReply r = SubmitQuarnDocument(channel, submission, poll, reply);
  if (!r.Ok()) {
    const std::string why = r.Status == THostStatus::TimedOut ? "the host did not answer in time" : r.Detail;
    if (r.SessionBroken()) ErrorAndDisconnect();
    Message("Error submitting " + file + " to Quarn: " + why, mtError, mbOK);
    return 1;
  }
  const std::string text = CodePageToUtf8(TrimText(reply.substr(10)), kHostCodePage);
  if (r.Code == quarn::kDocName) {
    const std::string prefix = ReadRegString(*Registry, HKEY_CURRENT_USER, cfgkey::Quarn, "HostPathPrefix", "");
    const std::string folder = ReadRegString(*Registry, HKEY_CURRENT_USER, cfgkey::Quarn, "LocalFolder", "");
    std::string target, why;
    if (!ResolveQuarnTarget(text, prefix, folder, target, why)) {
      Message("Quarn's target path for " + file + " is refused: " + text + ": " + why, mtError, mbOK);
      return 1;
    }
    int error = 0;
    if (!CopyQuarnDocument(file, target, error, why)) {
      Message("CopyFile failed: " + file + " to " + target + " :Error: " + std::to_string(error) + ":" + why, mtError,
              mbOK);
      return 1;
    }
    return 0;
  }
  if (r.Code == quarn::kNoQuarn) {
    Message("Warning: Quarn is not installed. Quarn archiving not completed", mtWarning, mbOK);
    return 1;
  }
  if (r.Code == quarn::kNoRule) {
    Message("No Quarn rule matches this spool file: " + file, mtError, mbOK);
    return 1;
  }
  Message("Quarn did not accept " + file + ": reply " + ShownCode(r.Code) + (text.empty() ? "" : ": " + text),
          mtError, mbOK);
  return 1;
}
