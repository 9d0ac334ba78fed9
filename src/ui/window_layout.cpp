#include "ui/window_layout.h"

#include <charconv>
#include <sstream>
#include <system_error>

#include "devices/whole_file.h"

namespace mlink::ui {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLayoutHeader = "# morvaline-link: the window's size and the log's height\n";
// Larger than any screen the window is shown on; a number past it is not a
// size this program wrote.
constexpr int kLargest = 20000;

int layoutNumber(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value > 0 && value <= kLargest ? value : 0;
}

}  // namespace

fs::path windowLayoutPath(const fs::path& connectionMemoryFile) {
  return connectionMemoryFile.parent_path() / "window.conf";
}

WindowLayoutRead loadWindowLayout(const fs::path& file) {
  WindowLayoutRead read;
  const FileContent content = readWholeFile(file);
  if (content.status == ReadStatus::Missing) return read;
  if (content.status != ReadStatus::Ok) {
    read.error = content.error;
    return read;
  }
  std::istringstream in(std::string(content.bytes.begin(), content.bytes.end()));
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const int value = layoutNumber(line.substr(equals + 1));
    if (key == "width") read.layout.width = value;
    if (key == "height") read.layout.height = value;
    if (key == "log-height") read.layout.logHeight = value;
  }
  return read;
}

std::optional<std::string> saveWindowLayout(const WindowLayout& layout, const fs::path& file) {
  std::string text(kLayoutHeader);
  text += "width=" + std::to_string(layout.width) + "\n";
  text += "height=" + std::to_string(layout.height) + "\n";
  text += "log-height=" + std::to_string(layout.logHeight) + "\n";
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return "cannot make the folder " + file.parent_path().string() + ": " + ec.message();
  return replaceFileAtomically(
      file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace mlink::ui
