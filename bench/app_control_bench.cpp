// What live control costs and how quickly it answers, on the demo bus paced
// at 9600 baud and the real clock, with the BusSession driven by its own timers as
// in the window (without the painting of the widgets):
// - the CPU time of a process that sits idle for a minute (set
//   MLINK_BENCH_IDLE_SECONDS to shorten it) with an amplifier page polling;
// - the time from a level bar change to its frame on the link.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "process_cpu_time.h"
#include "session/bus_session.h"
#include "session/timer_loop.h"
#include "session/timer_schedule.h"
#include "sim/sim_link_factory.h"

namespace {

class QuietDialogs final : public mlink::Dialogs {
 public:
  std::optional<std::string> chooseFile(mlink::FileDialogId, const std::string&) override {
    return std::nullopt;
  }
  void showMessage(const std::string&) override {}
  void showError(const std::string&) override {}
};

using mlink::bench::cpuSeconds;

// The BusSession on the paced demo bus, started, with the device selected and read.
struct PacedApp {
  mlink::SteadyClock clock;
  std::unique_ptr<mlink::Link> link;
  std::int64_t lastRequestMs = -1;
  std::string lastRequest;
  int temperatureQueries = 0;
  mlink::FunctionLog log{[this](const std::string& line) {
    if (line.rfind("Request: ", 0) == 0) {
      lastRequest = line;
      lastRequestMs = clock.nowMs();
      if (line.find(",t1-") != std::string::npos) ++temperatureQueries;
    }
  }};
  mlink::TimerSchedule timers{clock};
  QuietDialogs dialogs;
  std::unique_ptr<mlink::BusSession> app;

  explicit PacedApp(mlink::DeviceAddress device) {
    std::string error;
    link = mlink::makeSimLink("", true, clock, error);
    app = std::make_unique<mlink::BusSession>(*link, clock, log, timers, dialogs,
                                              mlink::SessionOptions{".", 1});
    app->open();
    mlink::runTimerLoop(*app, timers, clock.nowMs() + 10'000,
                        [this] { return !timers.running(mlink::TimerId::StartUp); });
    app->selectDevice(device, true);
  }
};

void BM_IdleAmplifierPageCpu(benchmark::State& state) {
  const char* env = std::getenv("MLINK_BENCH_IDLE_SECONDS");
  const int seconds = env ? std::max(1, std::atoi(env)) : 60;
  for (auto _ : state) {
    PacedApp paced({'A', '1'});
    paced.temperatureQueries = 0;
    const double cpuStart = cpuSeconds();
    const std::int64_t start = paced.clock.nowMs();
    mlink::runTimerLoop(*paced.app, paced.timers, start + std::int64_t{seconds} * 1000);
    const double cpu = cpuSeconds() - cpuStart;
    const double wall = static_cast<double>(paced.clock.nowMs() - start) / 1000.0;
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = cpu;
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["amplifier_polls"] = paced.temperatureQueries;
  }
}
BENCHMARK(BM_IdleAmplifierPageCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_BarChangeToFrame(benchmark::State& state) {
  PacedApp paced({'Z', '0'});
  std::mt19937 random(7);
  std::uniform_int_distribution<int> phase(0, 99);
  double worst = 0;
  double total = 0;
  int position = 0;
  for (auto _ : state) {
    // The user's change lands anywhere between two ticks.
    mlink::runTimerLoop(*paced.app, paced.timers, paced.clock.nowMs() + phase(random));
    position = position == 10 ? 11 : 10;
    paced.lastRequest.clear();
    const std::int64_t changed = paced.clock.nowMs();
    paced.app->changeSetting(mlink::SettingId::Level, 0, position);
    mlink::runTimerLoop(*paced.app, paced.timers, changed + 5'000,
                        [&] { return paced.lastRequest.find(",LA-") != std::string::npos; });
    const double latency = static_cast<double>(paced.lastRequestMs - changed);
    worst = std::max(worst, latency);
    total += latency;
  }
  state.counters["mean_ms"] = total / static_cast<double>(state.iterations());
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_BarChangeToFrame)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
