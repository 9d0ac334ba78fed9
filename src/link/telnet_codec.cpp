/*
 * Appends telnet output to the caller's buffer, sending a content byte of 255 twice so that the
 * peer does not read it as a command.
 */
#include "link/telnet_codec.h"

namespace mlink::telnet {

namespace {
constexpr std::uint8_t kCr = 0x0D;
}

// Must keep the same rules as encodeData: 0x0D counts 2 outside binary mode and 1 in it, 255
// counts 2 in both.
std::size_t encodedSize(std::uint8_t byte, bool binary) {
  return byte == kIac || (!binary && byte == kCr) ? 2 : 1;
}

void encodeData(std::span<const std::uint8_t> data, bool binary, std::vector<std::uint8_t>& out) {
  out.reserve(out.size() + data.size());
  for (std::uint8_t b : data) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
    if (!binary && b == kCr) out.push_back(0x00);
  }
}

void appendNegotiation(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), {kIac, verb, option});
}

void appendSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> data,
                          std::vector<std::uint8_t>& out) {
  out.insert(out.end(), {kIac, kSb, option});
  for (std::uint8_t b : data) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
  out.insert(out.end(), {kIac, kSe});
}

}  // namespace mlink::telnet
