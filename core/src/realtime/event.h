#pragma once
// A decoded realtime event: one variant per event name, in the catalogue's order, plus
// `UnknownEvent` for a name this client does not know. Each event owns its data.

#include <string>
#include <variant>
#include <vector>

#include "model/message.h"
#include "model/users.h"
#include "realtime/calls.h"
#include "realtime/chat_list_records.h"
#include "realtime/conversation_records.h"
#include "realtime/upload_limits.h"
#include "realtime/policy.h"
#include "realtime/scheduled_message.h"

namespace murmelo::core {

// `by_chat`: the event changes its chat's state in order with that chat's messages, so it
// waits behind the chat's events held aside for their pass (held_events.cpp). Typing,
// presence and calls change none of it, nor do events of no chat. Every event says, so
// that a new one is placed on purpose.
struct SessionHello { Hello data; static constexpr bool by_chat = false; };         // "hello"
struct MessageCreated { Message data; static constexpr bool by_chat = true; };      // "message.created"
struct MessageUpdated { Message data; static constexpr bool by_chat = true; };      // "message.updated"
// "conversation.updated"
struct ConversationUpdated { ConversationUpdatedData data; static constexpr bool by_chat = true; };
struct ConversationRead { ConversationReadData data; static constexpr bool by_chat = true; }; // "conversation.read"
struct Typing { TypingData data; static constexpr bool by_chat = false; };          // "typing"
struct Presence { PresenceData data; static constexpr bool by_chat = false; };      // "presence"
struct AttachmentUpdated { Attachment data; static constexpr bool by_chat = false; }; // "attachment.updated"
struct ConversationSettings { SettingsData data; static constexpr bool by_chat = true; }; // "conversation.settings"
struct DraftUpdated { DraftData data; static constexpr bool by_chat = true; };      // "draft.updated"
struct ThreadRead { ThreadReadData data; static constexpr bool by_chat = true; };   // "thread.read"
struct ThreadFollow { ThreadFollowData data; static constexpr bool by_chat = true; }; // "thread.follow"
struct PolicyUpdated { ClientPolicy data; static constexpr bool by_chat = false; }; // "policy.updated"
struct LimitsUpdated { LimitsUpdate data; static constexpr bool by_chat = false; }; // "limits.updated"
struct UserUpdated { User data; static constexpr bool by_chat = false; };           // "user.updated"
struct UsernameChanged { UsernameChange data; static constexpr bool by_chat = false; }; // "username.changed"
struct ScheduledUpdated { ScheduledMessage data; static constexpr bool by_chat = true; }; // "scheduled.updated"
struct FoldersUpdated { FoldersData data; static constexpr bool by_chat = false; }; // "folders.updated"
struct MessagesHidden { MessagesHiddenData data; static constexpr bool by_chat = true; }; // "messages.hidden"
// "conversation.cleared"
struct ConversationCleared { ConversationClearedData data; static constexpr bool by_chat = true; };
struct StickersChanged { static constexpr bool by_chat = false; };                  // "stickers.changed"
struct ContactsUpdated { static constexpr bool by_chat = false; };                  // "contacts.updated"
struct BlocksUpdated { static constexpr bool by_chat = false; };                    // "blocks.updated"
struct SpaceUpdated { SpaceData data; static constexpr bool by_chat = false; };     // "space.updated"
struct E2eItem { E2eItemData data; static constexpr bool by_chat = true; };         // "e2e.item", "e2e.welcome" (empty)
struct E2eKeyPackagesLow { static constexpr bool by_chat = false; };                // "e2e.keypackages.low"
struct E2eDeviceRemoved { static constexpr bool by_chat = false; };                 // "e2e.device.removed"
struct E2eDeviceAdded { E2eDeviceData data; static constexpr bool by_chat = false; }; // "e2e.device.added"
struct CallIncoming { Call data; static constexpr bool by_chat = false; };          // "call.incoming"
struct CallUpdated { CallUpdatedData data; static constexpr bool by_chat = false; }; // "call.updated"
struct CallEnded { Call data; static constexpr bool by_chat = false; };             // "call.ended"
struct GroupCallStarted { GroupCallData data; static constexpr bool by_chat = false; }; // "call.group_started"
// "call.group_updated": the member's sources as media kinds, a missing reason as other.
struct GroupCallUpdated {
  Call call;
  bool ring = false;
  std::uint32_t joined_count = 0;
  GroupCallReason reason = GroupCallReason::other;
  std::optional<Uuid> user_id;
  std::optional<Uuid> device_id;
  std::optional<Uuid> by;
  std::vector<CallSourceKind> sources;
  static constexpr bool by_chat = false;
};
struct GroupCallEnded { GroupCallData data; static constexpr bool by_chat = false; }; // "call.group_ended"
// Any other name; its data is dropped unread.
struct UnknownEvent { std::string name; static constexpr bool by_chat = false; };

using RealtimeEvent =
    std::variant<SessionHello, MessageCreated, MessageUpdated, ConversationUpdated, ConversationRead, Typing,
                 Presence, AttachmentUpdated, ConversationSettings, DraftUpdated, ThreadRead, ThreadFollow,
                 PolicyUpdated, LimitsUpdated, UserUpdated, UsernameChanged, ScheduledUpdated, FoldersUpdated,
                 MessagesHidden, ConversationCleared, StickersChanged, ContactsUpdated, BlocksUpdated, SpaceUpdated,
                 E2eItem, E2eKeyPackagesLow, E2eDeviceRemoved, E2eDeviceAdded, CallIncoming, CallUpdated,
                 CallEnded, GroupCallStarted, GroupCallUpdated, GroupCallEnded, UnknownEvent>;

}  // namespace murmelo::core
