#include "update/firmware_image.h"

#include <algorithm>

#include "system/file_io.h"

namespace mlink {

std::span<const std::uint8_t> FirmwareImage::record(std::size_t k) const {
  const std::size_t size = recordLength();
  const std::size_t start = kImageHeaderLength + k * size;
  // With a page size of 4 a record takes 6 bytes, so record 1 covers bytes 9 to 14 and needs a
  // length of at least 15. The size is 0 when a page size of 254 wraps in 8 bits.
  if (k >= pageCount() || size == 0 || start + size > length) return {};
  return std::span<const std::uint8_t>(data).subspan(start, size);
}

ImageLoadResult LoadFirmwareImage(const std::filesystem::path& path, FirmwareImage& image) {
  // A FIFO or a device node would block the open or stream without end; only
  // a plain file (or a link to one) can be an image, and one too large is
  // refused before a byte of it is read.
  const FileContent file = readRegularFile(path, kMaxImageFileLength);
  if (file.status != ReadStatus::Ok) {
    ImageLoadResult result;
    if (file.size > kMaxImageFileLength) {
      result.fileLength = file.size;
      result.outcome = ImageLoadOutcome::TooLarge;
    }
    return result;
  }
  return LoadFirmwareImage(std::span<const std::uint8_t>(file.bytes), image);
}

ImageLoadResult LoadFirmwareImage(std::span<const std::uint8_t> file, FirmwareImage& image) {
  ImageLoadResult result;
  result.fileLength = file.size();
  if (result.fileLength < kMinImageFileLength) {
    result.outcome = ImageLoadOutcome::TooShort;
    return result;
  }
  if (result.fileLength > kMaxImageFileLength) {
    result.outcome = ImageLoadOutcome::TooLarge;
    return result;
  }

  const std::size_t bodyLength = file.size() - kChecksumLength;
  result.storedSum = static_cast<std::uint16_t>(file[bodyLength] |
                                                static_cast<unsigned>(file[bodyLength + 1]) << 8);
  std::copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(bodyLength),
            image.data.begin());
  image.length = bodyLength;

  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < bodyLength; ++i)
    sum = static_cast<std::uint16_t>(sum + image.data[i]);
  result.computedSum = sum;
  result.outcome =
      sum == result.storedSum ? ImageLoadOutcome::Loaded : ImageLoadOutcome::ChecksumMismatch;
  return result;
}

std::string imageLoadLogLine(const ImageLoadResult& result) {
  switch (result.outcome) {
    case ImageLoadOutcome::Loaded:
      return "Firmware opened successfully...";
    case ImageLoadOutcome::CannotOpen:
      return "Cannot open the binary file!";
    case ImageLoadOutcome::ChecksumMismatch:
      return "checksum error of binary file!  " + std::to_string(result.computedSum);
    case ImageLoadOutcome::TooLarge:
      return "binary file too large! " + std::to_string(result.fileLength) + " bytes, at most " +
             std::to_string(kMaxImageFileLength) + " allowed";
    case ImageLoadOutcome::TooShort:
      return "binary file too short! " + std::to_string(result.fileLength) + " bytes, at least " +
             std::to_string(kMinImageFileLength) + " needed";
  }
  return {};
}

std::optional<ImageRefusal> ImageRefusalOf(const FirmwareImage& image) {
  // This test comes first because recordLength() wraps for larger pages.
  if (image.pageSize() > kMaxPageSize) return ImageRefusal::PageSizeTooLarge;
  if (image.pageCount() == 0) return ImageRefusal::NoPages;
  // Worked out in size_t, not 8 bits: 3 pages of 4 bytes need 3 + 3 * 6 = 21 bytes.
  const std::size_t needed =
      kImageHeaderLength + std::size_t{image.pageCount()} * (std::size_t{image.pageSize()} + 2);
  if (needed > image.length) return ImageRefusal::RecordsMissing;
  return std::nullopt;
}

std::string imageRefusalLogLine(const FirmwareImage& image, ImageRefusal refusal) {
  switch (refusal) {
    case ImageRefusal::PageSizeTooLarge:
      return "page size " + std::to_string(image.pageSize()) +
             " of binary file not supported! at most " + std::to_string(kMaxPageSize) + " allowed";
    case ImageRefusal::NoPages:
      return "binary file holds no pages!";
    case ImageRefusal::RecordsMissing: {
      const std::size_t recordLength = std::size_t{image.pageSize()} + 2;
      const std::size_t needed = kImageHeaderLength + std::size_t{image.pageCount()} * recordLength;
      // image.length leaves out the checksum, so 2 is added on both sides to give whole file
      // sizes.
      return "binary file too short for its pages! " + std::to_string(image.pageCount()) +
             " pages of " + std::to_string(recordLength) + " bytes need " +
             std::to_string(needed + kChecksumLength) + " bytes with the checksum, the file has " +
             std::to_string(image.length + kChecksumLength);
    }
  }
  return {};
}

}  // namespace mlink
