#pragma once

// The names of exported files, window-free (the viewer's export and the
// monitor's worker both use them): the output-name template, unique names, and putting a
// finished file in place by the naming option.
//
// Output-name template: the file name the user types may hold tokens that
// are replaced per spooled file from its attribute record, tested in this
// order:
//   &N spooled-file name      &U job user         &J job name
//   &R job number (a number)  &S spooled-file number (a number)
//   &D user data              &M today yyyymmdd   &H now hhnnss
//   &Y file date yyyymmdd     &T file time hhmmss
// Tokens are found in any case, one token after the other in this order.
// Each place a token is found, the name is upper-cased and the token's
// value put in, so a name that holds a token ends in upper case except for
// the value put in last, which keeps its case. With user data "invoice" on
// 31 May 2024, "&D_&M" gives "INVOICE_20240531" (the pass of &M comes
// later) and "&D_&N" gives "invoice_QSYSPRT" (the pass of &N came first).
// A name without a token keeps its case, as does an extension without a
// token ("&D.pdf" gives "invoice.pdf", as "&D" with the extension added
// after it would). The folder of the template is kept as it is typed and
// is never searched for tokens, so values from the host never choose the
// folder a file lands in. Values have "/" and control bytes (below 0x20,
// and 0x7F: MapControlBytes) replaced by "_", and a value "." or ".."
// becomes "_". A value holding a later token is replaced by that token's
// pass; a name that grows past the file system's limit stops the
// resolution, and FileNameProblem refuses what came of it.

#include <ctime>
#include <string>

#include "foundation/FileNames.h"  // CreateUniqueName
#include <vector>

#include "export/OutputFormats.h"
#include "foundation/host/SplfAttributes.h"

// The template with its tokens replaced from Attr; Now gives &M and &H.
// When the file name passes kMaxFileNameBytes (or the length of the
// template's name, when that is longer) replacing stops, and the result is
// the name made so far, longer than the limit.
std::string ResolveFileName(const std::string& Template, const TSplfAttributes& Attr, const std::tm& Now);
// The same at the current local time.
std::string ResolveFileName(const std::string& Template, const TSplfAttributes& Attr);

// The extension of a path's file name part (from its last ".", "" when it
// has none).
std::string FileExtension(const std::string& Path);
// Path with its extension replaced by Extension (which starts with ".").
std::string ChangeFileExtension(const std::string& Path, const std::string& Extension);
// Why Path cannot be a file to save (its file name part is blank or only
// an extension, it is "." or "..", or it is longer than kMaxFileNameBytes);
// empty when it can.
std::string FileNameProblem(const std::string& Path);

// Puts the finished files of one export in place under their names and
// keeps the names saved in this run.
//   0 overwrite: a name not yet saved in this run replaces an existing file
//     (whole: the old file stays until the new one is complete); a name
//     already saved in this run becomes name(1), name(2), ...
//   1 unique sequence number: CreateUniqueName.
//   2 append: the file's text is added to the end of an existing file,
//     the file a link at the name names (the link stays a link); the joined
//     file is built beside that file and renamed over it, so a failure
//     leaves the old file whole. The source file stays where it is.
// A file its owner has made read-only (no write permission for the owner)
// is neither replaced nor appended to, whoever saves; unique numbering
// never writes an existing file.
class TExportSaver {
 public:
  explicit TExportSaver(int NameOption) : option_(NameOption) {}

  struct TPlaced {
    bool Ok = false;
    std::string Name;   // where the file went (also tried, on failure)
    std::string Error;  // "Could not save <name>: <reason>"
  };
  // Moves File (or appends it) to Name by the naming option. Flush: the
  // content reaches the disk before the name does.
  TPlaced Place(const std::string& File, const std::string& Name, bool Flush = true);
  // Moves File to a unique name (a quick view in the temporary folder).
  TPlaced PlaceUnique(const std::string& File, const std::string& Name);

  const std::vector<std::string>& SavedNames() const { return saved_; }
  // The saved names that were files before this run and were appended to:
  // they hold the user's own text too.
  const std::vector<std::string>& AppendedNames() const { return appended_; }

 private:
  bool Saved(const std::string& Name) const;
  void Remember(const std::string& Name);
  TPlaced Move(const std::string& File, const std::string& Name, bool Flush);

  int option_;
  std::vector<std::string> saved_, appended_;
};

// Why Path cannot be the file of a save: FileNameProblem, or "it is not a
// regular file (a named pipe)" when something other than a regular file
// stands at that name (a save neither opens it nor takes its place); empty
// when it can.
std::string SaveTargetProblem(const std::string& Path);

// Why the file at Path may not be written by a save: "it is read-only"
// when a regular file stands there whose owner has no write permission for
// it (the user's own mark that it stays as it is, which root or a writable
// folder would otherwise pass). FollowLink: the file a link at Path names
// is judged (Append writes that file); else the name itself (Overwrite
// replaces a link, never the file it names). Empty otherwise.
std::string ReadOnlyProblem(const std::string& Path, bool FollowLink);

// Why Path may not be read or replaced as the file of a save: "<Path> is
// not a regular file (a named pipe)" for a pipe, device, socket or folder
// at that name; empty for a regular file or none.
std::string NotRegularFileProblem(const std::string& Path);

// Why files cannot be written into the folder of Path: it is missing, not
// a folder, or not writable; empty when they can.
std::string FolderProblem(const std::string& Path);

// Target with the text of Source added to its end: Target's bytes, then
// Source's, then a line end when Source does not end with one. A link at
// Target is followed: the joined file is built beside the file it names and
// renamed over that file, so the link stays a link. The file is judged by
// what was opened: only a regular file that its owner may write is added
// to. Error says why it failed (nothing was changed then).
bool AppendFileOver(const std::string& Source, const std::string& Target, std::string& Error);
