/*
 * Looks up a change's target in the stored messages under the caller's engine guard, and builds a
 * just-sent message without asking the service for it. The built message combines the caller's
 * ids, the posted answer and the payload, with the sender read from the shared chat state.
 */
#include "e2e_engine/road/history_reads.h"

#include "e2e_engine/groups/stored_messages.h"

namespace murmelo::core {

Task<Result<std::optional<e2e::payload::LocalTarget>>> describe_local_target(ChatParts chat, EngineGuard& guard,
                                                                             const Uuid& conversation_id,
                                                                             const Uuid& message_id) {
  // The sending side asks the same local history the receiving side checks against.
  co_return co_await describe_stored_target(chat.session, guard, conversation_id, message_id);
}

Task<Result<Message>> sent_service_form(ChatParts chat, const Uuid& conversation_id, const Uuid& message_id,
                                        const Uuid& client_msg_id, const Posted& posted,
                                        const e2e::payload::Payload& payload) {
  Message m;
  m.id = message_id;
  m.conversation_id = conversation_id;
  // The message's own number wins: message_seq 7 with seq 9 gives 7, and an empty message_seq
  // gives 9.
  m.seq = posted.message_seq.value_or(posted.seq);
  m.client_msg_id = client_msg_id;
  m.created_at = posted.created_at;
  {
    auto state = co_await chat.state.lock();
    if (state->own_user_id) m.sender_id = *state->own_user_id;
  }
  using B = e2e::payload::Body;
  if (const auto* text = std::get_if<B::Text>(&payload.b.value)) {
    m.kind = MessageKind::text;
    m.body = text->text;
    if (text->reply) m.reply_to_id = Uuid(text->reply->bytes);
  } else if (const auto* poll = std::get_if<B::Poll>(&payload.b.value)) {
    // A poll also goes under the text kind, with its body left unset; the filled poll field tells
    // it apart.
    m.kind = MessageKind::text;
    Poll p;
    p.question = poll->question;
    p.multi = poll->multi;
    for (const auto& option : poll->options) p.options.push_back(PollOption{option, {}});
    m.poll = std::move(p);
  } else {
    // Edits, deletions, reactions, votes and link previews end here.
    co_return std::unexpected(ClientError::protocol("sent message not stored"));
  }
  co_return m;
}

}  // namespace murmelo::core
