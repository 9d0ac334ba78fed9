// Memory growth of the real window polling amplifier A1 on the paced
// simulated bus (mlink-sim --pace in its own process behind a
// pseudo-terminal): the log keeps every line for the whole run, so what a
// kept line costs decides what a window left open all day grows to.
// Prints, once a minute and at the end, the lines in the log, the resident
// size and the heap in use, and the growth per hour over the run.
//
// MLINK_BENCH_SECONDS sets the run (default 20 minutes).
#include <malloc.h>

#include <QObject>
#include <QVariant>

#include "window_bench_support.h"

namespace {

using namespace mlink;
using namespace mlink::bench;

// Heap in use, the blocks malloc maps on their own (128 kB and more, such as
// the log's blocks of lines) included.
long heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
}

// The number of lines the log widget holds.
long logLines(QWidget& window) {
  QObject* log = window.findChild<QObject*>("LogMemo");
  if (log == nullptr) return -1;
  for (const char* property : {"lineCount", "blockCount"}) {
    const QVariant n = log->property(property);
    if (n.isValid()) return n.toLongLong();
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int seconds = secondsFromEnvironment("MLINK_BENCH_SECONDS", 20 * 60);

  SimProcess sim;
  if (sim.path().empty()) {
    std::fprintf(stderr, "mlink-sim did not start\n");
    return 1;
  }
  PacedWindow window(sim);
  if (!window.ok() || !window.waitForInterface()) {
    std::fprintf(stderr, "the window found no interface on %s\n", sim.path().c_str());
    return 1;
  }
  window.select(DeviceAddress{'A', '1'});
  PacedWindow::run(5000);  // the state read, the first polls, and the pages painted once

  const long startLines = logLines(window.form());
  const long startResident = residentBytes();
  const long startHeap = heapInUse();
  QElapsedTimer wall;
  wall.start();
  const auto report = [&](const char* when) {
    const double hours = static_cast<double>(wall.elapsed()) / 3.6e6;
    const long lines = logLines(window.form()) - startLines;
    const long resident = residentBytes() - startResident;
    const long heap = heapInUse() - startHeap;
    std::printf(
        "%s %6.1f min: %7ld lines (+%ld), resident %+.2f MB, heap %+.2f MB"
        " = %.2f MB/h resident, %.2f MB/h heap, %.0f heap bytes a line\n",
        when, hours * 60, lines + startLines, lines, resident / 1e6, heap / 1e6,
        hours > 0 ? resident / 1e6 / hours : 0.0, hours > 0 ? heap / 1e6 / hours : 0.0,
        lines > 0 ? static_cast<double>(heap) / static_cast<double>(lines) : 0.0);
    std::fflush(stdout);
  };
  std::printf("start: %ld lines, resident %.2f MB, heap %.2f MB\n", startLines, startResident / 1e6,
              startHeap / 1e6);
  for (int done = 0; done < seconds;) {
    const int step = std::min(60, seconds - done);
    PacedWindow::run(step * 1000);
    done += step;
    report(done < seconds ? "    " : "end ");
  }
  return 0;
}
