#pragma once
// Deep links: the URLs of the configured schemes the process was started with, and
// those a second launch forwards, raised as the application event
// "deep-link://new-url" with a JSON array of URL texts.

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy::shell {

class App;

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

class DeepLink {
 public:
  // The URLs of the start command line (each argument that is a URL of a scheme).
  std::vector<std::string> current() const;

  // Internal: the start command line, and a forwarded one (exactly the program and one
  // URL of a scheme replaces the current list and raises the event).
  void init(App& app);
  void on_forwarded(App& app, const std::vector<std::string>& argv);

  // The scheme of `text` when it is an absolute URL of one of `schemes`.
  static bool is_link(std::string_view text, const std::vector<std::string>& schemes);

  // A desktop entry that runs `exec` for the schemes (x-scheme-handler/<scheme>).
  static std::string desktop_entry(std::string_view name, std::string_view exec,
                                   const std::vector<std::string>& schemes);

  // The install step: writes $XDG_DATA_HOME/applications/<id>.desktop running
  // `program` with the link and makes it the user's handler of each scheme.
  static std::expected<void, std::string> register_handler(const std::string& identifier,
                                                           const std::string& product_name,
                                                           const std::string& program,
                                                           const std::vector<std::string>& schemes);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

}  // namespace vy::shell
