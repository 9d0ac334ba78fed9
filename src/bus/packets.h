#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/link.h"

namespace mlink {

enum class PacketResult : std::uint8_t {
  Nothing = 0,   // time-out, short read, wrong end mark, or an empty command-5 packet
  Received = 1,  // payload copied
  TooLong = 2,   // declared length above kMaxPacketPayload, nothing copied
  Broken = 3,    // (receivePacketFrom only) the header came, the payload or the end mark did not
};

inline constexpr std::uint8_t kPacketStart = 0x7E;
inline constexpr std::uint8_t kPacketEnd = 0xE7;
inline constexpr std::size_t kMaxPacketPayload = 512;

inline constexpr std::uint8_t kCmdLoaderPassThrough = 1;
inline constexpr std::uint8_t kCmdBusFrameIn = 5;
inline constexpr std::uint8_t kCmdIdentify = 10;
inline constexpr std::uint8_t kCmdBusFrameOut = 15;

// Payloads of command 1: pass the link through to a device's loader, or (for
// the interface's own firmware) reset the interface into its loader.
inline constexpr std::array<std::uint8_t, 3> kPassThroughPayload = {0x01, 0x65, 0x32};
inline constexpr std::array<std::uint8_t, 3> kInterfaceResetPayload = {0x75, 0x00, 0x00};
// How long the interface needs after command 1 before the loader listens.
inline constexpr std::int64_t kPassThroughPauseMs = 200;

// One packet of the packet interface: 7E, command, length (little-endian),
// payload, E7. False when any part could not be written whole.
bool sendPacket(Link& link, std::uint8_t command, const std::uint8_t* payload,
                std::uint16_t length);

// Hunts for the next packet with `command` and copies at most `capacity`
// bytes of its payload to `destination`.
PacketResult receivePacket(Link& link, std::uint8_t command, std::uint8_t* destination,
                           std::size_t capacity);

// What one packet of a stream of them brought.
struct PacketIn {
  PacketResult result = PacketResult::Nothing;
  // The payload's length as it came (of a command-5 packet without its
  // leading byte; of a TooLong packet as declared); the copy holds at most
  // `capacity` of it.
  std::size_t length = 0;
};

// What the hunt for packets carries from one packet to the next: a packet
// cut short leaves the start of the next one read in its end mark's place.
struct PacketStream {
  bool startTaken = false;
};

// receivePacket for a stream of packets: tells a packet cut short (Broken)
// from silence, and lets the start byte read in place of its end mark begin
// the next packet instead of losing it with the broken one. What came of the
// payload is copied whatever the result.
PacketIn receivePacketFrom(Link& link, PacketStream& stream, std::uint8_t command,
                           std::uint8_t* destination, std::size_t capacity);

}  // namespace mlink
