#include "chat/folders/settings.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "api/send.h"
#include "chat/lookups/lookups.h"
#include "json/json.h"
#include "session/authorized.h"

namespace murmelo::core {
namespace {

namespace bj = boost::json;

std::string chat_path(const Uuid& conversation_id, std::string_view rest) {
  return "v1/conversations/" + conversation_id.to_string() + std::string(rest);
}

Task<Result<void>> send_and_apply(ChatParts chat, const Uuid& conversation_id, ApiCall call) {
  auto settings = co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_decode_chat_settings(make_api_request(chat.session.api, call, token));
  });
  if (!settings) co_return std::unexpected(std::move(settings.error()));
  co_await apply_chat_settings(chat, conversation_id, std::move(*settings));
  co_return Result<void>{};
}

}  // namespace

std::optional<ChatSettingsChange> read_chat_settings_change(const bj::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.as_object();
  auto kind = o.find("kind");
  if (kind == o.end() || !kind->value().is_string()) return std::nullopt;
  const auto& k = kind->value().as_string();
  if (k == "mute") {
    auto it = o.find("until");
    if (it == o.end() || it->value().is_null()) return MuteChange{};
    if (!it->value().is_string()) return std::nullopt;
    return MuteChange{std::string(it->value().as_string())};
  }
  if (k == "sound") {
    auto it = o.find("name");
    if (it == o.end() || !it->value().is_string()) return std::nullopt;
    return SoundChange{std::string(it->value().as_string())};
  }
  if (k == "mention_alerts") {
    auto it = o.find("on");
    if (it == o.end() || !it->value().is_bool()) return std::nullopt;
    return MentionAlertsChange{it->value().as_bool()};
  }
  return std::nullopt;
}

std::string chat_settings_update_json(const ChatSettings& current, const ChatSettingsChange& change) {
  ChatSettings s = current;
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, MuteChange>) {
          s.muted_until = c.until;
        } else if constexpr (std::is_same_v<C, SoundChange>) {
          s.sound = c.name;
        } else {
          s.mention_alerts = c.on;
        }
      },
      change);
  bj::object o;
  o["muted_until"] = s.muted_until ? bj::value(*s.muted_until) : bj::value(nullptr);
  o["sound"] = s.sound;
  o["mention_alerts"] = s.mention_alerts;
  o["pinned"] = s.pinned_at.has_value();
  return bj::serialize(o);
}

Task<Result<ChatSettings>> send_decode_chat_settings(HttpRequest request) {
  return send_json<ChatSettings>(std::move(request));
}

Task<void> apply_chat_settings(ChatParts chat, const Uuid& conversation_id, ChatSettings settings) {
  auto state = co_await chat.state.lock();
  auto it = state->summaries.find(conversation_id);
  if (it == state->summaries.end()) co_return;
  state->changes.stamp(ChangeKind::settings, conversation_id);
  it->second.muted = chat_muted_now(settings);
  it->second.settings = std::move(settings);
  emit_conversation(chat.out, it->second);
}

Task<Result<void>> change_chat_settings(ChatParts chat, const Uuid& conversation_id, const ChatSettingsChange& change) {
  std::string body;
  {
    auto state = co_await chat.state.lock();
    auto it = state->summaries.find(conversation_id);
    if (it == state->summaries.end()) co_return std::unexpected(ClientError::config("unknown conversation"));
    body = chat_settings_update_json(it->second.settings, change);
  }
  co_return co_await send_and_apply(chat, conversation_id,
                                    ApiCall{HttpMethod::put, chat_path(conversation_id, "/settings"), JsonBody(std::move(body))});
}

Task<Result<void>> mark_chat_unread(ChatParts chat, const Uuid& conversation_id, bool unread) {
  bj::object body;
  body["unread"] = unread;
  co_return co_await send_and_apply(
      chat, conversation_id, ApiCall{HttpMethod::put, chat_path(conversation_id, "/unread"), JsonBody(bj::serialize(body))});
}

Task<Result<void>> set_chat_archived(ChatParts chat, const Uuid& conversation_id, bool on) {
  co_return co_await send_and_apply(
      chat, conversation_id,
      ApiCall{on ? HttpMethod::post : HttpMethod::del, chat_path(conversation_id, "/archive"), std::nullopt});
}

}  // namespace murmelo::core
