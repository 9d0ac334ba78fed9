// The bash completion of mlink, run against the built mlink: what it offers
// comes from mlink's own --help, the settings of set from its table.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bus/settings_table.h"
#include "support/build_paths.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;

// The words the completion offers for the command line `words` with the
// cursor in the last word. bash-completion's own start is stood in for, so
// that the script runs where the package is not installed.
std::vector<std::string> completions(const std::vector<std::string>& words) {
  const fs::path mlink = fs::path(test::binaryDir()) / "mlink";
  std::string line = "COMP_WORDS=(" + mlink.string();
  for (const std::string& w : words) line += " '" + w + "'";
  line += "); COMP_CWORD=" + std::to_string(words.size()) + "; _mlink; ";
  const std::string script =
      "_init_completion() { words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; "
      "cur=${words[cword]}; prev=${words[cword-1]}; }; "
      "source " +
      test::sourceDir() + "/data/completion/mlink; " + line + "printf '%s\\n' \"${COMPREPLY[@]}\"";
  const std::string command = "bash -c \"$MLINK_COMPLETION_SCRIPT\"";
  ::setenv("MLINK_COMPLETION_SCRIPT", script.c_str(), 1);
  FILE* pipe = ::popen(command.c_str(), "r");
  ::unsetenv("MLINK_COMPLETION_SCRIPT");
  if (pipe == nullptr) return {};
  std::string output;
  std::array<char, 256> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe) != nullptr) output += buf.data();
  ::pclose(pipe);
  std::vector<std::string> offered;
  std::istringstream lines(output);
  for (std::string w; std::getline(lines, w);) {
    if (!w.empty()) offered.push_back(w);
  }
  return offered;
}

TEST(CliCompletionTest, SetOffersEverySettingOfTheTableAfterTheAddress) {
  if (!fs::exists(fs::path(test::binaryDir()) / "mlink")) GTEST_SKIP() << "mlink is not built";
  std::vector<std::string> names;
  for (const Setting& s : settingsTable()) names.emplace_back(s.cliName);
  EXPECT_EQ(completions({"set", "A1", ""}), names);
  EXPECT_EQ(completions({"set", "Z0", "remote-"}),
            (std::vector<std::string>{"remote-backlight", "remote-ir"}));
  // The address itself is no setting, nor is the value after it.
  EXPECT_TRUE(completions({"set", ""}).empty());
  EXPECT_TRUE(completions({"set", "A1", "amp-level", ""}).empty());
}

}  // namespace
}  // namespace mlink
