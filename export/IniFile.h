#pragma once

// TIniFile: a profile file of sections and "key=value" lines, read and
// written the way the suite's profile files have always been:
//
//  - a section starts at a line "[name]" (blanks around the name ignored);
//    keys are the lines "key=value" below it up to the next section;
//  - section and key names ignore the case of ASCII letters; the first
//    section and the first key of a name count;
//  - a value is read without the blanks and tabs around it, and a value
//    enclosed in a pair of the same quotes (" or ') loses them;
//  - every other line (comments, blank lines, lines without "=", lines
//    before the first section) is kept as it is when the file is written;
//  - lines end in CR LF when written; CR LF, LF and CR are read.
//
// The whole file is read at construction and written whole by UpdateFile,
// which replaces it atomically. Values are bytes as they stand in the file.
// A value that would not read back as written (blanks around it, or quotes
// at both ends) is written inside double quotes; line ends inside a value
// are written as blanks, so no value can add a line of its own. A name the
// file cannot hold is not written: a section name with a line end or "]",
// a key name with a line end or "=", or one starting with "[".
//
// Sections and keys are indexed when the file is read, so every read and
// write takes about the same time however large the file is.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TIniFile {
 public:
  // How reading the file went.
  enum class TLoad {
    Read,        // the file was read
    Missing,     // there is no such file: everything reads as its default
    Unreadable,  // it exists but cannot be read (rights, not a file, too large)
  };

  // The most a profile file may hold; a larger one is unreadable.
  static constexpr std::size_t kMaxFileSize = 1 << 20;

  // Reads the file `path`.
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return path_; }
  TLoad Load() const { return load_; }

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // The value, or nothing when the key is missing.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key, const std::string& fallback) const;
  // A decimal number (or hexadecimal after "$" or "0x"); the fallback when
  // the key is missing or its value is not a number.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  // Any integer other than 0 is true.
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

  // Sets a value: the first key of that name in the section gets it, a new
  // key goes after the last line of the section that is not blank, a new
  // section at the end.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // The names of the sections, in the order of the file.
  std::vector<std::string> SectionNames() const;
  // Removes every section of that name with all of its lines.
  void EraseSection(std::string_view section);

  // The text the file would be written with.
  std::string Text() const;
  // Writes the file atomically; false when it could not be written. A
  // replaced file keeps its mode and a new one gets the usual mode; when
  // Private, the file is the user's alone (0600 at most) after the write,
  // new or replaced.
  bool UpdateFile(bool Private = false) const;

 private:
  struct TSection {
    std::string Header;               // the "[name]" line as it stands
    std::vector<std::string> Lines;   // up to its last line that is not blank
    std::vector<std::string> Blanks;  // the blank lines after that
    // The first line of each key name (upper-cased) in Lines.
    std::unordered_map<std::string, std::size_t> Keys;
    bool Erased = false;
  };

  // The first section of that name, or nullptr.
  const TSection* FindSection(std::string_view section) const;
  TSection* FindSection(std::string_view section);
  // Adds a line after the last line of a section that is not blank
  // (indexing its key).
  static void AddLine(TSection& section, std::string line);
  TSection& AddSection(std::string header);

  std::string path_;
  TLoad load_ = TLoad::Missing;
  std::vector<std::string> preamble_;  // the lines before the first section
  std::vector<TSection> sections_;     // in the order of the file
  // The sections of each name (upper-cased) that are not erased, in order.
  std::unordered_map<std::string, std::vector<std::size_t>> byName_;
};
