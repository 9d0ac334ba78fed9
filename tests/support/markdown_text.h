// The parts of the project's Markdown files that the documentation tests
// hold against the tree and the programs: the links, the anchors the
// headings make, and the lines of the code blocks.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mlink::test {

struct MarkdownLink {
  int line = 0;
  std::string target;  // as written: "docs/manual.md#install", "#links", "picture.png"
};

struct CodeLine {
  int line = 0;
  std::string language;  // of its fenced block: "sh", "json", "" for none
  std::string text;
};

// Every link and picture outside code blocks and code spans.
std::vector<MarkdownLink> markdownLinks(std::string_view text);

// The anchors the headings make, as GitHub makes them: "## The whole
// installation: backup, verify, restore" gives
// "the-whole-installation-backup-verify-restore"; a repeated heading gets
// "-1", "-2", ...
std::set<std::string> headingAnchors(std::string_view text);

// The lines inside fenced code blocks.
std::vector<CodeLine> codeBlockLines(std::string_view text);

// The words of one shell command line as the shell would pass them, up to an
// unquoted comment, pipe, redirection, `;` or `&`. Quotes ('...', "...") are
// taken away; variables stay as written ("$bus").
std::vector<std::string> shellWords(std::string_view line);

// The links of `file` that lead nowhere: a relative target that does not
// exist, or an anchor that the target Markdown file (or `file` itself, for
// "#anchor") has no heading for. Web and mail addresses are not followed.
// Each entry reads "README.md:12: docs/manual.md#nowhere: no such heading",
// the path relative to `top`.
std::vector<std::string> brokenLinks(const std::filesystem::path& file,
                                     const std::filesystem::path& top);

// The project's own Markdown pages: README.md, CONTRIBUTING.md and docs/*.md.
std::vector<std::filesystem::path> projectPages(const std::filesystem::path& top);

}  // namespace mlink::test
