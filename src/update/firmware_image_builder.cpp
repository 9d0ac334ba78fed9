/*
 * Builds a complete firmware file in memory from a layout: header, page records, extra bytes and
 * checksum. The limits are tested before anything is allocated, and the same layout gives the same
 * bytes each time.
 */
#include "update/firmware_image_builder.h"

#include "update/firmware_image.h"

namespace mlink {

// Names must match exactly, in lower case; others give none.
std::optional<PagePattern> pagePatternFromName(const std::string& name) {
  if (name == "counter") return PagePattern::Counter;
  if (name == "fill") return PagePattern::Fill;
  if (name == "random") return PagePattern::Random;
  return std::nullopt;
}

std::uint16_t imageChecksum(std::span<const std::uint8_t> body) {
  std::uint16_t sum = 0;
  for (std::uint8_t b : body) sum = static_cast<std::uint16_t>(sum + b);
  return sum;
}

std::optional<std::vector<std::uint8_t>> buildFirmwareImage(const FirmwareImageLayout& layout) {
  if (layout.pageSize > kMaxPageSize) return std::nullopt;
  const std::size_t recordLength = std::size_t{layout.pageSize} + 2;
  const std::size_t bodyLength =
      kImageHeaderLength + std::size_t{layout.pageCount} * recordLength + layout.extraBytes;
  // extraBytes is tested on its own as well, so a huge value cannot pass by wrapping bodyLength to
  // a small one.
  if (layout.extraBytes > kFirmwareImageCapacity || bodyLength > kFirmwareImageCapacity) {
    return std::nullopt;
  }

  std::vector<std::uint8_t> file;
  file.reserve(bodyLength + kChecksumLength);
  file.push_back(layout.productId);
  file.push_back(layout.pageSize);
  file.push_back(layout.pageCount);

  std::uint32_t counter = 0;
  // Xorshift never leaves zero, so a seed of 0 is replaced by 1.
  std::uint32_t random = layout.seed != 0 ? layout.seed : 1;
  for (std::size_t k = 0; k < layout.pageCount; ++k) {
    std::uint16_t pageSum = 0;
    for (std::size_t i = 0; i < layout.pageSize; ++i) {
      std::uint8_t b = layout.fillByte;
      if (layout.pattern == PagePattern::Counter) {
        // The counter runs on across pages and wraps after 255.
        b = static_cast<std::uint8_t>(counter++);
      } else if (layout.pattern == PagePattern::Random) {
        random ^= random << 13;  // xorshift32: the same bytes on every machine
        random ^= random >> 17;
        random ^= random << 5;
        b = static_cast<std::uint8_t>(random >> 24);
      }
      file.push_back(b);
      pageSum = static_cast<std::uint16_t>(pageSum + b);
    }
    // Each record ends in the sum of its own page, low byte first: a page 0, 1, 2, 3 adds up to 6
    // and ends in 06 00.
    file.push_back(static_cast<std::uint8_t>(pageSum & 0xFF));
    file.push_back(static_cast<std::uint8_t>(pageSum >> 8));
  }
  file.insert(file.end(), layout.extraBytes, 0xFF);

  // Taken before its own two bytes are appended, so it covers header, records, page sums and extra
  // bytes, as the loader expects.
  const std::uint16_t sum = imageChecksum(file);
  file.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  file.push_back(static_cast<std::uint8_t>(sum >> 8));
  return file;
}

}  // namespace mlink
