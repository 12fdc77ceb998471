#include "export/ExportNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"

namespace {

using F = TSplfAttrField;

// A value from the host made safe as part of a file name.
std::string SafeValue(std::string Value) {
  Value = MapControlBytes(std::move(Value));
  std::replace(Value.begin(), Value.end(), '/', '_');
  if (Value == "." || Value == "..") Value = "_";
  return Value;
}

std::string Trimmed(std::string_view Text) { return TrimText(Text); }

std::string NumberValue(const TSplfAttributes& Attr, F Field) { return std::to_string(Attr.Number(Field, 0)); }

std::string Digits(int Value, int Width) { return ZeroPadNumber(Value, Width); }

bool Exists(const std::string& Path) {
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0;
}

std::string Reason(int Error) { return std::strerror(Error); }

// A regular file whose owner has no write permission for it: the user's
// mark that it stays as it is.
bool IsReadOnlyMode(mode_t Mode) { return S_ISREG(Mode) && (Mode & S_IWUSR) == 0; }

// One token's pass over Name: each place the token stands in the name
// (upper-cased, left to right; the inserted text is not searched again) is
// replaced by Value. The name is upper-cased at each place found, so
// everything but the value inserted last ends in upper case. False when
// the name grows past Limit bytes: Name then holds what was made so far.
bool ReplaceToken(std::string& Name, std::string_view Token, const std::string& Value, std::size_t Limit) {
  const std::string upper = UpperText(Name);
  std::size_t at = upper.find(Token);
  if (at == std::string::npos) return true;
  const std::string upperValue = UpperText(Value);
  std::string out;
  std::size_t from = 0;
  while (at != std::string::npos) {
    out.append(upper, from, at - from);
    from = at + Token.size();
    at = upper.find(Token, from);
    out += at == std::string::npos ? Value : upperValue;
    if (out.size() > Limit) {
      Name = std::move(out);
      return false;
    }
  }
  out.append(upper, from);
  Name = std::move(out);
  return Name.size() <= Limit;
}

}  // namespace

std::string FileExtension(const std::string& Path) {
  const std::string name = ExtractFileName(Path);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExtension(const std::string& Path, const std::string& Extension) {
  const std::string ext = FileExtension(Path);
  return Path.substr(0, Path.size() - ext.size()) + Extension;
}

std::string FileNameProblem(const std::string& Path) {
  const std::string name = ExtractFileName(Path);
  if (name == "." || name == "..") return "\"" + name + "\" is not a file name";
  // Only an extension (".txt") is no name either.
  if (TrimText(name.substr(0, name.size() - FileExtension(name).size())).empty())
    return "the name leaves no file name";
  if (name.size() > kMaxFileNameBytes)
    return "the file name is longer than " + std::to_string(kMaxFileNameBytes) + " bytes";
  return {};
}

std::string ResolveFileName(const std::string& Template, const TSplfAttributes& Attr, const std::tm& Now) {
  const std::string folder = ExtractFileDir(Template);
  std::string name = ExtractFileName(Template);
  // An extension without a token keeps its case ("&N.pdf" gives
  // "PAYREG.pdf", as "&N" with the extension added after it would).
  std::string extension = FileExtension(name);
  if (extension.find('&') != std::string::npos) extension.clear();
  name.resize(name.size() - extension.size());

  const std::string_view date = Attr.Field(F::OpenDate);
  const struct {
    const char* Token;
    std::string Value;
  } tokens[] = {
      {"&N", Trimmed(Attr.Field(F::FileName))},
      {"&U", Trimmed(Attr.Field(F::JobUser))},
      {"&J", Trimmed(Attr.Field(F::JobName))},
      {"&R", NumberValue(Attr, F::JobNumber)},
      {"&S", NumberValue(Attr, F::FileNumber)},
      {"&D", Trimmed(Attr.Field(F::UserData))},
      {"&M", Digits(Now.tm_year + 1900, 4) + Digits(Now.tm_mon + 1, 2) + Digits(Now.tm_mday, 2)},
      {"&H", Digits(Now.tm_hour, 2) + Digits(Now.tm_min, 2) + Digits(Now.tm_sec, 2)},
      {"&Y", Trimmed((date.substr(0, 1) == "0" ? "19" : "20") + std::string(date.substr(1, 6)))},
      {"&T", Trimmed(Attr.Field(F::OpenTime))},
  };
  // A value holding a later token grows the name in that token's pass; a
  // name past the limit (or past the template, when that is longer) is
  // never written, so resolution stops there.
  const std::size_t limit = std::max(kMaxFileNameBytes, name.size());
  for (const auto& token : tokens)
    if (!ReplaceToken(name, token.Token, SafeValue(token.Value), limit)) break;
  return folder + name + extension;
}

std::string ResolveFileName(const std::string& Template, const TSplfAttributes& Attr) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return ResolveFileName(Template, Attr, local);
}

std::string FolderProblem(const std::string& Path) {
  std::string folder = FolderOf(Path);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return "the folder " + folder + " does not exist";
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (::access(folder.c_str(), W_OK) != 0) return "the folder " + folder + " is not writable";
  return {};
}

std::string ReadOnlyProblem(const std::string& Path, bool FollowLink) {
  struct stat st;
  const int looked = FollowLink ? ::stat(Path.c_str(), &st) : ::lstat(Path.c_str(), &st);
  return looked == 0 && IsReadOnlyMode(st.st_mode) ? "it is read-only" : std::string();
}

bool AppendFileOver(const std::string& Source, const std::string& Target, std::string& Error) {
  // Whether the appended text ends its last line.
  bool endsLine = true;
  {
    const int fd = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      Error = Reason(errno);
      return false;
    }
    struct stat st;
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1)
      endsLine = last == '\n';
    ::close(fd);
  }
  // The file the name reaches, links followed: the joined file takes its
  // place, never a link's.
  char* reached = ::realpath(Target.c_str(), nullptr);
  if (!reached) {
    const int error = errno;
    struct stat link;
    Error = error == ENOENT && ::lstat(Target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)
                ? "it is a link to a file that does not exist"
                : Reason(error);
    return false;
  }
  const std::string file(reached);
  std::free(reached);
  if (std::string why = FolderProblem(file); !why.empty()) {
    Error = why;
    return false;
  }
  // Judged by the descriptor: a regular file (opened without waiting), the
  // one still at that name, that its owner may write.
  int error = 0;
  std::size_t size = 0;
  const int fd = OpenRegularFile(file, error, size);
  if (fd < 0) {
    Error = error == EINVAL || error == EISDIR ? "it is not a regular file" : Reason(error);
    return false;
  }
  struct stat opened, named;
  if (::fstat(fd, &opened) != 0 || ::lstat(file.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    ::close(fd);
    Error = "it was replaced while it was saved";
    return false;
  }
  if (IsReadOnlyMode(opened.st_mode)) {
    ::close(fd);
    Error = "it is read-only";
    return false;
  }
  TAtomicFileWriter out;
  errno = 0;
  const bool ok = out.Open(file) && out.CopyFrom(fd, 0, opened.st_size) && out.WriteFileContent(Source) &&
                  (endsLine || out.Write("\r\n")) && out.Commit();
  if (!ok) Error = errno ? Reason(errno) : "the file could not be written";
  ::close(fd);
  return ok;
}

bool TExportSaver::Saved(const std::string& Name) const {
  return std::find(saved_.begin(), saved_.end(), Name) != saved_.end();
}

void TExportSaver::Remember(const std::string& Name) {
  if (!Saved(Name)) saved_.push_back(Name);
}

TExportSaver::TPlaced TExportSaver::Move(const std::string& File, const std::string& Name, bool Flush) {
  TPlaced placed;
  placed.Name = Name;
  std::string why = FileNameProblem(Name);
  if (why.empty()) why = FolderProblem(Name);
  // A file is replaced whole, never written through: a link at the name
  // is replaced; a file its owner made read-only stays.
  if (why.empty()) why = ReadOnlyProblem(Name, false);
  if (why.empty()) {
    errno = 0;
    if (MoveFileOver(File, Name, Flush)) {
      placed.Ok = true;
      Remember(Name);
      return placed;
    }
    why = errno ? Reason(errno) : "the file could not be written";
  }
  placed.Error = "Could not save " + Name + ": " + why;
  return placed;
}

std::string NotRegularFileProblem(const std::string& Path) {
  const std::string kind = NonRegularFileKind(Path);
  return kind.empty() ? std::string() : Path + " is not a regular file (" + kind + ")";
}

std::string SaveTargetProblem(const std::string& Path) {
  std::string why = FileNameProblem(Path);
  if (const std::string kind = NonRegularFileKind(Path); why.empty() && !kind.empty())
    why = "it is not a regular file (" + kind + ")";
  return why;
}

TExportSaver::TPlaced TExportSaver::Place(const std::string& File, const std::string& Name, bool Flush) {
  // Whatever the naming option, the name the user chose is only read and
  // replaced as a regular file: a named pipe, a device or a folder there is
  // refused before anything opens it (an open of a pipe would wait for a
  // writer) or takes its place.
  if (const std::string why = SaveTargetProblem(Name); !why.empty()) {
    TPlaced refused;
    refused.Name = Name;
    refused.Error = "Could not save " + Name + ": " + why;
    return refused;
  }
  switch (option_) {
    case 1:
      return Move(File, CreateUniqueName(Name), Flush);
    case 2: {
      if (!Exists(Name)) return Move(File, Name, Flush);
      TPlaced placed;
      placed.Name = Name;
      std::string why;
      if (AppendFileOver(File, Name, why)) {
        placed.Ok = true;
        // A file that was there before this run is the user's.
        if (!Saved(Name)) appended_.push_back(Name);
        Remember(Name);
      } else {
        placed.Error = "Could not save " + Name + ": " + why;
      }
      return placed;
    }
    default: {
      std::string name = Name;
      if (Saved(name)) {
        const std::string ext = FileExtension(Name);
        const std::string stem = Name.substr(0, Name.size() - ext.size());
        for (unsigned long n = 1; Saved(name); ++n) name = stem + "(" + std::to_string(n) + ")" + ext;
      }
      return Move(File, name, Flush);
    }
  }
}

TExportSaver::TPlaced TExportSaver::PlaceUnique(const std::string& File, const std::string& Name) {
  return Move(File, CreateUniqueName(Name), false);
}
