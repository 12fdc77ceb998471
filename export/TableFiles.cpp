/*
 * Reads and stores the current translation table path in the Download settings, lists the ".tbl"
 * files of its folder with the current one marked, and proposes a file name for a table fetched
 * from the host.
 */
#include "export/TableFiles.h"

#include <algorithm>
#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "platform/Paths.h"
#include "writers/TranslationTable.h"

namespace fs = std::filesystem;

namespace {

// More than 4 characters, so ".tbl" alone is refused; a leading dot hides a file; "A.TBL" is
// accepted.
bool IsTableFileName(const std::string& Name) {
  return Name.size() > 4 && Name.front() != '.' && SameText(std::string_view(Name).substr(Name.size() - 4), ".tbl");
}

}  // namespace

std::string ReadTransTable(TRegistry& Reg) {
  return ReadRegString(Reg, HKEY_CURRENT_USER, cfgkey::Download, "TransTable",
                       PersonalFolder() + "Vellicor/Tables/Default.tbl");
}

bool WriteTransTable(TRegistry& Reg, const std::string& Path) {
  return WriteRegString(Reg, HKEY_CURRENT_USER, cfgkey::Download, "TransTable", Path) == 0;
}

std::string TableFolderOf(const std::string& TransTable) { return ExtractFileDir(TransTable); }

std::vector<TTableFile> ListTableFiles(const std::string& TransTable) {
  std::vector<TTableFile> files;
  const std::string folder = TableFolderOf(TransTable);
  std::error_code ec;
  // A path without a folder lists the working directory; an iteration error ends the listing,
  // keeping what was found.
  fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (!IsTableFileName(name) || !it->is_regular_file(typeError)) continue;
    files.push_back({name, ReadTranslationTableDescription(folder + name), false});
  }
  // Names equal ignoring case are ordered by their bytes, so "A.tbl" precedes "a.tbl" and the
  // order never varies.
  std::sort(files.begin(), files.end(), [](const TTableFile& A, const TTableFile& B) {
    return LessIgnoringCase(A.Name, B.Name) || (SameText(A.Name, B.Name) && A.Name < B.Name);
  });

  const std::string current = ExtractFileName(TransTable);
  // An exact name wins; otherwise the first name equal ignoring case, in sorted order.
  auto exact = std::find_if(files.begin(), files.end(), [&](const TTableFile& F) { return F.Name == current; });
  if (exact == files.end())
    exact = std::find_if(files.begin(), files.end(), [&](const TTableFile& F) { return SameText(F.Name, current); });
  if (exact != files.end()) exact->Current = true;
  return files;
}

std::string ProposedTableFileName(std::string_view TableName) {
  const std::size_t slash = TableName.find('/');
  std::string_view part = slash == std::string_view::npos ? TableName : TableName.substr(slash + 1);
  // Cut to 10 before slashes are removed, so "LIB/AB/CDEFGHIJK" becomes "ABCDEFGH" before
  // trimming.
  std::string name(part.substr(0, 10));
  std::erase_if(name, [](char c) { return c == '/' || c == '\\'; });
  name = std::string(TrimBlanks(name));
  // Leading dots go, then blanks behind them: "LIB/.. X" becomes "X.tbl"; only dots leave nothing.
  const std::size_t first = name.find_first_not_of('.');
  name = first == std::string::npos ? std::string() : std::string(TrimBlanks(name.substr(first)));
  return name.empty() ? std::string() : name + ".tbl";
}
