/*
 * Builds request frames, takes received bytes into frames, and reads digits and log text back out
 * of them.
 */
#include "bus/bus_frame.h"

#include <algorithm>

#include "link/hex_text.h"

namespace mlink {

std::int8_t DecodeDigit(char c) {
  return (c >= '0' && c <= '9') ? static_cast<std::int8_t>(c - '0') : 100;
}

// A result of 100 means that a character was no digit; it cannot be mistaken for a value, since
// two digits reach 99 at most.
std::int8_t DecodeTwoDigits(char tens, char ones) {
  if (tens < '0' || tens > '9') return 100;
  if (ones < '0' || ones > '9') return 100;
  return static_cast<std::int8_t>((tens - '0') * 10 + (ones - '0'));
}

BusFrame BusFrame::request(char type, char index, char parameter, char channel,
                           std::uint8_t value) {
  const auto byte = [](char c) { return static_cast<std::uint8_t>(c); };
  BusFrame f;
  f.bytes_ = {'<',           byte(type), byte(index), '.', 'R', byte(index), ',', byte(parameter),
              byte(channel), '-',        '?',         '?', '>'};
  if (value < kQueryValue) {
    f.bytes_[10] = static_cast<std::uint8_t>('0' + value / 10);
    f.bytes_[11] = static_cast<std::uint8_t>('0' + value % 10);
  }
  return f;
}

BusFrame BusFrame::fromBytes(std::span<const std::uint8_t> bytes) {
  BusFrame f;
  // Longer input is cut at kFrameLength, and shorter input leaves the remaining bytes as a new
  // BusFrame has them.
  std::copy_n(bytes.begin(), std::min(bytes.size(), kFrameLength), f.bytes_.begin());
  return f;
}

std::string BusFrame::text() const {
  return frameText(bytes_);
}

std::string frameText(std::span<const std::uint8_t> buffer) {
  std::string text;
  for (std::uint8_t b : buffer) {
    appendLogByte(text, b);
    if (b == '>') break;
  }
  return text;
}

}  // namespace mlink
