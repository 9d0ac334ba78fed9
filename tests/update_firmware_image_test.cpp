#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/temp_dir.h"
#include "update/firmware_image.h"
#include "update/firmware_image_builder.h"

namespace mlink {
namespace {

// Uses the iterator range, so zero bytes are kept and the string is as long as the vector.
std::string asText(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Takes the body by value and appends to that copy, leaving the caller's vector as it was. The sum
// covers the body alone: for 0C 00 00 it is 12, so 0C 00 is appended.
std::vector<std::uint8_t> withChecksum(std::vector<std::uint8_t> body) {
  const std::uint16_t sum = imageChecksum(body);
  body.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  body.push_back(static_cast<std::uint8_t>(sum >> 8));
  return body;
}

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. If the
// build fails, the caller gets an empty vector, which then loads as TooShort.
std::vector<std::uint8_t> built(const FirmwareImageLayout& layout) {
  auto bytes = buildFirmwareImage(layout);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(std::vector<std::uint8_t>{});
}

class ImageFileTest : public ::testing::Test {
 protected:
  // Every call writes the same file name and loads into the same image, so a test can see what a
  // second load does to the result of the first.
  ImageLoadResult load(const std::vector<std::uint8_t>& bytes) {
    test::writeFile(dir / "image.bin", asText(bytes));
    return LoadFirmwareImage(dir / "image.bin", *image);
  }

  test::TempDir dir;
  std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
};

struct LoadCase {
  const char* name;
  std::vector<std::uint8_t> file;
  ImageLoadOutcome outcome;
  std::string logLine;
};

// 300 bytes of 0xFF followed by checksum bytes the caller chooses, right or wrong. Its header
// reads as page size 255 and page count 255.
std::vector<std::uint8_t> ffFile(std::uint8_t low, std::uint8_t high) {
  std::vector<std::uint8_t> file(300, 0xFF);
  file.push_back(low);
  file.push_back(high);
  return file;
}

TEST_F(ImageFileTest, OutcomesAndTheirLogLines) {
  // The capacity is 131,072 bytes, twice 65,536, so a body of ones sums to exactly zero in 16
  // bits. The two checksum bytes bring the file to 131,074, the largest size allowed.
  const std::vector<std::uint8_t> maxBody(kFirmwareImageCapacity, 0x01);
  std::vector<std::uint8_t> tooLarge = withChecksum(maxBody);
  tooLarge.insert(tooLarge.begin(), 0x00);  // one byte more, checksum still right

  // The mismatch line prints the sum calculated from the body, 10964 or 0x2AD4, not the one stored
  // in the file. Four zero bytes would have a matching checksum, so that case shows that the
  // length is judged first; five is the header plus the checksum.
  const std::vector<LoadCase> cases = {
      // 300 x 255 = 76,500, which wraps to 0x2AD4.
      {"sum wraps at 16 bits", ffFile(0xD4, 0x2A), ImageLoadOutcome::Loaded,
       "Firmware opened successfully..."},
      {"swapped checksum bytes", ffFile(0x2A, 0xD4), ImageLoadOutcome::ChecksumMismatch,
       "checksum error of binary file!  10964"},
      {"header and checksum only",
       {0x0C, 0x00, 0x00, 0x0C, 0x00},
       ImageLoadOutcome::Loaded,
       "Firmware opened successfully..."},
      {"four bytes",
       {0x00, 0x00, 0x00, 0x00},
       ImageLoadOutcome::TooShort,
       "binary file too short! 4 bytes, at least 5 needed"},
      {"empty",
       {},
       ImageLoadOutcome::TooShort,
       "binary file too short! 0 bytes, at least 5 needed"},
      {"exactly the capacity", withChecksum(maxBody), ImageLoadOutcome::Loaded,
       "Firmware opened successfully..."},
      {"one byte over the capacity", tooLarge, ImageLoadOutcome::TooLarge,
       "binary file too large! 131075 bytes, at most 131074 allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageLoadResult result = load(c.file);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(imageLoadLogLine(result), c.logLine);
    // A wrong checksum still leaves the file's bytes in the image, so both outcomes are compared.
    // The stored length leaves out the two checksum bytes.
    if (c.outcome == ImageLoadOutcome::Loaded || c.outcome == ImageLoadOutcome::ChecksumMismatch) {
      ASSERT_EQ(image->length, c.file.size() - 2);
      EXPECT_TRUE(std::equal(c.file.begin(), c.file.end() - 2, image->data.begin()));
    }
  }
}

TEST_F(ImageFileTest, RefusedFilesLeaveThePreviousImageAlone) {
  ASSERT_EQ(load(built({.productId = 12, .pageSize = 4, .pageCount = 2})).outcome,
            ImageLoadOutcome::Loaded);
  // Remembered from a good load, so that the three failing loads below can be shown to have left
  // the image untouched.
  const std::size_t length = image->length;

  EXPECT_EQ(load({1, 2, 3}).outcome, ImageLoadOutcome::TooShort);
  EXPECT_EQ(LoadFirmwareImage(dir / "missing.bin", *image).outcome, ImageLoadOutcome::CannotOpen);
  // A folder in place of a file gives the same outcome as a missing file.
  EXPECT_EQ(LoadFirmwareImage(dir.path(), *image).outcome, ImageLoadOutcome::CannotOpen);
  EXPECT_EQ(image->length, length);
  EXPECT_EQ(image->productId(), 12);
}

TEST_F(ImageFileTest, RecordsStartAfterTheHeaderAndPaddingIsNoRecord) {
  const auto file = built({.productId = 7, .pageSize = 3, .pageCount = 2, .extraBytes = 4});
  ASSERT_EQ(load(file).outcome, ImageLoadOutcome::Loaded);
  // Page size 3 plus two more bytes gives records of 5. Record numbers start at 0, so record 1
  // begins at byte 3 + 5 = 8.
  EXPECT_EQ(image->recordLength(), 5);
  const auto r1 = image->record(1);
  ASSERT_EQ(r1.size(), 5u);
  EXPECT_TRUE(std::equal(r1.begin(), r1.end(), file.begin() + 3 + 5));
  // Two pages mean records 0 and 1. Number 2 would point at the four extra bytes, and gives an
  // empty result instead.
  EXPECT_TRUE(image->record(2).empty());
}

// No refusal value means the image can be sent; the log line is then not compared.
struct RefusalCase {
  const char* name;
  std::vector<std::uint8_t> file;
  std::optional<ImageRefusal> refusal;
  std::string logLine;
};

TEST_F(ImageFileTest, ImagesThatCannotBeSentAreRefused) {
  auto exact = built({.productId = 1, .pageSize = 10, .pageCount = 3});
  auto cut = exact;
  // Removes the last body byte, just ahead of the checksum. The case below drops the old checksum
  // and adds a new one, so the file loads and only the missing record byte is left to find: 3 + 3
  // x 12 + 2 = 41 needed, 40 present.
  cut.erase(cut.end() - 3);  // the last record one byte short
  // The cases for page sizes 254 and 255 also lack bytes for their records, which shows that the
  // page size is judged before the record length.
  const std::vector<RefusalCase> cases = {
      {"records fill the file", exact, std::nullopt, ""},
      {"largest page size", built({.productId = 1, .pageSize = 253, .pageCount = 1}), std::nullopt,
       ""},
      {"page size 254", withChecksum({1, 254, 1, 0, 0}), ImageRefusal::PageSizeTooLarge,
       "page size 254 of binary file not supported! at most 253 allowed"},
      {"page size 255", ffFile(0xD4, 0x2A), ImageRefusal::PageSizeTooLarge,
       "page size 255 of binary file not supported! at most 253 allowed"},
      {"no pages", withChecksum({1, 10, 0, 9, 9}), ImageRefusal::NoPages,
       "binary file holds no pages!"},
      {"last record cut", withChecksum({cut.begin(), cut.end() - 2}), ImageRefusal::RecordsMissing,
       "binary file too short for its pages! 3 pages of 12 bytes need 41 bytes with the "
       "checksum, the file has 40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A refusal is judged on the image in memory, so a failed load would leave the previous case's
    // image to be judged.
    ASSERT_EQ(load(c.file).outcome, ImageLoadOutcome::Loaded);
    const auto refusal = ImageRefusalOf(*image);
    EXPECT_EQ(refusal, c.refusal);
    if (refusal) {
      EXPECT_EQ(imageRefusalLogLine(*image, *refusal), c.logLine);
    }
  }
}

TEST(ImageStreamTest, LoadsFromMemory) {
  const auto file = withChecksum({27, 2, 1, 0xAA, 0xBB, 0x01, 0x02});
  auto image = std::make_unique<FirmwareImage>();
  const ImageLoadResult result = LoadFirmwareImage(std::span<const std::uint8_t>(file), *image);
  EXPECT_EQ(result.outcome, ImageLoadOutcome::Loaded);
  EXPECT_EQ(image->productId(), 27);
  EXPECT_FALSE(ImageRefusalOf(*image).has_value());
}

struct DemoImage {
  const char* file;
  ImageLoadOutcome outcome;
  int productId;
  int pageSize;
  int pageCount;
};

// The demo images are made by mlink-make-image; this catches a stale or
// damaged copy in the repository.
TEST(DemoImagesTest, LoadAsDocumented) {
  const std::filesystem::path folder =
      std::filesystem::path(mlink::test::sourceDir()) / "data/firmware";
  const std::vector<DemoImage> demos = {
      {"demo_pid12.bin", ImageLoadOutcome::Loaded, 12, 32, 8},
      {"demo_pid12_255_pages.bin", ImageLoadOutcome::Loaded, 12, 64, 255},
      {"demo_pid27_interface.bin", ImageLoadOutcome::Loaded, 27, 48, 8},
      {"demo_pid12_corrupt.bin", ImageLoadOutcome::ChecksumMismatch, 12, 32, 8},
  };
  auto image = std::make_unique<FirmwareImage>();
  for (const auto& demo : demos) {
    SCOPED_TRACE(demo.file);
    // The damaged demo's header is checked like the others, which works because a checksum
    // mismatch still fills the image.
    EXPECT_EQ(LoadFirmwareImage(folder / demo.file, *image).outcome, demo.outcome);
    EXPECT_EQ(image->productId(), demo.productId);
    EXPECT_EQ(image->pageSize(), demo.pageSize);
    EXPECT_EQ(image->pageCount(), demo.pageCount);
    if (demo.outcome == ImageLoadOutcome::Loaded) {
      EXPECT_FALSE(ImageRefusalOf(*image).has_value());
    }
  }
}

TEST(ImageBuilderTest, RefusesLayoutsNoImageCanHold) {
  EXPECT_FALSE(buildFirmwareImage({.pageSize = 254, .pageCount = 1}).has_value());
  EXPECT_FALSE(
      buildFirmwareImage({.pageSize = 1, .pageCount = 1, .extraBytes = kFirmwareImageCapacity})
          .has_value());
  // The header takes 3 bytes and one record of page size 1 takes 3 more, so capacity minus 6 extra
  // bytes fills the body completely. The checksum comes on top of the capacity, which gives the
  // maximum file length.
  const auto largest =
      buildFirmwareImage({.pageSize = 1, .pageCount = 1, .extraBytes = kFirmwareImageCapacity - 6});
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(largest->size(), kMaxImageFileLength);
}

}  // namespace
}  // namespace mlink
