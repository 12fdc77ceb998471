/*
 * Keeps an INI file as a list of text lines, read once by the constructor and changed only in
 * memory. Reads find the first header whose trimmed name matches without regard to case
 * (SameText). They then scan that section's "key=value" lines up to the next header. Writes
 * replace a key's line, add it after the section's last non-blank line, or append a new section.
 * UpdateFile writes every line back with CRLF ends, through one atomic file write. load_ records
 * whether the file was missing, unreadable, or read.
 */
#include "viewer-dialogs/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/Helpers1.h"
#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"
#include "writers/TranslationTable.h"

namespace {

constexpr std::size_t npos = std::string::npos;

// A text of only blanks and tabs gives an empty view.
std::string_view TrimBlanksAndTabs(std::string_view text) {
  std::size_t from = text.find_first_not_of(" \t");
  if (from == std::string_view::npos) return {};
  std::size_t to = text.find_last_not_of(" \t");
  return text.substr(from, to - from + 1);
}

// The name of a section header line, or nothing when the line is not one.
std::optional<std::string_view> SectionName(std::string_view line) {
  std::string_view t = TrimBlanksAndTabs(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  std::size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Example: "  [ Main ] x" gives "Main"; anything after the first ']' is ignored. A line such as
  // "[Main" without ']' is not a header.
  return TrimBlanksAndTabs(t.substr(1, close - 1));
}

// The key of a "key=value" line, or nothing.
std::optional<std::string_view> KeyName(std::string_view line) {
  // Blank lines and comment lines have no '=' and so are never taken for keys. A line "=x" gives
  // an empty key.
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return TrimBlanksAndTabs(line.substr(0, eq));
}

std::string ValueOf(std::string_view line) {
  // Only called on lines FindKey matched, so the line holds a '='. One pair of matching outer
  // quotes is dropped: "'abc'" gives abc, while "\"abc'" stays as it is.
  std::string_view v = TrimBlanksAndTabs(line.substr(line.find('=') + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// The value as it is written: line ends become blanks, and a value that
// would lose its blanks or quotes on reading is put in double quotes.
std::string WrittenValue(std::string_view value) {
  std::string v(value);
  // A value that spanned lines would otherwise break into extra lines of the file.
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  const bool padded = !v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t');
  const bool quoted = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
  // Examples: " x" is written as "\" x\"", which ValueOf trims and unquotes back to " x". "'a'" is
  // written as "\"'a'\"", which reads back as 'a'.
  return padded || quoted ? "\"" + v + "\"" : v;
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) {
    // A missing file or a missing folder on the path is Missing; any other stat failure is
    // Unreadable. Either way lines_ stays empty.
    load_ = errno == ENOENT || errno == ENOTDIR ? TLoad::Missing : TLoad::Unreadable;
    return;
  }
  std::string bytes;
  // Only regular files up to kMaxFileSize are read. The size is checked again after reading, since
  // the file can change between stat and the read.
  if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxFileSize || !ReadWholeFile(path_, bytes) ||
      bytes.size() > kMaxFileSize) {
    load_ = TLoad::Unreadable;
    return;
  }
  load_ = TLoad::Read;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == npos) end = bytes.size();
    lines_.push_back(bytes.substr(at, end - at));
    at = end;
    // "\r\n" counts as one line end, and a lone "\r" or "\n" as one each. So "a\r\n\nb" gives the
    // lines "a", "" and "b". A final line end adds no empty line.
    if (at < bytes.size()) at += bytes.compare(at, 2, "\r\n") == 0 ? 2 : 1;
  }
}

std::size_t TIniFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::optional<std::string_view> name = SectionName(lines_[i]);
    // The first matching header wins, so keys in a later section of the same name are not found by
    // Read or WriteString.
    if (name && SameText(*name, TrimBlanksAndTabs(section))) return i;
  }
  return npos;
}

std::size_t TIniFile::FindKey(std::size_t header, std::string_view key) const {
  // The scan stops at the next header so that a key of the following section is never taken for
  // this one.
  for (std::size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i]); ++i) {
    std::optional<std::string_view> name = KeyName(lines_[i]);
    if (name && SameText(*name, TrimBlanksAndTabs(key))) return i;
  }
  return npos;
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != npos; }

std::vector<std::string> TIniFile::SectionNames() const {
  std::vector<std::string> out;
  for (const std::string& line : lines_)
    if (std::optional<std::string_view> name = SectionName(line)) out.emplace_back(*name);
  return out;
}

void TIniFile::EraseSection(std::string_view section) {
  // Each pass removes the first matching section, from its header up to the next header. The loop
  // repeats until no section of that name is left.
  for (std::size_t header = FindSection(section); header != npos; header = FindSection(section)) {
    std::size_t end = header + 1;
    while (end < lines_.size() && !SectionName(lines_[end])) ++end;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header), lines_.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const { return Read(section, key).has_value(); }

std::optional<std::string> TIniFile::Read(std::string_view section, std::string_view key) const {
  std::size_t header = FindSection(section);
  if (header == npos) return std::nullopt;
  std::size_t line = FindKey(header, key);
  if (line == npos) return std::nullopt;
  return ValueOf(lines_[line]);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& fallback) const {
  return Read(section, key).value_or(fallback);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  std::optional<std::string> text = Read(section, key);
  if (!text) return fallback;
  int value = 0;
  // A value ParseTableValue cannot read gives the fallback, the same as a missing key.
  return ParseTableValue(*text, value) ? value : fallback;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  // Any non-zero number is true. A missing or unreadable value gives the fallback as 1 or 0.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string line = std::string(key) + "=" + WrittenValue(value);
  std::size_t header = FindSection(section);
  if (header == npos) {
    // A section not found is added at the end of the file, under the name as the caller spelled
    // it.
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(line);
    return;
  }
  std::size_t at = FindKey(header, key);
  if (at != npos) {
    lines_[at] = line;
    return;
  }
  // After the last line of the section that is not blank.
  std::size_t last = header;
  for (std::size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i]); ++i)
    if (!TrimBlanksAndTabs(lines_[i]).empty()) last = i;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1), line);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::string TIniFile::Text() const {
  std::string out;
  for (const std::string& line : lines_) out += line + "\r\n";
  return out;
}

bool TIniFile::UpdateFile(unsigned newFileMode) const {
  bool created = false;
  if (newFileMode != 0) {
    // O_EXCL creates the file only when it does not exist, with the mode asked for. created
    // records that, so a failed write removes only a file this call made and never one that was
    // already there.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
    if (fd >= 0) {
      created = true;
      ::close(fd);
    }
  }
  if (WriteFileAtomically(path_, Text())) return true;
  if (created) ::unlink(path_.c_str());
  return false;
}
