/*
 * Turns a downloaded report into a PDF, RTF or HTML document. ConvertReport loads the format's
 * writer settings from the profile and writes into a fresh temporary file; only a non-empty
 * document from a successful write is moved over the report's own file. DownloadAndConvert wraps
 * the spool download's events so that each finished file is converted before it is reported as
 * finished. A failed conversion deletes the report and becomes a failure entry, and a cancel seen
 * before a conversion ends the run as cancelled. Local in a result marks failures that lie on this
 * computer.
 */
#include "export/SplfConvert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/TempFiles.h"
#include "writers/HTMLWrtr.h"
#include "writers/PDFWriter.h"
#include "writers/RTFWrtr.h"

namespace {

// Temporary files of writer output.
constexpr const char* kOutputPrefix = "VL1";

// stat follows links. The result is true only for a regular file of at least one byte.
bool NonEmptyFile(const std::string& Path) {
  struct stat st;
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// This is used only for nonzero codes that still gave a document: 40 to 59 means an image, 60 to
// 79 a font, and any other code gets the generic text.
std::string WarningText(int Code) {
  if (Code >= 40 && Code < 60) return "An image of the profile is missing or not a usable JPEG (code " +
                                      std::to_string(Code) + "): the document was written without it.";
  if (Code >= 60 && Code < 80) return "A font of the report is not installed (code " + std::to_string(Code) +
                                      "): Courier was used in its place.";
  return "The writer reported code " + std::to_string(Code) + ".";
}

// Only codes 1, 4 and 6 have their own wording; every other code is named by number.
std::string FailureText(int Code) {
  switch (Code) {
    case 1:
      return "the report could not be read";
    case 4:
      return "the document could not be saved";
    case 6:
      return "memory ran out";
    default:
      return "the writer failed with code " + std::to_string(Code);
  }
}

}  // namespace

std::string ConvertFormatName(TConvertFormat Format) { return OutputFormatName(OutputFormatOf(Format)); }

// Codes 1, 4, 6, 81 and 82 mean no document was written. Every other code, a warning included,
// counts as written, but ConvertReport also requires a non-empty file.
bool WriterWroteDocument(int Code) { return Code != 1 && Code != 4 && Code != 6 && Code != 81 && Code != 82; }

// The writer writes into a temporary file, not over C.FileName, so a failing writer leaves the
// report intact.
TConvertResult ConvertReport(TConvertFormat Format, const TConversion& C) {
  TConvertResult out;
  const std::string name = ConvertFormatName(Format);
  if (C.Status) C.Status("Converting spool file to " + name + " format.");
  if (C.Step) C.Step(TDownloadStep::Converting);
  const std::string output = MakeTempFile(kOutputPrefix);
  // The error text reads errno straight after the failed call, before anything else can change it.
  if (output.empty()) {
    out.Code = cvNoOutputFile;
    out.Error = "No temporary file could be made for the " + name + " document: " + std::strerror(errno) + ".";
    out.Local = true;
    return out;
  }

  // The writer, its files and its profile.
  TProfileLoad load;
  int writeError = 0;  // errno after the writer: why a document could not be saved
  // The lambda is generic over the writer type. The loader fills the writer from the profile, and
  // the write runs only when that profile load is usable; otherwise out.Code is set below to
  // cvProfileNotUsable.
  auto run = [&](auto& writer, auto loader, auto write) {
    writer.InputFile = C.FileName;
    writer.OutputFile = output;
    // The document is a temporary file: whoever keeps it moves it into
    // place with a flush (the export's saver, the monitor's filing), so it
    // is not flushed twice.
    writer.FlushOutput = false;
    load = loader(writer, C.Profile, C.Lines, C.Width, C.Reader);
    // errno is cleared so that writeError reflects only the write. It is shown only for code 4.
    errno = 0;
    if (load.Usable) out.Code = write(writer);
    writeError = errno;
  };
  switch (Format) {
    case TConvertFormat::Pdf: {
      TPDFWriter w;
      w.PageCount = C.PageCount;
      // Only the viewer reader hands over its font names and faces.
      if (C.Reader == TProfileReader::Viewer) {
        w.FontList.insert(w.FontList.end(), C.FontNames.begin(), C.FontNames.end());
        w.ExtraFonts = C.FontFaces;
      }
      run(w, LoadPdfWriterSettings, [](TPDFWriter& x) { return x.WritePDF(); });
      break;
    }
    case TConvertFormat::Rtf: {
      TRTFWriter w;
      w.DocumentFile = C.DocumentName;
      if (C.Reader == TProfileReader::Viewer) w.ExtraFonts = C.FontFaces;
      run(w, LoadRtfWriterSettings, [](TRTFWriter& x) {
        int r = 0;
        x.WriteRTF(r);
        return r;
      });
      break;
    }
    case TConvertFormat::Html: {
      THTMLWriter w;
      run(w, LoadHtmlWriterSettings, [](THTMLWriter& x) {
        int r = 0;
        x.WriteHTML(r);
        return r;
      });
      break;
    }
  }
  // Profile notices are passed on even when the conversion fails.
  out.Notices = load.Notices;
  if (!load.Usable) {
    ::unlink(output.c_str());
    out.Code = cvProfileNotUsable;
    out.Error = load.Error;
    return out;
  }

  // Only a written document takes the report's place.
  if (!WriterWroteDocument(out.Code) || !NonEmptyFile(output)) {
    ::unlink(output.c_str());
    // Code 4: the writer could not save its document in the temporary
    // folder, a failure of this computer's disk.
    out.Local = out.Code == 4;
    out.Error = "The " + name + " document was not written: " + FailureText(out.Code) +
                (out.Local && writeError != 0 ? ": " + std::string(std::strerror(writeError)) : std::string()) + ".";
    return out;
  }
  // On failure errno is saved first, because the unlink that follows may change it.
  if (!MoveFileOver(output, C.FileName, false)) {
    const int error = errno;
    ::unlink(output.c_str());
    out.Code = cvNotReplaced;
    out.Error = "The " + name + " document could not take the place of the report: " + std::strerror(error) + ".";
    out.Local = true;
    return out;
  }
  out.Written = true;
  // A nonzero code that reaches this point is a warning, so the document is kept and a notice is
  // added.
  if (out.Code != 0) out.Notices.push_back(WarningText(out.Code));
  if (C.Status) C.Status("Converted spool file to " + name + " format.");
  return out;
}

TConvertResult ConvertToPDF(const TConversion& Conversion) { return ConvertReport(TConvertFormat::Pdf, Conversion); }
TConvertResult ConvertToRTF(const TConversion& Conversion) { return ConvertReport(TConvertFormat::Rtf, Conversion); }
TConvertResult ConvertToHTML(const TConversion& Conversion) { return ConvertReport(TConvertFormat::Html, Conversion); }

// FontNames, Status, Step and DocumentName are left at their defaults; DownloadAndConvert fills
// them in.
TConversion ConversionOf(const TDownloadedFile& File, const TProfileRef& Profile, TProfileReader Reader) {
  TConversion c;
  c.FileName = File.File;
  c.Profile = Profile;
  c.Width = File.Width;
  c.Lines = File.Lines;
  c.PageCount = File.PageCount;
  c.FontFaces = File.FontFaces;
  c.Reader = Reader;
  return c;
}

TExportRun DownloadAndConvert(THostChannel& Channel, const std::vector<std::string>& Keys,
                              const TDownloadSettings& Settings, const TExportSettings& Export,
                              const TDownloadEvents& Events) {
  TExportRun out;
  bool cancelled = false;
  TDownloadEvents events = Events;
  // Every failure, from the download or from a conversion, is recorded in out and then forwarded
  // to the caller's handler.
  events.Failed = [&](const TFailedFile& File) {
    out.Failures.push_back(File);
    if (Events.Failed) Events.Failed(File);
  };
  // Each downloaded file is converted before the next is asked for; it
  // counts as finished only then.
  events.Finished = [&](const TDownloadedFile& Downloaded) {
    TExportedFile file;
    file.Download = Downloaded;
    const std::string documentName = Export.NameDocument ? Export.NameDocument(Downloaded) : std::string();
    // Images, and runs with no format, pass through unconverted.
    if (Export.Format && !Downloaded.Image) {
      // Cancellation is checked only before a conversion. The report is deleted and never added to
      // Files, and the run ends as Cancelled whatever the download itself returns.
      if (Events.Cancelled && Events.Cancelled()) {
        ::unlink(Downloaded.File.c_str());
        cancelled = true;
        return;
      }
      TConversion c = ConversionOf(Downloaded, Export.Profile, Export.Reader);
      c.FontNames = Export.FontNames;
      c.Status = Events.Status;
      c.Step = Events.Step;
      c.DocumentName = documentName;
      // Export.Convert, when set, takes the place of ConvertReport.
      file.Conversion = Export.Convert ? Export.Convert(*Export.Format, c) : ConvertReport(*Export.Format, c);
      if (!file.Conversion.Written) {
        ::unlink(Downloaded.File.c_str());
        if (Events.Status) Events.Status(file.Conversion.Error);
        // This goes through the wrapped Failed, so the failure is both recorded and forwarded,
        // with Local taken from the conversion.
        events.Failed({Downloaded.Key, file.Conversion.Error, {}, file.Conversion.Local});
        return;
      }
      file.Converted = true;
    }
    // The caller hears of the file as finished only after a successful conversion, or at once for
    // a file that needs none.
    if (Events.Finished) Events.Finished(file.Download);
    out.Files.push_back(std::move(file));
  };
  TDownloadRun run = DownloadSpoolFiles(Channel, Keys, Settings, events);
  out.End = cancelled ? TRunEnd::Cancelled : run.End;
  out.LastReply = run.LastReply;
  return out;
}
