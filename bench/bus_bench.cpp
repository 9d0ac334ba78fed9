// CPU cost of one bus transaction, the wall time of a transaction to a silent
// address over a real pseudo-terminal against the 50 ms read time-out, and the
// wall time of a discovery of an empty bus (mlink-sim's, on both interface
// kinds) against its 27 read time-outs.
#include <benchmark/benchmark.h>

#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "devices/discovery.h"
#include "link/scripted_link.h"
#include "link/serial_port_link.h"
#include "sim/pty_server.h"
#include "support/bus_truth.h"
#include "support/pty_peer.h"

namespace {

class NullLog final : public mlink::Log {
 public:
  // Nothing is stored, but the line's data counts as used, so the cost of building each log line
  // stays in the measurement.
  void append(std::string line) override { benchmark::DoNotOptimize(line.data()); }
};

// Installs the link's write handler, replacing any earlier one. It holds the link by reference, so
// the link must outlive its use. A packet request is answered only on a one-byte write of the end
// byte, a direct one only on a single write of a whole frame.
void answerEveryFrame(mlink::ScriptedLink& link, bool packet) {
  link.onWrite = [&link, packet](std::span<const std::uint8_t> bytes) {
    if (packet && bytes.size() == 1 && bytes[0] == mlink::kPacketEnd) {
      // Static, so the vector is built once and not in every timed transaction; it carries the
      // same 13 characters as the direct answer.
      static const std::vector<std::uint8_t> answer = {0x7E, 0x05, 0x0E, 0x00, 0x00, '<', 'R',
                                                       '0',  '.',  'Z',  '0',  ',',  'A', '1',
                                                       '-',  '2',  '1',  '>',  0xE7};
      link.feed(answer);
    } else if (!packet && bytes.size() == mlink::kFrameLength) {
      link.feed("<R0.Z0,A1-21>");
    }
  };
}

void BM_BusTransactScripted(benchmark::State& state) {
  const bool packet = state.range(0) != 0;
  mlink::VirtualClock clock;
  mlink::ScriptedLink link(clock);
  NullLog log;
  mlink::InterfaceAdapter adapter(link, log);
  if (packet) {
    // Detection needs its own reply, so this handler serves only until answerEveryFrame replaces
    // it. The direct case installs none and leaves detection unanswered.
    link.onWrite = [&link](std::span<const std::uint8_t> bytes) {
      if (bytes.size() == 1 && bytes[0] == mlink::kPacketEnd) {
        link.feed(std::vector<std::uint8_t>{0x7E, 0x0A, 0x06, 0x00, 1, 2, 3, 4, 5, 'A', 0xE7});
      }
    };
  }
  adapter.DetectInterface();
  // Must follow DetectInterface: installed earlier, it would answer the detection with a device's
  // frame.
  answerEveryFrame(link, packet);
  mlink::Bus bus(adapter, log, clock);
  for (auto _ : state) {
    // The link's records are emptied each time so that they do not grow with the iteration count;
    // the clearing itself is timed too.
    link.calls.clear();
    link.written.clear();
    benchmark::DoNotOptimize(bus.BusTransact('Z', '0', 's', '1', mlink::kQueryValue));
  }
  state.SetLabel(packet ? "packet interface" : "direct adapter");
}
BENCHMARK(BM_BusTransactScripted)->Arg(0)->Arg(1);

void BM_SilentAddressOverPty(benchmark::State& state) {
  mlink::test::PtyPeer peer;
  // Started without a handler, unlike a peer that is to answer.
  peer.start();
  mlink::SerialPortLink link(peer.slavePath());
  NullLog log;
  mlink::InterfaceAdapter adapter(link, log);
  adapter.DetectInterface();
  mlink::SteadyClock clock;
  mlink::Bus bus(adapter, log, clock);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bus.BusTransact('Z', '9', 's', '1', mlink::kQueryValue));
  }
  state.SetLabel("read time-out 50 ms");
}
// Real time, because waiting for a time-out uses hardly any CPU. Forty waits of 50 ms take about 2
// s.
BENCHMARK(BM_SilentAddressOverPty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// The answer rule must not make an empty bus slower: no listening where
// nothing arrived. "of_27_timeouts" is the time against 27 x 50 ms.
void BM_EmptyBusDiscoveryOverPty(benchmark::State& state) {
  const auto kind =
      state.range(0) != 0 ? mlink::sim::InterfaceType::Packet : mlink::sim::InterfaceType::Direct;
  mlink::sim::PtyServer server(mlink::test::scenarioOn("empty.json", kind), false);
  std::string error;
  // Returns before the timing loop, so a failed start is reported as an error and not as a fast
  // discovery.
  if (!server.start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  mlink::SerialPortLink link(server.slavePath());
  NullLog log;
  mlink::InterfaceAdapter adapter(link, log);
  adapter.DetectInterface();
  mlink::SteadyClock clock;
  mlink::Bus bus(adapter, log, clock);
  mlink::DeviceTable table;
  mlink::DeviceList list;
  double totalMs = 0;
  for (auto _ : state) {
    const std::int64_t start = clock.nowMs();
    mlink::DiscoverDevices(bus, table, list, {});
    totalMs += static_cast<double>(clock.nowMs() - start);
  }
  const double perDiscovery = totalMs / static_cast<double>(state.iterations());
  state.counters["discovery_ms"] = perDiscovery;
  // 27 x 50 ms is 1350 ms, so 1.0 means the time-outs alone and a discovery of 1485 ms shows as
  // 1.1.
  state.counters["of_27_timeouts"] = perDiscovery / (27.0 * 50.0);
  state.SetLabel(kind == mlink::sim::InterfaceType::Packet ? "packet interface" : "direct adapter");
}
BENCHMARK(BM_EmptyBusDiscoveryOverPty)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
