// The README and the pages of docs/ lead somewhere: every link to a file of
// the tree names one that is there, and every anchor a heading of its page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/markdown_text.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(DocsLinksTest, HeadingsMakeTheAnchorsGitHubMakes) {
  const std::set<std::string> anchors = test::headingAnchors(
      "# The manual\n"
      "## The whole installation: backup, verify, restore\n"
      "### Watching the whole installation: `mlink monitor` and `mlink history`\n"
      "## What scripts/setup installs\n"
      "## Links\n"
      "## Links\n"
      "```sh\n"
      "# a comment in a code block, no heading\n"
      "```\n"
      "#not a heading\n");
  EXPECT_EQ(anchors, (std::set<std::string>{
                         "the-manual",
                         "the-whole-installation-backup-verify-restore",
                         "watching-the-whole-installation-mlink-monitor-and-mlink-history",
                         "what-scriptssetup-installs",
                         "links",
                         "links-1",
                     }));
}

// A small tree with one page of each kind of link, broken and whole.
TEST(DocsLinksTest, ABrokenLinkIsNamedWithItsPageAndLine) {
  test::TempDir top;
  test::writeFile(top / "docs/guide.md", "# Guide\n\n## Tests, fuzzing and benchmarks\n");
  test::writeFile(top / "docs/picture.png", "png");
  test::writeFile(top / "README.md",
                  "# Top\n"
                  "![picture](docs/picture.png) and [the guide](docs/guide.md).\n"
                  "[tests](docs/guide.md#tests-fuzzing-and-benchmarks), [top](#top),\n"
                  "[gone](docs/gone.md) and [no heading](docs/guide.md#layout),\n"
                  "[over two\n"
                  "lines](#nowhere), `[code](docs/code.md)` and the web: "
                  "[site](https://morvaline.example/link).\n"
                  "```sh\n"
                  "[in a block](docs/block.md)\n"
                  "```\n");
  EXPECT_EQ(test::brokenLinks(top / "README.md", top.path()),
            (Lines{"README.md:4: docs/gone.md: no such file",
                   "README.md:4: docs/guide.md#layout: no such heading",
                   "README.md:6: #nowhere: no such heading"}));
}

TEST(DocsLinksTest, EveryLinkOfTheProjectsPagesLeadsSomewhere) {
  const fs::path top = test::sourceDir();
  const std::vector<fs::path> pages = test::projectPages(top);
  ASSERT_FALSE(pages.empty());
  Lines broken;
  bool readmeLinksIntoDocs = false;
  for (const fs::path& page : pages) {
    for (const std::string& entry : test::brokenLinks(page, top)) broken.push_back(entry);
    if (page.filename() == "README.md") {
      for (const test::MarkdownLink& link : test::markdownLinks(test::readFile(page))) {
        if (link.target.rfind("docs/", 0) == 0) readmeLinksIntoDocs = true;
      }
    }
  }
  EXPECT_EQ(broken, Lines{});
  EXPECT_TRUE(readmeLinksIntoDocs) << "README.md should say where to read on";
}

// The README is the short part: what it is, install, the first steps and
// where to read on. The manual and the guide live in docs/.
TEST(DocsLinksTest, TheReadmeStaysShort) {
  const std::string readme = test::readFile(fs::path(test::sourceDir()) / "README.md");
  const auto lines = std::count(readme.begin(), readme.end(), '\n');
  EXPECT_LE(lines, 200) << "README.md has " << lines << " lines; move the detail into docs/";
}

}  // namespace
}  // namespace mlink
