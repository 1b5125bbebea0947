// Notification previews, the sticker test, the name look-ups, the edit window, the
// mute test and newest_seq: pure functions over records, by tables of cases.

#include "chat/lookups/lookups.h"
#include "chat/lookups/summary.h"

#include <gtest/gtest.h>

namespace murmelo::core {
namespace {

// Sets the version 4 and variant bits so that the result is a well-formed UUID: uid(3) is
// 30000000-0000-4000-8000-000000000003. The same n gives an equal id, which is how the tests make
// a sender match a member.
Uuid uid(std::uint8_t n) {
  std::array<std::uint8_t, 16> b{};
  b[0] = 0x30;
  b[6] = 0x40;
  b[8] = 0x80;
  b[15] = n;
  return Uuid(b);
}

User user(const Uuid& id, std::string name) {
  User u;
  u.id = id;
  u.display_name = std::move(name);
  return u;
}

// Files made here all share the id uid(200), so a test can tell them apart only by name, type or
// width. Leaving out the type leaves content_type unset.
Attachment file(std::string name, std::optional<std::string> type, std::optional<std::int32_t> width = std::nullopt) {
  Attachment a;
  a.id = uid(200);
  a.filename = UntrustedText(std::move(name));
  if (type) a.content_type = UntrustedText(*type);
  a.width = width;
  return a;
}

// The sender is uid(3) and the time 10:00 UTC unless a test overwrites them; expected edit
// deadlines are counted from that time.
Message text(std::optional<std::string> body) {
  Message m;
  m.id = uid(1);
  m.conversation_id = uid(2);
  m.sender_id = uid(3);
  m.body = std::move(body);
  m.created_at = "2024-05-01T10:00:00Z";
  return m;
}

// Each case fixes what the summary takes from the message. Text with content keeps its trailing
// blank, while a body of blanks alone, U+3000 included, gives no text.
TEST(SummarizeMessage, TextFilesAndStickers) {
  struct Case {
    std::string name;
    Message message;
    std::optional<std::string> text;
    // files counts each attachment, images and videos only those of that kind: the album is 3
    // files with 2 images and 1 video, the pdf 1 file with neither.
    std::uint64_t files, images, videos;
    // Set only when there is exactly one file; the album of three has none.
    std::optional<std::string> file_name;
    std::optional<std::string> sticker;
  };
  Message poll = text("Lunch?");
  poll.poll = Poll{"Lunch?", {}, false, {}, 0};
  Message system = text("Ann joined");
  system.kind = MessageKind::system;
  Message album = text(std::nullopt);
  album.attachments = {file("a.jpg", "image/jpeg"), file("b.jpg", "image/jpeg"), file("c.mp4", "video/mp4")};
  // Uses the single attachment field where the album uses the attachments list, so both places
  // have to be counted. The blank body must not show up as text.
  Message pdf = text("  ");
  pdf.attachment = file("report.pdf", "application/pdf");
  // Without a type, a width is enough to count the file as an image.
  Message untyped = text(std::nullopt);
  untyped.attachments = {file("x", std::nullopt, 640)};
  // The type is matched after dropping outer blanks, letter case and parameters. It also outranks
  // the width, which on its own would make this an image.
  Message video_with_width = text(std::nullopt);
  video_with_width.attachments = {file("v", " Video/MP4 ; codecs=avc1", 640)};
  // Recognised as a sticker by its name alone, yet still counted as one file and one video. Its
  // sticker field is set, not nullopt, because a present value is what marks the message as a
  // sticker.
  Message sticker_file = text(std::nullopt);
  sticker_file.attachments = {file("sticker.0f6c2c1e-8e1a-4b3e-9a33-2f0f5a6b7c8d.webm", "video/webm")};
  Message sticker = text(std::nullopt);
  sticker.sticker = Sticker{};
  sticker.sticker->emoji = "🐱";

  const std::vector<Case> cases = {
      {"plain text", text("hi there "), "hi there ", 0, 0, 0, std::nullopt, std::nullopt},
      {"a poll", poll, "📊 Lunch?", 0, 0, 0, std::nullopt, std::nullopt},
      {"a system message", system, std::nullopt, 0, 0, 0, std::nullopt, std::nullopt},
      {"only blanks", text(" \t\u3000"), std::nullopt, 0, 0, 0, std::nullopt, std::nullopt},
      {"an album", album, std::nullopt, 3, 2, 1, std::nullopt, std::nullopt},
      {"one pdf", pdf, std::nullopt, 1, 0, 0, "report.pdf", std::nullopt},
      {"no type but a width", untyped, std::nullopt, 1, 1, 0, "x", std::nullopt},
      {"a video type with parameters", video_with_width, std::nullopt, 1, 0, 1, "v", std::nullopt},
      {"a lone sticker file", sticker_file, std::nullopt, 1, 0, 1, sticker_file.attachments[0].filename.as_received(),
       ""},
      {"a sticker", sticker, std::nullopt, 0, 0, 0, std::nullopt, "🐱"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = summarize_message(c.message, "Team", "Bob");
    EXPECT_EQ(p.chat_title, "Team");
    EXPECT_EQ(p.sender_name, "Bob");
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.attachment_count, c.files);
    EXPECT_EQ(p.photo_count, c.images);
    EXPECT_EQ(p.video_count, c.videos);
    EXPECT_EQ(p.file_name, c.file_name);
    EXPECT_EQ(p.sticker_emoji, c.sticker);
  }
  // A system message gives no text, so its kind is what lets a reader of the summary tell it from
  // an empty message.
  EXPECT_EQ(summarize_message(system, std::nullopt, std::nullopt).kind, events::MessageKind::system);
}

TEST(SummarizeMessage, StickerFileNames) {
  const std::string uuid = "0f6c2c1e-8e1a-4b3e-9a33-2f0f5a6b7c8d";
  struct Case {
    std::string name;
    std::optional<std::string> caption;
    bool sticker;
  };
  // The whole name has to fit: lower-case prefix, a valid UUID, then webm, png, tgs or webp in
  // lower case with nothing after it. A blank caption counts as none, but a real one makes the
  // message an ordinary file with text.
  const std::vector<Case> cases = {
      {"sticker." + uuid + ".webm", std::nullopt, true},
      {"sticker." + uuid + ".png", std::nullopt, true},
      {"sticker." + uuid + ".tgs", std::nullopt, true},
      {"sticker." + uuid + ".webp", " ", true},
      {"sticker." + uuid + ".webm", "look", false},
      {"STICKER." + uuid + ".webm", std::nullopt, false},
      {"sticker." + uuid + ".gif", std::nullopt, false},
      {"sticker." + uuid + ".WEBM", std::nullopt, false},
      {"sticker.not-a-uuid.png", std::nullopt, false},
      {"sticker." + uuid + ".png.exe", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Message m = text(c.caption);
    // The type stays image/png for all names, webm and gif included, so the outcome depends on the
    // name and caption only.
    m.attachment = file(c.name, "image/png");
    EXPECT_EQ(is_sticker_message(m), c.sticker);
  }
  // Two files with sticker names are not a sticker message; it takes exactly one.
  Message two = text(std::nullopt);
  two.attachments = {file("sticker." + uuid + ".png", "image/png"), file("sticker." + uuid + ".png", "image/png")};
  EXPECT_FALSE(is_sticker_message(two));
}

TEST(ChatStateLookups, TitlesAndNames) {
  ChatState s;
  ConversationSummary dm;
  dm.id = uid(20);
  dm.kind = ConversationKind::dm;
  // Set on purpose: a dm has no title of its own, so conversation_title must answer nullopt even
  // when the record carries one.
  dm.title = "should not show";
  dm.other_user = user(uid(3), "Bob");
  s.summaries[dm.id] = dm;
  ConversationSummary group;
  group.id = uid(21);
  group.kind = ConversationKind::group;
  group.title = "Team";
  s.summaries[group.id] = group;
  Conversation details;
  details.id = group.id;
  // Both members get the same user id below, so the look-up has to settle on the first match,
  // Cleo.
  details.members = {Member{}, Member{}};
  details.members[0].user = user(uid(4), "Cleo");
  details.members[1].user = user(uid(4), "second");
  s.details[group.id] = details;

  EXPECT_EQ(conversation_title(s, dm.id), std::nullopt);
  EXPECT_EQ(conversation_title(s, group.id), "Team");
  EXPECT_EQ(conversation_title(s, uid(99)), std::nullopt);
  // The dm has no details in this state, so the name must come from other_user in its summary.
  EXPECT_EQ(sender_display_name(s, dm.id, uid(3)), "Bob");
  EXPECT_EQ(sender_display_name(s, group.id, uid(4)), "Cleo");
  EXPECT_EQ(sender_display_name(s, group.id, uid(5)), std::nullopt);
  // uid(3) is known from the dm, but names are looked up within the given chat, so an unknown chat
  // gives nothing.
  EXPECT_EQ(sender_display_name(s, uid(99), uid(3)), std::nullopt);
}

TEST(FillEditableUntil, OwnMessagesGetTheEditWindow) {
  const Uuid me = uid(3);
  struct Case {
    std::string name;
    std::string created_at;
    std::optional<std::int64_t> window;
    std::optional<std::string> expected;
  };
  // The deadline is created_at plus the window in seconds, written in the message's own offset:
  // 23:50 at +02:00 plus 900 s is 00:05 the next day, still +02:00. A lower-case z comes out as Z
  // and .250 as .25. A sum beyond year 9999, or one too large to add, gives no deadline instead of
  // wrapping round.
  const std::vector<Case> cases = {
      {"utc", "2024-05-01T10:00:00Z", 900, "2024-05-01T10:15:00Z"},
      {"own offset kept", "2024-05-01T23:50:00+02:00", 900, "2024-05-02T00:05:00+02:00"},
      {"fraction kept without trailing zeros", "2024-05-01T10:00:00.250z", 60, "2024-05-01T10:01:00.25Z"},
      {"no window yet", "2024-05-01T10:00:00Z", std::nullopt, std::nullopt},
      {"unreadable time", "yesterday", 900, std::nullopt},
      {"past year 9999", "9999-12-31T23:59:00Z", 900, std::nullopt},
      {"far beyond any year", "2024-05-01T10:00:00Z", std::numeric_limits<std::int64_t>::max(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Message m = text("x");
    m.sender_id = me;
    m.created_at = c.created_at;
    EXPECT_EQ(fill_editable_until(m, me, c.window).editable_until, c.expected);
  }
  // Only the sender differs from the cases that get a deadline: uid(4) is not me.
  Message other = text("x");
  other.sender_id = uid(4);
  EXPECT_FALSE(fill_editable_until(other, me, 900).editable_until);
  Message deleted = text("x");
  deleted.sender_id = me;
  deleted.deleted_at = "2024-05-01T10:01:00Z";
  EXPECT_FALSE(fill_editable_until(deleted, me, 900).editable_until);
  // A deadline already there wins: 10:05 stays, though 10:00 plus 900 s would give 10:15.
  Message set = text("x");
  set.sender_id = me;
  set.editable_until = "2024-05-01T10:05:00Z";
  EXPECT_EQ(fill_editable_until(set, me, 900).editable_until, "2024-05-01T10:05:00Z");
}

TEST(ChatMutedNow, MuteTimes) {
  using namespace std::chrono;
  // Noon UTC on 1 May 2024. The mute must end strictly later than this: 12:00:01 is muted,
  // 12:00:00 no longer is. A time that can't be read counts as muted, so a bad value never lets
  // notifications through.
  const auto now = sys_days{year{2024} / 5 / 1} + hours{12};
  struct Case {
    std::optional<std::string> until;
    bool muted;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false},
      {"9999-12-31T23:59:59Z", true},  // muted for good
      {"2024-05-01T12:00:01Z", true},
      {"2024-05-01T13:30:00+02:00", false},  // 11:30 UTC
      {"2024-05-01T12:00:00Z", false},
      {"next week", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.until.value_or("none"));
    ChatSettings s;
    s.muted_until = c.until;
    EXPECT_EQ(chat_muted_now(s, now), c.muted);
  }
}

TEST(RaiseNewestSeq, NeverLowers) {
  HistoryWindow w;
  w.newest_seq = 30;
  MessagePage page;
  // An empty page without to_seq has nothing to offer, so the 30 stays.
  raise_newest_seq(w, page);
  EXPECT_EQ(w.newest_seq, 30);
  Message m = text("x");
  m.seq = 20;
  page.items = {m};
  raise_newest_seq(w, page);
  EXPECT_EQ(w.newest_seq, 30);
  // The page still holds only the item with seq 20; to_seq alone lifts the window to 45.
  page.to_seq = 45;
  raise_newest_seq(w, page);
  EXPECT_EQ(w.newest_seq, 45);
}

TEST(NewerTime, InstantsNotTexts) {
  // 10:00+02:00 is 08:00 UTC: older than 09:00Z although its text sorts later.
  EXPECT_TRUE(newer_time("2024-05-01T09:00:00Z", "2024-05-01T10:00:00+02:00"));
  EXPECT_FALSE(newer_time("2024-05-01T10:00:00+02:00", "2024-05-01T09:00:00Z"));
  EXPECT_TRUE(newer_time("2024-05-01T09:00:00.5Z", "2024-05-01T09:00:00Z"));
  // Equal instants written differently are not newer, so the comparison is strict.
  EXPECT_FALSE(newer_time("2024-05-01T09:00:00Z", "2024-05-01T09:00:00.000Z"));
  // A readable time beats an unreadable one, and an unreadable one beats none at all; two missing
  // times are equal, so neither is newer.
  EXPECT_TRUE(newer_time("2024-05-01T09:00:00Z", "garbage"));
  EXPECT_TRUE(newer_time("garbage", std::nullopt));
  EXPECT_FALSE(newer_time(std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace murmelo::core
