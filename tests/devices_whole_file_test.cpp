#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "devices/whole_file.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;

// The process id of a process that has ended.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::size_t temporariesIn(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++n;
  }
  return n;
}

TEST(ReplaceFileAtomicallyTest, RemovesWhatKilledWritersLeftAndKeepsLiveOnes) {
  test::TempDir dir;
  const fs::path target = dir / "z.cfg";
  test::writeFile(target, "old");
  // Left by a writer killed between writing and renaming.
  const fs::path stale = dir / (".z.cfg.tmp-" + std::to_string(endedProcess()) + "-0badc0de");
  test::writeFile(stale, std::string(1000, 'x'));
  // One of a writer that still runs (this very test process), and a
  // temporary of another file: neither is ours to remove.
  const fs::path live = dir / (".z.cfg.tmp-" + std::to_string(::getppid()) + "-12345678");
  test::writeFile(live, "busy");
  const fs::path other = dir / (".names.lst.tmp-" + std::to_string(endedProcess()) + "-00000000");
  test::writeFile(other, "other");

  const std::string text = "Type=Z\r\n";
  ASSERT_EQ(replaceFileAtomically(
                target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
            std::nullopt);

  EXPECT_EQ(test::readFile(target), text);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(temporariesIn(dir.path()), 2u);
}

}  // namespace
}  // namespace mlink
