// The encrypted inbox applied to this device's groups: each item in its own
// transaction, exactly once, its decrypted result queued in e2e_inbox; a Welcome
// joined after every member device passed the trust check.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "groups/group_store.h"

namespace murmelo::e2e::groups {

// One inbox item as the group layer takes it.
struct GroupItem {
  std::string item_id;
  Bytes message;
};

struct ApplyOutcome {
  struct Message {
    std::string item_id;
    std::int64_t inbox_id = 0;
    bool operator==(const Message&) const = default;
  };
  struct MembersChanged {
    std::string item_id;
    Bytes group_id;
    std::uint64_t epoch = 0;
    std::vector<std::string> added;
    std::vector<std::string> removed;
    bool operator==(const MembersChanged&) const = default;
  };
  struct RemovedFromGroup {
    std::string item_id;
    Bytes group_id;
    bool operator==(const RemovedFromGroup&) const = default;
  };
  struct Joined {
    std::string item_id;
    Bytes group_id;
    std::uint64_t epoch = 0;
    bool operator==(const Joined&) const = default;
  };
  struct Duplicate {
    std::string item_id;
    bool operator==(const Duplicate&) const = default;
  };
  struct Refused {
    std::string item_id;
    std::string reason;
    bool operator==(const Refused&) const = default;
  };
  struct NeedKeys {
    std::string item_id;
    std::vector<std::string> user_ids;
    bool operator==(const NeedKeys&) const = default;
  };
  struct Failed {
    std::string item_id;
    std::string reason;
    bool operator==(const Failed&) const = default;
  };
  using Variant = std::variant<Message, MembersChanged, RemovedFromGroup, Joined, Duplicate, Refused, NeedKeys, Failed>;
  Variant value;

  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  [[nodiscard]] const std::string& item_id() const;
  // The log form: `Refused { item_id: "c:3", reason: "..." }`.
  [[nodiscard]] std::string debug() const;
  bool operator==(const ApplyOutcome&) const = default;
};

inline constexpr std::string_view kNotCertified = "a device in it is not certified by its account key";

// One outcome per item, in order. A database failure outside an item's own work, and
// a transient local failure (the database, the disk, the MLS storage) inside it, end
// the call with the error: that item is rolled back and recorded nowhere, so it is
// applied again on its next delivery. Items committed before stay committed.
E2eResult<std::vector<ApplyOutcome>> apply_group_message(E2eStore& store, const std::vector<GroupItem>& items);

// Joins the group of an inbox Welcome: Joined, Duplicate, NeedKeys or Refused. Errors
// leave nothing of the join behind; none of them is recorded. With `chat_id`, a
// group that is not that chat's (by its id) is GroupMismatch before anything is kept.
E2eResult<ApplyOutcome> join_group_from_welcome(E2eStore& store, const GroupItem& item,
                                                std::optional<std::string_view> chat_id = std::nullopt);

// ---- the bookkeeping both share, inside the caller's transaction ----

E2eResult<bool> is_item_processed(E2eStore& store, std::string_view item_id);
E2eResult<void> record_processed_item(E2eStore& store, std::string_view item_id, std::string_view outcome,
                                      std::optional<std::string_view> detail);
E2eResult<std::int64_t> insert_inbox_row(E2eStore& store, std::string_view item_id, BytesView group_id,
                                         std::int64_t epoch, std::string_view kind, std::string_view sender,
                                         BytesView body);
E2eResult<std::optional<std::set<std::string>>> read_group_roster(E2eStore& store, BytesView group_id);
// Whether the user was on the group's roster and has left the chat since.
E2eResult<bool> was_in_roster(E2eStore& store, BytesView group_id, std::string_view user_id);
// True: the item waits for these users' keys (asked again now). False: every user was
// learned since it last asked and it is still not certified: refuse it.
E2eResult<bool> note_need_keys(E2eStore& store, std::string_view item_id, const std::vector<std::string>& user_ids);
// The users whose keys the chat's items still wait for (not applied nor refused since).
E2eResult<std::vector<std::string>> users_awaited_in_chat(E2eStore& store, std::string_view chat_id);

// Joins by external commit from a GroupInfo (one MLSMessage): the group at its new
// epoch, a pending rejoin and the journaled commit, in one transaction. Devices of
// this device's own user without a trusted entry pass; other unknown devices are
// NeedKeys.
E2eResult<JournaledCommit> join_by_group_info(E2eStore& store, BytesView group_info);

// A group's state and every row of it, binding included, inside the caller's
// transaction (a group this device was removed from, or joined by mistake).
E2eResult<void> remove_group_rows(E2eStore& store, BytesView group_id);
// A group this device fell out of, before it joins again: its MLS state, journaled
// commits, roster and rejoin mark go; its chat binding and its journaled messages stay,
// so that what the user wrote is sent into the group joined again.
E2eResult<void> forget_group_state(E2eStore& store, BytesView group_id);
// Journaled messages of a group moved to the group that replaced it, each to be
// encrypted afresh.
E2eResult<void> move_outbox_messages(E2eStore& store, BytesView from, BytesView to);

// A fault for tests: the next `count` writes of the store's group state by the two
// operations above fail as a full disk would.
void fail_next_group_writes(E2eStore& store, int count);

}  // namespace murmelo::e2e::groups
