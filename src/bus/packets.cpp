#include "bus/packets.h"

#include <algorithm>
#include <array>

namespace mlink {
namespace {

// A line that delivers bytes without ever forming the wanted header (a device
// stuck sending noise) would keep the hunt going for ever and freeze the
// caller. Legitimate traffic skips at most one foreign packet of 4 + 512 + 1
// bytes between two wanted ones, so this bound never cuts a real packet.
constexpr std::size_t kMaxHuntBytes = 4096;

bool readByte(Link& link, std::uint8_t& byte) {
  std::size_t got = 0;
  link.read(&byte, 1, got);
  return got == 1;
}

}  // namespace

bool sendPacket(Link& link, std::uint8_t command, const std::uint8_t* payload,
                std::uint16_t length) {
  const std::array<std::uint8_t, 4> header = {kPacketStart, command,
                                              static_cast<std::uint8_t>(length & 0xFF),
                                              static_cast<std::uint8_t>(length >> 8)};
  std::size_t written = 0;
  link.write(header.data(), header.size(), written);
  if (written != header.size()) return false;
  written = 0;
  link.write(payload, length, written);
  if (written != length) return false;
  const std::uint8_t end = kPacketEnd;
  written = 0;
  const FtStatus status = link.write(&end, 1, written);
  return written == 1 && status == ft::kOk;
}

PacketResult receivePacket(Link& link, std::uint8_t command, std::uint8_t* destination,
                           std::size_t capacity) {
  // The destination keeps what it held unless a whole packet came.
  std::array<std::uint8_t, kMaxPacketPayload> copy{};
  PacketStream stream;
  const PacketIn in =
      receivePacketFrom(link, stream, command, copy.data(), std::min(capacity, copy.size()));
  if (in.result != PacketResult::Received) {
    return in.result == PacketResult::Broken ? PacketResult::Nothing : in.result;
  }
  std::copy_n(copy.begin(), std::min({in.length, capacity, copy.size()}), destination);
  return PacketResult::Received;
}

PacketIn receivePacketFrom(Link& link, PacketStream& stream, std::uint8_t command,
                           std::uint8_t* destination, std::size_t capacity) {
  // Hunt for 0x7E followed by the command; a second 0x7E starts a new candidate.
  std::uint8_t byte = 0;
  std::size_t hunted = 0;
  bool haveStart = stream.startTaken;
  stream.startTaken = false;
  for (;;) {
    if (++hunted > kMaxHuntBytes || !readByte(link, byte)) return {};
    if (!haveStart) {
      haveStart = byte == kPacketStart;
      continue;
    }
    if (byte == command) break;
    haveStart = byte == kPacketStart;
  }

  const PacketIn broken{PacketResult::Broken, 0};
  std::uint8_t low = 0;
  std::uint8_t high = 0;
  if (!readByte(link, low) || !readByte(link, high)) return broken;
  std::size_t length = static_cast<std::size_t>(high) * 256 + low;
  if (length > kMaxPacketPayload) return {PacketResult::TooLong, length};

  if (command == kCmdBusFrameIn) {
    // The length counts a leading byte; a packet that declares none is
    // malformed and is rejected before any payload is read.
    if (length == 0) return broken;
    std::uint8_t leading = 0;
    if (!readByte(link, leading)) return broken;
    --length;
  }

  std::array<std::uint8_t, kMaxPacketPayload> payload{};
  std::size_t got = 0;
  if (length > 0) link.read(payload.data(), length, got);
  std::copy_n(payload.begin(), std::min(got, capacity), destination);
  if (got < length) return {PacketResult::Broken, got};

  std::uint8_t end = 0;
  if (!readByte(link, end) || end != kPacketEnd) {
    stream.startTaken = end == kPacketStart;
    return {PacketResult::Broken, length};
  }
  return {PacketResult::Received, length};
}

}  // namespace mlink
