#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace mlink {

// A firmware image file: product id, page size P, page count N, then N page
// records of P + 2 bytes each, then a 16-bit little-endian sum of every byte
// before it. Bytes between the last record and the checksum are allowed; they
// are covered by the checksum but never sent.
inline constexpr std::size_t kFirmwareImageCapacity = 131072;
inline constexpr std::size_t kChecksumLength = 2;
inline constexpr std::size_t kImageHeaderLength = 3;
inline constexpr std::uint64_t kMaxImageFileLength = kFirmwareImageCapacity + kChecksumLength;
inline constexpr std::uint64_t kMinImageFileLength = kImageHeaderLength + kChecksumLength;
// A record is two bytes longer than its page and its length is carried in
// 8 bits, so larger pages cannot be sent.
inline constexpr std::uint8_t kMaxPageSize = 253;

// The bytes of an image file before its checksum, filled again at every start
// of an update.
struct FirmwareImage {
  std::array<std::uint8_t, kFirmwareImageCapacity> data{};
  std::size_t length = 0;

  std::uint8_t productId() const { return length > 0 ? data[0] : 0; }
  std::uint8_t pageSize() const { return length > 1 ? data[1] : 0; }
  std::uint8_t pageCount() const { return length > 2 ? data[2] : 0; }
  // Computed in 8 bits, as the loader protocol carries it; only meaningful for
  // an image that ImageRefusalOf() lets through.
  std::uint8_t recordLength() const { return static_cast<std::uint8_t>(pageSize() + 2); }
  // Record k, or an empty span when the image does not hold all of it.
  std::span<const std::uint8_t> record(std::size_t k) const;
};

enum class ImageLoadOutcome : std::uint8_t {
  Loaded,
  CannotOpen,        // missing, no permission, not a regular file, or a read failed
  ChecksumMismatch,  // computedSum holds what the bytes add up to
  TooLarge,          // the file does not fit the image; nothing was read
  TooShort,          // no room for header and checksum; nothing was read
};

struct ImageLoadResult {
  ImageLoadOutcome outcome = ImageLoadOutcome::CannotOpen;
  std::uint16_t computedSum = 0;
  std::uint16_t storedSum = 0;
  std::uint64_t fileLength = 0;
};

// Reads and verifies an image file. Files that cannot be held whole are
// refused before a byte of them is read, so the image's capacity is never
// exceeded.
ImageLoadResult LoadFirmwareImage(const std::filesystem::path& path, FirmwareImage& image);
// The same on the bytes of a whole file; the fuzz target and tests feed
// bytes from memory through it.
ImageLoadResult LoadFirmwareImage(std::span<const std::uint8_t> file, FirmwareImage& image);

// The log line of a load outcome.
std::string imageLoadLogLine(const ImageLoadResult& result);

// An image that loaded but cannot be sent as the loader protocol needs it.
enum class ImageRefusal : std::uint8_t {
  PageSizeTooLarge,  // 254 or 255: the record length would not fit in 8 bits
  NoPages,           // page count 0: there is no record 0 to send
  RecordsMissing,    // the file ends before the records its header names
};

std::optional<ImageRefusal> ImageRefusalOf(const FirmwareImage& image);
std::string imageRefusalLogLine(const FirmwareImage& image, ImageRefusal refusal);

}  // namespace mlink
