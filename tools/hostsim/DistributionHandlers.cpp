/*
 * Serves the simulated distribution command and parses it. The handler reads a 5-digit length and
 * then that many command bytes, so the conversation stays in step even when the command is
 * refused. ParseDistributionCommand walks the keywords with a cursor into kOrder, skipping
 * optional entries that do not match. The handler then builds the spooled-file key from FILE,
 * SPLNBR and the three parts of JOB and looks it up in the store. Accepted commands are appended
 * to the store's log under one mutex shared by all connections.
 */
#include "tools/hostsim/DistributionHandlers.h"

#include <fstream>
#include <map>
#include <mutex>

#include "foundation/host/HostProtocol.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/SpoolStore.h"

namespace hostsim {

namespace {

// The command must start with exactly this text, with no blank before it.
constexpr std::string_view kProgram = "QZ_BRAMWCK/ZKVNSPLF";

// An Optional entry may be passed over when the keyword read does not match it; any other mismatch
// refuses the command.
struct TKeyword {
  std::string_view Name;
  bool Optional;
};
// The product's order. ENDPAGE follows a STARTPAGE other than *ALL;
// SUBJECT may be left out.
constexpr TKeyword kOrder[] = {{"FILE", false},     {"JOB", false},      {"SPLNBR", false},   {"FORMAT", false},
                               {"STARTPAGE", false}, {"ENDPAGE", true},  {"PCFILE", false},   {"PCPATH", false},
                               {"EMAILADDR", false}, {"EMGROUP", false}, {"SUBJECT", true},   {"INCLUDE", false},
                               {"CRTUNIQ", false},   {"RUNQUILL", false}, {"GTINFILE", false}, {"GTOUTFILE", false},
                               {"ZIPFILE", false},   {"ZIPPWD", false},  {"ACTION", false},   {"USRDTAVAL", false}};

// These are the characters of an unquoted value; any other byte, a blank for instance, ends the
// value, and ReadItem then needs ')' right there.
bool BareCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '.' ||
         c == '_' || c == '-' || c == '*' || c == '&' || c == '/';
}

// Reads KEYWORD(value) at Text[At]; the value unquoted.
bool ReadItem(std::string_view Text, std::size_t& At, std::string& Keyword, std::string& Value) {
  // The keyword is everything from At up to the next '('. A '(' right at At means an empty keyword
  // and is refused.
  const std::size_t open = Text.find('(', At);
  if (open == std::string_view::npos || open == At) return false;
  Keyword = std::string(Text.substr(At, open - At));
  // Blanks or lowercase letters in that span refuse the item; "File(X)" and " FILE(X)" both fail.
  for (char c : Keyword)
    if (c < 'A' || c > 'Z') return false;
  std::size_t i = open + 1;
  Value.clear();
  // In a quoted value a doubled apostrophe gives one, so 'O''NEIL' yields O'NEIL. A value that
  // runs off the end of the text refuses the item.
  if (i < Text.size() && Text[i] == '\'') {
    for (++i;; ++i) {
      if (i >= Text.size()) return false;
      if (Text[i] != '\'') {
        Value += Text[i];
        continue;
      }
      if (i + 1 < Text.size() && Text[i + 1] == '\'') {
        Value += '\'';
        ++i;
        continue;
      }
      ++i;  // the closing apostrophe
      break;
    }
  } else {
    while (i < Text.size() && BareCharacter(Text[i])) Value += Text[i++];
  }
  // FILE(A B) fails here, because the blank stops the bare value and ')' does not follow.
  if (i >= Text.size() || Text[i] != ')') return false;
  At = i + 1;
  return true;
}

// Puts the code in the first 10 characters and the number in the next 5, the 15-character replies
// the header lists.
std::string Reply(std::string_view Code, std::string_view Number) {
  return PadText(Code, 10) + PadText(Number, 5);
}

// Connections are served on threads of their own, so appends to the shared log file are serialized
// here.
std::mutex logMutex;

}  // namespace

// Because the cursor only moves forward, a repeated keyword or one out of order is refused. For
// example, after STARTPAGE(3) a PCFILE item skips the optional ENDPAGE entry and matches PCFILE.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseDistributionCommand(std::string_view Command) {
  if (Command.substr(0, kProgram.size()) != kProgram) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> items;
  std::size_t at = kProgram.size();
  std::size_t next = 0;  // index into kOrder
  // Exactly one blank must come before each item; a second blank reaches ReadItem, which refuses
  // it because a blank is not an uppercase letter.
  while (at < Command.size()) {
    if (Command[at] != ' ') return std::nullopt;
    ++at;
    std::string keyword, value;
    if (!ReadItem(Command, at, keyword, value)) return std::nullopt;
    while (next < std::size(kOrder) && kOrder[next].Name != keyword && kOrder[next].Optional) ++next;
    if (next == std::size(kOrder) || kOrder[next].Name != keyword) return std::nullopt;
    ++next;
    items.emplace_back(std::move(keyword), std::move(value));
  }
  while (next < std::size(kOrder) && kOrder[next].Optional) ++next;
  if (next != std::size(kOrder)) return std::nullopt;
  std::map<std::string, std::string> given(items.begin(), items.end());
  // STARTPAGE is always present here. STARTPAGE(*ALL) with an ENDPAGE gives true == true and is
  // refused; STARTPAGE(3) without ENDPAGE gives false == false and is refused too.
  if ((given["STARTPAGE"] == "*ALL") == (given.count("ENDPAGE") > 0)) return std::nullopt;
  return items;
}

std::string DistributionLogPath(const TSpoolStore& Store) { return (Store.Folder() / "bramwick.log").string(); }

bool DistributionCommandHandler(TSpoolStore& Store, TSimConversation& C) {
  std::string length, command;
  // A negative n, including the -1 fallback passed to DecimalField, ends the conversation without
  // a reply.
  if (!C.Read(5, length)) return false;
  const long long n = DecimalField(length, -1);
  if (n < 0 || !C.Read(static_cast<std::size_t>(n), command)) return false;
  // This check comes after the whole command has been read, so the next request word starts where
  // it should.
  if (Store.Setting("Bramwick") != "yes") return C.Reply(Reply("NoBramwick", ""));
  const auto items = ParseDistributionCommand(command);
  if (!items) return C.Reply(Reply("ZKVNERR", "00002"));
  std::map<std::string, std::string> given(items->begin(), items->end());
  // JOB(number/user/job) and the file name and number make the key.
  const std::string& job = given["JOB"];
  // For JOB(123456/QUSER/MYJOB), s1 is 6 and s2 is 12, giving job name MYJOB, user QUSER and
  // number 123456. With fewer than two slashes the command is out of shape; with more, the extra
  // slashes stay in the job name.
  const std::size_t s1 = job.find('/'), s2 = job.find('/', s1 == std::string::npos ? 0 : s1 + 1);
  if (s1 == std::string::npos || s2 == std::string::npos) return C.Reply(Reply("ZKVNERR", "00002"));
  // The key pads the file name to 10, the spooled-file number to 6, the job name and user to 10
  // each, and the job number to 6.
  const std::string key = PadText(given["FILE"], 10) + PadText(given["SPLNBR"], 6) +
                          PadText(job.substr(s2 + 1), 10) + PadText(job.substr(s1 + 1, s2 - s1 - 1), 10) +
                          PadText(job.substr(0, s1), 6);
  if (!Store.Attributes(key)) return C.Reply(Reply("ZKVNERR", "00001"));
  {
    std::lock_guard<std::mutex> lock(logMutex);
    // The file is opened in binary append mode for each command, so the '\n' is written as is and
    // earlier commands are kept.
    std::ofstream log(DistributionLogPath(Store), std::ios::app | std::ios::binary);
    log << command << '\n';
  }
  return C.Reply(Reply("OKZKVN", "00000"));
}

}  // namespace hostsim
