#pragma once

// The monitor's log, "VellMon.log" in the Vellicor folder below the
// personal folder. Each line is the logged text, " : ", the date in the
// locale's short form, " : ", the time in the locale's long form, ended by
// a carriage return and line feed. The session and the worker both append
// to it; a line is written whole by one write, so lines of the two threads
// never mix. Control characters of the text are written visibly, so that
// text from the host cannot start a line of its own.

#include <ctime>
#include <string>

// BaseFolder (the personal folder with a trailing slash) + "Vellicor/VellMon.log".
std::string MonitorLogFile(const std::string& BaseFolder);

// The line for Text at the time When, line end included.
std::string MonitorLogLine(const std::string& Text, std::time_t When);

// Appends the line for Text now, creating the file (and the Vellicor
// folder) when missing. False when it could not be written.
bool AppendMonitorLog(const std::string& BaseFolder, const std::string& Text);
