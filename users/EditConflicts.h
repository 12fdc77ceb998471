#pragma once

// What another administrator changed in a security record or a queue
// sublist while this administrator's form was open: the form's data as it
// was filled is compared with the same data read again from the host just
// before the change is sent. Window-free; also the texts that tell the
// administrator.

#include <string>
#include <string_view>
#include <vector>

#include "users/SecurityForm.h"

namespace vellusers {

// What a form's OK does once its own checks pass and the host was asked
// again: Send closes the form for its change to be sent, Stay keeps it open
// (reloaded, or as it was), Drop closes it with nothing to send.
enum class TOkVerdict { Send, Stay, Drop };

// The fields whose value on the host differs from the value the form was
// filled from, in the form's order, each as "Field: was X, now Y" (free
// text in quotes). The class and the name are the record's key and are
// not compared.
std::vector<std::string> RecordChanges(const TSecurityFormData& Filled, const TSecurityFormData& Host);

// A queue sublist as its maintenance form is filled: the description and
// the entries (library/queue) in their order, trimmed.
struct TSublistContent {
  std::string Description;
  std::vector<std::string> Entries;
};

// "Description: was X, now Y" and "Selected queues: added A, B; removed C"
// (or "the same queues in another order").
std::vector<std::string> SublistChanges(const TSublistContent& Filled, const TSublistContent& Host);

// The question when What ("the record of user MBROWN") was changed on the
// host: the changes one a line, then what the answers do: Yes reloads the
// form, No sends this change over the host's, Cancel goes back to the form.
std::string ChangedByAnotherText(std::string_view What, const std::vector<std::string>& Changes);
// The message when What is no longer on the host: nothing was sent.
std::string DeletedByAnotherText(std::string_view What);

}  // namespace vellusers
