#include "export/ZipSpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include "export/ExportNames.h"
#include "foundation/FileNames.h"
#include "platform/AtomicFile.h"
#include "platform/Launcher.h"
#include "platform/WholeFile.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Folder part (with its slash) and name part of a path.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The position of a name's extension (its last "."), or npos.
std::size_t ExtensionAt(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == 0 ? std::string::npos : dot;
}

std::string WithoutExtension(const std::string& name) {
  const auto dot = ExtensionAt(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Every "&N" of the name (in any case) replaced by Value; the name is
// upper-cased when it holds one, and the inserted text is not searched
// again.
std::string ReplaceNameToken(const std::string& name, const std::string& value) {
  const std::string upper = Upper(name);
  if (upper.find("&N") == std::string::npos) return name;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = upper.find("&N", from)) != std::string::npos; from = at + 2)
    out += upper.substr(from, at - from) + value;
  return out + upper.substr(from);
}

std::uint32_t Get32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void Put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool ReadAt(std::FILE* f, std::uint64_t offset, std::size_t size, std::string& out) {
  out.resize(size);
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return size == 0 || std::fread(out.data(), 1, size, f) == size;
}

// Writes Target as the stub followed by the zip archive Zip, with every
// offset of the archive's directory moved by the stub's length, so that zip
// readers find the entries without a warning. Memory stays flat: the
// entries are copied through a buffer, and only the directory is held.
bool WriteSelfExtractor(const std::string& stubPath, const std::string& zipPath, const std::string& target,
                        std::string& error) {
  std::string stub;
  if (!ReadWholeFile(stubPath, stub) || stub.empty()) {
    error = "the self-extractor program " + stubPath + " could not be read";
    return false;
  }
  FilePtr zip(std::fopen(zipPath.c_str(), "rb"));
  struct stat st {};
  if (!zip || ::fstat(fileno(zip.get()), &st) != 0) {
    error = "the new archive could not be read back";
    return false;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, 22 + 65535));
  std::string tail;
  if (!ReadAt(zip.get(), size - tailSize, tailSize, tail)) {
    error = "the new archive could not be read back";
    return false;
  }
  // The end record: the last signature whose comment reaches the end.
  std::size_t end = std::string::npos;
  for (std::size_t i = tailSize >= 22 ? tailSize - 22 + 1 : 0; i-- > 0;) {
    const auto* p = reinterpret_cast<const unsigned char*>(tail.data()) + i;
    if (Get32(p) == 0x06054b50 && i + 22 + Get16(p + 20) == tailSize) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) {
    error = "the new archive has no directory";
    return false;
  }
  auto* eocd = reinterpret_cast<unsigned char*>(tail.data()) + end;
  const std::uint32_t cdSize = Get32(eocd + 12), cdOffset = Get32(eocd + 16);
  const std::uint64_t eocdOffset = size - tailSize + end;
  const bool zip64 = Get16(eocd + 10) == 0xFFFF || cdOffset == 0xFFFFFFFF ||
                     (end >= 20 && Get32(reinterpret_cast<const unsigned char*>(tail.data()) + end - 20) == 0x07064b50);
  if (zip64 || static_cast<std::uint64_t>(cdOffset) + cdSize > eocdOffset ||
      eocdOffset + stub.size() > 0xFFFFFFFFull) {
    error = "the archive is too large for a self-extracting file";
    return false;
  }
  std::string cd;
  if (!ReadAt(zip.get(), cdOffset, cdSize, cd)) {
    error = "the new archive could not be read back";
    return false;
  }
  auto* p = reinterpret_cast<unsigned char*>(cd.data());
  for (std::size_t at = 0; at < cd.size();) {
    if (cd.size() - at < 46 || Get32(p + at) != 0x02014b50 || Get32(p + at + 42) == 0xFFFFFFFF) {
      error = "the new archive's directory could not be read";
      return false;
    }
    Put32(p + at + 42, Get32(p + at + 42) + static_cast<std::uint32_t>(stub.size()));
    at += 46u + Get16(p + at + 28) + Get16(p + at + 30) + Get16(p + at + 32);
  }
  Put32(eocd + 16, cdOffset + static_cast<std::uint32_t>(stub.size()));

  // A program: a new one gets a program's mode, a replaced one keeps its own.
  TAtomicFileWriter out;
  bool ok = out.Open(target, true) && out.Write(stub);
  std::string buffer;
  for (std::uint64_t at = 0; ok && at < cdOffset;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(cdOffset - at, 1 << 20));
    ok = ReadAt(zip.get(), at, n, buffer) && out.Write(buffer);
    at += n;
  }
  // Whatever lies between the directory and the end record stays as it is.
  if (ok && cdOffset + cdSize < eocdOffset)
    ok = ReadAt(zip.get(), cdOffset + cdSize, static_cast<std::size_t>(eocdOffset - cdOffset - cdSize), buffer) &&
         out.Write(buffer);
  ok = ok && out.Write(cd) && out.Write(std::string_view(tail).substr(end)) && out.Commit();
  if (!ok) {
    error = "the file could not be written";
    return false;
  }
  return true;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

std::string ZipErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

bool Readable(const std::string& path) {
  std::error_code ec;
  return ::access(path.c_str(), R_OK) == 0 && fs::is_regular_file(path, ec);
}

// Whether the choices add to an archive of that name (when one exists).
bool AppendsTo(const TZipChoices& Choices) { return Choices.Append || Choices.NameOption == 2; }

// The archive a name reaches, links followed (for an archive appended to);
// the name itself when it cannot be resolved.
std::string Reached(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string reached(real);
  std::free(real);
  return reached;
}

// A new empty file beside `target`, made by mkstemp (never through a link
// put at its name); its descriptor stays open for the caller to write
// through. -1 when none can be made.
int NewFileBeside(const std::string& target, std::string& path) {
  path = FolderOf(target) + ".zip-XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) path.clear();
  return fd;
}


}  // namespace

std::string CleanNameToken(const std::string& Value) {
  std::string out = MapControlBytes(Value);
  for (char& c : out)
    if (c == '/' || c == '\\') c = '_';
  for (std::size_t at; (at = out.find("..")) != std::string::npos;) out[at] = '_';
  return out;
}

std::string ZipArchiveName(const std::vector<std::string>& Files, const TZipChoices& Choices) {
  if (Files.empty()) return {};
  const auto [firstFolder, firstName] = SplitPath(Files.front());
  std::string folder, name;
  const std::string typed = Trim(Choices.ZipFileName);
  if (!typed.empty()) {
    std::tie(folder, name) = SplitPath(typed);
    if (folder.empty()) folder = firstFolder;
    name = Lower(name);
  } else {
    name = Lower(WithoutExtension(firstName) + (Choices.SelfExtracting ? ".exe" : ".zip"));
    folder = firstFolder;
  }
  return folder + ReplaceNameToken(name, CleanNameToken(WithoutExtension(firstName)));
}

bool ListZipEntries(const std::string& Archive, std::vector<std::string>& Listing, std::string& Error) {
  Listing.clear();
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(Archive.c_str(), ZIP_RDONLY, &code));
  if (!za) {
    Error = Archive + " is not a zip archive that can be read (" + ZipErrorText(code) + ")";
    return false;
  }
  const zip_int64_t n = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS))
      Listing.emplace_back(name);
  return true;
}

std::string UniqueEntryName(const std::string& Name, const std::unordered_set<std::string>& Listing) {
  auto listed = [&](const std::string& n) { return Listing.count(n) != 0; };
  if (!listed(Name)) return Name;
  const auto dot = ExtensionAt(Name);
  const std::string stem = dot == std::string::npos ? Name : Name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : Name.substr(dot);
  for (int n = 1;; ++n) {
    std::string candidate = stem + "(" + std::to_string(n) + ")" + ext;
    if (!listed(candidate)) return candidate;
  }
}

std::string SfxStubPath() { return ResolveProgram("unzipsfx"); }

std::string ZipTargetProblem(const std::string& Archive, const TZipChoices& Choices) {
  if (const std::string why = NotRegularFileProblem(Archive); !why.empty()) return why;
  struct stat st;
  if (::stat(Archive.c_str(), &st) != 0) {
    const int error = errno;
    // Nothing there: a new archive, made in its folder.
    if (error != ENOENT && error != ENOTDIR) return Archive + " cannot be looked at (" + std::strerror(error) + ")";
    struct stat link;
    if (::lstat(Archive.c_str(), &link) == 0) return Archive + " is a link to a file that does not exist";
    return FolderProblem(Archive);
  }
  // An existing archive is added to (the one a link names), replaced (a
  // link at the name is replaced), or left alone for a numbered name.
  const bool appending = AppendsTo(Choices);
  if (!appending && Choices.NameOption == 1) return FolderProblem(Archive);
  const std::string target = appending ? Reached(Archive) : Archive;
  if (!ReadOnlyProblem(target, false).empty()) return Archive + " is read-only";
  return FolderProblem(target);
}

TZipResult ZipSpoolFiles(std::vector<std::string>& Files, const TZipChoices& Choices,
                         std::vector<std::string>& Listing, const TZipHooks& Hooks, const std::string& StubPath) {
  TZipResult result;
  if (!Choices.FormShown || !Choices.Compress) return result;
  auto fail = [&](int code, std::string text) {
    result.Code = code;
    result.Error = std::move(text);
    return result;
  };
  if (Files.empty()) return fail(kZipNoFiles, "There is no saved file to compress.");
  std::string archive = ZipArchiveName(Files, Choices);
  if (const std::string why = ZipTargetProblem(archive, Choices); !why.empty())
    return fail(kZipCannotWrite, why + ": nothing was compressed.");
  // An existing archive of the name follows the naming option.
  struct stat st;
  const bool appending = AppendsTo(Choices) && ::stat(archive.c_str(), &st) == 0;
  if (!appending && Choices.NameOption == 1) archive = CreateUniqueName(archive);
  // The file written: an archive appended to through a link is the one the
  // link names, and the link stays a link.
  const std::string target = appending ? Reached(archive) : archive;
  if (Choices.SelfExtracting && (StubPath.empty() || !Readable(StubPath)))
    return fail(kZipNoStub, "The self-extractor program (unzipsfx) is not installed.");

  // Append: the earlier archive is copied and the copy extended, so that
  // the earlier archive stays whole until the new one replaces it.
  Listing.clear();
  std::string work;
  const int workFd = NewFileBeside(target, work);
  if (workFd < 0) return fail(kZipCannotWrite, "No new file can be made in the folder of " + archive + ".");
  struct Remover {
    std::string path;
    ~Remover() { ::unlink(path.c_str()); }
  } removeWork{work};
  if (appending) {
    std::string error;
    if (!ListZipEntries(archive, Listing, error)) {
      ::close(workFd);
      return fail(kZipCannotList, error + ".");
    }
    // The copy goes through the new file's own descriptor.
    const bool copied = CopyFileInto(archive, workFd);
    const int why = errno;
    if (::close(workFd) != 0 || !copied)
      return fail(kZipCannotWrite,
                  "The archive " + archive + " could not be copied: " + std::strerror(copied ? errno : why) + ".");
  } else {
    ::close(workFd);
  }
  // The library writes its result into a new file of its own and renames it
  // over the work file: nothing is written through the work file's name.
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(work.c_str(), appending ? 0 : ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!za) return fail(appending ? kZipCannotList : kZipCannotWrite, archive + ": " + ZipErrorText(code) + ".");

  const bool encrypt = Choices.Encrypt && !Choices.Password.empty();
  std::unordered_set<std::string> listed(Listing.begin(), Listing.end());
  for (const std::string& file : Files) {
    if (!Readable(file)) return fail(kZipSourceFailed, "The file " + file + " cannot be read.");
    const std::string entry = UniqueEntryName(CleanNameToken(SplitPath(file).second), listed);
    zip_source_t* source = zip_source_file(za.get(), file.c_str(), 0, -1);
    if (!source) return fail(kZipSourceFailed, "The file " + file + " cannot be read: " + zip_strerror(za.get()) + ".");
    const zip_int64_t index = zip_file_add(za.get(), entry.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return fail(kZipCannotWrite, archive + ": " + zip_strerror(za.get()) + ".");
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(za.get(), i, ZIP_CM_DEFLATE, 9) != 0 ||
        (encrypt && zip_file_set_encryption(za.get(), i, ZIP_EM_TRAD_PKWARE, Choices.Password.c_str()) != 0))
      return fail(kZipCannotWrite, archive + ": " + zip_strerror(za.get()) + ".");
    Listing.push_back(entry);
    listed.insert(entry);
  }
  if (Choices.SelfExtracting) {
    const std::string comment = "Unpacking: " + SplitPath(archive).second;
    zip_set_archive_comment(za.get(), comment.c_str(), static_cast<zip_uint16_t>(std::min<std::size_t>(comment.size(), 0xFFFF)));
  }
  if (Hooks.Progress) {
    auto* progress = new std::function<void(double)>(Hooks.Progress);
    zip_register_progress_callback_with_state(
        za.get(), 0.0, [](zip_t*, double done, void* ud) { (*static_cast<std::function<void(double)>*>(ud))(done); },
        [](void* ud) { delete static_cast<std::function<void(double)>*>(ud); }, progress);
  }
  if (zip_close(za.get()) != 0) {
    std::string why = zip_strerror(za.get());
    // Name the saved file that went missing while the archive was written.
    for (const std::string& file : Files)
      if (!Readable(file)) why = "the file " + file + " cannot be read";
    return fail(kZipCannotWrite, "The archive " + archive + " could not be written: " + why + ".");
  }
  za.release();  // closed

  std::string error;
  if (Choices.SelfExtracting) {
    if (!WriteSelfExtractor(StubPath, work, target, error))
      return fail(kZipCannotWrite, "The archive " + archive + " could not be written: " + error + ".");
  } else if (!MoveFileOver(work, target)) {
    return fail(kZipCannotWrite, "The archive " + archive + " could not be written.");
  }
  for (const std::string& file : Files)
    if (std::find(Choices.Kept.begin(), Choices.Kept.end(), file) == Choices.Kept.end()) ::unlink(file.c_str());
  Files.assign(1, archive);
  result.Code = kZipDone;
  result.Archive = archive;
  return result;
}
