/*
 * Converts between address text with a port and its parsed form, and tells whether an address is
 * loopback. Parsing accepts numeric addresses only, IPv6 in brackets and IPv4 without, and yields
 * nothing on malformed input.
 */
#include "explore/server/socket_address.hpp"

#include <arpa/inet.h>

#include <array>

namespace corbel::explore {

std::string SocketAddress::text() const {
  return (ipv6 ? "[" + ip + "]" : ip) + ":" + std::to_string(port);
}

bool SocketAddress::is_loopback() const {
  if (ipv6) {
    in6_addr a{};
    // Text that does not parse as an address counts as not loopback.
    return ::inet_pton(AF_INET6, ip.c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
  }
  in_addr a{};
  return ::inet_pton(AF_INET, ip.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  SocketAddress out;
  std::string_view port_text;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // In "[::1]:80" `close` is 4, so a ":" must stand at 5.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    out.ip = std::string(text.substr(1, close - 1));
    out.ipv6 = true;
    port_text = text.substr(close + 2);
    in6_addr a{};
    if (::inet_pton(AF_INET6, out.ip.c_str(), &a) != 1) return std::nullopt;
  } else {
    // Unbracketed IPv6 such as "::1:80" splits into "::1" and "80", then fails the IPv4 parse.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    out.ip = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
    in_addr a{};
    if (::inet_pton(AF_INET, out.ip.c_str(), &a) != 1) return std::nullopt;
  }
  // Five digits give at most 99999, so the sum cannot overflow before the range check.
  if (port_text.empty() || port_text.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535) return std::nullopt;
  out.port = static_cast<std::uint16_t>(port);
  return out;
}

}  // namespace corbel::explore
