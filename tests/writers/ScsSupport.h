#pragma once

// Building SCS print data by hand for the formatter's tests.

#include <initializer_list>
#include <string>
#include <vector>

namespace scs {

// The EBCDIC bytes (code page 037) of plain ASCII text.
std::string E(const std::string& ascii);

// Raw bytes.
std::string B(std::initializer_list<int> bytes);

// A 128-byte download header whose bytes 92-95 are `offset` (default: 0, 0,
// 0, 128), followed by `data`.
std::string WithHeader(const std::string& data, std::vector<int> offset = {0, 0, 0, 128});

// Print-format lines: each padded with blanks to `width`, each followed by CR LF.
std::string Padded(std::initializer_list<std::string> lines, std::size_t width);

// Data-format lines: each followed by CR LF.
std::string Joined(std::initializer_list<std::string> lines);

}  // namespace scs
