/*
 * Reads the account record from JSON text and a locale from a parsed value, both under the stored
 * rules.
 */
#include "model/me.h"

namespace murmelo::core {

json::Result<Me> parse_me(std::string_view text) { return json::read_text<Me>(text, json::Rules::stored); }

json::Result<Locale> read_locale_argument(const boost::json::value& value) {
  return json::read_value<Locale>(value, json::Rules::stored);
}

}  // namespace murmelo::core
