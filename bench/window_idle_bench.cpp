// CPU time of the real window left idle on the paced simulated bus: the
// simulator runs as mlink-sim --pace in its own process behind a
// pseudo-terminal, and the window (offscreen unless a display is named) sits
// on the amplifier page with A1 polling, then on the source-controller page
// with zone Z0 selected. For each page it prints the window's CPU time over
// the idle period, the simulator's beside it, and what went over the link.
//
// Arguments: "amplifier" and/or "source" (default both), and "lost": the
// amplifier page after the simulator was ended, while the window waits for
// its terminal to come back (measured last, as it ends the simulator).
// MLINK_BENCH_IDLE_SECONDS shortens or lengthens the default minute;
// MLINK_BENCH_PAINTS=1 also lists which widgets painted how often.
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "window_bench_support.h"

namespace {

using namespace mlink;
using namespace mlink::bench;

// Counts the paint events of every widget, to find what repaints while idle.
class PaintCounter final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      QString name = watched->objectName();
      for (QObject* up = watched->parent(); name.isEmpty() && up != nullptr; up = up->parent()) {
        if (!up->objectName().isEmpty()) name = up->objectName() + " > ";
      }
      ++counts[name + watched->metaObject()->className()];
    }
    return false;
  }
  void print() {
    std::vector<std::pair<int, QString>> sorted;
    for (const auto& [name, n] : counts) sorted.emplace_back(n, name);
    std::sort(sorted.rbegin(), sorted.rend());
    for (const auto& [n, name] : sorted) std::printf("  %6d paints  %s\n", n, qPrintable(name));
    counts.clear();
  }
  std::map<QString, int> counts;
};

struct PageRun {
  const char* name;
  DeviceAddress device;
  const char* what;
};

constexpr PageRun kPages[] = {
    {"amplifier", {'A', '1'}, "amplifier page, A1 polling"},
    {"source", {'Z', '0'}, "source-controller page, Z0 selected"},
};

void measure(PacedWindow& window, const SimProcess& sim, const PageRun& page, int seconds,
             PaintCounter* paints) {
  window.select(page.device);
  PacedWindow::run(1500);  // the state read's answers and the first polls settle

  CountingLink& link = window.link();
  const long reads = link.reads;
  const long writes = link.writes;
  const long polls = link.amplifierPolls;
  const double simCpu = processCpuSeconds(sim.pid());
  const double cpu = cpuSeconds();
  if (paints) paints->counts.clear();
  QElapsedTimer wall;
  wall.start();
  PacedWindow::run(seconds * 1000);
  const double used = cpuSeconds() - cpu;
  const double simUsed = processCpuSeconds(sim.pid()) - simCpu;
  const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;

  std::printf(
      "%-38s window %.3f s CPU in %.1f s (%.2f %% of a core), mlink-sim %.3f s; "
      "%ld reads, %ld writes, %ld amplifier polls\n",
      page.what, used, elapsed, 100.0 * used / elapsed, simUsed, link.reads - reads,
      link.writes - writes, link.amplifierPolls - polls);
  if (paints) paints->print();
  std::fflush(stdout);
}

// The window with A1 selected after its link's device vanished: the poll
// rests and the terminal is looked for once a second.
void measureLost(PacedWindow& window, SimProcess& sim, int seconds) {
  window.select({'A', '1'});
  PacedWindow::run(1500);
  sim.stop();
  PacedWindow::run(1500);  // the next poll tick finds the link gone
  CountingLink& link = window.link();
  const long reads = link.reads;
  const long writes = link.writes;
  const long opens = link.opens;
  const double cpu = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  PacedWindow::run(seconds * 1000);
  const double used = cpuSeconds() - cpu;
  const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
  std::printf(
      "%-38s window %.3f s CPU in %.1f s (%.2f %% of a core); %ld reads, %ld writes, "
      "%ld opens tried; %s\n",
      "link lost, A1 selected", used, elapsed, 100.0 * used / elapsed, link.reads - reads,
      link.writes - writes, link.opens - opens, linkStateText(window.form().view().link).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int seconds = secondsFromEnvironment("MLINK_BENCH_IDLE_SECONDS", 60);

  std::vector<const PageRun*> pages;
  bool lost = false;
  for (int i = 1; i < argc; ++i) {
    bool known = std::strcmp(argv[i], "lost") == 0;
    lost = lost || known;
    for (const PageRun& page : kPages) {
      if (std::strcmp(argv[i], page.name) == 0) {
        pages.push_back(&page);
        known = true;
      }
    }
    if (!known) {
      std::fprintf(stderr, "usage: %s [amplifier] [source] [lost]\n", argv[0]);
      return 2;
    }
  }
  if (pages.empty() && !lost) {
    for (const PageRun& page : kPages) pages.push_back(&page);
  }

  SimProcess sim;
  if (sim.path().empty()) {
    std::fprintf(stderr, "mlink-sim did not start\n");
    return 1;
  }
  PacedWindow window(sim);
  if (!window.ok()) return 1;
  if (!window.waitForInterface()) {
    std::fprintf(stderr, "the window found no interface on %s\n", sim.path().c_str());
    return 1;
  }
  std::unique_ptr<PaintCounter> paints;
  if (!qEnvironmentVariableIsEmpty("MLINK_BENCH_PAINTS")) {
    paints = std::make_unique<PaintCounter>();
    application.installEventFilter(paints.get());
  }
  for (const PageRun* page : pages) measure(window, sim, *page, seconds, paints.get());
  if (lost) measureLost(window, sim, seconds);
  return 0;
}
