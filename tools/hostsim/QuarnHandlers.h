#pragma once

// The simulated archive's answer to "SbmToQuarn": it reads the header, the
// value records and the free lines by the header's exact counts, checks
// them, records the submission in the store and answers 522 characters:
//   "QnDocNm   " + the target path: the import share (host.txt QuarnImport)
//                + the folder of the first matching line of quarn/rules.txt
//                + the document's file name and extension;
//   "NoRule    " when no rule matches the site and extension;
//   "NoQuarn   " when the host has no archive product;
//   a code of its own when the submission is malformed (the rest of the
//   reply says why): "BadCount  " (a count is not five digits),
//   "BadFixed  " (the twelve fixed names out of order, a date or time not
//   in its form), "NoSplf    " (the fixed values match no spooled file of
//   the store), "BadSite   " (a site the host does not list), "BadName   "
//   (a data name that is not one of the site's).

#include <string>

#include "tools/hostsim/SpoolHandlers.h"

namespace hostsim {

// The handler, with the request word already read.
bool SubmitToArchive(TSpoolStore& Store, TSimConversation& Conversation);

}  // namespace hostsim
