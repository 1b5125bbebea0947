/*
 * Decides whether a command called by a page may run, and with which grants.
 * InvocationGuard::check first sorts the page into local or remote by comparing origins, then
 * looks the command up in the authority's tables, where a denial that fits the page's context ends
 * the search before the allowed grants are read. After that a yes comes from one of three places:
 * the program's own command on a local page while check_app_commands is off, a matching grant, or
 * the always-allowed list. The checks change neither guard nor authority, so calls do not depend
 * on one another.
 */
#include "config/invocation.h"

#include <algorithm>
#include <utility>

#include "text/ascii.h"

namespace vy::desktop::config {
namespace {

// "scheme://authority" of an address, lower-cased; empty when it has none.
std::string origin_of(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  if (url.substr(colon + 1, 2) != "//") return {};
  std::size_t end = url.find_first_of("/?#", colon + 3);
  return murmelo::text::ascii_lower(url.substr(0, end));
}

bool context_matches(const PageContext& context, const PageOrigin& origin) {
  if (std::holds_alternative<LocalPageContext>(context)) return origin.local;
  const auto& remote = std::get<RemotePageContext>(context);
  // A remote grant without a pattern matches no page.
  return !origin.local && remote.url && remote.url->matches(origin.url);
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const GlobPattern& p) { return p.matches(label); });
}

}  // namespace

PageOrigin classify_page(std::string_view page_url, std::string_view app_origin) {
  std::string origin = origin_of(page_url);
  // Two addresses without an origin both give an empty string and would compare equal, hence the
  // test for empty first.
  if (!origin.empty() && origin == origin_of(app_origin)) return {true, {}};
  return {false, std::string(page_url)};
}

std::optional<std::vector<CommandGrant>> resolve_grants(const PermissionAuthority& authority,
                                                        std::string_view command,
                                                        std::string_view window_label,
                                                        std::string_view webview_label,
                                                        const PageOrigin& origin) {
  if (auto denied = authority.denied_commands.find(command);
      denied != authority.denied_commands.end()) {
    // A denial looks at the page context alone; the caller's window and webview labels do not
    // narrow it.
    for (const auto& grant : denied->second)
      if (context_matches(grant.context, origin)) return std::nullopt;
  }
  auto allowed = authority.allowed_commands.find(command);
  if (allowed == authority.allowed_commands.end()) return std::nullopt;
  std::vector<CommandGrant> kept;
  kept.reserve(4);
  for (const auto& grant : allowed->second) {
    if (!context_matches(grant.context, origin)) continue;
    // One matching label is enough, so a grant with an empty webview list still applies through
    // its windows.
    if (any_matches(grant.webviews, webview_label) || any_matches(grant.windows, window_label))
      kept.push_back(grant);
  }
  // An engaged result therefore holds at least one grant, and check can take its mere presence as
  // permission.
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string not_allowed_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not allowed by ACL");
  return text;
}

InvocationGuard::InvocationGuard(std::shared_ptr<const PermissionAuthority> authority,
                                 std::string app_origin, std::vector<std::string> always_allowed)
    : authority_(std::move(authority)),
      app_origin_(std::move(app_origin)),
      always_allowed_(std::move(always_allowed)) {}

InvocationDecision InvocationGuard::check(std::string_view command,
                                          const InvocationCaller& caller) const {
  PageOrigin origin = classify_page(caller.page_url, app_origin_);
  auto grants = resolve_grants(*authority_, command, caller.window_label, caller.webview_label, origin);
  bool module_command = command.starts_with("plugin:");

  if (!module_command && origin.local && !authority_->check_app_commands)
    return {true, {}, grants ? std::move(*grants) : std::vector<CommandGrant>{}};
  if (grants) return {true, {}, std::move(*grants)};
  if (std::find(always_allowed_.begin(), always_allowed_.end(), command) != always_allowed_.end())
    return {true, {}, {}};
  return {false, not_allowed_text(command), {}};
}

}  // namespace vy::desktop::config
