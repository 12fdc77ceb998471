#pragma once

// File handling shared by the writers: reading report text as lines, saving
// the written lines whole (RTF and HTML), and opening a written document.

#include <string>
#include <string_view>
#include <vector>

// The lines of a text: CR, LF and CR LF each end a line; a break at the
// very end gives no empty last line.
std::vector<std::string_view> SplitLines(std::string_view text);

// Reads a file as lines, split as SplitLines does. False when the file
// cannot be read.
bool LoadReportLines(const std::string& path, std::vector<std::string>& lines);

// Each line followed by CR LF, written to a new file beside `path` and
// renamed over it, so the file is either replaced whole or left as it was.
bool SaveLinesAtomically(const std::string& path, const std::vector<std::string>& lines);

// The end of a writer's run: saves the lines (CR LF after each) and, when
// asked, opens the document. Returns 4 when saving failed, 5 when the
// document could not be opened, else `resultWhenWritten`.
int SaveWrittenLines(const std::string& path, const std::vector<std::string>& lines, bool openAfterWrite,
                     int resultWhenWritten);

// A per-page image path or address: every "&p" (either case) replaced by the
// page number; the rest keeps its case.
std::string ReplacePageNumber(std::string_view text, int page);

// Opens a written document with the desktop's program for it, through the
// shell opener (the desktop services of the GUI library). False when there
// is no desktop session (no GUI application) or nothing could be started.
bool OpenWrittenDocument(const std::string& path);
