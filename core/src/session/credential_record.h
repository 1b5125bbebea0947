#pragma once
// The one secret text kept in the OS credential store: the signed-in session's token
// and local key, and the local keys of accounts that signed out here (so their local
// history opens again at their next sign-in).
//
//   {"t":"<token>","k":"<base64 key>"|null,"u":"<user id>"|null,"p":[{"u":..,"k":..}]}
//
// An older form stored the bare token. Every copy of a token, key or the text is zeroed
// before it is released.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/uuid.h"
#include "session/secret_text.h"

namespace murmelo::core {

using json::Uuid;

// A 32-byte local key, zeroed when it goes; compared in constant time. Move-only: a
// move zeroes the source, and a second copy is made only by clone(), so that every
// copy of a key shows where it is made.
class KeyBytes {
 public:
  KeyBytes() = default;
  explicit KeyBytes(const std::array<std::uint8_t, 32>& bytes) : bytes_(bytes) {}
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  KeyBytes(KeyBytes&& other) noexcept;
  KeyBytes& operator=(KeyBytes&& other) noexcept;
  ~KeyBytes();
  [[nodiscard]] KeyBytes clone() const { return KeyBytes(bytes_); }
  [[nodiscard]] const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }
  std::array<std::uint8_t, 32>& bytes() { return bytes_; }
  void wipe() noexcept;
  friend bool operator==(const KeyBytes& a, const KeyBytes& b) noexcept;

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

struct Kept {
  Uuid u;
  KeyBytes k;
  [[nodiscard]] Kept clone() const { return Kept{u, k.clone()}; }
  friend bool operator==(const Kept&, const Kept&) = default;
};

// A second copy of a kept list, its keys with it.
std::vector<Kept> clone_kept(const std::vector<Kept>& kept);

struct V2 {
  SecretText t;                // empty when no session is stored
  std::optional<KeyBytes> k;   // the signed-in account's local key
  std::optional<Uuid> u;       // the signed-in account
  std::vector<Kept> p;         // oldest first

  [[nodiscard]] bool same_as(const V2& other) const {
    return t.view() == other.t.view() && k == other.k && u == other.u && p == other.p;
  }
};

// Never fails: any text gives a record. A text that is empty or does not begin with
// "{" is a bare token. A text that begins with "{" but is not a record is
// read as no session (it may hold every kept key and must never be sent as a token);
// a warning without its content is logged.
V2 parse_credential_record(SecretText text);

// The compact JSON form; the caller zeroes it after storing it.
SecretText encode_credential_record(const V2& record);

}  // namespace murmelo::core
