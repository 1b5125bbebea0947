/*
 * Holds the untemplated half of the command runners. It turns a reader's error into the key and
 * reason of a refusal, overwrites argument texts, stops a command whose core failed to construct,
 * and writes replies that need their own JSON form. `read_arguments` may wipe the texts before it
 * asks for the failure, so the failure is worked out from structure, nulls and the error, not from
 * string contents.
 */
#include "bridge/body.h"

#include <openssl/crypto.h>

#include "prefs/prefs.h"
#include "session/auth_state.h"

namespace vy::desktop {
namespace {

// The words of the shell's argument errors for a value that is not of its type.
std::string expected_words(std::string_view type) {
  while (type.ends_with('?')) type.remove_suffix(1);
  // Tested after the optional marks are gone, so `uuid[]?` is also "a list".
  if (type.ends_with("[]")) return "a list";
  if (type == "string" || type == "secret") return "a string";
  if (type == "bool") return "a boolean";
  if (type == "int" || type == "int64" || type == "uint32" || type == "uint64") return "a whole number";
  if (type == "uuid") return "a UUID";
  // Empty means no fixed wording, and the caller falls back to the reader's own reason.
  return {};
}

// The element type of a list type, through any number of list levels in `path`.
std::string_view element_type(std::string_view type, std::string_view rest) {
  // Each index in the path peels one list level: `string[]?` with `[2]` becomes `string` with
  // nothing left.
  while (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) break;
    rest.remove_prefix(close + 1);
    while (type.ends_with('?')) type.remove_suffix(1);
    if (type.ends_with("[]")) type.remove_suffix(2);
  }
  // A remainder such as `.name` lies inside a record, whose field types the catalogue does not
  // list.
  return rest.empty() ? type : std::string_view{};
}

}  // namespace

ArgumentFailure argument_failure(const CommandEntry& entry, const boost::json::value& args,
                                 const murmelo::json::Error& error) {
  using murmelo::json::ErrorKind;
  ArgumentFailure out;
  if (error.kind == ErrorKind::missing_field && error.path.empty()) {
    // "missing field `key`"
    auto open = error.reason.find('`');
    auto close = error.reason.rfind('`');
    // With a single backtick both searches find the same place, and the key stays empty.
    if (open != std::string::npos && close > open) out.key = error.reason.substr(open + 1, close - open - 1);
    out.why = "missing";
    return out;
  }
  std::string_view path = error.path;
  // `ids[2].name` splits into the key `ids` and the rest `[2].name`; a path with neither mark is
  // the key as a whole.
  auto end = path.find_first_of(".[");
  out.key = std::string(path.substr(0, end));
  std::string_view rest = end == std::string_view::npos ? std::string_view{} : path.substr(end);
  const auto* value = args.is_object() ? args.as_object().if_contains(out.key) : nullptr;
  if (rest.empty() && value && value->is_null()) {
    out.why = "must not be null";
    return out;
  }
  std::string_view type;
  for (const auto& arg : entry.args)
    if (arg.name == out.key) type = arg.type;
  std::string words;
  if (auto inner = element_type(type, rest); !inner.empty()) words = expected_words(inner);
  if (words.empty() && rest.empty() && error.kind == ErrorKind::invalid_type) {
    // A record given as something other than an object.
    if (error.reason.find("expected struct") != std::string::npos || error.reason.ends_with("an object"))
      words = "an object";
  }
  if (!words.empty()) {
    out.why = "expected " + words;
  } else if (error.kind == ErrorKind::unknown_variant) {
    // "unknown variant `x`, expected one of `a`, `b`": the accepted texts.
    auto at = error.reason.find("expected one of ");
    // 16 is the length of "expected one of ", so only the list of accepted texts is kept.
    out.why = "expected " + (at == std::string::npos ? error.reason : error.reason.substr(at + 16));
  } else {
    // Counts on `describe()` starting with the path: the key is cut off, and a following dot with
    // it, while a bracket stays.
    out.why = rest.empty() ? error.reason : error.describe().substr(out.key.size() + (rest[0] == '.' ? 1 : 0));
  }
  return out;
}

void wipe_argument_texts(boost::json::value& v) {
  if (auto* s = v.if_string()) {
    // `OPENSSL_cleanse` is used because a plain `memset` before the memory is freed may be
    // optimized away.
    if (!s->empty()) OPENSSL_cleanse(s->data(), s->size());
  } else if (auto* o = v.if_object()) {
    for (auto& member : *o) wipe_argument_texts(member.value());
  } else if (auto* a = v.if_array()) {
    for (auto& e : *a) wipe_argument_texts(e);
  }
}

namespace detail {
bool core_ready(const CommandCall& call, shell::Responder& responder) {
  if (!call.core || !call.core->failure()) return true;
  responder.reject(command_error_to_json(command_error_from_ref(*call.core->failure())));
  return false;
}
}  // namespace detail

std::string reply_text(const murmelo::core::AuthState& value) { return murmelo::core::write_auth_state_json(value); }
std::string reply_text(const NotifyPrefs& value) { return notify_prefs_to_json(value); }

namespace detail {

shell::Reply secret_reply(const murmelo::core::SecretText& value) {
  shell::Reply reply(true, std::string(), true);
  reply.json.reserve(value.size() * 6 + 2);  // never reallocated: no copy left behind
  reply.json.push_back('"');
  for (const char c : value.view()) {
    // Where `char` is signed, bytes of 0x80 and above are negative and would be taken for control
    // characters below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      reply.json.push_back('\\');
      reply.json.push_back(c);
    } else if (u < 0x20) {
      constexpr char hex[] = "0123456789abcdef";
      reply.json.append("\\u00");
      reply.json.push_back(hex[u >> 4]);
      reply.json.push_back(hex[u & 15]);
    } else {
      reply.json.push_back(c);
    }
  }
  reply.json.push_back('"');
  return reply;
}

}  // namespace detail

}  // namespace vy::desktop
