/*
 * Gives each operation it overrides a fixed answer and keeps no state, so tests can share or copy
 * it freely. Sending, posting a file body and starting encryption fail with e2e.unavailable, built
 * afresh by unavailable(). Checks, clean-up, events and worker calls finish at once with success,
 * false or nothing. The Task bodies co_return without awaiting, so none of them suspends part-way.
 */
#pragma once
// An encryption port that answers as a client without an engine does; a test
// overrides the one operation it watches.

#include "chat/sending/encrypted_files.h"
#include "chat/sending/encrypted_road.h"
#include "chat/state/encryption_port.h"
#include "payload/payload.h"

namespace murmelo::core::test {

struct LeastPort : EncryptionPort {
  static ClientError unavailable() { return ClientError::code("e2e.unavailable"); }

  // Succeeds although the sends fail: a caller that stops on an error here still goes on and meets
  // e2e.unavailable at the send itself.
  Task<Result<void>> ensure_chat_encrypted(ChatParts, const Uuid&) override { co_return Result<void>{}; }
  Task<Result<void>> send_text(ChatParts, const PendingMessage&) override { co_return std::unexpected(unavailable()); }
  Task<Result<void>> send_poll(ChatParts, const Uuid&, std::string, std::vector<std::string>, bool) override {
    co_return std::unexpected(unavailable());
  }
  Task<Result<void>> send_change(ChatParts, const Uuid&, const Uuid&, EncryptedChange) override {
    co_return std::unexpected(unavailable());
  }
  Task<bool> retry_send(ChatParts, const Uuid&) override { co_return false; }
  Task<void> remove_batch(ChatParts, const Uuid&) override { co_return; }
  Task<Result<void>> drop_journaled(ChatParts, const Uuid&, const Uuid&) override { co_return Result<void>{}; }
  Task<Result<void>> send_files(ChatParts, EncryptedFileMessage) override { co_return std::unexpected(unavailable()); }
  // A successful Result holding false, so has_value() is true here; the answer is in the inner
  // bool.
  Task<Result<bool>> journaled_send_exists(ChatParts, const Uuid&) override { co_return false; }
  Task<Result<void>> post_file_body(ChatParts, const Uuid&, const Uuid&, std::optional<e2e::payload::Body>) override {
    co_return std::unexpected(unavailable());
  }
  std::vector<Uuid> queued_sends(ChatParts) override { return {}; }
  void spawn_chat_task(ChatParts, const Uuid&, std::uint8_t) override {}
  Task<void> encrypt_new_group(ChatParts, const Uuid&) override { co_return; }
  Task<void> show_outbox_pending(ChatParts) override { co_return; }
  Task<Result<void>> start_chat_encryption(ChatParts, const Uuid&) override { co_return std::unexpected(unavailable()); }
  // Success with an empty optional: the caller sees that there are no keys, not an error.
  Task<Result<std::optional<CallKeys>>> call_keys(ChatParts, const Uuid&, const Uuid&) override {
    co_return std::optional<CallKeys>{};
  }
  Task<void> apply_event(ChatCore&, const RealtimeEvent&) override { co_return; }
  void after_connect(ChatCore&) override {}
  Task<void> top_up_key_packages(ChatCore&) override { co_return; }
  void wake_worker(ChatCore*) override {}
  void reset_worker(ChatCore*) override {}
};

}  // namespace murmelo::core::test
