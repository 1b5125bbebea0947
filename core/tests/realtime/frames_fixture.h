#pragma once
// Helpers of the realtime protocol tests: frames built from parts, decoding with the
// event or the failure message taken out.

#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "realtime/frame.h"

namespace murmelo::core::testing {

inline constexpr std::string_view kA = "6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60";
inline constexpr std::string_view kB = "1d7e0c55-3a2b-4f10-8e6d-5b9c0a1f2e34";
inline constexpr std::string_view kC = "a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d";

inline json::Uuid uuid(std::string_view text) { return json::Uuid::parse(text).value(); }
inline std::string quoted(std::string_view id) { return "\"" + std::string(id) + "\""; }

inline std::string frame(std::string_view type, std::string_view data) {
  return "{\"type\":\"" + std::string(type) + "\",\"data\":" + std::string(data) + "}";
}

// The event of type E decoded from text; fails the test otherwise.
template <class E>
E decode_as(const std::string& text) {
  auto r = decode_realtime_frame(text);
  if (!r) {
    ADD_FAILURE() << text.substr(0, 200) << ": " << r.error().message();
    return E{};
  }
  if (!std::holds_alternative<E>(*r)) {
    ADD_FAILURE() << text.substr(0, 200) << ": decoded as variant " << r->index();
    return E{};
  }
  return std::get<E>(std::move(*r));
}

template <class E>
decltype(E::data) data_of(std::string_view type, std::string_view data) {
  return decode_as<E>(frame(type, data)).data;
}

// The failure message of a text that must not decode ("" when it decoded).
inline std::string failure(const std::string& text) {
  auto r = decode_realtime_frame(text);
  if (r) return "";
  EXPECT_TRUE(r.error().is<ClientError::Protocol>());
  return std::string(r.error().message());
}

}  // namespace murmelo::core::testing
