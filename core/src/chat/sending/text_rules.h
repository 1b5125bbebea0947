#pragma once
// The text rules of messages: trimmed by Unicode White_Space, counted in Unicode
// scalar values, and the input errors the core finds itself, shaped like the
// service's own refusals (status 400, no request id).

#include <cstddef>
#include <string>
#include <string_view>

#include "api/client_error.h"

namespace murmelo::core {

inline constexpr std::size_t kMaxMessageChars = 4000;

// Unicode scalar values (an ill-formed byte counts as one).
std::size_t char_count(std::string_view text);
// The first `n` characters.
std::string first_chars(std::string_view text, std::size_t n);

// A feature code in the form of a service refusal: status 400, no request id.
ClientError input_error(std::string_view code);

}  // namespace murmelo::core
