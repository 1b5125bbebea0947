// Notification gates and texts of the desktop sink.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>

#include "logging/log.h"
#include "notify/desktop_sink.h"
#include "notify/native_texts.h"
#include "notify/notify_texts.h"
#include "support/wait.h"

#include <mutex>
#include <thread>

namespace vy::desktop {
namespace {

namespace ev = murmelo::core::events;

// Both gates are plain functions of the preferences and a number passed in, so no clock is
// involved. Times of day are minutes since midnight, 0 to 1439.
TEST(NotifyGates, QuietHoursAndPause) {
  NotifyPrefs p;
  p.quiet = true;  // 22:00 to 08:00
  // The start is included and the end is not. With 22:00 as 1320 and 08:00 as 480, minutes 1320
  // and 479 are quiet while 1319 and 480 are not. The start is the larger number here, so the
  // window has to run over midnight; a plain from <= m < to would match nothing.
  const std::pair<unsigned, bool> night[] = {{23 * 60 + 30, true}, {7 * 60 + 59, true}, {8 * 60, false},
                                             {22 * 60, true},      {12 * 60, false},     {21 * 60 + 59, false}};
  for (auto [m, quiet] : night) EXPECT_EQ(in_quiet_hours(p, m), quiet) << m;
  // A window inside one day, 540 up to 1020, keeps the same rule for its ends: 540 is quiet, 1020
  // is not.
  p.quiet_from = 9 * 60;
  p.quiet_to = 17 * 60;
  EXPECT_TRUE(in_quiet_hours(p, 9 * 60));
  EXPECT_FALSE(in_quiet_hours(p, 17 * 60));
  // Equal ends make an empty window, not a whole day. Even 540, the shared end itself, is not
  // quiet.
  p.quiet_to = p.quiet_from;
  for (unsigned m : {0u, 540u, 1439u}) EXPECT_FALSE(in_quiet_hours(p, m));
  // The switch goes before the hours: 0 to 1440 would cover minute 600, yet nothing is quiet while
  // it is off.
  p.quiet = false;
  p.quiet_from = 0;
  p.quiet_to = 1440;
  EXPECT_FALSE(in_quiet_hours(p, 600));

  // paused_until is the first moment that is no longer paused: 999 still is, 1000 is not.
  // Preferences left at their defaults are not paused, even at time 0.
  NotifyPrefs q;
  q.paused_until = 1000;
  EXPECT_TRUE(notifications_paused(q, 999));
  EXPECT_FALSE(notifications_paused(q, 1000));
  EXPECT_FALSE(notifications_paused(NotifyPrefs{}, 0));
}

// Every key has both languages, and each text is the one the notifications and the
// tray showed before the texts became keys.
TEST(NativeTexts, EveryKeyInBothLanguagesAsShownBefore) {
  // The expected texts are written out here apart from the table under test, so a text changed
  // there fails until it is changed here too. The {} placeholders are compared as they stand,
  // unfilled.
  struct Case {
    TextKey key;
    std::string_view english, arabic;
  };
  const Case shown[] = {
      {TextKey::product, "Velko", "فيلكو"},
      {TextKey::new_message, "New message", "رسالة جديدة"},
      {TextKey::sticker, "Sticker", "ملصق"},
      {TextKey::voice_message, "Voice message", "رسالة صوتية"},
      {TextKey::missed_call, "Missed call", "مكالمة فائتة"},
      {TextKey::encrypted_message, "Encrypted message", "رسالة مشفّرة"},
      {TextKey::photo, "Photo", "صورة"},
      {TextKey::video, "Video", "فيديو"},
      {TextKey::file, "File", "ملف"},
      {TextKey::album_photos, "Album, {} photos", "ألبوم، {} صور"},
      {TextKey::files, "{} files", "{} ملفات"},
      {TextKey::sender_in_chat, "{} in {}", "{} في {}"},
      {TextKey::replied_in_thread, "{} replied in a thread in {}", "{} ردّ في سلسلة في {}"},
      {TextKey::call, "Call", "مكالمة"},
      {TextKey::incoming_voice_call, "Incoming voice call", "مكالمة صوتية واردة"},
      {TextKey::incoming_video_call, "Incoming video call", "مكالمة فيديو واردة"},
      {TextKey::group_voice_call, "Group voice call", "مكالمة صوتية جماعية"},
      {TextKey::group_video_call, "Group video call", "مكالمة فيديو جماعية"},
      {TextKey::tray_open, "Open Velko", "فتح فيلكو"},
      {TextKey::tray_pause, "Pause notifications for 1 hour", "إيقاف الإشعارات لمدة ساعة"},
      {TextKey::tray_resume, "Resume notifications", "استئناف الإشعارات"},
      {TextKey::tray_quit, "Quit Velko", "إنهاء فيلكو"},
  };
  // These two stop the test on failure because the loop below indexes the table up to
  // kTextKeyCount. A new key needs a row in the table and one in the cases above.
  ASSERT_EQ(native_texts().size(), kTextKeyCount);
  ASSERT_EQ(std::size(shown), kTextKeyCount);
  for (std::size_t i = 0; i < kTextKeyCount; ++i) {
    const auto& entry = native_texts()[i];
    // A key's number must be its position in the table: the failure messages further down look up
    // names by casting the key to an index.
    EXPECT_EQ(static_cast<std::size_t>(entry.key), i) << entry.name;
    const auto english = native_text(entry.key, Language::english);
    const auto arabic = native_text(entry.key, Language::arabic);
    EXPECT_FALSE(english.empty()) << entry.name;
    EXPECT_FALSE(arabic.empty()) << entry.name;
    // Equal texts count as a missing translation, so a key whose text is rightly the same in both
    // languages could not pass here.
    EXPECT_NE(english, arabic) << entry.name << " is not translated";
  }
  for (const auto& c : shown) {
    EXPECT_EQ(native_text(c.key, Language::english), c.english) << native_texts()[std::size_t(c.key)].name;
    EXPECT_EQ(native_text(c.key, Language::arabic), c.arabic) << native_texts()[std::size_t(c.key)].name;
  }
  EXPECT_EQ(language_of(true), Language::arabic);
  EXPECT_EQ(language_of(false), Language::english);
}

// A call's notification: the name trimmed of blanks and tabs only, "Call" when nothing
// is left or previews show nothing, the body by kind of call.
TEST(NotifyTexts, CallNotifications) {
  struct Case {
    std::optional<std::string> name;
    NotifyShow level;
    bool video, group, arabic;
    std::string title, body;
  };
  // The body depends on the two flags alone, so level "nothing" hides "Dana" but still tells that
  // a voice call is coming in. The language changes the fixed texts and leaves a name as it is:
  // "Ops" stays "Ops" in Arabic. The newline in the last row survives because it is not among the
  // trimmed characters.
  const Case cases[] = {
      {" \tDana\t ", NotifyShow::sender, false, false, false, "Dana", "Incoming voice call"},
      {"Dana", NotifyShow::message, true, false, false, "Dana", "Incoming video call"},
      {"Ops", NotifyShow::sender, false, true, false, "Ops", "Group voice call"},
      {"Ops", NotifyShow::sender, true, true, true, "Ops", "مكالمة فيديو جماعية"},
      {"Dana", NotifyShow::nothing, false, false, false, "Call", "Incoming voice call"},
      {" \t ", NotifyShow::sender, true, false, true, "مكالمة", "مكالمة فيديو واردة"},
      {std::nullopt, NotifyShow::sender, false, true, true, "مكالمة", "مكالمة صوتية جماعية"},
      {"\nDana", NotifyShow::sender, false, false, false, "\nDana", "Incoming voice call"},
  };
  for (const auto& c : cases) {
    auto t = call_notification_texts(c.level, c.name, c.video, c.group, c.arabic);
    EXPECT_EQ(t.title, c.title) << c.name.value_or("(none)");
    EXPECT_EQ(t.body, c.body) << c.name.value_or("(none)");
  }
}

TEST(NotifyTexts, ShortenedText) {
  // Fences go, and a single word after an opening fence goes with them ("js"), while a first line
  // with blanks in it stays as text. Runs of white space become one blank. The limit is 120
  // characters with the ellipsis counted: 121 letters give 119 and the ellipsis. In the last row
  // the blanks first shrink to one, the cut at 119 then ends in that blank, and it is dropped,
  // leaving 118 letters and the ellipsis.
  const std::pair<std::string, std::string> cases[] = {
      {"```js\nlet a = 1;\n```  done", "let a = 1; done"},
      {"see ```\ncode\n``` here", "see code here"},
      {"```not a tag line\nx```", "not a tag line x"},
      {"open ```fence", "open fence"},
      {"  many \n\t spaces  ", "many spaces"},
      {std::string(120, 'a'), std::string(120, 'a')},
      {std::string(121, 'a'), std::string(119, 'a') + "\u2026"},
      {std::string(118, 'a') + "  bbb", std::string(118, 'a') + "\u2026"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shorten_notification_text(in), out) << in;
}

TEST(NotifyTexts, MessageBodies) {
  using K = ev::MessageKind;
  // Starts from a default summary and lets each row set just the fields it is about, so whatever
  // else the body depends on stays at its default.
  auto summary = [](auto fill) {
    ev::MessageSummary s;
    fill(s);
    return s;
  };
  struct Case {
    ev::MessageSummary s;
    bool arabic;
    std::optional<std::string> body;
  };
  // A sticker is told by the emoji being present, even if empty. Several attachments are an album
  // only when all of them are photos: 3 of 3 gives "Album, 3 photos", 2 of 3 gives "3 files". A
  // single one shows its file name if it has one, otherwise its kind, with "File" as the last
  // resort. A summary with nothing set has no body.
  const Case cases[] = {
      {summary([](auto& s) { s.sticker_emoji = ""; }), false, "Sticker"},
      {summary([](auto& s) { s.sticker_emoji = "🙂"; }), false, "🙂 Sticker"},
      {summary([](auto& s) { s.sticker_emoji = "🙂"; }), true, "🙂 ملصق"},
      {summary([](auto& s) { s.text = "hi"; }), false, "hi"},
      {summary([](auto& s) { s.kind = K::voice; }), false, "Voice message"},
      {summary([](auto& s) { s.kind = K::system; }), true, "مكالمة فائتة"},
      {summary([](auto& s) { s.kind = K::encrypted; }), false, "Encrypted message"},
      {summary([](auto&) {}), false, std::nullopt},
      {summary([](auto& s) { s.attachment_count = s.photo_count = 3; }), false, "Album, 3 photos"},
      {summary([](auto& s) { s.attachment_count = 3; s.photo_count = 2; }), false, "3 files"},
      {summary([](auto& s) { s.attachment_count = 1; s.file_name = "report.pdf"; }), false, "report.pdf"},
      {summary([](auto& s) { s.attachment_count = 1; s.video_count = 1; }), false, "Video"},
      {summary([](auto& s) { s.attachment_count = 1; }), false, "File"},
  };
  // Both sides are optionals, so a missing body matches only a missing body and not an empty text.
  for (const auto& c : cases) EXPECT_EQ(message_notification_body(c.s, c.arabic), c.body);
}

// The message and preferences built first pass every gate. Each later step copies one of them and
// changes what it is about, so a different result comes from that change. The two flags before the
// time are Arabic and main window focused, in that order.
TEST(NotifyTexts, MessageNotificationGatesTitlesAndSound) {
  ev::NewMessage m;
  m.summary.sender_name = " Dana ";
  m.summary.chat_title = "Ops";
  m.summary.text = "deploy <now> & then";
  // The first number is compared with paused_until, the second is the minute of the day used for
  // quiet hours.
  LocalTime noon{5000, 12 * 60};
  NotifyPrefs prefs;
  prefs.show = NotifyShow::message;

  auto n = new_message_notification(m, prefs, PreviewCap::full, false, false, noon);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->title, "Dana in Ops");
  EXPECT_EQ(n->body, "deploy <now> & then");
  // The notification carries the raw text and escaping is a separate step. It must not escape its
  // own output: "<" becomes "&lt;" and not "&amp;lt;".
  EXPECT_EQ(escape_notification_markup(n->body), "deploy &lt;now&gt; &amp; then");
  EXPECT_EQ(n->sound, "message");

  // The device caps previews at names: the body hides the text.
  n = new_message_notification(m, prefs, PreviewCap::name, false, false, noon);
  // The stricter of the user's level and the device's cap decides. A cap at names still allows
  // sender and chat in the title.
  EXPECT_EQ(n->title, "Dana in Ops");
  EXPECT_EQ(n->body, "New message");

  auto thread = m;
  // Having a thread root is enough to switch the title to the thread form. Names are trimmed here
  // as well, so " Dana " appears without its blanks.
  thread.thread_root_id = *ev::Uuid::parse("0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f");
  EXPECT_EQ(new_message_notification(thread, prefs, PreviewCap::full, true, false, noon)->title,
            "Dana ردّ في سلسلة في Ops");

  NotifyPrefs hidden;  // show nothing
  n = new_message_notification(m, hidden, PreviewCap::full, false, false, noon);
  EXPECT_EQ(n->title, "Velko");
  EXPECT_EQ(n->body, "New message");
  // The kind of a system message is told even when previews show nothing; only names and text
  // count as hidden content.
  auto system = m;
  system.summary.kind = ev::MessageKind::system;
  system.summary.text.reset();
  EXPECT_EQ(new_message_notification(system, hidden, PreviewCap::full, false, false, noon)->body, "Missed call");

  // "none" on the message silences it, and so does the sound preference being off. A different
  // name such as "ding" does not pass through: it ends up as "message", the same as when no sound
  // is named.
  auto quiet_sound = m;
  quiet_sound.sound = "none";
  EXPECT_EQ(new_message_notification(quiet_sound, prefs, PreviewCap::full, false, false, noon)->sound, std::nullopt);
  auto ding = m;
  ding.sound = "ding";
  EXPECT_EQ(new_message_notification(ding, prefs, PreviewCap::full, false, false, noon)->sound, "message");
  NotifyPrefs no_sound = prefs;
  no_sound.sound = false;
  EXPECT_EQ(new_message_notification(m, no_sound, PreviewCap::full, false, false, noon)->sound, std::nullopt);

  // Gates: silent, desktop off, open and focused, paused, quiet, mode.
  auto silent = m;
  silent.silent = true;
  EXPECT_FALSE(new_message_notification(silent, prefs, PreviewCap::full, false, false, noon));
  NotifyPrefs off = prefs;
  off.desktop = false;
  EXPECT_FALSE(new_message_notification(m, off, PreviewCap::full, false, false, noon));
  // Both conditions are needed to hold a notification back: the chat is open and the window has
  // the focus. An open chat in an unfocused window still notifies.
  auto open = m;
  open.open = true;
  EXPECT_FALSE(new_message_notification(open, prefs, PreviewCap::full, false, true, noon));
  EXPECT_TRUE(new_message_notification(open, prefs, PreviewCap::full, false, false, noon));
  // The time is 5000, so a pause until 5001 still holds and one until 4999 is over.
  NotifyPrefs paused = prefs;
  paused.paused_until = 5001;
  EXPECT_FALSE(new_message_notification(m, paused, PreviewCap::full, false, false, noon));
  paused.paused_until = 4999;
  EXPECT_TRUE(new_message_notification(m, paused, PreviewCap::full, false, false, noon));
  NotifyPrefs quiet = prefs;
  quiet.quiet = true;
  // 23:00 is minute 1380, inside the default 22:00 to 08:00. Noon would pass with these same
  // preferences, hence the time of its own.
  EXPECT_FALSE(new_message_notification(m, quiet, PreviewCap::full, false, false, LocalTime{5000, 23 * 60}));
  NotifyPrefs direct = prefs;
  direct.mode = NotifyMode::direct_and_mentions;
  EXPECT_FALSE(new_message_notification(m, direct, PreviewCap::full, false, false, noon));
  // The mention is what lets this message through the narrower mode; the same message is then
  // refused when the mode is "nothing".
  auto mention = m;
  mention.mentions_me = true;
  EXPECT_TRUE(new_message_notification(mention, direct, PreviewCap::full, false, false, noon));
  NotifyPrefs nothing = prefs;
  nothing.mode = NotifyMode::nothing;
  EXPECT_FALSE(new_message_notification(mention, nothing, PreviewCap::full, false, false, noon));
}

TEST(DesktopSinkEvents, PreviewCapAndRecentNotifications) {
  NotifyPrefs prefs;
  prefs.paused_until = 2000;
  DesktopSink sink(nullptr, "notifications.json", prefs);
  // One short of paused_until, so notifications are paused throughout. The device policy is taken
  // up and targets are remembered all the same.
  sink.clock = [] { return LocalTime{1999, 600}; };
  sink.main_window_focused = [] { return false; };

  sink.handle_chat_event(ev::DevicePolicy{false, PreviewCap::name, false, false});
  EXPECT_EQ(sink.preview_cap.load(), PreviewCap::name);

  // Numbers start at 1 and the sink keeps the latest 64, so the 65th entry pushes out number 1 and
  // leaves 2 to 65. The targets are identical on purpose of the count: equal ones are not merged.
  for (int i = 0; i < 65; ++i)
    sink.remember_notification({*ev::Uuid::parse("0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f"), std::nullopt});
  EXPECT_FALSE(sink.notification_target(1));
  EXPECT_TRUE(sink.notification_target(2));
  EXPECT_TRUE(sink.notification_target(65));
  // An empty target gets a number too, and numbering goes on at 66 without reusing the one that
  // was dropped.
  EXPECT_EQ(sink.remember_notification({}), 66u);
}

}  // namespace
}  // namespace vy::desktop

namespace vy::desktop {
namespace {

using murmelo::core::AuthState;

// Both states carry the account record, so the locale can be read from either, also while a
// password change is still due.
AuthState account(murmelo::core::Locale locale, bool signed_in = true) {
  murmelo::core::Me me;
  me.locale = locale;
  return signed_in ? AuthState::signed_in(me) : AuthState::must_change_password(me, false);
}

TEST(AuthStateEmitter, EmitsChangesAndFollowsTheLocale) {
  // The log tells each sign-in once: the account's record changing is no new sign-in.
  auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  // The logger is looked up by name and outlives this test, so the added sink has to be taken off
  // again. The buffer keeps the last 64 lines, which bounds what can be counted below.
  murmelo::core::logging::logger("vy_desktop")->sinks().push_back(log);
  struct Unhook {
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
    // Runs on an early return from a failed ASSERT as well. Declared before the runtime, it is
    // destroyed after it, so the sink is still attached while the runtime shuts down.
    ~Unhook() {
      auto& sinks = murmelo::core::logging::logger("vy_desktop")->sinks();
      sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    }
  } unhook{log};
  // Counts lines that end in the text, with or without a line end after it, since formatted lines
  // usually carry one. A line that goes on after "signed in" is not counted.
  auto told = [&](std::string_view text) {
    std::size_t n = 0;
    for (const auto& line : log->last_formatted()) n += line.ends_with(std::string(text)) || line.find(std::string(text) + "\n") != std::string::npos;
    return n;
  };
  murmelo::core::Runtime runtime({2, 1});
  auto sink = std::make_shared<DesktopSink>(nullptr, "n.json", NotifyPrefs{});
  std::mutex m;
  std::vector<std::string> emitted;
  // Held by pointer so that the test can destroy the sender midway and close the channel. The
  // initial state produces no event: the first one emitted is the sign-in.
  auto sender = std::make_unique<murmelo::core::WatchSender<AuthState>>(AuthState{});
  auto task = runtime.spawn(auth_state_loop(sender->subscribe(), sink, [&](std::string json) {
    std::lock_guard lock(m);
    emitted.push_back(std::move(json));
  }));
  // Waits for at least n events, taking the lock anew for each look so that the callback can
  // append in between. An event too many is not noticed here but by the exact count at the end.
  auto wait_for = [&](std::size_t n) {
    return vy::testing::wait_until([&] {
      std::lock_guard lock(m);
      return emitted.size() >= n;
    });
  };

  EXPECT_TRUE(sink->arabic);  // Arabic until an account says otherwise
  sender->send(account(murmelo::core::Locale::en));
  ASSERT_TRUE(wait_for(1));
  // Read right after the event arrives, so the loop has to set the language before it emits.
  EXPECT_FALSE(sink->arabic);
  EXPECT_NE(emitted[0].find(R"({"kind":"signed_in","me":)"), std::string::npos);

  // There is nothing to wait for here. A wrongly emitted repeat would show in the final count of
  // four.
  sender->send(account(murmelo::core::Locale::en));  // the same state: no event
  {
    // Only the name differs, which is a change worth an event but not a second "signed in" line in
    // the log.
    auto renamed = account(murmelo::core::Locale::en);
    renamed.me->display_name = "A new name";
    sender->send(renamed);
    ASSERT_TRUE(wait_for(2));
  }
  EXPECT_EQ(told("signed in"), 1u) << "a new name was logged as a sign-in";
  // The language follows the account although it is not fully signed in yet.
  sender->send(account(murmelo::core::Locale::ar, false));
  ASSERT_TRUE(wait_for(3));
  EXPECT_TRUE(sink->arabic);

  sender->send(AuthState::signed_out(murmelo::core::SignOutReason::session_ended));
  ASSERT_TRUE(wait_for(4));
  EXPECT_EQ(emitted[3], R"({"kind":"signed_out","reason":"session_ended"})");
  EXPECT_EQ(told("signed out"), 1u);
  EXPECT_TRUE(sink->arabic);  // signing out keeps the last account's language

  sender.reset();  // the channel closes: the task ends
  EXPECT_TRUE(vy::testing::wait_until([&] { return task.done(); }));
  // Exactly four: the sign-in, the new name, the due password change and the sign-out. Neither the
  // initial state, the repeated one nor the closing channel added an event.
  std::lock_guard lock(m);
  EXPECT_EQ(emitted.size(), 4u);
}

}  // namespace
}  // namespace vy::desktop
