#pragma once
// The signed-in account record and its parts, as the service sends them and the
// snapshot stores them (declared in contract/contract.json: model/me.gen.h). Photo and
// CustomStatus are shared with the chat user record.

#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "json/json.h"
#include "model/me.gen.h"

namespace murmelo::core {

using json::Uuid;

// The account record from JSON text. One rule set serves the service's answers and the
// snapshot alike (the array form and the unit-object form of an enumeration included).
json::Result<Me> parse_me(std::string_view text);

// A `locale` command argument: "ar" or "en", or the one-key object form.
json::Result<Locale> read_locale_argument(const boost::json::value& value);

}  // namespace murmelo::core
