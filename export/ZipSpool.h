#pragma once

// The zip step of an export: the saved files go into one zip archive
// (deflate at the highest level, entries without folders), optionally
// protected by a password, appended to an existing archive, or written as a
// self-extracting program. Window-free; TMain wraps it with the status text
// and the messages.
//
// The archive is built in a new file beside its target and takes the
// target's name only when it is complete; the saved files are deleted only
// after that. A failure leaves the saved files and any earlier archive as
// they were.
//
// Passwords use the traditional zip encryption, the one every unzip program
// opens (it is weak against a determined attacker; the stronger AES forms
// are not understood by the common unzip tools).

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

// The save form's zip choices.
struct TZipChoices {
  // True only when the save form was shown for this save: a tick left from
  // an earlier save never zips (and deletes) the files of a plain save.
  bool FormShown = false;
  bool Compress = false;        // "Compress"
  bool Encrypt = false;         // "Encrypt"
  std::string Password;         // PasswordEdt, used with Encrypt
  std::string ZipFileName;      // ZipFileName: the archive's name, or blank
  bool SelfExtracting = false;  // "Create Self-Extracting file"
  bool Append = false;          // "Append to Existing Zip File"
  // The save form's naming option, which an existing archive of the name
  // follows like any saved file: 0 it is replaced, 1 the archive gets a new
  // numbered name beside it, 2 the files are added to it (as Append).
  int NameOption = 0;
  // Saved files that are kept after zipping: files that were there before
  // this save and were appended to, which hold the user's own text too.
  std::vector<std::string> Kept;
};

enum TZipCode {
  kZipDone = 0,
  kZipNotAsked = 1,     // the step was not chosen: nothing was done
  kZipNoFiles = 2,      // no saved file to zip
  kZipCannotList = 3,   // the archive to append to could not be read as a zip
  kZipCannotWrite = 4,  // the new archive could not be written
  kZipSourceFailed = 5, // a saved file could not be read
  kZipNoStub = 6,       // the self-extractor's program part is missing
};

struct TZipResult {
  int Code = kZipNotAsked;
  std::string Error;    // what went wrong, for the user
  std::string Archive;  // the archive's path (when Code is kZipDone)
};

// Optional observers (tests, status display).
struct TZipHooks {
  // Called while the archive is written, with the share done (0 to 1).
  std::function<void(double)> Progress;
};

// The archive's path for the saved files and the choices: the typed name in
// lower case, or the first file with ".zip" (".exe" for a self-extractor),
// its name in lower case; every "&N" (any case) then becomes the first
// file's name without folder and extension, cleaned like an output-name
// token, and the name is upper-cased. These rules touch the file-name part
// only: the folder keeps its case, and a name without folder lies beside
// the first file.
std::string ZipArchiveName(const std::vector<std::string>& Files, const TZipChoices& Choices);

// A host-supplied value made safe as part of one file name: "/", "\" and
// control characters become "_", and no ".." remains.
std::string CleanNameToken(const std::string& Value);

// Why the archive Archive cannot be written as the choices say, told
// before anything is compressed (the save form asks before anything is
// fetched): something other than a regular file at the name, a name that
// cannot be looked at (a folder on the way that cannot be searched, a loop
// of links), a folder that is missing or cannot be written, or an existing
// archive that would be replaced or added to while its owner has made it
// read-only. An archive appended to is the file a link at the name names.
// Empty when it can be written.
std::string ZipTargetProblem(const std::string& Archive, const TZipChoices& Choices);

// The names of the entries of an existing archive (Listing is cleared
// first). False with Error set when the file is not a readable zip.
bool ListZipEntries(const std::string& Archive, std::vector<std::string>& Listing, std::string& Error);

// The entry name under which Name joins an archive that already holds the
// names of Listing: Name itself, or "report(1).pdf", "report(2).pdf", ...
// (each candidate looked up in a hash set, so an archive of many entries
// costs no more than its size).
std::string UniqueEntryName(const std::string& Name, const std::unordered_set<std::string>& Listing);

// The program put in front of a self-extracting archive ("unzipsfx" on
// PATH); empty when there is none.
std::string SfxStubPath();

// Zips Files as the choices say. On success Files holds the archive's path
// alone, the saved files are deleted (but those of Choices.Kept), and
// Listing holds the archive's entry names (with Append, the earlier ones
// first). What ZipTargetProblem names is refused before anything is opened;
// appending to an archive through a link adds to the archive it names, and
// the link stays. Does nothing (kZipNotAsked) unless the form was shown and
// Compress is ticked.
TZipResult ZipSpoolFiles(std::vector<std::string>& Files, const TZipChoices& Choices,
                         std::vector<std::string>& Listing, const TZipHooks& Hooks = {},
                         const std::string& StubPath = SfxStubPath());
