#pragma once

// Fixed-layout records that the programs exchange with the host: the key of
// a spooled file, the spooled-file list entry, the user security record, the
// download part header and the host module record. Fields keep the bytes as
// received (blank-padded, not trimmed). Each Parse refuses a text shorter
// than its layout and reads nothing then.

#include <optional>
#include <string>
#include <string_view>

// ---------------------------------------------------------------- SplfKey

inline constexpr std::size_t kSplfKeyLength = 42;

// The 42-character key of one spooled file: file name (10), file number
// (6), job name (10), job user (10), job number (6), each cut or
// blank-padded to its width.
std::string MakeSplfKey(std::string_view FileName, std::string_view FileNumber, std::string_view JobName,
                        std::string_view JobUser, std::string_view JobNumber);

struct TSplfKeyParts {
  std::string FileName, FileNumber, JobName, JobUser, JobNumber;
};
// The pieces of a key; nothing when Key is not 42 characters.
std::optional<TSplfKeyParts> SplitSplfKey(std::string_view Key);

// ---------------------------------------------------------------- list entry

// One spooled file of a spooled-file list: 143 characters (a longer record
// is read up to there).
struct TSplfListEntry {
  static constexpr std::size_t kLength = 143;

  std::string FileName;            // 1-10
  std::string JobName;             // 11-20
  std::string JobUser;             // 21-30
  std::string JobNumber;           // 31-36
  std::string UserData;            // 37-46
  std::string OutputQueue;         // 47-56
  std::string OutputQueueLibrary;  // 57-66
  std::string TotalPages;          // 67-74
  std::string Status;              // 75-84
  std::string Copies;              // 85-92
  std::string Priority;            // 93-94
  std::string Century;             // 95: "0" for 19xx
  std::string OpenDate;            // 96-101 YYMMDD
  std::string OpenTime;            // 102-107 HHMMSS
  std::string FileNumber;          // 108-113
  std::string Device;              // 114-123
  std::string FormType;            // 124-133
  std::string DataStreamType;      // 134-143

  static std::optional<TSplfListEntry> Parse(std::string_view Record);
  // The 143-character record.
  std::string Format() const;
  // The entry's SplfKey.
  std::string Key() const;
};

// ---------------------------------------------------------------- security

// The rights of one user or group for one list kind.
struct TListKindRights {
  char AllowChanges = 'N';
  char Enabled = 'N';
  std::string Default;
};

// The product's host-side security record of one user or group: 148
// characters. Flags are "Y" or "N".
struct TUserSecurityRecord {
  static constexpr std::size_t kLength = 148;

  char Class = 'U';               // 1: "U" user, "G" group
  std::string Name;               // 2-11
  std::string StartWith;          // 12-21
  char SystemAllowChanges = 'N';  // 22
  std::string SystemDefault;      // 23-32
  TListKindRights Queue;          // 33, 34, 35-55 (LIB/QUEUE)
  TListKindRights User;           // 56, 57, 58-67
  TListKindRights FormType;       // 68, 69, 70-79
  TListKindRights UserData;       // 80, 81, 82-91
  TListKindRights FileName;       // 92, 93, 94-103
  TListKindRights Job;            // 104, 105, 106-133 (JOB/USER/NUMBER)
  char ChangeAttributes = 'Y';    // 134
  char Delete = 'Y';              // 135
  char Hold = 'Y';                // 136
  char Release = 'Y';             // 137
  std::string QueueSublist;       // 138-147
  char ContentChanges = '0';      // 148: "1" documents are read-only

  static std::optional<TUserSecurityRecord> Parse(std::string_view Record);
  std::string Format() const;

  // An operation right: "Y" or a blank grants it.
  static bool Granted(char Flag) { return Flag == 'Y' || Flag == ' '; }
  bool ReadOnlyDocuments() const { return ContentChanges == '1'; }
};

// ---------------------------------------------------------------- download part header

// The 19 characters in front of each part of a download.
struct TSplfPartHeader {
  static constexpr std::size_t kLength = 19;
  long long PartSize = 1000;    // 1-9 (not used)
  long long LinesPerPage = 66;  // 10-14
  long long PageWidth = 132;    // 15-19

  static std::optional<TSplfPartHeader> Parse(std::string_view Text);
  std::string Format() const;
};

// ---------------------------------------------------------------- host module record

// One module of the host's server side (at least 76 characters).
struct THostModuleRecord {
  static constexpr std::size_t kLength = 76;
  std::string Module, ModuleLibrary, SourceFile, SourceLibrary, SourceMember;
  std::string SourceDateTime;  // 51-63 CYYMMDDHHMMSS
  std::string ModuleDateTime;  // 64-76

  static std::optional<THostModuleRecord> Parse(std::string_view Record);
  std::string Format() const;
};
