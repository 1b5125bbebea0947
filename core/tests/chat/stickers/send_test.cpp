// Stickers against the fake service: the user's sticker list, the two reads of one
// sticker, and sending a sticker by reference in a plain chat and as a padded file
// among decoys in an encrypted one.

#include "chat/sending/encrypted_files.h"
#include "chat/sending/no_encryption.h"
#include "chat/stickers/send.h"

#include "chat_fixture.h"
#include "fake_service/stickers_state.h"
#include "chat/stickers/fetch.h"

namespace murmelo::core::test {
namespace {

// Sends stickers through a conversation set up in both the fake service and the client's state,
// and reads single stickers and their files. A plain chat posts the sticker's id; once the local
// encrypted flag is set, the same call downloads the file and hands it to the encryption port.
// Tests follow the outcome through the service's messages, the pending entries and the count of
// file downloads. Seeding does not load the client's library, so a test that needs the own packs
// known reloads first.
class StickerTest : public ChatFixture {
 protected:
  StickerTest() {
    chat_text = conversation();
    chat = *Uuid::parse(chat_text);
    with_state([&](ChatState& s) {
      s.summaries[chat] = summary(chat);
      s.windows[chat] = HistoryWindow{};
      return 0;
    });
  }

  // A pack of `n` PNG stickers of `owner`; answers the sticker ids in pack order.
  std::vector<std::string> seed_pack(const std::string& owner, int n, std::string visibility = "private",
                                     std::string bytes = std::string(1000, 'p'), std::string served_type = "") {
    return service->with_world([&](fake::World& w) {
      fake::StickerPackRecord pack;
      pack.owner_id = owner;
      pack.title = "Cats";
      pack.visibility = visibility;
      std::vector<fake::StickerRecord> stickers(static_cast<std::size_t>(n));
      for (auto& s : stickers) {
        s.emoji = "🐱";
        s.bytes = bytes;
        s.served_type = served_type;
      }
      auto id = fake::seed_sticker_pack(w, pack, stickers);
      return w.stickers.packs.at(id).sticker_ids;
    });
  }
  // Changes only the client's summary of the chat, which is enough to switch the way a sticker is
  // sent.
  void encrypt_chat() {
    with_state([&](ChatState& s) {
      s.summaries[chat].encrypted = true;
      return 0;
    });
  }
  Result<void> send(const std::string& sticker, const Uuid& client, SendOptions options = {}) {
    return run(send_sticker(parts(), chat, client, *Uuid::parse(sticker), std::move(options)));
  }
  // Counts every sticker file asked for, decoys included, but not reads of the sticker record,
  // whose path lacks the /file ending.
  std::size_t file_requests() {
    std::size_t n = 0;
    for (const auto& r : service->requests())
      if (r.path.starts_with("v1/stickers/") && r.path.ends_with("/file")) ++n;
    return n;
  }
  std::vector<fake::Message> service_messages() {
    return service->with_world([&](fake::World& w) { return w.conversations.at(chat_text).messages; });
  }
  // Answers a copy, so it can be compared later without holding on to the state.
  std::vector<PendingMessage> pending() {
    return with_state([&](ChatState& s) { return s.pending; });
  }
  void fault(fake::HttpFault f) { service->faults().add(std::move(f)); }
  static std::string code(const Result<void>& r) { return r ? "ok" : client_error_code(r.error()); }

  // The same conversation in two forms: the text for the service's paths and records, the parsed
  // id for the client's state.
  std::string chat_text;
  Uuid chat;
};

TEST_F(StickerTest, TheOwnStickerListIsHeldAndSent) {
  auto ids = seed_pack(ann, 2);
  seed_pack(bob, 1);  // another's private pack is not in ann's list
  ASSERT_TRUE(run(refresh_my_stickers(parts())));
  auto mine = with_state([](ChatState& s) { return held_stickers(s); });
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->packs.size(), 1u);
  EXPECT_EQ(mine->picker, std::vector<Uuid>{mine->packs[0].id});
  ASSERT_EQ(mine->packs[0].stickers.size(), 2u);
  EXPECT_EQ(mine->packs[0].stickers[1].id.to_string(), ids[1]);
  ASSERT_EQ(sink.of<events::Stickers>().size(), 1u);
}

TEST_F(StickerTest, APlainSendRefersToTheStickerById) {
  auto ids = seed_pack(ann, 1);
  // With the library loaded the sticker is found locally, which is why no read of it is expected
  // below.
  ASSERT_TRUE(run(refresh_my_stickers(parts())));
  SendOptions options;
  options.reply_quote = "quoted";
  options.silent = true;
  ASSERT_TRUE(send(ids[0], id_of(1, 1), options));
  auto sent = service_messages();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].parts.contains("sticker"));
  EXPECT_EQ(sent[0].parts.at("sticker").at("id").as_string(), ids[0]);
  EXPECT_FALSE(sent[0].body);
  EXPECT_TRUE(sent[0].silent);
  EXPECT_FALSE(sent[0].reply_quote);  // never a quote with a sticker
  EXPECT_TRUE(requests_to("stickers/" + ids[0]).empty());  // found in the own packs
  // A successful post removes its entry again, so the pending event in the sink is the remaining
  // trace of it.
  EXPECT_TRUE(pending().empty());
  // The first pending event carried the sticker record.
  auto first = object_of(sink.of<events::Pending>().front().items.at(0));
  EXPECT_EQ(first.at("sticker").at("id").as_string(), ids[0]);
}

TEST_F(StickerTest, AStickerOutsideTheOwnPacksIsLookedUp) {
  auto shared = seed_pack(bob, 1, "shared");
  auto hidden = seed_pack(bob, 1, "private");
  // No reload came before this, so the client has to ask the service for the record, once.
  ASSERT_TRUE(send(shared[0], id_of(1, 1)));
  EXPECT_EQ(requests_to("stickers/" + shared[0]).size(), 1u);
  EXPECT_EQ(service_messages().size(), 1u);

  // A sticker of a pack not shared with the user comes alone.
  auto info = run(fetch_sticker_info(parts(), *Uuid::parse(hidden[0])));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->sticker.id.to_string(), hidden[0]);
  EXPECT_FALSE(info->pack);
  auto with_pack = run(fetch_sticker_info(parts(), *Uuid::parse(shared[0])));
  ASSERT_TRUE(with_pack && with_pack->pack);
  EXPECT_EQ(with_pack->pack->stickers.size(), 1u);

  // A sticker that cannot be found fails the call itself and leaves no pending entry behind.
  EXPECT_EQ(code(send("00000000-0000-4000-8000-00000000dead", id_of(1, 2))), "sticker.not_found");
  EXPECT_TRUE(pending().empty());
}

TEST_F(StickerTest, RefusedBeforeAnythingIsLookedUp) {
  auto ids = seed_pack(ann, 1);
  SendOptions later;
  later.send_at = "2030-01-01T00:00:00Z";
  service->clear_requests();
  EXPECT_EQ(code(send(ids[0], id_of(1, 1), later)), "sticker.not_schedulable");
  encrypt_chat();
  // The library is not loaded, so looking the sticker up would take a request. The same code in
  // both kinds of chat and an empty log show that the date is judged first.
  EXPECT_EQ(code(send(ids[0], id_of(1, 2), later)), "sticker.not_schedulable");
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(StickerTest, ADuplicateClientIdAddsNothing) {
  auto ids = seed_pack(bob, 1, "shared");
  PendingMessage held;
  held.client_msg_id = id_of(1, 1);
  held.conversation_id = chat;
  held.body = "already here";
  held.state.kind = PendingState::Kind::failed;
  // Puts a failed entry with the same client id in place. The send must neither add a second entry
  // nor revive or alter this one.
  with_state([&](ChatState& s) {
    s.pending.push_back(held);
    return 0;
  });
  EXPECT_EQ(code(send(ids[0], id_of(1, 1))), "client.wrong_state");
  auto now = pending();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0], held);
}

TEST_F(StickerTest, ARefusedPostStaysOnTheEntry) {
  auto ids = seed_pack(ann, 1);
  fault(answer("POST", "v1/conversations/" + chat_text + "/messages", 403, "conversation.admins_only"));
  // The call succeeds although the service refused the post: once an entry exists, the failure is
  // kept on it with the service's code instead of being returned.
  EXPECT_TRUE(send(ids[0], id_of(1, 1)));
  auto now = pending();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].state.kind, PendingState::Kind::failed);
  EXPECT_EQ(now[0].state.code, "conversation.admins_only");
  EXPECT_TRUE(now[0].no_preview);
}

TEST_F(StickerTest, EncryptedChatsSendOnlyFromTheOwnPacks) {
  auto foreign = seed_pack(bob, 1, "shared");
  encrypt_chat();
  // A shared pack of another user is enough in a plain chat, but here the sticker has to be in the
  // own packs. The refusal comes before any file is downloaded.
  EXPECT_EQ(code(send(foreign[0], id_of(1, 1))), "sticker.add_pack_first");
  EXPECT_EQ(file_requests(), 0u);
}

TEST_F(StickerTest, EncryptedSendsDownloadAmongDecoysThenPad) {
  auto one = seed_pack(ann, 1, "private", std::string(10'000, 'x'));
  auto twenty = seed_pack(ann, 20);
  ASSERT_TRUE(run(refresh_my_stickers(parts())));
  encrypt_chat();
  // The encrypted file send is the engine's: here it only keeps what it was handed.
  struct KeepsFiles : NoEncryption {
    std::vector<EncryptedFileMessage> handed;
    Task<Result<void>> send_files(ChatParts, EncryptedFileMessage m) override {
      handed.push_back(std::move(m));
      co_return Result<void>{};
    }
  } port;
  // The port is a local object held by plain pointer, so the sends have to finish within this
  // test. Keeping a reference to its list lets later checks see each new file.
  e2e = &port;
  auto& handed = port.handed;

  ASSERT_TRUE(send(one[0], id_of(1, 1)));
  // The library holds 21 stickers, yet only one file is fetched: decoys come from the sticker's
  // own pack, and this pack has no others.
  EXPECT_EQ(file_requests(), 1u);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].client_msg_id, MessageId::of(id_of(1, 1)));
  EXPECT_EQ(handed[0].caption, "");
  ASSERT_EQ(handed[0].files.size(), 1u);
  const OutgoingFile& file = handed[0].files[0];
  EXPECT_EQ(file.meta.name, "sticker." + one[0] + ".png");
  EXPECT_EQ(file.meta.content_type, "image/png");
  // The 10,000 bytes are padded to 16,384, and the declared size is the padded one. The sticker
  // stays intact at the front, with the padding behind it.
  EXPECT_EQ(file.meta.size, 16'384u);
  ASSERT_TRUE(file.source.in_memory());
  const auto& bytes = **file.source.in_memory();
  ASSERT_EQ(bytes.size(), 16'384u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10'000), std::string(10'000, 'x'));

  service->clear_requests();
  ASSERT_TRUE(send(twenty[7], id_of(1, 2)));
  // From a pack of twenty, the sticker and eleven decoys are fetched. The next check makes sure
  // the real one is asked for only once.
  EXPECT_EQ(file_requests(), 12u);
  EXPECT_EQ(requests_to("stickers/" + twenty[7] + "/file").size(), 1u);

  // Cached now: no download at all.
  service->clear_requests();
  ASSERT_TRUE(send(twenty[7], id_of(1, 3)));
  EXPECT_EQ(file_requests(), 0u);
  EXPECT_EQ(handed.size(), 3u);
}

TEST_F(StickerTest, OnlyTheSentStickersOwnDownloadCounts) {
  auto ids = seed_pack(ann, 2);
  ASSERT_TRUE(run(refresh_my_stickers(parts())));
  encrypt_chat();
  fault(answer("GET", "v1/stickers/" + ids[1] + "/file", 500, "server.error"));
  // The pack has two stickers, so the failing download is the decoy's. The code comes from the
  // port in use by default, which cannot send encrypted files.
  EXPECT_EQ(code(send(ids[0], id_of(1, 1))), "e2e.unavailable");  // reached the send: the decoy failure is ignored

  // The first send left this sticker's file in the cache. Without clearing it no download would
  // happen and the fault below would go unnoticed.
  clear_media_memory();
  fault(answer("GET", "v1/stickers/" + ids[0] + "/file", 404, "file.not_found"));
  EXPECT_EQ(code(send(ids[0], id_of(1, 2))), "file.not_found");
  EXPECT_TRUE(pending().empty());
}

TEST_F(StickerTest, StickerFilesAreCheckedAndCached) {
  struct Case {
    std::string served_type;
    std::size_t size;
    std::string expected;  // the kept content type, or the code
  };
  // The type is matched without regard to case or parameters but kept exactly as served. Size has
  // its own limit: 524,288 bytes pass and one more is refused, with the same code as a wrong type.
  const Case cases[] = {
      {"image/png; charset=binary", 100, "image/png; charset=binary"},
      {"IMAGE/WEBP", 100, "IMAGE/WEBP"},
      {"application/x-tgsticker", 524'288, "application/x-tgsticker"},
      {"image/png", 524'289, "file.not_inline"},
      {"image/jpeg", 100, "file.not_inline"},
  };
  for (const auto& c : cases) {
    // A new pack for each case gives a new sticker id, so nothing cached by an earlier case can
    // answer.
    auto ids = seed_pack(ann, 1, "private", std::string(c.size, 'b'), c.served_type);
    auto got = run(fetch_sticker_data(parts(), *Uuid::parse(ids[0])));
    EXPECT_EQ(got ? got->content_type : client_error_code(got.error()), c.expected) << c.served_type << " " << c.size;
    if (got) {
      EXPECT_EQ(got->bytes->size(), c.size);
    }
    // A second read comes from the cache, a refused one asks again.
    const auto before = file_requests();
    (void)run(fetch_sticker_data(parts(), *Uuid::parse(ids[0])));
    // A kept file adds no request and a refused one adds exactly one, so failures are not cached.
    EXPECT_EQ(file_requests(), before + (got ? 0 : 1)) << c.served_type;
  }
}

TEST_F(StickerTest, ARevokedSessionEndsOnAStickerRead) {
  auto ids = seed_pack(ann, 1);
  fault(answer("GET", "v1/stickers/" + ids[0], 401, "auth.session_revoked"));
  auto info = run(fetch_sticker_info(parts(), *Uuid::parse(ids[0])));
  ASSERT_FALSE(info);
  EXPECT_EQ(client_error_code(info.error()), "auth.session_revoked");
  EXPECT_FALSE(signed_in());
  // The token is gone after the revoked answer, so the next read is stopped by the client with its
  // own code.
  EXPECT_EQ(client_error_code(run(fetch_sticker_data(parts(), *Uuid::parse(ids[0]))).error()), "client.wrong_state");
}

}  // namespace
}  // namespace murmelo::core::test
