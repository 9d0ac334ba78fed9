// What the installation monitor costs: one full round over the demo bus on
// the paced simulator (bus time, against the wire floor of its frames), and
// one sample stored in the history file.
#include <benchmark/benchmark.h>

#include <memory>

#include "monitor/history_store.h"
#include "monitor/installation_monitor.h"
#include "session/bus_session.h"
#include "session/timer_loop.h"
#include "session/timer_schedule.h"
#include "sim/default_scenario.h"
#include "sim/sim_link.h"
#include "support/temp_dir.h"

namespace {

class NullLog final : public mlink::Log {
 public:
  void append(std::string line) override { benchmark::DoNotOptimize(line.data()); }
};

class NoDialogs final : public mlink::Dialogs {
 public:
  std::optional<std::string> chooseFile(mlink::FileDialogId, const std::string&) override {
    return {};
  }
  void showMessage(const std::string&) override {}
  void showError(const std::string&) override {}
};

// 13-byte frames, 10 bits a byte at 9600 baud: a request and its answer.
constexpr double kFrameMs = 13.0 * 10.0 / 9600.0 * 1000.0;

// The demo bus on the paced simulator and a virtual clock, so the bus time
// is the simulator's line time, not this machine's speed. Arg 0: the direct
// adapter; 1: the packet interface.
void BM_MonitorRoundOnPacedDemoBus(benchmark::State& state) {
  mlink::VirtualClock clock;
  mlink::sim::Scenario scenario = mlink::sim::defaultScenario();
  scenario.interface.type =
      state.range(0) ? mlink::sim::InterfaceType::Packet : mlink::sim::InterfaceType::Direct;
  mlink::SimLink link(scenario, clock, true);
  NullLog log;
  NoDialogs dialogs;
  mlink::TimerSchedule timers(clock);
  mlink::test::TempDir dir;
  mlink::BusSession session(link, clock, log, timers, dialogs,
                            mlink::SessionOptions{dir.path(), 1});
  session.open();
  mlink::runTimerLoop(session, timers, 10'000,
                      [&] { return !timers.running(mlink::TimerId::StartUp); });
  session.discover();
  mlink::MonitorOptions options;
  options.roundIntervalMs = 0;
  options.logEvents = false;
  mlink::InstallationMonitor monitor(session.bus(), session.deviceTable(), session.StateTexts(),
                                     clock, log, options);
  std::int64_t exchangeMs = 0;
  session.setIdleTickHook([&] {
    const std::int64_t before = clock.nowMs();
    monitor.idleTick();
    exchangeMs += clock.nowMs() - before;
  });
  monitor.setEnabled(true);
  // The first round learns the channel counts; the measured ones are alike.
  mlink::runTimerLoop(session, timers, clock.nowMs() + 60'000,
                      [&] { return monitor.roundsDone() >= 1; });
  std::uint64_t exchanges = 0;
  std::int64_t roundMs = 0;
  std::int64_t busMs = 0;
  for (auto _ : state) {
    const std::uint64_t rounds = monitor.roundsDone();
    const std::uint64_t made = monitor.exchangesMade();
    const std::int64_t start = clock.nowMs();
    exchangeMs = 0;
    mlink::runTimerLoop(session, timers, clock.nowMs() + 60'000,
                        [&] { return monitor.roundsDone() > rounds; });
    exchanges += monitor.exchangesMade() - made;
    roundMs += clock.nowMs() - start;
    busMs += exchangeMs;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["exchanges_per_round"] = static_cast<double>(exchanges) / n;
  state.counters["round_ms_ticked"] = static_cast<double>(roundMs) / n;
  state.counters["round_bus_ms"] = static_cast<double>(busMs) / n;
  state.counters["wire_floor_ms"] = static_cast<double>(exchanges) / n * 2 * kFrameMs;
  state.SetLabel(state.range(0) ? "packet interface" : "direct adapter");
}
BENCHMARK(BM_MonitorRoundOnPacedDemoBus)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// One sample into the history as the monitor stores it: appended to the
// batch, written with the batch (512 records a transaction, WAL).
void BM_StoredSample(benchmark::State& state) {
  mlink::test::TempDir dir;
  mlink::HistoryStore history;
  if (!history.open(dir / "bench.sqlite", true, {}, 1'800'000'000'000)) {
    state.SkipWithError(history.error().c_str());
    return;
  }
  std::int64_t t = 1'800'000'000'000;
  std::int64_t tick = 0;
  for (auto _ : state) {
    history.add(mlink::Sample{t += 10'000, "A1", mlink::ReadingId::Temperature,
                              static_cast<int>(t / 10'000 % 4) + 1, 42.0});
    history.flushIfDue(tick += 100);
  }
  history.flush();
  state.counters["file_bytes_per_sample"] =
      static_cast<double>(std::filesystem::file_size(dir / "bench.sqlite")) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_StoredSample);

}  // namespace

BENCHMARK_MAIN();
