// mlink update against the in-process simulated bus on both interface kinds:
// the exit status tells whether the device acknowledged every record, and an
// image that cannot be sent leaves the bus untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using test::CliOutcome;
using test::runCli;
using Lines = std::vector<std::string>;

const std::string kFirmware = mlink::test::sourceDir() + "/data/firmware/";

// The bytes the program sent, burst by burst, from a traffic capture.
Lines sentBursts(const std::string& capture) {
  Lines bursts;
  std::istringstream in(capture);
  for (std::string line; std::getline(in, line);) {
    const auto tx = line.find(" TX  ");
    if (tx != std::string::npos) bursts.push_back(line.substr(tx + 5, line.find("  |") - tx - 5));
  }
  return bursts;
}

// The in-process bus of each interface kind: the built-in demo bus behind the
// packet interface, and the demo bus on a direct adapter.
const std::string kBuses[] = {"--sim",
                              "--sim=" + mlink::test::sourceDir() + "/data/sim/direct.json"};

TEST(CliUpdateTest, UploadCompletesWithStatusZeroOnBothInterfaceKinds) {
  for (const std::string& bus : kBuses) {
    test::TempDir dir;
    const std::string capture = (dir.path() / "capture.txt").string();
    const CliOutcome o =
        runCli(dir, {bus, "--capture", capture, "update", kFirmware + "demo_pid12.bin"});
    EXPECT_EQ(o.status, 0) << bus << "\n" << o.out << o.err;
    EXPECT_TRUE(o.hasLine("Update finished. Have fun!")) << bus;
    EXPECT_TRUE(o.hasLine("1. Attempt, Page7")) << bus;
    // The bar stays on standard error, the log on standard output.
    EXPECT_NE(o.err.find("page 1 of 8, attempt 1"), std::string::npos) << bus;
    EXPECT_NE(o.err.find("[##############################] page 8 of 8, attempt 1"),
              std::string::npos)
        << bus;
    EXPECT_EQ(o.out.find("page 8 of 8"), std::string::npos) << bus;
    const Lines sent = sentBursts(test::readFile(capture));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "AA 55 AA 50"), 8) << bus;
  }
}

TEST(CliUpdateTest, ImagesThatCannotBeSentExitOneAndSendNothing) {
  struct Case {
    const char* image;
    const char* logLine;
  };
  const Case cases[] = {
      {"demo_pid12_corrupt.bin", "checksum error of binary file!  34731"},
      {"no_such_image.bin", nullptr},
  };
  for (const std::string& bus : kBuses) {
    test::TempDir dir;
    const std::string detectCapture = (dir.path() / "detect.txt").string();
    ASSERT_EQ(runCli(dir, {bus, "--capture", detectCapture, "detect"}).status, 0);
    const Lines detectOnly = sentBursts(test::readFile(detectCapture));
    for (const Case& c : cases) {
      const std::string capture = (dir.path() / "update.txt").string();
      const CliOutcome o = runCli(dir, {bus, "--capture", capture, "update", kFirmware + c.image});
      EXPECT_EQ(o.status, 1) << bus << " " << c.image;
      if (c.logLine) {
        EXPECT_TRUE(o.hasLine(c.logLine)) << bus << "\n" << o.out;
      }
      // Nothing beyond what the detection itself sends.
      EXPECT_EQ(sentBursts(test::readFile(capture)), detectOnly) << bus << " " << c.image;
    }
  }
}

TEST(CliUpdateTest, RefusedRecordEndsWithStatusOne) {
  test::TempDir dir;
  std::string faults;
  for (int attempt = 1; attempt <= 8; ++attempt) {
    faults += std::string(attempt > 1 ? "," : "") + R"({"page": 5, "attempt": )" +
              std::to_string(attempt) + R"(, "status": 7})";
  }
  const std::string scenario = (dir.path() / "refusing-loader.json").string();
  test::writeFile(scenario, R"({"interface": {"kind": "direct"},
    "devices": [{"address": "A1", "channels": 4}],
    "loader": {"device": "A1", "productId": 12, "pageSize": 32, "faults": [)" +
                                faults + "]}}");
  const CliOutcome o = runCli(dir, {"--sim=" + scenario, "update", kFirmware + "demo_pid12.bin"});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_TRUE(o.hasLine("8. Attempt, Page5")) << o.out;
  EXPECT_TRUE(o.hasLine("upload failed! Err: 0x07")) << o.out;
  EXPECT_NE(o.err.find("page 6 of 8, attempt 8"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("attempt 9"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace mlink
