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

#include "link/file_io.h"

namespace mlink {

// Reads a whole file. Missing only when nothing exists under the name; a
// folder, FIFO, device, an unreadable or an oversized file is Failed.
FileContent readWholeFile(const std::filesystem::path& path,
                          std::uintmax_t maxBytes = kMaxTextFileBytes);

// Writes the bytes to a temporary file in the same folder and renames it over
// the file, so that a crash or a full disk never leaves half a file or loses
// the old one. Only a regular file is replaced: a terminal, pipe, FIFO or
// character device (/dev/stdout, /dev/null) is written into as it is; a
// folder, disk device or socket is refused. A symbolic link is followed
// (its target is replaced) unless the kernel's protected-symlinks rule
// would refuse it. Returns why it failed, or none.
std::optional<std::string> replaceFileAtomically(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes);

// The lines of a small settings file of the program's own ("key=value"
// each), in order, as key and value; comments ("#"), lines without "=" and
// a carriage return before the line feed are left out.
std::vector<std::pair<std::string, std::string>> settingLines(std::span<const std::uint8_t> bytes);

// Writes such a file whole (as replaceFileAtomically), making its folder
// first. Returns why it failed, or none.
std::optional<std::string> writeSettingsFile(const std::filesystem::path& file,
                                             std::string_view text);

}  // namespace mlink
