#pragma once

// Small text helpers shared by the parts of the PDF writer.

#include <string>
#include <string_view>

// Appends text to a PDF literal string: a backslash before every
// backslash, "(" and ")".
void AppendEscaped(std::string& out, std::string_view text);

// A PDF name (without the slash) for a text: blanks become "_", bytes that
// a name cannot hold are written as #xx.
std::string PdfName(std::string_view text);
