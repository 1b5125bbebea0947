#pragma once
// Text that another person chose for a file: its name and its declared content type.
// It is kept byte for byte as received and written back unchanged, but it is no
// file-system path and no reason to render a file inline: code that needs a path
// makes its own name, and code that decides how to show a file looks at the bytes.
// Only display and the written record see the text, through `as_received`.

#include <string>
#include <string_view>
#include <utility>

#include "json/json.h"

namespace murmelo::core {

class UntrustedText {
 public:
  UntrustedText() = default;
  explicit UntrustedText(std::string text) : text_(std::move(text)) {}

  // The text exactly as the sender gave it, to show as text or to write back.
  [[nodiscard]] const std::string& as_received() const { return text_; }
  [[nodiscard]] bool empty() const { return text_.empty(); }

  friend bool operator==(const UntrustedText&, const UntrustedText&) = default;

 private:
  std::string text_;
};

}  // namespace murmelo::core

namespace murmelo::json {

template <>
struct Codec<core::UntrustedText> {
  static constexpr std::string_view expected = Codec<std::string>::expected;
  template <class Src>
  static Result<void> read(Src& src, core::UntrustedText& out) {
    std::string text;
    if (auto r = Codec<std::string>::read(src, text); !r) return r;
    out = core::UntrustedText(std::move(text));
    return {};
  }
  static void write(Writer& w, const core::UntrustedText& v) { w.string(v.as_received()); }
};

}  // namespace murmelo::json
