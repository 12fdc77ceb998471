// The archive step's readers of what the host and the profiles say.
//
// Where a copy goes (ResolveQuarnTarget, then CopyQuarnDocument) against
// the file system itself: whatever path the archive's host names, a copy
// lands only inside the folder where its import share is mounted (links
// and ".." resolved), nothing appears anywhere else, and the place is never
// a folder; a path of the share and plain names of folders that are there
// is taken.
//
// The data values of a report (ScanQuarnValues, ParseOutQuarnValues)
// against a model that holds every line at once: the searches that
// CheckQuarnRule accepts find the same values in the same order (the scan
// holds only the lines its offsets reach), a search that points outside
// the report ends the scan with the values found before it, and the file
// reads as its bytes do.

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/QuarnProfiles.h"
#include "export/QuarnSubmit.h"
#include "fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

std::string RealPath(const fs::path& Path) {
  char buf[PATH_MAX];
  if (!::realpath(Path.c_str(), buf)) return {};
  return buf;
}

bool Inside(const std::string& Path, const std::string& Root) {
  return Path.size() > Root.size() && Path.compare(0, Root.size(), Root) == 0 && Path[Root.size()] == '/';
}

void CheckTarget(TFuzzInput& In) {
  const fs::path root = FuzzFolder() / "quarn";
  fs::remove_all(root);
  const fs::path share = root / "share", outside = root / "outside";
  for (const fs::path& p : {share / "sub" / "deep", outside / "deep"}) fs::create_directories(p);
  fs::create_directory_symlink(outside, share / "out");
  fs::create_directory_symlink("..", share / "up");
  fs::create_directory_symlink(share / "sub", share / "in");
  fs::create_symlink(outside / "file", share / "filelink");
  WriteFuzzFile("quarn/outside/file", "outside");
  const std::vector<std::string> outsideBefore = ListTree(outside);
  const std::string realShare = RealPath(share);

  // The share as the host names it, in any case, with or without its
  // trailing separator.
  static const char* const kPrefixes[] = {"\\\\QSERVER\\IMPORT\\", "\\\\qserver\\import", "/import/", "", "I:"};
  const std::string prefix = kPrefixes[In.Byte() % (sizeof kPrefixes / sizeof *kPrefixes)];
  for (unsigned n = In.Number(4); n > 0 && !In.Empty(); --n) {
    static const char* const kSteps[] = {"sub", "deep", "in", "out", "up", "..", ".", "new", "", " ", "a\x01",
                                         "filelink", "FILE.PDF", "x"};
    const std::size_t prefixCase = In.Byte() % 3;
    std::string path = prefixCase == 0   ? prefix
                       : prefixCase == 1 ? std::string(prefix.size(), 'x')
                                         : prefix;
    if (prefixCase == 2)
      for (char& c : path) c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
    // Plain steps into folders that are there (not through a link), then a
    // plain name: a place the copy may go.
    bool plain = prefixCase != 1 && (prefix.empty() || prefix.back() == '\\' || prefix.back() == '/');
    std::string folder = "";
    const unsigned steps = In.Number(5);
    for (unsigned k = 0; k < steps; ++k) {
      const std::string step = kSteps[In.Byte() % (sizeof kSteps / sizeof *kSteps)];
      const bool last = k + 1 == steps;
      plain = plain && (last ? step == "FILE.PDF" || step == "x" : (step == "sub" && folder.empty()) ||
                                                                  (step == "deep" && folder == "sub"));
      if (!last) folder = folder.empty() ? step : folder + "/" + step;
      path += step;
      if (!last) path += In.Flag() ? "\\" : "/";
    }
    plain = plain && steps > 0;
    std::string local, why;
    const bool ok = ResolveQuarnTarget(path, prefix, share.string(), local, why);
    Require(ok || !plain, "a plain path inside the share is taken: " + path + ": " + why);
    Require(ok == !local.empty(), "a target is given exactly when it is taken");
    if (!ok) {
      Require(!why.empty(), "a refusal says why");
      continue;
    }
    Require(Inside(RealPath(fs::path(local).parent_path()) + "/x", realShare), "the target's folder lies inside: " + local);
    Require(!fs::is_directory(local), "the target is no folder: " + local);
    int error = 0;
    const std::string source = WriteFuzzFile("document", path);
    if (CopyQuarnDocument(source, local, error, why)) {
      Require(Inside(RealPath(local), realShare), "the copy lies inside the share: " + local);
      Require(ReadFuzzFile(local) == path, "the copy is the document");
    } else {
      Require(error != 0 && !why.empty(), "a copy that fails says why");
    }
    Require(ListTree(outside) == outsideBefore, "nothing appears outside the share: " + path);
    Require(ReadFuzzFile((outside / "file").string()) == "outside", "no file outside is changed: " + path);
  }
}

// ------------------------------------------------------------------ values

std::string Cut(const std::string& Line, int From, int Count) {
  const auto at = static_cast<std::size_t>(From - 1);
  return at >= Line.size() ? std::string() : Line.substr(at, static_cast<std::size_t>(Count));
}

// Every line at once: LF ends a line (a CR before it goes with it), a form
// feed that starts a line is no column of it.
std::vector<std::string> Lines(const std::string& Report) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < Report.size()) {
    std::size_t end = Report.find('\n', from);
    if (end == std::string::npos) end = Report.size();
    std::string line = Report.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '\f') line.erase(0, 1);
    out.push_back(line);
    from = end + 1;
  }
  return out;
}

int ModelScan(const std::string& Report, const std::vector<TQuarnRule>& Rules, std::vector<TQuarnValue>& Values) {
  Values.clear();
  if (Rules.empty()) return 0;
  const std::vector<std::string> lines = Lines(Report);
  std::set<std::pair<std::string, std::string>> seen;
  for (long long l = 0; l < static_cast<long long>(lines.size()); ++l)
    for (const TQuarnRule& r : Rules) {
      if (Cut(lines[static_cast<std::size_t>(l)], r.TextCol, r.TextLen) != r.Text) continue;
      const long long target = l + r.Offset;
      if (target < 0 || target >= static_cast<long long>(lines.size())) return kQuarnScanOutside;
      const std::string value = Cut(lines[static_cast<std::size_t>(target)], r.ValueCol, r.ValueLen);
      if (seen.emplace(r.Name, value).second) Values.push_back({r.Name, value});
    }
  return static_cast<int>(Values.size());
}

// A number of a search as a profile holds it: mostly near the low end of
// its range, now and then near the high end, past it, with blanks, or
// anything.
std::string NumberText(TFuzzInput& In, int Low, int High) {
  const auto step = [&] { return static_cast<int>(In.Number(static_cast<unsigned>(std::min(High - Low, 60)))); };
  switch (In.Byte() % 8) {
    case 0: return In.Text(6);
    case 1: return std::to_string(High + 1);
    case 2: return " " + std::to_string(Low) + " ";
    case 3: return std::to_string(High - step());
    default: return std::to_string(Low + step());
  }
}

void CheckValues(TFuzzInput& In) {
  static const std::string kText = "AB 1:\f";
  std::vector<TQuarnRule> rules;
  for (unsigned n = In.Number(4); n > 0; --n) {
    TQuarnDataSearchEntry e;
    e.DataName = In.TextOf("NV ", 3);
    e.DataText = In.TextOf(kText, 4);
    e.DataTextCol = NumberText(In, 1, kQuarnMaxColumn);
    e.DataTextLen = NumberText(In, 1, kQuarnMaxColumn);
    e.DataValueCol = NumberText(In, 1, kQuarnMaxColumn);
    e.DataValueLen = NumberText(In, 1, kQuarnMaxColumn);
    // Offsets reach far now and then: the scan holds what they reach.
    e.DataValueOffset = In.Flag() ? NumberText(In, -kQuarnMaxOffset, kQuarnMaxOffset) : NumberText(In, -3, 3);
    TQuarnRule rule;
    std::string why;
    if (CheckQuarnRule(e, rule, why)) {
      Require(rule.TextCol >= 1 && rule.TextCol <= kQuarnMaxColumn && rule.TextLen >= 1 &&
                  rule.TextLen <= kQuarnMaxColumn && rule.ValueCol >= 1 && rule.ValueCol <= kQuarnMaxColumn &&
                  rule.ValueLen >= 1 && rule.ValueLen <= kQuarnMaxColumn && std::abs(rule.Offset) <= kQuarnMaxOffset &&
                  !rule.Name.empty() && !rule.Text.empty(),
              "a search taken has its numbers within their ranges");
      rules.push_back(rule);
    } else {
      Require(!why.empty(), "a search refused says why");
    }
  }
  // The report: lines of a few characters, repeated now and then past the
  // reach of the largest offset.
  std::string report = In.TextOf(kText + "\r\n", 400);
  const std::string once = report;
  for (unsigned copies = In.Number(3) == 3 ? 600 : 0; copies > 0; --copies) report += once;
  std::vector<TQuarnValue> scanned, modelled, read;
  std::istringstream stream(report);
  const int got = ScanQuarnValues(stream, rules, scanned);
  const int expected = ModelScan(report, rules, modelled);
  Require(got == expected, "the scan ends as the model does: " + std::to_string(got) + " " + std::to_string(expected));
  Require(scanned == modelled, "the scan finds the model's values");
  const std::string file = WriteFuzzFile("report.txt", report);
  Require(ParseOutQuarnValues(file, read, rules) == got && read == scanned, "the file reads as its bytes");
  ::unlink(file.c_str());
  Require(ParseOutQuarnValues(file, read, rules) == (rules.empty() ? 0 : kQuarnScanUnreadable),
          "a file that is not there is unreadable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TFuzzInput in(Data, Size);
  if (in.Flag()) CheckTarget(in);
  else CheckValues(in);
  return 0;
}
