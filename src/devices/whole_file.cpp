#include "devices/whole_file.h"

#include <unistd.h>

#include <system_error>

namespace mlink {
namespace fs = std::filesystem;

FileContent readWholeFile(const fs::path& path, std::uintmax_t maxBytes) {
  return readRegularFile(path, maxBytes);
}

std::optional<std::string> replaceFileAtomically(const fs::path& path,
                                                 std::span<const std::uint8_t> bytes) {
  const WriteTarget target = writeTargetOf(path);
  switch (target.way) {
    case WriteWay::Refused:
      return target.problem;
    case WriteWay::WriteInto: {
      std::string error;
      const int fd = openToWriteInto(target.path, error);
      if (fd < 0) return error;
      const bool written = writeAll(fd, bytes);
      const std::string why = written ? std::string() : std::generic_category().message(errno);
      ::close(fd);
      if (!written) return why;
      return std::nullopt;
    }
    case WriteWay::Create:
    case WriteWay::Replace:
      break;
  }

  removeStaleTemporaries(target.path);
  const fs::path temporary = temporaryBeside(target.path);
  if (std::optional<std::string> error = writeNewFile(temporary, bytes)) return error;

  std::error_code ec;
  if (target.way == WriteWay::Replace) {
    // Keep the permissions the user gave the old file.
    const fs::file_status old = fs::status(target.path, ec);
    if (!ec && fs::exists(old)) fs::permissions(temporary, old.permissions(), ec);
  }
  if (std::optional<std::string> error =
          renameFile(temporary, target.path, target.way == WriteWay::Replace)) {
    fs::remove(temporary, ec);
    return error;
  }
  return std::nullopt;
}

}  // namespace mlink
