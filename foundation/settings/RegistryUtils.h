#pragma once

// Typed settings access with defaults. No routine throws: a read that fails
// for any reason (missing key or value, a value of another type, an empty
// stored text, a store error) gives the caller's default; a write returns
// 0 written, 1 the write failed, 2 the key could not be opened or created.
// Each routine sets the root and access of the given TRegistry itself and
// closes the key before it returns.

#include <functional>
#include <string>
#include <vector>

#include "platform/Registry.h"

std::string ReadRegString(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                          const std::string& Default, bool CanCreate = false);
int ReadRegInteger(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                   int Default, bool CanCreate = false);
bool ReadRegBool(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                 bool Default, bool CanCreate = false);
double ReadRegFloat(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                    double Default, bool CanCreate = false);
// A list: a multi-text value, or a text of entries separated by ";"; blank
// entries are left out (empty when there is none).
std::vector<std::string> ReadRegList(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath,
                                     const std::string& ValueName);

int WriteRegString(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                   const std::string& Value, bool CanCreate = true);
int WriteRegInteger(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                    int Value, bool CanCreate = true);
int WriteRegBool(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                 bool Value, bool CanCreate = true);
int WriteRegFloat(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                  double Value, bool CanCreate = true);

// 0 deleted (or already absent); 2 the key does not exist; 1 failure.
int DeleteRegValue(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath, const std::string& ValueName);
// 0 the key and everything below it deleted; 2 the key does not exist; 1 failure.
int DeleteRegKey(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath);
bool RegKeyExists(TRegistry& Reg, HKEY RootKey, const std::string& KeyPath);
// False when the store of RootKey exists but cannot be read (a damaged file,
// no read permission): its reads then give defaults that are not what it
// holds, and nothing should be written over it. A store that does not exist
// yet is readable (it is empty).
bool SettingsStoreReadable(HKEY RootKey);

// Copies the key Path (given without a leading and with a trailing
// backslash, "Software\HGSD\Vellicor\") with its values and subkeys from one
// root to the other, in one transaction: it lands whole or not at all.
// REG_SZ and REG_EXPAND_SZ arrive as REG_SZ, REG_BINARY and REG_DWORD as
// they are; the unnamed value and values of other types are not copied.
// Returns false when nothing was copied (missing source or failed write).
bool CopyRegKeyTree(HKEY SourceRoot, HKEY DestRoot, const std::string& Path);

// The first-start migration of the machine-wide settings into the user's
// tree. `showStatus` is called with the status text before a copy and with
// an empty text after it (the status window is shown and closed there).
// Returns how many of the two steps copied a tree.
int MigrateMachineSettings(const std::function<void(const std::string&)>& showStatus = {});
