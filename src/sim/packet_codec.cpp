/*
 * Reads packets one byte at a time with a state machine that keeps its place between calls, and
 * builds packets in the same layout: start mark, command, two length bytes with the low one first,
 * payload, end mark. A packet comes out only after its end mark has been checked.
 */
#include "sim/packet_codec.h"

#include "bus/interface_adapter.h"

namespace mlink::sim {

std::optional<PacketParser::Packet> PacketParser::feed(std::uint8_t byte) {
  switch (state_) {
    case State::Start:
      if (byte == kPacketStart) state_ = State::Command;
      return std::nullopt;
    case State::Command:
      command_ = byte;
      state_ = State::LengthLow;
      return std::nullopt;
    case State::LengthLow:
      lengthLow_ = byte;
      state_ = State::LengthHigh;
      return std::nullopt;
    case State::LengthHigh:
      // Low byte 0x2C and high byte 0x01 give 1 * 256 + 44 = 300.
      length_ = static_cast<std::size_t>(byte) * 256 + lengthLow_;
      payload_.clear();
      if (length_ > kMaxPacketPayload) {
        state_ = State::Start;
      } else {
        state_ = length_ == 0 ? State::End : State::Payload;
      }
      return std::nullopt;
    case State::Payload:
      payload_.push_back(byte);
      if (payload_.size() == length_) state_ = State::End;
      return std::nullopt;
    case State::End:
      // Set before the mark is checked, so good and bad packets both leave the parser ready for
      // the next one. A wrong byte is used up here, not tried as a start mark.
      state_ = State::Start;
      if (byte != kPacketEnd) return std::nullopt;
      return Packet{command_, std::move(payload_)};
  }
  return std::nullopt;
}

std::vector<std::uint8_t> encodePacket(std::uint8_t command,
                                       std::span<const std::uint8_t> payload) {
  // Sized once: growing a four-byte vector by the payload trips a false
  // bounds warning of GCC 12.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(payload.size() + 5);
  bytes.push_back(kPacketStart);
  bytes.push_back(command);
  bytes.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  bytes.push_back(kPacketEnd);
  return bytes;
}

}  // namespace mlink::sim
