#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mlink {

// The address of a serial server as the user gives it: "HOST:PORT", with an
// IPv6 address in brackets ("[::1]:4001").
struct HostPort {
  std::string host;
  std::uint16_t port = 0;

  std::string text() const;
};

// Empty when the text is not HOST:PORT with a port from 1 to 65535.
std::optional<HostPort> parseHostPort(std::string_view text);

}  // namespace mlink
