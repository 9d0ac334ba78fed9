/*
 * Mirrors the traffic of a wrapped link into a text file. create() opens the output and writes the
 * header before the object exists, so a CaptureLink starts with a descriptor that has already
 * taken data. From then on operated(), afterRead() and afterWrite() turn results into lines,
 * through burst() for bytes and event() for statuses, and put() stamps and writes each one. A
 * failed write ends the capture but not the link: fd_ becomes -1 and later lines are dropped.
 */
#include "link/capture_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "link/ftdi_status.h"
#include "link/hex_text.h"
#include "system/file_io.h"

namespace mlink {

namespace {

// Line stamps are relative to the start, so this local time with its UTC offset is what ties them
// to a date.
std::string header() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  ::localtime_r(&now, &local);
  char when[64] = {};
  std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S %z", &local);
  return std::string("# Morvaline Link traffic capture, started ") + when +
         "\n# ms since start, TX = to the bus, RX = from the bus, -- = link operation\n";
}

// The number is kept even when a text exists, because statusText() may have none for it.
std::string statusWords(FtStatus status) {
  if (status == ft::kOk) return "ok";
  std::string words = "status " + std::to_string(status);
  if (const std::string_view text = statusText(status); !text.empty()) {
    words += " (" + std::string(text) + ")";
  }
  return words;
}

}  // namespace

std::unique_ptr<CaptureLink> CaptureLink::create(std::unique_ptr<Link> inner,
                                                 const std::string& path, Clock& clock,
                                                 std::string& error) {
  const std::string head = header();
  // A view into head, which must stay alive and unchanged until the header is written.
  const std::span<const std::uint8_t> headBytes(reinterpret_cast<const std::uint8_t*>(head.data()),
                                                head.size());
  const WriteTarget target = writeTargetOf(path);
  if (target.way == WriteWay::Refused) {
    error = "--capture: cannot write " + path + ": " + target.problem;
    return nullptr;
  }
  // A terminal, a pipe or /dev/stdout is written to as it is: replacing it
  // with a file of ours would be the last thing the user wanted.
  if (target.way == WriteWay::WriteInto) {
    // Either a negative descriptor or a non-empty reason counts as failure; errno is read before
    // close() can change it.
    std::string why;
    const int fd = openToWriteInto(target.path, why);
    if (fd >= 0 && !writeAll(fd, headBytes)) why = std::strerror(errno);
    if (fd < 0 || !why.empty()) {
      error = "--capture: cannot write " + path + ": " + why;
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<CaptureLink>(new CaptureLink(std::move(inner), path, fd, clock));
  }
  // The header goes to a new file beside the target, which then replaces any
  // old capture in one step; from then on lines are appended to it. What a
  // capture killed before that step left is cleared away here.
  // Created with open() rather than mkstemp() so that the user's umask
  // decides who may read it, as for any other file the user makes.
  removeStaleTemporaries(target.path);
  const std::filesystem::path temp = temporaryBeside(target.path);
  // O_EXCL makes the open fail if the name already exists, so nothing already there is
  // overwritten.
  const int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "--capture: cannot create " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::optional<std::string> failed;
  if (!writeAll(fd, headBytes)) failed = std::strerror(errno);
  // Skipped when the header failed, which leaves an old capture untouched. The descriptor follows
  // the file and not its name, so it stays usable after the rename.
  if (!failed) failed = renameFile(temp, target.path, target.way == WriteWay::Replace);
  if (failed) {
    error = "--capture: cannot write " + path + ": " + *failed;
    ::close(fd);
    ::unlink(temp.c_str());
    return nullptr;
  }
  return std::unique_ptr<CaptureLink>(new CaptureLink(std::move(inner), path, fd, clock));
}

// Takes over fd, which the destructor or a failed put() closes. The clock is held by reference and
// must outlive the object.
CaptureLink::CaptureLink(std::unique_ptr<Link> inner, std::string path, int fd, Clock& clock)
    : inner_(std::move(inner)),
      path_(std::move(path)),
      fd_(fd),
      clock_(clock),
      start_(clock.nowMs()) {}

CaptureLink::~CaptureLink() {
  if (fd_ >= 0) ::close(fd_);
}

void CaptureLink::setNoticeSink(LinkNoticeSink sink) {
  // The inner link gets its sink first, since the next line moves it away.
  setLinkNoticeSink(*inner_, sink);
  notices_.setSink(std::move(sink));
}

void CaptureLink::put(std::string line) {
  if (fd_ < 0) return;
  // A 64-bit number takes at most 20 characters, so with the space and the terminator 22 of the 24
  // are used.
  char stamp[24] = {};
  std::snprintf(stamp, sizeof(stamp), "%8lld ", static_cast<long long>(clock_.nowMs() - start_));
  line.insert(0, stamp);
  line.push_back('\n');
  // One write per line: what is in the file is in the kernel's hands even if
  // the program dies the next moment.
  if (!writeAll(fd_, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()))) {
    // Saved first because close() may overwrite errno before the notice is built.
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    notices_.say("capture to " + path_ + " stopped: " + std::strerror(err));
  }
}

void CaptureLink::burst(std::string_view direction, std::span<const std::uint8_t> bytes) {
  std::string line(direction);
  line += ' ';
  for (std::uint8_t b : bytes) {
    line += ' ';
    appendHexByte(line, b);
  }
  line += "  |";
  // One character per byte: 0x41 0x0D shows as "A.", so control bytes cannot break the line.
  for (std::uint8_t b : bytes) line += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
  line += '|';
  put(std::move(line));
}

void CaptureLink::event(const std::string& what, FtStatus status) {
  put("--  " + what + ": " + statusWords(status));
}

// args must hold as many values as the case reads: three for data and flow, none for close and
// reset.
void CaptureLink::operated(LinkOperation op, std::span<const std::uint32_t> args, FtStatus status) {
  const auto arg = [&](std::size_t i) { return " " + std::to_string(args[i]); };
  switch (op) {
    case LinkOperation::Open:
      event("open" + arg(0), status);
      if (status != ft::kOk) {
        if (const std::string problem = inner_->openProblem(); !problem.empty()) {
          put("--  " + problem);
        }
      }
      break;
    case LinkOperation::Close:
      event("close", status);
      break;
    case LinkOperation::Reset:
      event("reset", status);
      break;
    case LinkOperation::BaudRate:
      event("baud" + arg(0), status);
      break;
    case LinkOperation::DataCharacteristics:
      event("data" + arg(0) + arg(1) + arg(2), status);
      break;
    case LinkOperation::FlowControl:
      event("flow" + arg(0) + arg(1) + arg(2), status);
      break;
    case LinkOperation::Purge:
      event("purge" + arg(0), status);
      break;
    case LinkOperation::Timeouts:
      event("timeouts" + arg(0) + arg(1), status);
      break;
  }
}

void CaptureLink::afterRead(std::span<const std::uint8_t> bytes, std::size_t wanted,
                            FtStatus status) {
  // Bytes that arrived before a failure are logged ahead of its status. A successful read without
  // bytes leaves no line.
  if (!bytes.empty()) burst("RX", bytes);
  if (status != ft::kOk) event("read " + std::to_string(wanted), status);
}

void CaptureLink::afterWrite(std::span<const std::uint8_t> bytes, std::size_t length,
                             FtStatus status) {
  if (!bytes.empty()) burst("TX", bytes);
  if (status != ft::kOk) {
    // A failed status takes precedence over a short count. With an ok status, 10 of 25 bytes gives
    // "write 25: 10 written within the time-out".
    event("write " + std::to_string(length), status);
  } else if (bytes.size() < length) {
    put("--  write " + std::to_string(length) + ": " + std::to_string(bytes.size()) +
        " written within the time-out");
  }
}

}  // namespace mlink
