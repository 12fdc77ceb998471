#pragma once

// File handling shared by the writers: reading report text line by line,
// writing a document as it is made (RTF and HTML), and opening a written
// document.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AtomicFile.h"

// The lines of a text: CR, LF and CR LF each end a line; a break at the
// very end gives no empty last line.
std::vector<std::string_view> SplitLines(std::string_view text);

// Reads the lines of a report file in blocks, split as SplitLines does, so
// that memory holds one block and the line being read, whatever the size of
// the file.
class TReportLineReader {
 public:
  TReportLineReader() = default;
  ~TReportLineReader();
  TReportLineReader(const TReportLineReader&) = delete;
  TReportLineReader& operator=(const TReportLineReader&) = delete;

  // False when `path` is not a regular file that can be read.
  bool Open(const std::string& path);
  // The next line, without its break. False at the end of the file, or when
  // reading failed (Failed() then tells).
  bool Next(std::string& line);
  bool Failed() const { return failed_; }

 private:
  bool Fill();

  int fd_ = -1;
  std::string block_;
  std::size_t pos_ = 0, end_ = 0;
  bool skipLf_ = false;  // the last line ended with CR: a LF right after belongs to it
  bool failed_ = false;
};

// A document written line by line (each line followed by CR LF) into a new
// file that replaces the target whole when it is finished (nothing is
// replaced on failure). Lines before BeginBody are the head; with a held
// body, the body goes to a scratch file beside the target until Finish, so
// that lines known only at the end (a list of links) can stand between the
// head and the body.
class TWriterOutput {
 public:
  TWriterOutput() = default;
  ~TWriterOutput();
  TWriterOutput(const TWriterOutput&) = delete;
  TWriterOutput& operator=(const TWriterOutput&) = delete;

  // False when the new file (or the scratch file) cannot be created.
  bool Open(const std::string& path, bool holdBody);
  // Whether Finish flushes the document to disk (on by default).
  void SetFlushToDisk(bool Flush) { file_.SetFlushToDisk(Flush); }
  void Line(std::string_view text);
  void BeginBody();
  // True once a write has failed: the document will not be replaced.
  bool Failed() const { return failed_; }
  // Writes `between` after the head, then the body, and replaces the target.
  // False when any write failed or the target could not be replaced.
  bool Finish(const std::vector<std::string>& between = {});

 private:
  TAtomicFileWriter file_;
  std::FILE* body_ = nullptr;  // the held body, or nullptr
  bool inBody_ = false;
  bool failed_ = false;
};

// A per-page image path or address: every "&p" (either case) replaced by the
// page number; the rest keeps its case.
std::string ReplacePageNumber(std::string_view text, int page);

// Opens a written document with the desktop's program for it, through the
// shell opener (the desktop services of the GUI library). False when there
// is no desktop session (no GUI application) or nothing could be started.
bool OpenWrittenDocument(const std::string& path);

// The end of a writer's run: finishes the document and, when asked, opens
// it. Returns 4 when the document could not be written, 5 when it could not
// be opened, else `resultWhenWritten`.
int FinishWrittenDocument(TWriterOutput& output, const std::vector<std::string>& between, const std::string& path,
                          bool openAfterWrite, int resultWhenWritten);
