#pragma once

// Helpers for the settings dialog and column layout tests.

#include <ostream>
#include <string>

#include "foundation/settings/ColumnLayout.h"

namespace cfgtest {

// Makes the user's settings store refuse every write while it stays
// readable: the file is made read-only, or, when the tests run as root
// (where file modes do not stop writes), the store itself rejects changes.
// The store must exist. Undone by AllowWrites().
void RefuseWrites();
void AllowWrites();

// Makes writes of a value with this text data fail inside the store, so
// that a multi-value write fails part way through.
void FailWritesOfText(const std::string& data);

// The whole user store as text (keys, values, types, data), for comparing
// before and after.
std::string SnapshotUserStore();

}  // namespace cfgtest

// Readable failure output for column slots.
inline void PrintTo(const TColumnSlot& s, std::ostream* os) {
  *os << "{" << s.Name << "|" << s.Caption << "|" << (s.Visible ? "shown" : "hidden") << "|" << s.Width << "|"
      << s.Order << "}";
}
