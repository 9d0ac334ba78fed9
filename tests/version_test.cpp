// The three programs print the one version of the project, and the window's
// program does so without a display, where Qt could not start.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "mlink_version.h"
#include "support/build_paths.h"

namespace mlink {
namespace {

struct Finished {
  int status;
  std::string out;
};

// Runs a shell command and collects its standard output.
Finished runCommand(const std::string& command) {
  Finished run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 256> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    run.out.append(buffer.data(), n);
  }
  run.status = ::pclose(pipe);
  return run;
}

class VersionTest : public ::testing::TestWithParam<const char*> {};

TEST_P(VersionTest, PrintsTheProjectVersionWithoutADisplay) {
  const std::filesystem::path program =
      std::filesystem::path(mlink::test::binaryDir()) / GetParam();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
  // No display and Qt told to use X: a QApplication made first would end the program.
  const Finished run = runCommand("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" +
                                  program.string() + "' --version 2>/dev/null");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(GetParam()) + " " + kVersion + "\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionTest,
                         ::testing::Values("mlink", "mlink-sim", "morvaline-link"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(WindowHelpTest, NeedsNoDisplayEither) {
  const std::filesystem::path program =
      std::filesystem::path(mlink::test::binaryDir()) / "morvaline-link";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
  const Finished run = runCommand("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '" +
                                  program.string() + "' --help 2>/dev/null");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--user-folder"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace mlink
