#pragma once

// TMonitorRequest: one download request that the host pushes to the
// monitor, a fixed-width text of 851 characters (job, spooled file, text
// format, target name, output format, target folder, script). The monitor
// queues only requests of exactly that length without control characters:
// the queue's text keeps one request a line, so a line end inside a request
// would split it into two, and a request of another length cannot be read
// by position.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kMonitorRequestLength = 851;
// How much of a text that is no request the monitor's log shows.
inline constexpr std::size_t kLoggedRequestChars = 1024;

// Why Text is no request the monitor can queue (the message for its log),
// or an empty text when it is one.
std::string CheckMonitorRequest(std::string_view Text);
inline bool IsMonitorRequest(std::string_view Text) { return CheckMonitorRequest(Text).empty(); }
