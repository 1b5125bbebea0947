// Fuzz target over the service's answers other than messages: the first byte picks the
// record (a chat-list entry, a chat's details, a member page, a user and user lists,
// contacts, blocks, a space and the space list, the folder list, me, the username check,
// a problem document) and the rest is the answer's body. Any body is read or refused
// without a crash; a record read from it, written and read again, is the same record;
// a problem document becomes a server error whatever it holds.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "api/send.h"
#include "chat/profile/username.h"
#include "json/json.h"
#include "model/conversation.h"
#include "model/folder_records.h"
#include "model/me.h"
#include "model/page_records.h"
#include "model/people.h"
#include "model/space_records.h"
#include "model/users.h"

using namespace murmelo::core;
namespace json = murmelo::json;

namespace {

template <class T>
void round_trip(std::string_view text) {
  auto first = json::read_text<T>(text, json::Rules::service);
  if (!first) return;
  const std::string written = json::write_text(*first);
  auto again = json::read_text<T>(written, json::Rules::service);
  if (!again) std::abort();
  if constexpr (std::equality_comparable<T>)
    if (!(*again == *first)) std::abort();
}

// The chat list skips an entry it cannot read, not the list.
void chat_list(std::string_view text) {
  auto list = json::read_text<Items<boost::json::value>>(text, json::Rules::service);
  if (!list) return;
  for (const auto& item : list->items) (void)json::read_value<ConversationSummary>(item, json::Rules::service);
}

void problem(std::string_view text) {
  const auto parsed = parse_problem(text);
  for (unsigned status : {400u, 404u, 500u, 503u}) {
    HttpResponse response;
    response.status = status;
    response.body = std::string(text);
    const ClientError error = error_from_response(response);
    (void)error;
  }
  if (parsed) {
    const std::string written = json::write_text(*parsed);
    const auto again = parse_problem(written);
    if (!again || !(*again == *parsed)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 14) {
    case 0: round_trip<ConversationSummary>(text); break;
    case 1: chat_list(text); break;
    case 2: round_trip<Conversation>(text); break;
    case 3: round_trip<Page<Member>>(text); break;
    case 4: round_trip<User>(text); break;
    case 5: round_trip<Items<User>>(text); break;
    case 6: round_trip<Items<Contact>>(text); break;
    case 7: round_trip<Items<BlockedPerson>>(text); break;
    case 8: round_trip<Space>(text); break;
    case 9: round_trip<Items<Space>>(text); break;
    case 10: round_trip<FolderList>(text); break;
    case 11: {
      if (auto me = parse_me(text)) {
        auto again = parse_me(json::write_text(*me));
        if (!again) std::abort();
        if constexpr (std::equality_comparable<Me>)
          if (!(*again == *me)) std::abort();
      }
      break;
    }
    case 12: round_trip<UsernameAvailability>(text); break;
    default: problem(text); break;
  }
  return 0;
}
