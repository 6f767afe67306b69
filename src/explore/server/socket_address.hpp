#pragma once
// The listening address of the explore server: an IP address and a port, as "-b/--bind" gives it
// ("127.0.0.1:3000", "0.0.0.0:8080", "[::1]:3000").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corbel::explore {

struct SocketAddress {
  std::string ip{};  // without brackets
  std::uint16_t port = 0;
  bool ipv6 = false;

  // "127.0.0.1:3000", or "[::1]:3000" for IPv6.
  std::string text() const;
  // 127.0.0.0/8 or ::1.
  bool is_loopback() const;
  bool operator==(const SocketAddress&) const = default;
};

// The address of a text of the forms above: an IPv4 address in dotted decimal or an IPv6
// address in square brackets, a colon and a decimal port up to 65535. Nothing when the text has
// another form.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

}  // namespace corbel::explore
