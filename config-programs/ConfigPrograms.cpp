/*
 * Builds each configuration program's forms and runs one as the program's only window. The
 * constructors link the settings dialog to the system description dialog it edits systems with.
 * RunForm quits the event loop once the dialog finishes and turns a terminate request into a
 * close.
 */
#include "config-programs/ConfigPrograms.h"

#include <QApplication>

#include "platform/TerminateRequest.h"

TVellx32CfgForms::TVellx32CfgForms(TPrompts* prompts)
    : Configuration(std::make_unique<TConfiguration>(nullptr, nullptr, prompts)),
      ExcfgSysDesc(std::make_unique<TExcfgSysDesc>(Configuration.get())) {
  if (prompts) ExcfgSysDesc->SetPrompts(prompts);
  Configuration->SetSystemDescription(ExcfgSysDesc.get());
  Configuration->StartNodeIndex = 0;
}

TVellMonCfgForms::TVellMonCfgForms(TPrompts* prompts)
    : PreferenceForm(std::make_unique<TPreferenceForm>(nullptr, true, prompts)) {}

namespace {

// Runs the loop while the form is up; the program ends when it closes.
int RunForm(QDialog& form) {
  // Queued, so the quit is posted and runs after finished's other receivers return.
  QObject::connect(&form, &QDialog::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  OnTerminateRequest(&form, [&form] { form.close(); });
  form.show();
  QApplication::exec();
  return 0;
}

}  // namespace

int RunVellx32Cfg() {
  QApplication::setApplicationDisplayName(kVellx32CfgTitle);
  TVellx32CfgForms forms;
  return RunForm(*forms.Configuration);
}

int RunVellMonCfg() {
  QApplication::setApplicationDisplayName(kVellMonCfgTitle);
  TVellMonCfgForms forms;
  return RunForm(*forms.PreferenceForm);
}
