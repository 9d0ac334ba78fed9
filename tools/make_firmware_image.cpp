// Writes a firmware image file with a correct checksum, for the simulator's
// loaders, the tests and the demo images in data/firmware.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "update/firmware_image.h"
#include "update/firmware_image_builder.h"

namespace {

// Whole file to a temporary name in the same folder, then renamed over the
// target, so an interrupted run never leaves half an image behind.
bool writeWhole(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes,
                std::string& problem) {
  // += appends to the name without a separator: image.bin becomes image.bin.tmp.
  std::filesystem::path temp = target;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so the state is checked after it; a failed open
    // shows up in the same check.
    out.close();
    if (!out) {
      problem = "cannot write " + temp.string();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  // Replaces an existing target.
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    // The text is built before the clean-up, because remove() overwrites `ec`.
    problem = "cannot rename " + temp.string() + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a firmware image file: header, page records, 16-bit checksum",
               "mlink-make-image"};
  mlink::FirmwareImageLayout layout;
  // Read as int so that the range checks see the number as typed; narrowed first, 256 would turn
  // into 0. The defaults give 3 + 8 * 34 + 2 = 277 bytes.
  int productId = 12;
  int pageSize = 32;
  int pageCount = 8;
  int fill = 0xFF;
  std::string pattern = "counter";
  bool corrupt = false;
  std::string output;
  app.add_option("--product-id", productId, "product id the loader announces")
      ->check(CLI::Range(0, 255));
  app.add_option("--page-size", pageSize, "page bytes per record (a record is 2 longer)")
      ->check(CLI::Range(0, static_cast<int>(mlink::kMaxPageSize)));
  app.add_option("--pages", pageCount, "number of page records")->check(CLI::Range(0, 255));
  app.add_option("--pattern", pattern, "page content: counter, fill or random")
      ->check(CLI::IsMember({"counter", "fill", "random"}));
  app.add_option("--fill", fill, "page byte for --pattern fill")->check(CLI::Range(0, 255));
  app.add_option("--seed", layout.seed, "seed for --pattern random");
  app.add_option("--extra", layout.extraBytes, "padding bytes between records and checksum");
  app.add_flag("--corrupt", corrupt,
               "flip one bit of the last byte before the checksum, so it no longer matches");
  app.add_option("output", output, "image file to write")->required();
  CLI11_PARSE(app, argc, argv);

  layout.productId = static_cast<std::uint8_t>(productId);
  layout.pageSize = static_cast<std::uint8_t>(pageSize);
  layout.pageCount = static_cast<std::uint8_t>(pageCount);
  // Dereferenced without a check because IsMember has limited the names. A new pattern must be
  // added there and in pagePatternFromName.
  layout.pattern = *mlink::pagePatternFromName(pattern);
  layout.fillByte = static_cast<std::uint8_t>(fill);

  // Page size and count are limited above, so it takes a large --extra to exceed the maximum
  // length.
  auto bytes = mlink::buildFirmwareImage(layout);
  if (!bytes) {
    std::cerr << "mlink-make-image: the image would exceed " << mlink::kMaxImageFileLength
              << " bytes\n";
    return 1;
  }
  if (corrupt) {
    // At the minimum length there is nothing between header and checksum, and the flip would hit
    // the page count at byte 2. For 277 bytes it changes byte 277 - 1 - 2 = 274. The checksum was
    // computed earlier and stays as it was.
    if (bytes->size() <= mlink::kMinImageFileLength) {
      std::cerr << "mlink-make-image: --corrupt needs at least one page byte\n";
      return 2;
    }
    (*bytes)[bytes->size() - 1 - mlink::kChecksumLength] ^= 0x01;
  }
  std::string problem;
  // Reached with a complete image in memory, so the errors above leave an existing output file
  // untouched.
  if (!writeWhole(output, *bytes, problem)) {
    std::cerr << "mlink-make-image: " << problem << '\n';
    return 1;
  }
  std::cout << output << ": product id " << productId << ", " << pageCount << " pages of "
            << pageSize << " bytes, " << bytes->size() << " bytes"
            << (corrupt ? ", checksum deliberately wrong" : "") << '\n';
  return 0;
}
