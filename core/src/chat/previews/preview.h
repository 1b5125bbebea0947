#pragma once
// A link preview made on this computer: the first link of a text, its page fetched
// through the guarded client and parsed, its image turned into a thumbnail. The
// client is built once, on first use, and kept for the core's life.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/client_error.h"
#include "chat/state/pending_message.h"
#include "chat/previews/guarded_client.h"

namespace murmelo::core {

// The write-once cell of the core's link-preview client.
class LinkPreviewClientCell {
 public:
  // The stored client; built on first use ("client.config" when it cannot be, and
  // the cell stays empty so a later call tries again).
  Result<std::shared_ptr<LinkPreviewClient>> get(boost::asio::thread_pool& blocking);
  // Options the client is built with (tests point it at a local server).
  void set_options(LinkPreviewClientOptions options);

 private:
  std::mutex mutex_;
  std::shared_ptr<LinkPreviewClient> client_;
  LinkPreviewClientOptions options_;
};

// The draft, none when the text has no link; the page's failure as the error.
Task<std::expected<std::optional<LinkPreviewDraft>, LinkPreviewError>> fetch_link_preview(
    std::shared_ptr<LinkPreviewClient> client, std::string text);

// chat_link_preview: every fetch failure answers none (logged at debug, without the
// address); only building the client fails.
Task<Result<std::optional<LinkPreviewDraft>>> make_link_preview(LinkPreviewClientCell& cell,
                                                                boost::asio::thread_pool& blocking,
                                                                std::string text);

}  // namespace murmelo::core
