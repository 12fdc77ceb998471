/*
 * Reads and writes a writer's profile, either an INI file or the current user's global registry
 * section, and loads it into the PDF, RTF and HTML writers. TSectionSource hides which store a
 * profile uses: every read goes through it with the defaults of that store, and problems become
 * notices or a load error instead of failures. Saving takes one of two paths. WriteProfileFile
 * writes every key as text into the file, while SaveGlobal builds a tree of typed raw values and
 * writes it with one registry call. File passwords are enciphered with a cipher keyed by the MD5
 * of the machine passphrase and stored as hex. A password reading kSamePassword means "keep the
 * stored one".
 */
#include "export/ProfileStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "foundation/settings/BlockCiphers.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/settings/EncryptedRegistry.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/CodePages.h"
#include "export/IniFile.h"
#include "writers/HTMLWrtr.h"
#include "writers/PDFWriter.h"
#include "writers/PageLayout.h"
#include "writers/RTFWrtr.h"
#include "writers/WriterNumbers.h"
#include "writers/uMd5.h"

namespace fs = std::filesystem;

namespace {

// The passphrase of profile file passwords when the machine sets none.
constexpr const char* kDefaultProfilePassphrase = "70314692";
// The section holding a file's ProfileName, which ListProfiles shows instead of the file's stem.
constexpr const char* kMainSection = "Main";

// The position of each paper is its PageDesc number (0-4); PaperDescription turns any other number
// into Letter.
constexpr std::array<std::string_view, 5> kPapers = {PaperLetter, PaperLegal, PaperA4, PaperA3, PaperA5};

// The registry key of a writer's section: the global profile key, a backslash, then the section
// name, such as "RTFWriter".
std::string GlobalSectionKey(TWriterKind Kind) {
  return std::string(kGlobalProfileKey) + "\\" + std::string(WriterSectionName(Kind));
}

// The profile's name in messages: "Global" or the file's path.
std::string ProfileLabel(const TProfileRef& Profile) { return Profile.Global ? "Global" : Profile.Path; }

// A number typed with "," as its separator, written with ".".
std::string NumberWithPoint(const std::string& Text) {
  // Text that TextToNumber rejects is written back unchanged, so a bad entry is kept for the user
  // to see. An accepted one has every comma replaced, so "1,5" becomes "1.5".
  if (!TextToNumber(Text)) return Text;
  std::string out = Text;
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

// The value with two decimals and at least three integer digits: " 010.00"
// for 10, "-001.50" for -1.5 (the registry form of RTF spacing values).
std::string ThreeDigitsTwoDecimals(double Value) {
  char buf[64];
  // The digits come from the absolute value so the zero padding never lands after a minus sign;
  // the sign is added separately. A value that rounds to zero, such as -0.001, gets " " rather
  // than "-", so "-000.00" never appears.
  std::snprintf(buf, sizeof buf, "%06.2f", std::fabs(RoundTo(Value, 2)));
  return (Value < 0 && RoundTo(Value, 2) != 0 ? "-" : " ") + std::string(buf);
}

// The value with two decimals ("10.00"), as the editor shows stored numbers.
std::string TwoDecimals(double Value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", RoundTo(Value, 2));
  return buf;
}

// Each byte becomes two uppercase hex digits, high nibble first, so the byte 0x1F gives "1F" and
// the output is twice the input's length.
std::string HexText(std::string_view Bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : Bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The inverse of HexText, accepting either case. Odd length or any non-hex character gives
// nothing, and empty text gives an empty string.
std::optional<std::string> HexBytes(std::string_view Text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (Text.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < Text.size(); i += 2) {
    int hi = digit(Text[i]), lo = digit(Text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Builds a new cipher on each call, keyed by the MD5 of ProfilePassphrase. Passwords stored under
// one passphrase therefore only decipher while the machine keeps that passphrase.
std::unique_ptr<TBlockCipher> ProfileCipher() {
  return TBlowfishCipher::CreateStored(Md5(ProfilePassphrase()), nullptr);
}

// ---------------------------------------------------------------- reading a section

// One section of a profile in either form, read with the typed defaults of
// that form.
class TSectionSource {
 public:
  // A file profile opens its file here. The global profile leaves ini_ null, and every read then
  // goes to the registry key of the writer's section.
  TSectionSource(const TProfileRef& Profile, TWriterKind Kind)
      : profile_(Profile), section_(WriterSectionName(Kind)), key_(GlobalSectionKey(Kind)) {
    if (!Profile.Global) ini_ = std::make_unique<TIniFile>(Profile.Path);
  }

  bool File() const { return ini_ != nullptr; }
  // The registry form always reports Read, so only a file can produce an unread notice.
  TIniFile::TLoad Load() const { return ini_ ? ini_->Load() : TIniFile::TLoad::Read; }

  bool Bool(const char* Key, bool Default) {
    return ini_ ? ini_->ReadBool(section_, Key, Default) : ReadRegBool(reg_, HKEY_CURRENT_USER, key_, Key, Default);
  }
  int Integer(const char* Key, int Default) {
    return ini_ ? ini_->ReadInteger(section_, Key, Default)
                : ReadRegInteger(reg_, HKEY_CURRENT_USER, key_, Key, Default);
  }
  std::string Text(const char* Key, const std::string& Default = {}) {
    return ini_ ? ini_->ReadString(section_, Key, Default)
                : ReadRegString(reg_, HKEY_CURRENT_USER, key_, Key, Default);
  }
  // The registry form's floating-point value.
  double Float(const char* Key, double Default) { return ReadRegFloat(reg_, HKEY_CURRENT_USER, key_, Key, Default); }
  // The stored text of a key of the file (as written, without reading it
  // as a value); nothing when missing.
  std::optional<std::string> Raw(const char* Key) const { return ini_ ? ini_->Read(section_, Key) : std::nullopt; }

  const TProfileRef& Profile() const { return profile_; }

 private:
  TProfileRef profile_;
  std::string section_;
  std::string key_;
  // Null exactly for the global profile; File() and every reader test it to pick the store.
  std::unique_ptr<TIniFile> ini_;
  // One registry handle, reused by every registry read of this source.
  TRegistry reg_;
};

// The notice for a profile file that gives no values.
void NoticeUnread(const TSectionSource& Source, std::vector<std::string>& Notices) {
  // The global profile never gets a notice. A file gets one only when it is unreadable or missing.
  if (!Source.File()) return;
  if (Source.Load() == TIniFile::TLoad::Unreadable)
    Notices.push_back("The profile \"" + Source.Profile().Path + "\" could not be read: default settings are used.");
  else if (Source.Load() == TIniFile::TLoad::Missing)
    Notices.push_back("The profile \"" + Source.Profile().Path + "\" does not exist: default settings are used.");
}

// Leading or CharSpacing: the file's text (a value that is not a number
// gives Default and a notice) or the registry's value with two decimals.
double SpacingValue(TSectionSource& Source, const char* Key, double Default, std::vector<std::string>& Notices) {
  // The registry keeps a binary float, which is rounded to two places here; a file's value is
  // parsed from its text.
  if (!Source.File()) return RoundTo(Source.Float(Key, Default), 2);
  // A missing key yields Default's own text, which parses back. Only present text that is not a
  // number reaches the notice.
  const std::string text = Source.Text(Key, NumberToText(Default));
  std::optional<double> value = TextToNumber(text);
  if (value) return *value;
  Notices.push_back("The profile's " + std::string(Key) + " \"" + text + "\" is not a number: " +
                    NumberToText(Default) + " is used.");
  return Default;
}

// Unlike the spacing values, a margin that does not parse silently becomes 0.25, with no notice.
double MarginValue(TSectionSource& Source, const char* Key) {
  if (!Source.File()) return Source.Float(Key, 0.25);
  return TextToNumberDef(Source.Text(Key, "0.25"), 0.25);
}

// FontSize: text in a file, an integer in the registry.
std::string FontSizeText(TSectionSource& Source, int RegistryDefault) {
  // A file's default is "10" whatever RegistryDefault says; the HTML loader's default of 3 applies
  // only to the registry.
  return Source.File() ? Source.Text("FontSize", "10") : std::to_string(Source.Integer("FontSize", RegistryDefault));
}

// The options every writer takes from a profile's layout keys.
struct TLayoutValues {
  std::string Font, FontSize, Orientation, PageDesc;
  double Leading = 10, CharSpacing = 0;
  double LMargin = 0.25, TMargin = 0.25, RMargin = 0.25, BMargin = 0.25;
};

// Whether the automatic layout applies: the report's size is known and the
// profile does not override it.
bool AutoLayout(TSectionSource& Source, int PageLength, int PageWidth) {
  // Override set in the profile forces the profile's own layout. A zero page length or width means
  // the report's size is unknown, so the profile's layout is read.
  return !Source.Bool("Override", false) && PageLength != 0 && PageWidth != 0;
}

// Reads every layout key through the source's defaults. A PageDesc outside 0-4 becomes Letter.
TLayoutValues ReadLayout(TSectionSource& Source, std::vector<std::string>& Notices) {
  TLayoutValues v;
  v.Font = Source.Text("Font", "Courier");
  v.FontSize = FontSizeText(Source, 10);
  v.Leading = SpacingValue(Source, "Leading", 10, Notices);
  v.CharSpacing = SpacingValue(Source, "CharSpacing", 0, Notices);
  v.Orientation = Source.Text("Orientation", "Portrait");
  v.PageDesc = std::string(PaperDescription(Source.Integer("PageDesc", 0)));
  v.LMargin = MarginValue(Source, "LMargin");
  v.TMargin = MarginValue(Source, "TMargin");
  v.RMargin = MarginValue(Source, "RMargin");
  v.BMargin = MarginValue(Source, "BMargin");
  return v;
}

// The layout options that the PDF and RTF writers share.
template <typename TWriter>
void ApplyLayout(const TLayoutValues& Values, TWriter& Writer) {
  // Leading and CharSpacing are left to each loader, since PDF and RTF format them differently.
  Writer.Font = Values.Font;
  Writer.FontSize = Values.FontSize;
  Writer.Orientation = Values.Orientation;
  Writer.PageDesc = Values.PageDesc;
  Writer.LMargin = Values.LMargin;
  Writer.TMargin = Values.TMargin;
  Writer.RMargin = Values.RMargin;
  Writer.BMargin = Values.BMargin;
}

// The bookmark options of a writer: read when BookMarks is set, else empty.
template <typename TWriter>
void ReadBookmarks(TSectionSource& Source, TWriter& Writer) {
  // When bookmarks are off, the stored bookmark keys are not read, and the writer's fields are
  // reset to empty or zero.
  const bool on = Source.Bool("BookMarks", false);
  Writer.AnchorText = on ? Source.Text("AnchorText") : std::string();
  Writer.AnchorColumn = on ? Source.Integer("AnchorColumn", 0) : 0;
  Writer.AnchorLength = on ? Source.Integer("AnchorLength", 0) : 0;
  Writer.KeyColumn = on ? Source.Integer("KeyColumn", 0) : 0;
  Writer.KeyLength = on ? Source.Integer("KeyLength", 0) : 0;
  Writer.KeyOffset = on ? Source.Integer("KeyOffset", 0) : 0;
  // Short-circuit: KeySort is only read when bookmarks are on.
  Writer.KeySort = on && Source.Bool("KeySort", false);
}

// EncodingType defaults to 2 before EncodingChoice turns the number into the writer's encoding
// text.
std::string EncodingOf(TSectionSource& Source) { return std::string(EncodingChoice(Source.Integer("EncodingType", 2))); }

// The PDF passwords of a profile. False when a stored password does not
// decipher and the profile encrypts (the document would otherwise be
// protected by a password the user never chose).
bool ReadPasswords(TSectionSource& Source, bool Encrypt, std::string& Owner, std::string& User, TProfileLoad& Load) {
  // Both are cleared first, so a missing or undecipherable password leaves an empty one.
  Owner.clear();
  User.clear();
  bool readable = true;
  for (auto [key, target] : {std::pair<const char*, std::string*>{"OwnerPass", &Owner}, {"UserPass", &User}}) {
    if (Source.File()) {
      const std::string stored = Source.Text(key);
      // An empty OwnerPass or UserPass in a file means no password, not an error.
      if (stored.empty()) continue;
      std::optional<std::string> plain = DecipherProfilePassword(stored);
      if (plain)
        *target = *plain;
      else
        readable = false;
    } else {
      // From the registry only a Present value is taken; any other state except Undecipherable
      // leaves the password empty.
      TStoredString stored = ReadStoredString(HKEY_CURRENT_USER, kGlobalProfileKey, key);
      if (stored.State == TStoredState::Present) *target = stored.Value;
      if (stored.State == TStoredState::Undecipherable) readable = false;
    }
  }
  // Undecipherable passwords matter only when the document is encrypted; without Encrypt they are
  // ignored and loading goes on.
  if (readable || !Encrypt) return true;
  // Marks the load unusable; the PDF loader then returns before reading the remaining keys.
  Load.Usable = false;
  Load.Error = "The stored passwords of the profile \"" + ProfileLabel(Source.Profile()) +
               "\" cannot be read: enter them again in the profile.";
  return false;
}

// ---------------------------------------------------------------- writing

// One value of the global section, as the settings store keeps it.
TRegRawValue DwordValue(const char* Name, int Value) {
  // Four bytes, low byte first, as a REG_DWORD holds them: 258 becomes 02 01 00 00, and a bool
  // becomes 1 or 0.
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((static_cast<std::uint32_t>(Value) >> (8 * i)) & 0xFF);
  return {Name, REG_DWORD, bytes};
}
TRegRawValue TextValue(const char* Name, const std::string& Value) { return {Name, REG_SZ, Value}; }
TRegRawValue FloatValue(const char* Name, double Value) {
  // memcpy copies the double's bit pattern, which is then written low byte first. For example,
  // 0.25 (bits 0x3FD0000000000000) ends in the bytes D0 3F.
  std::uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return {Name, REG_BINARY, bytes};
}

// The editor's placeholder for a password it did not change.
bool SamePassword(const std::string& Text) { return Text == kSamePassword; }

// Whether a profile file holds a password: an OwnerPass or UserPass of any
// section that deciphers to a password, or that does not decipher at all
// (it may hold one under another passphrase).
bool HoldsPassword(const TIniFile& Ini) {
  // Every section is checked, not only the one being written. Text that is empty after trimming
  // counts as no password.
  for (const std::string& section : Ini.SectionNames())
    for (const char* key : {"OwnerPass", "UserPass"}) {
      const std::optional<std::string> stored = Ini.Read(section, key);
      if (!stored || TrimText(*stored).empty()) continue;
      const std::optional<std::string> password = DecipherProfilePassword(*stored);
      // A value that deciphers to an empty password is not a password. One that does not decipher
      // at all is counted as one.
      if (!password || !password->empty()) return true;
    }
  return false;
}

// Writes every key of a section into a profile file. Passwords reading
// kSamePassword keep what the file holds when Source is that file, else
// take Source's stored password. The file is the user's alone after the
// write when Private or when it holds a password (enciphered with a key
// that other users of the computer can read too).
TProfileSave WriteProfileFile(const std::string& Path, TWriterKind Kind, const TProfileSettings& S,
                              const TProfileRef& Source, bool Private) {
  TProfileSave out;
  out.Path = Path;
  TIniFile ini(Path);
  // A missing file is fine, since the write creates it. An unreadable one is refused so that
  // content that could not be parsed is not overwritten.
  if (ini.Load() == TIniFile::TLoad::Unreadable) {
    out.Error = "The profile \"" + Path + "\" cannot be read, so it is not replaced.";
    return out;
  }
  const std::string section(WriterSectionName(Kind));
  // These write into the loaded file in memory; nothing reaches the disk until UpdateFile.
  auto text = [&](const char* key, const std::string& value) { ini.WriteString(section, key, value); };
  auto integer = [&](const char* key, int value) { ini.WriteInteger(section, key, value); };
  auto flag = [&](const char* key, bool value) { ini.WriteBool(section, key, value); };

  // A file gets every key whatever the writer kind, unlike SaveGlobal, which writes HTMLTag only
  // for HTML and the PDF options only for PDF.
  flag("Override", S.Override);
  text("Font", S.Font);
  text("FontSize", S.FontSize);
  text("Leading", NumberWithPoint(S.Leading));
  text("CharSpacing", NumberWithPoint(S.CharSpacing));
  text("Orientation", S.Portrait ? "Portrait" : "Landscape");
  integer("PageDesc", S.PageDesc);
  text("LMargin", NumberWithPoint(S.LMargin));
  text("TMargin", NumberWithPoint(S.TMargin));
  text("RMargin", NumberWithPoint(S.RMargin));
  text("BMargin", NumberWithPoint(S.BMargin));
  // Spelled "HtmlTag" in files but "HTMLTag" in the registry.
  integer("HtmlTag", S.HtmlTag);
  flag("BookMarks", S.BookMarks);
  text("AnchorText", S.AnchorText);
  integer("AnchorColumn", S.AnchorColumn);
  integer("AnchorLength", S.AnchorLength);
  integer("KeyColumn", S.KeyColumn);
  integer("KeyLength", S.KeyLength);
  integer("KeyOffset", S.KeyOffset);
  flag("KeySort", S.KeySort);
  flag("Compress", S.Compress);
  flag("Encrypt", S.Encrypt);
  flag("AllowPrint", S.AllowPrint);
  flag("AllowChange", S.AllowChange);
  flag("AllowSelect", S.AllowSelect);
  flag("AllowAnnotate", S.AllowAnnotate);
  flag("EmbedTTFont", S.EmbedTTFont);
  integer("EncodingType", S.EncodingType);

  // True when saving over the very file the settings came from.
  const bool sameFile = !Source.Global && Source.Path == Path;
  for (auto [key, typed] : {std::pair<const char*, const std::string*>{"OwnerPass", &S.OwnerPass},
                            {"UserPass", &S.UserPass}}) {
    std::optional<std::string> stored;
    // A typed password is enciphered anew. An empty one is enciphered too, and it deciphers back
    // to "", which HoldsPassword does not count.
    if (!SamePassword(*typed)) {
      stored = EncipherProfilePassword(*typed);
    } else if (sameFile) {
      // The key keeps the ciphertext already loaded from this file.
      continue;  // the file keeps what it holds
    } else if (Source.Global) {
      // A global password is deciphered from the registry and enciphered again with the file
      // cipher.
      TStoredString global = ReadStoredString(HKEY_CURRENT_USER, kGlobalProfileKey, key);
      // Refusing here keeps the file from silently losing a password the user thinks it keeps.
      if (global.State == TStoredState::Undecipherable) {
        out.Error = "The stored passwords of the global profile cannot be read: enter them again before saving.";
        return out;
      }
      // When the global value is absent, nothing is written, and the target file keeps whatever it
      // already held under that key.
      if (global.State == TStoredState::Present) stored = EncipherProfilePassword(global.Value);
    } else {
      // Another file's ciphertext is copied as it stands, since both files use the same
      // passphrase. A missing key writes nothing.
      stored = TIniFile(Source.Path).Read(section, key);
    }
    if (stored) text(key, *stored);
  }

  integer("OverlayOption", S.OverlayOption);
  text("ImagePath1", S.ImagePath1);
  text("ImagePath2", S.ImagePath2);
  text("ImageWebPath1", S.ImageWebPath1);
  text("ImageWebPath2", S.ImageWebPath2);

  // HoldsPassword checks the in-memory content after all writes, so a password kept from an
  // earlier save also makes the file private.
  if (!ini.UpdateFile(Private || HoldsPassword(ini))) {
    out.Error = "The profile \"" + Path + "\" could not be written.";
    return out;
  }
  out.Ok = true;
  return out;
}

TProfileSave SaveGlobal(TWriterKind Kind, const TProfileSettings& S) {
  TProfileSave out;
  // Only Leading and CharSpacing are validated, and nothing is written when either fails; bad
  // margins silently become 0.25.
  const std::optional<double> leading = TextToNumber(S.Leading), spacing = TextToNumber(S.CharSpacing);
  if (!leading || !spacing) {
    // When both values are bad, the message names Leading.
    out.Error = std::string("\"") + (leading ? S.CharSpacing : S.Leading) + "\" is not a valid number.";
    return out;
  }
  TRegTree section;
  section.Name = std::string(WriterSectionName(Kind));
  auto& v = section.Values;
  v.push_back(DwordValue("Override", S.Override));
  v.push_back(TextValue("Font", S.Font));
  // A FontSize that is not an integer is stored as 10.
  v.push_back(DwordValue("FontSize", TextToIntDef(S.FontSize, 10)));
  v.push_back(FloatValue("Leading", *leading));
  v.push_back(FloatValue("CharSpacing", *spacing));
  v.push_back(TextValue("Orientation", S.Portrait ? "Portrait" : "Landscape"));
  v.push_back(DwordValue("PageDesc", S.PageDesc));
  v.push_back(FloatValue("LMargin", TextToNumberDef(S.LMargin, 0.25)));
  v.push_back(FloatValue("TMargin", TextToNumberDef(S.TMargin, 0.25)));
  v.push_back(FloatValue("RMargin", TextToNumberDef(S.RMargin, 0.25)));
  v.push_back(FloatValue("BMargin", TextToNumberDef(S.BMargin, 0.25)));
  // Only the HTML section gets HTMLTag; the HTML loader reads it from there for every profile.
  if (Kind == TWriterKind::Html) v.push_back(DwordValue("HTMLTag", S.HtmlTag));
  v.push_back(DwordValue("BookMarks", S.BookMarks));
  v.push_back(TextValue("AnchorText", S.AnchorText));
  v.push_back(DwordValue("AnchorColumn", S.AnchorColumn));
  v.push_back(DwordValue("AnchorLength", S.AnchorLength));
  v.push_back(DwordValue("KeyColumn", S.KeyColumn));
  v.push_back(DwordValue("KeyLength", S.KeyLength));
  v.push_back(DwordValue("KeyOffset", S.KeyOffset));
  v.push_back(DwordValue("KeySort", S.KeySort));

  // The root of the tree is the global profile key. Its values hold the enciphered passwords, and
  // its one subkey holds the section.
  TRegTree global;
  if (Kind == TWriterKind::Pdf) {
    v.push_back(DwordValue("Compress", S.Compress));
    v.push_back(DwordValue("Encrypt", S.Encrypt));
    v.push_back(DwordValue("AllowPrint", S.AllowPrint));
    v.push_back(DwordValue("AllowChange", S.AllowChange));
    v.push_back(DwordValue("AllowSelect", S.AllowSelect));
    v.push_back(DwordValue("AllowAnnotate", S.AllowAnnotate));
    v.push_back(DwordValue("EmbedTTFont", S.EmbedTTFont));
    // A cipher is needed only if at least one password was typed; a placeholder password adds no
    // value to the tree.
    if (!SamePassword(S.OwnerPass) || !SamePassword(S.UserPass)) {
      std::string error;
      const std::string key = StoredValueKey(&error);
      // An empty stored-value key gives no cipher, and the error text from StoredValueKey becomes
      // the message.
      std::unique_ptr<TBlockCipher> cipher = key.empty() ? nullptr : TBlowfishCipher::CreateStored(key, &error);
      if (!cipher) {
        out.Error = "The passwords cannot be stored: " + error;
        return out;
      }
      if (!SamePassword(S.OwnerPass))
        global.Values.push_back({"OwnerPass", REG_BINARY, EncodeEncryptedValue(*cipher, kEncryptedText, S.OwnerPass)});
      if (!SamePassword(S.UserPass))
        global.Values.push_back({"UserPass", REG_BINARY, EncodeEncryptedValue(*cipher, kEncryptedText, S.UserPass)});
    }
  }
  // Every conversion takes its code page from its own section.
  v.push_back(DwordValue("EncodingType", S.EncodingType));
  v.push_back(DwordValue("OverlayOption", S.OverlayOption));
  v.push_back(TextValue("ImagePath1", S.ImagePath1));
  v.push_back(TextValue("ImageWebPath1", S.ImageWebPath1));
  v.push_back(TextValue("ImagePath2", S.ImagePath2));
  v.push_back(TextValue("ImageWebPath2", S.ImageWebPath2));
  global.SubKeys.push_back(std::move(section));
  // The passwords and the whole section are written by one call.
  if (!TRegistry::WriteTree(HKEY_CURRENT_USER, kGlobalProfileKey, global)) {
    out.Error = "The global profile could not be saved.";
    return out;
  }
  out.Ok = true;
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string_view WriterSectionName(TWriterKind Kind) {
  // Any kind other than Rtf or Html maps to the PDF section.
  switch (Kind) {
    case TWriterKind::Rtf:
      return "RTFWriter";
    case TWriterKind::Html:
      return "HTMLWriter";
    default:
      return "PDFWriter";
  }
}

std::string ProfilesFolder(const std::string& BaseFolder) {
  TRegistry reg;
  // The folder set in the download settings wins. When it is blank, the default is joined to
  // BaseFolder without a separator, so BaseFolder needs its own trailing '/'.
  std::string folder = ReadRegString(reg, HKEY_CURRENT_USER, cfgkey::Download, "ProfilesDir", "");
  if (TrimText(folder).empty()) folder = BaseFolder + "Vellicor/Profiles";
  // The result always ends with '/', so callers can append a file name directly.
  if (folder.back() != '/') folder += '/';
  return folder;
}

TProfileRef TProfileRef::FromName(std::string_view Name, const std::string& Folder) {
  // "global" in any case, with surrounding spaces, names the global profile. Any other name is
  // used untrimmed as a file name.
  if (UpperText(TrimText(Name)) == "GLOBAL") return GlobalProfile();
  std::string folder = Folder;
  // For example, "Sales" in "/p" becomes "/p/Sales" followed by kProfileExtension.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return File(folder + std::string(Name) + std::string(kProfileExtension));
}

std::vector<fs::path> ProfileFilesIn(const std::string& Folder, std::string_view Extension) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code forms never throw: an unreadable folder or a failed step just ends the listing.
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    const std::string name = p.filename().string();
    // The name must be longer than the extension, so a file named only ".ext" is skipped. The
    // extension is matched in any case, and only regular files are kept.
    if (name.size() > Extension.size() &&
        SameText(std::string_view(name).substr(name.size() - Extension.size()), Extension) && it->is_regular_file(ec))
      files.push_back(p);
  }
  // Sorting by name without case gives the list a stable order.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return LessIgnoringCase(a.filename().string(), b.filename().string());
  });
  return files;
}

std::vector<TProfileEntry> ListProfiles(const std::string& Folder) {
  // Global is always the first entry, even when the folder is empty or unreadable.
  std::vector<TProfileEntry> out{{"Global", TProfileRef::GlobalProfile()}};
  for (const fs::path& p : ProfileFilesIn(Folder, kProfileExtension)) {
    const std::string name = p.filename().string();
    const std::string stem = name.substr(0, name.size() - kProfileExtension.size());
    // Each file is opened to read its display name from Main, falling back to the file name
    // without its extension.
    out.push_back({TIniFile(p.string()).ReadString(kMainSection, "ProfileName", stem), TProfileRef::File(p.string())});
  }
  return out;
}

const std::array<std::string_view, 5>& PaperDescriptions() { return kPapers; }

// Any PageDesc outside the table, negative included, gives Letter.
std::string_view PaperDescription(int PageDesc) {
  return PageDesc >= 0 && PageDesc < static_cast<int>(kPapers.size()) ? kPapers[static_cast<std::size_t>(PageDesc)]
                                                                       : PaperLetter;
}

// Reads every field for the editor whatever the writer kind, so the editor always shows a full set
// of values.
TProfileRead ReadProfileSettings(const TProfileRef& Profile, TWriterKind Kind) {
  TProfileRead out;
  TProfileSettings& s = out.Settings;
  TSectionSource src(Profile, Kind);
  NoticeUnread(src, out.Notices);
  s.Override = src.Bool("Override", false);
  s.Font = src.Text("Font", "Courier");
  s.FontSize = FontSizeText(src, 10);
  // A file keeps its numbers as the texts that were typed. The registry's floats are formatted
  // here.
  if (src.File()) {
    s.Leading = src.Text("Leading", "10.0");
    s.CharSpacing = src.Text("CharSpacing", "0.0");
    s.LMargin = src.Text("LMargin", "0.25");
    s.TMargin = src.Text("TMargin", "0.25");
    s.RMargin = src.Text("RMargin", "0.25");
    s.BMargin = src.Text("BMargin", "0.25");
    s.HtmlTag = src.Integer("HtmlTag", 0);
  } else {
    // The spacing values get two decimals ("10.00") while the margins go through NumberToText,
    // matching what the editor shows.
    s.Leading = TwoDecimals(src.Float("Leading", 10));
    s.CharSpacing = TwoDecimals(src.Float("CharSpacing", 0));
    s.LMargin = NumberToText(src.Float("LMargin", 0.25));
    s.TMargin = NumberToText(src.Float("TMargin", 0.25));
    s.RMargin = NumberToText(src.Float("RMargin", 0.25));
    s.BMargin = NumberToText(src.Float("BMargin", 0.25));
    // The registry keeps HTMLTag only in the HTML section, so other kinds get 0.
    s.HtmlTag = Kind == TWriterKind::Html ? src.Integer("HTMLTag", 0) : 0;
  }
  // Any orientation text other than exactly "Portrait" counts as landscape.
  s.Portrait = src.Text("Orientation", "Portrait") == "Portrait";
  s.PageDesc = src.Integer("PageDesc", 0);
  s.BookMarks = src.Bool("BookMarks", false);
  s.AnchorText = src.Text("AnchorText");
  s.AnchorColumn = src.Integer("AnchorColumn", 0);
  s.AnchorLength = src.Integer("AnchorLength", 0);
  s.KeyColumn = src.Integer("KeyColumn", 0);
  s.KeyLength = src.Integer("KeyLength", 0);
  s.KeyOffset = src.Integer("KeyOffset", 0);
  s.KeySort = src.Bool("KeySort", false);
  s.Compress = src.Bool("Compress", true);
  s.Encrypt = src.Bool("Encrypt", false);
  s.AllowPrint = src.Bool("AllowPrint", true);
  s.AllowChange = src.Bool("AllowChange", true);
  s.AllowSelect = src.Bool("AllowSelect", true);
  s.AllowAnnotate = src.Bool("AllowAnnotate", true);
  s.EmbedTTFont = src.Bool("EmbedTTFont", false);
  s.EncodingType = src.Integer("EncodingType", 2);
  s.OverlayOption = src.Integer("OverlayOption", 0);
  s.ImagePath1 = src.Text("ImagePath1");
  s.ImagePath2 = src.Text("ImagePath2");
  s.ImageWebPath1 = src.Text("ImageWebPath1");
  s.ImageWebPath2 = src.Text("ImageWebPath2");
  return out;
}

TProfileSave SaveProfile(const TProfileRef& Profile, TWriterKind Kind, const TProfileSettings& Settings) {
  // The global profile goes to the registry. A file is saved over itself, so placeholder passwords
  // keep its own ciphertext.
  if (Profile.Global) return SaveGlobal(Kind, Settings);
  return WriteProfileFile(Profile.Path, Kind, Settings, Profile, false);
}

TProfileSave SaveProfileAs(const std::string& Path, TWriterKind Kind, const TProfileSettings& Settings,
                           const TProfileRef& Source) {
  // Source supplies the passwords that are left as placeholders when saving under a new path.
  return WriteProfileFile(Path, Kind, Settings, Source, false);
}

TProfileSave WriteTemporaryProfile(const std::string& Folder, TWriterKind Kind, const TProfileSettings& Settings,
                                   const TProfileRef& Source) {
  std::string folder = Folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::error_code ec;
  // A failure here is ignored; the write that follows reports it.
  fs::create_directories(folder, ec);
  const std::string path = folder + std::string(kTemporaryProfileFile);
  // Deleting first keeps keys from an earlier temporary profile out of the new one, since
  // WriteProfileFile merges into any existing file.
  DeleteTemporaryProfile(folder);
  // Private: the temporary file is the user's alone.
  return WriteProfileFile(path, Kind, Settings, Source, true);
}

void DeleteTemporaryProfile(const std::string& Folder) {
  std::error_code ec;
  // A missing file is not an error.
  fs::remove(fs::path(Folder) / std::string(kTemporaryProfileFile), ec);
}

// ---------------------------------------------------------------------------
// Loaders

TProfileLoad LoadPdfWriterSettings(TPDFWriter& Writer, const TProfileRef& Profile, int PageLength, int PageWidth,
                                   TProfileReader Reader) {
  TProfileLoad load;
  TSectionSource src(Profile, TWriterKind::Pdf);
  NoticeUnread(src, load.Notices);
  // The automatic layout sets only the orientation; font, margins and spacing keep the writer's
  // own values.
  if (AutoLayout(src, PageLength, PageWidth)) {
    Writer.Orientation = AutoLayoutCode(PageLength, PageWidth);
  } else {
    TLayoutValues v = ReadLayout(src, load.Notices);
    ApplyLayout(v, Writer);
    Writer.Leading = NumberToText(v.Leading);
    Writer.CharSpacing = NumberToText(v.CharSpacing);
  }
  // Only the Viewer reader takes the security, password, overlay and encoding keys; any other
  // reader gets the layout and bookmarks only.
  if (Reader == TProfileReader::Viewer) {
    Writer.Compress = src.Bool("Compress", true);
    Writer.Encrypt = src.Bool("Encrypt", false);
    Writer.AllowPrint = src.Bool("AllowPrint", true);
    Writer.AllowChange = src.Bool("AllowChange", true);
    Writer.AllowSelect = src.Bool("AllowSelect", true);
    Writer.AllowAnnotate = src.Bool("AllowAnnotate", true);
    // On unusable passwords the load returns at once: overlay, fonts, encoding and bookmarks are
    // left unread, and the caller must check Usable.
    if (!ReadPasswords(src, Writer.Encrypt, Writer.OwnerPass, Writer.UserPass, load)) return load;
    Writer.OverlayOption = src.Integer("OverlayOption", 0);
    Writer.ImagePath1 = src.Text("ImagePath1");
    Writer.ImagePath2 = src.Text("ImagePath2");
    Writer.EmbedFonts = src.Bool("EmbedTTFont", false);
    Writer.Encoding = EncodingOf(src);
  }
  // The registry form leaves the writer's own bookmark values when
  // bookmarks are off; they are empty as well.
  ReadBookmarks(src, Writer);
  return load;
}

TProfileLoad LoadRtfWriterSettings(TRTFWriter& Writer, const TProfileRef& Profile, int PageLength, int PageWidth,
                                   TProfileReader Reader) {
  TProfileLoad load;
  TSectionSource src(Profile, TWriterKind::Rtf);
  NoticeUnread(src, load.Notices);
  if (AutoLayout(src, PageLength, PageWidth)) {
    Writer.Orientation = AutoLayoutCode(PageLength, PageWidth);
  } else {
    TLayoutValues v = ReadLayout(src, load.Notices);
    ApplyLayout(v, Writer);
    // A file's spacing goes over as it was typed; the registry's as a
    // number with two decimals.
    Writer.Leading = src.File() ? NumberWithPoint(src.Text("Leading", "10")) : ThreeDigitsTwoDecimals(v.Leading);
    Writer.CharSpacing =
        src.File() ? NumberWithPoint(src.Text("CharSpacing", "0")) : ThreeDigitsTwoDecimals(v.CharSpacing);
    // A typed text that is not a number falls back to the value SpacingValue already settled on,
    // which is the default.
    if (!TextToNumber(Writer.Leading)) Writer.Leading = NumberToText(v.Leading);
    if (!TextToNumber(Writer.CharSpacing)) Writer.CharSpacing = NumberToText(v.CharSpacing);
  }
  if (Reader == TProfileReader::Viewer) {
    Writer.OverlayOption = src.Integer("OverlayOption", 0);
    Writer.ImagePath1 = src.Text("ImagePath1");
    Writer.ImagePath2 = src.Text("ImagePath2");
    Writer.Encoding = EncodingOf(src);
  }
  ReadBookmarks(src, Writer);
  return load;
}

TProfileLoad LoadHtmlWriterSettings(THTMLWriter& Writer, const TProfileRef& Profile, int PageLength, int PageWidth,
                                    TProfileReader Reader) {
  TProfileLoad load;
  {
    TRegistry reg;
    // The tag always comes from the registry's HTML section, even for a file profile; a file's
    // HtmlTag is not used here. Values other than 0, 1 and 2 keep the writer's tag.
    switch (ReadRegInteger(reg, HKEY_CURRENT_USER, GlobalSectionKey(TWriterKind::Html), "HTMLTag", 0)) {
      case 0:
        Writer.TextTag = "<pre>";
        break;
      case 1:
        Writer.TextTag = "<xmp>";
        break;
      case 2:
        Writer.TextTag.clear();
        break;
      default:
        break;
    }
  }
  TSectionSource src(Profile, TWriterKind::Html);
  NoticeUnread(src, load.Notices);
  if (AutoLayout(src, PageLength, PageWidth)) {
    Writer.Orientation = AutoLayoutCode(PageLength, PageWidth);
  } else {
    Writer.Font = src.Text("Font", "Courier");
    // The HTML registry default font size is 3; a file still defaults to "10".
    Writer.FontSize = FontSizeText(src, 3);
    // Without the automatic layout, HTML has no orientation.
    Writer.Orientation.clear();
  }
  if (Reader == TProfileReader::Viewer) {
    Writer.OverlayOption = src.Integer("OverlayOption", 0);
    Writer.ImagePath1 = src.Text("ImagePath1");
    Writer.ImageWebPath1 = src.Text("ImageWebPath1");
    Writer.ImagePath2 = src.Text("ImagePath2");
    Writer.ImageWebPath2 = src.Text("ImageWebPath2");
    Writer.Encoding = EncodingOf(src);
  }
  // The global profile keeps the HTML section's bookmark values for the
  // editor only.
  if (src.File()) ReadBookmarks(src, Writer);
  return load;
}

// ---------------------------------------------------------------------------
// File passwords

std::string ProfilePassphrase() {
  TRegistry reg;
  // The machine-wide ProfileKey wins; when it is empty or missing, the built-in passphrase is
  // used.
  std::string phrase = ReadRegString(reg, HKEY_LOCAL_MACHINE, kWritersKey, "ProfileKey", "");
  return phrase.empty() ? kDefaultProfilePassphrase : phrase;
}

std::string EncipherProfilePassword(std::string_view Password) {
  std::unique_ptr<TBlockCipher> cipher = ProfileCipher();
  // The password is encrypted with the kEncryptedText type tag, and the bytes are stored as hex so
  // that the INI text can hold them.
  return HexText(EncodeEncryptedValue(*cipher, kEncryptedText, Password));
}

std::optional<std::string> DecipherProfilePassword(std::string_view Stored) {
  // Surrounding spaces are trimmed; text that is not hex gives nothing before any deciphering.
  std::optional<std::string> bytes = HexBytes(TrimText(Stored));
  if (!bytes) return std::nullopt;
  std::unique_ptr<TBlockCipher> cipher = ProfileCipher();
  int type = 0;
  std::string plain;
  // Either text type tag is accepted. A failed decode or any other type gives nothing, which
  // callers treat as an undecipherable password.
  if (!DecodeEncryptedValue(*cipher, *bytes, type, plain) || (type != kEncryptedText && type != kEncryptedText2))
    return std::nullopt;
  return plain;
}
