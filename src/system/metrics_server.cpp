#include "system/metrics_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "system/http_request.h"

namespace mlink {
namespace {

std::int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Connection {
  int fd = -1;
  RequestHead head;
  std::string out;  // the response, once the request is whole
  std::size_t sent = 0;
  std::int64_t deadlineMs = 0;
};

// The address to bind: the wildcard of IPv6 with IPv4 mapped in for "::",
// else the first address the name gives.
int bindListener(const std::string& host, std::uint16_t port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  const std::string name = host == "[::]" ? "::" : host;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc =
          ::getaddrinfo(name.empty() ? nullptr : name.c_str(), service.c_str(), &hints, &found);
      rc != 0) {
    error = ::gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  int why = 0;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = errno;
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (a->ai_family == AF_INET6) {
      // "::" is every interface of both families, as its users mean it.
      const int off = 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
      why = errno;
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) error = std::strerror(why != 0 ? why : EADDRNOTAVAIL);
  return fd;
}

std::uint16_t boundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

}  // namespace

bool everyInterface(const std::string& host) {
  return host.empty() || host == "0" || host == "0.0.0.0" || host == "::" || host == "[::]";
}

MetricsServer::~MetricsServer() {
  stop();
}

bool MetricsServer::start(const std::string& host, std::uint16_t port,
                          std::function<std::string()> body, std::string& error) {
  stop();
  std::string why;
  listener_ = bindListener(host, port, why);
  if (listener_ < 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + why;
    return false;
  }
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  port_ = boundPort(listener_);
  body_ = std::move(body);
  thread_ = std::thread([this] { serve(); });
  return true;
}

void MetricsServer::stop() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (listener_ >= 0) ::close(listener_);
  if (wake_ >= 0) ::close(wake_);
  listener_ = -1;
  wake_ = -1;
  port_ = 0;
}

void MetricsServer::serve() {
  std::vector<Connection> open;
  std::vector<pollfd> polled;
  std::array<char, 4096> chunk{};
  const auto closeAt = [&](std::size_t i) {
    ::close(open[i].fd);
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
    connections_.store(static_cast<int>(open.size()));
  };
  for (;;) {
    const std::int64_t now = steadyMs();
    for (std::size_t i = open.size(); i-- > 0;) {
      if (open[i].deadlineMs <= now) closeAt(i);
    }
    polled.clear();
    polled.push_back({wake_, POLLIN, 0});
    // At the bound, new connections wait in the kernel's queue.
    const bool accepting = static_cast<int>(open.size()) < kMaxConnections;
    polled.push_back({accepting ? listener_ : -1, POLLIN, 0});
    std::int64_t wait = kIdleTimeoutMs;
    for (const Connection& c : open) {
      polled.push_back({c.fd, static_cast<short>(c.out.empty() ? POLLIN : POLLOUT), 0});
      wait = std::min(wait, c.deadlineMs - now);
    }
    const int ready =
        ::poll(polled.data(), polled.size(), static_cast<int>(std::max<std::int64_t>(wait, 0)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (polled[0].revents != 0) break;
    // Connections first, from the back, so that closing one keeps the
    // places of those before it.
    for (std::size_t i = open.size(); i-- > 0;) {
      const short events = polled[i + 2].revents;
      if (events == 0) continue;
      Connection& c = open[i];
      if (c.out.empty()) {
        const ssize_t got = ::recv(c.fd, chunk.data(), chunk.size(), 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
          closeAt(i);
          continue;
        }
        if (got < 0) continue;
        if (c.head.take(std::string_view(chunk.data(), static_cast<std::size_t>(got))) ==
            RequestHead::State::More) {
          continue;
        }
        c.out = responseTo(c.head, body_);
        c.deadlineMs = steadyMs() + kIdleTimeoutMs;
      }
      const ssize_t put =
          ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (put < 0) {
        closeAt(i);
        continue;
      }
      c.sent += static_cast<std::size_t>(put);
      if (c.sent == c.out.size()) {
        // What the client sent beyond its head (a body) is never read; the
        // close says there is nothing more.
        ::shutdown(c.fd, SHUT_WR);
        closeAt(i);
      }
    }
    if (accepting && (polled[1].revents & POLLIN) != 0) {
      while (static_cast<int>(open.size()) < kMaxConnections) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        open.push_back({fd, {}, {}, 0, steadyMs() + kIdleTimeoutMs});
        connections_.store(static_cast<int>(open.size()));
      }
    }
  }
  for (const Connection& c : open) ::close(c.fd);
  connections_.store(0);
}

}  // namespace mlink
