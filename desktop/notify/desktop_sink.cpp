/*
 * Turns core events into native notifications, call-window rings and messages to the pages.
 * handle_chat_event does the native work first, because the gates may rewrite an event's ring
 * flag, and serialises the event afterwards so the pages see the gated value. Each notification's
 * id is tied to its target before it is shown, so a click can be resolved. auth_state_loop runs
 * beside this and updates the sink's atomic language flag, which later notification texts read.
 */
#include "notify/desktop_sink.h"

#include <ctime>
#include <future>

#include "notify/native_texts.h"
#include "notify/notify_texts.h"
#include "notify/tray.h"
#include "logging/log.h"
#include "result/try.h"
#include "shell/app.h"
#include "shell/main_thread.h"
#include "shell/notifications.h"
#include "shell/repeated.h"

namespace vy::desktop {

namespace ev = murmelo::core::events;

// Uses localtime_r with a local buffer because the sink calls this from any runtime thread. 22:15
// local time gives minute 22 * 60 + 15 = 1335.
LocalTime now_local() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return LocalTime{static_cast<std::int64_t>(t), static_cast<unsigned>(local.tm_hour * 60 + local.tm_min)};
}

std::optional<NotificationText> new_message_notification(const ev::NewMessage& e, const NotifyPrefs& prefs,
                                                         PreviewCap cap, bool arabic, bool main_focused,
                                                         LocalTime now) {
  // Focus alone does not suppress a notification: the event must also be marked open. With the
  // main window focused, a message without that mark still notifies.
  if (e.silent || !prefs.desktop || (main_focused && e.open)) return std::nullopt;
  if (notifications_paused(prefs, now.unix_seconds) || in_quiet_hours(prefs, now.minute_of_day)) return std::nullopt;
  if (prefs.mode == NotifyMode::nothing) return std::nullopt;
  if (prefs.mode == NotifyMode::direct_and_mentions && !e.direct && !e.mentions_me) return std::nullopt;
  auto level = effective_preview_level(prefs.show, cap);
  NotificationText n;
  n.title = message_notification_title(level, e.summary, e.thread_root_id.has_value(), arabic);
  std::optional<std::string> body;
  // System messages get their body at any preview level. Other messages need the message level;
  // when no body results, the generic new-message text stands in.
  if (level == NotifyShow::message || e.summary.kind == ev::MessageKind::system)
    body = message_notification_body(e.summary, arabic);
  n.body = body ? *body : std::string(native_text(TextKey::new_message, language_of(arabic)));
  if (prefs.sound) n.sound = notification_sound(e.sound);
  return n;
}

// The id is taken before the lock, so two threads can append out of id order; the lookup therefore
// scans and does not assume sorting.
std::uint32_t DesktopSink::remember_notification(NotificationTarget target) {
  std::uint32_t id = next_id_.fetch_add(1);
  std::lock_guard lock(recent_mutex_);
  // Dropping the oldest entry caps the list: after ids 1 to 64, the next one evicts id 1, whose
  // lookup then gives nullopt.
  if (recent_.size() == 64) recent_.pop_front();
  recent_.emplace_back(id, std::move(target));
  return id;
}

// Returns a copy, which stays valid when the entry is evicted later.
std::optional<NotificationTarget> DesktopSink::notification_target(std::uint32_t id) const {
  std::lock_guard lock(recent_mutex_);
  for (const auto& [i, t] : recent_)
    if (i == id) return t;
  return std::nullopt;
}

namespace {

// Blocks the calling thread until the main thread has looked at the window. No app, no window or
// an exception counts as unfocused, so a notification is shown rather than lost.
bool focused_on_main(shell::App* app) {
  if (!app) return false;
  try {
    return shell::invoke_on_main([app] {
             auto* w = app->window("main");
             return w && w->is_focused();
           })
        .get();
  } catch (...) {
    return false;
  }
}

// An incoming call opens (or reaches) the call window; a failure is only logged.
void ring_call_window(const DesktopSink& sink, const murmelo::core::Call& call, bool ring,
                      std::optional<ChatLook> chat) {
  if (!sink.app() || !sink.open_call_window) return;
  if (!sink.open_call_window(*sink.app(), call, ring, std::move(chat)))
    murmelo::core::logging::logger("vy_desktop::notify")->warn("could not open the call window");
}

// `failure` is kept as a bare pointer by a callback that may run after this returns, so callers
// must pass text of static lifetime, as the literals below are.
void show(shell::App* app, const std::shared_ptr<shell::Repeated>& failures, std::uint32_t id,
          const NotificationText& text, const char* failure) {
  if (!app || !app->notifications()) return;
  shell::Notification n;
  n.id = id;
  n.title = text.title;
  // The body is plain text up to here; escaping keeps a '<' in a message from being read as
  // markup.
  n.body = escape_notification_markup(text.body);
  n.sound = text.sound;
  app->notifications()->show_async(std::move(n), [failures, failure](std::string error) {
    failures->say(murmelo::core::logging::logger("vy_desktop::notify"), error, "{} error={}", failure, error);
  });
}

}  // namespace

void DesktopSink::handle_chat_event(murmelo::core::ChatEvent event) {
  // Asking for focus can mean a round trip to the main thread. The call branches test it last, so
  // a muted call or disabled desktop notifications skip the wait; the message branch asks for
  // every message.
  auto focused = [this] { return main_window_focused ? main_window_focused() : focused_on_main(app_); };
  auto level_of = [this](const NotifyPrefs& prefs) { return effective_preview_level(prefs.show, preview_cap.load()); };
  // A call's notification opens its chat when clicked; it has no sound of its own.
  auto show_call_notification = [this](const murmelo::core::Call& call, CallTexts texts) {
    NotificationText n;
    n.title = std::move(texts.title);
    n.body = std::move(texts.body);
    show(app_, show_failures_, remember_notification(NotificationTarget{call.conversation_id, std::nullopt}), n,
         "could not show a call notification");
  };
  if (auto* p = std::get_if<ev::DevicePolicy>(&event)) {
    // The new cap applies to notifications built after this event; those already shown keep their
    // text.
    preview_cap.store(p->push_preview_max);
  } else if (auto* c = std::get_if<ev::CallIncoming>(&event)) {
    auto prefs = this->prefs();
    auto now = clock();
    // A pause or quiet hours only silences a direct call: the window still opens with ring false,
    // and no notification appears. A group call under the same gates opens no window at all.
    c->ring = !notifications_paused(prefs, now.unix_seconds) && !in_quiet_hours(prefs, now.minute_of_day);
    // If the call's JSON cannot be read, there is no window and no notification, yet the event
    // still goes to the pages.
    if (auto call = murmelo::json::read_text<murmelo::core::Call>(c->call.json, murmelo::json::Rules::stored)) {
      ring_call_window(*this, *call, c->ring, std::nullopt);
      if (c->ring && prefs.desktop && !focused()) {
        show_call_notification(
            *call, call_notification_texts(level_of(prefs), c->caller_name, call->video, false, arabic.load()));
      }
    }
  } else if (auto* g = std::get_if<ev::GroupCallStarted>(&event)) {
    if (g->ring && !g->by_me) {
      auto prefs = this->prefs();
      auto now = clock();
      if (notifications_paused(prefs, now.unix_seconds) || in_quiet_hours(prefs, now.minute_of_day)) {
        // Written into the event so that the pages, which get it below, do not ring either.
        g->ring = false;
      } else if (auto call =
                     murmelo::json::read_text<murmelo::core::Call>(g->call.json, murmelo::json::Rules::stored)) {
        ring_call_window(*this, *call, true, ChatLook{g->chat_title, std::nullopt, g->caller_name});
        if (prefs.desktop && !focused()) {
          show_call_notification(
              *call, call_notification_texts(level_of(prefs), g->chat_title, call->video, true, arabic.load()));
        }
      }
    }
  } else if (auto* m = std::get_if<ev::NewMessage>(&event)) {
    auto prefs = this->prefs();
    if (auto n = new_message_notification(*m, prefs, preview_cap.load(), arabic.load(), focused(), clock())) {
      // Remembered before it is shown, so a quick click already finds its target.
      auto id = remember_notification(NotificationTarget{m->conversation_id, m->thread_root_id});
      show(app_, show_failures_, id, *n, "could not show a notification");
    }
  }
  std::string out;
  murmelo::core::write_chat_event_json(event, out);
  // The text is passed on without a move because it is overwritten afterwards, together with the
  // event's own copy. The early return keeps the keys out of the broadcast below.
  if (auto* k = std::get_if<ev::CallKeys>(&event)) {
    // Media keys are for the call window alone, and their text does not linger.
    if (app_) app_->emit_to(std::string(kCallLabel), "vy://chat", out);
    std::fill(out.begin(), out.end(), '\0');
    std::fill(k->keys.json.begin(), k->keys.json.end(), '\0');
    return;
  }
  if (app_) app_->emit("vy://chat", std::move(out));
}

murmelo::core::Task<void> auth_state_loop(murmelo::core::WatchReceiver<murmelo::core::AuthState> receiver,
                                          std::shared_ptr<DesktopSink> sink,
                                          std::function<void(std::string)> emit) {
  auto log = murmelo::core::logging::logger("vy_desktop");
  using murmelo::core::AuthKind;
  // Starts empty, so the first state received is logged whatever its kind.
  std::optional<AuthKind> told;
  while (co_await receiver.changed()) {
    auto state = receiver.borrow_and_update();
    // The story of the run: each sign-in, restore and sign-out lands here (no names).
    // A change of the signed-in account's record (a new name, photo or status) is no
    // new sign-in: only a change of kind is told.
    if (told != state.kind) switch (state.kind) {
      case AuthKind::signed_in: log->info("signed in"); break;
      case AuthKind::needs_code: log->info("the sign-in waits for a two-step code"); break;
      case AuthKind::must_change_password: log->info("signed in; the password must be changed first"); break;
      case AuthKind::signed_out: log->info("signed out"); break;
    }
    told = state.kind;
    // A state without an account leaves the flag alone, so native texts keep the last account's
    // language after sign-out. The flag is set before emit, so the callback already sees the new
    // language.
    if (state.has_account()) sink->arabic.store(state.me->locale == murmelo::core::Locale::ar);
    emit(murmelo::core::write_auth_state_json(state));
  }
}

// The callback holds `app` as a bare pointer, so the app must outlive this task.
murmelo::core::Task<void> auth_state_emitter(shell::App* app,
                                             murmelo::core::WatchReceiver<murmelo::core::AuthState> receiver,
                                             std::shared_ptr<DesktopSink> sink) {
  co_await auth_state_loop(std::move(receiver), std::move(sink), [app](std::string json) {
    // The tray's labels follow the account's language (no Shell yet: nothing to relabel).
    if (app->state().try_get<Shell>()) refresh_tray_labels(*app);
    app->emit("vy://auth", std::move(json));
  });
}

}  // namespace vy::desktop
