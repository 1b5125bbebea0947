#pragma once
// The chat state's view of the account's local history: the store of decrypted
// messages behind the chat state's LocalHistory, open once the session's local store is.

#include "chat/state/remember.h"
#include "session/session_state.h"

namespace murmelo::core {

class EncryptedHistory final : public LocalHistory {
 public:
  explicit EncryptedHistory(SessionCore& session) : session_(session) {}
  bool is_open() const override;
  void check_local_consistency(Message& message) override;
  std::optional<Message> message_by_id(const Uuid& message_id) override;

 private:
  SessionCore& session_;
};

}  // namespace murmelo::core
