/*
 * Chooses the service address the client talks to. Text from server.json goes through
 * read_override, and the result, or the compiled default when the file gives no text, must pass
 * parse_server_address. A file that can be read but has the wrong shape ends in a config error; it
 * does not fall back to the default.
 */
#include "prefs/server_file.h"

#include "json/text_reader.h"
#include "prefs/prefs.h"

namespace vy::desktop {
namespace {

namespace mj = murmelo::json;

// {"server_url": "..."} (other keys skipped, the key once) or ["..."].
std::optional<std::string> read_override(std::string_view text) {
  mj::TextReader r(text, mj::Rules::stored);
  auto kind = r.peek();
  if (!kind) return std::nullopt;
  std::optional<std::string> url;
  // `url` doubles as the "already seen" mark, so a second server_url key or a second array
  // element, as in ["a", "b"], refuses the whole text.
  auto read_url = [&]() {
    auto k = r.peek();
    if (!k || *k != mj::Kind::string || url) return false;
    auto s = r.read_string();
    if (!s) return false;
    url = std::move(*s);
    return true;
  };
  if (*kind == mj::Kind::object) {
    if (!r.begin_object()) return std::nullopt;
    for (;;) {
      auto key = r.next_key();
      if (!key) return std::nullopt;
      if (!*key) break;
      if (**key == "server_url") {
        if (!read_url()) return std::nullopt;
      } else if (!r.skip()) {
        return std::nullopt;
      }
    }
  } else if (*kind == mj::Kind::array) {
    if (!r.begin_array()) return std::nullopt;
    for (;;) {
      auto more = r.next_element();
      if (!more) return std::nullopt;
      if (!*more) break;
      if (!read_url()) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // {} and [] get this far with `url` unset and are refused here.
  if (!r.finish() || !url) return std::nullopt;
  return url;
}

}  // namespace

murmelo::core::Result<murmelo::core::Url> load_api_base(const std::filesystem::path& config_dir,
                                                        std::string_view compiled_default) {
  using murmelo::core::parse_server_address;
  auto text = read_small_file(config_dir / "server.json");
  if (!text) return parse_server_address(compiled_default);
  auto url = read_override(*text);
  if (!url) return std::unexpected(murmelo::core::ClientError::config("server.json is not valid"));
  return parse_server_address(*url);
}

}  // namespace vy::desktop
