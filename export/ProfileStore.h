#pragma once

// The writer profile store: named sets of options for the PDF, RTF and HTML
// writers. One global profile lives in the settings store, any number of
// named profiles live as profile files ("*.prq") in the profiles folder.
// Window-free: the viewer's conversions, the monitor's worker and the
// profile editor all read and write profiles through this unit, on any
// thread.
//
// GLOBAL PROFILE: the key named after the section below HKEY_CURRENT_USER
// \Software\HGSD\Vellicor\Shared\Writers\Global, one typed value per key
// (Booleans and integers as numbers, Leading, CharSpacing and the margins
// as floating-point values, the rest as texts). The two PDF passwords are
// the encrypted values OwnerPass and UserPass of ...\Writers\Global itself.
//
// PROFILE FILES: sections "PDFWriter", "RTFWriter", "HTMLWriter" with every
// value as text (Booleans "1"/"0", numbers written with "." and read with
// "." or ","), and an optional section "Main" whose "ProfileName" names the
// profile in the lists. The PDF passwords are the hexadecimal text of an
// encrypted value (EncryptedRegistry.h) under a key made from the profile
// passphrase: HKEY_LOCAL_MACHINE \Software\HGSD\Vellicor\Shared\Writers,
// string "ProfileKey" (a fixed default when it is not set).
//
// A profile is chosen by reference: the global profile or a file path, so
// that any file of the folder can be chosen whatever its name.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TPDFWriter;
class TRTFWriter;
class THTMLWriter;

inline constexpr const char* kWritersKey = "\\Software\\HGSD\\Vellicor\\Shared\\Writers";
inline constexpr const char* kGlobalProfileKey = "\\Software\\HGSD\\Vellicor\\Shared\\Writers\\Global";
// The text a password edit shows for "keep the stored password".
inline constexpr std::string_view kSamePassword = "*SAME";
// The profile the editor converts with while its settings are not saved.
inline constexpr std::string_view kTemporaryProfileFile = "~~Tmp.prq";
inline constexpr std::string_view kProfileExtension = ".prq";

enum class TWriterKind { Pdf, Rtf, Html };
// "PDFWriter", "RTFWriter", "HTMLWriter".
std::string_view WriterSectionName(TWriterKind Kind);

// The profiles folder, with a trailing slash: ProfilesDir under
// \Software\HGSD\Vellicor\Shared\Download, or BaseFolder + "Vellicor/
// Profiles/" when that is missing or blank. BaseFolder: the personal folder
// with a trailing slash.
std::string ProfilesFolder(const std::string& BaseFolder);

// ---------------------------------------------------------------- choosing

struct TProfileRef {
  bool Global = true;
  std::string Path;  // the profile file when not Global

  static TProfileRef GlobalProfile() { return {}; }
  static TProfileRef File(std::string Path) { return {false, std::move(Path)}; }
  // By name, as a caller that knows only a name gives it: "GLOBAL" (any
  // case, blanks around it) is the global profile; any other name the file
  // Folder + Name + ".prq".
  static TProfileRef FromName(std::string_view Name, const std::string& Folder);
  bool operator==(const TProfileRef&) const = default;
};

// One entry of the profile lists.
struct TProfileEntry {
  std::string Name;  // what the lists show
  TProfileRef Profile;
};

// The profiles to choose from: "Global" first, then every "*.prq" file of
// Folder sorted by file name (ignoring case), each under its ProfileName
// (section Main) or else its file name without ".prq". A folder that cannot
// be read gives only "Global".
std::vector<TProfileEntry> ListProfiles(const std::string& Folder);
// The regular files of Folder whose names end in Extension (case ignored),
// sorted by name ignoring case; none when the folder cannot be read.
std::vector<std::filesystem::path> ProfileFilesIn(const std::string& Folder, std::string_view Extension);

// ---------------------------------------------------------------- paper

// "Letter (8.5/11 Inches)", "Legal (8.5/14 Inches)", "A4 (210/297 mm)",
// "A3 (297/420 mm)", "A5 (148/210 mm)".
const std::array<std::string_view, 5>& PaperDescriptions();
// The paper of a PageDesc value; Letter for a value outside 0-4.
std::string_view PaperDescription(int PageDesc);

// ---------------------------------------------------------------- the editor's values

// The keys of one writer section as the profile editor shows them: texts
// as typed, choices as indexes.
struct TProfileSettings {
  bool Override = false;
  std::string Font = "Courier";
  std::string FontSize = "10";
  std::string Leading = "10.0";
  std::string CharSpacing = "0.0";
  bool Portrait = true;  // Orientation "Portrait", else "Landscape"
  int PageDesc = 0;
  std::string LMargin = "0.25", TMargin = "0.25", RMargin = "0.25", BMargin = "0.25";
  int HtmlTag = 0;  // 0 "<pre>", 1 "<xmp>", 2 none
  bool BookMarks = false;
  std::string AnchorText;
  int AnchorColumn = 0, AnchorLength = 0, KeyColumn = 0, KeyLength = 0, KeyOffset = 0;
  bool KeySort = false;
  bool Compress = true;
  bool Encrypt = false;
  bool AllowPrint = true, AllowChange = true, AllowSelect = true, AllowAnnotate = true;
  bool EmbedTTFont = false;
  int EncodingType = 2;  // EncodingChoice (platform/CodePages.h)
  // kSamePassword keeps the stored password; any other text replaces it.
  std::string OwnerPass = std::string(kSamePassword);
  std::string UserPass = std::string(kSamePassword);
  int OverlayOption = 0;
  std::string ImagePath1, ImagePath2, ImageWebPath1, ImageWebPath2;

  bool operator==(const TProfileSettings&) const = default;
};

struct TProfileRead {
  TProfileSettings Settings;
  std::vector<std::string> Notices;  // e.g. a profile file that could not be read
};

// What the editor shows for a section of a profile. Global: Leading and
// CharSpacing with two decimals, the margins as plain numbers; HtmlTag from
// HTMLTag of the HTML section only. Passwords always read kSamePassword.
TProfileRead ReadProfileSettings(const TProfileRef& Profile, TWriterKind Kind);

// The outcome of a save.
struct TProfileSave {
  bool Ok = false;
  std::string Error;  // why nothing was saved
  std::string Path;   // the file written (file saves)
};

// Saves a section into the profile itself (the editor's Save).
//  - Global: all values in one write (all or nothing). FontSize that is not
//    a whole number stores 10; a margin that is not a number stores 0.25;
//    a Leading or CharSpacing that is not a number refuses the save.
//  - File: every key of the section, numbers with ".", passwords enciphered.
// A password other than kSamePassword replaces the stored one (an empty
// edit stores the empty password).
TProfileSave SaveProfile(const TProfileRef& Profile, TWriterKind Kind, const TProfileSettings& Settings);

// Saves a section into the file Path (Save As), passwords reading
// kSamePassword carried over from Source, the profile that was edited.
TProfileSave SaveProfileAs(const std::string& Path, TWriterKind Kind, const TProfileSettings& Settings,
                           const TProfileRef& Source);

// Writes the temporary profile "~~Tmp.prq" in Folder with every key of the
// section (security, encoding and images included; passwords reading
// kSamePassword carried over from Source), private to the user. The result
// names the file.
TProfileSave WriteTemporaryProfile(const std::string& Folder, TWriterKind Kind, const TProfileSettings& Settings,
                                   const TProfileRef& Source);
// Removes "~~Tmp.prq" from Folder when it is there.
void DeleteTemporaryProfile(const std::string& Folder);

// ---------------------------------------------------------------- loaders

// Which keys a conversion reads. The viewer reads every key (also the
// embedding flag and the code page of EncodingType); the monitor's worker
// leaves the PDF security keys, the overlay and image keys, the embedding
// flag and the code page to the writers' own defaults.
enum class TProfileReader { Viewer, Worker };

struct TProfileLoad {
  // False: the profile cannot be used for this conversion (Error says why);
  // the conversion must not run.
  bool Usable = true;
  std::string Error;
  // Things the user should know although the conversion goes on: a profile
  // file that could not be read, a value that was not a number.
  std::vector<std::string> Notices;
};

// Fill a writer's options from a profile just before it runs. PageLength
// and PageWidth: the report's lines per page and columns (0 when not
// known). Unless the profile overrides it, a report of known size gets
// the automatic layout (AutoLayoutCode in Orientation) and the layout keys
// are not read.
TProfileLoad LoadPdfWriterSettings(TPDFWriter& Writer, const TProfileRef& Profile, int PageLength, int PageWidth,
                                   TProfileReader Reader = TProfileReader::Viewer);
TProfileLoad LoadRtfWriterSettings(TRTFWriter& Writer, const TProfileRef& Profile, int PageLength, int PageWidth,
                                   TProfileReader Reader = TProfileReader::Viewer);
// The text tag always comes from the global HTML section.
TProfileLoad LoadHtmlWriterSettings(THTMLWriter& Writer, const TProfileRef& Profile, int PageLength, int PageWidth,
                                    TProfileReader Reader = TProfileReader::Viewer);

// ---------------------------------------------------------------- file passwords

// The profile passphrase (HKEY_LOCAL_MACHINE setting or its default).
std::string ProfilePassphrase();
// A password as it is stored in a profile file.
std::string EncipherProfilePassword(std::string_view Password);
// A stored profile file password; nothing when it does not decipher under
// the passphrase (another passphrase, damaged text).
std::optional<std::string> DecipherProfilePassword(std::string_view Stored);
