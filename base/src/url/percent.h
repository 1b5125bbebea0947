#pragma once
// Percent-encoding (%XX, upper-case hex) with the few byte sets the client puts on the
// wire. They differ on purpose: each matches what its receiver expects, so a caller
// picks the set by name and never by a flag.

#include <string>
#include <string_view>

namespace murmelo::url {

// application/x-www-form-urlencoded: A-Z a-z 0-9 * - . _ stay, a space becomes "+",
// every other byte (UTF-8 included) is %XX.
std::string percent_encode_form(std::string_view text);

// A path to append to an address: controls, space, non-ASCII and
// " # < > ? [ ] ^ ` { | } \ are %XX (the URL Standard's path set plus what RFC 3986
// does not allow). A "%" that starts a valid %XX stays, so an encoded path is kept.
std::string percent_encode_path(std::string_view text);
// The same for a query: "?" stays, "'" is %XX.
std::string percent_encode_query(std::string_view text);

// One path segment made of an arbitrary text: controls, space, non-ASCII and
// " # < > ? ` { } / \ % are %XX ("/" and "%" always, so the text cannot add a
// segment or an escape); [ ] ^ | stay.
std::string percent_encode_path_segment(std::string_view text);

// Only the bytes no URL may hold as they are: controls, space, non-ASCII and
// " < > ` { } | \ ^ (0x7F stays), as a browser does before it parses a typed address.
std::string percent_encode_unsafe(std::string_view text);

// Every "%" followed by two hex digits becomes its byte; anything else, a stray "%"
// included, stays as it is. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace murmelo::url
