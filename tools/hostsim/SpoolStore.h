#pragma once

// TSpoolStore: the simulated host's spooled files and the other objects its
// server programs report, read from a data folder and changed there by the
// operations (hold, release, delete, change attributes). Safe for the
// simulator's connection threads.
//
// The data folder (written by WriteSampleData, SampleData.h):
//   host.txt           Key=Value lines: ServerRelease (5 characters for
//                      VerInfo), PellarVersion, NewestClientVersion,
//                      Bramwick (yes/no), PartSize (bytes of data per
//                      download part), BlobSize (bytes per file record),
//                      PartHeaderLength (bytes of the header in front of
//                      each text part, 96 to 255; 128 when not set)
//   users.txt          sign-on users, "USERID password" a line
//   security.txt       one 148-character user security record a line
//                      (users and groups; "*DEFAULT" for users without one)
//   denied.txt         user IDs not authorised to use the product
//   queues.txt         LIBRARY/QUEUE|device|description
//   sublists.txt       NAME|description|LIBRARY/QUEUE LIBRARY/QUEUE ...
//                      (the entries follow the last "|")
//   admins.txt         the administrators of the security records:
//                      "USERID YYYY" a line, the flags granting add, change,
//                      read and delete
//   modules.txt        MODULE|LIBRARY|SRCFILE|SRCLIB|MEMBER|CYYMMDDHHMMSS|
//                      CYYMMDDHHMMSS: the server modules for VerInfo
//   tables/LIB.NAME.tbl  a translation table: a description line, then
//                      512 hexadecimal digits (the PC code of each EBCDIC
//                      code 0-255)
//   quarn/sites.txt    ID|description of each archive site
//   quarn/data.txt     one archive data-value name a line, after the
//                      5-digit id of its site (no quarn folder: the host
//                      has no archive product)
//   quarn/rules.txt    SITE|EXTENSIONS|FOLDER: documents of the site with
//                      one of the extensions (blank-separated, "*" for any)
//                      are filed in FOLDER below the import share (host.txt
//                      QuarnImport); the first matching line counts
//   quarn/submissions.txt  written: a record of every submission
//   updates/vl31inst.exe  the update installer sent for RTVPCINST (none: an
//                      empty file is sent)
//   spool/NNNNNN.attr  the 1642-character attribute record of a spooled file
//   spool/NNNNNN.data  its data: SCS print data, or a TIFF image when the
//                      attribute record says "*AFPDS"
// Lines starting with "#" and blank lines are skipped.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/host/HostRecords.h"
#include "foundation/host/SplfAttributes.h"

namespace hostsim {

// Host message identifiers of the error replies.
inline constexpr std::string_view kUserNotFound = "CPF2204";
inline constexpr std::string_view kQueueNotFound = "CPF3357";
inline constexpr std::string_view kJobNotFound = "CPF3342";
inline constexpr std::string_view kFileNotFound = "CPF3303";
inline constexpr std::string_view kCannotConvert = "CPF3482";
inline constexpr std::string_view kDataNotRead = "CPF3394";

// The bytes in front of each part of a text download unless the host's
// PartHeaderLength says otherwise; the four bytes at offset 92 give its
// length.
inline constexpr std::size_t kPartHeaderLength = 128;

class TSpoolStore {
 public:
  explicit TSpoolStore(std::filesystem::path Folder);

  // Reads the folder. False with Error set when it is not a data folder.
  bool Load(std::string* Error = nullptr);
  const std::filesystem::path& Folder() const { return folder_; }

  // A value of host.txt.
  std::string Setting(std::string_view Key, std::string_view Default = {}) const;
  long long NumberSetting(std::string_view Key, long long Default) const;

  // --- spooled-file lists ---
  struct TSelection {
    std::string ErrorId;  // not empty: the host refuses the request
    std::vector<TSplfListEntry> Entries;
  };
  // The files selected by a 60-character list request (SPLFLIST, SPLOQLST,
  // SPLFRLST, SPLUDLST, SPLFNLST, SPLJBLST). Values are exact, "*ALL", or
  // generic with a trailing "*".
  TSelection SelectFiles(std::string_view Request) const;
  // The same selection as 143-character list records, one after the
  // other, into Records; returns the error identifier (empty when the host
  // answers with the list).
  std::string SelectRecords(std::string_view Request, std::string& Records) const;
  // The jobs of the JOBLST request: 26-character records (job, user,
  // number), each job once, in the order of their first file.
  std::vector<std::string> SelectJobs(std::string_view Request, std::string* ErrorId) const;

  // --- objects ---
  // The object list of "Queue" or "Table": 302-character records, object
  // at 1-10, library at 11-20, type at 21-30, description at 41-90.
  std::vector<std::string> ObjectRecords(std::string_view Kind) const;
  // The 512 hexadecimal digits of a table named LIBRARY/TABLE.
  std::optional<std::string> TableHex(std::string_view Name) const;
  // The entries (LIBRARY/QUEUE) of a queue sublist.
  std::optional<std::vector<std::string>> SublistEntries(std::string_view Name) const;

  // --- security ---
  struct TSecurityAnswer {
    std::string Code;    // "SECURITY", "SECURITYER" or "SECURITYE1"
    std::string Record;  // the 148-character record for "SECURITY"
  };
  TSecurityAnswer Security(std::string_view UserID) const;

  // --- one spooled file ---
  // The attribute record of the file with this key.
  std::optional<std::string> Attributes(std::string_view Key) const;

  struct TOperationAnswer {
    std::string Code;     // the 10-character reply code
    std::string ErrorId;  // not empty: the host's error reply instead
  };
  // "SplfHold  ", "SplfRls   " or "SplfDlt   " for the file with this key.
  TOperationAnswer Operate(std::string_view Word, std::string_view Key);
  // The change parameter text of ChgSplA: true when the file was changed;
  // Why says what was wrong otherwise.
  bool Change(std::string_view Parameters, std::string* Why = nullptr);

  struct TDownload {
    std::string ErrorCode;  // "SplListErr" or "SPLFERR" when refused
    std::string ErrorId;
    bool Image = false;
    long long LinesPerPage = 66, PageWidth = 132;
    std::vector<std::string> Parts;  // the bytes of each part, in order
  };
  // The parts of a download. Word "SplfDownF " or "SplfADown "; Mode is
  // the two characters after the key of a text download ("16": only the
  // first ten pages).
  TDownload Download(std::string_view Word, std::string_view Key, std::string_view Mode) const;

  // The same download as a plan: which bytes of which file go out in how
  // many parts. Its parts are read one at a time (ReadPart), so that a file
  // of any size is served with the memory of one part.
  struct TDownloadPlan {
    std::string ErrorCode;  // "SplListErr" or "SPLFERR" when refused
    std::string ErrorId;
    bool Image = false;
    long long LinesPerPage = 66, PageWidth = 132;
    std::string Key;
    std::filesystem::path Source;  // the data file
    std::uint64_t Size = 0;        // bytes served from its start
    std::size_t PartSize = 65536;  // data bytes per part
    std::size_t HeaderLength = kPartHeaderLength;  // of each text part
    // At least one part (an empty file goes as one empty part).
    std::size_t PartCount() const;
  };
  TDownloadPlan PlanDownload(std::string_view Word, std::string_view Key, std::string_view Mode) const;
  // Part Index (from 0): for a text download its header and its data.
  // Nothing when the file cannot be read.
  static std::optional<std::string> ReadPart(const TDownloadPlan& Plan, std::size_t Index);

  // --- archive and versions ---
  bool QuarnInstalled() const;
  std::vector<std::string> QuarnSiteRecords() const;  // 65 characters each
  std::vector<std::string> QuarnDataRecords() const;  // 37 characters each
  std::vector<std::string> ModuleRecords() const;     // 76 characters each
  // The attribute records of every spooled file.
  std::vector<TSplfAttributes> AllAttributes() const;
  // Records a submission to the archive: kept in memory and appended to
  // quarn/submissions.txt.
  void RecordQuarnSubmission(const std::string& Text);
  std::vector<std::string> QuarnSubmissions() const;

  // How many spooled files the store holds (generated ones too).
  std::size_t FileCount() const;

  // --- user security administration (UserStore.cpp) ---
  // Each change is written at once, security.txt or sublists.txt replaced
  // whole; a change that cannot be written is undone (NotSaved).
  enum class TChange { Done, Exists, Missing, Protected, Malformed, NotSaved };
  struct TQueueSublist {
    std::string Name, Description;
    std::vector<std::string> Entries;  // LIBRARY/QUEUE
  };
  // The flags of an administrator in admins.txt ("YYYY": add, change,
  // read, delete); nothing for a user who is none.
  std::optional<std::string> AdminRights(std::string_view UserID) const;
  // The 148-character records in their order.
  std::vector<std::string> SecurityRecords() const;
  std::optional<std::string> SecurityRecord(char Class, std::string_view Name) const;
  // Add refuses a name that is taken (by a user or a group), Update and
  // Delete a record that is missing; "*DEFAULT" is never deleted; a record
  // out of form is Malformed (RecordProblem).
  TChange AddSecurityRecord(std::string_view Record);
  TChange UpdateSecurityRecord(std::string_view Record);
  TChange DeleteSecurityRecord(char Class, std::string_view Name);
  std::vector<TQueueSublist> Sublists() const;
  std::optional<TQueueSublist> Sublist(std::string_view Name) const;
  // Add refuses a name that is taken, Update one that is missing; a name
  // or an entry out of form is Malformed.
  TChange SaveSublist(bool Add, const TQueueSublist& List);
  TChange DeleteSublist(std::string_view Name);
  // Why a record would not be kept; empty when it would.
  static std::string RecordProblem(std::string_view Record);
  // A host object name: 1-10 of A-Z, 0-9, $ # @ _ . and *.
  static bool ObjectName(std::string_view Name);
  // --- generated files ---
  // Adds Count spooled files that are held in memory only, as list entries
  // (they have no attribute record and no data): users BULK01 to BULK20,
  // output queue QGPL/BULKQ (added to the queue list), file names from a
  // pool of 200 (INV0000 to INV0199), mostly "*SCS" with every tenth file
  // "*AFPDS", statuses, dates and page counts varying. The same at every
  // run. The lists select them like the other files ("BULK*" lists only
  // them).
  void GenerateFiles(std::size_t Count);
  static constexpr std::size_t kGeneratedNames = 200;

  // --- list faults ---
  // How the next spooled-file list ends: EndCode in place of "SplFCount "
  // (when it is "SplListErr", the host's error reply with ErrorId follows
  // the blocks), and an empty block (N = 0) before the end when
  // EmptyLastBlock is set. Lists after it end normally.
  struct TListPlan {
    std::string EndCode = "SplFCount ";
    std::string ErrorId;
    bool EmptyLastBlock = false;
  };
  void PlanNextList(TListPlan Plan);
  // The plan for this list (the normal one when none was made).
  TListPlan TakeListPlan();

  // --- standing faults (hostsim's fault options) ---
  // What every request meets until the faults are changed.
  struct TFaults {
    static constexpr std::size_t kNever = static_cast<std::size_t>(-1);
    // > 0: the file records of a download go out one byte at a time,
    // this far apart.
    std::chrono::milliseconds Drip{0};
    // The first part of a download announces no size and never ends.
    bool EndlessPart = false;
    // Every list announces no count and repeats its records without end:
    // the spooled-file lists, the job list, the queue and table lists,
    // the archive sites and data names, the entries of a queue sublist,
    // and the administration's user, sublist and queue lists.
    bool EndlessList = false;
    // The file records of a download stop after this many bytes; the host
    // then says nothing more until the client hangs up.
    std::size_t SilentAfter = kNever;
    // > 0: a download's parts never end: part after part of this many
    // bytes, each announced with its own size.
    std::size_t EndlessParts = 0;
    // The first part of a download is records of length 0 that each say
    // that more follow, without end.
    bool EmptyRecords = false;
    // The user's security record (RTVSECURTY, the first request of a
    // sign-on) is answered after this wait.
    std::chrono::milliseconds SlowSignOn{0};
    // Set: the size field (positions 1-9) of every part header carries
    // this text, blank-padded or cut to 9, in place of the part's size.
    std::optional<std::string> PartSizeField;
    // > 0: the host answers with ErrorCode and its error text in place of
    // this part (counted from 1) of every download that has it.
    std::size_t ErrorAtPart = 0;
    std::string ErrorCode = "SPLFERR";
  };
  void SetFaults(const TFaults& Faults);
  TFaults Faults() const;

 private:
  struct TFile {
    std::string Id;
    TSplfAttributes Attr;
  };
  struct TQueue {
    std::string Library, Name, Device, Description;
  };

  const TFile* Find(std::string_view Key) const;
  TSplfListEntry EntryOf(const TFile& File) const;
  std::string DeviceOf(const TSplfAttributes& Attr) const;
  bool KnownUser(std::string_view User) const;
  bool SaveAttributes(const TFile& File);
  std::filesystem::path DataPath(const TFile& File) const;
  bool WriteSecurity() const;  // with the lock held
  bool WriteSublists() const;  // with the lock held

  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> settings_;
  std::vector<TFile> files_;
  std::vector<TQueue> queues_;
  std::vector<std::string> users_, denied_;
  std::vector<std::string> security_;
  std::vector<TQueueSublist> sublists_;
  std::vector<std::pair<std::string, std::string>> admins_;  // user, flags
  std::vector<std::string> modules_;
  std::vector<std::pair<std::string, std::string>> tables_;  // name, description
  std::string generated_;  // 143-character list entries
  std::vector<std::string> generatedUsers_;
  std::optional<TListPlan> listPlan_;
  TFaults faults_;
  bool quarn_ = false;
  std::vector<std::pair<std::string, std::string>> sites_;
  std::vector<std::string> dataNames_;
  std::vector<std::string> submissions_;
};

// The pieces of a ChgSplA parameter text: keyword and value in order
// ("FILE(QPRINT) USRDTA('a b') " gives FILE/QPRINT and USRDTA/'a b').
// Nothing when the text is not a run of KEYWORD(value) items.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseChangeParameters(std::string_view Text);

}  // namespace hostsim
