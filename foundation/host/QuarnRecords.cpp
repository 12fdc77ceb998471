/*
 * Builds the fixed-width records of an archive submission and sends them over a host channel. Site
 * ids are compared and padded as numbers when they are up to five digits, and as trimmed text
 * otherwise. QuarnField, QuarnValueRecord and QuarnFreeLine fill the record strings that
 * TQuarnSubmission collects. SubmitQuarnDocument then sends them in order and reads the reply.
 */
#include "foundation/host/QuarnRecords.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

// The value of a site id of at most five digits.
std::optional<long long> SiteNumber(std::string_view Id) {
  // Blanks around the id are allowed, so " 7 " passes as "7"; "123456" is too wide and gives no
  // value.
  std::string_view t = TrimBlanks(Id);
  if (t.empty() || t.size() > quarn::kSiteIdWidth) return std::nullopt;
  if (!std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) return std::nullopt;
  return DecimalField(t);
}

}  // namespace

std::string QuarnSiteField(std::string_view SiteId) {
  std::optional<long long> n = SiteNumber(SiteId);
  // A non-numeric or over-wide id falls back to 0, so "X1" becomes "00000" and " 7" becomes
  // "00007".
  return ZeroPadNumber(n.value_or(0), static_cast<int>(quarn::kSiteIdWidth));
}

bool SameQuarnSite(std::string_view A, std::string_view B) {
  std::optional<long long> a = SiteNumber(A), b = SiteNumber(B);
  if (a && b) return *a == *b;
  // When either id is not numeric, they are compared as trimmed text, so "A1" matches " A1 " but
  // not "a1".
  return TrimBlanks(A) == TrimBlanks(B);
}

int QuarnSiteIndex(const std::vector<std::string>& SiteIds, std::string_view SiteId) {
  for (std::size_t i = 0; i < SiteIds.size(); ++i)
    if (SameQuarnSite(SiteIds[i], SiteId)) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> QuarnSiteDataNames(const std::vector<std::string>& DataNames, std::string_view SiteId) {
  std::vector<std::string> out;
  for (const std::string& record : DataNames) {
    // A record needs at least one character beyond the site id to hold a name; shorter ones are
    // skipped.
    if (record.size() <= quarn::kSiteIdWidth) continue;
    if (!SameQuarnSite(record.substr(0, quarn::kSiteIdWidth), SiteId)) continue;
    // The name is at most kNameWidth characters after the id; a shorter record gives whatever is
    // there, and an all-blank name is dropped.
    std::string name(TrimBlanks(std::string_view(record).substr(quarn::kSiteIdWidth, quarn::kNameWidth)));
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

std::string QuarnField(std::string_view Text, std::size_t Width) {
  std::string out = PadText(Text, Width);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

std::string QuarnHeaderRecord(const TQuarnHeader& H) {
  std::string r = QuarnField(quarn::kSubmitWord, 10);
  r += QuarnSiteField(H.SiteId);
  r += QuarnField(H.FileName, 32);
  r += QuarnField(H.Extension, 4);
  r += QuarnField(H.Description, 100);
  // The header counts all value records, so the twelve fixed ones are added: 3 found values are
  // written as "00015".
  r += ZeroPadNumber(static_cast<long long>(quarn::kFixedValueCount + H.ValueCount), 5);
  r += ZeroPadNumber(static_cast<long long>(H.FreeCount), 5);
  return r;
}

std::string QuarnValueRecord(const TQuarnValue& V) {
  return QuarnField(V.Name, quarn::kNameWidth) + QuarnField(V.Value, quarn::kValueWidth);
}

std::string QuarnFreeLine(std::string_view Word) { return QuarnField(Word, quarn::kFreeLineLength); }

std::vector<TQuarnValue> QuarnFixedValues(const TSplfAttributes& Attr) {
  using F = TSplfAttrField;
  auto field = [&](F f) { return std::string(Attr.Field(f)); };
  return {
      {"OUTQ", field(F::OutputQueue)},
      {"OUTQLIB", field(F::OutputQueueLibrary)},
      {"SPLFILE", field(F::FileName)},
      {"JOBNAME", field(F::JobName)},
      {"FORMTYPE", field(F::FormType)},
      {"JOBUSER", field(F::JobUser)},
      {"USRDTA", field(F::UserData)},
      {"SPLFDATE", Attr.OpenDateIsoText()},
      {"SPLFTIME", Attr.OpenTimeDotText()},
      {"PAGES", field(F::TotalPages)},
      {"SPLNBR", field(F::FileNumber)},
      {"GRABNBR", "0"},
  };
}

THostReply SubmitQuarnDocument(THostChannel& Channel, const TQuarnSubmission& S, const TPollControl& Poll,
                               std::string& Reply) {
  Reply.clear();
  // The guard holds the exchange for the whole submission; when another exchange already holds it,
  // nothing is sent.
  TExchangeGuard guard(Channel);
  if (!guard.Held()) return TExchangeGuard::Refused();
  auto send = [&](const std::string& piece) { return SendRequest(Channel, piece); };
  THostReply r = send(S.Header);
  // Each loop stops at the first failed send, and the rest are not sent.
  for (std::size_t i = 0; r.Ok() && i < S.Values.size(); ++i) r = send(S.Values[i]);
  for (std::size_t i = 0; r.Ok() && i < S.FreeLines.size(); ++i) r = send(S.FreeLines[i]);
  if (!r.Ok()) return r;
  std::string code, rest;
  r = ReplyPoll(Channel, code, Poll);
  if (!r.Ok()) return r;
  // The rest is what the code left of the 522 characters: a 10-character code leaves 512 to read
  // at once.
  r = ReceiveExact(Channel, rest, static_cast<long long>(quarn::kReplyLength - code.size()));
  if (!r.Ok()) return r;
  Reply = code + rest;
  r.Code = std::string(TrimBlanks(code));
  return r;
}
