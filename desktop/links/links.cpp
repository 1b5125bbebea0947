/*
 * Reads contact links out of deep-link deliveries and leaves the user name where the page can pick
 * it up. Forwarded deliveries pass through deep_link_urls first, while the links present at start
 * go straight in; both end in handle_contact_links, which filters with contact_link_name. The name
 * is stored under the slot's lock before the event goes out, so a page reacting to the event finds
 * it there.
 */
#include "links/links.h"

#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>

#include "bridge/managed_state.h"
#include "logging/log.h"
#include "shell/deep_link.h"
#include "text/ascii.h"

namespace vy::desktop {
namespace {

using murmelo::text::ascii_lower;

bool name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

}  // namespace

std::optional<std::string> contact_link_name(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  const auto& url = *parsed;
  std::string scheme(url.scheme());
  for (auto& c : scheme) c = ascii_lower(c);
  if (scheme != "velko") return std::nullopt;
  if (!url.has_authority()) return std::nullopt;
  auto host = url.encoded_host();
  if (host.size() != 1 || ascii_lower(host[0]) != 'u') return std::nullopt;
  // Any userinfo, even an empty one ("velko://@u/NAME"), is not a contact link's.
  if (url.has_port() || url.has_userinfo()) return std::nullopt;
  if (url.has_query() || url.has_fragment()) return std::nullopt;
  // The path stays percent-encoded, so an escaped letter such as "%61" fails at name_byte instead
  // of being decoded.
  std::string_view path = url.encoded_path();
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string name(path.substr(1));
  if (!name.empty() && name.back() == '/') name.pop_back();
  for (auto& c : name) c = ascii_lower(c);
  if (name.empty() || name.size() > 32) return std::nullopt;
  for (char c : name)
    if (!name_byte(c)) return std::nullopt;
  return name;
}

void handle_contact_links(shell::App& app, const std::vector<std::string>& urls, const RevealMainWindow& reveal) {
  std::optional<std::string> name;
  for (const auto& url : urls)
    if (auto n = contact_link_name(url)) name = std::move(n);
  if (!name) return;
  // The name stays out of the log.
  murmelo::core::logging::logger("vy_desktop::links")->info("contact link opened");
  if (auto pending = app.state().try_get<PendingLink>()) {
    std::lock_guard lock(pending->mutex);
    pending->link = std::move(*name);
  }
  // Without a main window no event is sent, but the name stays in the slot.
  if (app.window("main")) {
    reveal(app);
    app.emit("vy://link", "null");
  }
}

std::optional<std::vector<std::string>> deep_link_urls(std::string_view payload_json) {
  boost::system::error_code ec;
  auto value = boost::json::parse(payload_json, ec);
  if (ec || !value.is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& e : value.as_array()) {
    // One element that is no string or no URI discards the whole delivery.
    if (!e.is_string() || !boost::urls::parse_uri(e.as_string())) return std::nullopt;
    urls.emplace_back(e.as_string());
  }
  return urls;
}

void listen_for_contact_links(shell::App& app, RevealMainWindow reveal) {
  // The listener keeps a reference to `app`, which must outlive it, and its own copy of `reveal`.
  app.listen(std::string(shell::kDeepLinkEvent), [&app, reveal](std::string_view payload) {
    if (auto urls = deep_link_urls(payload)) handle_contact_links(app, *urls, reveal);
  });
  if (auto* deep_link = app.deep_link())
    if (auto urls = deep_link->current(); !urls.empty()) handle_contact_links(app, urls, reveal);
}

}  // namespace vy::desktop
