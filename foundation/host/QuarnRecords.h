#pragma once

// The document archive's records on the host conversation: site ids, the
// data names of a site, and the submission of one saved document
// ("SbmToQuarn"): a 161-character header, value records of a 32-character
// name and a 256-character value (first the twelve fixed ones taken from the
// spooled file's attribute record, then the data values found in its report
// text) and 256-character free search words, each record sent by itself.
// The host answers 522 characters: a 10-character code ("QnDocNm" with the
// target path in the rest, "NoRule", "NoQuarn") and its text.
//
// Window-free; the viewer builds and sends the records, the host simulator
// shares the widths.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/host/HostProtocol.h"
#include "foundation/host/SplfAttributes.h"

namespace quarn {
inline constexpr std::string_view kSubmitWord = "SbmToQuarn";
inline constexpr std::size_t kHeaderLength = 161;
inline constexpr std::size_t kNameWidth = 32;
inline constexpr std::size_t kValueWidth = 256;
inline constexpr std::size_t kValueRecordLength = kNameWidth + kValueWidth;
inline constexpr std::size_t kFreeLineLength = 256;
inline constexpr std::size_t kReplyLength = 522;
inline constexpr std::size_t kSiteIdWidth = 5;
inline constexpr std::size_t kFixedValueCount = 12;
// The header's two counts are five digits.
inline constexpr std::size_t kMaxCount = 99999;
inline constexpr std::size_t kMaxFoundValues = kMaxCount - kFixedValueCount;
// The reply codes (10 characters, compared trimmed).
inline constexpr std::string_view kDocName = "QnDocNm";
inline constexpr std::string_view kNoRule = "NoRule";
inline constexpr std::string_view kNoQuarn = "NoQuarn";
}  // namespace quarn

// The 5-digit form of a site id: a number of at most five digits
// (blanks around it allowed) zero-padded ("7" -> "00007"); "00000" for
// anything else.
std::string QuarnSiteField(std::string_view SiteId);

// Whether two site ids name the same site: as numbers when both are
// numeric ("7" and "00007"), else as trimmed texts.
bool SameQuarnSite(std::string_view A, std::string_view B);

// The index in SiteIds of the site SiteId (-1 when absent).
int QuarnSiteIndex(const std::vector<std::string>& SiteIds, std::string_view SiteId);

// The data names of a site: of every data-name record (a 5-character site id
// and a 32-character name) whose site is SiteId, the name trimmed.
std::vector<std::string> QuarnSiteDataNames(const std::vector<std::string>& DataNames, std::string_view SiteId);

// Text for a fixed-width record field: control characters become blanks
// and the text is cut or blank-padded to Width.
std::string QuarnField(std::string_view Text, std::size_t Width);

struct TQuarnHeader {
  std::string SiteId;       // as listed by the host (any form)
  std::string FileName;     // the saved file's name without folder or extension
  std::string Extension;    // without the dot
  std::string Description;  // the user's text, or the saved file's full path
  std::size_t ValueCount = 0;  // found values (the twelve fixed ones are added)
  std::size_t FreeCount = 0;
};
std::string QuarnHeaderRecord(const TQuarnHeader& Header);

struct TQuarnValue {
  std::string Name;
  std::string Value;
  bool operator==(const TQuarnValue&) const = default;
};
std::string QuarnValueRecord(const TQuarnValue& Value);
std::string QuarnFreeLine(std::string_view Word);

// The twelve fixed values of a spooled file, in the order the host reads
// them: OUTQ, OUTQLIB, SPLFILE, JOBNAME, FORMTYPE, JOBUSER, USRDTA, SPLFDATE
// (YYYY-MM-DD), SPLFTIME (HH.MM.SS), PAGES, SPLNBR, GRABNBR ("0").
std::vector<TQuarnValue> QuarnFixedValues(const TSplfAttributes& Attr);

// One document's submission: the header, the value records (fixed ones
// first) and the free lines, each already built.
struct TQuarnSubmission {
  std::string Header;
  std::vector<std::string> Values;
  std::vector<std::string> FreeLines;
};

// Sends the submission piece by piece and reads the 522-character reply:
// its code is awaited with Poll (the session's timeout; Poll's Cancelled
// and Pump as given), the rest read at once. Reply holds the whole reply,
// THostReply::Code its code trimmed. A failed send or a reply that does not
// come whole breaks the session.
THostReply SubmitQuarnDocument(THostChannel& Channel, const TQuarnSubmission& Submission, const TPollControl& Poll,
                               std::string& Reply);
