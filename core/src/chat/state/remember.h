#pragma once
// What happens to every server message on its way into the chat state or out to the
// user interface: the local encrypted history completes it from the copy it
// decrypted, and the attachments of an encrypted message are indexed by id (the file
// commands look them up there).
//
// Threading: remember_message runs under the chat-state lock or without it; it takes
// the attachment index's mutex and, inside check_local_consistency, the local
// history's own lock, never the other way round.

#include <cstddef>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "model/message.h"

namespace murmelo::core {

// The account's local history of decrypted messages, as the chat state uses it. The
// encrypted history implements it; until it is open there is none.
class LocalHistory {
 public:
  virtual ~LocalHistory() = default;
  virtual bool is_open() const = 0;
  // Fills in what the history decrypted (content, files, poll, preview; a reply's
  // snippet) and logs where the service's copy disagrees with it.
  virtual void check_local_consistency(Message& message) = 0;
  // The stored message as a Message; none when it holds none or cannot read it.
  virtual std::optional<Message> message_by_id(const Uuid& message_id) = 0;
};

struct AttachmentPlace {
  Uuid message_id;
  std::size_t position = 0;  // in the message's list of files
  friend bool operator==(const AttachmentPlace&, const AttachmentPlace&) = default;
};

// Attachment id to the encrypted message that carries it, behind its own mutex.
struct AttachmentIndex {
  std::mutex mutex;
  std::unordered_map<Uuid, AttachmentPlace> entries;

  std::optional<AttachmentPlace> find(const Uuid& attachment);
  void clear();
};

// A message's files: its `attachments` when there are any, else its one `attachment`.
std::vector<const Attachment*> message_files(const Message& message);

// Completes `message` in place from the local history and indexes the files of a
// message that came encrypted. Without an open local history it does nothing.
void remember_message(LocalHistory* history, AttachmentIndex& index, Message& message);

}  // namespace murmelo::core
