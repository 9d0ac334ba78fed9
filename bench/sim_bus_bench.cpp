// What the simulator costs its users: the CPU time of one exchange with a
// simulated device (integration tests make thousands), and of a whole
// 255-page upload into a simulated loader on the virtual clock, with the bus
// time it stands for, paced at 9600 baud.
#include <benchmark/benchmark.h>

#include <vector>

#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "sim/default_scenario.h"
#include "sim/device_loader.h"
#include "sim/sim_link.h"

namespace {

class NullLog final : public mlink::Log {
 public:
  void append(std::string line) override { benchmark::DoNotOptimize(line.data()); }
};

mlink::sim::Scenario demoOn(mlink::sim::InterfaceType type) {
  mlink::sim::Scenario s = mlink::sim::defaultScenario();
  s.interface.type = type;
  s.reports.clear();
  return s;
}

void BM_SimulatedExchange(benchmark::State& state) {
  const bool packet = state.range(0) != 0;
  const bool pace = state.range(1) != 0;
  mlink::VirtualClock clock;
  mlink::SimLink link(
      demoOn(packet ? mlink::sim::InterfaceType::Packet : mlink::sim::InterfaceType::Direct), clock,
      pace);
  NullLog log;
  mlink::InterfaceAdapter adapter(link, log);
  adapter.DetectInterface();
  mlink::Bus bus(adapter, log, clock);
  const std::int64_t start = clock.nowMs();
  for (auto _ : state) {
    benchmark::DoNotOptimize(bus.BusTransact('A', '1', 'v', '2', mlink::kQueryValue));
  }
  state.counters["bus_ms_per_exchange"] =
      static_cast<double>(clock.nowMs() - start) / static_cast<double>(state.iterations());
  state.SetLabel(std::string(packet ? "packet interface" : "direct adapter") +
                 (pace ? ", paced" : ""));
}
BENCHMARK(BM_SimulatedExchange)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

// A direct adapter at 9600 8E1 sending 255 records of 66 bytes, each after
// its preamble, waiting for every status byte as an update does.
void BM_SimulatedUpload255Pages(benchmark::State& state) {
  const bool fixedPageSize = state.range(0) != 0;
  std::vector<std::vector<std::uint8_t>> records;
  for (int k = 0; k < 255; ++k) {
    std::vector<std::uint8_t> r(64);
    unsigned sum = 0;
    for (std::size_t i = 0; i < r.size(); ++i) sum += r[i] = static_cast<std::uint8_t>(k + i);
    r.push_back(static_cast<std::uint8_t>(sum));
    r.push_back(static_cast<std::uint8_t>(sum >> 8));
    records.push_back(r);
  }
  double busSeconds = 0;
  for (auto _ : state) {
    mlink::sim::Scenario s = demoOn(mlink::sim::InterfaceType::Direct);
    if (fixedPageSize) s.loader->pageSize = 64;
    mlink::VirtualClock clock;
    mlink::SimLink link(s, clock, true);
    link.open(0);
    link.setDataCharacteristics(8, mlink::kStopBits1, mlink::kParityEven);
    link.setTimeouts(750, 250);
    std::uint8_t byte = 0;
    std::size_t n = 0;
    link.read(&byte, 1, n);  // the product id
    const std::int64_t start = clock.nowMs();
    for (const auto& record : records) {
      link.write(mlink::sim::kPagePreamble.data(), mlink::sim::kPagePreamble.size(), n);
      link.write(record.data(), record.size(), n);
      link.read(&byte, 1, n);
    }
    busSeconds = static_cast<double>(clock.nowMs() - start) / 1000.0;
    benchmark::DoNotOptimize(link.bus().deviceLoader()->records().size());
  }
  // 255 x 70 bytes at 11 bits and 9600 baud need 20.45 s on the line.
  state.counters["bus_seconds"] = busSeconds;
  state.SetLabel(fixedPageSize ? "page size 64" : "page size found by the pause");
}
BENCHMARK(BM_SimulatedUpload255Pages)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
