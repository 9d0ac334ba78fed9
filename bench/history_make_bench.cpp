// Builds an installation monitor's history of a real site's size with the
// program's own HistoryStore (its schema, its batches): AMPLIFIERS
// amplifiers of four channels, a temperature and a meter per channel every
// round (10 s), over DAYS days that end now; and the events of a site that
// lives (a threshold crossed and cleared each day). For the history-scale
// benchmark (bench/history_scale_bench.sh), which times `mlink history` on it.
//
// Usage: history_make_bench FILE [DAYS] [AMPLIFIERS]   (default 30 days, 9: A0..A8)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "monitor/history_store.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [DAYS] [AMPLIFIERS]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path file = argv[1];
  const int days = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  const int amplifiers = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 9) : 9;
  constexpr std::int64_t kRoundMs = 10'000;
  constexpr std::int64_t kDayMs = 86'400'000;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  std::filesystem::remove(file);
  mlink::HistoryStore history;
  mlink::HistoryOptions options;
  options.retentionDays = days + 1;
  options.batchSize = 1'000'000;  // flushed by hand, one transaction a day
  options.maxWaiting = 10'000'000;
  if (!history.open(file, true, options, now)) {
    std::fprintf(stderr, "%s\n", history.error().c_str());
    return 1;
  }
  const std::int64_t start = now - days * kDayMs;
  long samples = 0;
  for (std::int64_t t = start; t < now; t += kRoundMs) {
    for (int a = 0; a < amplifiers; ++a) {
      const std::string device = "A" + std::to_string(a);
      for (int c = 1; c <= 4; ++c) {
        const double phase = static_cast<double>((t / kRoundMs + a * 7 + c) % 600);
        history.add(mlink::Sample{t, device, mlink::ReadingId::Temperature, c, 35 + phase / 60});
        history.add(mlink::Sample{t, device, mlink::ReadingId::Meter, c,
                                  static_cast<double>(40 + (t / kRoundMs) % 50)});
        samples += 2;
      }
    }
    if ((t - start) % kDayMs == 0) {
      history.add(mlink::MonitorEvent{t + 1, "A1", mlink::EventKind::ThresholdCrossed,
                                      "A1 channel 2: 71 °C, over its threshold of 70 °C"});
      history.add(mlink::MonitorEvent{t + 600'000, "A1", mlink::EventKind::ThresholdCleared,
                                      "A1 channel 2: 64 °C, back under its threshold"});
      if (!history.flush()) {
        std::fprintf(stderr, "%s\n", history.error().c_str());
        return 1;
      }
    }
  }
  if (!history.close()) {
    std::fprintf(stderr, "%s\n", history.error().c_str());
    return 1;
  }
  std::printf("%s: %d days, %d amplifiers, %ld samples, %.0f MB\n", file.c_str(), days, amplifiers,
              samples, static_cast<double>(std::filesystem::file_size(file)) / 1e6);
  return 0;
}
