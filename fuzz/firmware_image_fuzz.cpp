// Feeds arbitrary bytes to the image loader as the contents of an image file,
// then walks every record the way an update would send them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "update/firmware_image.h"

using mlink::FirmwareImage;
using mlink::ImageLoadOutcome;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto image = std::make_unique<FirmwareImage>();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const mlink::ImageLoadResult result = mlink::LoadFirmwareImage(in, *image);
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
