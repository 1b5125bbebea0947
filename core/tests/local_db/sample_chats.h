/*
 * Builds records from nothing but their arguments, so two calls with the same numbers compare
 * equal and a loaded copy can be checked against one built afresh. The ids come from uuid_n, whose
 * kind byte keeps users, chats, messages and attachments apart. A summary carries its own last
 * message, and the details are taken from a finished summary, so both agree on id, kind, title and
 * last number.
 */
#pragma once
// Small chat records for the local-copy tests: an account, chats, details, messages.

#include <cstdint>
#include <string>

#include "local_db/snapshot.h"

namespace murmelo::core::testing {

// A UUID whose first byte tells what it names and whose last four bytes count.
inline Uuid uuid_n(std::uint8_t kind, std::uint32_t n) {
  std::array<std::uint8_t, 16> b{};
  b[0] = kind;
  // Version 4 and the usual variant bits make the id well formed. The count follows with its high
  // byte first: uuid_n(0xa0, 258) ends in 00 00 01 02.
  b[6] = 0x40;
  b[8] = 0x80;
  b[12] = static_cast<std::uint8_t>(n >> 24);
  b[13] = static_cast<std::uint8_t>(n >> 16);
  b[14] = static_cast<std::uint8_t>(n >> 8);
  b[15] = static_cast<std::uint8_t>(n);
  return Uuid(b);
}

inline Me sample_me(const Uuid& id) {
  Me me;
  me.id = id;
  me.username = "alice";
  me.display_name = "Alice Ä";
  me.email = "alice@example.org";
  me.privacy = Privacy{Audience::contacts, Audience::everyone, Audience::nobody, Audience::everyone,
                       Audience::contacts};
  me.custom_status = CustomStatus{"🌴", std::nullopt, std::nullopt};
  return me;
}

inline User sample_user(std::uint32_t n) {
  User u;
  u.id = uuid_n(0xa0, n);
  u.username = "user" + std::to_string(n);
  u.display_name = "User " + std::to_string(n);
  u.last_seen = LastSeen::recently;
  return u;
}

inline Message sample_message(const Uuid& conversation, std::int64_t seq, std::uint32_t sender) {
  Message m;
  // The chat's last byte goes above the number, so equal numbers in two chats give different ids
  // while seq stays below 2^20: chat 2, seq 13 gives 2097152 ^ 13 = 2097165. client_msg_id lacks
  // this and repeats across chats.
  m.id = uuid_n(0xe0, static_cast<std::uint32_t>(seq) ^ (conversation.bytes()[15] << 20));
  m.conversation_id = conversation;
  m.seq = seq;
  m.rev = seq;
  m.sender_id = uuid_n(0xa0, sender);
  m.client_msg_id = uuid_n(0xf0, static_cast<std::uint32_t>(seq));
  m.body = "message number " + std::to_string(seq) + " with a little text \"quoted\"\n and more";
  // Only the seconds move, so seq 5 and seq 65 share a time; seq alone gives the order.
  m.created_at = "2024-05-01T10:00:" + std::string(seq % 60 < 10 ? "0" : "") + std::to_string(seq % 60) + "Z";
  if (seq % 7 == 0) m.reactions.push_back(Reaction{"👍", 2, {uuid_n(0xa0, 1), uuid_n(0xa0, 2)}});
  if (seq % 11 == 0)
    m.attachment = Attachment{uuid_n(0xb0, static_cast<std::uint32_t>(seq)), AttachmentKind::file,
                              UntrustedText("report.pdf"), UntrustedText("application/pdf"), 123456, std::nullopt, AttachmentStatus::ready, false,
                              std::nullopt, "ab12", std::nullopt, std::nullopt, true, std::nullopt,
                              "2024-05-01T10:00:00Z"};
  return m;
}

inline ConversationSummary sample_summary(std::uint32_t n, std::optional<std::string> last_message_at) {
  ConversationSummary s;
  s.id = uuid_n(0xc0, n);
  // Chats 1 to 3 thus cover both kinds, with 3 the dm.
  s.kind = n % 3 == 0 ? ConversationKind::dm : ConversationKind::group;
  s.title = "Chat " + std::to_string(n);
  if (s.kind == ConversationKind::dm) s.other_user = sample_user(n);
  s.last_seq = 100;
  s.last_read_seq = 90;
  s.unread_count = 10;
  s.last_message_at = std::move(last_message_at);
  s.last_message = sample_message(s.id, 100, n);
  s.member_count = 3;
  return s;
}

inline Conversation sample_details(const ConversationSummary& s) {
  Conversation c;
  c.id = s.id;
  c.kind = s.kind;
  c.title = s.title;
  c.created_by = uuid_n(0xa0, 1);
  c.last_seq = s.last_seq;
  c.created_at = "2023-01-01T00:00:00Z";
  for (std::uint32_t i = 1; i <= 3; ++i) c.members.push_back(Member{sample_user(i), MemberRole::member, 5, i == 1, {}});
  c.member_count = 3;
  return c;
}

}  // namespace murmelo::core::testing
