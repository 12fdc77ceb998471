#pragma once

// Names for files the programs write from names the host or a script gives:
// a name from outside is made a plain file name (no folder parts), and a
// new file never takes the place of an existing one.

#include <cstddef>
#include <string>
#include <string_view>

// Whether c is a control byte (below 0x20, or 0x7F): none may come into a
// file name from a value of the host, a script or a setting.
bool IsControlByte(char c);
// Text with every control byte replaced by "_"; other bytes (UTF-8
// included) stay as they are. The one mapping of the names the programs
// make from outside values.
std::string MapControlBytes(std::string Text);
// Why a name the user typed cannot be taken: the first control byte in it,
// named with its position ("a control character (line feed, 0x0A) at
// position 8"); empty when there is none.
std::string ControlByteProblem(std::string_view Text);
// The same for a file chosen in a file dialog, whose path joins the folder
// shown to the name typed: the position counts in the file's own name, the
// text the user typed ("... at position 3"); a control byte in the folder
// part is named by its position in the folder's path ("... at position 5
// of the folder").
std::string ChosenFileControlByteProblem(std::string_view Path);

// Text of the host (Windows-1252 bytes) as UTF-8 for the name of a file or
// folder: each byte the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) becomes "_", so that two names of the host never become one name
// here; byte 0 is dropped.
std::string HostNameToUtf8(std::string_view HostBytes);

// The most bytes a file name may have, without its folder.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// Name as a plain file name: every "/" becomes "_", a name that is only
// dots (".", "..") or empty becomes "_", and control characters become "_".
// Leading and trailing blanks are dropped.
std::string CleanHostFileName(const std::string& Name);

// Name itself when no file of that name exists; otherwise the folder + the
// name without its extension + "(" + n + ")" + the extension for the first
// n = 1, 2, ... that is free ("report.txt" gives "report(1).txt",
// "report.2024.txt" gives "report.2024(1).txt", a name without extension
// gets "(n)" appended).
std::string CreateUniqueName(const std::string& Name);
