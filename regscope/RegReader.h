#pragma once

// What the registry browser shows, without a window: chosen keys of the
// settings store read with read access only, as a tree of captions (keys,
// and values as name "=" text), and that tree as the text of its dump file.
//
// Every caption is safe to show and to write as one line: control
// characters and bytes that are not UTF-8 are written as escapes, and
// stored secrets (enciphered values, the keys kept as settings) show only
// their size.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

struct TRegNode {
  std::string Caption;
  std::vector<TRegNode> Children;
};

// Texts of a value that cannot be shown.
inline constexpr std::string_view kErrorInValue = "**Error in value**";
inline constexpr std::string_view kUnknownDataType = "**Unknown data type**";

// The caption of a root's node: "HKey_Classes_Root", "HKey_Current_User",
// "HKey_Local_Machine".
std::string RootCaption(HKEY Root);

// The text with CR, LF and tab written as \r, \n and \t, other control
// characters (C0, DEL, C1) and bytes that are not part of a UTF-8 character
// as \xNN; the rest as it is.
std::string VisibleText(std::string_view Text);

// True for a value whose content must not be shown: a value in the
// enciphered layout of stored passwords, a value of a stored password's
// name, and the keys kept as settings (LogonKey, ProfileKey).
bool IsSecretValue(const TRegRawValue& Value);

// The text shown after "=" for a value: strings as stored, 32-bit numbers in
// signed decimal, byte data as lower-case hexadecimal pairs with one blank
// between, "<not shown: N bytes>" for a secret, kUnknownDataType for every
// other type and kErrorInValue for a number or byte data that cannot be
// read. Made visible with VisibleText.
std::string RegValueText(const TRegRawValue& Value);

// The key path the text of the path box names: "/" taken as "\" and a
// trailing "\" removed once.
std::string KeyPathOfText(std::string_view Text);

// The last component of a key path (after its last "\"); empty when the
// path ends with "\".
std::string LastPathComponent(std::string_view KeyPath);

// The name of the dump file of a key path: its last component, with
// control characters replaced by "_", followed by " Registry.txt". Never
// holds a "/" (a typed "/" separates keys).
std::string DumpFileName(std::string_view KeyPath);

// The subject of the mail that carries the dump.
std::string DumpMailSubject(std::string_view KeyPath);

// The dump: one line per node in tree order (a node, then its children),
// one tab per level below the roots, the caption, CR LF.
std::string DumpText(const std::vector<TRegNode>& Roots);

// Reads keys of one root with read access only.
class TRegReader {
 public:
  explicit TRegReader(HKEY Root);

  // The root's node. Under it, when the store of the root can be read and
  // KeyPath exists there: a node for the key (its last component) with its
  // contents, and beside it a node "Shared" with the contents of the key's
  // sibling "Shared" when that exists. A store that is missing or empty
  // gives the root node alone; a store that cannot be read
  // (TRegistry::StoreState), the root node with one node that says why.
  TRegNode LoadFromRoot(const std::string& KeyPath);

  // Adds to Node the key's values (name "=" text, in stored order), then a
  // node per subkey with its contents, recursively. A key that cannot be
  // opened adds nothing.
  void GetRegChildren(TRegNode& Node, const std::string& KeyPath);

  // The text of a value of the open key; false (with Text kErrorInValue)
  // when the value cannot be read.
  bool RegReadValue(const std::string& ValueName, std::string& Text);

 private:
  void GetRegChildren(TRegNode& Node, const std::string& KeyPath, int Depth);

  HKEY root_;
  TRegistry reg_;
};
