#pragma once
// Which destinations a link preview may reach: http or https, ports 80 and 443 only,
// no local names, and only public IPv4 and IPv6 addresses. Applied to every request
// and redirect target, to every resolved address and to the address each connection
// is actually made to.

#include <boost/asio/ip/address.hpp>
#include <boost/url/url_view.hpp>

namespace murmelo::core {

bool is_public_ipv4(const boost::asio::ip::address_v4& address);
// IPv4-mapped addresses by the IPv4 rule; otherwise global unicast outside the
// special ranges.
bool is_public_ipv6(const boost::asio::ip::address_v6& address);
bool is_public_address(const boost::asio::ip::address& address);

// The address rules without resolving a name.
bool is_allowed_preview_url(boost::urls::url_view url);

}  // namespace murmelo::core
