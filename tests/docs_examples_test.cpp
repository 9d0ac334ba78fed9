// The mlink commands that the README and the pages of docs/ show are
// commands mlink takes: each is run through mlink's own command line, on a
// link where the start-up search finds no interface, so that it is parsed and
// checked (a usage error is exit status 2) and then does nothing on any bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/clock.h"
#include "support/away_link.h"
#include "support/build_paths.h"
#include "support/cli_runner.h"
#include "support/markdown_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The arguments after "mlink" of each example in `text`: the lines of shell
// blocks that start with "mlink ", and the lines of any block that show a
// prompt ("$ mlink ports").
std::vector<std::pair<int, Lines>> mlinkExamples(const std::string& text) {
  std::vector<std::pair<int, Lines>> examples;
  for (const test::CodeLine& code : test::codeBlockLines(text)) {
    std::string command = code.text;
    if (command.rfind("$ ", 0) == 0) {
      command.erase(0, 2);
    } else if (code.language != "sh") {
      continue;
    }
    Lines words = test::shellWords(command);
    if (words.empty() || words[0] != "mlink") continue;
    words.erase(words.begin());
    examples.emplace_back(code.line, words);
  }
  return examples;
}

// The examples of `page` that mlink refuses as a usage error, each with the
// line it stands on and what mlink said.
Lines refusedExamples(const fs::path& page, const fs::path& top) {
  Lines refused;
  // Nothing an example would read or write by default (the monitor's
  // history, the remembered connection) is the user's own.
  test::TempDir home;
  test::ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
  test::ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
  for (const auto& [line, args] : mlinkExamples(test::readFile(page))) {
    test::TempDir workdir;
    VirtualClock clock;
    test::AwayLink nowhere(clock, 0, std::nullopt);  // never found: nothing runs on a bus
    const test::CliOutcome r = test::runCli(workdir, args, nowhere, clock);
    if (r.status == 2) {
      refused.push_back(page.lexically_relative(top).string() + ":" + std::to_string(line) + ": " +
                        r.err.substr(0, r.err.find('\n')));
    }
  }
  return refused;
}

TEST(DocsExamplesTest, ExamplesAreTakenFromShellBlocksAndPrompts) {
  const std::string page =
      "Text mlink read Z0 is prose.\n"
      "```sh\n"
      "mlink --sim set Z0 label 3 \"CD 1\"      # a label by name\n"
      "mlink-sim --link \"$bus\" -v &\n"
      "mlink --port \"$bus\" detect\n"
      "```\n"
      "```\n"
      "$ mlink ports\n"
      "mlink [LINK] monitor [--db FILE]\n"
      "```\n"
      "```json\n"
      "mlink in a json block\n"
      "```\n";
  const std::vector<std::pair<int, Lines>> examples = mlinkExamples(page);
  ASSERT_EQ(examples.size(), 3u);
  EXPECT_EQ(examples[0], (std::pair<int, Lines>{3, {"--sim", "set", "Z0", "label", "3", "CD 1"}}));
  EXPECT_EQ(examples[1], (std::pair<int, Lines>{5, {"--port", "$bus", "detect"}}));
  EXPECT_EQ(examples[2], (std::pair<int, Lines>{8, {"ports"}}));
}

// The check must be able to fail: a page with examples mlink refuses, for
// each reason a command line can be wrong, names each of them and no other.
TEST(DocsExamplesTest, AnExampleMlinkRefusesIsNamed) {
  test::TempDir top;
  test::writeFile(top / "docs/page.md",
                  "```sh\n"
                  "mlink --sim read Z0                 # fine: parsed, then no interface\n"
                  "mlink --sim set Z0 level 99         # out of the device's range\n"
                  "mlink --sim read Q9                 # not a device address\n"
                  "mlink --sim frobnicate              # no such command\n"
                  "mlink --sim watch A1 --seconds      # an option without its value\n"
                  "mlink --attempts 9 detect           # out of the option's range\n"
                  "mlink --sim set Z0 amp-level A 5    # a setting a zone has not\n"
                  "mlink --sim restore --dry-run site.json Z0\n"
                  "```\n");
  const Lines refused = refusedExamples(top / "docs/page.md", top.path());
  ASSERT_EQ(refused.size(), 6u) << ::testing::PrintToString(refused);
  const int lines[] = {3, 4, 5, 6, 7, 8};
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(refused[i].rfind("docs/page.md:" + std::to_string(lines[i]) + ": mlink: ", 0), 0u)
        << refused[i];
  }
}

TEST(DocsExamplesTest, EveryMlinkExampleOfTheProjectsPagesIsACommandMlinkTakes) {
  const fs::path top = test::sourceDir();
  Lines refused;
  std::size_t examples = 0;
  for (const fs::path& page : test::projectPages(top)) {
    examples += mlinkExamples(test::readFile(page)).size();
    for (const std::string& entry : refusedExamples(page, top)) refused.push_back(entry);
  }
  EXPECT_GT(examples, 0u) << "no mlink example found: has the manual moved?";
  EXPECT_EQ(refused, Lines{});
}

}  // namespace
}  // namespace mlink
