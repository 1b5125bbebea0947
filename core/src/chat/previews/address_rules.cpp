/*
 * Decides by fixed address ranges and URL parts whether a destination may be contacted, without
 * any lookup. IPv4 is judged by a list of refused networks, IPv6 by one accepted block with
 * exceptions, and the URL check applies both to literal hosts. A host name passes on its text
 * alone, so its resolved addresses still have to go through `is_public_address`.
 */
#include "chat/previews/address_rules.h"

#include <array>
#include <cstdint>
#include <string>

#include "text/ascii.h"

namespace murmelo::core {

bool is_public_ipv4(const boost::asio::ip::address_v4& address) {
  struct Range {
    std::uint32_t net;
    int bits;
  };
  static constexpr std::array<Range, 14> kRefused = {{{0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10},
                                                      {0x7F000000, 8},  {0xA9FE0000, 16}, {0xAC100000, 12},
                                                      {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16},
                                                      {0xC6120000, 15}, {0xC6336400, 24}, {0xCB007100, 24},
                                                      {0xE0000000, 4},  {0xF0000000, 4}}};
  const std::uint32_t a = address.to_uint();
  for (const auto& r : kRefused) {
    const std::uint32_t mask = r.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - r.bits);
    if ((a & mask) == r.net) return false;
  }
  return true;
}

bool is_public_ipv6(const boost::asio::ip::address_v6& address) {
  const auto b = address.to_bytes();
  auto group = [&](int i) { return static_cast<std::uint16_t>((b[2 * i] << 8) | b[2 * i + 1]); };
  // Must come before the range check: a mapped address starts with zero groups and would otherwise
  // be refused even for a public IPv4.
  if (address.is_v4_mapped())
    return is_public_ipv4(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address));
  const auto g0 = group(0), g1 = group(1);
  if (g0 < 0x2000 || g0 > 0x3fff) return false;
  if (g0 == 0x2001 && g1 < 0x0200) return false;
  if (g0 == 0x2001 && g1 == 0x0db8) return false;
  if (g0 == 0x2002) return false;
  if (g0 == 0x3fff && g1 < 0x1000) return false;
  return true;
}

bool is_public_address(const boost::asio::ip::address& address) {
  return address.is_v4() ? is_public_ipv4(address.to_v4()) : is_public_ipv6(address.to_v6());
}

bool is_allowed_preview_url(boost::urls::url_view url) {
  const std::string scheme(url.scheme());
  if (scheme != "http" && scheme != "https") return false;
  if (!url.has_authority()) return false;
  if (url.has_port()) {
    const auto port = url.port();
    // Compared as text, so "0443" is refused; an empty port, as in "host:", means the scheme's
    // default.
    if (port != "80" && port != "443" && !port.empty()) return false;
  }
  switch (url.host_type()) {
    case boost::urls::host_type::ipv4: {
      boost::system::error_code ec;
      auto a = boost::asio::ip::make_address_v4(std::string(url.host()), ec);
      return !ec && is_public_ipv4(a);
    }
    case boost::urls::host_type::ipv6: {
      boost::system::error_code ec;
      // `host_address` leaves out the brackets that `host` keeps and the parser doesn't take.
      auto a = boost::asio::ip::make_address_v6(std::string(url.host_address()), ec);
      return !ec && is_public_ipv6(a);
    }
    case boost::urls::host_type::name: {
      std::string host = text::ascii_lower(url.host());
      if (host.empty() || host == "localhost") return false;
      if (host.size() >= 10 && host.ends_with(".localhost")) return false;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace murmelo::core
