/*
 * Spells bytes as hexadecimal pairs or as log text, with appendHexByte producing each pair.
 */
#include "link/hex_text.h"

namespace mlink {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

void appendHexByte(std::string& text, std::uint8_t byte) {
  // The high four bits come first: 0x7E takes digits 7 and 14, giving "7E".
  text.push_back(kHexDigits[byte >> 4]);
  text.push_back(kHexDigits[byte & 0x0F]);
}

std::string hexByte(std::uint8_t byte) {
  std::string text;
  appendHexByte(text, byte);
  return text;
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t b : bytes) {
    // The text is empty only before the first byte, so spaces fall between pairs and none leads or
    // trails.
    if (!text.empty()) text += ' ';
    appendHexByte(text, b);
  }
  return text;
}

void appendLogByte(std::string& line, std::uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) {
    line.push_back(static_cast<char>(byte));
    return;
  }
  line += "\\x";
  appendHexByte(line, byte);
}

void appendLogBytes(std::string& line, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) appendLogByte(line, b);
}

}  // namespace mlink
