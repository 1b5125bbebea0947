#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmelo::json {

// A 16-byte identifier. Read from any of its four text forms (36 characters with
// hyphens, 32 hexadecimal digits, the 36-character form in braces, or "urn:uuid:"
// followed by it; digits in either case), always written as 36 lower-case
// characters.
class Uuid {
 public:
  constexpr Uuid() = default;
  explicit constexpr Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  static std::optional<Uuid> parse(std::string_view text);

  [[nodiscard]] const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  [[nodiscard]] bool is_nil() const;
  [[nodiscard]] std::string to_string() const;
  // Writes the 36 characters to out.
  void write_to(char* out) const;

  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace murmelo::json

template <>
struct std::hash<murmelo::json::Uuid> {
  std::size_t operator()(const murmelo::json::Uuid& u) const noexcept;
};
