#include "chat/core/core.h"

namespace murmelo::core {

void ChatCore::nudge_if_offline() {
  if (connection() == ConnectionState::offline) reconnect_nudge.notify_one();
}

ChatOutlet ChatCore::outlet() {
  return ChatOutlet{.sink = sink.get(),
                    .bookkeeping = bookkeeping,
                    .local_copy_dirty = snapshot_dirty,
                    .attachment_index = attachment_index,
                    .local_history = local_history.get()};
}

ChatParts ChatCore::chat_parts() {
  return ChatParts{client->session, chat_state, outlet(), &read_receipts, files_dir, self_ref, &upload_limits,
                   files ? &files->media_memory : nullptr, files ? &files->file_memory : nullptr, e2e.get(),
                   files ? &files->memory_flushes : nullptr};
}

std::shared_ptr<ChatCore> ChatCore::create(std::shared_ptr<CoreClient> client, std::shared_ptr<EventSink> sink,
                                           CoreConfig config) {
  auto core = std::make_shared<ChatCore>();
  core->self_ref = core;
  core->client = std::move(client);
  core->sink = std::move(sink);
  core->files_dir = config.files_dir;
  core->files = make_file_store(config.files_dir);
  core->config = std::move(config);
  return core;
}

}  // namespace murmelo::core
