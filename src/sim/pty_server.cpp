#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace mlink::sim {
namespace {

// The longest the server sleeps without looking at the bus, and the most it
// holds for a program that does not read: the terminal itself buffers more.
constexpr std::int64_t kMaxSleepMs = 200;
constexpr std::size_t kMaxPending = 4096;

void setNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

PtyServer::PtyServer(const Scenario& scenario, bool pace) : scenario_(scenario), pace_(pace) {}

PtyServer::~PtyServer() {
  stop();
}

bool PtyServer::start(std::string& error) {
  if (thread_.joinable()) return true;
  std::array<char, 256> name{};
  if (::openpty(&master_, &slave_, name.data(), nullptr, nullptr) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  // Raw from the start: nothing the bus sends is echoed or translated before
  // the program under test sets the line up itself.
  termios tio{};
  ::tcgetattr(slave_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave_, TCSANOW, &tio);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  setNonBlocking(master_);
  slavePath_ = name.data();

  std::array<int, 2> pipe{};
  if (::pipe2(pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    closeTerminal();
    return false;
  }
  wakeRead_ = pipe[0];
  wakeWrite_ = pipe[1];

  bus_ = std::make_unique<SimBus>(scenario_, pace_, clock_.nowMs(), SimBus::LineView::AlwaysRight);
  if (trace_) bus_->setTrace(trace_);
  stop_ = false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void PtyServer::stop() {
  stop_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
  closeTerminal();
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
  wakeRead_ = wakeWrite_ = -1;
}

void PtyServer::wake() {
  if (wakeWrite_ < 0) return;
  const std::uint8_t b = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &b, 1);
}

void PtyServer::closeTerminal() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
}

void PtyServer::run() {
  std::vector<std::uint8_t> pending;  // for the program, waiting for room in the terminal
  std::array<std::uint8_t, 4096> buffer{};
  bool unplugged = false;
  for (;;) {
    std::int64_t sleepMs = kMaxSleepMs;
    {
      std::lock_guard lock(mutex_);
      const std::int64_t now = clock_.nowMs();
      bus_->advanceTo(now);
      const std::size_t room = kMaxPending - std::min(kMaxPending, pending.size());
      const std::size_t n = bus_->hostRead(buffer.data(), room, now);
      pending.insert(pending.end(), buffer.begin(),
                     buffer.begin() + static_cast<std::ptrdiff_t>(n));
      // What the terminal cannot take in time is lost, as on an adapter
      // whose program does not read.
      std::array<std::uint8_t, 256> overflow{};
      while (bus_->hostRead(overflow.data(), overflow.size(), now) > 0) {
      }
      if (const auto next = bus_->nextActivityMs())
        sleepMs = std::clamp<std::int64_t>(*next - now, 0, kMaxSleepMs);
      unplugged = bus_->unplugged();
    }
    if (unplugged || stop_) break;

    while (!pending.empty()) {
      const ssize_t n = ::write(master_, pending.data(), pending.size());
      if (n <= 0) break;
      pending.erase(pending.begin(), pending.begin() + n);
    }

    std::array<pollfd, 2> fds = {
        pollfd{master_, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
        pollfd{wakeRead_, POLLIN, 0}};
    const int r = ::poll(fds.data(), fds.size(), static_cast<int>(sleepMs));
    if (r < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLIN) != 0) {
      while (::read(wakeRead_, buffer.data(), buffer.size()) > 0) {
      }
    }
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t n = ::read(master_, buffer.data(), buffer.size());
      if (n > 0) {
        std::lock_guard lock(mutex_);
        bus_->hostWrite({buffer.data(), static_cast<std::size_t>(n)}, clock_.nowMs());
      }
    }
  }
  if (unplugged) {
    // Unplugged: the program sees its line hang up, as when a USB adapter is pulled.
    closeTerminal();
    if (unplugged_) unplugged_();
  }
}

}  // namespace mlink::sim
