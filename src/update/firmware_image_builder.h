#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mlink {

// What fills the page bytes of a built image.
enum class PagePattern : std::uint8_t {
  Counter,  // a running byte counter over all pages: easy to read in a hex dump
  Fill,     // every page byte the same value
  Random,   // a reproducible pseudo-random sequence from a seed
};

std::optional<PagePattern> pagePatternFromName(const std::string& name);

// The shape of an image to build. Each record is the page bytes followed by
// their 16-bit sum, low byte first; the loaders treat records as opaque, the
// sum only makes a damaged record visible to a person comparing dumps.
struct FirmwareImageLayout {
  std::uint8_t productId = 0;
  std::uint8_t pageSize = 0;
  std::uint8_t pageCount = 0;
  PagePattern pattern = PagePattern::Counter;
  std::uint8_t fillByte = 0xFF;
  std::uint32_t seed = 1;
  // Padding between the last record and the checksum (0xFF, as erased flash).
  std::size_t extraBytes = 0;
};

// The 16-bit sum that closes an image file.
std::uint16_t imageChecksum(std::span<const std::uint8_t> body);

// The bytes of a whole image file with a correct checksum, or nothing when the
// layout cannot be held by an image (page size above 253, file too large).
std::optional<std::vector<std::uint8_t>> buildFirmwareImage(const FirmwareImageLayout& layout);

}  // namespace mlink
