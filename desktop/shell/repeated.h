#pragma once
// A failure that can come back again and again (a missing service, a check that fails
// the same way each time): said at info when it is new, at debug while it repeats.

#include <spdlog/logger.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vy::shell {

class Repeated {
 public:
  // Whether `text` differs from the last failure said (and records it).
  bool news(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (last_ && *last_ == text) return false;
    last_ = std::string(text);
    return true;
  }
  // It worked: the next failure is news again.
  void clear() {
    std::lock_guard lock(mutex_);
    last_.reset();
  }
  template <class... Args>
  void say(const std::shared_ptr<spdlog::logger>& log, std::string_view text, spdlog::format_string_t<Args...> fmt,
           Args&&... args) {
    log->log(news(text) ? spdlog::level::info : spdlog::level::debug, fmt, std::forward<Args>(args)...);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> last_;
};

}  // namespace vy::shell
