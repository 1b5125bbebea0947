#pragma once
// OS notifications through libnotify. A click on a notification reports the action
// "tap" with the notification's id; the pages' Notification interface shows through
// here too.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

typedef struct _NotifyNotification NotifyNotification;

namespace vy::shell {

class App;
class Window;

struct Notification {
  std::uint32_t id = 0;
  std::string title;
  std::string body;
  // A sound name of the freedesktop sound theme; none plays no sound.
  std::optional<std::string> sound;
};

// action: "tap" for a click on the notification itself; id: the shown notification's.
using NotificationActionHandler = std::function<void(std::string_view action, std::optional<std::uint32_t> id)>;

class Notifications {
 public:
  Notifications();
  ~Notifications();

  // Main thread.
  std::expected<void, std::string> show(const Notification& n);
  // Any thread; `failed` (main thread) gets the error text.
  void show_async(Notification n, std::function<void(std::string)> failed = {});
  void on_action(NotificationActionHandler handler) { handler_ = std::move(handler); }

  // Internal.
  void init(App& app);
  void attach(Window& window);
  void report(std::string_view action, std::uint32_t id);
  void forget(std::uint32_t id);

 private:
  App* app_ = nullptr;
  bool ready_ = false;
  NotificationActionHandler handler_;
  std::map<std::uint32_t, NotifyNotification*> shown_;
  std::uint32_t next_page_id_ = 0x80000000u;  // ids for the pages' own notifications
};

}  // namespace vy::shell
