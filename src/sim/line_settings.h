#pragma once

#include <cstdint>

#include "link/link.h"

namespace mlink::sim {

// How the host's end of a direct serial adapter is set up. Only what decides
// whether a receiver can make sense of the bytes is compared: the baud rate,
// the data bits and the parity. An extra stop bit looks like a short pause.
struct LineSettings {
  std::uint32_t baud = 9600;
  std::uint8_t dataBits = 8;
  std::uint8_t stopBits = kStopBits1;
  std::uint8_t parity = kParityNone;

  bool sameFraming(const LineSettings& other) const {
    return baud == other.baud && dataBits == other.dataBits && parity == other.parity;
  }

  // Start bit, data bits, parity bit and stop bits of one byte on the wire.
  int bitsPerByte() const {
    return 1 + dataBits + (parity == kParityNone ? 0 : 1) + (stopBits == 2 ? 2 : 1);
  }

  // Microseconds one byte needs on the wire at this setting.
  std::int64_t byteTimeUs() const {
    const std::uint32_t b = baud == 0 ? 1 : baud;
    return (static_cast<std::int64_t>(bitsPerByte()) * 1'000'000 + b - 1) / b;
  }
};

// The bus devices speak 9600 8N1; a device's loader speaks 9600 8E1.
inline constexpr LineSettings kBusFraming{9600, 8, kStopBits1, kParityNone};
inline constexpr LineSettings kLoaderFraming{9600, 8, kStopBits1, kParityEven};

// What a receiver set up for another framing makes of a byte: the data bits
// slip against the start bit, and the byte is never a frame character.
inline std::uint8_t misframed(std::uint8_t byte) {
  return static_cast<std::uint8_t>(0x80 | (byte >> 1));
}

}  // namespace mlink::sim
