/*
 * Checks how decrypted message bodies change the local history, and how the decrypted file copies
 * beside it are named, found and removed. Most tests pass a body to store_decrypted_body through
 * apply(), then read the outcome back as parsed content, as the search key column or as files on
 * disk. A result of true means something changed, false that the body was accepted without effect,
 * and an error is a third outcome. The changed_seq values matter, since a test's later steps build
 * on the rows and sequence numbers of its earlier ones.
 */
#include "history_store/apply.h"

#include <gtest/gtest.h>

#include <fstream>

#include "history_fixture.h"
#include "history_store/consistency.h"
#include "json/unix_time.h"
#include "history_store/files.h"

namespace murmelo::core {
namespace {

namespace pl = e2e::payload;
using testing::identity_of;
using testing::test_uuid;

// The payload has its own id types, so a Uuid is carried over by its bytes.
template <class Id>
Id id_of(const Uuid& u) {
  return Id{u.bytes()};
}

pl::Body text_body(std::string text) { return pl::Body{pl::Body::Text{std::move(text), std::nullopt, {}}}; }

// n sets both the upload id and the key, so file_ref(1, ...) refers to the same upload as
// test_uuid(0xf0, 1), which the cached copies are named after.
pl::FileRef file_ref(std::uint32_t n, std::string name) {
  pl::FileRef f;
  f.upload = id_of<pl::UploadId>(test_uuid(0xf0, n));
  std::array<std::uint8_t, 32> key{};
  key.fill(static_cast<std::uint8_t>(n));
  f.key = pl::FileKey(key);
  f.size = 10;
  f.name = pl::UntrustedName(std::move(name));
  f.mime = "application/pdf";
  return f;
}

// Stands for the time the service took the message; apply() passes it for every body.
constexpr const char* kAt = "2026-12-27T10:00:00Z";

struct ApplyTest : testing::HistoryFixture {
  Uuid msg = test_uuid(0xe0, 1);
  std::string sender = identity_of(me);

  // The message's own sequence number is fixed at 5, and only changed_seq varies. An empty from
  // means the fixture's own user and device.
  Result<bool> apply(const pl::Body& body, std::int64_t changed_seq, const Uuid& target, const Uuid& in_chat,
                     std::string from = "") {
    return store_decrypted_body(account(), in_chat, target, 5, changed_seq, from.empty() ? sender : from, kAt, body);
  }
  Result<bool> apply(const pl::Body& body, std::int64_t changed_seq) { return apply(body, changed_seq, msg, chat); }
  // Needs msg to be stored already with a readable body, since the loaded value is dereferenced
  // even after a failed expectation.
  Content content() {
    auto loaded = load_stored_content(account(), msg);
    EXPECT_TRUE(loaded && *loaded);
    return (*loaded)->second;
  }
  std::string key() { return text("SELECT search_key FROM e2e_message WHERE id = '" + msg.to_string() + "'"); }
};

TEST_F(ApplyTest, NewMessagesAreStoredOnceWithTheirSearchText) {
  EXPECT_EQ(apply(text_body("Hello World"), 5), true);
  // The same id again is no error: the stored row stays and the answer is false.
  EXPECT_EQ(apply(text_body("Hello World"), 5), false);
  EXPECT_EQ(key(), "hello world");

  pl::Body::Files files;
  files.caption = "report";
  files.files.push_back(file_ref(1, "a.pdf"));
  // The sticker's generated name is left out of the search key, while the ordinary file name
  // follows the caption.
  files.files.push_back(file_ref(2, "sticker.5c1b0e8a-8a44-4c3e-9f1f-2b7d9c4e6a10.webp"));
  const Uuid second = test_uuid(0xe0, 2);
  EXPECT_EQ(apply(pl::Body{std::move(files)}, 6, second, chat), true);
  EXPECT_EQ(text("SELECT search_key FROM e2e_message WHERE id = '" + second.to_string() + "'"), "report a.pdf");

  const Uuid third = test_uuid(0xe0, 3);
  EXPECT_EQ(apply(pl::Body{pl::Body::Poll{"Lunch?", {"Pizza", "Sushi"}, false}}, 7, third, chat), true);
  EXPECT_EQ(text("SELECT search_key FROM e2e_message WHERE id = '" + third.to_string() + "'"), "lunch? pizza sushi");

  // The time does not parse, which is an error. EXPECT_FALSE on a Result checks that it holds no
  // value; a body without effect is compared with == false instead.
  EXPECT_FALSE(store_decrypted_body(account(), chat, test_uuid(0xe0, 4), 5, 5, sender, "yesterday", text_body("x")));
}

// A message stands and shows at the time the service took it, whatever its sender's
// clock said: also a copy an earlier build kept with the sender's time in it.
TEST_F(ApplyTest, ATextShowsTheServicesTimeNeverItsSendersClock) {
  const std::int64_t taken = *json::unix_ms_from_rfc3339(kAt);
  constexpr std::int64_t kMinute = 60 * 1000;
  const std::string week_back = json::rfc3339_from_unix_ms(taken - 7 * 24 * 60 * kMinute);
  // The stored JSON carries a written_at seven days before the service's time, while the row's
  // created_at_ms holds the service's time. If the body's time won, the check below would see the
  // earlier date.
  auto kept = new_message(30, 5, "asked", R"({"text":"asked before the answer","written_at":")" + week_back + R"("})");
  kept.created_at_ms = taken;
  ASSERT_EQ(insert_local_message(account(), kept), true);
  ASSERT_EQ(store_decrypted_body(account(), chat, test_uuid(0xe0, 31), 6, 6, sender, kAt, text_body("new one")), true);
  // One row was inserted directly with the old time in its body, the other went through
  // store_decrypted_body; both must show the same created_at.
  for (const auto& [id, text] : {std::pair{kept.id, "asked before the answer"}, std::pair{test_uuid(0xe0, 31), "new one"}}) {
    SCOPED_TRACE(text);
    Message served;
    served.id = id;
    served.conversation_id = chat;
    served.sender_id = me;
    served.kind = MessageKind::encrypted;
    served.created_at = kAt;
    // The served message has no body yet; this call fills it in from the local copy.
    check_local_consistency(account(), served);
    EXPECT_EQ(served.body, std::optional<std::string>(text));
    EXPECT_EQ(served.created_at, kAt);
  }
}

TEST_F(ApplyTest, EditsApplyInOrderAndOnlyWithinTheChat) {
  ASSERT_EQ(apply(text_body("first"), 5), true);
  const pl::Body edit{pl::Body::Edit{id_of<pl::MessageId>(msg), "second"}};
  // The edit names a stored message but arrives in another chat, so it has no effect. The same
  // edit with the same changed_seq 7 applies just below, so the refusal did not use up the number.
  EXPECT_EQ(apply(edit, 7, msg, test_uuid(0xc0, 9)), false);
  EXPECT_EQ(content().text, "first");
  EXPECT_EQ(apply(edit, 7), true);
  EXPECT_EQ(content().edited_at, std::optional<std::string>(kAt));
  EXPECT_EQ(key(), "second");
  // Sequence 6 comes after 7 was applied, so the older edit must not overwrite the newer text.
  EXPECT_EQ(apply(pl::Body{pl::Body::Edit{id_of<pl::MessageId>(msg), "older"}}, 6), false);
  EXPECT_EQ(content().text, "second");
  // The target was never stored: an edit creates no row and answers false, not an error.
  EXPECT_EQ(apply(pl::Body{pl::Body::Edit{id_of<pl::MessageId>(test_uuid(0xe0, 8)), "x"}}, 9, test_uuid(0xe0, 8), chat), false);

  // A caption edited keeps the message findable by its files' names.
  pl::Body::Files files;
  files.caption = "report";
  files.files.push_back(file_ref(1, "budget.pdf"));
  files.files.push_back(file_ref(2, "sticker.5c1b0e8a-8a44-4c3e-9f1f-2b7d9c4e6a10.webp"));
  const Uuid with_files = test_uuid(0xe0, 2);
  ASSERT_EQ(apply(pl::Body{std::move(files)}, 10, with_files, chat), true);
  // The key is rebuilt from the new caption in lower case plus the file names, again without the
  // sticker's.
  EXPECT_EQ(apply(pl::Body{pl::Body::Edit{id_of<pl::MessageId>(with_files), "Final Report"}}, 11, with_files, chat), true);
  EXPECT_EQ(text("SELECT search_key FROM e2e_message WHERE id = '" + with_files.to_string() + "'"), "final report budget.pdf");
}

TEST_F(ApplyTest, ReactionsKeepFirstUseOrder) {
  ASSERT_EQ(apply(text_body("hi"), 5), true);
  const auto react = [&](std::string emoji, bool on) {
    return pl::Body{pl::Body::React{id_of<pl::MessageId>(msg), std::move(emoji), on}};
  };
  EXPECT_EQ(apply(react("👍", true), 6), true);
  // The same sender already has this reaction, so a newer changed_seq alone does not count as a
  // change.
  EXPECT_EQ(apply(react("👍", true), 7), false);
  EXPECT_EQ(apply(react("❤", true), 8), true);
  EXPECT_EQ(apply(react("👍", true), 9, msg, test_uuid(0xc0, 9)), false);
  // Taking back the first reaction leaves the second in place, so the list shrinks to one entry.
  EXPECT_EQ(apply(react("👍", false), 10), true);
  ASSERT_EQ(content().reactions.size(), 1u);
  EXPECT_EQ(content().reactions[0].emoji, "❤");
  EXPECT_EQ(key(), "hi");
  // A sender that is no valid identity is an error with a code, unlike a reaction from the wrong
  // chat, which is only false.
  auto bad = apply(react("👍", true), 11, msg, chat, "not an identity");
  ASSERT_FALSE(bad);
  EXPECT_EQ(client_error_code(bad.error()), "e2e.local");
}

TEST_F(ApplyTest, VotesReplaceAndTakeBack) {
  ASSERT_EQ(apply(pl::Body{pl::Body::Poll{"Q", {"a", "b"}, false}}, 5), true);
  // The list holds option indexes, counted from 0; an empty list takes the vote back.
  const auto vote = [&](std::vector<std::uint8_t> c) { return pl::Body{pl::Body::Vote{id_of<pl::MessageId>(msg), std::move(c)}}; };
  EXPECT_EQ(apply(vote({1}), 6), true);
  EXPECT_EQ(apply(vote({1}), 7), false);
  EXPECT_EQ(apply(vote({}), 8), true);
  // The vote was already taken back at 8, so a second empty vote changes nothing.
  EXPECT_EQ(apply(vote({}), 9), false);
  EXPECT_TRUE(content().poll->votes.empty());
  // This message has no poll to vote in, so the vote is dropped without an error.
  const Uuid plain = test_uuid(0xe0, 2);
  ASSERT_EQ(apply(text_body("no poll"), 5, plain, chat), true);
  EXPECT_EQ(apply(pl::Body{pl::Body::Vote{id_of<pl::MessageId>(plain), {0}}}, 6, plain, chat), false);
}

TEST_F(ApplyTest, PreviewOnlyForTheFirstLink) {
  ASSERT_EQ(apply(text_body("see https://example.com/a now"), 5), true);
  pl::Body::LinkPreview p{id_of<pl::MessageId>(msg), "https://example.com/b", "T", {}, {}, {}, {}, {}};
  // The preview's address must equal the first link in the text. The text holds .../a, so a
  // preview for .../b is refused, and the one for .../a is taken next.
  EXPECT_EQ(apply(pl::Body{p}, 6), false);
  p.url = "https://example.com/a";
  EXPECT_EQ(apply(pl::Body{p}, 7), true);
  EXPECT_EQ(content().link_preview->title, std::optional<std::string>("T"));
  // The same preview a second time changes nothing.
  EXPECT_EQ(apply(pl::Body{p}, 8), false);
}

TEST_F(ApplyTest, DeleteRemovesTheDecryptedCopiesAndWipes) {
  pl::Body::Files files;
  files.files.push_back(file_ref(1, "a.pdf"));
  files.files.push_back(file_ref(2, "b.png"));
  ASSERT_EQ(apply(pl::Body{std::move(files)}, 5), true);
  std::vector<std::filesystem::path> copies;
  // Uploads 1 and 2 belong to the message and 3 does not. The copies end in .bin although the
  // message names a.pdf and b.png, so removal has to find them by upload id and not by file name.
  for (std::uint32_t n : {1u, 2u, 3u}) {
    auto p = e2e_file_cache_path(dir.path(), me, "x.bin", test_uuid(0xf0, n));
    ASSERT_TRUE(p);
    std::ofstream(*p) << "copy";
    copies.push_back(*p);
  }
  const pl::Body del{pl::Body::Delete{id_of<pl::MessageId>(msg)}};
  // A delete arriving in another chat must leave both the row and the copies alone.
  EXPECT_EQ(apply(del, 6, msg, test_uuid(0xc0, 9)), false);
  EXPECT_TRUE(std::filesystem::exists(copies[0]));
  EXPECT_EQ(apply(del, 6), true);
  EXPECT_FALSE(std::filesystem::exists(copies[0]));
  EXPECT_FALSE(std::filesystem::exists(copies[1]));
  // The copy of an upload the message does not refer to has to survive.
  EXPECT_TRUE(std::filesystem::exists(copies[2]));
  // The row stays behind as a tombstone, so a repeated delete finds it already deleted and answers
  // false.
  EXPECT_EQ(apply(del, 7), false);
  auto row = local_message_by_id(account(), msg);
  EXPECT_TRUE((*row)->deleted);
  EXPECT_EQ(describe_local_target(**row, chat).deleted, true);
}

TEST_F(ApplyTest, UnreadableBodyIsStillWipedOnDelete) {
  // The stored body cannot be parsed, so the wipe must not depend on reading the file list out of
  // it.
  ASSERT_EQ(insert_local_message(account(), new_message(1, 5, "k", "not json")), true);
  const Uuid id = test_uuid(0xe0, 1);
  EXPECT_EQ(apply(pl::Body{pl::Body::Delete{id_of<pl::MessageId>(id)}}, 6, id, chat), true);
}

TEST(DescribeTarget, TombstoneAndPoll) {
  LocalMessageRow tomb{test_uuid(0xe0, 1), test_uuid(0xc0, 1), 0, "", 0, std::nullopt, true, 0};
  // A tombstone has no body, so it is described without a poll but still compared by chat.
  EXPECT_EQ(describe_local_target(tomb, test_uuid(0xc0, 1)), (LocalTarget{"", std::nullopt, 0, true, true}));
  const std::string body = R"({"text":"Q","poll":{"options":["a","b","c"],"multi":true,"votes":[]}})";
  LocalMessageRow poll{test_uuid(0xe0, 2), test_uuid(0xc0, 1), 3, "s", 9, std::vector<std::uint8_t>(body.begin(), body.end()), false, 0};
  // The pair is the number of options and whether several may be chosen: three options with multi
  // set give {3, true}.
  EXPECT_EQ(describe_local_target(poll, test_uuid(0xc0, 2)).poll, (std::pair<std::size_t, bool>{3, true}));
  EXPECT_FALSE(describe_local_target(poll, test_uuid(0xc0, 2)).same_chat);
}

// entry is only the ending expected after the upload id, not the whole file name.
struct NameCase {
  const char* name;
  const char* entry;
};

TEST(DecryptedFolder, EntryNamesAndStickerNames) {
  vy::testing::TempDir dir;
  const Uuid upload = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  const Uuid user = test_uuid(0xa0, 1);
  // The last extension is kept with its case. A leading dot starts no extension, and one that is
  // too long or holds a hyphen is dropped, while a trailing dot stays as it is.
  const NameCase cases[] = {{"Report.PDF", ".PDF"}, {"archive.tar.gz", ".gz"}, {".bashrc", ""}, {"README", ""},
                            {"data.verylongext", ""}, {"a.b-c", ""}, {"notes.", "."}, {"..", ""}};
  for (const auto& c : cases) {
    auto p = e2e_file_cache_path(dir.path(), user, c.name, upload);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->filename().string(), upload.to_string() + c.entry) << c.name;
  }
  EXPECT_EQ(sticker_id_from_file_name("sticker.0f8fad5b-d9cb-469f-a165-70867728950e.webp"), upload);
  // Matching is exact in case for both prefix and extension; .gif is not a sticker ending, and a
  // bare prefix has no id.
  for (const char* bad : {"sticker.0f8fad5b-d9cb-469f-a165-70867728950e.gif", "sticker.0f8fad5b-d9cb-469f-a165-70867728950e.PNG",
                          "Sticker.0f8fad5b-d9cb-469f-a165-70867728950e.png", "sticker."})
    EXPECT_FALSE(sticker_id_from_file_name(bad)) << bad;
}

TEST_F(ApplyTest, CachedCopiesMatchTheIdOrTheIdAndAnExtension) {
  const Uuid a = test_uuid(0xf0, 1), b = test_uuid(0xf0, 2), c = test_uuid(0xf0, 3), d = test_uuid(0xf0, 4);
  // The folder does not exist yet, which counts as no copies rather than a failure.
  EXPECT_TRUE(cached_e2e_copies(session, {a}).empty());
  const auto folder = e2e_files_folder(dir.path(), me);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / a.to_string()) << "1";
  std::ofstream(folder / (b.to_string() + ".pdf")) << "1";
  // After the id only the end of the name or a dot may follow, so neither this x nor the -thumb
  // below makes a match.
  std::ofstream(folder / (c.to_string() + "x")) << "1";
  std::ofstream(folder / (d.to_string() + "-thumb")) << "1";
  // The answer follows the order of the request and keeps its duplicates, so a appears twice.
  EXPECT_EQ(cached_e2e_copies(session, {a, b, c, d, a}), (std::vector<Uuid>{a, b, a}));
  // Without a signed-in account the answer is empty, even though the files are still on disk.
  session.account_keys.account.reset();
  EXPECT_TRUE(cached_e2e_copies(session, {a}).empty());
}

}  // namespace
}  // namespace murmelo::core
