// The pending event: only the chat's entries in the order added, also when none is
// left, each in its fixed event form without the preview draft.

#include "chat/pending/pending.h"

#include <gtest/gtest.h>

#include "chat_records.h"
#include "json/json.h"

namespace murmelo::core {
namespace {

using test::id_of;

// The one number n sets both the id and the body, so entry(1, chat) has an id ending in 1 and the
// body "b1". The other fields keep their defaults, which the first expectation of TheEntryForm
// spells out.
PendingMessage entry(std::uint8_t n, const Uuid& chat) {
  PendingMessage p;
  p.client_msg_id = id_of(0xf0, n);
  p.conversation_id = chat;
  p.body = "b" + std::to_string(n);
  return p;
}

// Runs one entry through the JSON writer on its own. The second test compares event items with
// this text, so an item must match the standalone form exactly.
std::string form(const PendingMessage& p) {
  json::Writer w;
  write_pending_message_json(p, w);
  return w.take();
}

TEST(PendingEvent, TheEntryForm) {
  PendingMessage p = entry(1, id_of(0xc0, 1));
  // Compares the whole text, which pins the key order too: unset optional fields are written as
  // null and an empty attachment list as [], not left out.
  EXPECT_EQ(form(p),
            R"({"client_msg_id":"f0000000-0000-4000-8000-000000000001","conversation_id":"c0000000-0000-4000-8000-000000000001",)"
            R"("body":"b1","reply_to_id":null,"reply_quote":null,"silent":false,"no_preview":false,"send_at":null,)"
            R"("thread_root_id":null,"also_in_chat":false,"state":{"kind":"sending"},"attachment":null,"attachments":[],)"
            R"("sticker":null})");

  p.reply_to_id = id_of(0xe0, 2);
  p.reply_quote = "quoted";
  p.state = PendingState{PendingState::Kind::failed, "network.offline"};
  p.attachment = PendingAttachment{AttachmentKind::voice, "note.ogg", "audio/ogg", 2048, 3100, 1024};
  // Neither a duration nor progress, so the later search for a null duration with zero sent bytes
  // can only match this list entry: the single attachment has 3100 and 1024.
  p.attachments = {PendingAttachment{AttachmentKind::file, "a.png", "image/png", 10, std::nullopt, 0}};
  p.link_preview = LinkPreviewDraft{};
  p.link_preview->url = "https://example.org/";
  p.link_preview->title = "never shown";
  const auto text = form(p);
  EXPECT_NE(text.find(R"("reply_to_id":"e0000000-0000-4000-8000-000000000002","reply_quote":"quoted")"),
            std::string::npos);
  EXPECT_NE(text.find(R"("state":{"kind":"failed","code":"network.offline"})"), std::string::npos);
  EXPECT_NE(text.find(R"("attachment":{"kind":"voice","filename":"note.ogg","content_type":"audio/ogg",)"
                      R"("size_bytes":2048,"duration_ms":3100,"sent_bytes":1024})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("duration_ms":null,"sent_bytes":0})"), std::string::npos);
  EXPECT_EQ(text.find("never shown"), std::string::npos);
  EXPECT_EQ(pending_message_view(p), p);

  for (auto [kind, name] : {std::pair{PendingState::Kind::uploading, "uploading"},
                            std::pair{PendingState::Kind::waiting, "waiting"}}) {
    // The empty second member drops the failure code. The search text closes the brace right after
    // the kind, so a leftover "code" key would fail it.
    p.state = PendingState{kind, {}};
    EXPECT_NE(form(p).find(std::string(R"("state":{"kind":")") + name + R"("})"), std::string::npos);
  }
}

TEST(PendingEvent, OnlyTheChatsEntriesInOrder) {
  test::OutletParts parts;
  const ChatOutlet out = parts.outlet();
  const Uuid a = id_of(0xc0, 1), b = id_of(0xc0, 2);
  std::vector<PendingMessage> list = {entry(1, a), entry(2, b), entry(3, a)};
  emit_pending_messages(out, list, a);
  // An event is due even with no match. Without it the two-event count below fails, and a listener
  // would keep showing the last entry.
  emit_pending_messages(out, {entry(2, b)}, a);  // none left in a
  const auto events = parts.sink.of<events::Pending>();
  ASSERT_EQ(events.size(), 2u);
  const auto& first = events[0];
  EXPECT_EQ(first.conversation_id, a);
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.items[0].json, form(list[0]));
  // list[1] belongs to b, so the second item is list[2].
  EXPECT_EQ(first.items[1].json, form(list[2]));
  EXPECT_TRUE(events[1].items.empty());
  // Emitting pending entries must leave the dirty flag alone.
  EXPECT_FALSE(parts.dirty.load());
}

}  // namespace
}  // namespace murmelo::core
