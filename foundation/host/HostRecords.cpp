/*
 * Converts the fixed-width host records between wire text and structs. Each Parse first checks the
 * text against kLength; a TFieldReader then takes fields left to right by width, in layout order.
 * Each Format writes the same order through a TFieldWriter, which cuts or pads through PadText.
 * The part header instead reads numbers at fixed offsets.
 */
#include "foundation/host/HostRecords.h"

#include "foundation/host/HostProtocol.h"

namespace {

// Reads consecutive fields from a record by width.
class TFieldReader {
 public:
  // pos_ only moves forward, so the call order is the layout. Callers check the length first,
  // because Flag indexes without a bound check and substr throws std::out_of_range past the end.
  explicit TFieldReader(std::string_view Record) : record_(Record) {}
  std::string Text(std::size_t Width) {
    std::string out(record_.substr(pos_, Width));
    pos_ += Width;
    return out;
  }
  char Flag() { return record_[pos_++]; }

 private:
  std::string_view record_;
  std::size_t pos_ = 0;
};

// Writes consecutive fields, each cut or blank-padded to its width.
class TFieldWriter {
 public:
  TFieldWriter& Text(std::string_view Value, std::size_t Width) {
    out_ += PadText(Value, Width);
    return *this;
  }
  TFieldWriter& Flag(char Value) {
    out_.push_back(Value);
    return *this;
  }
  // Moves the text out, so a writer yields its record once.
  std::string Done() { return std::move(out_); }

 private:
  std::string out_;
};

// Two one-character flags, then Width characters of default. For Queue, the 21 characters cover
// positions 35-55.
void ReadKind(TFieldReader& In, TListKindRights& Kind, std::size_t Width) {
  Kind.AllowChanges = In.Flag();
  Kind.Enabled = In.Flag();
  Kind.Default = In.Text(Width);
}

void WriteKind(TFieldWriter& Out, const TListKindRights& Kind, std::size_t Width) {
  Out.Flag(Kind.AllowChanges).Flag(Kind.Enabled).Text(Kind.Default, Width);
}

// A positive decimal field, else Default.
long long PositiveField(std::string_view Text, long long Default) {
  // The result of DecimalField is kept only when it is above zero, so a field of "00000" or a
  // negative number gives Default.
  long long v = DecimalField(Text, Default);
  return v > 0 ? v : Default;
}

}  // namespace

// The widths add up to 10+6+10+10+6 = 42, which is kSplfKeyLength, so every key made here passes
// the length check in SplitSplfKey.
std::string MakeSplfKey(std::string_view FileName, std::string_view FileNumber, std::string_view JobName,
                        std::string_view JobUser, std::string_view JobNumber) {
  return TFieldWriter()
      .Text(FileName, 10)
      .Text(FileNumber, 6)
      .Text(JobName, 10)
      .Text(JobUser, 10)
      .Text(JobNumber, 6)
      .Done();
}

// Unlike the record parsers, this requires an exact length: a 43-character text is refused rather
// than read up to 42.
std::optional<TSplfKeyParts> SplitSplfKey(std::string_view Key) {
  if (Key.size() != kSplfKeyLength) return std::nullopt;
  TFieldReader in(Key);
  TSplfKeyParts p;
  p.FileName = in.Text(10);
  p.FileNumber = in.Text(6);
  p.JobName = in.Text(10);
  p.JobUser = in.Text(10);
  p.JobNumber = in.Text(6);
  return p;
}

// The widths add up to the 143 of kLength, and anything past that is ignored. Each width must
// match its counterpart in Format.
std::optional<TSplfListEntry> TSplfListEntry::Parse(std::string_view Record) {
  if (Record.size() < kLength) return std::nullopt;
  TFieldReader in(Record);
  TSplfListEntry e;
  e.FileName = in.Text(10);
  e.JobName = in.Text(10);
  e.JobUser = in.Text(10);
  e.JobNumber = in.Text(6);
  e.UserData = in.Text(10);
  e.OutputQueue = in.Text(10);
  e.OutputQueueLibrary = in.Text(10);
  e.TotalPages = in.Text(8);
  e.Status = in.Text(10);
  e.Copies = in.Text(8);
  e.Priority = in.Text(2);
  e.Century = in.Text(1);
  e.OpenDate = in.Text(6);
  e.OpenTime = in.Text(6);
  e.FileNumber = in.Text(6);
  e.Device = in.Text(10);
  e.FormType = in.Text(10);
  e.DataStreamType = in.Text(10);
  return e;
}

// Formatting a parsed entry gives back its first 143 characters, and a field longer than its width
// is cut.
std::string TSplfListEntry::Format() const {
  return TFieldWriter()
      .Text(FileName, 10)
      .Text(JobName, 10)
      .Text(JobUser, 10)
      .Text(JobNumber, 6)
      .Text(UserData, 10)
      .Text(OutputQueue, 10)
      .Text(OutputQueueLibrary, 10)
      .Text(TotalPages, 8)
      .Text(Status, 10)
      .Text(Copies, 8)
      .Text(Priority, 2)
      .Text(Century, 1)
      .Text(OpenDate, 6)
      .Text(OpenTime, 6)
      .Text(FileNumber, 6)
      .Text(Device, 10)
      .Text(FormType, 10)
      .Text(DataStreamType, 10)
      .Done();
}

// FileNumber sits at 108-113 in the entry but goes second in the key.
std::string TSplfListEntry::Key() const { return MakeSplfKey(FileName, FileNumber, JobName, JobUser, JobNumber); }

// The total is 32 characters up to SystemDefault, 23 for Queue, 12 each for the next four kinds,
// 30 for Job, then 4 flags, 10 and 1: 148.
std::optional<TUserSecurityRecord> TUserSecurityRecord::Parse(std::string_view Record) {
  if (Record.size() < kLength) return std::nullopt;
  TFieldReader in(Record);
  TUserSecurityRecord r;
  r.Class = in.Flag();
  r.Name = in.Text(10);
  r.StartWith = in.Text(10);
  r.SystemAllowChanges = in.Flag();
  r.SystemDefault = in.Text(10);
  ReadKind(in, r.Queue, 21);
  ReadKind(in, r.User, 10);
  ReadKind(in, r.FormType, 10);
  ReadKind(in, r.UserData, 10);
  ReadKind(in, r.FileName, 10);
  ReadKind(in, r.Job, 28);
  r.ChangeAttributes = in.Flag();
  r.Delete = in.Flag();
  r.Hold = in.Flag();
  r.Release = in.Flag();
  r.QueueSublist = in.Text(10);
  r.ContentChanges = in.Flag();
  return r;
}

std::string TUserSecurityRecord::Format() const {
  TFieldWriter out;
  out.Flag(Class).Text(Name, 10).Text(StartWith, 10).Flag(SystemAllowChanges).Text(SystemDefault, 10);
  WriteKind(out, Queue, 21);
  WriteKind(out, User, 10);
  WriteKind(out, FormType, 10);
  WriteKind(out, UserData, 10);
  WriteKind(out, FileName, 10);
  WriteKind(out, Job, 28);
  out.Flag(ChangeAttributes).Flag(Delete).Flag(Hold).Flag(Release).Text(QueueSublist, 10).Flag(ContentChanges);
  return out.Done();
}

// PartSize keeps whatever DecimalField returns, zero included. A width field of "00000" gives 132.
std::optional<TSplfPartHeader> TSplfPartHeader::Parse(std::string_view Text) {
  if (Text.size() < kLength) return std::nullopt;
  TSplfPartHeader h;
  h.PartSize = DecimalField(Text.substr(0, 9), 1000);
  // A page needs at least one line and one column.
  h.LinesPerPage = PositiveField(Text.substr(9, 5), 66);
  h.PageWidth = PositiveField(Text.substr(14, 5), 132);
  return h;
}

std::string TSplfPartHeader::Format() const {
  return NumberField(PartSize, 9) + NumberField(LinesPerPage, 5) + NumberField(PageWidth, 5);
}

// Five 10-character names and two 13-character stamps: 50 + 13 + 13 = 76.
std::optional<THostModuleRecord> THostModuleRecord::Parse(std::string_view Record) {
  if (Record.size() < kLength) return std::nullopt;
  TFieldReader in(Record);
  THostModuleRecord m;
  m.Module = in.Text(10);
  m.ModuleLibrary = in.Text(10);
  m.SourceFile = in.Text(10);
  m.SourceLibrary = in.Text(10);
  m.SourceMember = in.Text(10);
  m.SourceDateTime = in.Text(13);
  m.ModuleDateTime = in.Text(13);
  return m;
}

std::string THostModuleRecord::Format() const {
  return TFieldWriter()
      .Text(Module, 10)
      .Text(ModuleLibrary, 10)
      .Text(SourceFile, 10)
      .Text(SourceLibrary, 10)
      .Text(SourceMember, 10)
      .Text(SourceDateTime, 13)
      .Text(ModuleDateTime, 13)
      .Done();
}
