// The sticker kinds of the file protocol, standing in for its answerer.

#include <memory>

#include "bridge/managed_state.h"
#include "commands/stickers/hooks.h"
#include "stickers/serve.h"

namespace vy::desktop {

namespace mc = murmelo::core;

namespace {

// Maps the core's error codes to HTTP statuses. The order matters: "sticker.not_found" also starts
// with "sticker.", so tested later it would give 415 instead of 404. Codes not named here give
// 502.
int status_of(const mc::ClientError& error) {
  const auto code = mc::client_error_code(error);
  if (code == "file.not_found" || code == "sticker.not_found") return 404;
  if (code == "file.not_inline" || code.starts_with("sticker.")) return 415;
  return 502;
}

// A reply with no body. The origin header is set on failures too, so that the page can read the
// status across origins.
shell::HttpResponse bare(int status) {
  shell::HttpResponse r;
  r.status = status;
  r.headers.push_back({"Access-Control-Allow-Origin", std::string(shell::kPageOrigin)});
  return r;
}

// Holds its own share of the chat core, which keeps the core alive while the content is being
// fetched, even if the session lets go of it.
mc::Task<void> serve_sticker(std::shared_ptr<mc::ChatCore> chat_core, char kind, mc::Uuid id,
                             shell::SchemeResponder responder) {
  auto parts = chat_core->chat_parts();
  auto content = co_await mc::sticker_file_content(parts, kind, id);
  if (!content) {
    responder.respond(bare(status_of(content.error())));
    co_return;
  }
  const auto* begin = reinterpret_cast<const std::byte*>(content->bytes.data());
  auto r = shell::HttpResponse::bytes(200, content->content_type,
                                      std::vector<std::byte>(begin, begin + content->bytes.size()));
  r.headers.push_back({"Access-Control-Allow-Origin", std::string(shell::kPageOrigin)});
  r.headers.push_back({"X-Content-Type-Options", "nosniff"});
  r.headers.push_back({"Cache-Control", "no-store"});
  responder.respond(std::move(r));
}

}  // namespace

void answer_vy_file(shell::App& app, mc::Runtime& runtime, shell::SchemeRequest request,
                    shell::SchemeResponder responder) {
  // "/k/<sticker id>"
  const std::string_view path = request.path;
  // The length test guards the indexing and demands at least one character of id: "/k/" has length
  // 3 and ends as a 404.
  auto id = path.size() > 3 && path[0] == '/' && path[2] == '/' ? mc::Uuid::parse(path.substr(3)) : std::nullopt;
  const char kind = path.size() > 1 ? path[1] : '\0';
  auto core = app.state().try_get<Core>();
  if (!id || (kind != 'k' && kind != 'j' && kind != 'w') || !core || !core->running()) {
    responder.respond(bare(404));
    return;
  }
  // The task gets the core, the kind and the parsed id as its own values; the path view would not
  // outlive this request.
  auto running = core->running()->chat_core;
  runtime.spawn(serve_sticker(std::move(running), kind, *id, std::move(responder)), "vy-file sticker");
}

}  // namespace vy::desktop
