#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mlink {

// Writes the log as the window shows it, one line per line ending in LF, the
// convention of the platform the program runs on. Written whole and renamed
// over an old file, so a failed save never leaves half a log. Returns why it
// failed, or none.
std::optional<std::string> saveLogFile(const std::filesystem::path& path, const std::string& text);

}  // namespace mlink
