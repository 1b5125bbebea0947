#pragma once
// What a send of an encrypted chat hands the encryption port
// (chat/state/encryption_port.h): a change to an existing message, and a checked file
// message. Kept beside the port so that it names nothing of the features above it.

#include <cstdint>
#include <string>
#include <vector>

#include "chat/state/send_options.h"
#include "chat/state/upload_records.h"
#include "model/ids.h"

namespace murmelo::core {

// A change to an existing message of an encrypted chat.
struct EncryptedChange {
  enum class Kind { edit, remove, react, vote };
  Kind kind = Kind::edit;
  std::string text;                    // edit
  std::string emoji;                   // react
  bool on = false;                     // react
  std::vector<std::uint8_t> choices;   // vote
};

// A checked file message of an encrypted chat: files in message order.
struct EncryptedFileMessage {
  ChatId conversation_id;
  MessageId client_msg_id;
  std::string caption;
  SendOptions options;
  std::vector<OutgoingFile> files;
};

}  // namespace murmelo::core
