#pragma once

#include <cstdint>
#include <string>

namespace mlink {

// The ways to the bus the programs know. Each has one row in the link
// registry (app/link_registry.cpp), which names its option and makes it;
// FirstAdapter is the way taken when none is named.
enum class LinkType : std::uint8_t {
  FirstAdapter,  // the first FTDI adapter of the kernel's serial driver
  Port,          // a serial device node
  Sim,           // the in-process simulated bus
  Ftdi,          // an FTDI adapter through libftdi1, by device number
  Tcp,           // a raw TCP serial server
  Rfc2217,       // an RFC 2217 serial server
  D2xx,          // an FTDI adapter through the vendor's library, by device number
};

// One way to the bus, as the port listing offers it, the connection dialog
// chooses it, the window remembers it and the registry makes it.
struct LinkSpec {
  LinkType type = LinkType::FirstAdapter;
  // What the kind takes: the device node, host:port, the scenario file, the
  // device number; empty where the kind takes nothing (or its default).
  std::string value{};
  // The USB serial number of an adapter, so that a device node link finds it
  // again under another node; empty where unknown.
  std::string serial{};
  bool operator==(const LinkSpec&) const = default;
};

}  // namespace mlink
