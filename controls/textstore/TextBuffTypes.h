#pragma once

// Types shared by the text store and the controls over it: the selection
// modes, the find options, the measuring modes and the exceptions the text
// and edit controls raise (their owners catch them).

#include <cstdint>
#include <stdexcept>
#include <string>

#include "controls/textstore/TextBuffStreams.h"

enum TSelModes : std::uint8_t { smNone, smDouble, smExtend, smColumn };

// Line breaking by screen or printer widths.
enum TlbModes : std::uint8_t { lbDisplay, lbPrinter };
// The device that DrawText draws on.
enum TOutputDevice : std::uint8_t { odDisplay, odPrinter };

// The find dialog's option bits; the search looks at these three.
using TFindOptions = std::uint16_t;
constexpr TFindOptions frDown = 0x0001;
constexpr TFindOptions frWholeWord = 0x0002;
constexpr TFindOptions frMatchCase = 0x0004;

class EFontInfoError : public std::runtime_error {
 public:
  EFontInfoError() : std::runtime_error("Unable to access Font Information when required") {}
};
class EUndoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EInternalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // An error of the piece list: the caller's positions and the document
  // disagree. The text asks the user to save, which rebuilds the document.
  static EInternalError Resync(const std::string& text) {
    return EInternalError(text + " - Please save the file to resynchronise editor");
  }
};
class EFindStringError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EWriteProtectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EBookmarkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EMaxText : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request the user can correct (a bad search text, nothing selected).
class EUserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A save that did not replace its file: the file is as it was.
class ESaveFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Printing without a usable printer.
class EPrinterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// value × numerator / denominator, rounded to the nearest, computed without
// overflow and clamped to the 64-bit range; 0 when denominator is 0. Line
// estimates from offsets (offset × lines / size) go through it.
std::int64_t MulDiv64(std::int64_t value, std::int64_t numerator, std::int64_t denominator);
