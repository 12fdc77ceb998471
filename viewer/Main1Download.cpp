// The download of the selected spooled files: the download core run on the
// window thread with the status window's Cancel, its status texts in the
// status bar, and the lists that the viewer's actions read afterwards.

#include <QApplication>
#include <QLabel>
#include <optional>

#include "foundation/Helpers1.h"
#include "foundation/host/HostRecords.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/forms/StartupForm1.h"
#include "viewer/Main1.h"
#include "export/ExportJob.h"  // DownloadFailureLines

std::vector<std::string> TMain::SelectedSplfKeys() const { return SelectedKeys(); }

void TMain::DeselectSplfKey(const std::string& Key) {
  for (const TSelectedSpoolFile& file : SelectedSpoolFiles())
    if (file.Key == Key) UnselectSpoolRow(file.Row);
}

void TMain::BuildRequests(std::vector<std::string>& Keys) { Keys = SelectedSplfKeys(); }

TDownloadRun TMain::DoMultiDownload(const std::vector<std::string>& Keys, const TDownloadSettings& Settings,
                                    bool DeselectEach, bool ShowProgress, TOrvadene& Comms) {
  return RunDownload(Keys, ShowProgress, Comms, [&](THostChannel& Channel, const TDownloadEvents& Events) {
    TDownloadEvents events = Events;
    if (DeselectEach)
      events.Finished = [this, finished = Events.Finished](const TDownloadedFile& File) {
        finished(File);
        DeselectSplfKey(File.Key);
      };
    return DownloadSpoolFiles(Channel, Keys, Settings, events);
  });
}

TDownloadRun TMain::RunDownload(const std::vector<std::string>& Keys, bool ShowProgress, TOrvadene& Comms,
                                const std::function<TDownloadRun(THostChannel&, const TDownloadEvents&)>& Run) {
  TDownloadRun run;
  if (Keys.empty()) return run;
  if (!Connected) {
    run.End = TRunEnd::SessionBroken;
    return run;
  }
  TExchangeScope exchange(*this);

  // With progress shown, Cancel stops the run within a step of the pump,
  // also in the middle of a file (whose parts then go).
  std::optional<TStatusCancel> cancel;
  if (ShowProgress) {
    if (!StatusForm) StatusForm = new TStartupForm(this, this);
    StatusForm->ShowCancelButton();
    RunFlag = true;
    ShowStatus("Retrieving spool file(s)...");
    cancel.emplace(*this->Comms, RunFlag, StatusForm);
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);

  TDownloadEvents events;
  events.Status = [this](const std::string& Text) {
    SetStatusText(0, Text);
    PumpEvents();
  };
  events.Progress = [this](const TDownloadProgress& P) {
    std::string text = "File " + std::to_string(P.File) + " of " + std::to_string(P.Files);
    text += P.Page > 0 ? ", page " + std::to_string(P.Page) : ", part " + std::to_string(P.Part);
    SetStatusText(3, text);
  };
  if (ShowProgress) {
    events.Cancelled = [this] { return !RunFlag; };
    // The next file's download after a conversion: the window says so again.
    events.Step = [this](TDownloadStep Step) {
      const QString retrieving = QStringLiteral("Retrieving spool file(s)...");
      if (Step == TDownloadStep::Downloading && StatusForm && StatusForm->StatusLbl->text() != retrieving)
        StatusForm->StatusLbl->setText(retrieving);
    };
  }
  events.Pump = [this] { PumpEvents(); };
  // Files stay in TempFiles until the viewer closes.
  events.Finished = [this](const TDownloadedFile& File) { TempFiles.push_back(File.File); };

  TOrvadeneChannel channel(Comms);
  run = Run(channel, events);
  cancel.reset();

  SetStatusText(3, "");
  QApplication::restoreOverrideCursor();
  if (run.End == TRunEnd::SessionBroken && run.LastReply.Status == THostStatus::Cancelled) {
    // Cancelled in the middle of a reply: the rest of it is unread.
    SetStatusText(0, "Download cancelled; the session was ended.");
    EndInterruptedSession();
  } else if (run.End == TRunEnd::SessionBroken) {
    ErrorAndDisconnect();
  } else {
    CloseStatus();
  }
  // The last file's success text does not stand for a run that missed one
  // (a broken session keeps the text of what broke it).
  if (run.End != TRunEnd::SessionBroken && !DownloadFailureLines(Keys, run).empty())
    SetStatusText(0, std::to_string(run.Files.size()) + " of " + std::to_string(Keys.size()) +
                         " spool file(s) retrieved.");
  PumpEvents();
  return run;
}

void TMain::TellDownloadFailures(const std::vector<std::string>& Keys, const TDownloadRun& Run) {
  const std::vector<std::string> lines = DownloadFailureLines(Keys, Run);
  if (lines.empty()) return;
  std::string text = std::to_string(Keys.size() - Run.Files.size()) + " of " + std::to_string(Keys.size()) +
                     " spool file(s) not retrieved:";
  for (const std::string& line : lines) text += "\n" + line;
  Message(text, mtError, mbOK);
}

TDownloadRun TMain::DoMultiDownload(const std::vector<std::string>& Keys, std::vector<std::string>& Files,
                                    std::vector<std::string>& SplfNames, std::vector<std::string>& Widths,
                                    std::vector<std::string>& Lengths, std::vector<std::string>& PageCounts,
                                    std::vector<std::string>& AttrRecords, std::vector<std::string>& FontFaces,
                                    int ReportFormat, int Mode, int FirstPage, int LastPage, bool DeselectEach,
                                    bool ShowProgress, TOrvadene& Comms) {
  Files.clear();
  SplfNames.clear();
  Widths.clear();
  Lengths.clear();
  FontFaces.clear();
  TDownloadSettings settings = TDownloadSettings::Viewer(BaseFolder);
  settings.ReportFormat = ReportFormat;
  settings.Mode = Mode;
  settings.FirstPage = FirstPage;
  settings.LastPage = LastPage;
  TDownloadRun run = DoMultiDownload(Keys, settings, DeselectEach, ShowProgress, Comms);
  for (const TDownloadedFile& f : run.Files) {
    Files.push_back(f.File);
    SplfNames.push_back(f.SplfName);
    Widths.push_back(std::to_string(f.Width));
    Lengths.push_back(std::to_string(f.Lines));
    PageCounts.push_back(std::to_string(f.PageCount));
    AttrRecords.push_back(f.AttrRecord);
    FontFaces.push_back(f.FontFaces);
  }
  return run;
}
