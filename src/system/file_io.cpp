#include "system/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>
#include <system_error>

namespace mlink {
namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one name.
constexpr int kMaxLinks = 40;

std::string errnoText(int error) {
  return std::generic_category().message(error);
}

// What a name that is not a regular file is, as the end of a sentence.
std::string notAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "is a device, not a regular file";
  if (S_ISBLK(mode)) return "is a disk device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

fs::path folderOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The kernel's protected-symlinks rule: in a sticky folder that anyone may
// write to, a link is followed only by its owner or when it belongs to the
// folder's owner. Anyone can plant a link there; following it would let them
// choose which of our files is replaced.
bool protectedLink(const struct stat& link, const fs::path& folder) {
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return false;
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return shared && link.st_uid != dir.st_uid && link.st_uid != ::geteuid();
}

// The names through which a process reaches its own descriptors (and so
// /dev/stdout): opening them opens the descriptor's file, pipe or terminal;
// the text of the link is only a description.
bool isDescriptorName(const fs::path& path) {
  const std::string text = path.string();
  return text.rfind("/proc/", 0) == 0 || text.rfind("/dev/fd/", 0) == 0;
}

std::string largerThan(std::uintmax_t maxBytes) {
  return maxBytes >= 1024 ? "larger than " + std::to_string(maxBytes / 1024) + " KiB"
                          : "larger than " + std::to_string(maxBytes) + " bytes";
}

std::string randomSuffix() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix.push_back(kHex[device() & 0x0F]);
  return suffix;
}

}  // namespace

FileContent readRegularFile(const fs::path& path, std::uintmax_t maxBytes) {
  FileContent result;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      result.status = ReadStatus::Failed;
      result.error = errnoText(errno);
    }
    return result;
  }
  result.status = ReadStatus::Failed;
  // Looked at before the open: opening a serial device may already move its
  // lines, and a FIFO would wait for a writer.
  if (!S_ISREG(st.st_mode)) {
    result.error = notAFile(st.st_mode);
    return result;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) result.status = ReadStatus::Missing;
    result.error = errnoText(errno);
    return result;
  }
  // The name may have been swapped between the look and the open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.error = notAFile(st.st_mode);
    ::close(fd);
    return result;
  }
  result.size = static_cast<std::uintmax_t>(st.st_size);
  if (result.size > maxBytes) {
    result.error = largerThan(maxBytes);
    ::close(fd);
    return result;
  }
  // Read in chunks rather than trusting the size: a file that grows while
  // being read still ends at the limit.
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.error = errnoText(errno);
      ::close(fd);
      return result;
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
      result.error = largerThan(maxBytes);
      ::close(fd);
      return result;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  ::close(fd);
  result.status = ReadStatus::Ok;
  result.bytes = std::move(bytes);
  return result;
}

WriteTarget writeTargetOf(const fs::path& path) {
  WriteTarget t;
  t.path = path;
  for (int links = 0;; ++links) {
    if (isDescriptorName(t.path)) {
      t.way = WriteWay::WriteInto;
      return t;
    }
    struct stat st {};
    if (::lstat(t.path.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        t.way = WriteWay::Create;
      } else {
        t.problem = errnoText(errno);
      }
      return t;
    }
    if (S_ISLNK(st.st_mode)) {
      const fs::path folder = folderOf(t.path);
      if (links == kMaxLinks) {
        t.problem = "too many links to follow";
        return t;
      }
      if (protectedLink(st, folder)) {
        t.problem = "is a link of another user in a shared folder; not followed";
        return t;
      }
      std::array<char, 4096> text{};
      const ssize_t n = ::readlink(t.path.c_str(), text.data(), text.size());
      if (n < 0 || static_cast<std::size_t>(n) == text.size()) {
        t.problem = n < 0 ? errnoText(errno) : "a link too long to follow";
        return t;
      }
      const fs::path next(std::string(text.data(), static_cast<std::size_t>(n)));
      t.path = next.is_absolute() ? next : folder / next;
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      t.way = WriteWay::Replace;
    } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      t.way = WriteWay::WriteInto;
    } else {
      t.problem = notAFile(st.st_mode);
    }
    return t;
  }
}

std::optional<std::string> writeProblem(const fs::path& path) {
  const WriteTarget target = writeTargetOf(path);
  switch (target.way) {
    case WriteWay::Refused:
      return target.problem;
    case WriteWay::WriteInto:
      return std::nullopt;
    case WriteWay::Create:
    case WriteWay::Replace:
      break;
  }
  // The temporary and the rename both need the folder.
  if (::access(folderOf(target.path).c_str(), W_OK | X_OK) != 0) return errnoText(errno);
  return std::nullopt;
}

int openToWriteInto(const fs::path& path, std::string& error) {
  // Without O_NONBLOCK a FIFO that nobody reads would hold the program at
  // the open; with it the open fails at once (ENXIO).
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno == ENXIO ? "nothing reads from it" : errnoText(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode)) {
    error = notAFile(st.st_mode);
    ::close(fd);
    return -1;
  }
  // From here on a full pipe makes the writer wait, as it does for any
  // program writing to a pipe.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> writeNewFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // 0666: the user's umask decides who may read it, as for any file they make.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errnoText(errno);
  const bool written = writeAll(fd, bytes);
  const int writeError = errno;
  if (::close(fd) != 0 || !written) {
    const int error = written ? errno : writeError;
    ::unlink(path.c_str());
    return errnoText(error);
  }
  return std::nullopt;
}

std::optional<std::string> renameFile(const fs::path& from, const fs::path& to, bool replace) {
  const int result =
      replace ? ::rename(from.c_str(), to.c_str())
              : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result == 0) return std::nullopt;
  const int error = errno;
  if (error == EEXIST) return std::string("something else appeared under the name meanwhile");
  return errnoText(error);
}

fs::path temporaryBeside(const fs::path& target) {
  return folderOf(target) / ("." + target.filename().string() + ".tmp-" +
                             std::to_string(::getpid()) + "-" + randomSuffix());
}

void removeStaleTemporaries(const fs::path& target) {
  const std::string prefix = "." + target.filename().string() + ".tmp-";
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folderOf(target), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) continue;
    pid_t writer = 0;
    const auto [end, parsed] = std::from_chars(rest.data(), rest.data() + dash, writer);
    if (parsed != std::errc() || end != rest.data() + dash) continue;
    if (writer == ::getpid()) continue;
    if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove(entry.path(), ignored);
  }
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
      const std::string why = written ? std::string() : errnoText(errno);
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
