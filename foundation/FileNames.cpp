/*
 * Turns names from outside into file names the programs can use. Control bytes are rejected in
 * typed names with a message naming the first one, or mapped to "_" in names taken from the host,
 * and host bytes are converted through code page 1252. A name already taken on disk gets a free
 * numbered variant.
 */
#include "foundation/FileNames.h"

#include <sys/stat.h>

#include "platform/CodePages.h"

bool IsControlByte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

std::string MapControlBytes(std::string Text) {
  for (char& c : Text)
    if (IsControlByte(c)) c = '_';
  return Text;
}

std::string ControlByteProblem(std::string_view Text) {
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (!IsControlByte(c)) continue;
    const auto byte = static_cast<unsigned char>(c);
    // Only the common control bytes get a word; any other, such as 0x01, is reported by code
    // alone: "a control character (0x01) at position 3".
    const char* name = byte == 0x00   ? "null"
                       : byte == 0x08 ? "backspace"
                       : byte == 0x09 ? "tab"
                       : byte == 0x0A ? "line feed"
                       : byte == 0x0B ? "vertical tab"
                       : byte == 0x0C ? "form feed"
                       : byte == 0x0D ? "carriage return"
                       : byte == 0x1B ? "escape"
                       : byte == 0x7F ? "delete"
                                      : nullptr;
    static const char* hex = "0123456789ABCDEF";
    const std::string code = std::string("0x") + hex[byte >> 4] + hex[byte & 15];
    // Positions count from 1, so a tab at index 7 reads "(tab, 0x09) at position 8".
    return std::string("a control character (") + (name ? std::string(name) + ", " : std::string()) + code +
           ") at position " + std::to_string(i + 1);
  }
  return {};
}

std::string ChosenFileControlByteProblem(std::string_view Path) {
  const std::size_t slash = Path.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  // The file's own name is checked first, so a byte in the name is reported even when the folder
  // also holds one.
  if (std::string why = ControlByteProblem(Path.substr(nameStart)); !why.empty()) return why;
  if (std::string why = ControlByteProblem(Path.substr(0, nameStart)); !why.empty()) return why + " of the folder";
  return {};
}

std::string HostNameToUtf8(std::string_view HostBytes) {
  constexpr int kHostCodePage = 1252;
  return CodePageToUtf8(HostBytes, kHostCodePage, '_');
}

std::string CleanHostFileName(const std::string& Name) {
  std::size_t from = Name.find_first_not_of(' ');
  std::size_t to = Name.find_last_not_of(' ');
  // Only blanks are trimmed, before control bytes become "_", so a leading tab survives as "_". An
  // all-blank name gives npos and an empty string.
  std::string out = MapControlBytes(from == std::string::npos ? std::string() : Name.substr(from, to - from + 1));
  for (char& c : out)
    if (c == '/') c = '_';
  // Catches "", "." and "..", which would otherwise name the folder itself or its parent: "  ..  "
  // trims to ".." and becomes "_".
  if (out.find_first_not_of('.') == std::string::npos) out = "_";
  return out;
}

std::string CreateUniqueName(const std::string& Name) {
  auto exists = [](const std::string& Path) {
    struct stat st {};
    // lstat looks at a link itself, so a link whose target is missing still counts as taken.
    return ::lstat(Path.c_str(), &st) == 0;
  };
  if (!exists(Name)) return Name;
  const std::size_t slash = Name.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = Name.rfind('.');
  // A dot in the folder part, or one that starts the name, is no extension: ".profile" gives
  // ".profile(1)".
  if (dot == std::string::npos || dot <= nameStart) dot = Name.size();
  const std::string stem = Name.substr(0, dot), ext = Name.substr(dot);
  // No upper bound: the loop runs until a free number turns up.
  for (unsigned long n = 1;; ++n) {
    std::string candidate = stem + "(" + std::to_string(n) + ")" + ext;
    if (!exists(candidate)) return candidate;
  }
}
