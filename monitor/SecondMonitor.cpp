/*
 * Reports why a monitor ends on standard error, in the log and, when given prompts, in a warning
 * box, and decides whether such a box would reach anyone.
 */
#include "monitor/SecondMonitor.h"

#include <QGuiApplication>
#include <cstdio>

#include "foundation/Prompts.h"
#include "monitor/MonitorLog.h"

void TellWhyMonitorEnds(const std::string& Text, const std::string& BaseFolder, TPrompts* Prompts) {
  std::fprintf(stderr, "VellMon: %s\n", Text.c_str());
  AppendMonitorLog(BaseFolder, Text);
  // The box comes last, so the reason is already on standard error and in the log while it waits.
  if (Prompts) Prompts->MessageDlg(Text, mtWarning, mbOK, 0);
}

bool ShowsWindowsToAUser() {
  const QString platform = QGuiApplication::platformName();
  // An empty platform name also counts as no display.
  return !platform.isEmpty() && platform != "offscreen" && platform != "minimal";
}
