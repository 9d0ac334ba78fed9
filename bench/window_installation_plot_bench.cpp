// Drawing a week of 10-second samples of four channels in the Installation
// view (offscreen): the time from handing the samples over to the first
// painted picture, and the memory the view holds for them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <fstream>

#include "ui/installation_view.h"

namespace {

constexpr std::int64_t kStart = 1'800'000'000'000;
constexpr std::int64_t kWeekMs = 7 * 86'400'000LL;

// Resident memory of this process, in KiB.
long residentKiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  in >> pages >> resident;
  return resident * 4;
}

std::vector<mlink::Sample> aWeek() {
  std::vector<mlink::Sample> samples;
  samples.reserve(4 * 60'480);
  for (std::int64_t t = kStart; t <= kStart + kWeekMs; t += 10'000) {
    for (int c = 1; c <= 4; ++c) {
      samples.push_back({t, "A1", mlink::ReadingId::Temperature, c,
                         40.0 + 5 * c + static_cast<double>((t / 10'000 + c) % 11)});
    }
  }
  return samples;
}

void BM_DrawAWeekOfFourChannels(benchmark::State& state) {
  const std::vector<mlink::Sample> week = aWeek();
  const long before = residentKiB();
  long held = 0;
  for (auto _ : state) {
    mlink::ui::InstallationView view;
    view.resize(900, 700);
    view.setRange(mlink::ui::InstallationView::Range::Week);
    view.showSamples("A1", week, kStart + kWeekMs);
    QPixmap picture = view.grab();
    benchmark::DoNotOptimize(picture);
    held = std::max(held, residentKiB() - before);
  }
  state.counters["samples"] = static_cast<double>(week.size());
  state.counters["rss_growth_kib"] = static_cast<double>(held);
}
BENCHMARK(BM_DrawAWeekOfFourChannels)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
