/*
 * Completes a message from the local history first, then files its attachments under their ids, so
 * that a later look-up by attachment id leads back to the message and the file's position in it.
 */
#include "chat/state/remember.h"

namespace murmelo::core {

std::optional<AttachmentPlace> AttachmentIndex::find(const Uuid& attachment) {
  std::lock_guard lock(mutex);
  auto it = entries.find(attachment);
  if (it == entries.end()) return std::nullopt;
  return it->second;
}

void AttachmentIndex::clear() {
  std::lock_guard lock(mutex);
  entries.clear();
}

std::vector<const Attachment*> message_files(const Message& message) {
  std::vector<const Attachment*> files;
  if (!message.attachments.empty()) {
    files.reserve(message.attachments.size());
    for (const auto& a : message.attachments) files.push_back(&a);
  } else if (message.attachment) {
    files.push_back(&*message.attachment);
  }
  return files;
}

void remember_message(LocalHistory* history, AttachmentIndex& index, Message& message) {
  if (!history || !history->is_open()) return;
  // Noted before the history completes the message in place, since that call may change the kind.
  const bool came_encrypted = message.kind == MessageKind::encrypted;
  history->check_local_consistency(message);
  if (!came_encrypted) return;
  const auto files = message_files(message);
  if (files.empty()) return;
  std::lock_guard lock(index.mutex);
  // An id already present is overwritten, so the message remembered last wins.
  for (std::size_t i = 0; i < files.size(); ++i) index.entries[files[i]->id] = AttachmentPlace{message.id, i};
}

}  // namespace murmelo::core
