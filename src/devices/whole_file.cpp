/*
 * Passes whole-file reading and atomic replacing on to the system layer, adding the key=value line
 * parser and the making of the folder.
 */
#include "devices/whole_file.h"

#include <system_error>

namespace mlink {
namespace fs = std::filesystem;

FileContent readWholeFile(const fs::path& path, std::uintmax_t maxBytes) {
  return readRegularFile(path, maxBytes);
}

std::vector<std::pair<std::string, std::string>> settingLines(std::span<const std::uint8_t> bytes) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line feed still counts; emptying the rest then ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the first "=" splits: "a=b=c" gives the key "a" and the value "b=c"; spaces around
    // either stay.
    const std::size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string_view::npos) continue;
    lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return lines;
}

std::optional<std::string> writeSettingsFile(const fs::path& file, std::string_view text) {
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(file.parent_path(), ec);
  if (ec) return "cannot make the folder " + file.parent_path().string() + ": " + ec.message();
  return replaceFileAtomically(
      file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace mlink
