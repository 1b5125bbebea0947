// The file protocol's local sources: a staged file (kind 's', by staging token) and an
// attachment of a send still in progress (kind 'p'). Neither asks the service, so a
// staged file is served while signed out.

#include "commands/files_fetch/local_source.h"
#include "chat/files/content_types.h"
#include "chat/files/tus.h"
#include "chat/files/checks.h"

namespace vy::desktop {

namespace mc = murmelo::core;

namespace {

FileSource not_inline() { return FileSource{mc::ClientError::server(murmelo::core::codes::file_not_inline, std::nullopt, 400)}; }

// The whole of a source within its type's inline ceiling, read on the blocking pool.
mc::Task<FileSource> whole_item(boost::asio::thread_pool* pool, std::string content_type, mc::StagedSource source,
                                std::uint64_t size) {
  auto ceiling = mc::inline_size_limit(content_type);
  if (!ceiling || size > *ceiling) co_return not_inline();
  auto read = [source = std::move(source), size] { return mc::read_staged_chunk(source, 0, size); };
  auto bytes = co_await mc::run_blocking(pool, std::move(read));
  if (!bytes) co_return FileSource{std::move(bytes.error())};
  const auto* begin = reinterpret_cast<const std::byte*>(bytes->data());
  auto shared = std::make_shared<const std::vector<std::byte>>(begin, begin + bytes->size());
  co_return FileSource{mc::WholeItem{std::move(content_type), std::move(shared)}};
}

}  // namespace

mc::Task<FileSource> staged_file_source(std::shared_ptr<Core> core, std::shared_ptr<Staging> staging,
                                        boost::asio::thread_pool* pool, const FileRequest& request) {
  if (request.kind == 's') {
    auto staged = staging ? staging->peek(request.id) : std::nullopt;
    if (!staged) co_return FileSource{mc::ClientError::wrong_state()};
    std::string type = mc::guess_content_type(staged->name);
    if (auto video = mc::video_type(type); video && staged->source.on_disk()) {
      co_return FileSource{mc::VideoStream{std::string(*video), *staged->source.on_disk(), staged->size, std::nullopt}};
    }
    co_return co_await whole_item(pool, std::move(type), std::move(staged->source), staged->size);
  }
  auto* running = core ? core->running() : nullptr;
  if (!running) co_return FileSource{mc::ClientError::wrong_state()};
  std::optional<std::pair<std::string, mc::StagedSource>> found;
  std::uint64_t size = 0;
  {
    auto state = co_await running->chat_core->chat_state.lock();
    for (const auto& p : state->pending) {
      if (p.client_msg_id != request.id) continue;
      const std::size_t count = p.attachments.empty() ? (p.attachment ? 1 : 0) : p.attachments.size();
      if (request.index >= count) break;
      const auto& a = p.attachments.empty() ? *p.attachment : p.attachments[request.index];
      // The bytes are those the upload reads, or those a send of the last run stored; a
      // send without either has none here.
      auto batch = state->upload_batches.find(p.client_msg_id);
      if (batch != state->upload_batches.end() && request.index < batch->second.slots.size()) {
        found.emplace(a.content_type, batch->second.slots[request.index].file.source);
      } else if (auto unsent = state->restored_unsent.find(p.client_msg_id);
                 unsent != state->restored_unsent.end() && request.index < unsent->second.files.size()) {
        found.emplace(a.content_type, unsent->second.files[request.index].source);
      } else {
        break;
      }
      size = a.size_bytes;
      break;
    }
  }
  if (!found) co_return FileSource{mc::ClientError::server(murmelo::core::codes::file_not_found, std::nullopt, 400)};
  co_return co_await whole_item(pool, std::move(found->first), std::move(found->second), size);
}

}  // namespace vy::desktop
