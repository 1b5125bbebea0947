/*
 * Holds the types that cross the wire for encrypted groups and the calls that carry them. Answer
 * types come with a json_record overload that tells the JSON reader which keys they have and which
 * may be missing. StartRequest and MessagePost have no such record: the *_json functions map them
 * to the generated request types and return the body text without sending it.
 */
#pragma once
// The service's group endpoints: key-package claims, a chat's group start, member
// commits and encrypted messages.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/api_context.h"
#include "api/client_error.h"
#include "json/json.h"
#include "runtime/runtime.h"

namespace murmelo::core {

using json::Uuid;
using GroupBytes = std::vector<std::uint8_t>;

struct ClaimedKeyPackage {
  Uuid user_id;
  Uuid device_id;
  json::Base64Bytes key_package;
};
// Selected by the tag's type. The keys are listed as required, so a package without its user or
// device is not accepted as an answer.
constexpr auto json_record(json::Tag<ClaimedKeyPackage>) {
  using C = ClaimedKeyPackage;
  return json::record("ClaimedKeyPackage", json::required("user_id", &C::user_id),
                      json::required("device_id", &C::device_id), json::required("key_package", &C::key_package));
}

// The envelope of a claim's answer; claim_key_packages hands out just the items.
struct Claimed {
  std::vector<ClaimedKeyPackage> items;
};
constexpr auto json_record(json::Tag<Claimed>) { return json::record("Claimed", json::required("items", &Claimed::items)); }

// The answer to a posted commit or a started group.
struct Accepted {
  // Optional in the answer, so code that reads it must cope with none.
  std::optional<std::int64_t> epoch;
};
constexpr auto json_record(json::Tag<Accepted>) {
  return json::record("Accepted", json::optional("epoch", &Accepted::epoch));
}

struct StartRequest {
  GroupBytes group_id;
  // The default is a fallback; post_e2e_start fills in the suite of the engine's store.
  std::uint16_t suite = 1;
  // Left out when the start's bundle carries no commit message.
  std::optional<GroupBytes> commit;
  std::optional<GroupBytes> welcome;
  std::optional<GroupBytes> group_info;
};

// seq and created_at have to be present, while the message's own id and sequence number may be
// missing. created_at stays text as received.
struct Posted {
  std::int64_t seq = 0;
  std::optional<Uuid> message_id;
  std::optional<std::int64_t> message_seq;
  std::string created_at;
};
constexpr auto json_record(json::Tag<Posted>) {
  using P = Posted;
  return json::record("Posted", json::required("seq", &P::seq), json::optional("message_id", &P::message_id),
                      json::optional("message_seq", &P::message_seq), json::required("created_at", &P::created_at));
}

// The body of POST e2e/messages.
struct MessagePost {
  GroupBytes ciphertext;
  Uuid client_msg_id;
  std::optional<Uuid> reply_to_id;
  // Set by message_post_for for bodies other than text, files and polls.
  bool control = false;
  // In file order, with a thumbnail's id directly after that of its file.
  std::vector<Uuid> attachment_ids;
};
std::string message_post_json(const MessagePost& post);
std::string start_request_json(const StartRequest& start);
std::string commit_request_json(const GroupBytes& commit, const std::optional<GroupBytes>& welcome,
                                const std::optional<GroupBytes>& group_info);

// POST v1/e2e/key-packages/claim {suite, user_ids}.
Task<Result<std::vector<ClaimedKeyPackage>>> claim_key_packages(const ApiContext& api, std::string_view token,
                                                                std::uint16_t suite, const std::vector<Uuid>& users);
// POST v1/conversations/{id}/e2e/start.
Task<Result<Accepted>> send_e2e_start(const ApiContext& api, std::string_view token, const Uuid& conversation_id,
                                      const StartRequest& start);
// POST v1/conversations/{id}/e2e/commit, nothing settled.
Task<Result<Accepted>> send_commit(const ApiContext& api, std::string_view token, const Uuid& conversation_id,
                                   const GroupBytes& commit, const std::optional<GroupBytes>& welcome,
                                   const std::optional<GroupBytes>& group_info);
// POST v1/conversations/{id}/e2e/messages.
Task<Result<Posted>> send_e2e_message(const ApiContext& api, std::string_view token, const Uuid& conversation_id,
                                      const MessagePost& post);

}  // namespace murmelo::core
