/*
 * Finds a report's index values by a profile's searches and places a saved document inside the
 * archive's import-share folder. ScanQuarnValues pulls lines through NextLine and holds only a
 * sliding window wide enough for the searches' largest backward and forward offsets;
 * ParseOutQuarnValues opens the file for it. ResolveQuarnTarget maps the host's path to a checked
 * local path, which CopyQuarnDocument then replaces atomically. TKeptReport keeps a report's text
 * under its own name, by hard link or copy, until it is destroyed.
 */
#include "export/QuarnSubmit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include <unistd.h>

#include "foundation/FileNames.h"
#include "foundation/Helpers1.h"
#include "platform/AtomicFile.h"
#include "platform/TempFiles.h"
#include "export/ExportNames.h"  // FolderProblem

namespace fs = std::filesystem;

namespace {

// Only this much of a line can be reached by a search (column and length of
// at most 999 each), so longer lines are held cut.
constexpr std::size_t kLineKept = 2 * kQuarnMaxColumn;

// Reads the next line; false at the end of the text.
bool NextLine(std::istream& In, std::string& Line) {
  Line.clear();
  char c;
  bool any = false;
  while (In.get(c)) {
    any = true;
    if (c == '\n') break;
    // The rest of a long line is read but dropped, so a 3000-character line is held as its first
    // 1999 characters.
    if (Line.size() <= kLineKept) Line += c;
  }
  // A last line without a newline is still returned; only a read that yields no characters means
  // the end.
  if (!any) return false;
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  // One leading form feed is removed, so the first line of a page counts its columns from the
  // printed text.
  if (!Line.empty() && Line.front() == '\f') Line.erase(0, 1);
  return true;
}

// Characters From (1-based) for Count, shorter where the line ends.
std::string_view Cut(std::string_view Line, int From, int Count) {
  std::size_t at = static_cast<std::size_t>(From - 1);
  if (at >= Line.size()) return {};
  return Line.substr(at, static_cast<std::size_t>(Count));
}

}  // namespace

int ScanQuarnValues(std::istream& Report, const std::vector<TQuarnRule>& Rules, std::vector<TQuarnValue>& Values) {
  Values.clear();
  if (Rules.empty()) return 0;
  int back = 0, ahead = 0;
  for (const TQuarnRule& r : Rules) {
    // E.g. offsets -2, 0 and 3 give back 2 and ahead 3.
    back = std::max(back, -r.Offset);
    ahead = std::max(ahead, r.Offset);
  }
  // window holds lines first..first+size-1
  std::deque<std::string> window;
  long long first = 0;
  bool ended = false;
  auto loaded = [&] { return first + static_cast<long long>(window.size()); };
  // Loads lines until index line (0-based over the whole report) is held or the stream ends, and
  // returns true only if that line exists.
  auto ensure = [&](long long line) {
    std::string text;
    while (!ended && loaded() <= line) {
      if (NextLine(Report, text))
        window.push_back(std::move(text));
      else
        ended = true;
    }
    return line < loaded();
  };
  std::set<std::pair<std::string, std::string>> seen;
  for (long long l = 0; ensure(l); ++l) {
    ensure(l + ahead);
    for (const TQuarnRule& r : Rules) {
      const std::string& line = window[static_cast<std::size_t>(l - first)];
      // The match is exact: a DataText longer than TextLen never matches, and a shorter one
      // matches only where the line ends early.
      if (Cut(line, r.TextCol, r.TextLen) != r.Text) continue;
      const long long target = l + r.Offset;
      // This stops the whole scan at once; values already found stay in Values.
      if (target < 0 || !ensure(target)) return kQuarnScanOutside;
      std::string value(Cut(window[static_cast<std::size_t>(target - first)], r.ValueCol, r.ValueLen));
      // Name and value together decide duplicates, so one name with two different values gives two
      // entries.
      if (seen.emplace(r.Name, value).second) Values.push_back({r.Name, std::move(value)});
    }
    while (first < l + 1 - back && !window.empty()) {
      window.pop_front();
      ++first;
    }
  }
  return static_cast<int>(Values.size());
}

int ParseOutQuarnValues(const std::string& FileName, std::vector<TQuarnValue>& Values,
                        const std::vector<TQuarnRule>& Rules) {
  Values.clear();
  // With no searches the file is never opened, so a missing file gives 0 rather than
  // kQuarnScanUnreadable.
  if (Rules.empty()) return 0;
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return kQuarnScanUnreadable;
  return ScanQuarnValues(in, Rules, Values);
}

std::string QuarnShareProblem(const std::string& LocalFolder) {
  const std::string folder = TrimText(LocalFolder);
  if (folder.empty()) return "no local folder is set for Quarn's import share";
  return FolderProblem(folder.back() == '/' ? folder : folder + "/");
}

bool ResolveQuarnTarget(const std::string& HostPath, const std::string& Prefix, const std::string& LocalFolder,
                        std::string& Local, std::string& Why) {
  Local.clear();
  const std::string path = TrimText(HostPath);
  if (TrimText(LocalFolder).empty()) {
    Why = "no local folder is set for the archive's import share";
    return false;
  }
  if (path.size() < Prefix.size() || !SameText(std::string_view(path).substr(0, Prefix.size()), Prefix)) {
    Why = "the path does not start with the import share " + Prefix;
    return false;
  }
  std::string rest = path.substr(Prefix.size());
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // A prefix that does not end in a separator needs one at the start of the rest, so the prefix
  // "\\host\share" rejects "\\host\shared\a.pdf".
  const bool prefixEnds = Prefix.empty() || Prefix.back() == '\\' || Prefix.back() == '/';
  if (!prefixEnds && !rest.empty() && rest.front() != '/') {
    Why = "the path does not start with the import share " + Prefix;
    return false;
  }
  // With an empty prefix, a leading slash would make the rest an absolute path.
  if (Prefix.empty() && !rest.empty() && rest.front() == '/') {
    Why = "the path is not relative to the import share";
    return false;
  }
  std::vector<std::string> names;
  std::size_t at = 0;
  // The condition at <= size lets the loop take the name after the last slash; empty names from
  // doubled slashes are skipped.
  while (at <= rest.size()) {
    std::size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    std::string name = rest.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    if (name == "." || name == "..") {
      Why = "the path leaves the import share";
      return false;
    }
    if (std::any_of(name.begin(), name.end(), IsControlByte)) {
      Why = "the path holds control characters";
      return false;
    }
    names.push_back(std::move(name));
  }
  if (names.empty() || rest.back() == '/') {
    Why = "the path names no file";
    return false;
  }
  std::error_code ec;
  const fs::path root = fs::canonical(fs::path(LocalFolder), ec);
  if (ec) {
    Why = "the folder " + LocalFolder + " cannot be reached: " + ec.message();
    return false;
  }
  fs::path folder = root;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) folder /= names[i];
  // canonical needs the folder to exist and follows its links, so the check below sees where the
  // folder really is.
  const fs::path real = fs::canonical(folder, ec);
  if (ec) {
    Why = "the folder " + folder.string() + " cannot be reached: " + ec.message();
    return false;
  }
  // Inside the root: the root's names are the first of the folder's.
  auto r = root.begin(), f = real.begin();
  // Whole names are compared, not text, so a sibling such as /mnt/share2 does not pass for the
  // root /mnt/share.
  for (; r != root.end(); ++r, ++f)
    if (f == real.end() || *r != *f) {
      Why = "the folder " + folder.string() + " lies outside " + root.string();
      return false;
    }
  const fs::path target = real / names.back();
  // A link to a folder names a folder too: the copy would put a file in
  // the link's place.
  if (fs::is_directory(fs::status(target, ec))) {
    Why = "the path names a folder";
    return false;
  }
  Local = target.string();
  return true;
}

bool CopyQuarnDocument(const std::string& Source, const std::string& Target, int& Error, std::string& Why) {
  Error = 0;
  auto fail = [&](int e) {
    // EIO is used when errno is 0, so Error is never 0 on failure.
    Error = e ? e : EIO;
    Why = std::strerror(Error);
    return false;
  };
  // Only a regular file is copied and only a regular file replaced: a named
  // pipe or a device at either name is refused before it is opened.
  for (const std::string& path : {Source, Target})
    if (const std::string why = NotRegularFileProblem(path); !why.empty()) {
      Error = EINVAL;
      Why = why;
      return false;
    }
  TAtomicFileWriter out;
  if (!out.Open(Target) || !out.WriteFileContent(Source) || !out.Commit()) return fail(errno);
  return true;
}

std::shared_ptr<TKeptReport> TKeptReport::Keep(const std::string& File, std::string& Why) {
  const std::string folder = fs::path(File).parent_path().string();
  // The name is made in File's own folder, because a hard link cannot cross file systems.
  const std::string path = MakeTempFile("QRT", folder);
  if (path.empty()) {
    Why = "no file can be made in " + folder + ": " + std::strerror(errno);
    return nullptr;
  }
  // The new name is made first, so that it is this run's own; the link
  // takes its place.
  const std::string link = path + ".lnk";
  if (::link(File.c_str(), link.c_str()) == 0) {
    // The rename puts the link over the made name. If linking or renaming fails, the text is
    // copied instead.
    if (::rename(link.c_str(), path.c_str()) == 0) return std::shared_ptr<TKeptReport>(new TKeptReport(path));
    ::unlink(link.c_str());
  }
  int error = 0;
  if (CopyQuarnDocument(File, path, error, Why)) return std::shared_ptr<TKeptReport>(new TKeptReport(path));
  ::unlink(path.c_str());
  return nullptr;
}

// Only the kept name is removed; other names of the same text remain.
TKeptReport::~TKeptReport() { ::unlink(path_.c_str()); }
