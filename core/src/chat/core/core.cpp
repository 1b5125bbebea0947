/*
 * Builds a chat core and hands its parts to the chat features as bundles. create links the core to
 * itself and fills in client, sink and files; outlet and chat_parts then gather pointers into it,
 * so the core must stay alive while a bundle is in use.
 */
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
                    .local_history = local_history.get(),
                    .queue = &events};
}

// Needs client and e2e to be set, as both are dereferenced. Without a file store the four fields
// taken from files are null.
ChatParts ChatCore::chat_parts() {
  return ChatParts{.session = client->session,
                   .state = chat_state,
                   .out = outlet(),
                   .e2e = *e2e,
                   .read_receipts = &read_receipts,
                   .files_dir = files_dir,
                   .owner = self_ref,
                   .upload_limits = &upload_limits,
                   .media_memory = files ? &files->media_memory : nullptr,
                   .file_memory = files ? &files->file_memory : nullptr,
                   .file_store = files.get(),
                   .realtime = &realtime,
                   .upload_retry_delay = config.upload_retry_delay,
                   .memory_flushes = files ? &files->memory_flushes : nullptr,
                   .outcomes = &outcomes};
}

std::shared_ptr<ChatCore> ChatCore::create(std::shared_ptr<CoreClient> client, std::shared_ptr<EventSink> sink,
                                           CoreConfig config) {
  auto core = std::make_shared<ChatCore>();
  // A weak reference, so the core does not keep itself alive.
  core->self_ref = core;
  core->client = std::move(client);
  core->sink = std::move(sink);
  core->files_dir = config.files_dir;
  core->files = make_file_store(config.files_dir);
  // Moved last, because files_dir is read from it twice above.
  core->config = std::move(config);
  return core;
}

}  // namespace murmelo::core
