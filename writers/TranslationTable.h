#pragma once

// Translation tables: which PC character (Windows-1252 byte) stands for each
// EBCDIC code 0x40 to 0xFF of the host's print data.
//
// A table file is text with CR LF lines:
//   line 1        a description (shown in the table lists, ignored when read)
//   lines 2..193  192 values, the PC character for EBCDIC 0x40, 0x41, ... 0xFF,
//                 each a decimal number ("65") or a hexadecimal one with a
//                 leading "$" ("$41"); only the low 8 bits of a value count.
// Tables fetched from the host are written as "$" and two hexadecimal digits,
// the built-in default table in decimal. Lines after the 192nd are ignored.
//
// A file that cannot be read, stops before its 192nd value or holds a value
// line that is not a number is not used: the built-in table takes its place
// and the status says why, so that a damaged file never turns the text of a
// report into NUL bytes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Entry i is the PC character for EBCDIC code 0x40 + i.
using TXlateTable = std::array<std::uint8_t, 192>;

constexpr int kFirstTableCode = 0x40;
constexpr int kTableEntries = 192;

// How a table was obtained.
enum class TTableStatus {
  FromFile = 0,    // every entry read from the named file
  NoFile = 1,      // no file named, or no such file: the built-in table
  Unreadable = 2,  // the file could not be opened or read: the built-in table
  Short = 3,       // the file ends before its 192nd value: the built-in table
  NotANumber = 4,  // a value line is not a number: the built-in table
};

// Text for messages and logs ("the table file ends before its 192nd value").
std::string TableStatusText(TTableStatus status);

// The built-in table (EBCDIC code page 037 to PC characters).
const TXlateTable& BuiltInTranslationTable();

// One value line: decimal or "$" + hexadecimal (blanks around are allowed).
// False when the text is not such a number or does not fit an int.
bool ParseTableValue(std::string_view text, int& value);

// Reads the table file at `path` into `table`. On any status other than
// FromFile, `table` holds the built-in table.
TTableStatus ReadTranslationTable(const std::string& path, TXlateTable& table);

// The first line of a table file (its description), trimmed; empty when the
// file cannot be read.
std::string ReadTranslationTableDescription(const std::string& path);

// Writes the built-in table as "Default Table for code page 00037" and 192
// decimal lines. The file is written whole or not at all (a new file in the
// same folder, renamed over). Returns true when written.
bool WriteDefaultTranslationTable(const std::string& path);

// A description as line 1 of a table file holds it: line ends, tabs and the
// other control characters become blanks, so that the description stays one
// line and the 192 values after it keep their places.
std::string TableDescriptionLine(std::string_view description);

// Result codes of WriteHostTranslationTable.
constexpr int tblWritten = 0;
constexpr int tblBadTableData = 1;  // not 512 hexadecimal characters
constexpr int tblWriteFailed = 2;   // the file could not be written

// Writes a table received from the host: `hexPairs` is the table data of the
// host's reply, 512 hexadecimal characters, pair i (from 0) being the PC
// character for EBCDIC code i. The file gets `description` as line 1 (see
// TableDescriptionLine) and then "$" + pair for the codes 0x40 to 0xFF, each
// line ended by CR LF. The
// data is checked before anything is written; the file is replaced whole or
// not at all. The folder must exist.
int WriteHostTranslationTable(const std::string& path, const std::string& description, std::string_view hexPairs);
