#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/file_io.h"

namespace mlink {

// Reads a whole file. Missing only when nothing exists under the name; a
// folder, FIFO, device, an unreadable or an oversized file is Failed.
FileContent readWholeFile(const std::filesystem::path& path,
                          std::uintmax_t maxBytes = kMaxTextFileBytes);

// The lines of a small settings file of the program's own ("key=value"
// each), in order, as key and value; comments ("#"), lines without "=" and
// a carriage return before the line feed are left out.
std::vector<std::pair<std::string, std::string>> settingLines(std::span<const std::uint8_t> bytes);

// Writes such a file whole (as replaceFileAtomically of system/file_io.h), making its folder
// first. Returns why it failed, or none.
std::optional<std::string> writeSettingsFile(const std::filesystem::path& file,
                                             std::string_view text);

}  // namespace mlink
