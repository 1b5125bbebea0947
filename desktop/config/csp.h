#pragma once
// The content-security policy of the program's pages and its completion per HTML
// response with the hashes of the embedded scripts (and nonces, where a page asks).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vy::desktop::config {

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Directives in insertion order; the header lists them in this order. Readers must not
// rely on the order, only on the set of directives and each one's sources.
class ContentSecurityPolicy {
 public:
  // Adds a directive given as sources separated by single spaces (replacing one of the
  // same name).
  void insert(std::string_view name, std::string_view inline_sources);
  const CspDirective* find(std::string_view name) const;
  CspDirective& get_or_create(std::string_view name);
  const std::vector<CspDirective>& directives() const { return directives_; }

  // "name src src; name src ..." with nothing after the last directive.
  std::string header_value() const;

 private:
  std::vector<CspDirective> directives_;
};

// The program's eleven-directive policy; `service_domain` is the messaging service's
// domain, whose subdomains the pages may reach over wss and https.
ContentSecurityPolicy configured_policy(std::string_view service_domain);

// Placeholders a page may carry where the shell must insert a fresh nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__VY_CSP_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__VY_CSP_STYLE_NONCE__";

// Completes `policy` for one HTML page: replaces the nonce placeholders in `page_text`
// with fresh random numbers and adds "'self'", the nonces and the hashes (the script
// hash list, then the page's own inline-script hashes) to "script-src" (and the style
// nonces to "style-src"). Returns the header value; `policy` itself is not changed.
std::string complete_policy(const ContentSecurityPolicy& policy, std::string& page_text,
                            std::span<const std::string_view> script_hashes,
                            std::span<const std::string_view> page_script_hashes);

}  // namespace vy::desktop::config
