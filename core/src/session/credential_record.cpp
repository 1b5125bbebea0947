/*
 * Converts between the stored secret text and the session record. Reading first gathers the
 * members into Fields and decodes the session's key only once the whole text has been accepted, so
 * a bad structure loses the record while a bad key loses just that key. Writing produces a form
 * that begins with "{", which is how reading tells a record from a bare token. Keys and their
 * temporary base64 text are wiped along the way.
 */
#include "session/credential_record.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "json/base64.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "logging/log.h"

namespace murmelo::core {

// Moving an array copies its bytes, so the source has to be wiped explicitly or the key would
// exist twice.
KeyBytes::KeyBytes(KeyBytes&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
KeyBytes& KeyBytes::operator=(KeyBytes&& other) noexcept {
  // Without this test a self-move would wipe the only copy of the key.
  if (this != &other) {
    bytes_ = other.bytes_;
    other.wipe();
  }
  return *this;
}
KeyBytes::~KeyBytes() { wipe(); }
// A plain memset just before the object dies could be optimised away as a dead store;
// OPENSSL_cleanse is not.
void KeyBytes::wipe() noexcept { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
bool operator==(const KeyBytes& a, const KeyBytes& b) noexcept {
  return CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), a.bytes_.size()) == 0;
}

std::vector<Kept> clone_kept(const std::vector<Kept>& kept) {
  std::vector<Kept> out;
  out.reserve(kept.size());
  for (const auto& e : kept) out.push_back(e.clone());
  return out;
}

namespace {

constexpr std::string_view kTarget = "murmelo_core::session";

// A key text: strict padded base64 of exactly 32 bytes, else none.
std::optional<KeyBytes> decode_key(std::string_view text) {
  auto size = json::base64_decoded_size(text);
  // Checked before decoding because the target has room for exactly 32 bytes, which is 44
  // characters of padded base64.
  if (!size || *size != 32) return std::nullopt;
  KeyBytes key;
  if (!json::base64_decode_to(text, key.bytes())) return std::nullopt;
  return key;
}

// A string or null; anything else fails. The view lives until the next read.
bool read_key_member(json::TextReader& src, SecretText& out, bool& present) {
  auto k = src.peek();
  if (!k) return false;
  if (*k == json::Kind::null) {
    present = false;
    return static_cast<bool>(src.read_null());
  }
  if (*k != json::Kind::string) return false;
  auto v = src.read_string_view();
  if (!v) return false;
  out = SecretText(*v);
  present = true;
  return true;
}

// Null is accepted only where the caller allows it: the record's own user may be null, a kept
// key's user may not. A string that is not a UUID fails in both cases.
bool read_user_member(json::TextReader& src, std::optional<Uuid>& out, bool allow_null) {
  auto k = src.peek();
  if (!k) return false;
  if (*k == json::Kind::null && allow_null) {
    out.reset();
    return static_cast<bool>(src.read_null());
  }
  if (*k != json::Kind::string) return false;
  auto v = src.read_string_view();
  if (!v) return false;
  out = Uuid::parse(*v);
  return out.has_value();
}

bool read_token(json::TextReader& src, SecretText& out) {
  auto k = src.peek();
  if (!k || *k != json::Kind::string) return false;
  auto v = src.read_string_view();
  if (!v) return false;
  out = SecretText(*v);
  return true;
}

// One element of p; a usable element goes to `out`, an unusable key drops it.
bool read_kept(json::TextReader& src, std::vector<Kept>& out) {
  auto kind = src.peek();
  if (!kind) return false;
  std::optional<Uuid> user;
  SecretText key_text;
  bool has_key = false;
  if (*kind == json::Kind::object) {
    if (!src.begin_object()) return false;
    bool seen_u = false;
    for (;;) {
      auto key = src.next_key();
      if (!key) return false;
      if (!*key) break;
      if (**key == "u") {
        if (seen_u) return false;
        seen_u = true;
        if (!read_user_member(src, user, false)) return false;
      } else if (**key == "k") {
        if (has_key) return false;
        // Null is ruled out here, since read_key_member would accept it. That also lets has_key
        // serve as the mark for a repeated "k".
        auto k = src.peek();
        if (!k || *k != json::Kind::string) return false;
        bool present = false;
        if (!read_key_member(src, key_text, present)) return false;
        has_key = true;
      } else if (!src.skip()) {
        return false;
      }
    }
    if (!seen_u || !has_key) return false;
  } else if (*kind == json::Kind::array) {
    if (!src.begin_array()) return false;
    auto more = src.next_element();
    if (!more || !*more || !read_user_member(src, user, false)) return false;
    more = src.next_element();
    if (!more || !*more) return false;
    auto k = src.peek();
    if (!k || *k != json::Kind::string) return false;
    bool present = false;
    if (!read_key_member(src, key_text, present)) return false;
    has_key = true;
    more = src.next_element();
    if (!more || *more) return false;
  } else {
    return false;
  }
  // The user is set on every path that gets here, because both forms fail without a valid one.
  if (auto key = decode_key(key_text.view())) out.push_back(Kept{*user, std::move(*key)});
  return true;
}

bool read_kept_list(json::TextReader& src, std::vector<Kept>& out) {
  auto kind = src.peek();
  if (!kind || *kind != json::Kind::array || !src.begin_array()) return false;
  for (;;) {
    auto more = src.next_element();
    if (!more) return false;
    if (!*more) return true;
    if (!read_kept(src, out)) return false;
  }
}

struct Fields {
  SecretText t;
  SecretText k_text;
  bool has_k = false;
  std::optional<Uuid> u;
  std::vector<Kept> p;
};

bool read_record_object(json::TextReader& src, Fields& f) {
  if (!src.begin_object()) return false;
  // The seen flags are separate from the values so that a repeated member is caught even after a
  // null: "k":null leaves has_k false, yet a second "k" must still fail.
  bool seen_t = false, seen_k = false, seen_u = false, seen_p = false;
  for (;;) {
    auto key = src.next_key();
    if (!key) return false;
    if (!*key) break;
    const std::string_view name = **key;
    if (name == "t") {
      if (seen_t) return false;
      seen_t = true;
      if (!read_token(src, f.t)) return false;
    } else if (name == "k") {
      if (seen_k) return false;
      seen_k = true;
      if (!read_key_member(src, f.k_text, f.has_k)) return false;
    } else if (name == "u") {
      if (seen_u) return false;
      seen_u = true;
      if (!read_user_member(src, f.u, true)) return false;
    } else if (name == "p") {
      if (seen_p) return false;
      seen_p = true;
      if (!read_kept_list(src, f.p)) return false;
    } else if (!src.skip()) {
      return false;
    }
  }
  // Only "t" is required; a missing "k", "u" or "p" reads as none or an empty list, and unknown
  // members are skipped.
  return seen_t;
}

std::optional<Fields> read_fields(std::string_view text) {
  json::Limits limits;
  limits.max_depth = 128;
  json::TextReader src(text, json::Rules::stored, limits);
  Fields f;
  auto kind = src.peek();
  if (!kind) return std::nullopt;
  if (*kind != json::Kind::object || !read_record_object(src, f) || !src.finish()) return std::nullopt;
  return f;
}

}  // namespace

V2 parse_credential_record(SecretText text) {
  V2 record;
  const std::string_view view = text.view();
  if (view.empty() || view.front() != '{') {
    record.t = std::move(text);  // the older form: the bare token
    return record;
  }
  auto fields = read_fields(view);
  // The fields hold their own copies, so the source text can go now. The view points into it and
  // must not be used after this.
  text.clear();
  if (!fields) {
    logging::logger(kTarget)->warn("the stored session is unreadable; reading it as no session");
    return record;
  }
  record.t = std::move(fields->t);
  // A key that does not decode leaves k empty while the token and user stay.
  if (fields->has_k) record.k = decode_key(fields->k_text.view());
  record.u = fields->u;
  record.p = std::move(fields->p);
  // With no token there is no session, so its key moves to the end of the kept list, the newest
  // place. An empty t with user A, key K and a list holding B gives a list of B, A. If A is
  // already listed, that entry wins and K is discarded.
  if (record.t.empty()) {
    if (record.u && record.k &&
        std::none_of(record.p.begin(), record.p.end(), [&](const Kept& e) { return e.u == *record.u; }))
      record.p.push_back(Kept{*record.u, std::move(*record.k)});
    // The optional still holds a zeroed key after the move, so it has to be reset to read as none.
    record.k.reset();
    record.u.reset();
  }
  return record;
}

SecretText encode_credential_record(const V2& record) {
  std::string buffer;
  // Room for a fully escaped token, so that the secret is never copied by a regrowth.
  buffer.reserve(record.t.size() * 6 + 100 * record.p.size() + 160);
  json::Writer w(std::move(buffer));
  std::string b64;
  // Holds the 44 characters of a key without growing, so no unwiped buffer is left behind; it is
  // wiped after each key and used again.
  b64.reserve(48);
  w.begin_object();
  w.key("t");
  w.string(record.t.view());
  w.key("k");
  if (record.k) {
    json::base64_encode_to(record.k->bytes(), b64);
    w.string(b64);
    wipe_string(b64);
  } else {
    w.null();
  }
  w.key("u");
  if (record.u)
    w.string(record.u->to_string());
  else
    w.null();
  // An empty list is left out altogether, which reads back as empty. Elements are written in the
  // object form only.
  if (!record.p.empty()) {
    w.key("p");
    w.begin_array();
    for (const auto& kept : record.p) {
      w.begin_object();
      w.key("u");
      w.string(kept.u.to_string());
      w.key("k");
      json::base64_encode_to(kept.k.bytes(), b64);
      w.string(b64);
      wipe_string(b64);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
  return SecretText(w.take());
}

}  // namespace murmelo::core
