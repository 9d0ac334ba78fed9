#pragma once

#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mlink::test {

// The far end of a pseudo-terminal, standing in for a USB adapter: the code
// under test opens slavePath() like a /dev/ttyUSB node, the test plays the
// adapter on the master side. A pseudo-terminal has no parity and no baud
// timing, so nothing here depends on either.
class PtyPeer {
 public:
  using Handler = std::function<void(PtyPeer&, std::span<const std::uint8_t>)>;

  // A handler that plays devices behind a direct serial adapter: it cuts what
  // the link writes into 13-byte request frames (each from a '<', whatever
  // comes before it skipped) and sends back what `answer` returns for each;
  // an empty answer leaves the request unanswered.
  static Handler answeringFrames(std::function<std::string(const std::string& request)> answer);

  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& slavePath() const { return slavePath_; }

  // Starts a thread that reads what the link writes and passes each chunk to
  // the handler, which may answer with send().
  void start(Handler handler = {});
  void send(std::span<const std::uint8_t> bytes);
  void send(std::string_view text);

  std::vector<std::uint8_t> received();
  // Waits until at least n bytes came from the link (or the time is up).
  bool waitForReceived(std::size_t n, int timeoutMs);

  // The terminal settings the link left on the line.
  termios lineSettings() const;

  // Pulls the plug: the link's side sees a hang-up from now on.
  void unplug();

 private:
  void run();

  int master_ = -1;
  std::string slavePath_;
  Handler handler_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::uint8_t> received_;
};

}  // namespace mlink::test
