#pragma once
// A file send as it is stored on disk until the service accepts it: enough to show it
// again after the program ended and to send it again from its files.

#include <string>
#include <vector>

#include "chat/state/send_options.h"
#include "chat/state/upload_records.h"
#include "json/uuid.h"

namespace murmelo::core {

struct UnsentFileSend {
  json::Uuid client_msg_id;
  json::Uuid conversation_id;
  std::string caption;
  SendOptions options;
  std::vector<OutgoingFile> files;
};

}  // namespace murmelo::core
