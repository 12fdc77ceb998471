#pragma once

// The download of spooled files: for each key the attribute record
// (GetAttr), the data in parts (SplfDownF or SplfADown), the parts joined
// into one file, and for a text spooled file the formatter run over it.
// Window-free and usable on any thread: the viewer runs it on its window
// thread with a pump that lets events run, the monitor's worker on its own
// thread without one. What differs between callers is in TDownloadSettings;
// progress, cancel, the pump and the status texts are callbacks.
//
// Each file either finishes (one TDownloadedFile, with its own attribute
// record, so that the caller's lists stay in step) or fails with its
// reason; a file that fails leaves nothing behind: its parts and its
// joined file are removed at once. A host error reply fails the file with
// the host's text wherever it comes, in place of the first part or of a
// later one. A reply that leaves the conversation out of step ends the run
// (TRunEnd::SessionBroken): the caller ends the session. A file stopped by
// the caller's cancel in the middle of a reply ends the run that way too,
// and is no failure (LastReply says Cancelled).
//
// Status texts (the viewer shows them in its status bar):
//   "Preparing spool file on host for download..."  the run starts
//   "Spool file is being retrieved."                  attributes received
//   "Downloading spool file."                         each part
//   "Formatting spool file."                          before the formatter
//   "Spool file successfully retrieved."              a file finished
//   "Error. Spool file attributes not retrieved."     GetAttr refused: the run ends
//   "Error retrieving list of spool files: " + text   download refused (SplListErr)
//   "Error retrieving spool file: " + text            download refused (SPLFERR)
//   "Error retrieving spool file: " + reason          the transfer failed
//   "Error formatting spool file: " + reason          the formatter failed

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/host/HostProtocol.h"
#include "foundation/host/SplfAttributes.h"

class THostChannel;

// What differs between the callers of a download.
struct TDownloadSettings {
  // The personal folder with a trailing slash (the default translation
  // table lies below it).
  std::string BaseFolder;
  // Report format of the formatter; below 0: the DownloadSettings value
  // ReportFormat (default 1).
  int ReportFormat = -1;
  // 0 the first pages only (previews), 1 text; a file whose data-stream type
  // is "*AFPDS" is always fetched as an image (2).
  int Mode = 1;
  // Page range handed to the formatter; 0 is the first and the last page.
  int FirstPage = 0, LastPage = 0;
  // Translation table; unset: DownloadSettings TransTable (default
  // BaseFolder + "Vellicor/Tables/Default.tbl"), read for each file.
  std::optional<std::string> TransTable;
  // Formatter options; unset: DownloadSettings IncludeUnknown (default 1)
  // and RemoveTrailingBlanks (default 0).
  std::optional<int> IncludeUnknown;
  std::optional<int> RemoveTrailingBlanks;

  // The viewer's settings: all options from the settings store.
  static TDownloadSettings Viewer(const std::string& BaseFolder);
  // The monitor's worker: text format 0 or 1 from the request, all pages,
  // trailing blanks kept.
  static TDownloadSettings Worker(const std::string& BaseFolder, int ReportFormat);
};

// One finished file.
struct TDownloadedFile {
  std::string Key;         // the SplfKey it was requested with
  std::string File;        // the joined (and for text, formatted) file
  bool Image = false;      // "*AFPDS": the data as received
  std::string SplfName;    // characters 27-36 of the attribute record, not trimmed
  int Width = 0;           // page width of the last part header (0 for an image)
  int Lines = 0;           // lines per page of the last part header (0 for an image)
  int PageCount = 0;       // the formatter's result (0 for an image)
  std::string FontFaces;   // the formatter's font faces (empty for an image)
  std::string AttrRecord;  // the attribute reply text
  TSplfAttributes Attr;
  // When the built-in translation table took the place of the one named,
  // the formatter's sentence saying so; empty otherwise.
  std::string TableNotice;
};

// A file that did not finish.
struct TFailedFile {
  std::string Key;
  std::string Reason;     // the status text that says why
  std::string MessageId;  // the host's message identifier of a refusal
  // It failed here, not at the host: a file of this computer could not be
  // made, written or read (a full disk, say), which the user can mend; the
  // reason then ends with the system's own.
  bool Local = false;
};

struct TDownloadProgress {
  std::size_t File = 0;   // 1-based number of the file in hand
  std::size_t Files = 0;  // files in the run
  int Part = 0;           // parts of this file received or arriving
  int Page = 0;           // pages formatted so far
};

// The steps of a file's download and conversion, told beside the status
// texts so that a caller can follow them without reading the texts.
enum class TDownloadStep {
  Downloading,  // a part is arriving (each part: "Downloading spool file.")
  Formatting,   // the formatter is about to run ("Formatting spool file.")
  Converting,   // the writer is about to run ("Converting spool file to ...")
};

struct TDownloadEvents {
  std::function<void(const std::string& Text)> Status;
  // Called with each step, just after its status text.
  std::function<void(TDownloadStep Step)> Step;
  std::function<void(const TDownloadProgress& Progress)> Progress;
  // Asked before each file, before a download request, after the last
  // part and before formatting; true stops the run there. The parts of a
  // file that has begun to arrive are always received to its end, so the
  // conversation stays in step.
  std::function<bool()> Cancelled;
  // Lets the owner's events run while waiting and between pages.
  std::function<void()> Pump;
  std::function<void(const TDownloadedFile& File)> Finished;
  std::function<void(const TFailedFile& File)> Failed;
};

enum class TRunEnd {
  Completed,          // every key was worked
  Cancelled,          // Cancelled said so
  AttributesRefused,  // the host refused an attribute request
  SessionBroken,      // the conversation is out of step: end the session
};

struct TDownloadRun {
  TRunEnd End = TRunEnd::Completed;
  std::vector<TDownloadedFile> Files;  // finished files, in key order
  std::vector<TFailedFile> Failures;
  THostReply LastReply;  // the reply that ended the run (SessionBroken, AttributesRefused)
};

// Downloads the files of Keys in order on Channel.
TDownloadRun DownloadSpoolFiles(THostChannel& Channel, const std::vector<std::string>& Keys,
                                const TDownloadSettings& Settings, const TDownloadEvents& Events);

// One file: the part of DownloadSpoolFiles for a single key. Finished holds
// the file when the result is Completed and the file finished.
struct TFileOutcome {
  TRunEnd End = TRunEnd::Completed;
  std::optional<TDownloadedFile> Finished;
  std::optional<TFailedFile> Failed;
  THostReply Reply;
};
TFileOutcome DownloadOneFile(THostChannel& Channel, const std::string& Key, const TDownloadSettings& Settings,
                             const TDownloadEvents& Events, const TDownloadProgress& Progress = {});

// Joins the parts of one download into the file Joined: the first part
// whole, of each later text part the bytes behind its own header
// (PartHeaderDataStart), image parts whole; copied in pieces, so memory
// does not grow with the file. A single part is renamed to Joined. The part
// files are removed. False when the file could not be written (nothing is
// left then; errno tells why).
bool JoinParts(const std::vector<std::string>& Parts, bool Image, const std::string& Joined);

// Runs the formatter over a downloaded text file in place: the report
// text replaces the data. Returns the formatter's result (the number of
// the last page, or a negative code). FontFaces receives the font faces of
// a rich report; TableNotice the formatter's sentence when it used the
// built-in translation table. OnPage is called after each page.
struct TFormatRun {
  std::string FileName;
  int Width = 0, Lines = 0;
  int ReportFormat = 1;
  int FirstPage = 0, LastPage = 0;
  std::string TransTable;
  int IncludeUnknown = 1;
  int RemoveTrailingBlanks = 0;
  std::string BaseFolder;
  std::function<void()> OnPage;
};
int FormatSplf(const TFormatRun& Run, std::string& FontFaces, std::string& TableNotice);

// A sentence for a negative result of the formatter.
std::string FormatterResultText(int Result);

// The values of \Software\HGSD\Vellicor\Shared\Download that a download
// reads: ReportFormat (1), TransTable (BaseFolder +
// "Vellicor/Tables/Default.tbl"), IncludeUnknown (1), RemoveTrailingBlanks (0).
int DownloadReportFormat();
std::string DownloadTransTable(const std::string& BaseFolder);
