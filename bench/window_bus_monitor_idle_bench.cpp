// CPU time of the real window on the paced simulated bus (mlink-sim --pace
// behind a pseudo-terminal) with the decoded bus monitor closed, then open,
// for each of the two pages that poll: A1 selected (its temperatures and
// meters every few seconds) and Z0 selected (the demo's wall remote
// reporting now and then), and open with the log filtered and searched
// as well. The difference is what decoding and showing the
// frames costs. It also prints how many rows the monitor took in and the
// bytes the model keeps per row. MLINK_BENCH_IDLE_SECONDS sets each period
// (default a minute).
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "ui/bus_monitor.h"
#include "window_bench_support.h"

namespace {

using namespace mlink;
using namespace mlink::bench;

double measure(PacedWindow& window, const SimProcess& sim, const std::string& what, int seconds,
               ui::BusMonitor* monitor) {
  CountingLink& link = window.link();
  const long writes = link.writes;
  const std::size_t rows = monitor ? monitor->model().keptCount() : 0;
  const double simCpu = processCpuSeconds(sim.pid());
  const double cpu = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  PacedWindow::run(seconds * 1000);
  const double used = cpuSeconds() - cpu;
  const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
  std::printf("%-40s window %.3f s CPU in %.1f s (%.2f %% of a core), mlink-sim %.3f s; %ld writes",
              what.c_str(), used, elapsed, 100.0 * used / elapsed,
              processCpuSeconds(sim.pid()) - simCpu, link.writes - writes);
  if (monitor && rows < ui::FrameRowModel::kMaxRows) {
    std::printf("; %zu rows", monitor->model().keptCount() - rows);
  } else if (monitor) {
    std::printf("; the ring full");
  }
  std::printf("\n");
  std::fflush(stdout);
  return 100.0 * used / elapsed;
}

// Resident memory of this process in kB, from /proc/self/status.
long residentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int seconds = secondsFromEnvironment("MLINK_BENCH_IDLE_SECONDS", 60);
  SimProcess sim;
  PacedWindow window(sim);
  if (sim.path().empty() || !window.ok() || !window.waitForInterface()) {
    std::fprintf(stderr, "no window on the simulated bus\n");
    return 1;
  }
  auto* button = window.form().findChild<QPushButton*>("BusMonitorButton");
  auto* monitor = window.form().findChild<ui::BusMonitor*>("BusMonitor");
  if (!button || !monitor) {
    std::fprintf(stderr, "no bus monitor\n");
    return 1;
  }
  auto* logFilter = window.form().findChild<QComboBox*>("LogFilterBox");
  auto* findEdit = window.form().findChild<QLineEdit*>("LogFindEdit");
  if (!logFilter || !findEdit) {
    std::fprintf(stderr, "no log filter\n");
    return 1;
  }
  window.form().runOnBus([](WindowSession& w) { w.session().discover(); });
  std::printf("a row keeps %zu bytes in the model's ring (at most %zu rows)\n", sizeof(FrameRow),
              ui::FrameRowModel::kMaxRows);
  for (const DeviceAddress device : {DeviceAddress{'A', '1'}, DeviceAddress{'Z', '0'}}) {
    const std::string name = device.key();
    window.select(device);
    PacedWindow::run(1500);
    const double closed =
        measure(window, sim, "monitor closed, " + name + " selected", seconds, nullptr);
    button->click();
    PacedWindow::run(1500);
    const double open =
        measure(window, sim, "monitor open, " + name + " selected", seconds, monitor);
    std::printf("the monitor's share with %s: %.2f %% of a core\n", name.c_str(), open - closed);
    // The log filtered and searched as well: what a technician hunting a
    // fault leaves open.
    logFilter->setCurrentIndex(1);  // exchanges
    window.form().findChild<QAction*>("FindAction")->trigger();
    findEdit->setText(QString::fromStdString(name));
    PacedWindow::run(500);
    measure(window, sim, "monitor open, log filtered and searched, " + name, seconds, monitor);
    logFilter->setCurrentIndex(0);
    monitor->close();
    PacedWindow::run(500);
  }

  // The ring full: a day of a busy bus's frames. What taking them in costs,
  // and whether a full table costs anything while idle.
  std::vector<FrameRow> day;
  FrameMonitor decoder([] { return std::int64_t{1'781'000'000'000}; });
  for (std::size_t i = 0; i < ui::FrameRowModel::kMaxRows; ++i) {
    const std::string frame = "<Z0.R0,LA-" + std::to_string(10 + i % 20) + ">";
    decoder.frame(FrameWay::Heard,
                  std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()));
  }
  day = decoder.take();
  button->click();
  PacedWindow::run(500);
  const long before = residentKb();
  const double cpu = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  monitor->addRows(day);
  PacedWindow::run(0);
  std::printf("%zu rows taken in: %.3f s CPU, %.3f s; resident memory %+ld kB\n", day.size(),
              cpuSeconds() - cpu, static_cast<double>(wall.elapsed()) / 1000.0,
              residentKb() - before);
  measure(window, sim, "monitor open and full, Z0 selected", seconds, monitor);
  return 0;
}
