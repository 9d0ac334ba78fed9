// Reading and writing the program's own files whole: a crash never leaves
// half a file, and a name that leads to a FIFO, a device or a planted link
// neither stalls the program nor gets replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "devices/whole_file.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;

// The process id of a process that has ended.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::size_t temporariesIn(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++n;
  }
  return n;
}

TEST(ReplaceFileAtomicallyTest, RemovesWhatKilledWritersLeftAndKeepsLiveOnes) {
  test::TempDir dir;
  const fs::path target = dir / "z.cfg";
  test::writeFile(target, "old");
  // Left by a writer killed between writing and renaming.
  const fs::path stale = dir / (".z.cfg.tmp-" + std::to_string(endedProcess()) + "-0badc0de");
  test::writeFile(stale, std::string(1000, 'x'));
  // One of a writer that still runs (this very test process), and a
  // temporary of another file: neither is ours to remove.
  const fs::path live = dir / (".z.cfg.tmp-" + std::to_string(::getppid()) + "-12345678");
  test::writeFile(live, "busy");
  const fs::path other = dir / (".names.lst.tmp-" + std::to_string(endedProcess()) + "-00000000");
  test::writeFile(other, "other");

  const std::string text = "Type=Z\r\n";
  ASSERT_EQ(replaceFileAtomically(
                target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
            std::nullopt);

  EXPECT_EQ(test::readFile(target), text);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(temporariesIn(dir.path()), 2u);
}

std::span<const std::uint8_t> viewOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A Unix socket bound at `path`; the descriptor, to be closed by the caller.
int socketAt(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  return fd;
}

bool isRoot() {
  return ::geteuid() == 0;
}

fs::file_type typeOf(const fs::path& path) {
  return fs::symlink_status(path).type();
}

// Names that are no regular file: reading refuses each at once, with a word
// on what it is, and never waits for a FIFO's writer.
TEST(ReadWholeFileTest, RefusesWhatIsNotARegularFileWithoutWaiting) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  const int socket = socketAt(dir / "socket");
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
  test::writeFile(dir / "big", std::string(2048, 'x'));

  struct Case {
    fs::path path;
    ReadStatus status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {dir / "fifo", ReadStatus::Failed, "is a FIFO, not a regular file"},
      {dir / "link-to-fifo", ReadStatus::Failed, "is a FIFO, not a regular file"},
      {dir / "folder", ReadStatus::Failed, "is a folder"},
      {"/dev/null", ReadStatus::Failed, "is a device, not a regular file"},
      {dir / "socket", ReadStatus::Failed, "is a socket, not a regular file"},
      {dir / "missing", ReadStatus::Missing, ""},
      {dir / "big", ReadStatus::Failed, "larger than 1 KiB"},
  };
  for (const Case& c : cases) {
    const FileContent read = readWholeFile(c.path, 1024);
    EXPECT_EQ(read.status, c.status) << c.path;
    EXPECT_EQ(read.error, c.error) << c.path;
    EXPECT_TRUE(read.bytes.empty()) << c.path;
  }
  ::close(socket);
}

// What a write does to each kind of name: a regular file is replaced whole,
// a FIFO or character device is written into and stays what it was, the rest
// is refused and left as it is.
TEST(ReplaceFileAtomicallyTest, ReplacesOnlyRegularFiles) {
  test::TempDir dir;
  const std::string text = "Z0=Hall\r\n";

  // A FIFO that another program reads: it gets the bytes, and stays a FIFO.
  ASSERT_EQ(::mkfifo((dir / "read-fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = ::open((dir / "read-fifo").c_str(), O_RDONLY);
    char buffer[64];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    ::close(fd);
  });
  // The reader must have it open before a write that does not wait finds it.
  std::optional<std::string> intoFifo;
  for (int attempt = 0; attempt < 500; ++attempt) {
    intoFifo = replaceFileAtomically(dir / "read-fifo", viewOf(text));
    if (!intoFifo) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  EXPECT_EQ(intoFifo, std::nullopt);
  EXPECT_EQ(received, text);
  EXPECT_EQ(typeOf(dir / "read-fifo"), fs::file_type::fifo);

  // A FIFO that nobody reads is refused at once rather than waited on.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(replaceFileAtomically(dir / "fifo", viewOf(text)), "nothing reads from it");
  EXPECT_EQ(typeOf(dir / "fifo"), fs::file_type::fifo);

  // A character device made here (root only): written into, not replaced.
  if (isRoot()) {
    ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    EXPECT_EQ(replaceFileAtomically(dir / "null", viewOf(text)), std::nullopt);
    EXPECT_EQ(typeOf(dir / "null"), fs::file_type::character);
  } else {
    std::cout << "[  SKIPPED ] a device node needs root for mknod; not tried\n";
  }

  // Standard output as a name, here a pipe: its bytes come out of the pipe.
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  EXPECT_EQ(replaceFileAtomically("/dev/fd/" + std::to_string(pipe[1]), viewOf(text)),
            std::nullopt);
  ::close(pipe[1]);
  char buffer[64] = {};
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(::read(pipe[0], buffer, sizeof buffer))),
            text);
  ::close(pipe[0]);

  // A folder and a socket are refused and stay.
  fs::create_directory(dir / "folder");
  EXPECT_EQ(replaceFileAtomically(dir / "folder", viewOf(text)), "is a folder");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  const int socket = socketAt(dir / "socket");
  EXPECT_EQ(replaceFileAtomically(dir / "socket", viewOf(text)), "is a socket, not a regular file");
  EXPECT_EQ(typeOf(dir / "socket"), fs::file_type::socket);
  ::close(socket);

  // Nothing of ours is left beside them.
  EXPECT_EQ(temporariesIn(dir.path()), 0u);
}

// Links in a sticky folder that anyone may write to (such as /tmp): followed
// only where the kernel's protected-symlinks rule would follow them.
TEST(ReplaceFileAtomicallyTest, FollowsNoLinkThatAnotherUserPlantedInASharedFolder) {
  test::TempDir dir;
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const fs::path precious = dir / "precious.conf";
  test::writeFile(precious, "keep me");
  const std::string text = "new";

  // A link of this user's own is followed: its target is replaced.
  fs::create_symlink(precious, shared / "mine.json");
  EXPECT_EQ(replaceFileAtomically(shared / "mine.json", viewOf(text)), std::nullopt);
  EXPECT_EQ(test::readFile(precious), text);
  EXPECT_EQ(typeOf(shared / "mine.json"), fs::file_type::symlink);
  test::writeFile(precious, "keep me");

  if (!isRoot()) {
    GTEST_SKIP() << "a link of another user needs root (lchown); only the own link was tried";
  }
  // A link that belongs to someone else, neither this user nor the folder's
  // owner: not followed, and nothing is written anywhere.
  constexpr uid_t kStranger = 54321;
  fs::create_symlink(precious, shared / "site.json");
  ASSERT_EQ(::lchown((shared / "site.json").c_str(), kStranger, kStranger), 0);
  EXPECT_EQ(replaceFileAtomically(shared / "site.json", viewOf(text)),
            "is a link of another user in a shared folder; not followed");
  EXPECT_EQ(test::readFile(precious), "keep me");
  EXPECT_EQ(typeOf(shared / "site.json"), fs::file_type::symlink);
  EXPECT_EQ(temporariesIn(shared), 0u);

  // The same link in a folder that is not shared is the folder owner's
  // business: followed, as the kernel does.
  const fs::path own = dir / "own";
  fs::create_directory(own);
  fs::create_symlink(precious, own / "site.json");
  ASSERT_EQ(::lchown((own / "site.json").c_str(), kStranger, kStranger), 0);
  EXPECT_EQ(replaceFileAtomically(own / "site.json", viewOf(text)), std::nullopt);
  EXPECT_EQ(test::readFile(precious), text);
}

}  // namespace
}  // namespace mlink
