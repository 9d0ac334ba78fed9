/*
 * Scans Markdown text line by line instead of building a document tree. The text is cut into
 * lines, and the fences met so far decide whether a line is prose, which feeds the link and
 * heading scans, or code, which is returned with its block's language. brokenLinks joins the
 * parts: it takes a page's links, resolves each path against the page's folder and looks the
 * anchor up among the target's headings. Line numbers start at 1 and count the fences too, so they
 * match the file.
 */
#include "support/markdown_text.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "support/temp_dir.h"

namespace mlink::test {

namespace fs = std::filesystem;

namespace {

// A final newline adds no empty line, but blank lines inside the text are kept so that numbering
// holds: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A fence opens or closes a code block: up to three spaces, then ``` or ~~~.
bool isFence(const std::string& line, std::string* language) {
  const std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos || indent > 3) return false;
  const std::string_view rest = std::string_view(line).substr(indent);
  if (rest.rfind("```", 0) != 0 && rest.rfind("~~~", 0) != 0) return false;
  if (language != nullptr) {
    // Skipping every repeat of the fence's own mark lets a longer fence work too: "```` sh title"
    // gives "sh". A bare fence gives an empty language.
    const std::size_t marks = rest.find_first_not_of(rest[0]);
    std::string_view info =
        marks == std::string_view::npos ? std::string_view() : rest.substr(marks);
    const std::size_t from = info.find_first_not_of(' ');
    info = from == std::string_view::npos ? std::string_view() : info.substr(from);
    *language = std::string(info.substr(0, info.find(' ')));
  }
  return true;
}

// Each line outside the code blocks, with its number.
std::vector<std::pair<int, std::string>> proseLines(std::string_view text) {
  std::vector<std::pair<int, std::string>> prose;
  bool inCode = false;
  int number = 0;
  for (const std::string& line : splitLines(text)) {
    ++number;
    if (isFence(line, nullptr)) {
      inCode = !inCode;
      continue;
    }
    if (!inCode) prose.emplace_back(number, line);
  }
  return prose;
}

// A code span may go on over a line's end; a blank line ends it, as it ends
// the paragraph.
std::string withoutCodeSpans(const std::string& line, bool& inSpan) {
  if (line.find_first_not_of(' ') == std::string::npos) inSpan = false;
  std::string out;
  for (char c : line) {
    if (c == '`') {
      inSpan = !inSpan;
      continue;
    }
    if (!inSpan) out += c;
  }
  return out;
}

// Spaces turn into hyphens one for one and other ASCII punctuation is dropped, so "A & B" gives
// "a--b" with both hyphens.
std::string anchorOf(std::string_view heading) {
  std::string anchor;
  // Unsigned, because std::isalnum is undefined for negative values and the bytes of a UTF-8
  // letter must compare as 0x80 or more to be kept.
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80) {
      anchor += static_cast<char>(std::tolower(c));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

bool isWebAddress(const std::string& target) {
  return target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0 ||
         target.rfind("mailto:", 0) == 0;
}

}  // namespace

std::vector<MarkdownLink> markdownLinks(std::string_view text) {
  std::vector<MarkdownLink> links;
  // Lives outside the loop so that a span opened on one line still hides a link on the next.
  bool inSpan = false;
  for (const auto& [number, raw] : proseLines(text)) {
    const std::string line = withoutCodeSpans(raw, inSpan);
    // A picture inside a link, "[![a](b.png)](c.md)", has two "](" and so gives both b.png and
    // c.md.
    for (std::size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
      const std::size_t end = line.find(')', at + 2);
      // With no ")" left in the line, no later "](" in it can be closed either.
      if (end == std::string::npos) break;
      std::string target = line.substr(at + 2, end - at - 2);
      target = target.substr(0, target.find(' '));  // a title after the address
      links.push_back({number, target});
    }
  }
  return links;
}

std::set<std::string> headingAnchors(std::string_view text) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  for (const auto& [number, line] : proseLines(text)) {
    if (line.empty() || line[0] != '#') continue;
    // The index of the first other character is the number of hashes: "## Links" gives 2. Seven
    // hashes, hashes alone, or "#tag" without the space make no heading.
    const std::size_t hashes = line.find_first_not_of('#');
    if (hashes == std::string::npos || hashes > 6 || line[hashes] != ' ') continue;
    std::string heading = line.substr(hashes + 1);
    while (!heading.empty() && (heading.back() == '#' || heading.back() == ' ')) heading.pop_back();
    std::string anchor = anchorOf(heading);
    // Counts earlier headings with the same plain anchor, so three headings "Links" give "links",
    // "links-1" and "links-2".
    const int repeat = seen[anchor]++;
    if (repeat > 0) anchor += "-" + std::to_string(repeat);
    anchors.insert(anchor);
  }
  return anchors;
}

std::vector<CodeLine> codeBlockLines(std::string_view text) {
  std::vector<CodeLine> code;
  bool inCode = false;
  std::string language;
  int number = 0;
  for (const std::string& line : splitLines(text)) {
    ++number;
    std::string fenceLanguage;
    if (isFence(line, &fenceLanguage)) {
      // Taken from the opening fence only; the closing one usually names no language and would
      // blank it.
      if (!inCode) language = fenceLanguage;
      inCode = !inCode;
      continue;
    }
    if (inCode) code.push_back({number, language, line});
  }
  return code;
}

std::vector<std::string> shellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from `word` being empty, so that a quoted empty argument ('') still counts as a
  // word.
  bool inWord = false;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < line.size()) {
        word += line[++i];
      } else {
        word += c;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if ((c == '#' && !inWord) || c == '|' || c == ';' || c == '&' || c == '>' || c == '<') {
      break;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::vector<std::string> brokenLinks(const fs::path& file, const fs::path& top) {
  std::vector<std::string> broken;
  const std::string text = readFile(file);
  const std::string where = file.lexically_relative(top).string() + ":";
  for (const MarkdownLink& link : markdownLinks(text)) {
    if (link.target.empty() || isWebAddress(link.target)) continue;
    const std::size_t hash = link.target.find('#');
    const std::string path = link.target.substr(0, hash);
    const std::string anchor = hash == std::string::npos ? "" : link.target.substr(hash + 1);
    // A bare "#anchor" has no path and means the page itself. Otherwise "../README.md" in
    // docs/manual.md resolves to README.md in the folder above docs.
    const fs::path target = path.empty() ? file : (file.parent_path() / path).lexically_normal();
    const std::string said = where + std::to_string(link.line) + ": " + link.target + ": ";
    // With an error code, a path that cannot be examined is reported as missing instead of
    // throwing out of the scan.
    std::error_code ec;
    if (!fs::exists(target, ec)) {
      broken.push_back(said + "no such file");
      continue;
    }
    if (anchor.empty()) continue;
    if (target.extension() != ".md") {
      broken.push_back(said + "an anchor into a file that is not Markdown");
    } else if (headingAnchors(readFile(target)).count(anchor) == 0) {
      broken.push_back(said + "no such heading");
    }
  }
  return broken;
}

std::vector<fs::path> projectPages(const fs::path& top) {
  std::vector<fs::path> pages;
  for (const char* name : {"README.md", "CONTRIBUTING.md"}) {
    if (fs::exists(top / name)) pages.push_back(top / name);
  }
  std::vector<fs::path> docs;
  // The top-level pages may be absent, but this iterator throws when there is no docs folder.
  for (const auto& entry : fs::recursive_directory_iterator(top / "docs")) {
    if (entry.is_regular_file() && entry.path().extension() == ".md") docs.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting makes the result the same on every machine.
  std::sort(docs.begin(), docs.end());
  pages.insert(pages.end(), docs.begin(), docs.end());
  return pages;
}

}  // namespace mlink::test
