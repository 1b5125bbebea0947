#pragma once
// An outgoing message until the service accepts it or the user discards it. The send
// path creates and changes entries; the merge of the accepted message removes its
// entry (chat/history); chat/pending shows a chat's entries to the user interface.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/message.h"

namespace murmelo::core {

// The link preview prepared for a message and sent with it; never shown as pending.
struct LinkPreviewDraft {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> site_name;
  std::optional<std::string> image;
  std::optional<std::uint16_t> image_width;
  std::optional<std::uint16_t> image_height;
  friend bool operator==(const LinkPreviewDraft&, const LinkPreviewDraft&) = default;
};

struct PendingState {
  enum class Kind { uploading, sending, waiting, failed };
  Kind kind = Kind::sending;
  std::string code;  // the dotted code of a failed send
  friend bool operator==(const PendingState&, const PendingState&) = default;
};

struct PendingAttachment {
  AttachmentKind kind = AttachmentKind::file;
  std::string filename;
  std::string content_type;
  std::uint64_t size_bytes = 0;
  std::optional<std::int32_t> duration_ms;
  std::uint64_t sent_bytes = 0;  // raised by the upload as it advances
  friend bool operator==(const PendingAttachment&, const PendingAttachment&) = default;
};

struct PendingMessage {
  Uuid client_msg_id;
  Uuid conversation_id;
  std::string body;
  std::optional<Uuid> reply_to_id;
  std::optional<std::string> reply_quote;
  bool silent = false;
  bool no_preview = false;
  std::optional<std::string> send_at;
  std::optional<Uuid> thread_root_id;
  bool also_in_chat = false;
  PendingState state;
  std::optional<PendingAttachment> attachment;
  std::vector<PendingAttachment> attachments;
  std::optional<Sticker> sticker;
  std::optional<LinkPreviewDraft> link_preview;
  friend bool operator==(const PendingMessage&, const PendingMessage&) = default;
};

}  // namespace murmelo::core
