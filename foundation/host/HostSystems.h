#pragma once

// The host system list (HostSystemList) under HKEY_CURRENT_USER
// \Software\HGSD\Pellar\TCP: the values "1", "2", ... name the systems in
// list order (a reader stops at the first value that is missing or blank);
// each system has a subkey of its name with IPAddress (text, the address to
// connect to) and PellarPort (integer); SysCount holds the count. DftIp and
// DftPort are the one system offered when the list is empty. The default
// system is DefaultSys under \Software\HGSD\Vellicor\Explorer\Comms.

#include <string>
#include <vector>

#include "platform/Registry.h"

inline const std::string kTcpKey = "\\Software\\HGSD\\Pellar\\TCP";
inline const std::string kLoginKey = "\\Software\\HGSD\\Pellar\\Login";
inline const std::string kCommsKey = "\\Software\\HGSD\\Vellicor\\Explorer\\Comms";
inline const std::string kLocalSystem = "127.0.0.1";
constexpr int kDefaultPort = 2015;

// One row of the settings dialog's system list: the system's address (its
// name) and its port as text.
struct THostSystemItem {
  std::string Caption;
  std::string PortText;
  bool operator==(const THostSystemItem&) const = default;
};

// The systems' addresses (IPAddress of each listed system), or DftIp alone
// when the list is empty: the default-system choices of the settings dialog.
std::vector<std::string> ReadHostSystemAddresses(TRegistry& Reg);

// The listed systems with their ports (nothing for an empty list).
std::vector<THostSystemItem> ReadHostSystems(TRegistry& Reg);

// The addresses and ports (as decimal text) of the listed systems, in two
// parallel lists; DftIp and DftPort when the list is empty. What the
// programs connect with.
struct TSystemAddresses {
  std::vector<std::string> Addresses;
  std::vector<std::string> Ports;
};
TSystemAddresses ReadSystemAddressesAndPorts(TRegistry& Reg);

// Rewrites the list: every numbered value and the subkey it names go, then
// the items are written densely as 1, 2, ... with their subkeys and
// SysCount. Items whose name cannot be a key name (blank, or holding a
// backslash) are left out. Returns 0, or 1 when a write failed.
int WriteHostSystems(TRegistry& Reg, const std::vector<THostSystemItem>& Items);

// The port of a port text: the number, or 2015 when it is not a number.
int PortFromText(const std::string& PortText);

// Checks an entered system name: empty when it can be listed, otherwise
// the message for the user (the name is blank, or holds a backslash and so
// cannot name a key of its own).
std::string CheckSystemName(const std::string& Name);
// Checks an entered port: empty when it is a number from 1 to 65535,
// otherwise the message for the user.
std::string CheckPortText(const std::string& PortText);

// The index of the item named Name in any letter case (the settings store
// ignores case in key names, so two such systems would share one key),
// skipping index Except; -1 when there is none.
int FindHostSystem(const std::vector<THostSystemItem>& Items, const std::string& Name, int Except = -1);

// "The system name " + Name + " is already defined."
std::string AlreadyDefinedText(const std::string& Name);
