#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/temp_dir.h"

namespace mlink::test {

// Real ser2net in the foreground, with a configuration of its own in a
// temporary folder, serving one serial device on a loopback port: in RFC 2217
// mode (telnet with serial port control) or as a raw TCP server. It dies with
// the test process, and the destructor always ends it.
class Ser2netServer {
 public:
  static constexpr char kProgram[] = "/usr/sbin/ser2net";
  static bool installed();

  // Starts the server, where it is installed, and waits until it listens;
  // running() tells whether it does (a port taken meanwhile is tried again
  // with another). With `port`, on that port only: a server that comes back
  // where it was.
  Ser2netServer(const std::string& device, bool rfc2217, std::uint16_t port = 0);
  ~Ser2netServer();
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  bool running() const { return pid_ > 0; }
  // HOST:PORT, as the --tcp and --rfc2217 options take it.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return port_; }
  // What the server wrote, for the message of a failed check.
  std::string log() const;

  // At once, as a crash or a power cut of the server would.
  void kill();

 private:
  void start(const std::string& device, bool rfc2217, std::uint16_t port);

  TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace mlink::test
