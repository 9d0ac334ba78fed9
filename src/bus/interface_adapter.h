#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bus/link.h"
#include "bus/log.h"

namespace mlink {

enum class InterfaceKind : std::uint8_t {
  NoInterface = 0,
  SerialAdapter = 1,
  PacketInterface = 3,
};

enum class PacketResult : std::uint8_t {
  Nothing = 0,   // time-out, short read, wrong end mark, or an empty command-5 packet
  Received = 1,  // payload copied
  TooLong = 2,   // declared length above kMaxPacketPayload, nothing copied
};

inline constexpr std::uint8_t kPacketStart = 0x7E;
inline constexpr std::uint8_t kPacketEnd = 0xE7;
inline constexpr std::size_t kMaxPacketPayload = 512;

inline constexpr std::uint8_t kCmdLoaderPassThrough = 1;
inline constexpr std::uint8_t kCmdBusFrameIn = 5;
inline constexpr std::uint8_t kCmdIdentify = 10;
inline constexpr std::uint8_t kCmdBusFrameOut = 15;

inline constexpr std::uint32_t kNormalReadTimeoutMs = 50;
inline constexpr std::uint32_t kPacketWriteTimeoutMs = 100;
inline constexpr std::uint32_t kSerialWriteTimeoutMs = 50;
inline constexpr std::uint32_t kBusBaudRate = 9600;

// Owns the one bus interface of the process: detects which kind is attached
// and carries packets to and from the packet interface.
class InterfaceAdapter {
 public:
  InterfaceAdapter(Link& link, Log& log) : link_(link), log_(log) {}

  // One detection attempt. True when the device could be opened, whatever kind
  // was found (an incompatible interface stays open too).
  bool DetectInterface();

  bool SendPacket(std::uint8_t command, const std::uint8_t* payload, std::uint16_t length);
  PacketResult ReceivePacket(std::uint8_t command, std::uint8_t* destination, std::size_t capacity);
  void CloseInterface();

  InterfaceKind kind() const { return kind_; }
  bool isOpen() const { return open_; }
  Link& link() { return link_; }

 private:
  bool readByte(std::uint8_t& byte);

  Link& link_;
  Log& log_;
  InterfaceKind kind_ = InterfaceKind::NoInterface;
  bool open_ = false;
};

}  // namespace mlink
