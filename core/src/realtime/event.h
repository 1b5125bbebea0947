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

struct SessionHello { Hello data; };                          // "hello"
struct MessageCreated { Message data; };                      // "message.created"
struct MessageUpdated { Message data; };                      // "message.updated"
struct ConversationUpdated { ConversationUpdatedData data; }; // "conversation.updated"
struct ConversationRead { ConversationReadData data; };       // "conversation.read"
struct Typing { TypingData data; };                           // "typing"
struct Presence { PresenceData data; };                       // "presence"
struct AttachmentUpdated { Attachment data; };                // "attachment.updated"
struct ConversationSettings { SettingsData data; };           // "conversation.settings"
struct DraftUpdated { DraftData data; };                      // "draft.updated"
struct ThreadRead { ThreadReadData data; };                   // "thread.read"
struct ThreadFollow { ThreadFollowData data; };               // "thread.follow"
struct PolicyUpdated { ClientPolicy data; };                  // "policy.updated"
struct LimitsUpdated { LimitsUpdate data; };                  // "limits.updated"
struct UserUpdated { User data; };                            // "user.updated"
struct UsernameChanged { UsernameChange data; };              // "username.changed"
struct ScheduledUpdated { ScheduledMessage data; };           // "scheduled.updated"
struct FoldersUpdated { FoldersData data; };                  // "folders.updated"
struct MessagesHidden { MessagesHiddenData data; };           // "messages.hidden"
struct ConversationCleared { ConversationClearedData data; }; // "conversation.cleared"
struct StickersChanged {};                                    // "stickers.changed"
struct ContactsUpdated {};                                    // "contacts.updated"
struct BlocksUpdated {};                                      // "blocks.updated"
struct SpaceUpdated { SpaceData data; };                      // "space.updated"
struct E2eItem { E2eItemData data; };                         // "e2e.item", "e2e.welcome" (empty)
struct E2eKeyPackagesLow {};                                  // "e2e.keypackages.low"
struct E2eDeviceRemoved {};                                   // "e2e.device.removed"
struct E2eDeviceAdded { E2eDeviceData data; };                // "e2e.device.added"
struct CallIncoming { Call data; };                           // "call.incoming"
struct CallUpdated { CallUpdatedData data; };                 // "call.updated"
struct CallEnded { Call data; };                              // "call.ended"
struct GroupCallStarted { GroupCallData data; };              // "call.group_started"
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
};
struct GroupCallEnded { GroupCallData data; };                // "call.group_ended"
// Any other name; its data is dropped unread.
struct UnknownEvent { std::string name; };

using RealtimeEvent =
    std::variant<SessionHello, MessageCreated, MessageUpdated, ConversationUpdated, ConversationRead, Typing,
                 Presence, AttachmentUpdated, ConversationSettings, DraftUpdated, ThreadRead, ThreadFollow,
                 PolicyUpdated, LimitsUpdated, UserUpdated, UsernameChanged, ScheduledUpdated, FoldersUpdated,
                 MessagesHidden, ConversationCleared, StickersChanged, ContactsUpdated, BlocksUpdated, SpaceUpdated,
                 E2eItem, E2eKeyPackagesLow, E2eDeviceRemoved, E2eDeviceAdded, CallIncoming, CallUpdated,
                 CallEnded, GroupCallStarted, GroupCallUpdated, GroupCallEnded, UnknownEvent>;

}  // namespace murmelo::core
