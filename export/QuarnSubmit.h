#pragma once

// Window-free steps of the archive submission: finding the data values of
// a report by a profile's searches, and placing the copy of a saved file
// where the archive's host asked for it, inside the folder where the
// archive's import share is mounted.

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/host/QuarnRecords.h"
#include "export/QuarnProfiles.h"

// One saved document of an export, as the archive step gets it.
struct TQuarnDocument {
  std::string SavedName;   // the saved file: what is copied to the archive
  std::string AttrRecord;  // the spooled file's attribute reply text
  std::string ReportText;  // its report text, where the values are found
                           // (empty: none, such as for an image)
};

// The report text of a downloaded file kept for the archive step, which
// finds its values there after the conversion has replaced the download
// with the document. The kept text is removed with this object.
class TKeptReport {
 public:
  // Keeps the text of File under a new name in its folder: a second link to
  // it (the conversion and the save replace File or move it, they never
  // change it), or a copy where no link can be made. Null with Why when
  // neither could be made.
  static std::shared_ptr<TKeptReport> Keep(const std::string& File, std::string& Why);
  ~TKeptReport();
  TKeptReport(const TKeptReport&) = delete;
  TKeptReport& operator=(const TKeptReport&) = delete;

  const std::string& Path() const { return path_; }

 private:
  explicit TKeptReport(std::string Path) : path_(std::move(Path)) {}
  std::string path_;
};

// What the save form says about the archive step of an export.
struct TQuarnChoice {
  bool Submit = false;      // "Submit to Quarn" ticked
  std::string Description;  // blank: each saved file's full path
  int SiteIndex = -1;       // into TMain::QuarnSiteIds (none: site 00000)
  std::string ProfilePath;  // the data-value profile ("": none)
};

// Results of the scan besides a count of values.
inline constexpr int kQuarnScanOutside = -1;     // a search pointed past the report's lines
inline constexpr int kQuarnScanUnreadable = -2;  // the report could not be read

// Scans report text (lines ended by LF or CR LF; a form feed that starts a
// page is no column of its line) with the searches in order, line by line:
// where a search's text stands at its place, the value at the value's place
// of the line Offset lines away joins Values unless the same name and value
// are there already. Returns the number of values, 0 without searches, or
// kQuarnScanOutside when a search pointed before the first or past the last
// line (the values found before are kept). The lines are read as a stream:
// only as many are held as the largest offsets reach.
int ScanQuarnValues(std::istream& Report, const std::vector<TQuarnRule>& Rules, std::vector<TQuarnValue>& Values);
// The same over a file; kQuarnScanUnreadable when it cannot be opened.
int ParseOutQuarnValues(const std::string& FileName, std::vector<TQuarnValue>& Values,
                        const std::vector<TQuarnRule>& Rules);

// Why the folder where the archive's import share is mounted cannot take
// the copies: it is not set, missing, not a folder or not writable; empty
// when it can.
std::string QuarnShareProblem(const std::string& LocalFolder);

// Where the archive's host path lies on this machine: the path must start
// with Prefix (the share as the host names it, case ignored), and the rest,
// with "\" read as "/", must be a relative path of names below LocalFolder
// (no "." or "..", no control characters) whose folder exists and, after
// links are followed, lies inside LocalFolder, and whose last name is no
// folder (nor a link to one). False with Why saying what is wrong; Local is
// then empty.
bool ResolveQuarnTarget(const std::string& HostPath, const std::string& Prefix, const std::string& LocalFolder,
                        std::string& Local, std::string& Why);

// Copies Source to Target through a new file beside Target that is renamed
// over it, so a reader of Target sees the old file or the whole new one.
// False with Error (errno) and Why (its text) when it failed.
bool CopyQuarnDocument(const std::string& Source, const std::string& Target, int& Error, std::string& Why);
