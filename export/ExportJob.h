#pragma once

// The export of spooled files as one window-free job: each file downloaded
// and converted by the download-and-convert core (DownloadAndConvert),
// named, put in place, and then the steps after the save (script, zip,
// archive) and opening or mailing the files. The viewer keeps its dialogs
// and its progress display: it asks the user, hands the job one request
// with the choices made, shows the job's events and tells the messages the
// job gathered.
//
// Per file, in download order:
//   1. downloaded (and for text formatted) by the core
//   2. named: the save form's template resolved from the file's attributes
//      (no extension typed: the format's), or for a file that is only
//      looked at, the spooled file's name in the download's folder; an
//      image file always gets ".tif"
//   3. for the archive step, its report text kept (the conversion replaces it)
//   4. converted by the format's writer (a text file only); a failure is a
//      message, and the file goes
//   5. put in place by the naming option (a file only looked at under a
//      unique name); a failure there is a message and ends the export, since
//      most reasons hold for the files after it too
// Then, once the caller has closed its progress display, RunExportSteps:
// the steps after a save (ExportSteps.h), and opening or mailing the files.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/ExportNames.h"
#include "export/ExportSteps.h"
#include "export/SplfConvert.h"
#include "export/SplfDownload.h"

class THostChannel;

// How an export goes besides what it does.
struct TExportOptions {
  // Each saved file's row deselected, so that the rest stay selected.
  bool DeselectEach = true;
  // Save: the archive's own export (the save form starts with the archive
  // step ticked; every other export starts with it clear).
  bool Archive = false;
  // Mail: through the save form; false: the files go to the temporary
  // folder under their spooled files' names (the profile editor's mail).
  bool SaveForm = true;
  // QuickView: with the global profile, not the one the form shows.
  bool GlobalProfile = false;
};

// What an export is asked to do.
struct TExportRequest {
  enum class TWhat {
    Save,       // through the save form, under the names it gives
    View,       // the format's options asked first, then each file opened
    QuickView,  // each file opened, no prompts
    Mail,       // through the save form, then the files mailed
  };
  TWhat What = TWhat::Save;
  // The output format (TOutputFormat); 0: the one the save form shows.
  int Format = 0;
  TExportOptions Options;

  TExportRequest(TWhat What_ = TWhat::Save, int Format_ = 0, TExportOptions Options_ = {})
      : What(What_), Format(Format_), Options(Options_) {}

  // The save form is shown (and its names, naming option and steps after
  // the save apply).
  bool ShowsSaveForm() const { return What == TWhat::Save || (What == TWhat::Mail && Options.SaveForm); }
  // The format's options (the model prompt, the profile editor) come first.
  bool AsksOptions() const { return What == TWhat::View; }
  // The files are opened, or mailed, after the save.
  bool Opens() const { return What == TWhat::View || What == TWhat::QuickView; }
  bool Mails() const { return What == TWhat::Mail; }
};

// One export with the user's choices.
struct TExportJob {
  TExportRequest Request;
  // The save form's choices: the format, the name template (FileName), the
  // naming option, the profile, the steps after the save.
  TSaveChoices Choices;
  TDownloadSettings Download;
  // PDF: the installed font families (the viewer's FontNames).
  std::vector<std::string> FontNames;
};

// What the job tells its caller while it runs, besides the core's events.
struct TExportEvents {
  // The core's status, progress, cancel and pump. Finished: a file
  // downloaded, converted and placed or not (its File is where it was).
  TDownloadEvents Download;
  // Runs one conversion; unset: on the calling thread.
  std::function<TConvertResult(TConvertFormat Format, const TConversion& Conversion)> Convert;
  // A file put in place under Name (its key: the row it came from).
  std::function<void(const std::string& Key, const std::string& Name)> Placed;
};

struct TExportOutcome {
  // The downloads: every file the host gave (also one whose conversion
  // failed afterwards), the failures of the download alone, how it ended.
  TDownloadRun Download;
  // The files saved, with their attribute records and kept report texts.
  TExportedFiles Exported;
  // What to tell the user, in the order it happened.
  std::vector<std::string> Messages;
  std::size_t Done = 0;  // files saved or placed for viewing
  bool Failed = false;   // a file was not converted or not placed
  int Result = 0;        // the result code of the last conversion
};

// Steps 1 to 5 for each file of Keys.
TExportOutcome RunExport(THostChannel& Channel, const std::vector<std::string>& Keys, const TExportJob& Job,
                         const TExportEvents& Events);

// After the save: the steps 1-3 of ExportSteps when the save form was
// shown, then opening (Request.Opens) or mailing (Request.Mails) the saved
// files. CannotOpen is called for each file the desktop's program could
// not be started for. A failed step sets Outcome.Result to 5 (and
// Outcome.Failed, but for a file not opened); a file not opened for want of
// a model adds a message.
void RunExportSteps(const TExportSteps& Steps, const TExportRequest& Request, TExportOutcome& Outcome,
                    const std::function<void()>& CannotOpen);

// One local report file (a document's text written out) made a document
// and put in place: converted in place for a writer's format, then placed
// by Saver under Name.
struct TLocalExport {
  bool Ok = false;
  TConvertResult Conversion;  // Written false, with its Error: not converted
  TExportSaver::TPlaced Placed;
};
TLocalExport ExportLocalFile(int Format, const TConversion& Conversion, const std::string& Name,
                             TExportSaver& Saver);

// One line for each file of a download run that was not retrieved: the
// file (name, number and job from its key) and why; a run that stopped
// early (the host refused attributes, the session broke) adds a line for
// the keys it did not reach. Empty when every key was retrieved or the user
// cancelled.
std::vector<std::string> DownloadFailureLines(const std::vector<std::string>& Keys, const TDownloadRun& Run);
