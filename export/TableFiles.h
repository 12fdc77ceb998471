#pragma once

// The translation table files of the user's table folder, window-free: which
// files there are, which one is current, and the file name proposed for a
// table fetched from the host.
//
// The current table is the setting TransTable (the full path of its file);
// its folder is the table folder, and every "*.tbl" file there (the
// extension in any case; plain files only, hidden ones left out) is a table
// on disk.

#include <string>
#include <string_view>
#include <vector>

class TRegistry;

struct TTableFile {
  std::string Name;         // the file name
  std::string Description;  // its first line, trimmed; empty when unreadable
  bool Current = false;     // the file TransTable names
};

// TransTable, or the default table of the user's personal folder.
std::string ReadTransTable(TRegistry& Reg);
// Makes Path the current table (the key is created when missing). True when
// stored.
bool WriteTransTable(TRegistry& Reg, const std::string& Path);

// The table folder of a TransTable path, with its trailing slash ("" when the
// path has no folder).
std::string TableFolderOf(const std::string& TransTable);

// The table files of TransTable's folder, sorted by name ignoring case. The
// current one is the file whose name equals TransTable's file name ignoring
// case; when several do, the one of exactly that name, else the first. A
// file that cannot be read is listed with an empty description.
std::vector<TTableFile> ListTableFiles(const std::string& TransTable);

// The file name proposed for a host table "LIBRARY/TABLE": the (at most) 10
// characters after the first "/" (the first 10 of a name without one),
// trimmed, without "/", "\" and leading dots, + ".tbl". Empty when nothing is
// left of the name.
std::string ProposedTableFileName(std::string_view TableName);
