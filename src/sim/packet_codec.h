#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mlink::sim {

// The packet interface's side of the packet format: it takes the program's
// packets byte by byte and builds the packets it sends back.
class PacketParser {
 public:
  struct Packet {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> payload;
  };

  // A complete packet when this byte ends one with a good end mark. A packet
  // with a wrong end mark or a length above the limit is dropped, and the
  // hunt for the next start mark begins again.
  std::optional<Packet> feed(std::uint8_t byte);
  void reset() { state_ = State::Start; }

 private:
  enum class State { Start, Command, LengthLow, LengthHigh, Payload, End };
  State state_ = State::Start;
  std::uint8_t command_ = 0;
  std::uint8_t lengthLow_ = 0;
  std::size_t length_ = 0;
  std::vector<std::uint8_t> payload_;
};

std::vector<std::uint8_t> encodePacket(std::uint8_t command, std::span<const std::uint8_t> payload);

}  // namespace mlink::sim
