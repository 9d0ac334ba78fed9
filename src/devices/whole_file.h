#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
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

}  // namespace mlink
