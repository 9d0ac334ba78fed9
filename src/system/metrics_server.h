#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace mlink {

// A small HTTP server that answers GET and HEAD of /metrics with the text
// `body` gives, in the Prometheus text format, on a thread of its own.
// `body` runs on that thread: it must only copy what the owner's thread has
// published under a lock.
//
// Whoever reaches the port may be hostile, and the monitor's link must
// never want for a descriptor, so everything is bounded: at most
// kMaxConnections connections at once (the others wait in the kernel's
// queue, which costs the program no descriptor), each closed after one
// response or kIdleTimeoutMs without a whole request, a request head of at
// most 8 KiB, no body read (system/http_request.h).
class MetricsServer {
 public:
  static constexpr int kMaxConnections = 8;
  static constexpr int kIdleTimeoutMs = 2000;

  MetricsServer() = default;
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Listens on host:port (port 0: a free one, see port()). The host is an
  // address or a name; "0.0.0.0" (or "0") is every IPv4 interface, "::"
  // every IPv4 and IPv6 interface. False with `error` when the address
  // cannot be bound.
  bool start(const std::string& host, std::uint16_t port, std::function<std::string()> body,
             std::string& error);
  void stop();
  std::uint16_t port() const { return port_; }
  // Connections open now (for the tests of the bounds).
  int connections() const { return connections_.load(); }

 private:
  void serve();

  std::function<std::string()> body_;
  int listener_ = -1;
  int wake_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Whether a host given to --metrics means every interface: "0.0.0.0", "0",
// "::", "[::]" or an empty host.
bool everyInterface(const std::string& host);

}  // namespace mlink
