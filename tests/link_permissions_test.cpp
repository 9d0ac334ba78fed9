// Access to adapters for the logged-in user: the udev rule's install step,
// and what a technician reads when a device node exists but may not be
// opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "link/ftdi_link.h"
#include "support/build_paths.h"
#include "support/cli_runner.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;

// Runs mlink as a user who may not open the device: root cannot be refused,
// so as root a child process becomes "nobody" first.
std::pair<int, std::string> detectWithoutPermission(const std::string& device) {
  std::array<int, 2> pipe{};
  if (::pipe(pipe.data()) != 0) return {-1, "pipe failed"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    const test::CliOutcome r = test::runCli({"--port", device, "detect"});
    if (::write(pipe[1], r.out.data(), r.out.size()) < 0) ::_exit(98);
    ::_exit(r.status);
  }
  ::close(pipe[1]);
  std::string text;
  std::array<char, 512> buf{};
  for (ssize_t n; (n = ::read(pipe[0], buf.data(), buf.size())) > 0;) {
    text.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(PermissionsTest, DeviceNodeThatMayNotBeOpenedNamesTheDeviceAndTheFix) {
  test::PtyPeer adapter;  // a device node owned by someone else
  if (::geteuid() != 0) ::chmod(adapter.slavePath().c_str(), 0);
  const auto [status, text] = detectWithoutPermission(adapter.slavePath());
  ASSERT_NE(status, 99) << "cannot become nobody";
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find("no Interface found\n"), std::string::npos) << text;
  EXPECT_NE(text.find(adapter.slavePath()), std::string::npos) << text;
  EXPECT_NE(text.find("udev rule"), std::string::npos) << text;
}

TEST(PermissionsTest, InstallStepPutsTheRuleInPlaceAndTakesItOut) {
  test::TempDir dir;
  const fs::path script = fs::path(mlink::test::sourceDir()) / "scripts/install-udev-rule";
  const fs::path rule = fs::path(mlink::test::sourceDir()) / "data/udev/60-morvaline-link.rules";
  const fs::path installed = dir / "rules.d/60-morvaline-link.rules";
  const std::string env = "UDEV_RULES_DIR=" + (dir / "rules.d").string() + " ";

  ASSERT_EQ(std::system((env + script.string() + " >/dev/null").c_str()), 0);
  ASSERT_TRUE(fs::exists(installed));
  EXPECT_EQ(test::readFile(installed), test::readFile(rule));
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  ASSERT_EQ(std::system((env + script.string() + " --remove >/dev/null").c_str()), 0);
  EXPECT_FALSE(fs::exists(installed));
  EXPECT_NE(std::system((env + script.string() + " --bogus 2>/dev/null").c_str()), 0);
}

// The rule opens exactly the adapters the program looks for: FTDI's vendor
// with the product ids of --ftdi, on both of its lines, and nothing wider.
TEST(PermissionsTest, TheRuleGrantsOnlyTheProductIdsTheProgramOpens) {
  const std::string rule =
      test::readFile(fs::path(mlink::test::sourceDir()) / "data/udev/60-morvaline-link.rules");
  std::string ids;
  for (std::uint16_t product : kFtdiProductIds) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", product);
    ids += (ids.empty() ? "" : "|") + std::string(hex);
  }
  std::size_t grants = 0;
  for (std::size_t at = rule.find("MODE="); at != std::string::npos;
       at = rule.find("MODE=", at + 1)) {
    const std::size_t start = rule.rfind('\n', at) + 1;
    const std::string line = rule.substr(start, rule.find('\n', at) - start);
    ++grants;
    EXPECT_NE(line.find("{idVendor}==\"0403\""), std::string::npos) << line;
    EXPECT_NE(line.find("{idProduct}==\"" + ids + "\""), std::string::npos) << line;
  }
  EXPECT_EQ(grants, 2u) << rule;
}

}  // namespace
}  // namespace mlink
