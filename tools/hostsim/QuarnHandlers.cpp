/*
 * Handles an archive submission. SubmitToArchive reads a fixed header and then the value records
 * and free words it announces. It checks them in order against the spool store and answers with a
 * 10-character code and a 512-character text. The helpers parse and compare fields, and FindRule
 * reads a rules file from the store's folder to choose the target folder. Each answer given after
 * the records are read is also stored as a submission log.
 */
#include "tools/hostsim/QuarnHandlers.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "foundation/host/HostProtocol.h"

namespace hostsim {

namespace {

bool AllDigits(std::string_view Text) {
  // An empty text is not a number.
  if (Text.empty()) return false;
  for (char c : Text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Site ids compare as numbers ("7" is "00007").
bool SameSite(std::string_view A, std::string_view B) {
  std::string_view a = TrimBlanks(A), b = TrimBlanks(B);
  // When both sides are all digits they compare by value, so " 7" and "00007" match; otherwise the
  // trimmed texts must be equal.
  if (AllDigits(a) && AllDigits(b)) return DecimalField(a) == DecimalField(b);
  return a == b;
}

// Matches a date YYYY-MM-DD or a time HH.MM.SS.
bool InForm(std::string_view Text, char Separator, bool Date) {
  const std::string_view t = TrimBlanks(Text);
  const std::size_t first = Date ? 4 : 2;
  // After trimming, a date needs 10 characters (4+1+2+1+2) and a time 8 (2+1+2+1+2).
  if (t.size() != first + 6) return false;
  return AllDigits(t.substr(0, first)) && t[first] == Separator && AllDigits(t.substr(first + 1, 2)) &&
         t[first + 3] == Separator && AllDigits(t.substr(first + 4, 2));
}

std::string Field(const std::string& Text, std::size_t From, std::size_t Width) {
  return std::string(TrimBlanks(FieldAt(Text, From, Width)));
}

// The twelve fixed values that a spooled file's attribute record gives.
std::vector<std::string> FixedValuesOf(const std::string& A) {
  // The character at 207 picks the century: "0" gives 19 and anything else 20, put before the
  // two-digit year from 208. GRABNBR is always "0".
  const std::string century = FieldAt(A, 207, 1) == "0" ? "19" : "20";
  return {Field(A, 187, 10),
          Field(A, 197, 10),
          Field(A, 27, 10),
          Field(A, 1, 10),
          Field(A, 45, 10),
          Field(A, 11, 10),
          Field(A, 55, 10),
          century + Field(A, 208, 2) + "-" + Field(A, 210, 2) + "-" + Field(A, 212, 2),
          Field(A, 214, 2) + "." + Field(A, 216, 2) + "." + Field(A, 218, 2),
          Field(A, 105, 8),
          Field(A, 37, 8),
          "0"};
}

// The order must match FixedValuesOf; records 1 to 12 of a submission are checked against these
// names in this order.
constexpr const char* kFixedNames[] = {"OUTQ",     "OUTQLIB",  "SPLFILE", "JOBNAME", "FORMTYPE", "JOBUSER",
                                       "USRDTA",   "SPLFDATE", "SPLFTIME", "PAGES",  "SPLNBR",   "GRABNBR"};

bool Answer(TSimConversation& C, std::string_view Code, std::string_view Text) {
  return C.Reply(PadText(Code, 10) + PadText(Text, 512));
}

// The folder of the first rule of quarn/rules.txt for the site and
// extension; false when none matches.
bool FindRule(TSpoolStore& S, std::string_view Site, std::string_view Extension, std::string& Folder) {
  std::ifstream in(S.Folder() / "quarn" / "rules.txt", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (TrimBlanks(line).empty() || line[0] == '#') continue;
    std::vector<std::string> p;
    std::stringstream fields(line);
    for (std::string f; std::getline(fields, f, '|');) p.push_back(f);
    // Lines are site|extensions|folder. Extra fields are ignored, and lines with fewer than three
    // are skipped.
    if (p.size() < 3 || !SameSite(p[0], Site)) continue;
    std::stringstream exts(p[1]);
    for (std::string e; exts >> e;)
      if (e == "*" || SameText(e, TrimBlanks(Extension))) {
        Folder = std::string(TrimBlanks(p[2]));
        return true;
      }
  }
  return false;
}

}  // namespace

bool SubmitToArchive(TSpoolStore& S, TSimConversation& C) {
  std::string header;
  if (!C.Read(151, header)) return false;
  // With the 10-character word put back in front, the positions below count from the start of the
  // whole request, 161 characters in all.
  header = "SbmToQuarn" + header;
  const std::string site = header.substr(10, 5), name = Field(header, 16, 32), ext = Field(header, 48, 4);
  const std::string desc = Field(header, 52, 100);
  const std::string valueCount = header.substr(151, 5), freeCount = header.substr(156, 5);
  // The counts are five characters and must be digits throughout, so blanks fail. This reply comes
  // before the log exists and is not recorded.
  if (!AllDigits(valueCount) || !AllDigits(freeCount)) return Answer(C, "BadCount", "The counts are not numbers.");
  const long long values = DecimalField(valueCount), words = DecimalField(freeCount);
  std::vector<std::pair<std::string, std::string>> records;
  for (long long i = 0; i < values; ++i) {
    std::string r;
    // A value record is 288 characters, a 32-character name and a 256-character value; a short
    // read returns false with no reply.
    if (!C.Read(288, r)) return false;
    records.emplace_back(Field(r, 1, 32), std::string(TrimBlanks(FieldAt(r, 33, 256))));
  }
  std::vector<std::string> free;
  for (long long i = 0; i < words; ++i) {
    std::string r;
    if (!C.Read(256, r)) return false;
    free.push_back(std::string(TrimBlanks(r)));
  }

  std::ostringstream log;
  log << "SUBMISSION site=" << site << " file=" << name << " ext=" << ext << " desc=" << desc << "\n";
  for (const auto& [n, v] : records) log << "VALUE " << n << "=" << v << "\n";
  for (const std::string& w : free) log << "WORD " << w << "\n";
  // Each later reply is appended to the log, and the whole log is stored before answering.
  auto answer = [&](std::string_view Code, const std::string& Text) {
    log << "REPLY " << Code << " " << Text << "\n";
    S.RecordQuarnSubmission(log.str());
    return Answer(C, Code, Text);
  };

  // Checks run in this order and the first failure answers: archive installed, the twelve fixed
  // records, a spooled file with the same values, the site, the extra names, a rule.
  if (!S.QuarnInstalled()) return answer("NoQuarn", "");
  if (records.size() < 12) return answer("BadFixed", "Fewer than twelve value records.");
  for (std::size_t i = 0; i < 12; ++i)
    if (records[i].first != kFixedNames[i]) return answer("BadFixed", "Value record " + std::to_string(i + 1) + " is not " + kFixedNames[i] + ".");
  if (!InForm(records[7].second, '-', true) || !InForm(records[8].second, '.', false))
    return answer("BadFixed", "The date or time is not in its form.");
  bool known = false;
  for (const TSplfAttributes& a : S.AllAttributes()) {
    std::vector<std::string> fixed = FixedValuesOf(a.Text());
    bool same = true;
    // Any one attribute record that matches all twelve values makes the file known.
    for (std::size_t i = 0; i < 12 && same; ++i) same = fixed[i] == records[i].second;
    known = known || same;
  }
  if (!known) return answer("NoSplf", "No spooled file has these attributes.");
  bool siteKnown = false;
  // The first 15 characters of each site record are compared as a site.
  for (const std::string& r : S.QuarnSiteRecords()) siteKnown = siteKnown || SameSite(r.substr(0, 15), site);
  if (!siteKnown) return answer("BadSite", "Site " + site + " is not known.");
  // Records beyond the twelfth must each name a data record of the site; the free words are not
  // checked.
  for (std::size_t i = 12; i < records.size(); ++i) {
    bool ofSite = false;
    for (const std::string& d : S.QuarnDataRecords())
      ofSite = ofSite || (SameSite(d.substr(0, 5), site) && Field(d, 6, 32) == records[i].first);
    if (!ofSite) return answer("BadName", "Data name " + records[i].first + " is not one of site " + site + ".");
  }
  std::string folder;
  if (!FindRule(S, site, ext, folder)) return answer("NoRule", "");
  // The path is the QuarnImport setting, the rule's folder and the name joined with no separator
  // added, then "." and the extension if one was given: folder "inv/", name "A1" and extension
  // "PDF" give the setting followed by "inv/A1.PDF".
  return answer("QnDocNm", S.Setting("QuarnImport") + folder + name + (ext.empty() ? "" : "." + ext));
}

}  // namespace hostsim
