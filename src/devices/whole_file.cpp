#include "devices/whole_file.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

namespace mlink {
namespace fs = std::filesystem;

namespace {

std::string errnoText() {
  return std::generic_category().message(errno);
}

std::string randomSuffix() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix.push_back(kHex[device() & 0x0F]);
  return suffix;
}

// A write that was killed between creating its temporary and renaming it
// leaves the temporary behind. Ours carry the writer's process id; one whose
// writer no longer runs is removed at the next write of the same file.
void removeStaleTemporaries(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 9) continue;
    if (rest.find_first_not_of("0123456789") != dash) continue;
    const pid_t writer = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
    if (writer == ::getpid()) continue;
    if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove(entry.path(), ignored);
  }
}

}  // namespace

FileContent readWholeFile(const fs::path& path, std::uintmax_t maxBytes) {
  FileContent result;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    // A dangling symbolic link also lands here, as does a name in a folder
    // that cannot be searched; the latter is a failure, not a missing file.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      result.status = ReadStatus::Failed;
      result.error = ec.message();
    }
    return result;
  }
  result.status = ReadStatus::Failed;
  if (fs::is_directory(status)) {
    result.error = "is a folder";
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = errnoText();
    return result;
  }
  // Read in chunks rather than trusting the size: a device node or a file
  // that grows while being read still ends at the limit.
  std::vector<std::uint8_t> bytes;
  std::array<char, 64 * 1024> chunk{};
  while (in) {
    in.read(chunk.data(), chunk.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    if (bytes.size() + got > maxBytes) {
      result.error = "larger than " + std::to_string(maxBytes / 1024) + " KiB";
      return result;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  }
  if (in.bad()) {
    result.error = errnoText();
    return result;
  }
  result.status = ReadStatus::Ok;
  result.bytes = std::move(bytes);
  return result;
}

std::optional<std::string> replaceFileAtomically(const fs::path& path,
                                                 std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = "." + target.filename().string() + ".tmp-";
  removeStaleTemporaries(folder, prefix);
  const fs::path temporary = folder / (prefix + std::to_string(::getpid()) + "-" + randomSuffix());

  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return errnoText();
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      const std::string why = errnoText();
      fs::remove(temporary, ec);
      return why;
    }
  }

  // Keep the permissions the user gave the old file.
  const fs::file_status old = fs::status(target, ec);
  if (!ec && fs::exists(old)) fs::permissions(temporary, old.permissions(), ec);

  fs::rename(temporary, target, ec);
  if (ec) {
    const std::string why = ec.message();
    fs::remove(temporary, ec);
    return why;
  }
  return std::nullopt;
}

}  // namespace mlink
