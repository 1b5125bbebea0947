// The pure rules of sending: the options as the user interface writes them and their
// normalisation, the preview that goes with a text, the message request body, poll
// validation and the reaction list of a held copy.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "json/json.h"
#include "local_db/sample_chats.h"
#include "chat/sending/changes.h"
#include "chat/sending/requests.h"
#include "chat/sending/send_options.h"

namespace murmelo::core {
namespace {

// Equal n gives an equal id, so a test can build the same id once for its input and again for the
// expected value without keeping it.
Uuid id(std::uint32_t n) { return testing::uuid_n(0xa0, n); }

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Turns every parse error into nullopt, so a test sees that the text was refused but not why. An
// empty result means refused; options with nothing set still come back as a value.
std::optional<SendOptions> read(std::string_view text) {
  auto r = json::read_text<SendOptions>(text, json::Rules::stored);
  if (!r) return std::nullopt;
  return *r;
}

TEST(SendOptionsTest, ReadingTheUsersOptions) {
  const std::string reply = id(1).to_string();
  // The text also holds an unknown key and two explicit nulls, and must still be read: null is a
  // valid value for the optional fields.
  auto full = read(R"({"reply_to_id":")" + reply +
                   R"(","reply_quote":"q","silent":true,"no_preview":false,"link_preview":null,"send_at":"2026-01-01T00:00:00.000Z","thread_root_id":null,"also_in_chat":false,"extra":1})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->reply_to_id, id(1));
  EXPECT_TRUE(full->silent);
  EXPECT_EQ(full->send_at, "2026-01-01T00:00:00.000Z");

  // camelCase keys are unknown keys: ignored, so the reply target is lost.
  auto camel = read(R"({"replyToId":")" + reply + R"("})");
  ASSERT_TRUE(camel);
  EXPECT_FALSE(camel->reply_to_id);

  auto draft = read(R"({"link_preview":{"url":"https://a.example/"}})");
  ASSERT_TRUE(draft);
  ASSERT_TRUE(draft->link_preview);
  EXPECT_EQ(draft->link_preview->url, "https://a.example/");
  EXPECT_FALSE(draft->link_preview->title);

  struct Bad {
    const char* name;
    std::string text;
  };
  // Every row has a single defect, so a row that gets through points at one rule. Null is fine for
  // link_preview above but not for a flag. The width 70000 must be refused, not wrapped: kept in
  // 16 bits it would turn into 4464.
  const std::vector<Bad> bad = {
      {"a flag given as null", R"({"silent":null})"},
      {"a key given twice", R"({"silent":true,"silent":false})"},
      {"a reply target that is no UUID", R"({"reply_to_id":"nope"})"},
      {"a preview without its url", R"({"link_preview":{"title":"t"}})"},
      {"a preview width past 65535", R"({"link_preview":{"url":"https://a/","image_width":70000}})"},
  };
  for (const auto& b : bad) EXPECT_FALSE(read(b.text)) << b.name;
}

TEST(SendOptionsTest, ThePreviewAnswerHasAllSevenKeys) {
  LinkPreviewDraft d;
  d.url = "https://a.example/";
  d.title = "T";
  // The comparison is on the exact text, so it fixes the order of the keys and that unset fields
  // are written as null, not left out.
  EXPECT_EQ(json::write_text(d),
            R"({"url":"https://a.example/","title":"T","description":null,"site_name":null,"image":null,)"
            R"("image_width":null,"image_height":null})");
  EXPECT_EQ(json::write_text(std::optional<LinkPreviewDraft>{}), "null");
  // The array form of the seven values reads the same.
  auto arr = json::read_text<LinkPreviewDraft>(R"(["https://a.example/","T",null,null,"AAAA",1,2])", json::Rules::stored);
  ASSERT_TRUE(arr);
  // Only the position picks the field in the array form: the fifth value is the image and the
  // sixth its width, in the order the object form writes its keys.
  EXPECT_EQ(arr->image_width, 1);
  EXPECT_EQ(arr->image, "AAAA");
}

TEST(SendOptionsTest, Normalising) {
  SendOptions quote_only;
  // A quote needs a reply target. This one has text but no reply_to_id, so it is dropped.
  quote_only.reply_quote = "quoted";
  EXPECT_FALSE(normalize_send_options(quote_only).reply_quote);

  SendOptions blank;
  blank.reply_to_id = id(1);
  // The reply target is set here, so only the blankness can drop the quote. U+3000, the
  // ideographic space, counts as blank along with the ASCII ones.
  blank.reply_quote = " \n\t\u3000";
  EXPECT_FALSE(normalize_send_options(blank).reply_quote);

  SendOptions long_quote;
  long_quote.reply_to_id = id(1);
  // The quote is cut at 1024 characters and its leading blanks count: 2 spaces and 1022 of the
  // 1500 letters stay. If it were trimmed before the cut, 1024 letters would be left.
  long_quote.reply_quote = "  " + repeat("x", 1500);
  EXPECT_EQ(*normalize_send_options(long_quote).reply_quote, "  " + repeat("x", 1022));

  SendOptions wide;  // the limit counts characters: 1024 four-byte ones stay whole
  wide.reply_to_id = id(1);
  // This is 4096 bytes, so a limit on bytes would keep only 256 of the characters.
  wide.reply_quote = repeat("\U0001F600", 1024);
  EXPECT_EQ(normalize_send_options(wide).reply_quote, wide.reply_quote);

  SendOptions also;
  // The flag has a meaning only inside a thread: without a root it is cleared, with one it stays.
  // The argument itself is left as it was, or the second call would have no flag to keep.
  also.also_in_chat = true;
  EXPECT_FALSE(normalize_send_options(also).also_in_chat);
  also.thread_root_id = id(2);
  EXPECT_TRUE(normalize_send_options(also).also_in_chat);

  SendOptions plain;
  plain.silent = true;
  // Normalising does not look at the form of send_at: a text that is no time passes through
  // unchanged.
  plain.send_at = "later";
  EXPECT_EQ(normalize_send_options(plain), plain);
}

TEST(SendOptionsTest, ThePreviewGoesOnlyWithItsOwnLink) {
  LinkPreviewDraft draft;
  draft.url = "https://a.example/page";
  draft.title = "A page";
  // Every case starts from the same draft, so the result depends only on the body and on the one
  // field a case changes afterwards.
  auto entry = [&](std::string body) {
    PendingMessage e;
    e.body = std::move(body);
    e.link_preview = draft;
    return e;
  };
  EXPECT_TRUE(link_preview_for_send(entry("see https://a.example/page and https://b.example/")));
  // Only the first link of the body counts. The link of the draft is there, but second, so the
  // preview stays behind.
  EXPECT_FALSE(link_preview_for_send(entry("see https://b.example/ then https://a.example/page")));
  EXPECT_FALSE(link_preview_for_send(entry("the link is gone")));
  // The whole address is compared: the same host with another path is another link.
  EXPECT_FALSE(link_preview_for_send(entry("https://a.example/other")));
  auto no_preview = entry("https://a.example/page");
  // From here on the body holds the right link, so each refusal comes from the changed field: the
  // user's opt-out, a sticker, or a missing title that a site name does not make up for.
  no_preview.no_preview = true;
  EXPECT_FALSE(link_preview_for_send(no_preview));
  auto sticker = entry("https://a.example/page");
  sticker.sticker = Sticker{};
  EXPECT_FALSE(link_preview_for_send(sticker));
  auto site_only = entry("https://a.example/page");
  site_only.link_preview->title.reset();
  site_only.link_preview->site_name = "a.example";
  EXPECT_FALSE(link_preview_for_send(site_only));
}

TEST(MessageRequestTest, KeysInOrderAndOnlyWhenDue) {
  PendingMessage e;
  e.client_msg_id = id(1);
  e.body = "hi";
  // Flags that are false and optionals that are empty leave no key behind, not even a null.
  EXPECT_EQ(message_request_body(e, {}, false),
            R"({"client_msg_id":")" + id(1).to_string() + R"(","kind":"text","body":"hi"})");
  e.reply_to_id = id(2);
  e.reply_quote = "q";
  e.silent = true;
  e.no_preview = true;
  e.thread_root_id = id(3);
  e.also_in_chat = true;
  e.send_at = "2026-01-01T00:00:00.000Z";
  LinkPreviewDraft draft;
  draft.url = "https://a/";
  draft.title = "t";
  e.link_preview = draft;
  // Compared as text, so the order of the keys is part of the check. With no_preview set,
  // link_preview is written as false and nothing of the draft goes out.
  EXPECT_EQ(message_request_body(e, {}, true),
            R"({"client_msg_id":")" + id(1).to_string() + R"(","kind":"text","body":"hi","reply_to_id":")" +
                id(2).to_string() + R"(","reply_quote":"q","silent":true,"link_preview":false,"thread_root_id":")" +
                id(3).to_string() + R"(","also_in_chat":true,"send_at":"2026-01-01T00:00:00.000Z"})");
}

// The body for every key due and not due, one at a time from a bare and from a full
// entry, and the attachment keys for each count of attachments and uploads, held to
// the golden file the hand-written writer produced (VY_GOLDEN_WRITE=1 rewrites it).
TEST(MessageRequestTest, EveryKeyDueOrNotAsTheGoldenFileHoldsIt) {
  PendingAttachment file;
  file.filename = "a.png";
  // A copy that differs only in its kind, so rows for files and rows for voice differ for that
  // reason alone.
  PendingAttachment voice = file;
  voice.kind = AttachmentKind::voice;
  auto bare = [] {
    PendingMessage e;
    e.client_msg_id = id(1);
    return e;
  };
  auto full = [&] {
    PendingMessage e = bare();
    // The quotes inside the body put JSON escaping into the golden file too.
    e.body = "hi \"there\"";
    e.reply_to_id = id(2);
    e.reply_quote = "q";
    e.silent = true;
    e.no_preview = true;
    e.thread_root_id = id(3);
    e.also_in_chat = true;
    e.send_at = "2026-01-01T00:00:00.000Z";
    e.sticker = Sticker{};
    e.sticker->id = id(4);
    e.attachment = file;
    return e;
  };
  using Change = std::pair<const char*, void (*)(PendingMessage&)>;
  // Each change flips one key: it sets the key on the bare entry and clears it on the full one.
  // The table holds plain function pointers, so the lambdas cannot capture; they may call id() but
  // could not use the local attachments, which have their own loop below.
  const Change changes[] = {
      {"as it is", [](PendingMessage&) {}},
      {"body", [](PendingMessage& e) { e.body = e.body.empty() ? "x" : ""; }},
      {"reply_to_id", [](PendingMessage& e) { e.reply_to_id = e.reply_to_id ? std::nullopt : std::optional(id(2)); }},
      {"reply_quote", [](PendingMessage& e) { e.reply_quote = e.reply_quote ? std::nullopt : std::optional<std::string>("q"); }},
      {"silent", [](PendingMessage& e) { e.silent = !e.silent; }},
      {"no_preview", [](PendingMessage& e) { e.no_preview = !e.no_preview; }},
      {"thread_root_id", [](PendingMessage& e) { e.thread_root_id = e.thread_root_id ? std::nullopt : std::optional(id(3)); }},
      {"also_in_chat", [](PendingMessage& e) { e.also_in_chat = !e.also_in_chat; }},
      {"send_at", [](PendingMessage& e) { e.send_at = e.send_at ? std::nullopt : std::optional<std::string>("t"); }},
      {"sticker", [](PendingMessage& e) {
         if (e.sticker) {
           e.sticker.reset();
         } else {
           e.sticker = Sticker{};
           e.sticker->id = id(4);
         }
       }},
  };
  std::string actual;
  // Two bases, ten changes and two values of scheduled give 40 lines. The order of the loops and
  // the names are part of the golden text, so changing either changes the file.
  for (const auto& [base_name, base] : {std::pair{"bare", bare()}, std::pair{"full", full()}}) {
    for (const auto& [name, change] : changes) {
      for (bool scheduled : {false, true}) {
        // A fresh copy for every line, so changes do not add up.
        PendingMessage e = base;
        change(e);
        actual += std::string(base_name) + " " + name + (scheduled ? " scheduled" : "") + "\t" +
                  message_request_body(e, {}, scheduled) + "\n";
      }
    }
  }
  // Kind 0 has no single attachment, 1 a file, 2 a voice message. The list size and the number of
  // uploaded ids vary independently, so the 48 lines include mismatches such as 1 attachment with
  // 3 uploads.
  for (int kind = 0; kind < 3; ++kind) {
    for (std::size_t count = 0; count < 4; ++count) {
      for (std::size_t uploaded = 0; uploaded < 4; ++uploaded) {
        PendingMessage e = bare();
        if (kind > 0) e.attachment = kind == 1 ? file : voice;
        e.attachments.assign(count, kind == 2 ? voice : file);
        std::vector<FileId> ids;
        // Uploads are numbered from 10, clear of the ids 1 to 4 used in the entry, so an id in the
        // output shows where it came from.
        for (std::size_t i = 0; i < uploaded; ++i) ids.push_back(FileId::of(id(10 + static_cast<std::uint32_t>(i))));
        actual += "attachment " + std::to_string(kind) + " of " + std::to_string(count) + ", uploaded " +
                  std::to_string(uploaded) + "\t" + message_request_body(e, ids, false) + "\n";
      }
    }
  }
  const std::string file_name = std::string(VY_SENDING_GOLDEN_DIR) + "/message_request.txt";
  // Being set is enough, whatever the value. Such a run returns before any comparison and so
  // checks nothing about the body.
  if (std::getenv("VY_GOLDEN_WRITE")) {
    // Binary mode on both sides keeps line ends as a plain \n on every platform.
    std::ofstream(file_name, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(file_name, std::ios::binary);
  ASSERT_TRUE(in) << "the golden file " << file_name << " is missing";
  std::stringstream want;
  want << in.rdbuf();
  std::istringstream w(want.str()), g(actual);
  std::string wl, gl;
  // Going line by line reports just the lines that differ, each beginning with the name of its
  // case. Too few lines stop the test here; too many are caught after the loop.
  while (std::getline(w, wl)) {
    ASSERT_TRUE(std::getline(g, gl)) << "missing: " << wl;
    EXPECT_EQ(gl, wl);
  }
  EXPECT_FALSE(std::getline(g, gl)) << "more than the golden file: " << gl;
}

TEST(ReactionPathTest, TheEmojiIsOneSegment) {
  // Each UTF-8 byte is escaped by itself, with upper-case hex digits: one four-byte emoji becomes
  // four escapes.
  EXPECT_EQ(encode_path_segment("\xF0\x9F\x91\x8D"), "%F0%9F%91%8D");
  // The percent sign is escaped as well, or "%d" in the input could be taken for the start of an
  // escape.
  EXPECT_EQ(encode_path_segment("a/b\\c%d?e#f"), "a%2Fb%5Cc%25d%3Fe%23f");
}

TEST(PollValidationTest, ChecksInOrder) {
  const std::vector<std::string> two = {"Yes", "No"};
  struct Case {
    const char* name;
    std::string question;
    std::vector<std::string> options;
    std::optional<std::string> code;
  };
  // A row without a code must pass. The row with 13 options also has one of 101 characters and
  // must report the count, which fixes that check before the one on length. Repeats are found
  // without regard to letter case, also for accented letters, but blanks are not trimmed here.
  const std::vector<Case> cases = {
      {"a valid poll", "Lunch?", two, std::nullopt},
      {"an empty question", "", two, "poll.question_invalid"},
      {"300 two-byte characters pass", repeat("\u00e9", 300), two, std::nullopt},
      {"301 characters fail", repeat("q", 301), two, "poll.question_invalid"},
      {"one option", "Q", {"only"}, "poll.options_count"},
      {"13 options with a long one count first", "Q",
       {repeat("x", 101), "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m"}, "poll.options_count"},
      {"a long option", "Q", {"a", repeat("x", 101)}, "poll.option_too_long"},
      {"letter case repeats", "Q", {"Yes", "yes"}, "poll.options_repeat"},
      {"case beyond ASCII", "Q", {"\u00c9t\u00e9", "\u00e9t\u00e9"}, "poll.options_repeat"},
      {"a trailing blank is different", "Q", {"Yes", "Yes "}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = validate_poll(c.question, c.options);
    if (!c.code) {
      EXPECT_TRUE(r) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(client_error_code(r.error()), *c.code) << c.name;
    // A refusal made locally has the shape of a service error with status 400, so callers handle
    // both alike. It has no request id because no request was made.
    const auto* s = r.error().get<ClientError::Server>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->status, 400);
    EXPECT_FALSE(s->request_id);
  }
}

TEST(ReactionChangeTest, TheListKeepsItsOrder) {
  const Uuid other = id(8);
  const UserId me = UserId::of(id(9));
  Message m;
  // The count of "a" starts at 5 with one user listed. After the change it must be 2, so the count
  // is taken from the list; adding one to it would give 6.
  m.reactions = {Reaction{"a", 5, {other}}, Reaction{"b", 1, {me.uuid()}}, Reaction{"c", 1, {other}}};
  apply_reaction_change(m, "a", me, true);
  apply_reaction_change(m, "a", me, true);  // twice: listed once
  // A new user goes to the end of the list.
  EXPECT_EQ(m.reactions[0].user_ids, (std::vector<Uuid>{other, me.uuid()}));
  EXPECT_EQ(m.reactions[0].count, 2);
  apply_reaction_change(m, "b", me, false);  // the only one: the entry goes
  ASSERT_EQ(m.reactions.size(), 2u);
  EXPECT_EQ(m.reactions[1].emoji, "c");
  apply_reaction_change(m, "c", me, false);  // not given: only the count is set again
  EXPECT_EQ(m.reactions[1].user_ids, std::vector<Uuid>{other});
  // Taking back an emoji that has no entry must not create one.
  apply_reaction_change(m, "z", me, false);
  EXPECT_EQ(m.reactions.size(), 2u);
  apply_reaction_change(m, "z", me, true);
  // The first use of an emoji adds its entry at the end, after those already there.
  EXPECT_EQ(m.reactions.back(), (Reaction{"z", 1, {me.uuid()}}));
}

}  // namespace
}  // namespace murmelo::core
