#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mlink {

enum class ReadStatus : std::uint8_t { Ok, Missing, Failed };

struct FileContent {
  ReadStatus status = ReadStatus::Missing;
  std::vector<std::uint8_t> bytes;
  std::string error;  // why it failed, for the log
};

// The lists and settings files are small; a file above this size is not a
// list that anyone wrote by hand, and reading it whole would only stall the
// program.
inline constexpr std::uintmax_t kMaxTextFileBytes = 4 * 1024 * 1024;

// Reads a whole file. Missing only when nothing exists under the name; a
// folder, an unreadable or an oversized file is Failed.
FileContent readWholeFile(const std::filesystem::path& path,
                          std::uintmax_t maxBytes = kMaxTextFileBytes);

// Writes the bytes to a temporary file in the same folder and renames it over
// the file, so that a crash or a full disk never leaves half a file or loses
// the old one. A symbolic link is followed: its target is replaced. Returns
// why it failed, or none.
std::optional<std::string> replaceFileAtomically(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes);

}  // namespace mlink
