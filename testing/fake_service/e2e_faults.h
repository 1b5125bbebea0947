#pragma once
// Faults of the encrypted inbox a test asks for, beside the HTTP faults of faults.h.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fake_service/service.h"

namespace vy::testing::fake {

// An item no device can apply (its data is no MLS message), from another member of
// the chat, put after everything waiting in the inbox of each current device of the
// user under the chat's next sequence number, and told to the user as e2e.item.
// Answers its sequence number.
std::int64_t inject_poison_e2e_item(Service& service, const std::string& conversation_id, const std::string& user_id);

// How the service answers a read of a chat's missed commits
// (GET v1/conversations/{id}/e2e/commits) when it answers wrongly.
enum class CommitsAnswer {
  failing,      // 500
  huge,         // a 200 body over any client's cap (33 MiB unless asked smaller)
  other_group,  // a commit of `other_chat`'s group, labelled as the asked epoch
  old_epoch,    // the chat's own commit of the epoch before the asked one
  junk,         // bytes that are no group message, labelled as the asked epoch
};
inline constexpr CommitsAnswer kCommitsAnswers[] = {CommitsAnswer::failing, CommitsAnswer::huge,
                                                    CommitsAnswer::other_group, CommitsAnswer::old_epoch,
                                                    CommitsAnswer::junk};
const char* commits_answer_name(CommitsAnswer answer);

// The next `times` reads of the chat's missed commits from `since` answered as
// `answer` says; then the service answers honestly again. A client with a smaller cap
// may ask for a smaller huge answer (`huge_bytes`), which is far cheaper to send.
void inject_commits_answer(Service& service, const std::string& conversation_id, std::int64_t since,
                           CommitsAnswer answer, int times, const std::string& other_chat = {},
                           std::size_t huge_bytes = std::size_t{33} << 20);

}  // namespace vy::testing::fake
