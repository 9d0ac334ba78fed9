// A file written whole reaches the disk before its rename makes it the
// file, and the rename reaches it after: seen in the system calls of `mlink
// backup` (strace), for a new file and for one replaced. A power loss right
// after the rename then leaves the new file or the old one, never an empty
// one.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;

TEST(WholeFileSyncTest, TheTemporaryIsSyncedBeforeTheRenameAndTheFolderAfter) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed (scripts/setup)";
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replacing a file" : "a new file");
    test::TempDir dir;
    const fs::path target = dir / "installation.json";
    if (replace) test::writeFile(target, "{}\n");
    const fs::path trace = dir / "trace";
    const test::ProgramRun run = test::runProgram(
        {"/usr/bin/strace", "-qq", "-E", test::sanitizerUnderPtrace(), "-o", trace.string(), "-e",
         "trace=openat,fsync,rename,renameat2", test::binaryDir() + "/mlink", "--sim", "--workdir",
         dir.path().string(), "backup", target.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The calls about the target's temporary and its folder, in order, as
    // "open-temporary 3", "fsync 3", "rename", "open-folder 4", "fsync 4".
    const std::regex openTemporary(
        R"(openat\(.*"[^"]*/\.installation\.json\.tmp-[^"]*".* = (\d+))");
    const std::regex openFolder("openat\\(AT_FDCWD, \"" + dir.path().string() +
                                "\", [^)]*O_DIRECTORY[^)]*\\) = (\\d+)");
    const std::regex fsync(R"(fsync\((\d+)\) += 0)");
    const std::regex rename(
        R"(rename(at2)?\(.*\.installation\.json\.tmp-.*installation\.json.* = 0)");
    std::vector<std::string> calls;
    std::istringstream lines(test::readFile(trace));
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
      if (std::regex_search(line, m, openTemporary)) {
        calls.push_back("open-temporary " + m[1].str());
      } else if (std::regex_search(line, m, rename)) {
        calls.push_back("rename");
      } else if (!calls.empty() && std::regex_search(line, m, openFolder)) {
        calls.push_back("open-folder " + m[1].str());
      } else if (!calls.empty() && std::regex_search(line, m, fsync)) {
        calls.push_back("fsync " + m[1].str());
      }
    }
    ASSERT_GE(calls.size(), 5u) << test::readFile(trace);
    const std::string temporaryFd = calls[0].substr(calls[0].find(' ') + 1);
    EXPECT_EQ(calls[1], "fsync " + temporaryFd);
    EXPECT_EQ(calls[2], "rename");
    ASSERT_EQ(calls[3].rfind("open-folder ", 0), 0u) << calls[3];
    EXPECT_EQ(calls[4], "fsync " + calls[3].substr(calls[3].find(' ') + 1));
    EXPECT_NE(test::readFile(target).find("morvaline-link-installation"), std::string::npos);
  }
}

}  // namespace
}  // namespace mlink
