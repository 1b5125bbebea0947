#pragma once
// A file message of an encrypted chat from the pending entry to the post: the entry is
// added, the send task seals, uploads and posts its files (upload_encrypted_files) and
// then drops the entry, or marks it failed with the send's code. A failed message keeps
// its files until it is retried or discarded.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "chat/state/chat_parts.h"
#include "chat/state/encrypted_sends.h"

namespace murmelo::core {

// The encrypted file messages an engine port holds, by client message id.
struct FileSends {
  // One message's files while it is pending, and whether a send task runs for it.
  struct Outgoing {
    EncryptedFileMessage message;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    bool running = false;
  };
  std::mutex mutex;
  std::map<Uuid, Outgoing> sends;  // under mutex
};

// The engine's send_encrypted_files.
Task<Result<void>> queue_encrypted_file_message(FileSends& sends, ChatParts chat, EncryptedFileMessage message);

// Starts the send of a failed or waiting encrypted file message again; false when the
// client message id names none.
Task<bool> retry_encrypted_file_message(FileSends& sends, ChatParts chat, const Uuid& client_msg_id);

// The client message ids of the file messages held here (waiting, sending or failed).
std::vector<Uuid> queued_encrypted_file_messages(FileSends& sends);

// Stops the message's send and forgets its files.
void stop_encrypted_file_message(FileSends& sends, const Uuid& client_msg_id);
// Forgets the message's files without stopping a send that runs: it went out from the journal.
void forget_encrypted_file_message(FileSends& sends, const Uuid& client_msg_id);
// The same for every message held here: the account they were queued for is gone.
void stop_all_encrypted_file_messages(FileSends& sends);

}  // namespace murmelo::core
