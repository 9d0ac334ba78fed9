// A day of polling in the window's log, without waiting a day: the lines the
// poll cycle logs with amplifier A1 selected (its four temperatures and
// meters, request and response, the values drifting as a real amplifier's
// do) at the rate the paced simulated bus gives (bench/window_log_memory_bench
// measures about 288 lines a minute), appended to the log widget as the bus
// thread hands them over, with their kinds and times. Run once plain and
// once with the filter on "Exchanges" and a search for "A1" open, which keep
// an index of the shown lines and count matches as lines come.
// Prints the heap the log holds at the end of each simulated hour and the
// CPU time the appends took. MLINK_BENCH_LINES_PER_MINUTE changes the rate.
#include <malloc.h>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>

#include "bus/log.h"
#include "ui/log_view.h"

namespace {

// Heap in use, the blocks malloc maps on their own (128 kB and more) included.
long heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string twoDigits(int v) {
  return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

void run(bool filteredAndSearched, int linesPerMinute) {
  using namespace mlink;
  const long startHeap = heapInUse();
  auto view = std::make_unique<ui::LogView>();
  view->resize(520, 200);
  if (filteredAndSearched) {
    view->setFilter(ui::LogFilter{ui::LogFilter::Kind::Exchanges, {}});
    view->setSearchText("A1");
  }
  std::mt19937 random(1);
  int temperatures[4] = {33, 35, 37, 36};
  const std::uint32_t msPerLine = 60'000u / static_cast<std::uint32_t>(linesPerMinute);
  std::uint32_t time = 0;
  double cpu = 0;
  std::printf("%s\n", filteredAndSearched ? "filter \"Exchanges\", search \"A1\""
                                          : "every line shown, no search");
  for (int hour = 1; hour <= 24; ++hour) {
    const int lines = linesPerMinute * 60;
    const double begin = cpuSeconds();
    for (int i = 0; i < lines; i += 4) {
      const int c = (i / 4) % 4;
      const char channel = static_cast<char>('1' + c);
      temperatures[c] = std::clamp(temperatures[c] + static_cast<int>(random() % 3) - 1, 20, 80);
      const int meter = static_cast<int>(random() % 100);
      const std::pair<std::string, LineKinds> frames[] = {
          {std::string("Request: <A1.R1,t") + channel + "-??>", kLineExchange | kLineRequest},
          {"Response: <R1.A1,At-" + twoDigits(temperatures[c]) + ">", kLineExchange},
          {std::string("Request: <A1.R1,v") + channel + "-??>", kLineExchange | kLineRequest},
          {"Response: <R1.A1,Av-" + twoDigits(meter) + ">", kLineExchange},
      };
      for (const auto& [text, kinds] : frames) {
        view->appendLine(text, kinds, time);
        time = (time + msPerLine) % (24u * 60 * 60 * 1000);
      }
    }
    // The window shows what came once per pass of its event loop.
    QApplication::processEvents();
    cpu += cpuSeconds() - begin;
    if (hour % 4 == 0) {
      std::printf("  hour %2d: %8zu lines, heap %6.2f MB, appends %.2f s CPU so far\n", hour,
                  view->lineCount(), static_cast<double>(heapInUse() - startHeap) / 1e6, cpu);
    }
  }
  std::printf("  a day: %.1f bytes a line\n", static_cast<double>(heapInUse() - startHeap) /
                                                  static_cast<double>(view->lineCount()));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  int linesPerMinute = 288;
  if (const char* rate = std::getenv("MLINK_BENCH_LINES_PER_MINUTE")) {
    linesPerMinute = std::max(4, std::atoi(rate));
  }
  run(false, linesPerMinute);
  run(true, linesPerMinute);
  return 0;
}
