#include "chat/sending/requests.h"

#include "api/send.h"
#include "json/writer.h"
#include "url/percent.h"

namespace murmelo::core {

std::string message_request_body(const PendingMessage& e, const std::vector<Uuid>& uploaded_ids, bool scheduled) {
  json::Writer w;
  w.begin_object();
  w.key("client_msg_id");
  w.string(e.client_msg_id.to_string());
  w.key("kind");
  w.string(!e.attachment ? "text" : e.attachment->kind == AttachmentKind::voice ? "voice" : "file");
  if (!e.body.empty()) {
    w.key("body");
    w.string(e.body);
  }
  if (e.attachments.size() < 2 && !uploaded_ids.empty()) {
    w.key("attachment_id");
    w.string(uploaded_ids.front().to_string());
  }
  if (e.reply_to_id) {
    w.key("reply_to_id");
    w.string(e.reply_to_id->to_string());
  }
  if (e.reply_quote) {
    w.key("reply_quote");
    w.string(*e.reply_quote);
  }
  if (e.silent) {
    w.key("silent");
    w.boolean(true);
  }
  if (e.attachments.size() >= 2 && !uploaded_ids.empty()) {
    w.key("attachment_ids");
    w.begin_array();
    for (const auto& id : uploaded_ids) w.string(id.to_string());
    w.end_array();
  }
  if (e.no_preview) {
    w.key("link_preview");
    w.boolean(false);
  }
  if (e.thread_root_id) {
    w.key("thread_root_id");
    w.string(e.thread_root_id->to_string());
  }
  if (e.also_in_chat) {
    w.key("also_in_chat");
    w.boolean(true);
  }
  if (e.sticker) {
    w.key("sticker_id");
    w.string(e.sticker->id.to_string());
  }
  if (scheduled) {
    w.key("send_at");
    w.string(e.send_at.value_or(""));
  }
  w.end_object();
  return w.take();
}

namespace {
HttpRequest json_request(const ApiContext& api, HttpMethod method, const std::string& path, std::string_view token,
                         std::string body) {
  auto r = build_api_request(api, method, path, token);
  r.body(std::move(body), "application/json");
  return r;
}
}  // namespace

Task<Result<Message>> post_message(const ApiContext& api, std::string_view token, const Uuid& conversation_id,
                                   std::string body) {
  return send_json<Message>(json_request(api, HttpMethod::post,
                                         "v1/conversations/" + conversation_id.to_string() + "/messages", token,
                                         std::move(body)));
}

Task<Result<events::RecordJson>> post_scheduled_message(const ApiContext& api, std::string_view token,
                                                        const Uuid& conversation_id, std::string body) {
  return send_json(json_request(api, HttpMethod::post, "v1/conversations/" + conversation_id.to_string() + "/scheduled",
                                token, std::move(body)),
                   [](std::string_view text) -> std::optional<events::RecordJson> {
                     auto v = decode_json_value(text);
                     if (!v || !v->is_object()) return std::nullopt;
                     return events::RecordJson{std::string(text)};
                   });
}

Task<Result<Message>> patch_message(const ApiContext& api, std::string_view token, const Uuid& message_id,
                                    std::string_view text) {
  json::Writer w;
  w.begin_object();
  w.key("body");
  w.string(text);
  w.end_object();
  return send_json<Message>(json_request(api, HttpMethod::patch, "v1/messages/" + message_id.to_string(), token, w.take()));
}

std::string encode_path_segment(std::string_view text) { return url::percent_encode_path_segment(text); }

Task<Result<Message>> set_reaction(const ApiContext& api, std::string_view token, const Uuid& message_id,
                                   std::string_view emoji, bool on) {
  return send_json<Message>(build_api_request(
      api, on ? HttpMethod::put : HttpMethod::del,
      "v1/messages/" + message_id.to_string() + "/reactions/" + encode_path_segment(emoji), token));
}

}  // namespace murmelo::core
