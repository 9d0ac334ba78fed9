/*
 * Holds the master side of a pseudo-terminal and lets a background thread read what the code under
 * test writes. Each chunk is added to received_ under the mutex, waiting callers are woken, and
 * then the handler runs on that same thread. The thread uses master_ without a lock, so the
 * destructor and unplug() join it before they close the descriptor.
 */
#include "support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace mlink::test {

PtyPeer::Handler PtyPeer::answeringFrames(
    std::function<std::string(const std::string& request)> answer) {
  constexpr std::size_t kFrame = 13;
  // The buffer outlives a single chunk: a frame that comes as 5 bytes and then 8 is answered after
  // the second chunk.
  auto pending = std::make_shared<std::string>();
  return [pending, answer = std::move(answer)](PtyPeer& peer, std::span<const std::uint8_t> chunk) {
    pending->append(chunk.begin(), chunk.end());
    for (;;) {
      const std::size_t start = pending->find('<');
      // An incomplete frame stays buffered. With two stray bytes before a whole frame, start is 2
      // and the erase below takes 15 bytes.
      if (start == std::string::npos || pending->size() - start < kFrame) return;
      const std::string request = pending->substr(start, kFrame);
      pending->erase(0, start + kFrame);
      if (const std::string reply = answer(request); !reply.empty()) peer.send(reply);
    }
  };
}

PtyPeer::PtyPeer() {
  int slave = -1;
  std::array<char, 256> name{};
  if (::openpty(&master_, &slave, name.data(), nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Raw from the start, so nothing the peer sends is echoed or translated
  // before the link under test sets the line up itself.
  termios tio{};
  ::tcgetattr(slave, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave, TCSANOW, &tio);
  ::close(slave);
  slavePath_ = name.data();
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPeer::~PtyPeer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) ::close(master_);
}

void PtyPeer::start(Handler handler) {
  // Set before the thread exists, so run() can read it without the mutex.
  handler_ = std::move(handler);
  thread_ = std::thread([this] { run(); });
}

void PtyPeer::run() {
  std::array<std::uint8_t, 512> buf{};
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    // The short timeout bounds how long a join waits for the loop to see stop_.
    const int r = ::poll(&p, 1, 5);
    if (r <= 0) continue;
    const ssize_t n = ::read(master_, buf.data(), buf.size());
    // With no slave open, poll() reports the hang-up at once instead of waiting, so the pause
    // keeps the loop from spinning.
    if (n <= 0) {
      // No slave open right now (before the link opens or after it closed).
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const std::span<const std::uint8_t> chunk(buf.data(), static_cast<std::size_t>(n));
    {
      // The lock ends before the handler runs, so a handler may call received() without a
      // deadlock.
      std::lock_guard lock(mutex_);
      received_.insert(received_.end(), chunk.begin(), chunk.end());
    }
    cv_.notify_all();
    if (handler_) handler_(*this, chunk);
  }
}

void PtyPeer::send(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && master_ >= 0) {
    // The master is non-blocking: a write may take part of the bytes or none, and the loop goes on
    // from `done` once there is room.
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }
}

void PtyPeer::send(std::string_view text) {
  send(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                     text.size()));
}

std::vector<std::uint8_t> PtyPeer::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

bool PtyPeer::waitForReceived(std::size_t n, int timeoutMs) {
  std::unique_lock lock(mutex_);
  // Counts everything received since the start, not since an earlier call.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return received_.size() >= n; });
}

termios PtyPeer::lineSettings() const {
  termios tio{};
  ::tcgetattr(master_, &tio);
  return tio;
}

void PtyPeer::unplug() {
  stop_ = true;
  // Joining here means that a handler, which runs on this thread, must not call unplug().
  if (thread_.joinable()) thread_.join();
  ::close(master_);
  // Keeps the destructor from closing the descriptor twice and makes a later send() return at
  // once.
  master_ = -1;
}

}  // namespace mlink::test
