#pragma once

// The two configuration programs: the suite's settings dialog and the
// monitor's preferences, each run as a program's only window. Their main
// blocks call Run...; tests build the same forms through the classes.
// Neither program takes options of its own or talks to a host.

#include <memory>

#include "foundation/forms/Configuration1.h"
#include "foundation/forms/ExcfgSysDesc1.h"
#include "monitor/PreferenceForm1.h"

inline constexpr const char* kVellx32CfgTitle = "Vellicor IV Configuration";
inline constexpr const char* kVellMonCfgTitle = "Vellicor IV Monitor Preferences";

// Vellx32Cfg's forms, in the order the program creates them: the settings
// dialog (no owning program: no archive sites, so the default site is
// neither shown nor written; its column editor is its own), then the host
// system description dialog it edits systems with. The dialog opens on its
// "Communications" page.
struct TVellx32CfgForms {
  explicit TVellx32CfgForms(TPrompts* prompts = nullptr);
  std::unique_ptr<TConfiguration> Configuration;
  std::unique_ptr<TExcfgSysDesc> ExcfgSysDesc;
};

// VellMonCfg's form: the monitor preferences as a normal window with a
// taskbar entry; closing it from the title bar is Cancel.
struct TVellMonCfgForms {
  explicit TVellMonCfgForms(TPrompts* prompts = nullptr);
  std::unique_ptr<TPreferenceForm> PreferenceForm;
};

// Sets the application title, shows the form and runs the event loop until
// it closes (by OK after writing, or by Cancel). Returns the exit code, 0.
// A request to terminate (SIGTERM, SIGINT, SIGHUP) closes the form as
// Cancel does.
int RunVellx32Cfg();
int RunVellMonCfg();
