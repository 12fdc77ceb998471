/*
 * Writes the monitor's log. MonitorLogFile names the file under the base folder, and
 * MonitorLogLine stamps the text with the local date and time. AppendMonitorLog then adds each
 * line with a single append-mode write.
 */
#include "monitor/MonitorLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "foundation/Helpers1.h"

std::string MonitorLogFile(const std::string& BaseFolder) { return BaseFolder + "Vellicor/VellMon.log"; }

std::string MonitorLogLine(const std::string& Text, std::time_t When) {
  std::tm local{};
  ::localtime_r(&When, &local);
  char date[64] = "", time[64] = "";
  std::strftime(date, sizeof date, "%x", &local);
  std::strftime(time, sizeof time, "%X", &local);
  return VisibleControls(Text) + " : " + date + " : " + time + "\r\n";
}

bool AppendMonitorLog(const std::string& BaseFolder, const std::string& Text) {
  const std::string path = MonitorLogFile(BaseFolder);
  std::error_code ec;
  // A failure is ignored here; it shows up as open failing below, which returns false.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string line = MonitorLogLine(Text, std::time(nullptr));
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t n;
  // Retried only when a signal interrupted the write; a short write counts as a failure.
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(line.size());
}
