// What the service enforces between people (blocks, message requests) and what it
// serves of plain chats' files: the file, its thumbnail, link-preview images and photos,
// each only to those who may see it.

#include "fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/atomic_write.h"
#include "support/temp_dir.h"

#include "fake_service/persist.h"
#include "fake_service/service.h"
#include "fake_service/state.h"

namespace vy::testing::fake {
namespace {

const std::string kPng("\x89PNG\r\n\x1a\n-a-picture", 19);

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PeopleFilesTest : public FakeServiceTest {
 protected:
  // A finished upload of `owner`, as the tus routes would leave it.
  std::string upload(const Person& owner, const std::string& name, const std::string& type, const std::string& bytes) {
    return fake->with_world([&](World& w) {
      Upload u;
      u.id = new_uuid();
      u.owner = owner.id;
      u.length = bytes.size();
      u.bytes = bytes;
      u.metadata = {{"filename", name}, {"filetype", type}};
      const std::string id = u.id;
      w.uploads.uploads[id] = std::move(u);
      return id;
    });
  }
  HttpReply send(const Person& from, const std::string& chat, json::object body) {
    body["client_msg_id"] = new_uuid();
    if (!body.contains("kind")) body["kind"] = "text";
    return http.post("v1/conversations/" + chat + "/messages", body, from.token);
  }
  std::string dm(const Person& from, const Person& to) {
    auto r = http.post("v1/conversations", json::object{{"kind", "dm"}, {"user_id", to.id}}, from.token);
    EXPECT_TRUE(r.status == 200 || r.status == 201) << r.body;
    return std::string(r.json().at("id").as_string());
  }
  json::value summary_of(const Person& p, const std::string& chat) {
    const auto list = http.get("v1/conversations", p.token).json();
    for (const auto& c : list.at("items").as_array())
      if (c.at("id") == json::value(chat)) return c;
    return nullptr;
  }
};

TEST_F(PeopleFilesTest, APlainChatsFileItsThumbnailAndPreviewImageServeToItsMembersOnly) {
  Person alice = person("alice"), bob = person("bob"), eve = person("eve");
  const std::string chat = group(alice, {bob.id});
  const std::string pic = upload(alice, "cat.png", "image/png", kPng);
  const std::string doc = upload(alice, "notes.txt", "text/plain", "plain words");
  const std::string page_image = "\xFF\xD8\xFF-jpeg-bytes";
  fake->with_world([&](World& w) { return seed_link_preview(w, "https://news.test/a", "A page", page_image); });

  auto sent = send(alice, chat, {{"kind", "file"}, {"attachment_ids", json::array{pic, doc}}});
  ASSERT_EQ(sent.status, 201) << sent.body;
  const auto sent_json = sent.json();
  const auto& files = sent_json.at("attachments").as_array();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].at("has_thumb"), json::value(true));
  EXPECT_EQ(files[1].at("has_thumb"), json::value(false));
  auto linked = send(alice, chat, {{"body", "look: https://news.test/a"}});
  ASSERT_EQ(linked.status, 201) << linked.body;
  const auto linked_json = linked.json();
  const auto& preview = linked_json.at("link_preview");
  ASSERT_TRUE(preview.is_object()) << linked.body;
  EXPECT_EQ(preview.at("has_image"), json::value(true));
  const std::string preview_id(preview.at("id").as_string());
  auto unwanted = send(alice, chat, {{"body", "again https://news.test/a"}, {"link_preview", false}});
  EXPECT_TRUE(unwanted.json().at("link_preview").is_null()) << unwanted.body;

  struct Case {
    std::string path;
    const Person* who;
    long status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"v1/files/" + pic, &bob, 200, kPng},
      {"v1/files/" + pic + "/thumbnail", &bob, 200, kPng},
      {"v1/files/" + doc, &bob, 200, "plain words"},
      {"v1/files/" + doc + "/thumbnail", &bob, 404, ""},
      {"v1/link-previews/" + preview_id + "/image", &bob, 200, page_image},
      {"v1/files/" + pic, &eve, 404, ""},
      {"v1/files/" + pic + "/thumbnail", &eve, 404, ""},
      {"v1/link-previews/" + preview_id + "/image", &eve, 404, ""},
  };
  for (const auto& c : cases) {
    auto r = http.get(c.path, c.who->token);
    EXPECT_EQ(r.status, c.status) << c.path << " for " << c.who->username;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body) << c.path;
    }
  }
  EXPECT_EQ(http.get("v1/files/" + pic).status, 401);
}

TEST_F(PeopleFilesTest, PhotosServeWhileTheyAreSomeonesAndAsTheirOwnerAllows) {
  Person alice = person("alice"), bob = person("bob"), eve = person("eve");
  const std::string chat = group(alice, {bob.id});
  const std::string mine = upload(alice, "me.png", "image/png", kPng);
  const std::string of_chat = upload(alice, "team.png", "image/png", kPng);
  const std::string unused = upload(alice, "other.png", "image/png", kPng);
  fake->with_world([&](World& w) {
    w.account(alice.id)->photo = Photo{mine, w.now_text()};
    w.conversations.at(chat).photo = Photo{of_chat, w.now_text()};
    return 0;
  });
  EXPECT_EQ(http.get("v1/photos/" + mine + "?size=256", eve.token).status, 200);
  EXPECT_EQ(http.get("v1/photos/" + mine + "?size=256", eve.token).body, kPng);
  EXPECT_EQ(http.get("v1/photos/" + of_chat + "?size=256", bob.token).status, 200);
  EXPECT_EQ(http.get("v1/photos/" + of_chat + "?size=256", eve.token).status, 404);
  EXPECT_EQ(http.get("v1/photos/" + unused + "?size=256", bob.token).status, 404);
  // Photo shown to contacts only: a person with no shared chat no longer sees it.
  fake->with_world([&](World& w) { return w.account(alice.id)->privacy->photo = "contacts"; });
  EXPECT_EQ(http.get("v1/photos/" + mine + "?size=256", bob.token).status, 200);
  EXPECT_EQ(http.get("v1/photos/" + mine + "?size=256", eve.token).status, 404);
  EXPECT_EQ(http.get("v1/photos/" + mine + "?size=256", alice.token).status, 200);
}

TEST_F(PeopleFilesTest, AStrangersDirectChatIsARequestUntilAnsweredAndBlocksStopMessages) {
  Person alice = person("alice"), bob = person("bob"), zed = person("zed");
  group(alice, {bob.id});
  // People who share a chat write to each other directly.
  EXPECT_TRUE(summary_of(bob, dm(alice, bob)).at("request").is_null());
  // A stranger's direct chat is a request, made by the stranger.
  const std::string asked = dm(zed, alice);
  ASSERT_EQ(send(zed, asked, {{"body", "hello, we have not met"}}).status, 201);
  const json::value request = summary_of(alice, asked).at("request");
  ASSERT_TRUE(request.is_object());
  EXPECT_EQ(request.at("by_user_id"), json::value(zed.id));
  // The asker cannot answer their own request; the asked can, once.
  EXPECT_EQ(http.call("POST", "v1/conversations/" + asked + "/request/accept", {}, zed.token).status, 404);
  EXPECT_EQ(http.call("POST", "v1/conversations/" + asked + "/request/accept", {}, alice.token).status, 204);
  EXPECT_TRUE(summary_of(alice, asked).at("request").is_null());
  EXPECT_TRUE(summary_of(zed, asked).at("request").is_null());
  EXPECT_EQ(code_of(http.call("POST", "v1/conversations/" + asked + "/request/accept", {}, alice.token)),
            "request.not_found");

  // Writing back answers a request as accepting it would.
  Person yan = person("yan");
  const std::string second = dm(yan, bob);
  ASSERT_TRUE(summary_of(bob, second).at("request").is_object());
  ASSERT_EQ(send(bob, second, {{"body", "hi yan"}}).status, 201);
  EXPECT_TRUE(summary_of(yan, second).at("request").is_null());

  // A contact of the asked person is no stranger.
  Person kim = person("kim");
  fake->with_world([&](World& w) {
    w.people.contacts[alice.id].push_back({kim.id, w.now_text()});
    return 0;
  });
  EXPECT_TRUE(summary_of(alice, dm(kim, alice)).at("request").is_null());

  // A block stops the blocked person's messages without telling them: their send is
  // taken and kept for them alone, never shown to the one who blocked. The blocker is
  // refused (their window offers the unblock).
  ASSERT_EQ(http.call("PUT", "v1/me/blocks/" + zed.id, {}, alice.token).status, 204);
  const std::size_t alice_unread = summary_of(alice, asked).at("unread_count").to_number<std::size_t>();
  EXPECT_EQ(send(zed, asked, {{"body", "still there?"}}).status, 201);
  EXPECT_NE(http.get("v1/conversations/" + asked + "/messages", zed.token).body.find("still there?"), std::string::npos);
  EXPECT_EQ(http.get("v1/conversations/" + asked + "/messages", alice.token).body.find("still there?"), std::string::npos);
  EXPECT_EQ(summary_of(alice, asked).at("unread_count").to_number<std::size_t>(), alice_unread);
  EXPECT_EQ(code_of(send(alice, asked, {{"body", "bye"}})), "user.blocked");
  ASSERT_EQ(http.call("DELETE", "v1/me/blocks/" + zed.id, {}, alice.token).status, 204);
  EXPECT_EQ(send(zed, asked, {{"body", "back again"}}).status, 201);
  EXPECT_NE(http.get("v1/conversations/" + asked + "/messages", alice.token).body.find("back again"), std::string::npos);
}

// Across a block neither side sees the other online or typing.
TEST_F(PeopleFilesTest, ABlockHidesPresenceAndTypingBothWays) {
  Person alice = person("alice"), zed = person("zed");
  const std::string chat = dm(alice, zed);
  ASSERT_EQ(http.call("PUT", "v1/me/blocks/" + zed.id, {}, alice.token).status, 204);
  WsClient zed_ws(fake.port(), fake.ca_bundle());
  ASSERT_EQ(zed_ws.connect(ticket(zed.token)), 0u);
  auto hello = zed_ws.next("hello");
  ASSERT_TRUE(hello);
  WsClient alice_ws(fake.port(), fake.ca_bundle());
  ASSERT_EQ(alice_ws.connect(ticket(alice.token)), 0u);
  auto alice_hello = alice_ws.next("hello");
  ASSERT_TRUE(alice_hello);
  EXPECT_EQ(json::serialize(*alice_hello).find(zed.id), std::string::npos) << "the blocker is told the blocked person is online";
  EXPECT_FALSE(zed_ws.next("presence", std::chrono::milliseconds(300))) << "the blocked person saw the blocker come online";
  zed_ws.send_text(json::serialize(json::object{{"type", "typing"}, {"data", {{"conversation_id", chat}}}}));
  EXPECT_FALSE(alice_ws.next("typing", std::chrono::milliseconds(300))) << "the blocker saw the blocked person typing";
  ASSERT_EQ(http.call("DELETE", "v1/me/blocks/" + zed.id, {}, alice.token).status, 204);
  zed_ws.send_text(json::serialize(json::object{{"type", "typing"}, {"data", {{"conversation_id", chat}}}}));
  EXPECT_TRUE(alice_ws.next("typing")) << "typing did not come back after the unblock";
}

// What a run keeps holds files as they are: a picture, a file and a sticker come back
// byte for byte at the next start, and the kept text is JSON a strict reader takes.
TEST_F(PeopleFilesTest, PicturesFilesAndStickersAreKeptAcrossARestart) {
  Person alice = person("alice"), bob = person("bob");
  const std::string chat = group(alice, {bob.id});
  const std::string pic = upload(alice, "cat.png", "image/png", kPng);
  const std::string doc_bytes("\x00\x01\xfe\xff" "binary\xc3", 11);
  const std::string doc = upload(alice, "data.bin", "application/octet-stream", doc_bytes);
  ASSERT_EQ(send(alice, chat, {{"kind", "file"}, {"attachment_ids", json::array{pic, doc}}}).status, 201);
  fake->with_world([&](World& w) {
    StickerRecord s;
    s.id = "sticker-1";
    s.bytes = kPng;
    w.stickers.stickers[s.id] = s;
    return 0;
  });
  const std::string text = fake->with_world([](World& w) { return world_state_json(w); });
  boost::system::error_code ec;
  json::parse(text, ec);
  ASSERT_FALSE(ec) << "the kept state is not JSON: " << ec.message();

  Service next;
  ASSERT_EQ(next.with_world([&](World& w) { return load_world_state(w, text); }), StateLoad::loaded);
  next.with_world([&](World& w) {
    EXPECT_EQ(w.downloads.files.at(pic).bytes, kPng);
    EXPECT_EQ(w.downloads.files.at(doc).bytes, doc_bytes);
    EXPECT_EQ(w.stickers.stickers.at("sticker-1").bytes, kPng);
    EXPECT_EQ(w.uploads.uploads.at(pic).bytes, kPng);
    // Text stays text in the kept file.
    EXPECT_EQ(w.accounts.at(alice.id).username, "alice");
    return 0;
  });
  EXPECT_NE(text.find("\"alice\""), std::string::npos);
}

// A state an older build wrote, each file's bytes within state.json, still loads with
// its files; the next save moves those bytes out into files/, and a folder that reads
// it again gets them back byte for byte.
TEST_F(PeopleFilesTest, AStateWithFilesWithinItStillLoadsAndItsFilesMoveOut) {
  Person alice = person("alice"), bob = person("bob");
  const std::string chat = group(alice, {bob.id});
  std::string big(64 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  const std::string pic = upload(alice, "cat.png", "image/png", kPng);
  const std::string doc = upload(alice, "big.bin", "application/octet-stream", big);
  ASSERT_EQ(send(alice, chat, {{"kind", "file"}, {"attachment_ids", json::array{pic, doc}}}).status, 201);
  std::string text = fake->with_world([](World& w) { return world_state_json(w); });
  // As the older build wrote it: version 2, the same model.
  const std::string v3 = "{\"version\":3,";
  ASSERT_EQ(text.rfind(v3, 0), 0u) << text.substr(0, 40);
  text.replace(0, v3.size(), "{\"version\":2,");
  TempDir dir;
  ASSERT_TRUE(murmelo::files::write_atomically(dir / "state.json", text));

  Service next;
  StateFolder folder(dir.path());
  ASSERT_EQ(next.with_world([&](World& w) { return folder.load(w); }), StateLoad::loaded);
  next.with_world([&](World& w) {
    EXPECT_EQ(w.downloads.files.at(doc).bytes, big);
    EXPECT_EQ(w.uploads.uploads.at(pic).bytes, kPng);
    return 0;
  });
  ASSERT_TRUE(folder.save(next));
  const std::string written = slurp(dir / "state.json");
  EXPECT_EQ(written.find("\"b64\""), std::string::npos) << "bytes are still within state.json";
  EXPECT_LT(written.size(), big.size());

  Service again;
  StateFolder reread(dir.path());
  ASSERT_EQ(again.with_world([&](World& w) { return reread.load(w); }), StateLoad::loaded);
  again.with_world([&](World& w) {
    EXPECT_EQ(w.downloads.files.at(doc).bytes, big);
    EXPECT_EQ(w.uploads.uploads.at(doc).bytes, big);
    EXPECT_EQ(w.downloads.files.at(pic).bytes, kPng);
    EXPECT_EQ(w.accounts.at(alice.id).username, "alice");
    return 0;
  });
  // A file the state names that is gone is no state to run on: it is refused whole.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir / "files")) std::filesystem::remove(e.path(), ec);
  Service broken;
  StateFolder missing(dir.path());
  EXPECT_EQ(broken.with_world([&](World& w) { return missing.load(w); }), StateLoad::not_a_state);
}

// An answer reads what it answers: the asker's first message shows read once the asked
// person accepts and writes back, though they never sent a read mark.
TEST_F(PeopleFilesTest, WritingBackTellsTheOthersTheirMessagesWereRead) {
  Person alice = person("alice"), zed = person("zed");
  const std::string asked = dm(zed, alice);
  ASSERT_EQ(send(zed, asked, {{"body", "hello, we have not met"}}).status, 201);
  auto zed_ws = connect(zed.token);
  ASSERT_EQ(http.call("POST", "v1/conversations/" + asked + "/request/accept", {}, alice.token).status, 204);
  auto reply = send(alice, asked, {{"body", "hello zed"}});
  ASSERT_EQ(reply.status, 201);
  auto read = zed_ws->next("conversation.read");
  ASSERT_TRUE(read) << "zed was not told alice read the message";
  EXPECT_EQ(read->at("user_id"), json::value(alice.id));
  EXPECT_EQ(read->at("seq"), reply.json().at("seq"));
  // A second message of hers reads nothing new: no second mark.
  ASSERT_EQ(send(alice, asked, {{"body", "still here"}}).status, 201);
  EXPECT_FALSE(zed_ws->next("conversation.read", std::chrono::milliseconds(300)));
}

}  // namespace
}  // namespace vy::testing::fake
