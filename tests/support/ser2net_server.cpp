/*
 * Runs ser2net as a child process and counts it as running once its loopback port shows up as
 * listening in the kernel's TCP table. start() makes one attempt: it picks the port, writes the
 * configuration, spawns the program and polls. It sets pid_ only on success, and the constructor
 * repeats it, up to three times, while pid_ is negative.
 */
#include "support/ser2net_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_process.h"

namespace mlink::test {
namespace {

// A port that was free a moment ago; the server may still lose it to
// another process, so the caller checks that the server listens.
std::uint16_t freeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind() lets the kernel choose a free one and getsockname() reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

// Whether some process listens on 127.0.0.1:port, without connecting (a
// connection would be the server's one client).
bool listeningOnLoopback(std::uint16_t port) {
  std::ifstream tcp("/proc/net/tcp");
  // The table prints the address as a hexadecimal word in little-endian order and the port as four
  // digits: port 3001 is looked for as "0100007F:0BB9".
  char want[16];
  std::snprintf(want, sizeof(want), "0100007F:%04X", port);
  for (std::string line; std::getline(tcp, line);) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is LISTEN; connections on the same local port have other states and do not count.
    if (local == want && state == "0A") return true;
  }
  return false;
}

}  // namespace

bool Ser2netServer::installed() {
  return ::access(kProgram, X_OK) == 0;
}

Ser2netServer::Ser2netServer(const std::string& device, bool rfc2217, std::uint16_t port) {
  if (!installed()) return;
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) start(device, rfc2217, port);
}

Ser2netServer::~Ser2netServer() {
  endChild(pid_);
}

std::string Ser2netServer::log() const {
  return readFile(dir_ / "ser2net.log");
}

void Ser2netServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // The child is already reaped, so its number may be given to another process and must not be
  // signalled again.
  pid_ = -1;
}

void Ser2netServer::start(const std::string& device, bool rfc2217, std::uint16_t port) {
  // Without a fixed port each attempt picks a new one, so the configuration is written anew each
  // time.
  port_ = port != 0 ? port : freeLoopbackPort();
  const std::string config = (dir_ / "ser2net.yaml").string();
  writeFile(config, "%YAML 1.1\n---\nconnection: &bus\n  accepter: " +
                        std::string(rfc2217 ? "telnet(rfc2217),tcp" : "tcp") + ",127.0.0.1," +
                        std::to_string(port_) + "\n  connector: serialdev," + device +
                        ",9600n81,local\n");
  const std::string logPath = (dir_ / "ser2net.log").string();
  const pid_t pid = spawnChild([&] {
    // Truncated on each attempt, so log() shows the last one.
    const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execl(kProgram, "ser2net", "-d", "-u", "-c", config.c_str(), static_cast<char*>(nullptr));
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (listeningOnLoopback(port_)) {
      pid_ = pid;
      return;
    }
    // The child has exited and is reaped here; pid_ is still -1, so the constructor can try again
    // without waiting out the five seconds.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  endChild(pid);  // not listening (the port was taken meanwhile?): the caller tries another
}

}  // namespace mlink::test
