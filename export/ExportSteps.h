#pragma once

// The hooks of the export job (ExportJob.h): the steps that
// follow once its files are saved, and the profile editor where the export
// shows it. Each later step fills its own slot (TMain::ExportSteps); a slot
// left empty is skipped (the profile editor's items stay disabled).
//
// Order after an export has saved its files:
//   1. RunScript  the script chosen in the save form     (Choices.Script set)
//   2. Zip        the zip step                           (Choices.Zip.Compress)
//   3. Archive    the archive submission                 (Choices.Archive.Submit)
// steps 1-3 only when the save form was shown, each only when chosen there;
// then, when the caller asked for it:
//   4. ViewReport (report output) or Open (any other)    (ViewAfter)
//   5. Mail       the e-mail step                        (MailAfter)
// A step may change the list of saved files (the zip step puts the archive
// in place of the files it took in), and the steps after it see the change.
// A step that returns anything but 0 has failed and told the user why: the
// steps after it do not run and the export ends with a failure.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/SaveChoices.h"

class TKeptReport;  // export/QuarnSubmit.h

// A file saved in the run and the download it came from, for the archive
// step, which finds its values in the report text that the conversion
// replaced: Text is that text, kept until the last holder lets it go (none
// for an image, or when it could not be kept).
struct TSavedReport {
  std::string SavedName;
  std::size_t Download = 0;  // its index in AttrRecords
  std::shared_ptr<const TKeptReport> Text;
};

struct TExportedFiles {
  // The files saved in this run, each once, in the order saved.
  std::vector<std::string> SavedNames;
  // Those of them that were there before and were appended to: the user's
  // own, which a step that takes the files in (the zip) leaves in place.
  std::vector<std::string> AppendedNames;
  // The attribute records of the downloaded files, in download order.
  std::vector<std::string> AttrRecords;
  TSaveChoices Choices;
  // Filled only when the archive step is chosen: each file as saved.
  std::vector<TSavedReport> Reports;
};

// How the profile editor is asked for (what it shows and where its choice
// goes).
struct TProfileEditorCall {
  enum TUse {
    SelectForExport,  // a View as with options: OK goes on with the export
    SaveFormOptions,  // the save form's Options button
    EditOnly,         // the Options menu: no select, preview, save or e-mail
  } Use = EditOnly;
  int OutputFormat = ofPdf;  // the format of the writer edited (PDF, RTF, HTML)
  bool PageRange = false;  // its page-range controls enabled
  int ProfileIndex = 0;    // in: the save form's profile; out: the one chosen
};

struct TExportSteps {
  std::function<int(TExportedFiles&)> RunScript;
  std::function<int(TExportedFiles&)> Zip;
  std::function<int(TExportedFiles&)> Archive;
  // A report file with the model chosen in the model prompt ("*NONE": no
  // model); a result other than 0 fails the export with that code.
  std::function<int(const std::string& File, const std::string& Model)> ViewReport;
  // Opens a file with the desktop's program; false when it could not.
  std::function<bool(const std::string& File)> Open;
  std::function<int(TExportedFiles&)> Mail;
  // The writer profile editor; returns its ResultCode (1 OK).
  std::function<int(TProfileEditorCall&)> ProfileEditor;
};

// Steps 1-3 in their order, each when its slot is filled and its option
// chosen. Returns 0, or the result of the step that failed (the steps after
// it are not run).
int RunAfterSaveSteps(const TExportSteps& Steps, TExportedFiles& Files);
