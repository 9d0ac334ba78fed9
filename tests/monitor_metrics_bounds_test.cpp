// Whoever reaches the metrics port may be hostile. The server answers only
// GET and HEAD and reads no body, a request head is small, and at most a
// few connections are open at once: a 100 MB body, a thousand headers and
// two thousand idle connections leave the memory and the descriptors of
// `mlink monitor` flat, its link comes back after an unplug meanwhile, and a
// scrape is answered once the attack ends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/mlink_sim_process.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "system/http_request.h"
#include "system/metrics_server.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// A connection to the port on loopback; -1 when none could be made.
int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` and reads until the server closes (or 5 s pass).
std::string ask(std::uint16_t port, const std::string& request) {
  const int fd = connectTo(port);
  if (fd < 0) return {};
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
    response.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return response;
}

std::string statusLineOf(const std::string& response) {
  return response.substr(0, response.find("\r\n"));
}

// A loopback port that was free a moment ago.
std::uint16_t unusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Room for two thousand connections of the test's own.
void allowManyDescriptors() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(MetricsBoundsTest, OnlyGetAndHeadOfTheMetricsAreAnsweredAndNoBodyIsRead) {
  MetricsServer server;
  std::string error;
  int asked = 0;
  ASSERT_TRUE(server.start(
      "127.0.0.1", 0,
      [&asked] {
        ++asked;
        return std::string("morvaline_link_up 1\n");
      },
      error))
      << error;
  struct Case {
    const char* name;
    std::string request;
    const char* status;
    bool hasBody;
  };
  const std::string thousandHeaders = [] {
    std::string h = "GET /metrics HTTP/1.1\r\n";
    for (int i = 0; i < 1000; ++i) h += "X-" + std::to_string(i) + ": y\r\n";
    return h + "\r\n";
  }();
  const std::vector<Case> cases = {
      {"metrics", "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", true},
      {"with a query", "GET /metrics?name=x HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", true},
      {"head", "HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", false},
      {"index", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", true},
      {"another path", "GET /admin HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", true},
      {"post with a body", "POST /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
       "HTTP/1.1 405 Method Not Allowed", true},
      {"put", "PUT /metrics HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed", true},
      {"delete", "DELETE /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", true},
      {"a thousand headers", thousandHeaders, "HTTP/1.1 431 Request Header Fields Too Large", true},
      {"a line beyond the limit", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", true},
      {"no HTTP", "hello there\r\n\r\n", "HTTP/1.1 400 Bad Request", true},
      {"bare line feeds", "GET /metrics HTTP/1.1\n\n", "HTTP/1.1 200 OK", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = asked;
    const std::string response = ask(server.port(), c.request);
    EXPECT_EQ(statusLineOf(response), c.status) << response;
    const bool metrics = std::string(c.status) == "HTTP/1.1 200 OK" &&
                         c.request.find(" /metrics") != std::string::npos;
    EXPECT_EQ(asked - before, metrics ? 1 : 0);
    EXPECT_NE(response.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(response.find("\r\n\r\n") + 4 < response.size(), c.hasBody) << response;
    if (std::string(c.status).find("405") != std::string::npos) {
      EXPECT_NE(response.find("Allow: GET, HEAD\r\n"), std::string::npos);
    }
  }

  // A body of 100 MB: the answer comes after the head, and the server reads
  // no more than what the kernel's buffers took before it closed.
  const int fd = connectTo(server.port());
  ASSERT_GE(fd, 0);
  const std::string head = "POST /metrics HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string megabyte(1 << 20, 'b');
  std::size_t sent = 0;
  for (int i = 0; i < 100; ++i) {
    const ssize_t n = ::send(fd, megabyte.data(), megabyte.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(fd);
  EXPECT_LT(sent, 50u << 20) << "the server took the body";
}

TEST(MetricsBoundsTest, IdleConnectionsBeyondTheBoundWaitOutsideTheProgram) {
  allowManyDescriptors();
  MetricsServer server;
  std::string error;
  ASSERT_TRUE(server.start(
      "127.0.0.1", 0, [] { return std::string("up 1\n"); }, error))
      << error;
  std::vector<int> idle;
  for (int i = 0; i < 2000; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(server.connections(), MetricsServer::kMaxConnections);
  for (const int fd : idle) ::close(fd);
  // Once they are gone a scrape is answered; how soon is the benchmark's.
  const auto start = Steady::now();
  std::string response;
  while (statusLineOf(response) != "HTTP/1.1 200 OK" &&
         Steady::now() - start < std::chrono::seconds(20)) {
    response = ask(server.port(), "GET /metrics HTTP/1.1\r\n\r\n");
  }
  EXPECT_EQ(statusLineOf(response), "HTTP/1.1 200 OK");
  std::cout << "scrape answered "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count()
            << " ms after 2000 idle connections closed\n";
  EXPECT_LE(server.connections(), MetricsServer::kMaxConnections);
}

// The resident memory and the open descriptors of a process.
struct Usage {
  long rssKiB = 0;
  int descriptors = 0;
};

Usage usageOf(pid_t pid) {
  Usage u;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") status >> u.rssKiB;
  }
  std::error_code ec;
  for ([[maybe_unused]] const auto& e :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    ++u.descriptors;
  }
  return u;
}

// Waits until the log holds `text`; returns the log.
std::optional<std::string> awaitLog(const fs::path& log, const std::string& text, int seconds) {
  const auto until = Steady::now() + std::chrono::seconds(seconds);
  while (Steady::now() < until) {
    const std::string now = test::readFile(log);
    if (now.find(text) != std::string::npos) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

TEST(MetricsBoundsTest, AnAttackOnTheMetricsLeavesTheMonitorAndItsLinkAsTheyWere) {
  allowManyDescriptors();
  test::TempDir dir;
  const fs::path linkPath = dir / "bus";
  auto sim = std::make_unique<test::MlinkSimProcess>(std::string(), linkPath.string());
  ASSERT_FALSE(sim->path().empty()) << "mlink-sim did not start";
  const fs::path log = dir / "monitor.log";
  // With the usual limit of open files, as the hostile run had it.
  const pid_t monitor =
      test::startProgram({"/usr/bin/prlimit", "--nofile=1024:1024", test::binaryDir() + "/mlink",
                          "--port", linkPath.string(), "--workdir", dir.path().string(), "monitor",
                          "--db", (dir / "h.sqlite").string(), "--metrics",
                          "127.0.0.1:" + std::to_string(unusedLoopbackPort()), "--round", "1"},
                         log);
  struct End {
    pid_t pid;
    ~End() { test::endChild(pid); }
  } end{monitor};
  const std::optional<std::string> started = awaitLog(log, "/metrics", 30);
  ASSERT_TRUE(started) << test::readFile(log);
  const std::size_t at = started->find("http://127.0.0.1:") + 17;
  const auto port = static_cast<std::uint16_t>(std::stoi(started->substr(at)));
  ASSERT_TRUE(awaitLog(log, " answers", 30)) << test::readFile(log);
  const Usage before = usageOf(monitor);

  // The attack: idle connections beyond any bound, a huge body, many headers.
  std::vector<int> idle;
  for (int i = 0; i < 2000; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    idle.push_back(fd);
  }
  std::thread body([port] {
    const int fd = connectTo(port);
    if (fd < 0) return;
    const std::string head = "POST /metrics HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string megabyte(1 << 20, 'b');
    for (int i = 0; i < 100; ++i) {
      if (::send(fd, megabyte.data(), megabyte.size(), MSG_NOSIGNAL) <= 0) break;
    }
    ::close(fd);
  });
  std::thread headers([port] {
    std::string h = "GET /metrics HTTP/1.1\r\n";
    for (int i = 0; i < 1000; ++i) h += "X-" + std::to_string(i) + ": y\r\n";
    ask(port, h + "\r\n");
  });

  // Meanwhile the adapter is unplugged and plugged back.
  sim.reset();
  ASSERT_TRUE(awaitLog(log, "link lost", 30)) << test::readFile(log);
  sim = std::make_unique<test::MlinkSimProcess>(std::string(), linkPath.string());
  ASSERT_FALSE(sim->path().empty()) << "mlink-sim did not start again";
  ASSERT_TRUE(awaitLog(log, "link back", 60)) << test::readFile(log);
  const Usage during = usageOf(monitor);
  body.join();
  headers.join();
  for (const int fd : idle) ::close(fd);

  // Flat: a few descriptors more at most (the server's bound), and no
  // memory in step with the body or the connections.
  EXPECT_LE(during.descriptors, before.descriptors + MetricsServer::kMaxConnections + 2)
      << before.descriptors << " before";
  EXPECT_LT(during.rssKiB - before.rssKiB, 20 * 1024) << before.rssKiB << " KiB before";
  const auto start = Steady::now();
  std::string response;
  while (response.find("morvaline_link_up 1") == std::string::npos &&
         Steady::now() - start < std::chrono::seconds(20)) {
    response = ask(port, "GET /metrics HTTP/1.1\r\n\r\n");
  }
  EXPECT_NE(response.find("morvaline_link_up 1"), std::string::npos) << response;
  std::cout << "descriptors " << before.descriptors << " before, " << during.descriptors
            << " during; resident " << before.rssKiB << " KiB before, " << during.rssKiB
            << " KiB during; a scrape answered "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count()
            << " ms after the attack ended\n";
}

}  // namespace
}  // namespace mlink
