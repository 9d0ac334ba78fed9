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

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "link/d2xx_link.h"
#include "link/extra_links.h"
#include "link/serial_port_link.h"
#include "support/build_paths.h"
#include "support/pty_peer.h"
#include "support/ser2net_server.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using test::PtyPeer;
constexpr char kAnswer[] = "<R0.Z0,A1-21>";
constexpr char kRequest[] = "<Z0.R0,s1-??>";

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
        server = std::make_unique<test::Ser2netServer>(peer.slavePath(), kind == kRfc2217);
        if (server->running()) link = makeNetworkLink(server->address(), kind == kRfc2217, error);
        break;
      case kD2xx:
        ::setenv("MLINK_D2XX_STANDIN_DEVICES", peer.slavePath().c_str(), 1);
        ::setenv(kD2xxLibraryVariable, mlink::test::d2xxStandin().c_str(), 1);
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
  std::unique_ptr<test::Ser2netServer> server;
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
