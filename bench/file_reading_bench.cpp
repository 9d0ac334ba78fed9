// How long reading a hostile installation file takes: top-level fields that
// this program does not know (a later program's, or junk), 10,000, 100,000
// and 200,000 of them; the largest is about 3.5 MB, under the 4 MiB a list
// or installation file may have. Reading must grow with the file's size, not
// with its square. The same for a scenario's unknown fields.
#include <benchmark/benchmark.h>

#include <string>

#include "config/installation_file.h"
#include "sim/scenario.h"

namespace {

std::string installationWithUnknownKeys(int keys) {
  std::string text = R"({"format":"morvaline-link-installation","version":1,"devices":[])";
  for (int i = 0; i < keys; ++i) text += ",\"unknown" + std::to_string(i) + "\":1";
  return text + "}";
}

void BM_InstallationUnknownKeys(benchmark::State& state) {
  const std::string text = installationWithUnknownKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const mlink::InstallationRead read = mlink::parseInstallation(text);
    if (!read.installation) state.SkipWithError(read.problem.c_str());
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_InstallationUnknownKeys)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond);

void BM_InstallationRoundTrip(benchmark::State& state) {
  const std::string text = installationWithUnknownKeys(static_cast<int>(state.range(0)));
  const mlink::InstallationRead read = mlink::parseInstallation(text);
  for (auto _ : state) benchmark::DoNotOptimize(mlink::installationText(*read.installation));
}
BENCHMARK(BM_InstallationRoundTrip)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_ScenarioUnknownNesting(benchmark::State& state) {
  // A scenario of the size limit (1 MiB) full of nesting that is refused.
  const std::string text = "{\"x\":" + std::string(500'000, '[') + std::string(500'000, ']') + "}";
  for (auto _ : state) {
    std::string error;
    benchmark::DoNotOptimize(mlink::sim::parseScenario(text, "deep.json", error));
  }
}
BENCHMARK(BM_ScenarioUnknownNesting)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
