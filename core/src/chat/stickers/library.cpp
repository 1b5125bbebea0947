/*
 * Carries out the user's sticker and pack commands as requests under the session's token. A change
 * goes out first and, once accepted, reloads the user's whole list, which updates the chat state
 * and raises the event; the caller gets the result of the change itself. Reordering the user's
 * stickers differs: it alters the held list before its request and reloads whatever the outcome.
 * Fetching or browsing packs and the bare create_sticker_pack call leave the held list alone.
 */
#include "chat/stickers/library.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "chat/state/list_events.h"
#include "logging/log.h"
#include "result/try.h"
#include "session/authorized.h"
#include "chat/stickers/checks.h"
#include "chat/stickers/fetch.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

// The answer of the pack list request, unwrapped by browse_sticker_packs; "items" must be present.
struct PackList {
  std::vector<StickerPack> items;
};
constexpr auto json_record(json::Tag<PackList>) { return json::record("PackList", json::required("items", &PackList::items)); }

// Builds {"ids":[...]} in the order given, since that order is what the request conveys; an empty
// vector gives an empty array.
std::string id_list_body(const std::vector<Uuid>& ids) {
  boost::json::array list;
  for (const auto& id : ids) list.emplace_back(id.to_string());
  boost::json::object body;
  body["ids"] = std::move(list);
  return boost::json::serialize(body);
}

std::string pack_path(const Uuid& id, std::string_view rest = {}) {
  return "v1/sticker-packs/" + id.to_string() + std::string(rest);
}

ApiCall json_call(HttpMethod method, std::string path, std::string body) {
  return ApiCall{method, std::move(path), JsonBody(std::move(body))};
}

std::string visibility_text(PackVisibility v) { return v == PackVisibility::shared ? "shared" : "private"; }

}  // namespace

// A failed reload is only logged, so it never alters the result of the change that led to it.
Task<void> refresh_stickers_after_change(ChatParts chat) {
  auto refreshed = co_await refresh_my_stickers(chat);
  if (!refreshed)
    logging::logger("murmelo_core::chat::stickers")
        ->info("could not refresh the stickers code={}", client_error_code(refreshed.error()));
}

Task<Result<void>> delete_sticker(ChatParts chat, Uuid id) {
  ApiCall call{HttpMethod::del, "v1/stickers/" + id.to_string(), {}};
  auto done = co_await authorized_send(chat.session, std::move(call));
  if (done) co_await refresh_stickers_after_change(chat);
  co_return done;
}

Task<Result<Sticker>> set_sticker_emoji(ChatParts chat, Uuid id, std::string emoji) {
  boost::json::object body;
  body["emoji"] = unicode::trim(emoji);
  auto call = json_call(HttpMethod::patch, "v1/stickers/" + id.to_string(), boost::json::serialize(body));
  auto sticker = co_await authorized_read<Sticker>(chat.session, std::move(call));
  if (sticker) co_await refresh_stickers_after_change(chat);
  co_return sticker;
}

// Shows the new order at once: the picker is replaced in the chat state and announced before the
// service is asked. When no list has been loaded yet, nothing is shown early.
Task<Result<void>> reorder_my_stickers(ChatParts chat, std::vector<Uuid> ids) {
  std::optional<MyStickers> changed;
  {
    auto state = co_await chat.state.lock();
    if (state->stickers) {
      state->stickers->picker = ids;
      changed = state->stickers;
    }
  }
  if (changed) emit_event(chat.out, stickers_event(*changed));
  auto call = json_call(HttpMethod::put, "v1/stickers/mine/order", id_list_body(ids));
  auto done = co_await authorized_send(chat.session, std::move(call));
  // Runs after a failure as well, so that a successful reload replaces a refused order with the
  // service's own.
  co_await refresh_stickers_after_change(chat);
  co_return done;
}

Task<Result<StickerPack>> create_sticker_pack(ChatParts chat, std::string title, PackVisibility visibility,
                                              std::string source) {
  // A bad title ends the call here, before any request.
  VY_CO_TRY(auto clean, clean_pack_title(title));
  // Keys in ascending order: source, title, visibility.
  boost::json::object body;
  body["source"] = source;
  body["title"] = clean;
  body["visibility"] = visibility_text(visibility);
  auto call = json_call(HttpMethod::post, "v1/sticker-packs", boost::json::serialize(body));
  // No reload follows here; create_upload_sticker_pack does its own, and another caller must do
  // the same if the held list has to reflect the change.
  co_return co_await authorized_read<StickerPack>(chat.session, std::move(call));
}

Task<Result<StickerPack>> create_upload_sticker_pack(ChatParts chat, std::string title, PackVisibility visibility) {
  std::string source = "upload";
  auto pack = co_await create_sticker_pack(chat, std::move(title), visibility, std::move(source));
  if (pack) co_await refresh_stickers_after_change(chat);
  co_return pack;
}

Task<Result<StickerPack>> fetch_sticker_pack(ChatParts chat, Uuid id) {
  ApiCall call{HttpMethod::get, pack_path(id), {}};
  co_return co_await authorized_read<StickerPack>(chat.session, std::move(call));
}

Task<Result<StickerPack>> update_sticker_pack(ChatParts chat, Uuid id, std::optional<std::string> title,
                                              std::optional<PackVisibility> visibility) {
  // Holds just the fields to change: a new title alone gives {"title":"Cats"}, and with neither
  // given the body is {}.
  boost::json::object body;
  if (title) {
    VY_CO_TRY(auto clean, clean_pack_title(*title));
    body["title"] = clean;
  }
  if (visibility) body["visibility"] = visibility_text(*visibility);
  auto call = json_call(HttpMethod::patch, pack_path(id), boost::json::serialize(body));
  auto pack = co_await authorized_read<StickerPack>(chat.session, std::move(call));
  if (pack) co_await refresh_stickers_after_change(chat);
  co_return pack;
}

Task<Result<void>> delete_sticker_pack(ChatParts chat, Uuid id) {
  ApiCall call{HttpMethod::del, pack_path(id), {}};
  auto done = co_await authorized_send(chat.session, std::move(call));
  if (done) co_await refresh_stickers_after_change(chat);
  co_return done;
}

Task<Result<StickerPack>> order_sticker_pack(ChatParts chat, Uuid id, std::vector<Uuid> ids) {
  auto call = json_call(HttpMethod::put, pack_path(id, "/order"), id_list_body(ids));
  auto pack = co_await authorized_read<StickerPack>(chat.session, std::move(call));
  if (pack) co_await refresh_stickers_after_change(chat);
  co_return pack;
}

Task<Result<void>> set_sticker_pack_added(ChatParts chat, Uuid id, bool on) {
  ApiCall call{on ? HttpMethod::put : HttpMethod::del, pack_path(id, "/added"), {}};
  auto done = co_await authorized_send(chat.session, std::move(call));
  if (done) co_await refresh_stickers_after_change(chat);
  co_return done;
}

Task<Result<std::vector<StickerPack>>> browse_sticker_packs(ChatParts chat, std::optional<std::string> query) {
  // A query of white space alone becomes empty and is left out below, which gives the same request
  // as no query.
  std::string q = query ? unicode::trim(*query) : std::string();
  // Builds a fresh request from the token it is handed, so nothing is tied to an earlier token; q
  // is captured by reference and stays alive in this coroutine while the call is awaited.
  auto send = [&](std::string_view token) -> Task<Result<PackList>> {
    ApiCall call{HttpMethod::get, "v1/sticker-packs", {}};
    auto request = make_api_request(chat.session.api, call, token);
    if (!q.empty()) request.query("q", q);
    return send_read<PackList>(std::move(request), json::Rules::service);
  };
  VY_CO_TRY(auto list, co_await with_session_token(chat.session, send));
  co_return std::move(list.items);
}

std::string sticker_to_json(const Sticker& sticker) { return json::write_text(sticker); }

std::string sticker_pack_list_json(const std::vector<StickerPack>& packs) { return json::write_text(packs); }

}  // namespace murmelo::core
