#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mlink {

// The program's own files on disk: lists, settings, configuration and
// installation files, scenarios, captures, the sysfs attributes of the port
// list. A name may lead to anything (a FIFO, a device, a link that another
// user planted in a shared folder), so reading never blocks and never opens
// a device, and writing replaces only regular files.

enum class ReadStatus : std::uint8_t { Ok, Missing, Failed };

struct FileContent {
  ReadStatus status = ReadStatus::Missing;
  std::vector<std::uint8_t> bytes;
  std::string error;  // why it failed, for the log: "is a FIFO, not a regular file"
  // The size the file had when it was opened (also when it was too large to
  // be read, so that a caller can name it); 0 when it was not opened.
  std::uintmax_t size = 0;
};

// The lists and settings files are small; a file above this size is not a
// list that anyone wrote by hand, and reading it whole would only stall the
// program.
inline constexpr std::uintmax_t kMaxTextFileBytes = 4 * 1024 * 1024;

// Reads a whole regular file of at most `maxBytes`. Missing only when
// nothing exists under the name (a dangling link too); a folder, FIFO,
// device or socket, an unreadable or a larger file is Failed. A FIFO is
// refused without waiting for a writer, and a device is never opened; a
// file larger than `maxBytes` is refused before a byte of it is read.
FileContent readRegularFile(const std::filesystem::path& path,
                            std::uintmax_t maxBytes = kMaxTextFileBytes);

// How a whole file is written to a name.
enum class WriteWay : std::uint8_t {
  Create,     // nothing there: a new regular file
  Replace,    // a regular file: written to a temporary beside it, renamed over it
  WriteInto,  // a terminal, pipe, FIFO or character device, such as /dev/stdout
              // or /dev/null: written into as it is, never replaced
  Refused,    // a folder, a disk device, a socket, or a link not to be followed
};

struct WriteTarget {
  WriteWay way = WriteWay::Refused;
  std::filesystem::path path;  // the name after the links followed
  std::string problem;         // why, when refused
};

// Where a write to `path` goes. Links are followed one at a time, each only
// where the kernel's protected-symlinks rule would follow it: not a link in
// a sticky folder that anyone may write to when the link belongs neither to
// the folder's owner nor to this user.
WriteTarget writeTargetOf(const std::filesystem::path& path);

// Why a whole-file write to `path` would fail now (a missing or read-only
// folder, a target that is refused); none when it looks possible. Asked
// before long work whose result is to go there.
std::optional<std::string> writeProblem(const std::filesystem::path& path);

// Opens a terminal, pipe, FIFO or character device to append to; a FIFO
// that nobody reads is refused instead of waited on. -1 with `error` set
// when it cannot.
int openToWriteInto(const std::filesystem::path& path, std::string& error);

// Writes all bytes to an open descriptor. False (errno set) when it could not.
bool writeAll(int fd, std::span<const std::uint8_t> bytes);

// Writes the bytes into a new file that must not exist yet (a temporary
// under a name of our own); a link in its place is not followed.
std::optional<std::string> writeNewFile(const std::filesystem::path& path,
                                        std::span<const std::uint8_t> bytes);

// Renames `from` to `to`. Without `replace` it fails when a file appeared
// under `to` meanwhile.
std::optional<std::string> renameFile(const std::filesystem::path& from,
                                      const std::filesystem::path& to, bool replace);

// A name for a temporary of this process beside `target`:
// ".NAME.tmp-PID-RANDOM", hidden and traceable to its writer.
std::filesystem::path temporaryBeside(const std::filesystem::path& target);

// A write that was killed between creating its temporary and renaming it
// leaves the temporary behind. Those whose writer no longer runs are removed
// at the next write of the same file.
void removeStaleTemporaries(const std::filesystem::path& target);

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
