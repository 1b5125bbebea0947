#pragma once
// A text that holds a secret (a bearer token, the credential text): move-only, and its
// whole buffer is overwritten with zeros before the memory goes.

#include <string>
#include <string_view>
#include <utility>

namespace murmelo::core {

// Overwrites the whole capacity of the string with zeros and empties it.
void wipe_string(std::string& s) noexcept;

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  explicit SecretText(std::string_view text) : text_(text) {}
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { wipe_string(other.text_); }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      wipe_string(text_);
      text_ = std::move(other.text_);
      wipe_string(other.text_);
    }
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe_string(text_); }

  // An explicit copy: secrets are never copied by accident.
  [[nodiscard]] SecretText copy() const { return SecretText(std::string_view(text_)); }
  [[nodiscard]] std::string_view view() const { return text_; }
  [[nodiscard]] bool empty() const { return text_.empty(); }
  [[nodiscard]] std::size_t size() const { return text_.size(); }
  void clear() noexcept { wipe_string(text_); }
  // Same length and bytes, compared without an early exit.
  [[nodiscard]] bool same_bytes(std::string_view other) const;

 private:
  std::string text_;
};

}  // namespace murmelo::core
