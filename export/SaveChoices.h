#pragma once

// What the user chose in the save form, as plain values (no window), for
// the export and the steps that follow it (script, zip, archive, the
// data-extraction view).

#include <string>

#include "export/OutputFormats.h"
#include "export/ProfileStore.h"

struct TSaveChoices {
  int OutputFormat = ofPdf;  // TOutputFormat
  std::string FileName;  // the chosen file (folder and name template)
  int NameOption = 0;    // 0 overwrite, 1 unique sequence number, 2 append
  TProfileRef Profile;   // the writer profile
  std::string ProfileName;  // its name as the list shows it

  // The script to run after the save (report and text output only; empty:
  // none).
  std::string Script;

  struct TArchive {
    bool Submit = false;
    std::string Description;
    int SiteIndex = -1;     // index into the host's site lists (-1: none)
    std::string SiteId;     // the chosen site's id ("" when none)
    int ProfileIndex = 0;   // index into the data-value profiles (0: Global)
  } Archive;

  struct TZip {
    bool Compress = false;
    std::string FileName;
    bool SelfExtracting = false;
    bool Append = false;
    bool Encrypt = false;
    std::string Password;  // held only for the run
  } Zip;

  // The data-extraction model chosen in the model prompt ("" when none).
  std::string Model;
  bool ModelChosen = false;
};
