#pragma once

// What the benchmarks share: generated SCS downloads, the same at every run,
// and running a measurement in a process of its own so that its peak
// memory is its own.

#include <string>
#include <vector>

// Writes a report of `pages` pages of `length` lines of `width` columns the
// way the host prints one, behind the 128-byte header of a download: set-up
// sequences, a form feed between pages, an absolute move to line 1, lines
// ended by new line, a heading struck twice for bold, blank runs skipped by
// relative moves, and now and then transparent data and an underscored
// field.
void GenerateScsDownload(const std::string& path, int pages, int width, int length);

// The peak memory of this process so far, in kilobytes.
long PeakMemoryKb();

struct TChild {
  double Seconds = 0;
  long PeakKb = 0;
  bool Ok = false;
  std::vector<std::string> Lines;  // what the child printed
  // The value of the child's line "name value"; 0 when there is none.
  double Figure(const std::string& Name) const;
};

// Runs this program (`self`) with `args` in a child process; the child's
// output lines are printed with `prefix` in front. Seconds and peak memory
// are the child's own.
TChild RunChild(const std::string& self, const std::string& prefix, const std::vector<std::string>& args);
