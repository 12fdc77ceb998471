#pragma once

// The simulated host's answer to the distribution command ("ZKVNSPLF  " +
// 5-digit length + command) of the report-distribution product: the command
// is parsed keyword by keyword, in the product's order, checked against the
// spooled files of the store, and each accepted command is appended to
// "bramwick.log" in the data folder (one command a line).
//
// Replies (15 characters): "OKZKVN    00000" accepted; "NoBramwick     "
// when the host has no distribution product (host.txt Bramwick=no);
// "ZKVNERR   00001" for a spooled file the host does not have;
// "ZKVNERR   00002" for a command out of shape.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hostsim {

class TSimConversation;
class TSpoolStore;

// The keywords and values of a command, values as typed (quotes taken off,
// doubled apostrophes made single). Nothing when the text is not the
// program name followed by the keywords in the product's order, each
// preceded by one blank, with a bare or a well-quoted value.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseDistributionCommand(std::string_view Command);

// The log of accepted commands in a data folder.
std::string DistributionLogPath(const TSpoolStore& Store);

// The handler of "ZKVNSPLF  " (the word already read).
bool DistributionCommandHandler(TSpoolStore& Store, TSimConversation& Conversation);

}  // namespace hostsim
