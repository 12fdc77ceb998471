/*
 * Exports spooled files by driving DownloadAndConvert with callbacks that name, convert and place
 * each file. The callbacks share one TInHand record for the file in flight: NameDocument fills it,
 * and Convert, Failed and Finished read it, so they rely on naming coming first for each file. All
 * results gather in one TExportOutcome. A failed placement sets a flag that the cancel callback
 * reports, which ends the run. RunAfterSaveSteps and RunExportSteps then run the script, zip and
 * archive steps and open or mail the files. ExportLocalFile converts and places one local file,
 * and DownloadFailureLines turns a run's failures into messages.
 */
#include "export/ExportJob.h"

#include <optional>
#include <utility>

#include "export/QuarnSubmit.h"
#include "export/ZipSpool.h"  // CleanNameToken
#include "foundation/Helpers1.h"
#include "foundation/host/HostRecords.h"
#include "platform/AtomicFile.h"  // FolderOf
#include "foundation/host/SplfAttributes.h"

namespace {

// The file in hand between its download and its place.
struct TInHand {
  // Key lets the Failed callback tell whether a failure is this file's conversion failure.
  std::string Key;
  std::string SplfName;  // trimmed, for the messages
  std::string Name;      // where it goes
  // Index points into out.Download.Files and out.Exported.AttrRecords, both pushed together.
  std::size_t Index = 0;  // in the downloads
  std::shared_ptr<TKeptReport> Report;
  bool NotConverted = false;
};

// Step 2: the file the user saves to, or for a file only looked at one
// file name in the download's temporary folder, named after the spooled
// file (the name comes from the host).
std::string NameOf(const TDownloadedFile& File, const TExportJob& Job) {
  const int format = Job.Choices.OutputFormat;
  if (Job.Request.ShowsSaveForm()) {
    TSplfAttributes attr;
    ::ExtractAttributes(attr, File.AttrRecord);
    std::string name = ResolveFileName(Job.Choices.FileName, attr);
    // A name without an extension gets the format's, e.g. "&N" resolving to "PAYREG" gets
    // OutputExtension(format).
    if (FileExtension(name).empty()) name += OutputExtension(format);
    // An image file's extension is forced to .tif even when the user typed another one.
    if (File.Image) name = ChangeFileExtension(name, OutputExtension(ofTif));
    return name;
  }
  const std::string ext = OutputExtension(File.Image ? ofTif : format);
  // A file only looked at lands in the download's own folder, under its cleaned, trimmed spooled
  // file name.
  return FolderOf(File.File) + CleanNameToken(TrimText(File.SplfName)) + ext;
}

// Step 3: the report text kept for the archive step (none for an image).
std::shared_ptr<TKeptReport> KeepReport(const TDownloadedFile& File, std::vector<std::string>& Messages) {
  if (File.Image) return nullptr;
  std::string why;
  std::shared_ptr<TKeptReport> kept = TKeptReport::Keep(File.File, why);
  // A report that cannot be kept only adds a message: the file is still converted and placed.
  if (!kept)
    Messages.push_back("The report text of " + TrimText(File.SplfName) + " could not be kept (" + why +
                       "): it goes to Quarn without data values.");
  return kept;
}

}  // namespace

TExportOutcome RunExport(THostChannel& Channel, const std::vector<std::string>& Keys, const TExportJob& Job,
                         const TExportEvents& Events) {
  TExportOutcome out;
  const TSaveChoices& choices = Job.Choices;
  const int format = choices.OutputFormat;
  const bool saveForm = Job.Request.ShowsSaveForm();
  // Report texts are kept only for a save-form export with the archive step chosen.
  const bool keepReports = saveForm && choices.Archive.Submit;
  out.Exported.Choices = choices;
  // Without the save form, files go through PlaceUnique, so the naming option given here is not
  // consulted.
  TExportSaver saver(saveForm ? choices.NameOption : 1);
  TInHand hand;
  bool stopped = false;  // a file could not be placed: the export ends

  TExportSettings settings;
  settings.Format = WriterOf(format);
  settings.Profile = choices.Profile;
  settings.Reader = TProfileReader::Viewer;
  settings.FontNames = Job.FontNames;
  settings.NameDocument = [&](const TDownloadedFile& File) {
    // hand is rebuilt whole so that NotConverted and Report never carry over from the previous
    // file. Index is taken before the push_back, so with two files already downloaded it is 2.
    hand = TInHand{File.Key, TrimText(File.SplfName), NameOf(File, Job), out.Download.Files.size(), nullptr, false};
    out.Download.Files.push_back(File);
    out.Exported.AttrRecords.push_back(File.AttrRecord);
    if (keepReports) hand.Report = KeepReport(File, out.Messages);
    return hand.Name;
  };
  settings.Convert = [&](TConvertFormat Writer, const TConversion& Conversion) {
    const TConvertResult converted = Events.Convert ? Events.Convert(Writer, Conversion) : ConvertReport(Writer, Conversion);
    // Result keeps the code of the latest conversion, each file overwriting the one before.
    out.Result = converted.Code;
    for (const std::string& notice : converted.Notices) out.Messages.push_back(hand.SplfName + ": " + notice);
    if (!converted.Written) {
      // The download goes; no saved file is touched.
      hand.NotConverted = true;
      out.Failed = true;
      out.Messages.push_back("Could not convert " + hand.SplfName + " to " + OutputFormatName(format) + " (result " +
                             std::to_string(converted.Code) + "): " + converted.Error);
    }
    return converted;
  };

  TDownloadEvents events = Events.Download;
  // Once a file could not be placed, the run reports itself cancelled, together with the caller's
  // own cancel.
  events.Cancelled = [&] { return stopped || (Events.Download.Cancelled && Events.Download.Cancelled()); };
  events.Failed = [&](const TFailedFile& File) {
    // A conversion that failed has said so already; it is no download's failure.
    if (!(hand.NotConverted && File.Key == hand.Key)) out.Download.Failures.push_back(File);
    if (Events.Download.Failed) Events.Download.Failed(File);
  };
  // Step 5, for each file downloaded and converted.
  events.Finished = [&](const TDownloadedFile& File) {
    // With the save form, the user's naming option applies; otherwise a unique name is used.
    const TExportSaver::TPlaced placed = saveForm ? saver.Place(File.File, hand.Name) : saver.PlaceUnique(File.File, hand.Name);
    if (!placed.Ok) {
      out.Failed = true;
      out.Messages.push_back(placed.Error);
      stopped = true;
    } else {
      ++out.Done;
      // The Reports entry ties the placed name to the file's index and its kept text.
      if (keepReports) out.Exported.Reports.push_back({placed.Name, hand.Index, hand.Report});
      if (Events.Placed) Events.Placed(File.Key, placed.Name);
    }
    // The kept text is released after each file, whether it was placed or not.
    hand.Report.reset();
    if (Events.Download.Finished) Events.Download.Finished(File);
  };

  const TExportRun run = DownloadAndConvert(Channel, Keys, Job.Download, settings, events);
  out.Download.End = run.End;
  out.Download.LastReply = run.LastReply;
  out.Exported.SavedNames = saver.SavedNames();
  out.Exported.AppendedNames = saver.AppendedNames();
  return out;
}

int RunAfterSaveSteps(const TExportSteps& Steps, TExportedFiles& Files) {
  const TSaveChoices& c = Files.Choices;
  // Steps run in order script, zip, archive, each only when both provided and chosen; the first
  // nonzero code is returned and later steps are skipped.
  if (Steps.RunScript && !c.Script.empty())
    if (const int code = Steps.RunScript(Files); code != 0) return code;
  if (Steps.Zip && c.Zip.Compress)
    if (const int code = Steps.Zip(Files); code != 0) return code;
  if (Steps.Archive && c.Archive.Submit)
    if (const int code = Steps.Archive(Files); code != 0) return code;
  return 0;
}

void RunExportSteps(const TExportSteps& Steps, const TExportRequest& Request, TExportOutcome& Outcome,
                    const std::function<void()>& CannotOpen) {
  TExportedFiles& exported = Outcome.Exported;
  const TSaveChoices& choices = exported.Choices;
  // A failed after-save step ends here: nothing is opened or mailed.
  if (Request.ShowsSaveForm() && RunAfterSaveSteps(Steps, exported) != 0) {
    Outcome.Failed = true;
    Outcome.Result = 5;
    return;
  }
  if (Request.Opens()) {
    for (const std::string& name : exported.SavedNames) {
      if (choices.OutputFormat == ofPrn) {
        if (!choices.ModelChosen) {
          Outcome.Messages.push_back(name + " was saved but not opened: no Gathra model was chosen.");
          Outcome.Result = 5;
          // Without a model no printer-format file can be viewed, so the remaining names are
          // skipped.
          break;
        }
        // A ViewReport failure sets Result 5 but not Failed, and the loop goes on to the next
        // file.
        if (Steps.ViewReport && Steps.ViewReport(name, choices.Model) != 0) Outcome.Result = 5;
      } else if (!Steps.Open || !Steps.Open(name)) {
        if (CannotOpen) CannotOpen();
        Outcome.Result = 5;
      }
    }
  }
  if (Request.Mails() && Steps.Mail && Steps.Mail(exported) != 0) {
    Outcome.Failed = true;
    Outcome.Result = 5;
  }
}

TLocalExport ExportLocalFile(int Format, const TConversion& Conversion, const std::string& Name,
                             TExportSaver& Saver) {
  TLocalExport out;
  // A format without a writer skips conversion and places the file as it is.
  if (const std::optional<TConvertFormat> writer = WriterOf(Format)) {
    out.Conversion = ConvertReport(*writer, Conversion);
    // Ok stays false and Placed keeps its defaults when the conversion wrote nothing.
    if (!out.Conversion.Written) return out;
  }
  out.Placed = Saver.Place(Conversion.FileName, Name);
  out.Ok = out.Placed.Ok;
  return out;
}

std::vector<std::string> DownloadFailureLines(const std::vector<std::string>& Keys, const TDownloadRun& Run) {
  auto fileOf = [](const std::string& Key) {
    const std::optional<TSplfKeyParts> k = SplitSplfKey(Key);
    // A key that cannot be split is shown as the trimmed key itself.
    if (!k) return TrimText(Key);
    return TrimText(k->FileName) + " (" + TrimText(k->FileNumber) + ", job " + TrimText(k->JobNumber) + "/" +
           TrimText(k->JobUser) + "/" + TrimText(k->JobName) + ")";
  };
  std::vector<std::string> lines;
  for (const TFailedFile& f : Run.Failures) lines.push_back(fileOf(f.Key) + ": " + f.Reason);
  // A run the user cancelled in the middle of a reply stopped where it was
  // asked to: the files it did not reach are no failure.
  const bool cancelled = Run.LastReply.Status == THostStatus::Cancelled;
  // A broken session the user cancelled, or any other end, adds no line.
  if (Run.End == TRunEnd::AttributesRefused || (Run.End == TRunEnd::SessionBroken && !cancelled)) {
    const std::size_t reached = Run.Files.size() + Run.Failures.size();
    // For example, 10 keys with 6 files and 1 failure give "3 more file(s) not retrieved".
    if (reached < Keys.size())
      lines.push_back(std::to_string(Keys.size() - reached) + " more file(s) not retrieved: the run stopped there.");
  }
  return lines;
}
