#pragma once

// The parameter text of the change request (ChgSplA), built from the rows of
// the change screen without any window: each row's label, value and
// modified mark, in the screen's order. Every value that goes into the
// text is checked first, so that nothing typed can change the host command
// beyond the value of its own keyword.

#include <string>
#include <vector>

struct TAttrRow {
  std::string Label;  // as on the screen, with its leading blanks
  std::string Value;  // UTF-8, as typed
  bool Modified = false;
  std::vector<std::string> PickList;  // the row's special values
};

struct TChangeParameters {
  bool Ok = false;
  // The parameter text (UTF-8; every character has a Windows-1252 form).
  std::string Text;
  // Whether a row other than the file's own (file, job, number) was sent.
  bool AnyChange = false;
  // A refused value: its row (index into the rows) and label, and why.
  int RefusedRow = -1;
  std::string RefusedLabel;
  std::string Why;
};

// Walks the rows from the first, recognising each by its label.
TChangeParameters BuildChangeParameters(const std::vector<TAttrRow>& Rows);
