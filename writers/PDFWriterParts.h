#pragma once

// Small text helpers shared by the parts of the PDF writer.

#include <string>
#include <string_view>

// Appends text to a PDF literal string: a backslash before every
// backslash, "(" and ")".
void AppendEscaped(std::string& out, std::string_view text);

// Blanks (and other white space) removed at both ends.
std::string Trim(std::string_view text);

// Equal ignoring the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);

// A PDF name (without the slash) for a text: blanks become "_", bytes that
// a name cannot hold are written as #xx.
std::string PdfName(std::string_view text);
