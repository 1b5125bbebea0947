/*
 * Turns a pending entry into the JSON the service takes and makes the HTTP calls that carry it.
 * message_request_body is separate from the posts, so a caller builds the body once and hands it
 * to the plain or the scheduled one. The calls keep no state and change none of the chat's:
 * showing the answer or marking a failure is up to the caller.
 */
#include "chat/sending/requests.h"

#include "api/send.h"
#include "json/json.h"
#include "model/requests.gen.h"
#include "url/percent.h"

namespace murmelo::core {

std::string message_request_body(const PendingMessage& e, const std::vector<FileId>& uploaded_ids, bool scheduled) {
  MessageRequest r;
  r.client_msg_id = e.client_msg_id;
  // The first attachment alone decides between voice and file; a sticker without an attachment
  // goes as text, with its id further down.
  r.kind = !e.attachment                                ? MessageKind::text
           : e.attachment->kind == AttachmentKind::voice ? MessageKind::voice
                                                         : MessageKind::file;
  // A file without a caption has no body key instead of an empty one.
  if (!e.body.empty()) r.body = e.body;
  // One attachment goes by its id, an album as the list.
  if (!uploaded_ids.empty()) {
    // The entry's own list decides, not the number of ids: one file with id a gives attachment_id
    // a, three files give attachment_ids with all three in upload order.
    if (e.attachments.size() < 2)
      r.attachment_id = uploaded_ids.front().uuid();
    else
      for (const auto& id : uploaded_ids) r.attachment_ids.push_back(id.uuid());
  }
  r.reply_to_id = e.reply_to_id;
  r.reply_quote = e.reply_quote;
  r.silent = e.silent;
  // Written only to switch the preview off; otherwise the field stays unset.
  if (e.no_preview) r.link_preview = false;
  r.thread_root_id = e.thread_root_id;
  r.also_in_chat = e.also_in_chat;
  if (e.sticker) r.sticker_id = e.sticker->id;
  // send_message asks for the scheduled form only when the entry has a time, so the empty fallback
  // is not reached from there.
  if (scheduled) r.send_at = e.send_at.value_or("");
  return json::write_text(r);
}

namespace {
HttpRequest json_request(const ApiContext& api, HttpMethod method, const std::string& path, std::string_view token,
                         std::string body) {
  auto r = build_api_request(api, method, path, token);
  r.body(std::move(body), "application/json");
  return r;
}
}  // namespace

Task<Result<Message>> post_message(const ApiContext& api, std::string_view token, ChatId conversation_id,
                                   std::string body) {
  return send_json<Message>(json_request(api, HttpMethod::post,
                                         "v1/conversations/" + conversation_id.to_string() + "/messages", token,
                                         std::move(body)));
}

Task<Result<events::RecordJson>> post_scheduled_message(const ApiContext& api, std::string_view token,
                                                        ChatId conversation_id, std::string body) {
  return send_json(json_request(api, HttpMethod::post, "v1/conversations/" + conversation_id.to_string() + "/scheduled",
                                token, std::move(body)),
                   [](std::string_view text) -> std::optional<events::RecordJson> {
                     // Parsed only to check that it is an object: the text is passed on as it
                     // came, and an answer such as [] counts as unreadable.
                     auto v = decode_json_value(text);
                     if (!v || !v->is_object()) return std::nullopt;
                     return events::RecordJson{std::string(text)};
                   });
}

Task<Result<Message>> patch_message(const ApiContext& api, std::string_view token, MessageId message_id,
                                    std::string_view text) {
  return send_json<Message>(json_request(api, HttpMethod::patch, "v1/messages/" + message_id.to_string(), token,
                                           json::write_text(MessageEdit{std::string(text)})));
}

// A bare slash would start another path segment and so address another resource: a/b has to travel
// as a%2Fb.
std::string encode_path_segment(std::string_view text) { return url::percent_encode_path_segment(text); }

Task<Result<Message>> set_reaction(const ApiContext& api, std::string_view token, MessageId message_id,
                                   std::string_view emoji, bool on) {
  return send_json<Message>(build_api_request(
      api, on ? HttpMethod::put : HttpMethod::del,
      "v1/messages/" + message_id.to_string() + "/reactions/" + encode_path_segment(emoji), token));
}

}  // namespace murmelo::core
