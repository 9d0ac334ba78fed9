#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mlink::ui {

// What the window keeps of its shape from one start to the next: its size
// and the log's height, in pixels. Zero: not known (the design size).
struct WindowLayout {
  int width = 0;
  int height = 0;
  int logHeight = 0;

  bool operator==(const WindowLayout&) const = default;
};

// The file beside the connection memory (connection.conf):
// window.conf in the same folder.
std::filesystem::path windowLayoutPath(const std::filesystem::path& connectionMemoryFile);

struct WindowLayoutRead {
  WindowLayout layout;
  std::string error;  // why a file that is there could not be read; empty else
};

// A missing file is the design size without a word; a file that cannot be
// read, or lines it does not know, leave the values they would have given
// at zero. Numbers out of reason (negative, larger than any screen) count
// as not known.
WindowLayoutRead loadWindowLayout(const std::filesystem::path& file);
// Written whole under a temporary name and renamed, the folder made when
// missing. Returns why it failed, or none.
std::optional<std::string> saveWindowLayout(const WindowLayout& layout,
                                            const std::filesystem::path& file);

}  // namespace mlink::ui
