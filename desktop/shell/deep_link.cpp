/*
 * Collects the URLs of the configured schemes from the start command line and from later launches,
 * and keeps the latest set in current_ under mutex_. init() fills the set silently, so code
 * interested in start links reads current(); on_forwarded() replaces the set and also raises the
 * event. Apart from that state, register_handler() writes the entry built by desktop_entry() and
 * makes it the default for each scheme.
 */
#include "shell/deep_link.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include "files/atomic_write.h"
#include "shell/app.h"
#include "shell/app_impl.h"
#include "shell/desktop_entry.h"
#include "shell/main_thread.h"

namespace vy::shell {

bool DeepLink::is_link(std::string_view text, const std::vector<std::string>& schemes) {
  std::string s(text);
  // g_uri_parse takes absolute URIs only, so a plain word, an option or a file path gives null and
  // counts as no link.
  GUri* uri = g_uri_parse(s.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  std::string scheme = g_uri_get_scheme(uri);
  g_uri_unref(uri);
  for (const auto& want : schemes)
    if (g_ascii_strcasecmp(want.c_str(), scheme.c_str()) == 0) return true;
  return false;
}

std::vector<std::string> DeepLink::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void DeepLink::init(App& app) {
  std::vector<std::string> links;
  const auto& args = app.args();
  // Argument 0 is the program itself.
  for (std::size_t i = 1; i < args.size(); ++i)
    if (is_link(args[i], app.config().deep_link_schemes)) links.push_back(args[i]);
  std::lock_guard lock(mutex_);
  current_ = std::move(links);
}

void DeepLink::on_forwarded(App& app, const std::vector<std::string>& argv) {
  assert_main_thread();
  if (argv.size() != 2 || !is_link(argv[1], app.config().deep_link_schemes)) return;
  {
    // The lock ends with this block, before the event goes out: the mutex is not recursive, so a
    // listener calling current() on this thread would otherwise deadlock.
    std::lock_guard lock(mutex_);
    current_ = {argv[1]};
  }
  app.impl().deliver_app(std::string(kDeepLinkEvent), "[" + json_quote(argv[1]) + "]");
  app.impl().deliver(nullptr, std::string(kDeepLinkEvent), "[" + json_quote(argv[1]) + "]");
}

std::string DeepLink::desktop_entry(std::string_view name, std::string_view exec,
                                    const std::vector<std::string>& schemes) {
  std::string mime;
  for (const auto& s : schemes) mime += "x-scheme-handler/" + s + ";";
  std::string out = "[Desktop Entry]\nType=Application\n";
  out += "Name=" + desktop_entry_escape(name) + "\n";
  // %u is added after quoting, because desktop_entry_quote_arg() doubles each percent sign and
  // would turn the field code into literal text.
  out += "Exec=" + desktop_entry_quote_arg(exec) + " %u\n";
  out += "Terminal=false\nNoDisplay=true\n";
  out += "MimeType=" + mime + "\n";
  return out;
}

std::expected<void, std::string> DeepLink::register_handler(const std::string& identifier,
                                                            const std::string& product_name,
                                                            const std::string& program,
                                                            const std::vector<std::string>& schemes) {
  std::string path = std::string(g_get_user_data_dir()) + "/applications/" + identifier + ".desktop";
  if (auto w = murmelo::files::write_atomically(path, desktop_entry(product_name, program, schemes)); !w) return w;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  if (!info) return std::unexpected("the desktop entry " + path + " does not load");
  std::string failed;
  // One failing scheme does not stop the rest; the last error is the one returned, and the written
  // entry stays in place.
  for (const auto& scheme : schemes) {
    GError* error = nullptr;
    std::string type = "x-scheme-handler/" + scheme;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error)) {
      failed = error ? error->message : "could not set the handler of " + scheme;
      if (error) g_error_free(error);
    }
  }
  g_object_unref(info);
  if (!failed.empty()) return std::unexpected(failed);
  return {};
}

}  // namespace vy::shell
