/*
 * Reads a profile file once into a preamble and a list of sections kept line by line, indexes
 * section names and keys by their trimmed, upper-cased names, and writes every line back with CR
 * LF. Reads go through FindSection and the section's Keys map to the line that holds the value.
 * WriteString replaces that line in place or adds one through AddLine. EraseSection leaves erased
 * sections in sections_ as empty entries, so the positions that byName_ holds for other names stay
 * valid, and Text skips them.
 */
#include "export/IniFile.h"

#include <sys/stat.h>

#include <cerrno>

#include "foundation/Helpers1.h"
#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"
#include "writers/TranslationTable.h"

namespace {

constexpr std::size_t npos = std::string::npos;

std::string_view TrimBlanksAndTabs(std::string_view text) {
  std::size_t from = text.find_first_not_of(" \t");
  if (from == std::string_view::npos) return {};
  std::size_t to = text.find_last_not_of(" \t");
  // For "  a b\t" from is 2 and to is 4, giving "a b".
  return text.substr(from, to - from + 1);
}

// The name of a section header line, or nothing when the line is not one.
std::optional<std::string_view> SectionName(std::string_view line) {
  std::string_view t = TrimBlanksAndTabs(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  std::size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // The name runs from "[" to the first "]", and the rest of the line is ignored: "[ Main ] ;x"
  // gives "Main" and "[]" gives an empty name.
  return TrimBlanksAndTabs(t.substr(1, close - 1));
}

// The key of a "key=value" line, or nothing.
std::optional<std::string_view> KeyName(std::string_view line) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  // Only the text before the first "=" is the key, so a value may hold "=" itself.
  return TrimBlanksAndTabs(line.substr(0, eq));
}

std::string ValueOf(std::string_view line) {
  // Called only on lines that KeyName accepted, so find never fails here; one pair of quotes is
  // taken off, so "  ' x '  " gives " x ".
  std::string_view v = TrimBlanksAndTabs(line.substr(line.find('=') + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// The value as it is written: line ends become blanks, and a value that
// would lose its blanks or quotes on reading is put in double quotes.
std::string WrittenValue(std::string_view value) {
  std::string v(value);
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  const bool padded = !v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t');
  const bool quoted = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
  // The quotes make the read-back exact: " x" is written as "" x"", and a value "a" in quotes
  // gains a second pair, which ValueOf takes off again.
  return padded || quoted ? "\"" + v + "\"" : v;
}

// The index form of a section or key name.
std::string IndexName(std::string_view name) { return UpperText(TrimBlanksAndTabs(name)); }

bool IsBlank(std::string_view line) { return TrimBlanksAndTabs(line).empty(); }

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) {
    // ENOENT and ENOTDIR mean nothing is at the path; any other error, such as no right to search
    // a folder, makes the file Unreadable; either way there is no content.
    load_ = errno == ENOENT || errno == ENOTDIR ? TLoad::Missing : TLoad::Unreadable;
    return;
  }
  std::string bytes;
  // The size is checked again after reading, since the file may grow between stat and the read.
  if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxFileSize || !ReadWholeFile(path_, bytes) ||
      bytes.size() > kMaxFileSize) {
    load_ = TLoad::Unreadable;
    return;
  }
  load_ = TLoad::Read;
  TSection* section = nullptr;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    at = end;
    // CR LF counts as one line end, a lone CR or LF as one each: "a\r\rb" gives "a", "", "b". A
    // final line end adds no empty line.
    if (at < bytes.size()) at += bytes.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    if (SectionName(line))
      section = &AddSection(std::move(line));
    else if (!section)
      preamble_.push_back(std::move(line));
    else if (IsBlank(line))
      section->Blanks.push_back(std::move(line));
    else {
      // The blank lines before it are inside the section.
      for (std::string& blank : section->Blanks) AddLine(*section, std::move(blank));
      section->Blanks.clear();
      AddLine(*section, std::move(line));
    }
  }
}

TIniFile::TSection& TIniFile::AddSection(std::string header) {
  // A repeated section name gets a second index here; FindSection uses the first, yet both
  // sections are kept and written.
  byName_[IndexName(*SectionName(header))].push_back(sections_.size());
  sections_.push_back({});
  sections_.back().Header = std::move(header);
  return sections_.back();
}

void TIniFile::AddLine(TSection& section, std::string line) {
  // emplace keeps the first line of a repeated key, so that one is read and replaced; later lines
  // with that key stay as they are.
  if (std::optional<std::string_view> key = KeyName(line)) section.Keys.emplace(IndexName(*key), section.Lines.size());
  section.Lines.push_back(std::move(line));
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view section) const {
  auto it = byName_.find(IndexName(section));
  return it == byName_.end() || it->second.empty() ? nullptr : &sections_[it->second.front()];
}

TIniFile::TSection* TIniFile::FindSection(std::string_view section) {
  return const_cast<TSection*>(static_cast<const TIniFile*>(this)->FindSection(section));
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

std::vector<std::string> TIniFile::SectionNames() const {
  std::vector<std::string> out;
  for (const TSection& s : sections_)
    if (!s.Erased) out.emplace_back(*SectionName(s.Header));
  return out;
}

void TIniFile::EraseSection(std::string_view section) {
  auto it = byName_.find(IndexName(section));
  if (it == byName_.end()) return;
  for (std::size_t i : it->second) {
    sections_[i] = TSection();
    sections_[i].Erased = true;
  }
  byName_.erase(it);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const { return Read(section, key).has_value(); }

std::optional<std::string> TIniFile::Read(std::string_view section, std::string_view key) const {
  const TSection* s = FindSection(section);
  if (!s) return std::nullopt;
  auto it = s->Keys.find(IndexName(key));
  if (it == s->Keys.end()) return std::nullopt;
  return ValueOf(s->Lines[it->second]);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& fallback) const {
  return Read(section, key).value_or(fallback);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  std::optional<std::string> text = Read(section, key);
  if (!text) return fallback;
  int value = 0;
  // A missing key and a value that does not parse both give the fallback.
  return ParseTableValue(*text, value) ? value : fallback;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  // The fallback goes in as 1 or 0, so a missing or unparsable value returns it unchanged; "2"
  // reads as true.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // A name that would read back as something else is not written.
  if (section.find_first_of("]\r\n") != npos || key.find_first_of("=\r\n") != npos ||
      TrimBlanksAndTabs(key).starts_with('['))
    return;
  std::string line = std::string(key) + "=" + WrittenValue(value);
  TSection* s = FindSection(section);
  // A new section is added at the end of the file.
  if (!s) s = &AddSection("[" + std::string(section) + "]");
  auto it = s->Keys.find(IndexName(key));
  if (it != s->Keys.end())
    s->Lines[it->second] = std::move(line);
  else
    AddLine(*s, std::move(line));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

// Lines always end in CR LF here, so a file that was read with LF or with no final line end is
// written differently.
std::string TIniFile::Text() const {
  std::string out;
  auto add = [&out](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) out.append(line).append("\r\n");
  };
  add(preamble_);
  for (const TSection& s : sections_) {
    if (s.Erased) continue;
    out.append(s.Header).append("\r\n");
    add(s.Lines);
    add(s.Blanks);
  }
  return out;
}

bool TIniFile::UpdateFile(bool Private) const {
  TAtomicFileWriter out;
  // The new content is the user's alone from its first byte on.
  if (Private) out.SetModeMask(kUserOnly);
  // Each step runs only when the one before it succeeded; a failed Open or Write means Commit is
  // never called.
  return out.Open(path_) && out.Write(Text()) && out.Commit();
}
