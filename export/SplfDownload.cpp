/*
 * Downloads spooled files one key at a time: DownloadSpoolFiles walks the keys and hands each to
 * DownloadOneFile, which fetches the attribute record, receives the data as numbered part files
 * named after a fresh temporary file, joins them into that file with JoinParts and, for a text
 * file, runs the formatter over it in place through FormatSplf. Every step reports through the
 * optional callbacks of TDownloadEvents, and each early return of DownloadOneFile removes the
 * files it made for that key. A file whose End is not Completed stops the run; settings left unset
 * are read from the Download key for each file.
 */
#include "export/SplfDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/host/HostRequests.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/AtomicFile.h"
#include "platform/TempFiles.h"
#include "writers/formatter1.h"

namespace {

// Temporary files of downloads: parts and joined files.
constexpr const char* kDownloadPrefix = "VL3";

// Unlink errors are ignored, so a part already renamed to the joined name is passed over without
// harm.
void RemoveFiles(const std::vector<std::string>& Files) {
  for (const std::string& f : Files) ::unlink(f.c_str());
}

// The skip count of a later text part: from its own header.
std::size_t PartDataStart(const std::string& Part) {
  // At most 96 bytes are read, and the string is cut to what arrived, so a short or failed read
  // never hands PartHeaderDataStart trailing zero bytes.
  std::string header(96, '\0');
  int fd = ::open(Part.c_str(), O_RDONLY | O_CLOEXEC);
  // A part that cannot be opened gives 0, so no header bytes are skipped for it.
  if (fd < 0) return 0;
  ssize_t got = ::pread(fd, header.data(), header.size(), 0);
  ::close(fd);
  header.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return static_cast<std::size_t>(PartHeaderDataStart(header));
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings

TDownloadSettings TDownloadSettings::Viewer(const std::string& BaseFolder) {
  // ReportFormat stays -1 and every option stays unset, so each file reads them from the settings
  // store.
  TDownloadSettings s;
  s.BaseFolder = BaseFolder;
  return s;
}

// Mode 1 asks for text; RemoveTrailingBlanks is fixed to 0, while TransTable and IncludeUnknown
// still come from the store.
TDownloadSettings TDownloadSettings::Worker(const std::string& BaseFolder, int ReportFormat) {
  TDownloadSettings s;
  s.BaseFolder = BaseFolder;
  s.ReportFormat = ReportFormat;
  s.Mode = 1;
  s.RemoveTrailingBlanks = 0;
  return s;
}

// Read on each call; DownloadOneFile calls it once per file when ReportFormat is below 0.
int DownloadReportFormat() {
  TRegistry reg;
  return ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Download, "ReportFormat", 1);
}

// BaseFolder is joined without a separator, so it must end in a slash: "/home/u/" gives
// "/home/u/Vellicor/Tables/Default.tbl".
std::string DownloadTransTable(const std::string& BaseFolder) {
  TRegistry reg;
  return ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "TransTable",
                       BaseFolder + "Vellicor/Tables/Default.tbl");
}

// ---------------------------------------------------------------------------
// Joining and formatting

bool JoinParts(const std::vector<std::string>& Parts, bool Image, const std::string& Joined) {
  // An empty Parts fails: neither branch runs, the Joined name is removed, and errno is left as it
  // was.
  bool ok = !Parts.empty();
  if (Parts.size() == 1) {
    // The one part becomes the download (a new name, so that nothing is
    // replaced and no write-back of the part is forced).
    ::unlink(Joined.c_str());
    ok = ::rename(Parts.front().c_str(), Joined.c_str()) == 0;
  } else if (ok) {
    int out = ::open(Joined.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ok = out >= 0;
    for (std::size_t i = 0; ok && i < Parts.size(); ++i)
      ok = CopyFileInto(Parts[i], out, i == 0 || Image ? 0 : static_cast<long long>(PartDataStart(Parts[i])));
    // A close that fails counts as a failed write, since buffered data may only fail to reach the
    // disk there.
    if (out >= 0 && ::close(out) != 0) ok = false;
  }
  // errno is kept across the cleanup below, whose unlinks could overwrite it, because the caller
  // puts strerror(errno) into its message.
  const int error = errno;
  RemoveFiles(Parts);
  if (!ok) ::unlink(Joined.c_str());
  errno = error;
  return ok;
}

// The run's fields are copied onto a fresh formatter, whose FormatFile fills result and FontFaces;
// FontFaces is cleared first so nothing from an earlier file survives.
int FormatSplf(const TFormatRun& Run, std::string& FontFaces, std::string& TableNotice) {
  TFormatter f;
  f.BaseFolder = Run.BaseFolder;
  f.InputFile = Run.FileName;
  f.PageWidth = Run.Width;
  f.PageLength = Run.Lines;
  f.ReportFormat = Run.ReportFormat;
  f.FirstPage = Run.FirstPage;
  f.LastPage = Run.LastPage;
  f.TransTable = Run.TransTable;
  f.IncludeUnknown = Run.IncludeUnknown;
  f.RemoveTrailingBlanks = Run.RemoveTrailingBlanks;
  f.ProcessMessages = Run.OnPage;
  int result = 0;
  FontFaces.clear();
  f.FormatFile(result, FontFaces);
  TableNotice = f.TableFallbackText();
  return result;
}

// Positive results are page numbers and give an empty text; 0 and unknown negative codes give
// "result N", so 0 reads "result 0".
std::string FormatterResultText(int Result) {
  switch (Result) {
    case fmtInputNotOpened:
      return "the downloaded file could not be read";
    case fmtOutputNotCreated:
      return "the report text could not be written";
    case fmtPageSizeRefused:
      return "the page size is outside 1 to " + std::to_string(kMaxPageSize);
    case fmtOutputLimit:
      return "the report text would grow beyond its limit";
    case fmtNoPageInRange:
      return "no page lies in the page range";
    default:
      return Result < 1 ? "result " + std::to_string(Result) : std::string();
  }
}

// ---------------------------------------------------------------------------
// One file

TFileOutcome DownloadOneFile(THostChannel& Channel, const std::string& Key, const TDownloadSettings& Settings,
                             const TDownloadEvents& Events, const TDownloadProgress& Start) {
  // The progress is a copy of Start, so Part and Page count on from the caller's values for this
  // file only.
  TFileOutcome out;
  TDownloadProgress progress = Start;
  auto status = [&](const std::string& text) {
    if (Events.Status) Events.Status(text);
  };
  auto step = [&](TDownloadStep Step) {
    if (Events.Step) Events.Step(Step);
  };
  auto pump = [&] {
    if (Events.Pump) Events.Pump();
  };
  auto cancelled = [&] {
    if (!Events.Cancelled || !Events.Cancelled()) return false;
    out.End = TRunEnd::Cancelled;
    return true;
  };
  // The status text is sent before Failed, so a listener sees the reason in both.
  auto fail = [&](const std::string& reason, const std::string& id = {}, bool local = false) {
    out.Failed = TFailedFile{Key, reason, id, local};
    status(reason);
    if (Events.Failed) Events.Failed(*out.Failed);
  };

  // The user's cancel in the middle of a reply: the session ends, and the
  // file is not a failure (the user knows why it is missing).
  auto cancelledInReply = [&] {
    // SessionBroken, not Cancelled: a reply broken off midway leaves the conversation out of step,
    // and no fail() is made because the user chose it.
    if (out.Reply.Status != THostStatus::Cancelled) return false;
    out.End = TRunEnd::SessionBroken;
    return true;
  };

  // The attribute record.
  std::string attrText;
  TSplfAttributes attr;
  out.Reply = GetAttributes(Channel, Key, attrText, attr);
  // HostError is tested after SessionBroken, so a host refusal ends as AttributesRefused; a failed
  // reply that is neither leaves End Completed and the run goes on to the next key.
  if (!out.Reply.Ok()) {
    if (cancelledInReply()) return out;
    if (out.Reply.SessionBroken()) out.End = TRunEnd::SessionBroken;
    if (out.Reply.Status == THostStatus::HostError) out.End = TRunEnd::AttributesRefused;
    fail("Error. Spool file attributes not retrieved.", out.Reply.MessageId);
    return out;
  }
  status("Spool file is being retrieved.");

  // The data, part by part.
  const bool afp = TrimBlanks(attr.Field(TSplfAttrField::DataStreamType)) == "*AFPDS";
  // An image request of a file that is not "*AFPDS" comes only from Settings.Mode.
  const int mode = afp ? dmImage : Settings.Mode;
  // Checked before any download request, so a cancel here leaves the host with nothing half-sent.
  if (cancelled()) return out;
  TPollControl poll;
  poll.Pump = Events.Pump;
  TDownloadParts parts;
  // The download's name is taken now; its parts are named after it (files
  // of the private folder that do not exist yet).
  TDownloadedFile file;
  file.File = MakeTempFile(kDownloadPrefix);
  if (file.File.empty()) {
    // Nothing asked of the host yet: the conversation stays in step.
    fail("Error retrieving spool file: no temporary file could be made: " + std::string(std::strerror(errno)) + ".",
         {}, true);
    return out;
  }
  // Part is raised before the name is made, so the first part is File + ".1", the third File +
  // ".3".
  auto makePart = [&] {
    ++progress.Part;
    status("Downloading spool file.");
    step(TDownloadStep::Downloading);
    if (Events.Progress) Events.Progress(progress);
    pump();
    return file.File.empty() ? std::string() : file.File + "." + std::to_string(progress.Part);
  };
  out.Reply = DownloadSpoolFile(Channel, Key, mode, poll, makePart, parts);
  if (!out.Reply.Ok()) {
    // Parts of a file that did not arrive whole go at once.
    RemoveFiles(parts.PartFiles);
    ::unlink(file.File.c_str());
    // The image-data sentence is chosen only when no part arrived, the reply is no list error and
    // an image was asked of a text file.
    if (out.Reply.Status == THostStatus::HostError) {
      // The host's own words, whether it refused at once or after parts.
      const bool listError = CodeIs(out.Reply.Code, reply::SplListErr);
      // An image asked of a report that is text: the host has none to send.
      if (!listError && mode == dmImage && !afp && parts.PartFiles.empty())
        fail("This spooled file has no image data to save as TIF.", out.Reply.MessageId);
      else
        fail((listError ? "Error retrieving list of spool files: " : "Error retrieving spool file: ") +
                 ShownHostText(out.Reply),
             out.Reply.MessageId);
      return out;
    }
    if (cancelledInReply()) return out;
    if (out.Reply.SessionBroken()) out.End = TRunEnd::SessionBroken;
    // Local marks a transfer that failed writing on this computer (WriteError set), which the user
    // can mend.
    fail("Error retrieving spool file: " +
             (out.Reply.Detail.empty() ? std::string("the transfer failed") : out.Reply.Detail) + ".",
         {}, out.Reply.WriteError != 0);
    return out;
  }
  // A cancel after the last part is no failure: parts and joined name go, End is Cancelled.
  if (cancelled()) {
    RemoveFiles(parts.PartFiles);
    ::unlink(file.File.c_str());
    return out;
  }

  // JoinParts has already removed everything and restored errno for the message.
  if (!JoinParts(parts.PartFiles, parts.Image, file.File)) {
    fail("Error retrieving spool file: the parts could not be joined: " + std::string(std::strerror(errno)) + ".", {},
         true);
    return out;
  }
  // The record is filled only after the join succeeded, so a failed file never carries a half-set
  // record.
  file.Key = Key;
  file.Image = parts.Image;
  file.SplfName = std::string(attr.Field(TSplfAttrField::FileName));
  file.AttrRecord = attrText;
  file.Attr = attr;

  if (!file.Image) {
    // Width and lines come from the last part's header; for an image they stay 0.
    file.Width = static_cast<int>(parts.LastHeader.PageWidth);
    file.Lines = static_cast<int>(parts.LastHeader.LinesPerPage);
    status("Formatting spool file.");
    step(TDownloadStep::Formatting);
    pump();
    if (cancelled()) {
      ::unlink(file.File.c_str());
      return out;
    }
    TFormatRun run;
    run.FileName = file.File;
    run.Width = file.Width;
    run.Lines = file.Lines;
    run.ReportFormat = Settings.ReportFormat < 0 ? DownloadReportFormat() : Settings.ReportFormat;
    run.FirstPage = Settings.FirstPage;
    run.LastPage = Settings.LastPage;
    run.TransTable = Settings.TransTable ? *Settings.TransTable : DownloadTransTable(Settings.BaseFolder);
    // One registry object serves both fallback reads.
    TRegistry reg;
    run.IncludeUnknown = Settings.IncludeUnknown
                             ? *Settings.IncludeUnknown
                             : ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Download, "IncludeUnknown", 1);
    run.RemoveTrailingBlanks =
        Settings.RemoveTrailingBlanks
            ? *Settings.RemoveTrailingBlanks
            : ReadRegInteger(reg, HKEY_CURRENT_USER, cfgkey::Download, "RemoveTrailingBlanks", 0);
    run.BaseFolder = Settings.BaseFolder;
    // Captures progress by reference, so Page keeps rising across the file's pages and each call
    // reports the running count.
    run.OnPage = [&] {
      ++progress.Page;
      if (Events.Progress) Events.Progress(progress);
      pump();
    };
    // Cleared so that an errno left over from earlier calls is not blamed for a formatter failure.
    errno = 0;
    const int pages = FormatSplf(run, file.FontFaces, file.TableNotice);
    // A result of 0 also fails: only a last page of 1 or more counts as formatted.
    if (pages < 1) {
      // The report text that could not be written or read is a file of
      // this computer.
      const int error = errno;
      // Only these two codes concern files of this computer; the system's reason is appended only
      // when errno was set.
      const bool local = pages == fmtOutputNotCreated || pages == fmtInputNotOpened;
      ::unlink(file.File.c_str());
      fail("Error formatting spool file: " + FormatterResultText(pages) +
               (local && error != 0 ? ": " + std::string(std::strerror(error)) : std::string()) + ".",
           {}, local);
      return out;
    }
    file.PageCount = pages;
  }
  status(file.TableNotice.empty() ? "Spool file successfully retrieved."
                                  : "Spool file successfully retrieved. " + file.TableNotice + ".");
  out.Finished = std::move(file);
  // Finished is told only after the file is stored in out, so the reference it gets stays valid
  // while the outcome lives.
  if (Events.Finished) Events.Finished(*out.Finished);
  return out;
}

// ---------------------------------------------------------------------------
// A run

TDownloadRun DownloadSpoolFiles(THostChannel& Channel, const std::vector<std::string>& Keys,
                                const TDownloadSettings& Settings, const TDownloadEvents& Events) {
  TDownloadRun run;
  // No keys: no status text, End Completed and empty lists.
  if (Keys.empty()) return run;
  if (Events.Status) Events.Status("Preparing spool file on host for download...");
  TDownloadProgress progress;
  progress.Files = Keys.size();
  for (const std::string& key : Keys) {
    if (Events.Cancelled && Events.Cancelled()) {
      run.End = TRunEnd::Cancelled;
      break;
    }
    // Raised before each file, so File is 1-based: the third key reports File 3 of Files.
    ++progress.File;
    TFileOutcome one = DownloadOneFile(Channel, key, Settings, Events, progress);
    // A failed file whose End is Completed is recorded and the loop goes on.
    if (one.Failed) run.Failures.push_back(*one.Failed);
    if (one.Finished) run.Files.push_back(std::move(*one.Finished));
    // LastReply is set only here, so a cancel before a file leaves it default.
    if (one.End != TRunEnd::Completed) {
      run.End = one.End;
      run.LastReply = one.Reply;
      break;
    }
  }
  return run;
}
