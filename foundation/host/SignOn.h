#pragma once

// Signing on to a host system: what the viewer, the monitor and the
// administration program share between the logon dialog and a signed-on
// conversation. Window-free: each program shows its own logon dialog and
// messages, passes its own server program, and reads the results.
//
//  - the system's port: the port listed with the system, else DftPort;
//  - the host library (the test library when it is switched on) and the job
//    priority from the settings;
//  - the system name resolved through the configured DNS server, when one is
//    set (an A record; a lookup that fails or times out keeps the name);
//  - the user ID (upper case) and password as the Windows-1252 bytes the
//    host expects; text that has no such bytes is refused, never sent
//    altered;
//  - TOrvadene::Connect;
//  - the user's security record after the sign-on (RTVSECURTY).

#include <chrono>
#include <string>

#include "foundation/host/HostSystems.h"
#include "platform/Registry.h"

class THostChannel;
class TOrvadene;
struct THostReply;
struct TUserSecurityRecord;

// The product's host library.
inline constexpr const char* kProductLibrary = "QZ_PCVLX4";

// DefaultSys of \Software\HGSD\Vellicor\Explorer\Comms (default
// "127.0.0.1"). A default system of "127.0.0.1" means that communications
// have not been configured yet: the programs then open the settings dialog
// on its Communications page before the logon dialog.
bool CommunicationsConfigured(TRegistry& Reg);
inline constexpr const char* kCommsIncompleteText =
    "Communications configuration is incomplete.\rThe configuration wizard will launch.";

// The port of a system: the port listed with it (2015 when that is not a
// number); for a system that is not listed, DftPort of
// \Software\HGSD\Pellar\TCP (default 2015).
int SystemPort(TRegistry& Reg, const TSystemAddresses& Systems, const std::string& System);

// TestLibrary of \Software\HGSD\Vellicor\Shared\Environment (default
// "QZ_PCVLX4") when UseTestLibrary is set there, otherwise "QZ_PCVLX4".
std::string SignOnLibrary(TRegistry& Reg);

// JobPriority of \Software\HGSD\Bramwick\Poller\Pellar (default "*SAME").
std::string SignOnJobPriority(TRegistry& Reg);

// DNS of \Software\HGSD\Pellar\TCP (default empty): the address of the DNS
// server that resolves system names.
std::string SignOnDnsServer(TRegistry& Reg);

// The address of System through the DNS server DnsServer (an IPv4 or IPv6
// address): the first A record of the answer. System as given when no server
// is set, when System is already a numeric address, when the server is not
// an address, or when the lookup fails, finds no A record or takes longer
// than Timeout. Runs an event loop while it waits.
std::string ResolveSystemName(const std::string& System, const std::string& DnsServer,
                              std::chrono::milliseconds Timeout = std::chrono::milliseconds(5000));

// What the user typed in the logon dialog (UTF-8 text, TSysName::LogonValues),
// never bytes already converted: MakeSignOnParams makes the host's bytes of
// it (LogonBytes), and that is the only conversion on the way to the host.
struct TLogonValues {
  std::string System;
  std::string UserID;
  std::string Password;
};

// The arguments of TOrvadene::Connect.
struct TSignOnParams {
  std::string Host;
  int Port = kDefaultPort;
  std::string ServerProgram;
  std::string Library;
  std::string JobPriority;
  std::string ClientVersion;
  std::string UserID;    // upper case, Windows-1252
  std::string Password;  // Windows-1252
};

// Fills Params from the settings and the typed values (the host name as
// typed, not yet resolved). Returns an empty text, or the message for the
// user when the user ID or the password holds a character that Windows-1252
// lacks.
std::string MakeSignOnParams(TRegistry& Reg, const TSystemAddresses& Systems, const TLogonValues& Logon,
                             const std::string& ServerProgram, const std::string& ClientVersion,
                             TSignOnParams& Params);

// The result of SignOn when the typed text cannot be sent (nothing was sent).
constexpr int kSignOnTextRefused = 1008;

struct TSignOnOptions {
  std::chrono::milliseconds DnsTimeout{5000};
};

// Signs on: MakeSignOnParams, ResolveSystemName with the DNS setting, then
// Comms.Connect. Returns the result of Connect (0 signed on, 504 level check,
// others failures), or kSignOnTextRefused with the message in *Refusal.
// Params receives what was used.
int SignOn(TOrvadene& Comms, TRegistry& Reg, const TSystemAddresses& Systems, const TLogonValues& Logon,
           const std::string& ServerProgram, const std::string& ClientVersion, TSignOnParams* Params = nullptr,
           std::string* Refusal = nullptr, const TSignOnOptions& Options = {});

// The answer to RTVSECURTY as the programs act on it.
enum class TRightsAnswer {
  Granted,          // "SECURITY" with a whole record
  NotAuthorised,    // "SECURITYER": the user may not use the product on this host
  InvalidSecurity,  // "SECURITYE1": the host's security data is wrong (no *DEFAULT user)
  Failed,           // anything else: another code, a short or malformed record, a broken exchange
};

// Sends RTVSECURTY and reads the record. Reply (when given) receives the
// exchange's result: its SessionBroken() tells whether the conversation is
// out of step.
TRightsAnswer RetrieveUserRights(THostChannel& Channel, TUserSecurityRecord& Record, THostReply* Reply = nullptr);
