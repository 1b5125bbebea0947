#include "chat/folders/folders.h"

#include "chat/state/list_events.h"

#include <algorithm>

#include "api/send.h"
#include "session/authorized.h"

namespace murmelo::core {
namespace {

constexpr std::uint16_t kPreconditionFailed = 412;

ClientError undecodable() { return ClientError::protocol("could not decode the response"); }

struct Attempt {
  HttpMethod method;
  std::string path;
  std::optional<std::string> body;
};

Attempt attempt_of(const FolderChange& change) {
  return std::visit(
      [](const auto& c) -> Attempt {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, FolderCreate>) {
          return {HttpMethod::post, "v1/me/folders", json::write_text(c.input)};
        } else if constexpr (std::is_same_v<C, FolderUpdate>) {
          return {HttpMethod::put, "v1/me/folders/" + c.id.to_string(), json::write_text(c.input)};
        } else if constexpr (std::is_same_v<C, FolderDelete>) {
          return {HttpMethod::del, "v1/me/folders/" + c.id.to_string(), std::nullopt};
        } else {
          json::Writer w;
          w.begin_object();
          w.key("ids");
          json::write(w, c.ids);
          w.end_object();
          return {HttpMethod::put, "v1/me/folders/order", w.take()};
        }
      },
      change);
}

Task<std::optional<std::int64_t>> stored_version(ChatParts chat) {
  auto state = co_await chat.state.lock();
  auto list = stored_folder_list(*state);
  if (!list) co_return std::nullopt;
  co_return list->version;
}

}  // namespace

std::optional<FolderList> read_folder_list(std::string_view text) {
  // The stored rules also take the list as a two-element array.
  auto list = json::read_text<FolderList>(text, json::Rules::stored);
  if (!list) return std::nullopt;
  return std::move(*list);
}

std::optional<FolderList> stored_folder_list(const ChatState& state) { return state.folders; }

void store_folder_list(ChatState& state, const ChatOutlet& out, const FolderList& list) {
  state.folders = list;
  emit_event(out, folders_event(list));
}

FolderList clone_folder_list(const FolderList& list) { return list; }

Task<void> apply_folder_list(ChatParts chat, FolderList list) {
  auto state = co_await chat.state.lock();
  if (auto stored = stored_folder_list(*state); stored && stored->version > list.version) co_return;
  store_folder_list(*state, chat.out, list);
}

Task<Result<void>> get_folders(ChatParts chat) {
  auto list = co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_json(build_api_request(chat.session.api, HttpMethod::get, "v1/me/folders", token),
                     [](std::string_view text) { return read_folder_list(text); });
  });
  if (!list) co_return std::unexpected(std::move(list.error()));
  co_await apply_folder_list(chat, std::move(*list));
  co_return Result<void>{};
}

std::vector<Uuid> adjust_reorder(const std::vector<Uuid>& requested, const FolderList& list) {
  std::vector<Uuid> out;
  const auto listed = [&](const Uuid& id) {
    return std::any_of(list.folders.begin(), list.folders.end(), [&](const Folder& f) { return f.id == id; });
  };
  const auto taken = [&](const Uuid& id) { return std::find(out.begin(), out.end(), id) != out.end(); };
  for (const auto& id : requested)
    if (listed(id) && !taken(id)) out.push_back(id);
  for (const auto& f : list.folders)
    if (!taken(f.id)) out.push_back(f.id);
  return out;
}

Task<Result<void>> change_folders(ChatParts chat, FolderChange change) {
  auto version = co_await stored_version(chat);
  if (!version) {
    if (auto loaded = co_await get_folders(chat); !loaded) co_return loaded;
    version = (co_await stored_version(chat)).value_or(0);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    Attempt call = attempt_of(change);
    auto answer = co_await with_session_token(chat.session, [&](std::string_view token) -> Task<Result<HttpResponse>> {
      HttpRequest request = build_api_request(chat.session.api, call.method, call.path, token);
      request.header("If-Match", std::to_string(*version));
      if (call.body) request.body(*call.body, "application/json");
      auto client = request.client();
      auto sent = co_await client->send(request);
      if (!sent) co_return std::unexpected(map_transport_error(sent.error()));
      if (sent->status == kPreconditionFailed || (sent->status >= 200 && sent->status <= 299)) co_return std::move(*sent);
      co_return std::unexpected(error_from_response(*sent));
    });
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    if (answer->status != kPreconditionFailed) {
      if (!decode_json_value(answer->body)) co_return std::unexpected(undecodable());
      co_return co_await get_folders(chat);
    }
    auto current = read_folder_list(answer->body);
    if (!current) co_return std::unexpected(undecodable());
    version = current->version;
    if (auto* reorder = std::get_if<FolderReorder>(&change)) reorder->ids = adjust_reorder(reorder->ids, *current);
    co_await apply_folder_list(chat, std::move(*current));
  }
  co_return std::unexpected(ClientError::server(codes::folders_changed, std::nullopt, kPreconditionFailed));
}

}  // namespace murmelo::core
