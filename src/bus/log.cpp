/*
 * Turns raw bytes into log text: printable ASCII stays as it is, any other byte becomes \x and two
 * digits, so 0x0A reads \x0A.
 */
#include "bus/log.h"

namespace mlink {

void appendLogByte(std::string& line, std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) {
    line.push_back(static_cast<char>(byte));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  line += "\\x";
  line.push_back(kHex[byte >> 4]);
  line.push_back(kHex[byte & 0x0F]);
}

void appendLogBytes(std::string& line, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) appendLogByte(line, b);
}

}  // namespace mlink
