// The Telegram import against the fake service and its fake Bot API: link and token
// checks, the Bot API readers, file paths that must stay below the download address,
// and whole imports with taken, skipped and failing stickers.

#include "chat/stickers/telegram.h"

#include <spdlog/sinks/ringbuffer_sink.h>

#include "chat_fixture.h"
#include "fake_service/stickers_state.h"
#include "logging/log.h"
#include "chat/stickers/fetch.h"

namespace murmelo::core::test {
namespace {

// Checks the link, token, file path and reply readers against tables of inputs, then runs whole
// imports through ImportTest. The fixture registers this token with the fake service, seed_set
// places sets and files there, and faults are queued before the import that should meet them. An
// import is judged by its Result, by the StickerImport events in the sink, by the service's
// request list and by the captured log. Sets, files, requests and events pile up within one test,
// so the order of its steps matters.
const std::string kToken = "123456:AAbbCCddEEffGGhhIIjjKKllMMnnOOpp_-";

// Folds a result into one string, so that success and each refusal can be compared, or printed in
// a failure message, the same way.
template <class T>
std::string code(const Result<T>& r) {
  return r ? "ok" : client_error_code(r.error());
}

// Surrounding spaces, a trailing slash, other query members and a fragment are dropped, but a bad
// name is refused and not repaired: "addstickers/Cats/extra" does not yield "Cats". The length
// limit is met from both sides, with 64 letters taken and 65 refused.
TEST(TelegramLink, TheSetNameIsTakenFromALinkOrStandsAlone) {
  struct Case {
    std::string link;
    std::string name;  // empty: refused
  };
  const Case cases[] = {
      {"https://t.me/addstickers/Cats_2/", "Cats_2"},
      {"  Cats_2  ", "Cats_2"},
      {"https://t.me/addstickers?set=Cats_2&x=1", "Cats_2"},
      {"t.me/addstickers/Cats#top", "Cats"},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), ""},
      {"addstickers/Cats/extra", ""},
      {"", ""},
      {"Cats-2", ""},
      {"Cats%2F..", ""},
  };
  for (const auto& c : cases) {
    auto name = parse_sticker_set_link(c.link);
    // A refusal reads as the empty string, which no accepted case uses, so one comparison covers
    // both outcomes.
    EXPECT_EQ(name ? *name : "", c.name) << c.link;
    if (!name) {
      EXPECT_EQ(client_error_code(name.error()), "telegram.link_invalid");
    }
  }
}

TEST(TelegramToken, OnlyABotTokensFormPasses) {
  // Thirty characters is the shortest part after the colon that passes; 29 fail, 64 pass and 65
  // fail. The number before the colon may have 1 to 20 digits.
  const std::string tail30(30, 'a');
  struct Case {
    std::string token;
    bool ok;
  };
  const Case cases[] = {
      {kToken, true},
      {" \t" + kToken + "\n", true},
      {"1:" + tail30, true},
      {std::string(20, '1') + ":" + tail30, true},
      {std::string(21, '1') + ":" + tail30, false},
      {"1:" + std::string(29, 'a'), false},
      {"1:" + std::string(64, 'a'), true},
      {"1:" + std::string(65, 'a'), false},
      {":" + tail30, false},
      {"12a:" + tail30, false},
      {"1:" + tail30 + "/", false},
      {"1:" + tail30 + "@evil.example", false},
      {"1" + tail30, false},
  };
  // Only acceptance is compared here. The code a malformed token leads to is checked through a
  // whole import, with "1:short".
  for (const auto& c : cases) EXPECT_EQ(check_bot_token(c.token).has_value(), c.ok) << c.token;
}

TEST(TelegramFilePath, OnlyPlainSegmentsBelowTheDownloadAddress) {
  struct Case {
    std::string path;
    bool ok;
  };
  // Dots may stand inside a segment, as in "c_d.e", but a segment that is "." or ".." is refused,
  // and so is the empty one left by a leading, doubled or trailing slash. Characters such as '?',
  // '#' and '%' have a meaning of their own in a URL and would change the address the path is
  // joined to.
  const Case cases[] = {
      {"stickers/file_1.webp", true},
      {"a-b/c_d.e/f.tgs", true},
      {"file.webm", true},
      {"../../bot1:x/getMe", false},
      {"stickers/../x", false},
      {"./x", false},
      {"/etc/passwd", false},
      {"stickers//x", false},
      {"stickers/", false},
      {"", false},
      {"x?y=1", false},
      {"x#y", false},
      {"x%2F..", false},
      {"@evil.example/x", false},
      {"a\\b", false},
      {"a b", false},
      {"https:/evil", false},
  };
  for (const auto& c : cases) {
    auto path = checked_file_path(c.path);
    EXPECT_EQ(path.has_value(), c.ok) << c.path;
    if (path) {
      // An accepted path comes back byte for byte; nothing is normalised on the way.
      EXPECT_EQ(*path, c.path);
    } else {
      EXPECT_EQ(client_error_code(path.error()), "telegram.file_path_invalid") << c.path;
    }
  }
}

TEST(TelegramReplies, TheReadersTakeWhatTheImportNeeds) {
  struct Case {
    std::string body;
    // Readable means that the JSON has the expected form, not that the call succeeded: a reply
    // with "ok":false still reads, and the import decides later what it means.
    bool readable;
  };
  // Unknown members such as "thumb" and "x" are passed over, whatever they hold. A missing,
  // mistyped or repeated "ok", an error_code out of range, a sticker without a file_id or text
  // after the object each fail the whole reply.
  const Case sets[] = {
      {R"({"ok":true,"result":null})", true},
      {R"({"ok":false,"error_code":400,"description":"Bad Request: STICKERSET_INVALID"})", true},
      {R"({"ok":false})", true},
      {R"({"ok":true,"result":{"title":"T","stickers":[]}})", true},
      {R"({"ok":true,"result":{"title":"T","stickers":[{"file_id":"f","thumb":{"a":[1]}}],"x":{}}})", true},
      {R"({"result":null})", false},
      {R"({"ok":"true"})", false},
      {R"({"ok":false,"error_code":70000})", false},
      {R"({"ok":false,"error_code":-1})", false},
      {R"({"ok":true,"result":{"title":"T","stickers":[{"emoji":"x"}]}})", false},
      {R"({"ok":true,"ok":true})", false},
      {R"({"ok":true} x)", false},
      {"", false},
  };
  for (const auto& c : sets) EXPECT_EQ(read_tg_set_reply(c.body).has_value(), c.readable) << c.body;
  auto entry = read_tg_set_reply(R"({"ok":true,"result":{"title":"T","stickers":[{"file_id":"f"}]}})");
  ASSERT_TRUE(entry && entry->result);
  // An absent emoji stays distinct from an empty one, and absent flags count as false.
  EXPECT_FALSE(entry->result->stickers[0].emoji);
  EXPECT_FALSE(entry->result->stickers[0].is_animated || entry->result->stickers[0].is_video);
  auto empty_file = read_tg_file_reply(R"({"ok":true,"result":{}})");
  ASSERT_TRUE(empty_file && empty_file->result);
  // A file reply without path or size still reads, with both left unset, so the caller has to test
  // them before use.
  EXPECT_FALSE(empty_file->result->file_path || empty_file->result->file_size);
  EXPECT_FALSE(read_tg_file_reply(R"({"ok":true,"result":{"file_size":1.5}})"));
}

// What the telegram logger writes.
class TelegramLog {
 public:
  // Adds a ring buffer of the newest 256 messages to the shared logger, so an instance must exist
  // before the import whose lines it should catch.
  TelegramLog() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    logging::logger("murmelo_core::chat::telegram")->sinks().push_back(sink_);
  }
  // Takes off whichever sink is last. Instances must therefore end in the reverse order of their
  // creation, and nothing else may add a sink to this logger in between.
  ~TelegramLog() { logging::logger("murmelo_core::chat::telegram")->sinks().pop_back(); }
  std::string text() {
    std::string all;
    for (const auto& l : sink_->last_formatted()) all += l;
    return all;
  }

 private:
  // Shared with the logger, which holds its own reference while the sink is attached.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// One service plays both the chat service and the Bot API, so a single request list shows the
// traffic to both sides.
class ImportTest : public ChatFixture {
 protected:
  ImportTest() {
    service->with_world([](fake::World& w) {
      // Makes the token a known one; a token of the right form that is not inserted here is
      // answered as invalid.
      w.telegram.tokens.insert(kToken);
      return 0;
    });
  }
  // A set of the given entries; each file is a small WebP unless the entry says more.
  void seed_set(const std::string& name, fake::TgSetRecord set, std::map<std::string, fake::TgFileRecord> files) {
    service->with_world([&](fake::World& w) {
      w.telegram.sets[name] = set;
      // Files are kept by id in one map for all sets, so they outlive the call: a later set may be
      // seeded with no files and reuse ids placed earlier.
      for (auto& [id, f] : files) w.telegram.files[id] = f;
      return 0;
    });
  }
  static fake::TgFileRecord file(std::string path, std::size_t size = 100) {
    fake::TgFileRecord f;
    f.path = std::move(path);
    // What the service's scan takes for a WebP picture.
    f.bytes = std::string(size, 'w');
    // The length is given because the literal holds NUL bytes, at which a plain C string would end
    // after "RIFF". Files shorter than 12 bytes get no header, so size 0 gives an empty file.
    if (size >= 12) f.bytes.replace(0, 12, std::string("RIFF\0\0\0\0WEBP", 12));
    return f;
  }
  // The fake Bot API below the service's address; the trailing '/' is dropped by the import.
  TelegramEndpoint endpoint() {
    std::string base = service.api_url();
    // Guarantees exactly one slash before "tg/", whichever way the service writes its address.
    if (!base.ends_with('/')) base += '/';
    return {base + "tg/", std::nullopt};
  }
  Result<TelegramImport> import(std::string link, std::string token = kToken) {
    return run(import_telegram_sticker_set(parts(), std::move(link), SecretText(std::move(token)),
                                           PackVisibility::shared, endpoint()));
  }
  // Gives the (done, total) pairs in the order they were sent since the last sink.take(). A test
  // with several imports must take the sink in between, or it sees the earlier events too.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& e : sink.of<events::StickerImport>()) out.emplace_back(e.done, e.total);
    return out;
  }
  std::size_t packs_on_service() {
    // with_world hands back what the callable returns; the seeding calls return a plain 0 because
    // they have nothing to report.
    return service->with_world([](fake::World& w) { return w.stickers.packs.size(); });
  }
  // The create-sticker request passes `pass` times, then answers with `status` and `code`.
  void fail_stickers_after(int pass, unsigned status, std::string code) {
    // The first rule only delays by 1 ms, so its requests still reach the service's own handler.
    // It has to be queued before the refusal, and it is left out when nothing should pass.
    if (pass > 0)
      service->faults().add({.method = "POST", .path = "v1/sticker-packs/*/stickers", .times = pass,
                             .delay = std::chrono::milliseconds(1)});
    service->faults().add(answer("POST", "v1/sticker-packs/*/stickers", status, std::move(code)));
  }
  // Looks for a part of the path, so a hostile file path is found even when it was joined to a
  // longer address. It covers the whole test so far, not just the latest import.
  bool requested(std::string_view part) {
    for (const auto& r : service->requests())
      if (r.path.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(ImportTest, TakesWhatItCanAndSkipsTheRest) {
  fake::TgSetRecord set;
  // The blanks come off before the cut: the pack title ends up as exactly 64 letters, not as two
  // blanks and 62 letters.
  set.title = "  " + std::string(80, 'C') + " ";
  // The first three can be taken and differ in emoji and in the animated and video flags. The last
  // three have good entries but files that must be refused.
  set.stickers = {{"f1", " 😺 ", false, false}, {"f2", std::nullopt, true, true}, {"f3", "  ", false, true},
                  {"big", "x", false, false},   {"evil", "x", false, false},    {"far", "x", false, false}};
  auto big = file("stickers/big.webp");
  // The service claims one byte more than the 524,288 that f3 has, while the real content is 100
  // bytes. The refusal must therefore come from the claimed size, before any download.
  big.reported = 524'289;
  seed_set("Cats_2", set,
           {{"f1", file("stickers/f1.webp")},
            {"f2", file("stickers/f2.tgs")},
            {"f3", file("videos/f3.webm", 524'288)},
            {"big", big},
            {"evil", file("../../bot" + kToken + "/getMe")},
            {"far", file("/etc/passwd")}});
  TelegramLog log;
  auto done = import("https://t.me/addstickers/Cats_2/");
  ASSERT_TRUE(done) << code(done);
  // The oversized file and the two bad paths; such a refusal costs one sticker and does not stop
  // the import.
  EXPECT_EQ(done->skipped, 3u);
  EXPECT_EQ(done->pack.source, "telegram");
  EXPECT_EQ(done->pack.title, std::string(64, 'C'));
  ASSERT_EQ(done->pack.stickers.size(), 3u);
  EXPECT_EQ(done->pack.stickers[0].emoji, "😺");
  // The default emoji is used both when the entry has none, as here, and when it holds only
  // blanks, as for f3.
  EXPECT_EQ(done->pack.stickers[1].emoji, "🙂");
  EXPECT_EQ(done->pack.stickers[1].content_type, "application/x-tgsticker");  // animated wins over video
  EXPECT_EQ(done->pack.stickers[2].content_type, "video/webm");
  EXPECT_EQ(done->pack.stickers[2].emoji, "🙂");
  // A first event with 0 goes out before any sticker is handled, and skipped stickers count as
  // done, so the count reaches 6 although three were taken.
  EXPECT_EQ(progress(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                            {0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
  // Neither the oversized file nor the hostile paths were ever asked for.
  EXPECT_FALSE(requested("big.webp"));
  EXPECT_FALSE(requested("getMe"));
  EXPECT_FALSE(requested("passwd"));
  EXPECT_NE(log.text().find("a telegram sticker was not taken code=sticker.too_large"), std::string::npos);
  EXPECT_NE(log.text().find("code=telegram.file_path_invalid"), std::string::npos);
  // Dropping the 7 characters of "123456:" leaves the part after the colon, which must not appear
  // in any captured line.
  EXPECT_EQ(log.text().find(kToken.substr(7)), std::string::npos);
  // The library was reloaded with the new pack in it.
  auto mine = with_state([](ChatState& s) { return held_stickers(s); });
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->packs.size(), 1u);
  // The Bot API never saw the session's token.
  for (const auto& r : service->requests())
    if (r.path.starts_with("tg/")) {
      EXPECT_FALSE(r.authorized) << r.path;
    }
}

TEST_F(ImportTest, ABodyPastTheLimitIsCutOff) {
  fake::TgSetRecord set;
  set.title = "Big";
  set.stickers = {{"f1", "x", false, false}, {"f2", "x", false, false}};
  auto unsized = file("a/big.webp", 2'000'000);
  // With its size hidden, the 2,000,000-byte file gets past the check on the claimed size, so only
  // the limit applied while the body is read can refuse it. The import then goes on to f2.
  unsized.hide_size = true;
  seed_set("Big", set, {{"f1", unsized}, {"f2", file("a/ok.webp")}});
  auto done = import("Big");
  ASSERT_TRUE(done) << code(done);
  EXPECT_EQ(done->skipped, 1u);
}

TEST_F(ImportTest, RefusalsBeforeAnyPackIsMade) {
  fake::TgSetRecord emoji_set;
  emoji_set.title = "E";
  emoji_set.sticker_type = "custom_emoji";
  emoji_set.stickers = {{"f1", "x", false, false}};
  // A set without stickers is reported as not found, like one that does not exist.
  fake::TgSetRecord empty_set;
  empty_set.title = "Empty";
  fake::TgSetRecord blank_title;
  blank_title.title = "   ";
  blank_title.stickers = {{"f1", "x", false, false}};
  seed_set("Emoji", emoji_set, {{"f1", file("a/f1.webp")}});
  seed_set("Empty", empty_set, {});
  seed_set("Blank", blank_title, {{"f1", file("a/f1.webp")}});
  struct Case {
    std::string link;
    std::string token;
    std::string code;
  };
  // No set named "Cats" is seeded here, so the two token cases also show that the token decides
  // before a missing set is reported.
  const Case cases[] = {
      {"Cats-2", kToken, "telegram.link_invalid"},
      {"Cats", "1:short", "telegram.token_invalid"},
      {"Cats", "999:" + std::string(30, 'z'), "telegram.token_invalid"},  // the right form, unknown
      {"Nobody", kToken, "telegram.pack_not_found"},
      {"Emoji", kToken, "telegram.not_stickers"},
      {"Empty", kToken, "telegram.pack_not_found"},
      {"Blank", kToken, "sticker_pack.title_invalid"},
  };
  for (const auto& c : cases) {
    // Clears the sink so that the emptiness check speaks for this case alone; not even the opening
    // event with 0 may be sent before these refusals.
    sink.take();
    EXPECT_EQ(code(import(c.link, c.token)), c.code) << c.link;
    EXPECT_TRUE(progress().empty()) << c.link;
  }
  EXPECT_EQ(packs_on_service(), 0u);

  struct Bot {
    unsigned status;
    std::string body;
    std::string code;
  };
  // The lower-case description still counts as an unknown set, while another 400 does not. The
  // HTML bodies cannot be read as a reply, so the status alone decides there. A 200 without a
  // result is no success either.
  const Bot answers[] = {
      {400, R"({"ok":false,"error_code":400,"description":"bad request: stickerset_invalid"})", "telegram.pack_not_found"},
      {400, R"({"ok":false,"error_code":400,"description":"something else"})", "telegram.unreachable"},
      {429, R"({"ok":false})", "telegram.busy"},
      {404, "<html>", "telegram.token_invalid"},
      {502, "<html>", "telegram.unreachable"},
      {200, R"({"ok":true,"result":null})", "telegram.unreachable"},
  };
  for (const auto& a : answers) {
    // Each queued answer serves one request. The import after the loop therefore reaches the
    // seeded set again and is refused for its type.
    service->faults().add(answer("GET", "tg/*/getStickerSet", a.status, {}, a.body));
    EXPECT_EQ(code(import("Emoji")), a.code) << a.body;
  }

  // Signed out: the checks and the set still run, the pack cannot be made.
  session.session.token.reset();
  EXPECT_EQ(code(import("Emoji")), "telegram.not_stickers");
  EXPECT_EQ(packs_on_service(), 0u);
}

TEST_F(ImportTest, AStoppingErrorBeforeAnyStickerRemovesThePack) {
  fake::TgSetRecord set;
  set.title = "Cats";
  set.stickers = {{"f1", "x", false, false}, {"f2", "x", false, false}};
  auto gone = file("a/f1.webp");
  // The failure sits on the download itself. Unlike a file that is too large, it ends the whole
  // import, so f2 cannot rescue the pack.
  gone.download_status = 404;
  seed_set("Cats", set, {{"f1", gone}, {"f2", file("a/f2.webp")}});
  EXPECT_EQ(code(import("Cats")), "telegram.unreachable");
  // The import stopped inside the first sticker, so no event counts it as done.
  EXPECT_EQ(progress(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}}));
  EXPECT_EQ(packs_on_service(), 0u);

  // Every sticker refused by the upload: nothing imported.
  fake::TgSetRecord bad;
  bad.title = "Bad";
  bad.stickers = {{"b1", "x", false, false}};
  seed_set("Bad", bad, {{"b1", file("a/b1.webp", 0)}});
  // Drops the {0, 2} of the import before, which would otherwise lead the list compared below.
  sink.take();
  EXPECT_EQ(code(import("Bad")), "telegram.nothing_imported");
  // A refused sticker still counts as done, so the import runs to its end, finds nothing taken and
  // leaves no pack behind.
  EXPECT_EQ(progress(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {1, 1}}));
  EXPECT_EQ(packs_on_service(), 0u);
}

TEST_F(ImportTest, ASessionEndingAnswerStopsTheImport) {
  fake::TgSetRecord set;
  set.title = "Cats";
  set.stickers = {{"f1", "x", false, false}, {"f2", "x", false, false}, {"f3", "x", false, false}};
  seed_set("Cats", set, {{"f1", file("a/f1.webp")}, {"f2", file("a/f2.webp")}, {"f3", file("a/f3.webp")}});
  // Before any sticker: the import fails with the code.
  fail_stickers_after(0, 401, "auth.session_revoked");
  EXPECT_EQ(code(import("Cats")), "auth.session_revoked");
  // The 401 does more than fail the import: it also ends the local session.
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(progress(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}}));
  // The loop ended at f1, so the next file was not even downloaded.
  EXPECT_FALSE(requested("a/f2.webp"));
}

TEST_F(ImportTest, AStopAfterSomeStickersKeepsWhatWasTaken) {
  fake::TgSetRecord set;
  set.title = "Cats";
  set.stickers = {{"f1", "x", false, false}, {"f2", "x", false, false}, {"f3", "x", false, false},
                  {"f4", "x", false, false}};
  seed_set("Cats", set,
           {{"f1", file("a/f1.webp")}, {"f2", file("a/f2.webp")}, {"f3", file("a/f3.webp")}, {"f4", file("a/f4.webp")}});
  TelegramLog log;
  // f1 and f2 are stored, and the upload of f3 meets the refusal.
  fail_stickers_after(2, 400, "sticker_pack.full");
  auto done = import("Cats");
  ASSERT_TRUE(done) << code(done);
  EXPECT_EQ(done->pack.stickers.size(), 2u);  // read back
  // Counts f3, whose upload was refused, and f4, which was never tried: 4 in the set less 2 taken.
  EXPECT_EQ(done->skipped, 2u);
  // The result is a success, so the reason for the stop is found in the log.
  EXPECT_NE(log.text().find("telegram import stopped code=sticker_pack.full"), std::string::npos);
  EXPECT_FALSE(requested("a/f4.webp"));

  // A session ended after the first sticker: success with the pack as made.
  sink.take();
  set.title = "Dogs";
  // No files are given because the ids f1 to f4 still lead to the records seeded for "Cats".
  seed_set("Dogs", set, {});
  fail_stickers_after(1, 401, "auth.unauthenticated");
  auto partial = import("Dogs");
  ASSERT_TRUE(partial) << code(partial);
  // One of four was taken; the refused one and the two untried ones make three.
  EXPECT_EQ(partial->skipped, 3u);
  EXPECT_EQ(partial->pack.title, "Dogs");
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(progress().back(), (std::pair<std::uint32_t, std::uint32_t>{1, 4}));
}

TEST_F(ImportTest, AnUnreachableBotApiIsLoggedWithoutTheToken) {
  TelegramLog log;
  // Goes round the fixture's helper to give an endpoint on a local port where the connection is
  // expected to fail, so the error comes from the transport and not from a reply.
  auto r = run(import_telegram_sticker_set(parts(), "Cats", SecretText(std::string(kToken)), PackVisibility::shared,
                                           {"https://127.0.0.1:1/", std::nullopt}));
  EXPECT_EQ(code(r), "telegram.unreachable");
  EXPECT_NE(log.text().find("telegram request failed"), std::string::npos);
  EXPECT_EQ(log.text().find(kToken.substr(7)), std::string::npos);
  // The number before the colon must stay out of the log as well. The token is part of each Bot
  // API address, so logging the failed address would show both halves.
  EXPECT_EQ(log.text().find("123456"), std::string::npos);
}

}  // namespace
}  // namespace murmelo::core::test
