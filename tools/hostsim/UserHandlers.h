#pragma once

// The simulated server program of the administration program (VL_VELLUSR),
// served from the same TSpoolStore as the viewer's: the administrator's
// rights sent right after the sign-on ("Allow     " and the four flags of
// admins.txt, "SECURITYER" for anyone else), the user and group security
// records (USERLIST, USERDATA, USERADD, USERUPDATE, USERDELETE), the queue
// sublists (QUEUELIST, RTVQENTRYS, QLISTHDR, LISTADD, LISTUPDATE,
// LISTDELETE), the output queues in this program's QueueLst form (one record
// per "ListItem  ") and VerInfo. Changes are kept in the store and written
// to security.txt and sublists.txt at once, so the viewer's next RTVSECURTY
// and RTVQENTRY see them.
//
// The rights are enforced: reading the records takes Read, adding Add,
// updating Change and deleting Delete; the sublists are read by any
// administrator. A refused request is answered with a word other than "OK"
// ("NOTAUTH", "EXISTS", "NOTFOUND", "PROTECTED", "INVALID", "NOTSAVED"), an
// empty list, or, for QueueLst, the host's error reply. Adding a name that
// is taken, updating or deleting one that is missing, deleting "*DEFAULT"
// and records out of form are refused.

#include <vector>

#include "tools/hostsim/SpoolHandlers.h"

namespace hostsim {

class THostSim;

inline constexpr std::string_view kUserServerProgram = "VL_VELLUSR";
// The message identifier of a QueueLst refused to someone who is not an
// administrator.
inline constexpr std::string_view kNotAuthorised = "CPF2189";

// The handlers, the one for kSignedOnWord (HostSim.h) among them.
std::vector<TSpoolHandlerEntry> UserHandlers(TSpoolStore& Store);

// Registers them (and VerInfo) on Sim for VL_VELLUSR. Store must outlive
// Sim.
void RegisterUserHandlers(THostSim& Sim, TSpoolStore& Store);

}  // namespace hostsim
