/*
 * Builds the configured policy and, for each HTML response, a completed copy of it. Completion
 * puts fresh nonces into the page text first and then lists the same nonces, with the script
 * hashes, in the copy's directives. The header and the edited text therefore belong together and
 * must be sent in the same response.
 */
#include "config/csp.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vy::desktop::config {
namespace {

// Runs of spaces and spaces at either end produce no empty parts.
std::vector<std::string> split_spaces(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    size_t space = text.find(' ');
    std::string_view part = text.substr(0, space);
    if (!part.empty()) out.emplace_back(part);
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return out;
}

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  auto* out = reinterpret_cast<unsigned char*>(&value);
  size_t have = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop goes on until all eight are
  // filled.
  while (have < sizeof value) {
    ssize_t n = getrandom(out + have, sizeof value - have, 0);
    if (n > 0) have += static_cast<size_t>(n);
  }
  return value;
}

// Replaces each placeholder with a fresh decimal nonce; returns the nonce sources in
// page order.
std::vector<std::string> place_nonces(std::string& text, std::string_view placeholder) {
  std::vector<std::string> sources;
  size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    std::string digits = std::to_string(random_u64());
    text.replace(at, placeholder.size(), digits);
    // Continues after the inserted digits, as the replacement changes the text's length. A
    // placeholder that occurs twice gets two different nonces.
    at += digits.size();
    sources.push_back("'nonce-" + digits + "'");
  }
  return sources;
}

void add_sources(ContentSecurityPolicy& policy, std::string_view directive,
                 const std::vector<std::string>& nonces,
                 std::span<const std::string_view> hashes_a,
                 std::span<const std::string_view> hashes_b) {
  // Without this, a page with nothing to add would still gain a directive holding just 'self',
  // which would take the place of default-src for that kind of resource.
  if (nonces.empty() && hashes_a.empty() && hashes_b.empty()) return;
  CspDirective& d = policy.get_or_create(directive);
  // A newly created directive no longer falls back to default-src, so the page's own origin has to
  // be named in it.
  if (std::find(d.sources.begin(), d.sources.end(), "'self'") == d.sources.end())
    d.sources.emplace_back("'self'");
  for (const auto& n : nonces) d.sources.push_back(n);
  for (auto h : hashes_a) d.sources.emplace_back(h);
  for (auto h : hashes_b) d.sources.emplace_back(h);
}

}  // namespace

// An existing directive keeps its position in the header; its old sources are dropped, not merged.
void ContentSecurityPolicy::insert(std::string_view name, std::string_view inline_sources) {
  get_or_create(name).sources = split_spaces(inline_sources);
}

const CspDirective* ContentSecurityPolicy::find(std::string_view name) const {
  for (const auto& d : directives_)
    if (d.name == name) return &d;
  return nullptr;
}

// Adding a directive may move the others in memory, so a reference or pointer obtained earlier
// must not be used after a call that adds one.
CspDirective& ContentSecurityPolicy::get_or_create(std::string_view name) {
  for (auto& d : directives_)
    if (d.name == name) return d;
  return directives_.emplace_back(CspDirective{std::string(name), {}});
}

std::string ContentSecurityPolicy::header_value() const {
  std::string out;
  for (const auto& d : directives_) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

// Sets no script-src, so scripts fall under default-src until complete_policy adds one. The
// wildcard sources cover subdomains of the domain, not the bare domain itself.
ContentSecurityPolicy configured_policy(std::string_view service_domain) {
  std::string domain(service_domain);
  ContentSecurityPolicy p;
  p.insert("base-uri", "'none'");
  p.insert("connect-src", "'self' ipc: http://ipc.localhost vy-file: http://vy-file.localhost wss://*." +
                              domain + " https://*." + domain);
  p.insert("default-src", "'self'");
  p.insert("font-src", "'self'");
  p.insert("form-action", "'none'");
  p.insert("frame-ancestors", "'none'");
  p.insert("img-src", "'self' data: blob: vy-file: http://vy-file.localhost");
  // The loopback media address (its port is the system's choice at sign-in), for media only.
  p.insert("media-src", "vy-file: http://vy-file.localhost blob: mediastream: http://127.0.0.1:*");
  p.insert("object-src", "'none'");
  p.insert("style-src", "'self'");
  p.insert("worker-src", "'self' blob:");
  return p;
}

std::string complete_policy(const ContentSecurityPolicy& policy, std::string& page_text,
                            std::span<const std::string_view> script_hashes,
                            std::span<const std::string_view> page_script_hashes) {
  // Work on a copy, so that one response's nonces do not pile up in the policy used for the next.
  ContentSecurityPolicy copy = policy;
  std::vector<std::string> script_nonces = place_nonces(page_text, kScriptNoncePlaceholder);
  std::vector<std::string> style_nonces = place_nonces(page_text, kStyleNoncePlaceholder);
  add_sources(copy, "script-src", script_nonces, script_hashes, page_script_hashes);
  add_sources(copy, "style-src", style_nonces, {}, {});
  return copy.header_value();
}

}  // namespace vy::desktop::config
