/*
 * Turns the feed's JSON text into a Release for one platform without throwing on malformed text.
 * The version, the platform's url and its signature are required, and the first one missing or of
 * the wrong type ends the read with an error.
 */
#include "updater/release.h"

#include <boost/json/parse.hpp>

#include "json/base64.h"

namespace vy::desktop {

std::expected<Release, std::string> read_release(std::string_view body, const std::string& platform) {
  boost::system::error_code ec;
  auto doc = boost::json::parse(body, ec);
  if (ec || !doc.is_object()) return std::unexpected("the release document is not a JSON object");
  const auto& o = doc.as_object();
  Release r;
  const auto* version = o.if_contains("version");
  if (!version || !version->is_string()) return std::unexpected("the release document has no version");
  r.version = std::string(version->as_string());
  // Optional fields of another type are skipped instead of refused: "critical": "yes" leaves
  // critical false, and a numeric min_version leaves it unset.
  if (const auto* c = o.if_contains("critical"); c && c->is_bool()) r.critical = c->as_bool();
  if (const auto* m = o.if_contains("min_version"); m && m->is_string()) r.min_version = std::string(m->as_string());
  const auto* platforms = o.if_contains("platforms");
  const auto* entry = platforms && platforms->is_object() ? platforms->as_object().if_contains(platform) : nullptr;
  if (!entry || !entry->is_object()) return std::unexpected("the release has no package for " + platform);
  const auto* url = entry->as_object().if_contains("url");
  const auto* sig = entry->as_object().if_contains("signature");
  if (!url || !url->is_string() || !sig || !sig->is_string())
    return std::unexpected("the release's package entry for " + platform + " is not valid");
  r.url = std::string(url->as_string());
  // The feed carries the signature file base64-encoded as a whole; only this outer layer is
  // removed here.
  auto sig_text = murmelo::json::base64_decode(std::string_view(sig->as_string()));
  if (!sig_text) return std::unexpected("the release's package signature is not base64");
  r.signature.assign(sig_text->begin(), sig_text->end());
  return r;
}

}  // namespace vy::desktop
