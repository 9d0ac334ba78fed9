// CPU time of the real window on the paced simulated bus (mlink-sim --pace
// behind a pseudo-terminal), A1 selected and polling, first with the
// installation monitor off, then with it on and its view open: the monitor's
// share beside the bus work the window does anyway. The history goes to a
// temporary data folder. MLINK_BENCH_IDLE_SECONDS sets each period (default
// a minute).
#include <QCheckBox>
#include <QPushButton>
#include <cstdlib>

#include "ui/installation_view.h"
#include "ui/installation_window.h"
#include "window_bench_support.h"

namespace {

using namespace mlink;
using namespace mlink::bench;

double measure(PacedWindow& window, const SimProcess& sim, const char* what, int seconds) {
  CountingLink& link = window.link();
  const long writes = link.writes;
  const double simCpu = processCpuSeconds(sim.pid());
  const double cpu = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  PacedWindow::run(seconds * 1000);
  const double used = cpuSeconds() - cpu;
  const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
  std::printf(
      "%-34s window %.3f s CPU in %.1f s (%.2f %% of a core), mlink-sim %.3f s; %ld writes\n", what,
      used, elapsed, 100.0 * used / elapsed, processCpuSeconds(sim.pid()) - simCpu,
      link.writes - writes);
  std::fflush(stdout);
  return 100.0 * used / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  char data[] = "/tmp/mlink-monitor-bench-XXXXXX";
  if (::mkdtemp(data) == nullptr) return 1;
  ::setenv("XDG_DATA_HOME", data, 1);
  QApplication application(argc, argv);
  const int seconds = secondsFromEnvironment("MLINK_BENCH_IDLE_SECONDS", 60);
  int status = 0;
  {
    SimProcess sim;
    PacedWindow window(sim);
    if (sim.path().empty() || !window.ok() || !window.waitForInterface()) {
      std::fprintf(stderr, "no window on the simulated bus\n");
      return 1;
    }
    window.form().runOnBus([](WindowSession& w) { w.session().discover(); });
    window.select({'A', '1'});
    PacedWindow::run(1500);
    const double off = measure(window, sim, "monitor off, A1 polling", seconds);
    // Its own button, by the window's accessor: a rename breaks the build.
    auto* installation = window.form().findChild<ui::InstallationWindow*>("InstallationWindow");
    if (!installation) {
      std::fprintf(stderr, "no Installation window\n");
      status = 1;
    } else {
      installation->button()->click();
      installation->view()->findChild<QCheckBox*>("MonitorCheckBox")->click();
      PacedWindow::run(1500);
      const double on = measure(window, sim, "monitor on (view open), A1 polling", seconds);
      std::printf("the monitor's share: %.2f %% of a core\n", on - off);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return status;
}
