/*
 * Keeps the window's size and log height in a small file of key=value lines. Saving writes three
 * numbers, and loading passes each back through layoutNumber(), which turns unusable text into
 * zero, so one bad line does not spoil the others.
 */
#include "ui/window_layout.h"

#include <charconv>

#include "devices/whole_file.h"

namespace mlink::ui {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLayoutHeader = "# morvaline-link: the window's size and the log's height\n";
// Larger than any screen the window is shown on; a number past it is not a
// size this program wrote.
constexpr int kLargest = 20000;

// The whole text must be a number from 1 to 20000: "800" gives 800, while "800px", "-5", "20001",
// an empty text and a number too large for int all give 0.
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
  // The layout stays all zero here; only the error tells this case from a missing file.
  if (content.status != ReadStatus::Ok) {
    read.error = content.error;
    return read;
  }
  for (const auto& [key, value] : settingLines(content.bytes)) {
    if (key == "width") read.layout.width = layoutNumber(value);
    if (key == "height") read.layout.height = layoutNumber(value);
    if (key == "log-height") read.layout.logHeight = layoutNumber(value);
  }
  return read;
}

std::optional<std::string> saveWindowLayout(const WindowLayout& layout, const fs::path& file) {
  std::string text(kLayoutHeader);
  text += "width=" + std::to_string(layout.width) + "\n";
  text += "height=" + std::to_string(layout.height) + "\n";
  text += "log-height=" + std::to_string(layout.logHeight) + "\n";
  return writeSettingsFile(file, text);
}

}  // namespace mlink::ui
