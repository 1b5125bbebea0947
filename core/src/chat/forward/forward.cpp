/*
 * Refuses a forward that touches an encrypted chat at either end, then sends one request for all
 * the items and merges the returned copies into the target chat. Every check runs before the
 * request, so a refusal means that nothing was forwarded.
 */
#include "chat/forward/forward.h"

#include <boost/json.hpp>

#include "api/address.h"
#include "api/send.h"
#include "chat/history/windows.h"
#include "chat/view/encryption_checks.h"
#include "chat/state/encrypted_check.h"
#include "model/page_records.h"
#include "result/try.h"
#include "session/session_end.h"

namespace murmelo::core {

// `to` is a reference that is still read on the last line, so the caller keeps it alive until the
// task ends.
Task<Result<Uuid>> forward_messages(ChatParts chat, const Uuid& to, std::vector<ForwardItem> items, bool silent) {
  if (items.empty() || items.size() > kMaxForwarded)
    co_return std::unexpected(ClientError::server(codes::forward_invalid, std::nullopt, 400));
  // Into or out of an encrypted chat nothing is forwarded; a local history that cannot
  // tell refuses the forward.
  VY_CO_TRY(auto into, co_await chat_encryption_for_send(chat, to));
  if (into) co_return std::unexpected(err_e2e_not_allowed());
  if (co_await check_chat_encryption(chat, to)) co_return std::unexpected(err_e2e_not_allowed());
  // One message from an encrypted chat refuses the whole list, not just that item.
  for (const auto& item : items) {
    auto loaded_in = co_await loaded_message_chat(chat, item.message_id);
    VY_CO_TRY(auto from, co_await encrypted_chat_of_message(chat, item.message_id, loaded_in));
    if (from) co_return std::unexpected(err_e2e_not_allowed());
  }

  boost::json::array list;
  for (const auto& item : items)
    list.push_back(boost::json::object{{"message_id", item.message_id.to_string()},
                                       {"client_msg_id", item.client_msg_id.to_string()}});
  boost::json::object body;
  body["items"] = std::move(list);
  body["silent"] = silent;

  auto copies = co_await with_session_token(chat.session, [&](std::string_view token) {
    HttpRequest request = build_api_request(clone_api_context(chat.session.api), HttpMethod::post,
                                            "v1/conversations/" + to.to_string() + "/forward", token);
    set_json_body(request, body);
    return send_json<Items<Message>>(std::move(request));
  });
  if (!copies) co_return std::unexpected(std::move(copies.error()));
  // The copies are merged one after another with notify false, so none is announced as new and
  // `live_seq` stays. A gap fill or list refresh that fails during a merge is only logged, and the
  // forward still answers `to`.
  for (auto& m : copies->items) co_await update_history_window(chat, std::move(m), false);
  co_return to;
}

}  // namespace murmelo::core
