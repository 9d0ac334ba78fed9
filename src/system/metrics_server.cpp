/*
 * Serves the metrics text over HTTP with cpp-httplib, whose listen loop runs on a background
 * thread. A start first ends an earlier run, then registers the handlers, binds on the caller's
 * thread so that a failure can be returned, and only then launches the loop.
 */
#include "system/metrics_server.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace mlink {

MetricsServer::MetricsServer() = default;

MetricsServer::~MetricsServer() {
  stop();
}

bool MetricsServer::start(const std::string& host, std::uint16_t port,
                          std::function<std::string()> body, std::string& error) {
  stop();
  server_ = std::make_unique<httplib::Server>();
  server_->Get("/metrics", [body](const httplib::Request&, httplib::Response& response) {
    response.set_content(body(), "text/plain; version=0.0.4; charset=utf-8");
  });
  server_->Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("Morvaline Link monitor: the metrics are at /metrics\n",
                         "text/plain; charset=utf-8");
  });
  int bound = -1;
  // Cleared so that an old error is not reported as the reason for a failed bind.
  errno = 0;
  if (port == 0) {
    bound = server_->bind_to_any_port(host);
  } else if (server_->bind_to_port(host, port)) {
    bound = port;
  }
  if (bound <= 0) {
    const int why = errno;
    error = "cannot listen on " + host + ":" + std::to_string(port) +
            (why != 0 ? std::string(": ") + std::strerror(why) : std::string());
    server_.reset();
    return false;
  }
  port_ = static_cast<std::uint16_t>(bound);
  // The thread holds a plain pointer to the server, so server_ must stay alive until the thread is
  // joined.
  thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
  // A stop before the loop runs would not reach it (the loop would then run
  // on, and the join would wait for ever), so the start waits for the loop.
  for (int i = 0; i < 2000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void MetricsServer::stop() {
  // The order matters: the stop ends the loop, the join waits for it, and only then may the server
  // be destroyed.
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  port_ = 0;
}

}  // namespace mlink
