// Fuzz target over what the sticker-set import reads: the set's link (or bare name) a
// user pastes, the bot token's form, and the Bot API's replies to getStickerSet and
// getFile. Input: the link line, then a reply body. Nothing crashes; a set name taken
// is 1 to 64 letters, digits and "_", and reads as itself bare or in a link; a set
// reply read, written and read again is the same reply; a file path taken is the path
// as it came, of safe segments only.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat/stickers/telegram.h"
#include "json/json.h"

using namespace murmelo::core;

namespace {

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void check_link(std::string_view link) {
  auto name = parse_sticker_set_link(link);
  if (!name) return;
  if (name->empty() || name->size() > 64) std::abort();
  for (char c : *name)
    if (!name_char(c)) std::abort();
  auto bare = parse_sticker_set_link(*name);
  auto linked = parse_sticker_set_link("https://t.me/addstickers/" + *name);
  if (!bare || *bare != *name || !linked || *linked != *name) std::abort();
}

void check_file_path(const std::string& path) {
  auto checked = checked_file_path(path);
  if (!checked) return;
  if (*checked != path) std::abort();
  std::string_view rest = *checked;
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") std::abort();
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
}

bool same_set(const TgSet& a, const TgSet& b) {
  if (a.title != b.title || a.sticker_type != b.sticker_type || a.stickers.size() != b.stickers.size()) return false;
  for (std::size_t i = 0; i < a.stickers.size(); ++i) {
    const auto &x = a.stickers[i], &y = b.stickers[i];
    if (x.file_id != y.file_id || x.emoji != y.emoji || x.is_animated != y.is_animated || x.is_video != y.is_video)
      return false;
  }
  return true;
}

bool same_reply(const TgReply<TgSet>& a, const TgReply<TgSet>& b) {
  return a.ok == b.ok && a.error_code == b.error_code && a.description == b.description &&
         a.result.has_value() == b.result.has_value() && (!a.result || same_set(*a.result, *b.result));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const auto end = rest.find('\n');
  const std::string_view link = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  check_link(link);
  (void)check_bot_token(link);

  if (auto reply = read_tg_set_reply(rest)) {
    auto again = read_tg_set_reply(murmelo::json::write_text(*reply));
    if (!again || !same_reply(*again, *reply)) std::abort();
  }
  if (auto reply = read_tg_file_reply(rest); reply && reply->result && reply->result->file_path)
    check_file_path(*reply->result->file_path);
  check_file_path(std::string(link));
  return 0;
}
