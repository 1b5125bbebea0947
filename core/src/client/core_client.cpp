/*
 * Wakes the reconnect wait when the connection is offline, and assembles a chat core from its
 * parts.
 */
#include "client/core_client.h"

namespace murmelo::core {

void ChatCore::nudge_if_offline() {
  if (connection() == ConnectionState::offline) reconnect_nudge.notify_one();
}

std::shared_ptr<ChatCore> ChatCore::create(std::shared_ptr<CoreClient> client, std::shared_ptr<EventSink> sink,
                                           CoreConfig config) {
  auto core = std::make_shared<ChatCore>();
  core->self_ref = core;
  core->client = std::move(client);
  core->sink = std::move(sink);
  // Copied before the next line moves the config away, which would leave the path moved from.
  core->files_dir = config.files_dir;
  core->config = std::move(config);
  return core;
}

}  // namespace murmelo::core
