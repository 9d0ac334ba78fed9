// What each link costs in the time an answer has: one 13-byte request and
// its 13-byte answer from a device on a pseudo-terminal, directly and through
// ser2net on loopback (RFC 2217 and raw TCP), through the D2XX stand-in
// library and through the traffic capture; and how far past its time-out a
// read of a silent line returns. A bus transaction allows 50 ms for the
// answer, of which a 9600-baud line itself takes 27 ms.
//
// ser2net runs with its default options, as a technician's server would; its
// "chardelay" (on by default) holds what the device sends for a couple of
// character times to send it in one piece, which is most of what the network
// cases add here ("chardelay: false" in the server's connection options
// takes it away).
//
// Run: build/<dir>/bench/link_roundtrip_bench (ser2net must be installed for
// the network cases; they are skipped otherwise).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "link/d2xx_link.h"
#include "link/extra_links.h"
#include "link/serial_port_link.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using test::PtyPeer;
constexpr char kSer2net[] = "/usr/sbin/ser2net";
constexpr char kAnswer[] = "<R0.Z0,A1-21>";
constexpr char kRequest[] = "<Z0.R0,s1-??>";

// ser2net in the foreground on a loopback port, for as long as the object.
class Ser2net {
 public:
  Ser2net(const std::string& device, bool rfc2217) {
    if (::access(kSer2net, X_OK) != 0) return;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    port_ = ntohs(addr.sin_port);
    const std::string config = (dir_ / "ser2net.yaml").string();
    std::ofstream(config) << "%YAML 1.1\n---\nconnection: &bus\n  accepter: "
                          << (rfc2217 ? "telnet(rfc2217),tcp" : "tcp") << ",127.0.0.1," << port_
                          << "\n  connector: serialdev," << device << ",9600n81,local\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(kSer2net, "ser2net", "-d", "-u", "-c", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // until it listens
  }
  ~Ser2net() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  test::TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

enum Kind { kSerial, kRfc2217, kRawTcp, kD2xx, kCapture };

struct Rig {
  explicit Rig(Kind kind) {
    peer.start([](PtyPeer& p, std::span<const std::uint8_t> chunk) {
      if (!chunk.empty() && chunk.back() == '>') p.send(kAnswer);
    });
    std::string error;
    switch (kind) {
      case kSerial:
        link = std::make_unique<SerialPortLink>(peer.slavePath());
        break;
      case kRfc2217:
      case kRawTcp:
        server = std::make_unique<Ser2net>(peer.slavePath(), kind == kRfc2217);
        if (server->running()) link = makeNetworkLink(server->address(), kind == kRfc2217, error);
        break;
      case kD2xx:
        ::setenv("MLINK_D2XX_STANDIN_DEVICES", peer.slavePath().c_str(), 1);
        ::setenv(kD2xxLibraryVariable, MLINK_BINARY_DIR "/tests/fixtures/d2xx_standin/libftd2xx.so",
                 1);
        link = makeD2xxLink(0, error);
        break;
      case kCapture:
        link = wrapWithCapture(std::make_unique<SerialPortLink>(peer.slavePath()),
                               (dir / "bench.cap").string(), clock, error);
        break;
    }
    if (link && link->open(0) != ft::kOk) link.reset();
    if (link) link->setTimeouts(1000, 100);
  }
  PtyPeer peer;
  test::TempDir dir;
  SteadyClock clock;
  std::unique_ptr<Ser2net> server;
  std::unique_ptr<Link> link;
};

void BM_RequestAndAnswer(benchmark::State& state) {
  Rig rig(static_cast<Kind>(state.range(0)));
  if (!rig.link) {
    state.SkipWithError("link not available here");
    return;
  }
  std::array<std::uint8_t, 13> answer{};
  for (auto _ : state) {
    std::size_t n = 0;
    rig.link->purge(kPurgeRx);
    rig.link->purge(kPurgeTx);
    rig.link->write(reinterpret_cast<const std::uint8_t*>(kRequest), 13, n);
    rig.link->read(answer.data(), answer.size(), n);
    if (n != answer.size()) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_RequestAndAnswer)
    ->ArgName("serial0_rfc2217_1_tcp2_d2xx3_capture4")
    ->DenseRange(kSerial, kCapture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Time past the 50 ms time-out that a read of a silent line takes.
void BM_SilentReadOvershoot(benchmark::State& state) {
  Rig rig(static_cast<Kind>(state.range(0)));
  if (!rig.link) {
    state.SkipWithError("link not available here");
    return;
  }
  rig.link->setTimeouts(50, 100);
  std::array<std::uint8_t, 13> buf{};
  double overshootMs = 0;
  for (auto _ : state) {
    std::size_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    rig.link->read(buf.data(), buf.size(), n);
    overshootMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count() -
        50.0;
  }
  state.counters["overshoot_ms"] =
      benchmark::Counter(overshootMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SilentReadOvershoot)
    ->ArgName("serial0_rfc2217_1_tcp2_d2xx3_capture4")
    ->DenseRange(kSerial, kCapture)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace mlink

BENCHMARK_MAIN();
