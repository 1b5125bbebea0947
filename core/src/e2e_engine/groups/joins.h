#pragma once
// How this device comes to hold a chat's group, and what it knows of devices: joining
// from an inbox Welcome (only into a chat of this account), joining by external
// commit from the chat's GroupInfo, learning several users' key directories, the
// members of a chat's group as this device sees them, and the account's encryption
// devices as the service lists them.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_engine/groups/api_groups.h"
#include "e2e_engine/groups/inbox_records.h"
#include "e2e_engine/identity/engine_slot.h"
#include "e2e_engine/identity/setup.h"
#include "groups/inbox.h"

namespace murmelo::core {

// GET v1/conversations/{id}/e2e: the chat's group on the service.
struct Group {
  Uuid conversation_id;
  std::optional<json::Base64Bytes> group_id;
  std::optional<std::uint16_t> suite;
  std::int64_t epoch = 0;
  std::int64_t last_seq = 0;
};
constexpr auto json_record(json::Tag<Group>) {
  return json::record("Group", json::required("conversation_id", &Group::conversation_id),
                      json::optional("group_id", &Group::group_id), json::optional("suite", &Group::suite),
                      json::required("epoch", &Group::epoch), json::required("last_seq", &Group::last_seq));
}

// GET v1/conversations/{id}/e2e/group-info.
struct Gi {
  json::Base64Bytes group_info;
};
constexpr auto json_record(json::Tag<Gi>) { return json::record("Gi", json::required("group_info", &Gi::group_info)); }

// GET v1/conversations/{id}/e2e/commits?since={epoch}: the accepted commits the
// service still holds from that epoch on, oldest first, each by the epoch it was made in.
struct HeldCommit {
  std::int64_t epoch = 0;
  json::Base64Bytes commit;
};
constexpr auto json_record(json::Tag<HeldCommit>) {
  return json::record("HeldCommit", json::required("epoch", &HeldCommit::epoch),
                      json::required("commit", &HeldCommit::commit));
}
struct HeldCommits {
  std::vector<HeldCommit> items;
};
constexpr auto json_record(json::Tag<HeldCommits>) {
  return json::record("HeldCommits", json::required("items", &HeldCommits::items));
}

Task<Result<Group>> fetch_chat_group(const ApiContext& api, std::string_view token, const Uuid& chat_id);
Task<Result<Gi>> fetch_group_info(const ApiContext& api, std::string_view token, const Uuid& chat_id);

// The users that could not be learned, each with its code; a network or server
// failure stops the list and is returned (users learned before it stay learned).
using TrustFailures = std::vector<std::pair<std::string, std::string>>;
Task<Result<TrustFailures>> trust_user_list(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                            const std::vector<std::string>& user_ids);

// The chat's group on this device, joined by external commit when it has none that
// loads; the commit is posted, then the own directory refreshed and the devices it
// no longer certifies removed.
Task<Result<GroupBytes>> join_group_from_info(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                              const Uuid& chat_id);

// What the service's list of a group's missed commits did: moved the group on, held
// none for it (it keeps none, or none from the group's epoch on: only a join helps),
// or was wrong (another group's commit, an epoch before the one asked for, bytes that
// do not decode or apply): the list is read again later, the group kept as it stands.
enum class MissedCommits { moved, none_held, wrong };

// The accepted commits the chat's group missed, read from the service where it still
// holds them and applied in order from the group's epoch on, so that the messages of
// those epochs still read. Only a commit of this group at the epoch the group stands
// at is applied; anything else ends the list. Nothing is read while a commit of this
// device waits for its answer. The identities each applied commit added go into
// `added`. A failed request (a status of 429 or above 499, a body over the cap or
// unreadable, no answer) is the error.
Task<Result<MissedCommits>> read_missed_commits(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                                const Uuid& chat_id, std::vector<std::string>& added);

// Reads this device's waiting inbox under the lock the caller holds.
using ReadInbox = std::function<Task<Result<void>>()>;

// As join_group_from_info, and also when the bound group is behind the service's
// epoch (commits it can no longer read were missed) or the service names another
// group: the stale group goes first. With `read_first`, a group behind the service's
// is behind only if it still is once the inbox was read after the service's epoch:
// a commit still waiting there is followed, not joined around. A read that fails
// leaves the group as it is and is the answer.
Task<Result<GroupBytes>> rejoin_chat_group(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                           const Uuid& chat_id, const ReadInbox& read_first = {});

// After recovery or linking: rejoins each chat in turn (rejoin_chat_group); answers
// those that could not be rejoined. A chat the service no longer calls encrypted is
// passed over silently.
Task<std::vector<Uuid>> rejoin_encrypted_chats(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                               std::vector<Uuid> chats);

// Recovery with the recovery words (identity/setup.h's recover_identity), then the
// chats the refreshed chat list marks encrypted rejoined under the same engine lock;
// answers those that could not be rejoined.
Task<Result<std::vector<Uuid>>> e2e_recover(CoreClient& client, ChatParts chat, SecretText words);

// Joins an inbox Welcome and binds its group to the Welcome's chat. A chat this
// account is not a member of, or a group that is not that chat's, is refused and
// recorded so; a failed request leaves the Welcome for its next delivery.
Task<Result<e2e::groups::ApplyOutcome>> join_inbox_welcome(const ApiContext& api, std::string_view token,
                                                           OpenEngine& engine, const Welcome& welcome);

// (user id, device id) of each member leaf of the chat's group whose identity parses,
// in leaf order; none when the engine is not open here or the chat has no group.
Task<std::optional<std::vector<std::pair<Uuid, Uuid>>>> chat_group_identities(std::shared_ptr<EngineSlot> slot,
                                                                              const Uuid& chat_id);

struct MyDevice {
  Uuid device_id;
  std::string name;
  std::string platform;
  std::string app_version;
  std::string created_at;
  std::string last_used_at;
  bool signed_in = false;
  bool current = false;
};
constexpr auto json_record(json::Tag<MyDevice>) {
  using D = MyDevice;
  return json::record("MyDevice", json::required("device_id", &D::device_id), json::required("name", &D::name),
                      json::required("platform", &D::platform), json::required("app_version", &D::app_version),
                      json::required("created_at", &D::created_at), json::required("last_used_at", &D::last_used_at),
                      json::required("signed_in", &D::signed_in), json::required("current", &D::current));
}
struct MyDevices {
  std::vector<MyDevice> items;
};
constexpr auto json_record(json::Tag<MyDevices>) {
  return json::record("MyDevices", json::required("items", &MyDevices::items));
}

// GET v1/e2e/devices.
Task<Result<std::vector<MyDevice>>> fetch_my_devices(const ApiContext& api, std::string_view token);

}  // namespace murmelo::core
