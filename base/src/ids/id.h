#pragma once
// A UUID kept apart by what it names: an Id<ChatKind> is not an Id<MessageKind>, and
// neither converts to the other or from a bare Uuid by itself. The untyped Uuid stays
// the form of JSON, SQL and the wire; a typed id is made from it, and back, at that
// edge, where the call says which kind it is.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/uuid.h"

namespace murmelo::ids {

// Held as the 16 bytes, in the order of the text form. An aggregate, so a CBOR or SQL
// reader fills the bytes in place.
template <class Kind>
struct Id {
  std::array<std::uint8_t, 16> bytes{};

  [[nodiscard]] static Id of(const json::Uuid& u) { return Id{u.bytes()}; }
  // Any of the text forms json::Uuid reads.
  [[nodiscard]] static std::optional<Id> parse(std::string_view text) {
    if (auto u = json::Uuid::parse(text)) return of(*u);
    return std::nullopt;
  }

  [[nodiscard]] json::Uuid uuid() const { return json::Uuid(bytes); }
  [[nodiscard]] std::string to_string() const { return uuid().to_string(); }
  [[nodiscard]] bool is_nil() const { return uuid().is_nil(); }

  friend auto operator<=>(const Id&, const Id&) = default;
};

}  // namespace murmelo::ids

template <class Kind>
struct std::hash<murmelo::ids::Id<Kind>> {
  std::size_t operator()(const murmelo::ids::Id<Kind>& id) const noexcept {
    return std::hash<murmelo::json::Uuid>{}(id.uuid());
  }
};
