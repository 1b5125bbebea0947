/*
 * Builds chat messages from a number alone, so the same number gives the same message in each run.
 * sample fills the common fields, then adds extras by divisibility, so one message can carry
 * several of them. It takes its ids from uuid, whose first argument keeps messages, chats, users
 * and attachments apart.
 */
#pragma once
// A realistic mix of chat messages for the chat benchmarks: mostly text, some replies,
// reactions, link previews, files and thread roots, in the service's writing (every
// key present, nulls included).

#include <array>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "model/message.h"

namespace murmelo::bench {

using core::Uuid;

// Byte 0 holds the low eight bits of group and bytes 12 to 15 hold n, high byte first: uuid(1,
// 258) ends in 00 00 01 02. Bytes 6 and 8 carry the version 4 and variant bits.
inline Uuid uuid(std::uint32_t group, std::uint32_t n) {
  std::array<std::uint8_t, 16> b{};
  b[0] = static_cast<std::uint8_t>(group);
  b[6] = 0x40;
  b[8] = 0x80;
  for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return Uuid(b);
}

inline core::Message sample(std::uint32_t i) {
  core::Message m;
  m.id = uuid(1, i);
  m.conversation_id = uuid(2, 1);
  m.seq = 1000 + i;
  m.rev = 5000 + i;
  m.sender_id = uuid(3, i % 4);
  m.client_msg_id = uuid(4, i);
  m.body = fmt::format("Message {} of the page: a sentence or two of chat, \"quoted\" words, an é and a line\nbreak.", i);
  m.created_at = fmt::format("2024-05-01T10:{:02}:{:02}.123Z", i / 60, i % 60);
  m.editable_until = "2024-05-01T11:00:00Z";
  // The answered message is the one before: for i = 10 the id is uuid(1, 9) and the seq 1009,
  // which is what sample(9) has.
  if (i % 5 == 0) {
    m.reply_to_id = uuid(1, i - 1);
    m.reply_to = core::ReplyPreview{uuid(1, i - 1), 999 + i, uuid(3, 1), core::MessageKind::text,
                                    std::string("the message this answers"), false};
  }
  if (i % 3 == 0) m.reactions.push_back(core::Reaction{"👍", 2, {uuid(3, 1), uuid(3, 2)}});
  if (i % 7 == 0) {
    m.links = {"https://example.org/article"};
    m.link_preview = core::LinkPreview{uuid(5, i), "https://example.org/article", std::string("Example"),
                                       std::string("An article"), std::string("What the page says about itself."),
                                       true, 1200, 630, std::nullopt};
  }
  // Independent of the tests above: i = 77 gives a file message that also has a link preview.
  if (i % 11 == 0) {
    m.kind = core::MessageKind::file;
    core::Attachment a;
    a.id = uuid(6, i);
    a.filename = core::UntrustedText("report.pdf");
    a.content_type = core::UntrustedText("application/pdf");
    a.size_bytes = 123456;
    a.status = core::AttachmentStatus::ready;
    a.sha256 = std::string(64, 'a');
    a.created_at = "2024-05-01T10:00:00Z";
    m.attachments.push_back(a);
  }
  if (i % 13 == 0) m.thread = core::ThreadSummary{3, std::string("2024-05-01T12:00:00Z"), 2000 + i, {uuid(3, 2)}, true, 1990};
  return m;
}

}  // namespace murmelo::bench
