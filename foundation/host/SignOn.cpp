/*
 * Gathers the sign-on settings from the registry, turns typed logon text into host bytes, resolves
 * the system name through an optional DNS server, and connects. MakeSignOnParams must succeed
 * before anything goes to the host. Only then does SignOn resolve the host name and call Connect.
 * RetrieveUserRights runs after sign-on and maps the security reply to the answer the programs act
 * on.
 */
#include "foundation/host/SignOn.h"

#include <QDnsLookup>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/settings/RegistryUtils.h"

namespace {

// The registry key that SignOnJobPriority reads JobPriority from.
const char* const kPollerKey = "\\Software\\HGSD\\Bramwick\\Poller\\Pellar";

// Logon text as the host's bytes (LogonBytes); false when a character has none.
bool ToLogonBytes(const std::string& Utf8, std::string& Bytes) {
  // On failure Bytes is set empty, so no partly converted text remains in the caller's field.
  std::optional<std::string> bytes = LogonBytes(Utf8);
  Bytes = bytes.value_or("");
  return bytes.has_value();
}

}  // namespace

bool CommunicationsConfigured(TRegistry& Reg) {
  // Anything other than the local-system default, including an empty value, counts as configured.
  return ReadRegString(Reg, HKEY_CURRENT_USER, kCommsKey, "DefaultSys", kLocalSystem) != kLocalSystem;
}

int SystemPort(TRegistry& Reg, const TSystemAddresses& Systems, const std::string& System) {
  for (std::size_t i = 0; i < Systems.Addresses.size(); ++i)
    if (Systems.Addresses[i] == System) return PortFromText(i < Systems.Ports.size() ? Systems.Ports[i] : "");
  return ReadRegInteger(Reg, HKEY_CURRENT_USER, kTcpKey, "DftPort", kDefaultPort);
}

std::string SignOnLibrary(TRegistry& Reg) {
  if (!ReadRegBool(Reg, HKEY_CURRENT_USER, cfgkey::Environment, "UseTestLibrary", false)) return kProductLibrary;
  return ReadRegString(Reg, HKEY_CURRENT_USER, cfgkey::Environment, "TestLibrary", kProductLibrary);
}

std::string SignOnJobPriority(TRegistry& Reg) {
  return ReadRegString(Reg, HKEY_CURRENT_USER, kPollerKey, "JobPriority", "*SAME");
}

std::string SignOnDnsServer(TRegistry& Reg) { return ReadRegString(Reg, HKEY_CURRENT_USER, kTcpKey, "DNS", ""); }

std::string ResolveSystemName(const std::string& System, const std::string& DnsServer,
                              std::chrono::milliseconds Timeout) {
  const std::string server = TrimText(DnsServer);
  // No server, or no name, means no lookup: the name is returned unchanged.
  if (server.empty() || System.empty()) return System;
  // A name that already parses as an address is used as given.
  if (!QHostAddress(QString::fromStdString(System)).isNull()) return System;
  const QHostAddress nameserver(QString::fromStdString(server));
  if (nameserver.isNull()) return System;

  QDnsLookup lookup(QDnsLookup::A, QString::fromStdString(System), nameserver);
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  // Either the answer or the deadline ends the local event loop, whichever comes first.
  QObject::connect(&lookup, &QDnsLookup::finished, &loop, &QEventLoop::quit);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  lookup.lookup();
  deadline.start(Timeout);
  // The loop is entered only if the lookup has not already finished, since a finished signal
  // already sent would not come again.
  if (!lookup.isFinished()) loop.exec();
  // Still unfinished here means the deadline fired; the lookup is aborted and the name kept.
  if (!lookup.isFinished()) {
    lookup.abort();
    return System;
  }
  if (lookup.error() != QDnsLookup::NoError) return System;
  const QList<QDnsHostAddressRecord> records = lookup.hostAddressRecords();
  for (const QDnsHostAddressRecord& record : records)
    if (record.value().protocol() == QAbstractSocket::IPv4Protocol) return record.value().toString().toStdString();
  return System;
}

std::string MakeSignOnParams(TRegistry& Reg, const TSystemAddresses& Systems, const TLogonValues& Logon,
                             const std::string& ServerProgram, const std::string& ClientVersion,
                             TSignOnParams& Params) {
  Params.Host = Logon.System;
  Params.Port = SystemPort(Reg, Systems, Logon.System);
  Params.ServerProgram = ServerProgram;
  Params.Library = SignOnLibrary(Reg);
  Params.JobPriority = SignOnJobPriority(Reg);
  Params.ClientVersion = ClientVersion;
  if (!ToLogonBytes(Logon.UserID, Params.UserID))
    return "The user ID holds a character that cannot be sent to the host.";
  // The user ID is uppercased after conversion to host bytes, and only when the conversion
  // succeeded.
  Params.UserID = UpperText(Params.UserID);
  if (!ToLogonBytes(Logon.Password, Params.Password))
    return "The password holds a character that cannot be sent to the host.";
  return {};
}

int SignOn(TOrvadene& Comms, TRegistry& Reg, const TSystemAddresses& Systems, const TLogonValues& Logon,
           const std::string& ServerProgram, const std::string& ClientVersion, TSignOnParams* Params,
           std::string* Refusal, const TSignOnOptions& Options) {
  TSignOnParams p;
  const std::string refused = MakeSignOnParams(Reg, Systems, Logon, ServerProgram, ClientVersion, p);
  // On refusal Params still receives the partly filled values, and Connect is never called.
  if (!refused.empty()) {
    if (Refusal) *Refusal = refused;
    if (Params) *Params = p;
    return kSignOnTextRefused;
  }
  // Resolution happens only after the typed text is accepted, so a refused logon makes no DNS
  // lookup.
  p.Host = ResolveSystemName(p.Host, SignOnDnsServer(Reg), Options.DnsTimeout);
  if (Params) *Params = p;
  return Comms.Connect(p.Host, p.Port, p.ServerProgram, p.Library, p.JobPriority, p.ClientVersion, p.UserID,
                       p.Password);
}

TRightsAnswer RetrieveUserRights(THostChannel& Channel, TUserSecurityRecord& Record, THostReply* Reply) {
  THostReply r = RetrieveSecurity(Channel, Record);
  if (Reply) *Reply = r;
  if (r.Ok()) return TRightsAnswer::Granted;
  // Only a refused exchange with one of the two security codes gets a specific answer; a broken
  // exchange or any other code is Failed.
  if (r.Status == THostStatus::Refused && CodeIs(r.Code, reply::SecurityNotAuthorised))
    return TRightsAnswer::NotAuthorised;
  if (r.Status == THostStatus::Refused && CodeIs(r.Code, reply::SecurityInvalid)) return TRightsAnswer::InvalidSecurity;
  return TRightsAnswer::Failed;
}
