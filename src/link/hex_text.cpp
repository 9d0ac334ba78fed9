/*
 * Turns bytes into text fit for a log or a terminal, as plain hex or with \xNN in place of what
 * cannot be shown. The hex digits all come from appendHexByte, and sequenceAt decides what counts
 * as UTF-8 for both isUtf8 and utf8Text.
 */
#include "link/hex_text.h"

namespace mlink {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// (an overlong form, a surrogate, beyond U+10FFFF, a cut or a stray byte).
std::size_t sequenceAt(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  // Reads the first byte unchecked, so `text` must not be empty; the callers loop only while
  // something is left.
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;  // the range of the second byte
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Only the second byte needs a narrower range: E0 80 would start an overlong form and ED A0 a
    // surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

void appendHexByte(std::string& text, std::uint8_t byte) {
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
    if (!text.empty()) text += ' ';
    appendHexByte(text, b);
  }
  return text;
}

// The bytes 41 0A become A\x0A. A backslash counts as printable and is not doubled.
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

std::string utf8Text(std::string_view text) {
  if (isUtf8(text)) return std::string(text);
  std::string out;
  while (!text.empty()) {
    const std::size_t n = sequenceAt(text);
    if (n == 0) {
      out += "\\x";
      appendHexByte(out, static_cast<std::uint8_t>(text[0]));
      // Moves on by one byte only, so a good character after a broken sequence survives: E2 82 41
      // becomes \xE2\x82A.
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return out;
}

// utf8Text goes first, so bytes from 0x80 up belong to whole characters here and pass unchanged,
// while a line feed becomes \x0A.
std::string oneLineText(std::string_view text) {
  std::string out;
  for (const char c : utf8Text(text)) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      appendLogByte(out, byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Empty text counts as valid.
bool isUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = sequenceAt(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

}  // namespace mlink
