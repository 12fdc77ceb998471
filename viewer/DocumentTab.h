#pragma once

// A document tab of the main window: what the viewer knows of the document
// beside the editor that shows its text. The tab's page owns it, so closing
// or moving a tab takes its record along and no list can fall out of step
// with the pages.

#include <QWidget>
#include <string>

#include "platform/FileLocks.h"

struct TTabDocument {
  // The file the tab was opened from, or last saved to.
  std::string File;
  // The document's name: a spooled file's name, a local file's name, or
  // "New print area".
  std::string Name;
  // A spooled file's page width, page length and page count as the download
  // gave them; 0 when not known (a local file, a print area).
  int Width = 0;
  int Length = 0;
  int PageCount = 0;
  // The spooled file's attribute record ("*UNKNOWN" for a local file), kept
  // for the archive.
  std::string AttrRecord;
  // The file is the viewer's own (a download, a print area): it is never
  // saved back by name.
  bool OwnTemp = false;
  // The file failed to load: a save asks for a name.
  bool Untitled = false;
  // The file the tab holds as its own (opened from disk or saved by the
  // tab) and its stamp then; empty when there is none.
  std::string StampedFile;
  TFileStamp Stamp;
};

// The page of a document tab: the editor is its child, the record its
// member.
class TDocumentSheet : public QWidget {
 public:
  explicit TDocumentSheet(QWidget* Parent) : QWidget(Parent) {}
  TTabDocument Document;
};
