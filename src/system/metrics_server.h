#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace mlink {

// A small HTTP server (cpp-httplib) that answers GET /metrics with the text
// `body` gives, in the Prometheus text format, on a thread of its own.
// `body` runs on that thread: it must only copy what the owner's thread has
// published under a lock.
class MetricsServer {
 public:
  MetricsServer();
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Listens on host:port (port 0: a free one, see port()). False with
  // `error` when the address cannot be bound.
  bool start(const std::string& host, std::uint16_t port, std::function<std::string()> body,
             std::string& error);
  void stop();
  std::uint16_t port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

}  // namespace mlink
