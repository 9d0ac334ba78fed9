// Feeds arbitrary bytes to the image loader as the contents of an image file,
// then walks every record the way an update would send them. Random bytes
// almost never carry the right checksum, so the target usually writes it
// itself (the first input byte chooses): only then do inputs reach the header,
// page-size and record checks behind it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "update/firmware_image.h"

using mlink::FirmwareImage;
using mlink::ImageLoadOutcome;

namespace {

// The body followed by the 16-bit little-endian sum of its bytes.
std::string withChecksum(const std::uint8_t* body, std::size_t size) {
  std::string file(reinterpret_cast<const char*>(body), size);
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum = static_cast<std::uint16_t>(sum + body[i]);
  file.push_back(static_cast<char>(sum & 0xFF));
  file.push_back(static_cast<char>(sum >> 8));
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
  static const auto image = std::make_unique<FirmwareImage>();
  if (inputSize == 0) return 0;
  const bool asGiven = (input[0] & 1) != 0;
  const std::string file =
      asGiven ? std::string(reinterpret_cast<const char*>(input + 1), inputSize - 1)
              : withChecksum(input + 1, inputSize - 1);
  const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
  const std::size_t size = file.size();
  const mlink::ImageLoadResult result =
      mlink::LoadFirmwareImage(std::span<const std::uint8_t>(data, size), *image);
  const std::string line = mlink::imageLoadLogLine(result);
  if (line.empty() || line.find('\n') != std::string::npos) __builtin_trap();

  const bool read = result.outcome == ImageLoadOutcome::Loaded ||
                    result.outcome == ImageLoadOutcome::ChecksumMismatch;
  if (!read) return 0;
  if (image->length + mlink::kChecksumLength != size) __builtin_trap();

  if (const auto refusal = mlink::ImageRefusalOf(*image)) {
    if (mlink::imageRefusalLogLine(*image, *refusal).empty()) __builtin_trap();
    return 0;
  }
  // An image that passes the checks must hold every record it names, whole,
  // exactly as the file stores it.
  const std::size_t recordLength = image->recordLength();
  for (std::size_t k = 0; k < image->pageCount(); ++k) {
    const auto record = image->record(k);
    if (record.size() != recordLength) __builtin_trap();
    if (std::memcmp(record.data(), data + 3 + k * recordLength, recordLength) != 0) {
      __builtin_trap();
    }
  }
  if (!image->record(image->pageCount()).empty()) __builtin_trap();
  return 0;
}
